#include "host/core/printable.h"

#include <cstring>

namespace mgdump {

namespace {
constexpr char hex_digits[] = "0123456789abcdef";

inline char* put_printable(uint8_t byte, char* out) {
    if (byte >= 0x20 && byte <= 0x7e) {
        *out++ = static_cast<char>(byte);
    } else if (byte == '\n' || byte == '\r' || byte == '\t') {
        *out++ = '\\';
        *out++ = byte == '\n' ? 'n' : byte == '\r' ? 'r' : 't';
    } else {
        *out++ = '\\';
        *out++ = 'x';
        *out++ = hex_digits[byte >> 4];
        *out++ = hex_digits[byte & 0xf];
    }
    return out;
}

// Whether all eight bytes of a word lie in 0x20..0x7e (bytes below 0x20 or
// above 0x7e set their top bit in one of the two terms).
inline bool all_shown_as_is(uint64_t word) {
    constexpr uint64_t ones = 0x0101010101010101ull;
    constexpr uint64_t highs = 0x8080808080808080ull;
    const uint64_t below_space = (word - ones * 0x20) & ~word & highs;
    const uint64_t above_tilde = ((word + ones * (127 - 0x7e)) | word) & highs;
    return (below_space | above_tilde) == 0;
}
}  // namespace

std::size_t write_printable(const uint8_t* bytes, std::size_t length, char* out) {
    char* start = out;
    std::size_t i = 0;
    // Message text is nearly all shown as is: copy it eight bytes at a time.
    while (i + 8 <= length) {
        uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        if (all_shown_as_is(word)) {
            std::memcpy(out, &word, 8);
            out += 8;
            i += 8;
            continue;
        }
        for (const std::size_t end = i + 8; i < end; ++i) out = put_printable(bytes[i], out);
    }
    for (; i < length; ++i) out = put_printable(bytes[i], out);
    *out = '\0';
    return static_cast<std::size_t>(out - start);
}

void append_printable(std::string& out, const uint8_t* bytes, std::size_t length) {
    out.reserve(out.size() + length);
    std::size_t i = 0;
    while (i < length) {
        // Append each run of bytes shown as is in one go.
        std::size_t run = i;
        for (uint64_t word; run + 8 <= length && (std::memcpy(&word, bytes + run, 8), all_shown_as_is(word));)
            run += 8;
        while (run < length && bytes[run] >= 0x20 && bytes[run] <= 0x7e) ++run;
        out.append(reinterpret_cast<const char*>(bytes + i), run - i);
        if (run == length) break;
        char scratch[4];
        const char* end = put_printable(bytes[run], scratch);
        out.append(scratch, static_cast<std::size_t>(end - scratch));
        i = run + 1;
    }
}

}  // namespace mgdump
