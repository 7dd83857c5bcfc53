/*
 * Builds three bit rows over a text, one bit a byte, so that later searches can work on whole
 * words. Bit i of word w stands for byte w * 64 + i. ByteMap takes the rows from an arena and
 * fills them with the wide version, which gives the same bits as the plain one.
 */
#include "host/sdp/byte_map.h"

#include <cstddef>

#include "host/core/printable.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mgdump::sdp {

namespace {

// How many bytes of the text fall in this word, at most 64. For length 130 the words hold 64, 64
// and 2; for length 128 the third holds 0.
int block_length(int length, std::size_t word) {
    const int block = static_cast<int>(word * 64);
    return length - block < 64 ? length - block : 64;
}

}  // namespace

void map_bytes_plain(const char* bytes, int length, const ByteRows& rows) {
    for (std::size_t word = 0; word < rows.words; ++word) {
        const char* block = bytes + word * 64;
        uint64_t blank = 0, line_end = 0, unprintable = 0;
        for (int i = 0; i < block_length(length, word); ++i) {
            const auto byte = static_cast<unsigned char>(block[i]);
            blank |= uint64_t{byte == ' ' || byte == '\t'} << i;
            line_end |= uint64_t{byte == '\n'} << i;
            unprintable |= uint64_t{byte < 0x20 || byte > 0x7e} << i;
        }
        rows.blanks[word] = blank;
        rows.newlines[word] = line_end;
        rows.unprintable[word] = unprintable;
    }
}

void map_bytes_wide(const char* bytes, int length, const ByteRows& rows) {
#if defined(__SSE2__)
    const __m128i space = _mm_set1_epi8(' ');
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i newline = _mm_set1_epi8('\n');
    for (std::size_t word = 0; word < rows.words; ++word) {
        const char* block = bytes + word * 64;
        const int used = block_length(length, word);
        uint64_t blank = 0, line_end = 0, unprintable = 0;
        for (int i = 0; i < used; i += 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + i));
            const auto blanks = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(x, space), _mm_cmpeq_epi8(x, tab))));
            const auto line_ends = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, newline)));
            const unsigned plain = plain_lanes<false>(x);
            blank |= uint64_t{blanks} << i;
            line_end |= uint64_t{line_ends} << i;
            // Inverting sets the upper 16 bits as well; without the mask they would mark the next
            // sixteen bytes as unprintable.
            unprintable |= uint64_t{~plain & 0xffffu} << i;
        }
        // The padding read past the end must not show: searches stop at
        // their end, but the plain twin leaves those bits clear, and so do we.
        const uint64_t kept = used >= 64 ? ~uint64_t{0} : used <= 0 ? 0 : (uint64_t{1} << used) - 1;
        rows.blanks[word] = blank & kept;
        rows.newlines[word] = line_end & kept;
        rows.unprintable[word] = unprintable & kept;
    }
#else
    map_bytes_plain(bytes, length, rows);
#endif
}

// One arena block holds the three rows end to end, so the arena must outlive the map. The extra
// word matters when length is a multiple of 64: a search starting at offset 128 of 128 bytes reads
// word 2 before it compares with its end.
ByteMap::ByteMap(Arena& arena, const char* bytes, int length) {
    const std::size_t words = static_cast<std::size_t>(length) / 64 + 1;
    auto* rows = static_cast<uint64_t*>(arena.allocate(3 * words * sizeof(uint64_t), alignof(uint64_t)));
    blanks_ = rows;
    newlines_ = rows + words;
    unprintable_ = rows + 2 * words;
    map_bytes_wide(bytes, length, ByteRows{blanks_, newlines_, unprintable_, words});
}

}  // namespace mgdump::sdp
