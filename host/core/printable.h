// How the host shows a stretch of bytes as text: 0x20..0x7E as they are,
// newline, carriage return and tab as \n, \r and \t, anything else as \xNN.
#ifndef MGDUMP_HOST_CORE_PRINTABLE_H
#define MGDUMP_HOST_CORE_PRINTABLE_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The number of leading bytes in 0x20..0x7e, and with json_specials not '"'
// or '\\': sixteen at a time where the machine has SSE2, else eight.
template <bool json_specials>
inline std::size_t plain_prefix(const uint8_t* bytes, std::size_t length) {
    std::size_t run = 0;
#if defined(__SSE2__)
    const __m128i below_space = _mm_set1_epi8(0x1f);
    const __m128i delete_byte = _mm_set1_epi8(0x7f);
    for (; run + 16 <= length; run += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + run));
        // Signed compares: bytes from 0x80 up are negative, so below the space too.
        __m128i plain = _mm_and_si128(_mm_cmpgt_epi8(x, below_space), _mm_cmplt_epi8(x, delete_byte));
        if constexpr (json_specials)
            plain = _mm_andnot_si128(
                _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('"')), _mm_cmpeq_epi8(x, _mm_set1_epi8('\\'))), plain);
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(plain));
        if (mask != 0xffff) return run + static_cast<std::size_t>(__builtin_ctz(~mask));
    }
#endif
    for (uint64_t word; run + 8 <= length; run += 8) {
        std::memcpy(&word, bytes + run, 8);
        if (!word_shown_as_is(word)) break;
        if constexpr (json_specials)
            if (word_holds(word, '"') || word_holds(word, '\\')) break;
    }
    while (run < length && bytes[run] >= 0x20 && bytes[run] <= 0x7e &&
           (!json_specials || (bytes[run] != '"' && bytes[run] != '\\')))
        ++run;
    return run;
}

// The number of leading bytes shown as they are (0x20..0x7e).
inline std::size_t shown_as_is_prefix(const uint8_t* bytes, std::size_t length) {
    return plain_prefix<false>(bytes, length);
}

}  // namespace mgdump

#endif
