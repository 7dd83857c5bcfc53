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

// The digits of every hexadecimal text the host writes.
inline constexpr char hex_digits[] = "0123456789abcdef";

// At most four output bytes per input byte.
constexpr std::size_t printable_capacity(std::size_t length) { return length * 4 + 1; }

// Writes the printable form of bytes to out (which has printable_capacity
// room) and terminates it; returns the length written.
std::size_t write_printable(const uint8_t* bytes, std::size_t length, char* out);

void append_printable(std::string& out, const uint8_t* bytes, std::size_t length);

// A byte shown as it is ("plain"): 0x20..0x7e and, where the output is a
// JSON string, neither '"' nor '\\'. Nearly all of a message's text is
// plain, so the routines below copy or skip whole blocks of it with SSE2 and
// only the odd byte takes a branch. Each SSE2 routine sits beside its plain
// twin (the #else branch, or the byte loop its caller runs after it), which
// gives the same result.
template <bool json_specials>
inline bool plain_byte(uint8_t byte) {
    return byte >= 0x20 && byte <= 0x7e && (!json_specials || (byte != '"' && byte != '\\'));
}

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
// fewer than sixteen bytes are left (false). Invariant: a block is stored
// whole only while sixteen bytes of input are left, so room of a byte per
// input byte is enough.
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
// written, when a byte is not plain. Invariant: every load and store lies
// within [bytes, bytes + size) and [at, at + size).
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
// Without SSE2 every text takes the byte loop of its writer.
template <bool json_specials>
inline bool copy_plain_blocks(const uint8_t*, std::size_t, std::size_t&, char*&) {
    return false;
}
template <bool json_specials>
inline bool copy_short_plain(char*, const uint8_t*, std::size_t size) {
    return size == 0;
}
#endif

// The number of leading plain bytes. With SSE2, texts of a block or more
// are looked at sixteen bytes at a time; invariant: the last load ends at
// the last byte, and its lanes before `run` were seen plain already, so they
// are marked plain. Shorter texts, and all without SSE2, take the byte loop.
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
    while (run < length && plain_byte<json_specials>(bytes[run])) ++run;
    return run;
}

// The number of leading bytes shown as they are (0x20..0x7e).
inline std::size_t shown_as_is_prefix(const uint8_t* bytes, std::size_t length) {
    return plain_prefix<false>(bytes, length);
}

}  // namespace mgdump

#endif
