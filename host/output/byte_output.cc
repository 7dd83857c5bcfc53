/*
 * Writes long decimals and escaped text through a raw pointer into room the caller has already
 * reserved; nothing here checks it. Both escapers give write_escaped a callback for the bytes that
 * are not plain, which must move i forward by at least one or the loop would not end.
 */
#include "host/output/byte_output.h"

namespace mgdump {

char* write_long_decimal(char* at, uint64_t value) {
    const fmt::format_int digits(value);
    std::memcpy(at, digits.data(), digits.size());
    return at + digits.size();
}

std::size_t utf8_sequence_length(const uint8_t* bytes, std::size_t size, std::size_t i) {
    const uint8_t lead = bytes[i];
    std::size_t length;
    uint32_t minimum;
    // c0 and c1 could only begin overlong forms, so they are no lead bytes here.
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2, minimum = 0x80;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3, minimum = 0x800;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4, minimum = 0x10000;
    } else {
        return 0;
    }
    if (i + length > size) return 0;
    // Keeps the lead's payload bits: 0x1f, 0x0f or 0x07 for lengths 2, 3 and 4.
    uint32_t code = lead & (0x7f >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if ((bytes[i + k] & 0xc0) != 0x80) return 0;
        code = (code << 6) | (bytes[i + k] & 0x3f);
    }
    // Refuses overlong forms (e0 80 80), surrogates (ed a0 80) and codes past 10ffff (f4 90 80
    // 80).
    if (code < minimum || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return 0;
    return length;
}

namespace {
char* write_unicode_escape(char* at, uint8_t byte) {
    const char escape[6] = {'\\', 'u', '0', '0', hex_digits[byte >> 4], hex_digits[byte & 0xf]};
    std::memcpy(at, escape, 6);
    return at + 6;
}
}  // namespace

char* write_escaped_json_string(char* at, const uint8_t* bytes, std::size_t size) {
    return write_escaped<true>(at, bytes, size, [](char* out, const uint8_t* text, std::size_t length, std::size_t& i) {
        const uint8_t byte = text[i];
        if (byte == '"' || byte == '\\') {
            out[0] = '\\';
            out[1] = static_cast<char>(byte);
            ++i;
            return out + 2;
        }
        if (byte >= 0x80) {
            if (const std::size_t sequence = utf8_sequence_length(text, length, i)) {
                std::memcpy(out, text + i, sequence);
                i += sequence;
                return out + sequence;
            }
        }
        // Only one byte of a broken sequence is escaped, so the next is judged afresh.
        ++i;
        return write_unicode_escape(out, byte);
    });
}

char* write_escaped_terminal_safe(char* at, const uint8_t* bytes, std::size_t size) {
    return write_escaped<false>(at, bytes, size, [](char* out, const uint8_t* text, std::size_t, std::size_t& i) {
        // Each byte is escaped by itself, four bytes for one, as terminal_safe_room reckons.
        const uint8_t byte = text[i++];
        out[0] = '\\';
        out[1] = 'x';
        out[2] = hex_digits[byte >> 4];
        out[3] = hex_digits[byte & 0xf];
        return out + 4;
    });
}

}  // namespace mgdump
