// How the host shows a stretch of bytes as text: 0x20..0x7E as they are,
// newline, carriage return and tab as \n, \r and \t, anything else as \xNN.
#ifndef MGDUMP_HOST_CORE_PRINTABLE_H
#define MGDUMP_HOST_CORE_PRINTABLE_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace mgdump {

// At most four output bytes per input byte.
constexpr std::size_t printable_capacity(std::size_t length) { return length * 4 + 1; }

// Writes the printable form of bytes to out (which has printable_capacity
// room) and terminates it; returns the length written.
std::size_t write_printable(const uint8_t* bytes, std::size_t length, char* out);

void append_printable(std::string& out, const uint8_t* bytes, std::size_t length);

// Whether all eight bytes of a word lie in 0x20..0x7e: bytes below 0x20 or
// above 0x7e set their top bit in one of the two terms.
inline bool word_shown_as_is(uint64_t word) {
    constexpr uint64_t ones = 0x0101010101010101ull;
    constexpr uint64_t highs = 0x8080808080808080ull;
    const uint64_t below_space = (word - ones * 0x20) & ~word & highs;
    const uint64_t above_tilde = ((word + ones) | word) & highs;
    return (below_space | above_tilde) == 0;
}

// Whether any of the eight bytes of a word is `byte`.
inline bool word_holds(uint64_t word, uint8_t byte) {
    constexpr uint64_t ones = 0x0101010101010101ull;
    constexpr uint64_t highs = 0x8080808080808080ull;
    const uint64_t x = word ^ (ones * byte);
    return ((x - ones) & ~x & highs) != 0;
}

// The number of leading bytes shown as they are (0x20..0x7e).
std::size_t shown_as_is_prefix(const uint8_t* bytes, std::size_t length);

}  // namespace mgdump

#endif
