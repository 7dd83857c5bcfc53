// Appends to an output buffer, for the sinks. Each append sizes its own
// room: it asks for the most its pieces can take (the room stated beside
// each writer) and writes them through a pointer. No caller adds up sizes.
#ifndef MGDUMP_HOST_OUTPUT_BYTE_OUTPUT_H
#define MGDUMP_HOST_OUTPUT_BYTE_OUTPUT_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "host/core/printable.h"
#include "host/output/writer.h"

namespace mgdump {

// Runs write(char*) with at least `most` bytes of room at the output's end;
// write returns where its piece ends. The output is a BufferCursor, or a
// buffer no cursor is on.
template <typename Write>
[[gnu::always_inline]] inline void append_within(BufferCursor& out, std::size_t most, Write&& write) {
    out.advance_to(write(out.room(most)));
}
template <typename Write>
[[gnu::always_inline]] inline void append_within(fmt::memory_buffer& out, std::size_t most, Write&& write) {
    BufferCursor cursor(out);
    append_within(cursor, most, write);
}

// ---- Decimal numbers ------------------------------------------------------

// Pairs of decimal digits, "00" to "99".
inline constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Room for any decimal of 64 bits, with its sign.
constexpr std::size_t decimal_room = 20;

// Values of five digits or more; decimal_room bytes of room.
char* write_long_decimal(char* at, uint64_t value);

// value in decimal; decimal_room bytes of room. Offsets, lengths and ports
// are nearly always small: those take a branch or two and a move a pair of
// digits, each store exactly the digits kept.
[[gnu::always_inline]] inline char* write_decimal(char* at, uint64_t value) {
    if (value < 100) {
        if (value < 10) {
            *at = static_cast<char>('0' + value);
            return at + 1;
        }
        std::memcpy(at, digit_pairs + value * 2, 2);
        return at + 2;
    }
    if (value >= 10000) return write_long_decimal(at, value);
    const uint64_t high = value / 100, low = value % 100;
    if (high < 10) {
        *at = static_cast<char>('0' + high);
        std::memcpy(at + 1, digit_pairs + low * 2, 2);
        return at + 3;
    }
    std::memcpy(at, digit_pairs + high * 2, 2);
    std::memcpy(at + 2, digit_pairs + low * 2, 2);
    return at + 4;
}

[[gnu::always_inline]] inline char* write_decimal(char* at, int64_t value) {
    if (value >= 0) return write_decimal(at, static_cast<uint64_t>(value));
    const fmt::format_int digits(value);
    std::memcpy(at, digits.data(), digits.size());
    return at + digits.size();
}

// value (0..999999) in exactly six digits, as "{:06}" writes it.
inline char* write_six_digits(char* at, uint32_t value) {
    std::memcpy(at, digit_pairs + value / 10000 * 2, 2);
    std::memcpy(at + 2, digit_pairs + value / 100 % 100 * 2, 2);
    std::memcpy(at + 4, digit_pairs + value % 100 * 2, 2);
    return at + 6;
}

// |value|, defined for the most negative value too.
constexpr uint64_t magnitude(int64_t value) {
    return value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
}

// ---- Escaped text ---------------------------------------------------------

// Length of the valid UTF-8 sequence at bytes[i], or 0 when there is none.
std::size_t utf8_sequence_length(const uint8_t* bytes, std::size_t size, std::size_t i);

// Writes bytes with plain ones as they are and each other one as
// escape(at, bytes, size, i) writes it (which moves i past what it wrote
// for). The room needed is what the escapes need, at least a byte a byte.
template <bool json_specials, typename Escape>
[[gnu::always_inline]] inline char* write_escaped(char* at, const uint8_t* bytes, std::size_t size, Escape escape) {
    std::size_t i = 0;
    for (;;) {
        if (!copy_plain_blocks<json_specials>(bytes, size, i, at)) {
            if (copy_short_plain<json_specials>(at, bytes + i, size - i)) return at + (size - i);
            while (i < size && plain_byte<json_specials>(bytes[i])) *at++ = static_cast<char>(bytes[i++]);
            if (i == size) return at;
        }
        // Odd bytes come in runs (a line break and its indent): the rest of a
        // run is written here, not after another look at a whole block.
        do at = escape(at, bytes, size, i);
        while (i < size && !plain_byte<json_specials>(bytes[i]));
    }
}

// The body of a JSON string: quotes, backslashes, every control byte and
// every byte that is not part of valid UTF-8 escaped (as \u00NN), so the
// output always parses.
constexpr std::size_t json_string_room(std::size_t size) { return 6 * size; }
char* write_escaped_json_string(char* at, const uint8_t* bytes, std::size_t size);
// Short plain texts, the most of them, are copied without a call.
[[gnu::always_inline]] inline char* write_json_string(char* at, const uint8_t* bytes, std::size_t size) {
    if (size < 16 && copy_short_plain<true>(at, bytes, size)) return at + size;
    return write_escaped_json_string(at, bytes, size);
}

// Bytes no terminal should be handed raw as \xNN.
constexpr std::size_t terminal_safe_room(std::size_t size) { return 4 * size; }
char* write_escaped_terminal_safe(char* at, const uint8_t* bytes, std::size_t size);
// Short plain texts, the most of them, are copied without a call.
[[gnu::always_inline]] inline char* write_terminal_safe(char* at, const uint8_t* bytes, std::size_t size) {
    if (size < 16 && copy_short_plain<false>(at, bytes, size)) return at + size;
    return write_escaped_terminal_safe(at, bytes, size);
}

// The host's printable form of bytes (see printable.h); with for_json, as
// the body of a JSON string: the printable form is ASCII, so no byte of it
// needs a \u escape, and its own backslashes are doubled.
template <bool for_json>
constexpr std::size_t printable_form_room(std::size_t size) {
    return (for_json ? 5 : 4) * size;
}
template <bool for_json>
inline char* write_printable_form(char* at, const uint8_t* bytes, std::size_t size) {
    return write_escaped<for_json>(at, bytes, size, [](char* out, const uint8_t* text, std::size_t, std::size_t& i) {
        const uint8_t byte = text[i++];
        if (for_json && (byte == '"' || byte == '\\')) {
            out[0] = '\\';
            out[1] = static_cast<char>(byte);
            return out + 2;
        }
        *out++ = '\\';
        if (for_json) *out++ = '\\';
        if (byte == '\n' || byte == '\r' || byte == '\t') {
            *out++ = byte == '\n' ? 'n' : byte == '\r' ? 'r' : 't';
            return out;
        }
        out[0] = 'x';
        out[1] = hex_digits[byte >> 4];
        out[2] = hex_digits[byte & 0xf];
        return out + 3;
    });
}

inline const uint8_t* bytes_of(std::string_view text) { return reinterpret_cast<const uint8_t*>(text.data()); }

// ---- Pieces appended together ----------------------------------------------

// A piece states the most it can take (room()) and writes itself (write(),
// which returns where it ends). append(out, pieces...) asks for the sum of
// their rooms once, so that a row of fixed texts and numbers costs one size
// check.
namespace piece {

template <std::size_t N>
struct Literal {
    const char* text;
    static constexpr std::size_t room() { return N - 1; }
    // A literal's length is known here, so the copy becomes a few moves.
    char* write(char* at) const {
        std::memcpy(at, text, N - 1);
        return at + N - 1;
    }
};
template <std::size_t N>
Literal<N> literal(const char (&text)[N]) {
    return {text};
}

struct Text {
    std::string_view text;
    std::size_t room() const { return text.size(); }
    char* write(char* at) const {
        std::memcpy(at, text.data(), text.size());
        return at + text.size();
    }
};
inline Text text(std::string_view text) { return {text}; }

struct Character {
    char c;
    static constexpr std::size_t room() { return 1; }
    char* write(char* at) const {
        *at = c;
        return at + 1;
    }
};
inline Character character(char c) { return {c}; }

template <typename Integer>
struct Decimal {
    Integer value;
    static constexpr std::size_t room() { return decimal_room; }
    char* write(char* at) const { return write_decimal(at, value); }
};
inline Decimal<uint64_t> decimal(uint64_t value) { return {value}; }
inline Decimal<int64_t> signed_decimal(int64_t value) { return {value}; }

// A number right-aligned in `width` columns, with a minus sign when negative.
struct PaddedDecimal {
    uint64_t magnitude;
    bool negative;
    std::size_t width;  // at most 8
    static constexpr std::size_t room() { return 8 + 1 + decimal_room; }
    char* write(char* at) const {
        char digits[decimal_room];
        const auto length = static_cast<std::size_t>(write_decimal(digits, magnitude) - digits);
        for (std::size_t i = length + (negative ? 1 : 0); i < width; ++i) *at++ = ' ';
        if (negative) *at++ = '-';
        std::memcpy(at, digits, length);
        return at + length;
    }
};

struct JsonString {
    const uint8_t* bytes;
    std::size_t size;
    std::size_t room() const { return json_string_room(size); }
    char* write(char* at) const { return write_json_string(at, bytes, size); }
};
inline JsonString json_string(std::string_view text) { return {bytes_of(text), text.size()}; }

struct TerminalSafe {
    const uint8_t* bytes;
    std::size_t size;
    std::size_t room() const { return terminal_safe_room(size); }
    char* write(char* at) const { return write_terminal_safe(at, bytes, size); }
};
inline TerminalSafe terminal_safe(std::string_view text) { return {bytes_of(text), text.size()}; }

}  // namespace piece

template <typename Output, typename... Pieces>
[[gnu::always_inline]] inline void append(Output& out, const Pieces&... pieces) {
    append_within(out, (pieces.room() + ...), [&](char* at) {
        ((at = pieces.write(at)), ...);
        return at;
    });
}

inline void append_json_string(fmt::memory_buffer& out, std::string_view text) {
    append(out, piece::json_string(text));
}
inline void append_terminal_safe(fmt::memory_buffer& out, std::string_view text) {
    append(out, piece::terminal_safe(text));
}
// The same as a string, for the tables and the ladder, whose cells are
// measured before they are written.
inline std::string terminal_safe_text(std::string_view text) {
    fmt::memory_buffer out;
    append_terminal_safe(out, text);
    return fmt::to_string(out);
}

}  // namespace mgdump

#endif
