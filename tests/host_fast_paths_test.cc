// The host's fast paths give the same results as the plain ways they stand
// in for: word-at-a-time printable text, the bump arena, formatting that
// skips vsnprintf for "%s" and plain texts, and the SDP byte map built
// sixteen bytes at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/core/arena.h"
#include "host/core/host.h"
#include "host/core/operations.h"
#include "host/core/printable.h"
#include "host/sdp/byte_map.h"

namespace mgdump {
namespace {

Host& host() {
    static Host instance;
    return instance;
}

// The rule, one byte at a time.
std::string reference_printable(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c <= 0x7e) {
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

std::string printable_via_write(const std::string& bytes) {
    std::vector<char> out(printable_capacity(bytes.size()));
    const std::size_t n = write_printable(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), out.data());
    EXPECT_EQ(out[n], '\0');
    return std::string(out.data(), n);
}

std::string printable_via_append(const std::string& bytes) {
    std::string out = "prefix:";
    append_printable(out, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    return out.substr(7);
}

TEST(PrintableText, OddBytesAtEveryPositionOfAWord) {
    // Each byte that is not shown as is, at every offset across two words,
    // and at every length up to three words, next to plain text.
    for (int odd : {0x00, 0x09, 0x0a, 0x0d, 0x1b, 0x1f, 0x7f, 0x80, 0xc3, 0xff}) {
        for (std::size_t length = 0; length <= 24; ++length) {
            for (std::size_t at = 0; at < length; ++at) {
                std::string bytes(length, 'x');
                for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(0x20 + (i * 7) % 95);
                bytes[at] = static_cast<char>(odd);
                SCOPED_TRACE("byte " + std::to_string(odd) + " at " + std::to_string(at) + " of " +
                             std::to_string(length));
                ASSERT_EQ(printable_via_write(bytes), reference_printable(bytes));
                ASSERT_EQ(printable_via_append(bytes), reference_printable(bytes));
            }
        }
    }
}

// The plain run's length, one byte at a time.
template <bool json_specials>
std::size_t reference_plain_prefix(const std::string& bytes) {
    std::size_t run = 0;
    for (unsigned char c : bytes) {
        if (c < 0x20 || c > 0x7e || (json_specials && (c == '"' || c == '\\'))) break;
        ++run;
    }
    return run;
}

TEST(PrintableText, PlainPrefixStopsAtTheFirstOddByteWhateverFollows) {
    // Two odd bytes, so a borrow or carry from the first can never hide it
    // or move the answer; every length up to three sixteen-byte blocks.
    for (int odd : {0x00, 0x1f, int{'"'}, int{'\\'}, 0x7f, 0x80, 0xff}) {
        for (std::size_t length = 0; length <= 48; ++length) {
            for (std::size_t at = 0; at <= length; ++at) {
                std::string bytes(length, 'x');
                for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(0x20 + (i * 7) % 95);
                if (at < length) bytes[at] = static_cast<char>(odd);
                if (at + 1 < length) bytes[at + 1] = static_cast<char>(0x01);
                SCOPED_TRACE("byte " + std::to_string(odd) + " at " + std::to_string(at) + " of " +
                             std::to_string(length));
                const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
                ASSERT_EQ(plain_prefix<false>(data, length), reference_plain_prefix<false>(bytes));
                ASSERT_EQ(plain_prefix<true>(data, length), reference_plain_prefix<true>(bytes));
            }
        }
    }
}

TEST(PrintableText, EveryByteValue) {
    std::string bytes;
    for (int round = 0; round < 3; ++round)
        for (int c = 0; c < 256; ++c) bytes += static_cast<char>(c);
    EXPECT_EQ(printable_via_write(bytes), reference_printable(bytes));
    EXPECT_EQ(printable_via_append(bytes), reference_printable(bytes));
}

TEST(PrintableText, HostTextTakesOnlyTheRoomItNeeds) {
    const std::string bytes = "Transaction = 10003 {\n\tContext = $ {";
    mg_buffer buffer{reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()),
                     static_cast<int>(bytes.size()), 0};
    host().begin_packet();
    const char* first = ops::buffer_printable_text(&buffer, 0, static_cast<int>(bytes.size()));
    const char* second = ops::buffer_printable_text(&buffer, 0, 5);
    EXPECT_EQ(std::string(first), reference_printable(bytes));
    EXPECT_STREQ(second, "Trans");
    EXPECT_EQ(second, first + std::strlen(first) + 1) << "the worst-case room is given back";
}

TEST(ArenaTest, AlignsAfterTextsAndAcrossBlocks) {
    Arena arena(256);
    for (int i = 0; i < 100; ++i) {
        arena.allocate_text(static_cast<std::size_t>(i % 7) + 1);
        void* aligned = arena.allocate(24, 16);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(aligned) % 16, 0u);
        std::memset(aligned, 0xab, 24);
        EXPECT_TRUE(arena.owns(aligned));
    }
    int outside = 0;
    EXPECT_FALSE(arena.owns(&outside));
}

TEST(ArenaTest, OversizedAllocationsFitAndAreFreedAtReset) {
    Arena arena(1024);
    char* big = arena.allocate_text(10000);
    std::memset(big, 'x', 10000);
    EXPECT_TRUE(arena.owns(big + 9999));
    char* after = arena.allocate_text(10);
    std::memset(after, 'y', 10);
    EXPECT_GE(arena.bytes_held(), 10000u);
    arena.reset();
    EXPECT_LT(arena.bytes_held(), 10000u) << "memory stays flat from packet to packet";
}

TEST(ArenaTest, TrimGivesBackTheTailOfTheLatestAllocation) {
    Arena arena(4096);
    char* text = arena.allocate_text(100);
    arena.trim_latest(text, 6);
    char* next = arena.allocate_text(1);
    EXPECT_EQ(next, text + 6);
    arena.trim_latest(text, 50);  // not the latest any more: nothing changes
    EXPECT_EQ(arena.allocate_text(1), next + 1);
}

TEST(ArenaTest, ResetReusesTheSameMemory) {
    Arena arena(4096);
    void* first = arena.allocate(64, 8);
    arena.allocate(3000, 8);
    arena.allocate(3000, 8);  // a second block
    const std::size_t held = arena.bytes_held();
    arena.reset();
    EXPECT_EQ(arena.allocate(64, 8), first);
    arena.allocate(3000, 8);
    arena.allocate(3000, 8);
    EXPECT_EQ(arena.bytes_held(), held) << "the second block is kept and reused";
}

// The search, one byte at a time, within the buffer as the host bounds it.
int reference_find(const std::vector<uint8_t>& bytes, int offset, int length, uint8_t byte) {
    const int end = std::min<int>(static_cast<int>(bytes.size()), offset + length);
    for (int i = offset; i < end; ++i)
        if (bytes[i] == byte) return i;
    return -1;
}

TEST(ByteSearch, SameAnswerAsAByteLoopAtEveryStartAndLength) {
    // Buffers shorter than one block and longer than several, with the byte
    // sought nowhere, once, or twice, at places that fall in each block, the
    // block seams and the last load's overlap; searches from every offset,
    // short and past the end.
    for (int size : {0, 1, 15, 16, 17, 31, 63, 64, 79, 80, 81, 130, 200}) {
        for (const std::vector<int>& places :
             std::vector<std::vector<int>>{{}, {0}, {size - 1}, {15, 16}, {17, 79}, {80, size - 2}, {64, 65}}) {
            std::vector<uint8_t> bytes(static_cast<std::size_t>(size), 'a');
            for (int place : places)
                if (place >= 0 && place < size) bytes[static_cast<std::size_t>(place)] = '{';
            mg_buffer buffer{bytes.data(), size, size, 0};
            for (int offset = 0; offset <= size; ++offset) {
                for (int length : {0, 1, 15, 16, 17, 64, 65, 100, 1000}) {
                    SCOPED_TRACE("size " + std::to_string(size) + " offset " + std::to_string(offset) + " length " +
                                 std::to_string(length));
                    ASSERT_EQ(ops::buffer_find_byte(&buffer, offset, length, '{'),
                              reference_find(bytes, offset, length, '{'));
                }
            }
        }
    }
}

class TextFormats : public ::testing::Test {
protected:
    void SetUp() override {
        host().begin_packet();
        root_.kind = mg_item_kind::root;
        root_.tree = mg_tree{&root_, -1};
        buffer_ = mg_buffer{reinterpret_cast<const uint8_t*>(bytes_), 6, 6, 0};
        add_text_ = reinterpret_cast<mg_add_text_item_fn>(host().service_table()[MG_SLOT_ADD_TEXT_ITEM]);
        set_column_ =
            reinterpret_cast<mg_column_set_formatted_fn>(host().service_table()[MG_SLOT_COLUMN_SET_FORMATTED]);
    }

    const char bytes_[7] = "ab\ncd!";
    mg_item root_{};
    mg_buffer buffer_{};
    mg_add_text_item_fn add_text_ = nullptr;
    mg_column_set_formatted_fn set_column_ = nullptr;
};

TEST_F(TextFormats, PercentSKeepsHostTextsAndCopiesOthers) {
    const char* printable = ops::buffer_printable_text(&buffer_, 0, 6);
    EXPECT_EQ(add_text_(&root_.tree, &buffer_, 0, 6, "%s", printable)->text, printable) << "no copy of its own";

    char own[8] = "mine";
    const char* kept = add_text_(&root_.tree, &buffer_, 0, 1, "%s", own)->text;
    std::strcpy(own, "gone");
    EXPECT_STREQ(kept, "mine") << "a plug-in's own storage is copied";
}

TEST_F(TextFormats, MatchTheirFormattedResult) {
    struct Case {
        const char* format;
        const char* argument;
        const char* expected;
    };
    const Case cases[] = {
        {"%s", nullptr, "(null)"},
        {"Context: NULL", nullptr, "Context: NULL"},
        {"100%% sure", nullptr, "100% sure"},
        {"%s Request", "42", "42 Request"},
        {"[%s]", "x", "[x]"},
        {"%s%%", "7", "7%"},
        {"[%s]", nullptr, "[(null)]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_STREQ(add_text_(&root_.tree, &buffer_, 0, 1, c.format, c.argument)->text, c.expected);
        mg_column_set columns;
        set_column_(&columns, MG_COLUMN_INFO, c.format, c.argument);
        EXPECT_EQ(columns.info, c.expected);
    }
    EXPECT_STREQ(add_text_(&root_.tree, &buffer_, 0, 1, "%d-%s|%5s", 5, "x", "ab")->text, "5-x|   ab")
        << "other conversions are formatted as printf does";
}

// Every length across three words, each with the bytes the map classes and
// their neighbours at every position; the padding past the end is the
// worst case (bytes that would set every row), so a bit leaking from it shows.
TEST(SdpByteMap, WideRowsEqualThePlainRows) {
    const std::string alphabet = std::string(" \t\n\r\x1f\x20\x7e\x7f\x80\xff", 10) + "a=0";
    uint32_t seed = 2944;
    for (int length = 0; length <= 3 * 64 + 1; ++length) {
        std::string bytes(static_cast<std::size_t>(length) + 16, '\n');
        for (int i = 0; i < length; ++i) {
            seed = seed * 1103515245u + 12345u;
            bytes[static_cast<std::size_t>(i)] = alphabet[(seed >> 16) % alphabet.size()];
        }
        const std::size_t words = static_cast<std::size_t>(length) / 64 + 1;
        std::vector<uint64_t> plain(3 * words, ~uint64_t{0}), wide(3 * words, ~uint64_t{0});
        sdp::map_bytes_plain(bytes.data(), length,
                             {plain.data(), plain.data() + words, plain.data() + 2 * words, words});
        sdp::map_bytes_wide(bytes.data(), length, {wide.data(), wide.data() + words, wide.data() + 2 * words, words});
        ASSERT_EQ(plain, wide) << "length " << length;
    }
}

}  // namespace
}  // namespace mgdump
