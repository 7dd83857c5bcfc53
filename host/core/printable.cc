/*
 * Turns raw bytes into printable text for two kinds of output, a caller's buffer with a terminator
 * or the end of a std::string, copying runs of plain bytes in bulk and escaping the others one at
 * a time.
 */
#include "host/core/printable.h"

#include <cstring>

namespace mgdump {

namespace {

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
}  // namespace

std::size_t write_printable(const uint8_t* bytes, std::size_t length, char* out) {
    char* start = out;
    std::size_t i = 0;
    while (copy_plain_blocks<false>(bytes, length, i, out)) out = put_printable(bytes[i++], out);
    // Fewer than sixteen bytes are left here; without SSE2 the block copy returns false at once
    // and this loop does them all.
    for (; i < length; ++i) out = put_printable(bytes[i], out);
    *out = '\0';
    return static_cast<std::size_t>(out - start);
}

void append_printable(std::string& out, const uint8_t* bytes, std::size_t length) {
    out.reserve(out.size() + length);
    std::size_t i = 0;
    while (i < length) {
        // Append each run of bytes shown as is in one go.
        const std::size_t run = i + shown_as_is_prefix(bytes + i, length - i);
        out.append(reinterpret_cast<const char*>(bytes + i), run - i);
        if (run == length) break;
        // Room for the longest escape: byte 0x07 becomes the four characters \x07, with no
        // terminator.
        char scratch[4];
        const char* end = put_printable(bytes[run], scratch);
        out.append(scratch, static_cast<std::size_t>(end - scratch));
        i = run + 1;
    }
}

}  // namespace mgdump
