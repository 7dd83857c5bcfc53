#include "host/sdp/byte_map.h"

#include <cstddef>

#include "host/core/printable.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mgdump::sdp {

ByteMap::ByteMap(Arena& arena, const char* bytes, int length) {
    const std::size_t words = static_cast<std::size_t>(length) / 64 + 1;
    auto* rows = static_cast<uint64_t*>(arena.allocate(3 * words * sizeof(uint64_t), alignof(uint64_t)));
    blanks_ = rows;
    newlines_ = rows + words;
    unprintable_ = rows + 2 * words;
#if defined(__SSE2__)
    const __m128i space = _mm_set1_epi8(' ');
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i newline = _mm_set1_epi8('\n');
#endif
    // Every word is written, the one just past the end too: searches begin
    // there when a span ends the description.
    for (std::size_t word = 0; word < words; ++word) {
        const int block = static_cast<int>(word * 64);
        const int block_length = length - block < 64 ? length - block : 64;
        uint64_t blank = 0;
        uint64_t line_end = 0;
        uint64_t unprintable = 0;
#if defined(__SSE2__)
        for (int i = 0; i < block_length; i += 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + block + i));
            const auto blanks = static_cast<unsigned>(
                _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(x, space), _mm_cmpeq_epi8(x, tab))));
            const auto line_ends = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, newline)));
            const unsigned plain = plain_lanes<false>(x);
            blank |= uint64_t{blanks} << i;
            line_end |= uint64_t{line_ends} << i;
            unprintable |= uint64_t{~plain & 0xffffu} << i;
        }
#else
        for (int i = 0; i < block_length; ++i) {
            const auto byte = static_cast<unsigned char>(bytes[block + i]);
            blank |= uint64_t{byte == ' ' || byte == '\t'} << i;
            line_end |= uint64_t{byte == '\n'} << i;
            unprintable |= uint64_t{byte < 0x20 || byte > 0x7e} << i;
        }
#endif
        blanks_[word] = blank;
        newlines_[word] = line_end;
        unprintable_[word] = unprintable;
    }
}

}  // namespace mgdump::sdp
