#include "host/core/printable.h"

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
}  // namespace

std::size_t write_printable(const uint8_t* bytes, std::size_t length, char* out) {
    char* start = out;
    for (std::size_t i = 0; i < length; ++i) out = put_printable(bytes[i], out);
    *out = '\0';
    return static_cast<std::size_t>(out - start);
}

void append_printable(std::string& out, const uint8_t* bytes, std::size_t length) {
    char scratch[4];
    for (std::size_t i = 0; i < length; ++i) {
        char* end = put_printable(bytes[i], scratch);
        out.append(scratch, static_cast<std::size_t>(end - scratch));
    }
}

}  // namespace mgdump
