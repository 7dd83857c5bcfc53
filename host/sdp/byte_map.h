// The SDP dissector's byte map of a description, and the spans it works in.
// The grammar that uses them is in sdp.cc.
#ifndef MGDUMP_HOST_SDP_BYTE_MAP_H
#define MGDUMP_HOST_SDP_BYTE_MAP_H

#include <cstddef>
#include <cstdint>

#include "host/core/arena.h"

namespace mgdump::sdp {

// [start, end) in the dissector's buffer.
struct Span {
    int start;
    int end;
    int length() const { return end - start; }
    bool empty() const { return end <= start; }
};

// The three rows of a map, a bit a byte: blanks (space, tab), line ends
// (LF) and bytes not shown as they are (outside 0x20-0x7E). words is
// length / 64 + 1: the word just past the end is written too.
struct ByteRows {
    uint64_t* blanks;
    uint64_t* newlines;
    uint64_t* unprintable;
    std::size_t words;
};
// The plain way, a byte at a time; it reads nothing past length.
void map_bytes_plain(const char* bytes, int length, const ByteRows& rows);
// Sixteen bytes at a time with SSE2 where the build has it (the plain way
// otherwise). Same rows as map_bytes_plain for every input; bytes must be
// readable up to the next multiple of sixteen past length, and what lies
// past length is never reported.
void map_bytes_wide(const char* bytes, int length, const ByteRows& rows);

// Where the description's blanks, line ends and bytes not shown as they are
// lie, a bit a byte, found sixteen bytes at a time: the end of a line, of a
// run of blanks or of a word is then a bit search rather than a byte loop.
class ByteMap {
public:
    // bytes must be readable up to the next multiple of sixteen past length.
    ByteMap(Arena& arena, const char* bytes, int length);

    // The first offset in [from, to) of a line end, a blank or a byte that is
    // not a blank; to when there is none.
    int first_newline(int from, int to) const { return first(newlines_, 0, from, to); }
    int first_blank(int from, int to) const { return first(blanks_, 0, from, to); }
    int first_nonblank(int from, int to) const { return first(blanks_, ~uint64_t{0}, from, to); }

    // One past the last byte in [from, to) that is not a blank; from when
    // there is none.
    int end_of_nonblank(int from, int to) const {
        if (from >= to) return from;
        auto word = static_cast<unsigned>(to - 1) / 64;
        uint64_t bits = ~blanks_[word] << (63 - static_cast<unsigned>(to - 1) % 64);
        int last = to - 1;  // the offset the top bit of bits stands for
        while (bits == 0) {
            if (static_cast<int>(word * 64) <= from) return from;
            bits = ~blanks_[--word];
            last = static_cast<int>(word * 64) + 63;
        }
        const int found = last - __builtin_clzll(bits);
        return found >= from ? found + 1 : from;
    }

    bool shown_as_is(Span span) const { return first(unprintable_, 0, span.start, span.end) == span.end; }

    Span trim(Span span) const {
        const int start = first_nonblank(span.start, span.end);
        return Span{start, end_of_nonblank(start, span.end)};
    }

private:
    // Bits past the description's end may be anything: every search stops at
    // to. Nearly every search ends in the word it starts in.
    static int first(const uint64_t* row, uint64_t flip, int from, int to) {
        const auto offset = static_cast<unsigned>(from);
        const uint64_t bits = (row[offset / 64] ^ flip) >> (offset % 64);
        if (bits != 0) [[likely]] {
            const int found = from + __builtin_ctzll(bits);
            return found < to ? found : to;
        }
        return first_in_later_words(row, flip, offset / 64, to);
    }
    static int first_in_later_words(const uint64_t* row, uint64_t flip, unsigned word, int to) {
        for (++word; word * 64 < static_cast<unsigned>(to); ++word) {
            const uint64_t bits = row[word] ^ flip;
            if (bits != 0) {
                const int found = static_cast<int>(word * 64) + __builtin_ctzll(bits);
                return found < to ? found : to;
            }
        }
        return to;
    }

    uint64_t* blanks_;
    uint64_t* newlines_;
    uint64_t* unprintable_;
};

}  // namespace mgdump::sdp

#endif
