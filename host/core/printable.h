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

// The top bit of each byte of a word that equals `byte`: exact for the
// lowest such byte, while bytes above it may be marked falsely (a borrow).
inline uint64_t word_bytes_equal(uint64_t word, uint8_t byte) {
    constexpr uint64_t ones = 0x0101010101010101ull;
    constexpr uint64_t highs = 0x8080808080808080ull;
    const uint64_t x = word ^ (ones * byte);
    return (x - ones) & ~x & highs;
}

// The top bit of each byte outside 0x20..0x7e (bytes below 0x20 or above
// 0x7e set their top bit in one of the two terms), and with json_specials of
// each '"' and '\\'; exact for the lowest such byte, as above.
template <bool json_specials = false>
inline uint64_t word_special_bytes(uint64_t word) {
    constexpr uint64_t ones = 0x0101010101010101ull;
    constexpr uint64_t highs = 0x8080808080808080ull;
    const uint64_t below_space = (word - ones * 0x20) & ~word & highs;
    const uint64_t above_tilde = ((word + ones) | word) & highs;
    uint64_t special = below_space | above_tilde;
    if constexpr (json_specials) special |= word_bytes_equal(word, '"') | word_bytes_equal(word, '\\');
    return special;
}

// Whether all eight bytes of a word lie in 0x20..0x7e.
inline bool word_shown_as_is(uint64_t word) { return word_special_bytes(word) == 0; }

// Whether any of the eight bytes of a word is `byte`.
inline bool word_holds(uint64_t word, uint8_t byte) { return word_bytes_equal(word, byte) != 0; }

// A byte shown as it is: 0x20..0x7e and, where the output is a JSON string,
// neither '"' nor '\\'. Nearly all of a message's text is plain, so the
// writers below copy whole blocks of it and only the odd byte takes a branch.
template <bool json_specials>
inline bool plain_byte(uint8_t byte) {
    return byte >= 0x20 && byte <= 0x7e && (!json_specials || (byte != '"' && byte != '\\'));
}

// What the block writers may store past the end of what they keep: room
// for that much more than the output's longest form.
constexpr std::size_t plain_block_overrun = 16;

#if defined(__SSE2__)
// One bit a lane of sixteen bytes: set when the byte is plain.
template <bool json_specials>
inline unsigned plain_lanes(__m128i x) {
    // Signed compares: bytes from 0x80 up are negative, so below the space too.
    __m128i plain = _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8(0x1f)), _mm_cmplt_epi8(x, _mm_set1_epi8(0x7f)));
    if constexpr (json_specials)
        plain = _mm_andnot_si128(
            _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('"')), _mm_cmpeq_epi8(x, _mm_set1_epi8('\\'))), plain);
    return static_cast<unsigned>(_mm_movemask_epi8(plain));
}

// The same for the sixteen bytes at bytes.
template <bool json_specials>
inline unsigned plain_block_mask(const uint8_t* bytes) {
    return plain_lanes<json_specials>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)));
}

// Copies bytes[i, size) to out sixteen at a time, moving i and out past
// the plain bytes, until a byte that is not plain (true: i is at it) or
// fewer than sixteen bytes are left (false). Each block is stored whole,
// plain or not, so out needs room for sixteen bytes past what
// it keeps: text is nearly all plain, and this copies it without a branch
// a byte.
template <bool json_specials>
[[gnu::always_inline]] inline bool copy_plain_blocks(const uint8_t* bytes, std::size_t size, std::size_t& i,
                                                     char*& out) {
    while (size - i >= 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), x);
        const unsigned mask = plain_lanes<json_specials>(x);
        if (mask == 0xffff) {
            out += 16;
            i += 16;
            continue;
        }
        const auto run = static_cast<std::size_t>(__builtin_ctz(~mask));
        out += run;
        i += run;
        return true;
    }
    return false;
}

// A text shorter than a block is copied whole when all of it is plain, as
// most names and values are: its bytes are read by loads that overlap
// rather than pass its end, looked at in one register (the lanes not used
// hold spaces) and stored by the same overlapping moves. False, with nothing
// written, when a byte is not plain. Writes only within [at, at + size).
template <bool json_specials>
[[gnu::always_inline]] inline bool copy_short_plain(char* at, const uint8_t* bytes, std::size_t size) {
    constexpr int spaces = 0x20202020;
    if (size >= 8) {
        uint64_t first, last;
        std::memcpy(&first, bytes, 8);
        std::memcpy(&last, bytes + size - 8, 8);
        const __m128i x = _mm_set_epi64x(static_cast<long long>(last), static_cast<long long>(first));
        if (plain_lanes<json_specials>(x) != 0xffff) return false;
        std::memcpy(at, &first, 8);
        std::memcpy(at + size - 8, &last, 8);
        return true;
    }
    if (size >= 4) {
        uint32_t first, last;
        std::memcpy(&first, bytes, 4);
        std::memcpy(&last, bytes + size - 4, 4);
        const __m128i x = _mm_set_epi32(spaces, spaces, static_cast<int>(last), static_cast<int>(first));
        if (plain_lanes<json_specials>(x) != 0xffff) return false;
        std::memcpy(at, &first, 4);
        std::memcpy(at + size - 4, &last, 4);
        return true;
    }
    if (size == 0) return true;
    // One to three bytes: the first, the middle and the last cover them all.
    const uint8_t first = bytes[0], middle = bytes[size / 2], last = bytes[size - 1];
    const auto word = static_cast<int>(first | uint32_t{middle} << 8 | uint32_t{last} << 16 | uint32_t{0x20} << 24);
    if (plain_lanes<json_specials>(_mm_set_epi32(spaces, spaces, spaces, word)) != 0xffff) return false;
    at[0] = static_cast<char>(first);
    at[size / 2] = static_cast<char>(middle);
    at[size - 1] = static_cast<char>(last);
    return true;
}
#else
// Without SSE2 short texts take the byte loop of their writer.
template <bool json_specials>
inline bool copy_short_plain(char*, const uint8_t*, std::size_t size) {
    return size == 0;
}
#endif

// The number of leading bytes in 0x20..0x7e, and with json_specials not '"'
// or '\\'. Sixteen at a time where the machine has SSE2, else eight; the
// last stretch is one load that ends at the last byte, over bytes already
// known plain, so short texts cost no byte-by-byte loop.
template <bool json_specials>
inline std::size_t plain_prefix(const uint8_t* bytes, std::size_t length) {
    std::size_t run = 0;
#if defined(__SSE2__)
    if (length >= 16) {
        for (; run + 16 <= length; run += 16) {
            const unsigned mask = plain_block_mask<json_specials>(bytes + run);
            if (mask != 0xffff) return run + static_cast<std::size_t>(__builtin_ctz(~mask));
        }
        if (run == length) return run;
        const std::size_t last = length - 16;
        const unsigned mask = plain_block_mask<json_specials>(bytes + last) | ((1u << (run - last)) - 1);
        return mask == 0xffff ? length : last + static_cast<std::size_t>(__builtin_ctz(~mask));
    }
#endif
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if (length >= 8) {
        uint64_t word;
        for (; run + 8 <= length; run += 8) {
            std::memcpy(&word, bytes + run, 8);
            if (const uint64_t special = word_special_bytes<json_specials>(word))
                return run + static_cast<std::size_t>(__builtin_ctzll(special)) / 8;
        }
        if (run == length) return run;
        const std::size_t last = length - 8;
        std::memcpy(&word, bytes + last, 8);
        // Bytes before run are known plain; a borrow never starts at one.
        const uint64_t special = word_special_bytes<json_specials>(word) & (~uint64_t{0} << (8 * (run - last)));
        return special ? last + static_cast<std::size_t>(__builtin_ctzll(special)) / 8 : length;
    }
#else
    for (uint64_t word; run + 8 <= length; run += 8) {
        std::memcpy(&word, bytes + run, 8);
        if (word_special_bytes<json_specials>(word)) break;
    }
#endif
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
