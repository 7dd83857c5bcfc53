// The host operations behind the service table: their bounds rules, the
// traps, and dispatch keeping what was added when a dissection is abandoned.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "host/core/errors.h"
#include "host/core/host.h"
#include "host/core/operations.h"

namespace mgdump {
namespace {

// One host serves every test here, built on the first call and kept until the program ends.
// Registered protocols and the choice of wanted fields therefore carry over from test to test, so
// a test that changes that choice has to put it back.
Host& host() {
    static Host instance;
    return instance;
}

// Owns the bytes that its buffer points into. The buffer is filled in the constructor body, once
// the text has moved into its final place. A copy of the fixture would still point at the first
// one's bytes, so use it where it is built.
struct BufferFixture {
    std::string bytes;
    mg_buffer buffer;
    explicit BufferFixture(std::string text) : bytes(std::move(text)) {
        buffer = mg_buffer{reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()),
                           static_cast<int>(bytes.size()), 0};
        host().begin_packet();
    }
};

// One row of the table: the call may hold its own checks on the result, and throws says whether a
// BoundsError must come out of it. The name ends up in the test's name, so it must be unique and
// made of letters, digits and underscores.
struct BoundsCase {
    const char* name;
    std::function<void(mg_buffer*)> call;
    bool throws;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name for the parameter
// instead of a dump of its bytes.
void PrintTo(const BoundsCase& c, std::ostream* out) { *out << c.name; }

// The buffer is "abc,d" (5 bytes) in every case.
const BoundsCase bounds_cases[] = {
    {"byte_at_first", [](mg_buffer* b) { ops::buffer_byte_at(b, 0); }, false},
    {"byte_at_last", [](mg_buffer* b) { ops::buffer_byte_at(b, 4); }, false},
    {"byte_at_end", [](mg_buffer* b) { ops::buffer_byte_at(b, 5); }, true},
    {"byte_at_negative", [](mg_buffer* b) { ops::buffer_byte_at(b, -1); }, true},
    {"find_at_end", [](mg_buffer* b) { EXPECT_EQ(ops::buffer_find_byte(b, 5, 10, 'a'), -1); }, false},
    {"find_past_end", [](mg_buffer* b) { ops::buffer_find_byte(b, 6, 0, 'a'); }, true},
    {"find_negative_offset", [](mg_buffer* b) { ops::buffer_find_byte(b, -1, 5, 'a'); }, true},
    {"find_negative_length", [](mg_buffer* b) { ops::buffer_find_byte(b, 0, -1, 'a'); }, true},
    {"find_length_clipped_at_end", [](mg_buffer* b) { EXPECT_EQ(ops::buffer_find_byte(b, 1, 1000, 'd'), 4); }, false},
    {"find_stops_before_limit", [](mg_buffer* b) { EXPECT_EQ(ops::buffer_find_byte(b, 0, 3, ','), -1); }, false},
    {"find_zero_length", [](mg_buffer* b) { EXPECT_EQ(ops::buffer_find_byte(b, 0, 0, 'a'), -1); }, false},
    {"printable_empty_at_end", [](mg_buffer* b) { EXPECT_STREQ(ops::buffer_printable_text(b, 5, 0), ""); }, false},
    {"printable_past_end", [](mg_buffer* b) { ops::buffer_printable_text(b, 4, 2); }, true},
    {"printable_negative_length", [](mg_buffer* b) { ops::buffer_printable_text(b, 0, -1); }, true},
    {"printable_negative_offset", [](mg_buffer* b) { ops::buffer_printable_text(b, -1, 1); }, true},
    {"copy_at_end",
     [](mg_buffer* b) {
         // Filled beforehand so that the empty string proves a terminator was written: offset 5
         // equals the length, which is accepted and copies nothing.
         char out[4] = "xyz";
         EXPECT_EQ(ops::buffer_copy_string(b, 5, 4, out), 0);
         EXPECT_STREQ(out, "");
     },
     false},
    {"copy_past_end",
     [](mg_buffer* b) {
         char out[4];
         ops::buffer_copy_string(b, 6, 4, out);
     },
     true},
    {"copy_stops_at_size",
     [](mg_buffer* b) {
         // The size counts the terminator, so of three bytes two hold "ab" and the third ends the
         // string; the result, 2, leaves the terminator out.
         char out[3];
         EXPECT_EQ(ops::buffer_copy_string(b, 0, 3, out), 2);
         EXPECT_STREQ(out, "ab");
     },
     false},
    {"copy_size_zero_writes_nothing",
     [](mg_buffer* b) {
         // With size zero there is no room even for a terminator, so the "q" must survive.
         char out[2] = "q";
         EXPECT_EQ(ops::buffer_copy_string(b, 0, 0, out), 0);
         EXPECT_STREQ(out, "q");
     },
     false},
    {"subset_whole", [](mg_buffer* b) { ops::buffer_subset(b, 0, 5, 5); }, false},
    {"subset_past_end", [](mg_buffer* b) { ops::buffer_subset(b, 3, 3, 3); }, true},
};

class BoundsTest : public ::testing::TestWithParam<BoundsCase> {};

TEST_P(BoundsTest, ThrowsExactlyOutsideTheBuffer) {
    BufferFixture fixture("abc,d");
    const BoundsCase& c = GetParam();
    // A refusal has to be a BoundsError; another exception type fails the case too.
    if (c.throws)
        EXPECT_THROW(c.call(&fixture.buffer), BoundsError);
    else
        EXPECT_NO_THROW(c.call(&fixture.buffer));
}

INSTANTIATE_TEST_SUITE_P(Operations, BoundsTest, ::testing::ValuesIn(bounds_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ServiceTableTest, PrintableTextEscapesEveryOtherByte) {
    // The length is given because it must cover all ten bytes. Space and '~', the two ends of
    // printable ASCII, stay as they are; newline, return and tab get short escapes, and the other
    // three become \x with two lower-case hex digits.
    BufferFixture fixture(std::string("a b\n\r\t\x01\x7f\xff~", 10));
    EXPECT_STREQ(ops::buffer_printable_text(&fixture.buffer, 0, 10), "a b\\n\\r\\t\\x01\\x7f\\xff~");
}

TEST(ServiceTableTest, CopyStopsBeforeNulAndAtBufferEnd) {
    // Without the explicit 5 the string would end at its NUL, and "cd" would never reach the
    // buffer.
    BufferFixture fixture(std::string("ab\0cd", 5));
    char out[8];
    EXPECT_EQ(ops::buffer_copy_string(&fixture.buffer, 0, 8, out), 2);
    EXPECT_STREQ(out, "ab");
    // Starts behind the NUL and ends with the buffer, though the output has room for more.
    EXPECT_EQ(ops::buffer_copy_string(&fixture.buffer, 3, 8, out), 2);
    EXPECT_STREQ(out, "cd");
}

TEST(ServiceTableTest, ItemsOnSubBuffersUseMessageOffsets) {
    BufferFixture fixture("0123456789");
    const int protocol = host().registry().register_protocol("Test", "TEST", "test.subset");
    mg_item root{};
    root.kind = mg_item_kind::root;
    root.tree = mg_tree{&root, -1};
    // The offsets add up: this subset starts at message byte 5 and the next at 5 + 1 = 6, so
    // offset 1 in the innermost is message byte 7, the character '7'.
    mg_buffer* inner = ops::buffer_subset(&fixture.buffer, 5, 4, 4);
    mg_buffer* innermost = ops::buffer_subset(inner, 1, 2, 2);
    mg_item* item = ops::add_field_item(&root.tree, protocol, innermost, 1, 1, 0);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->start, 7);
    EXPECT_EQ(item->length, 1);
    EXPECT_EQ(*item->bytes, '7');
    // Offset 1 with length 2 ends at 3, past the innermost subset's 2 bytes, even though the
    // message itself goes on.
    EXPECT_THROW(ops::add_field_item(&root.tree, protocol, innermost, 1, 2, 0), BoundsError);
    EXPECT_EQ(root.first_child, root.last_child) << "a refused item is not added";
}

// The one call for a string item showing its span stands for the printable
// text and the item: the same item, and the same refusal, whether the field
// is read or not.
TEST(ServiceTableTest, SpanStringItemIsItsPrintableTextAndItemInOneCall) {
    // The control byte is written in octal because a hex escape would swallow the 'c' after it as
    // another digit.
    BufferFixture fixture(std::string("a\tb\001c", 5));
    const int field = host().registry().register_protocol("Spans", "SPANS", "test.spans");
    // Turns the outcome into text, so that two calls can be compared by the message of their
    // refusal and not merely by the fact that both refused.
    const auto refusal = [](const std::function<void()>& call) {
        try {
            call();
        } catch (const BoundsError& error) {
            return std::string(error.what());
        }
        return std::string("accepted");
    };
    for (const bool read : {true, false}) {
        // An empty set leaves the field unread, the case in which the item's text is expected to
        // be empty.
        if (read)
            host().want_every_field();
        else
            host().set_wanted_fields({});
        for (const int hidden : {0, 1}) {
            mg_item root{};
            root.kind = mg_item_kind::root;
            root.tree = mg_tree{&root, -1};
            mg_buffer* buffer = &fixture.buffer;
            mg_item* one = ops::add_span_string_item(&root.tree, field, buffer, 1, 3, hidden);
            // An unread field gets a null text here, yet its item must still end up with the same
            // empty string as the single call's.
            const char* text = read ? ops::buffer_printable_text(buffer, 1, 3) : nullptr;
            mg_item* two = hidden ? ops::add_hidden_string_item(&root.tree, field, buffer, 1, 3, text)
                                  : ops::add_string_item(&root.tree, field, buffer, 1, 3, text);
            EXPECT_STREQ(one->text, read ? "\\tb\\x01" : "");
            EXPECT_STREQ(one->text, two->text);
            EXPECT_EQ(one->hidden, two->hidden);
            EXPECT_EQ(one->start, two->start);
            EXPECT_EQ(one->length, two->length);
            // In turn: an end at 6 in a 5-byte buffer, a negative offset and a negative length.
            for (const auto& [start, length] : {std::pair{4, 2}, std::pair{-1, 1}, std::pair{0, -1}}) {
                const std::string separate = refusal([&] {
                    const char* made = read ? ops::buffer_printable_text(buffer, start, length) : nullptr;
                    hidden ? ops::add_hidden_string_item(&root.tree, field, buffer, start, length, made)
                           : ops::add_string_item(&root.tree, field, buffer, start, length, made);
                });
                // Without this check, two calls that both accepted the span would pass as equal.
                EXPECT_NE(separate, "accepted");
                EXPECT_EQ(refusal([&] { ops::add_span_string_item(&root.tree, field, buffer, start, length, hidden); }),
                          separate);
            }
        }
    }
    // Later tests share the host, so the last round's empty set must not stay in force.
    host().want_every_field();
}

TEST(ServiceTableTest, UnprovidedSlotsTrapWithTheirNumber) {
    const mg_service_fn* table = host().service_table();
    for (int slot : {1, 3, 34, 205}) {
        try {
            table[slot]();
            // Reached only when the slot returns normally instead of trapping.
            ADD_FAILURE() << "slot " << slot << " returned";
        } catch (const UnsupportedService& trap) {
            EXPECT_EQ(std::string(trap.what()), "plug-in called unsupported host service " + std::to_string(slot));
        }
    }
}

// A dissector that adds an item, writes its columns, then reads past the end.
void overreaching_dissector(mg_buffer* buffer, mg_packet_info* pinfo, mg_tree* tree) {
    ops::column_set_text(pinfo->columns, MG_COLUMN_INFO, "kept");
    // Overwritten right after the item is added, so the item can still read "mine" only if its
    // text was copied.
    char storage[8] = "mine";
    ops::add_string_item(tree, 0, buffer, 0, 1, storage);
    std::strcpy(storage, "gone");
    // The length is one past the last index, 3 for the test's "xyz", so this throws and the item
    // after it is never added.
    ops::buffer_byte_at(buffer, ops::buffer_length(buffer));
    ops::add_string_item(tree, 0, buffer, 1, 1, "never");
}

// Touches nothing, so what the result holds afterwards comes from the dispatch itself.
void quiet_dissector(mg_buffer*, mg_packet_info*, mg_tree*) {}

TEST(DispatchTest, AbandonedDissectionKeepsWhatWasAddedAndIsMalformed) {
    Host& h = host();
    // The handle and the dissector's items use id 0, which is registered already if an earlier
    // test did so, but not when this test runs alone.
    if (!h.registry().valid(0)) h.registry().register_protocol("Zero", "ZERO", "zero");
    mg_dissector_handle* handle = h.new_handle(overreaching_dissector, 0);
    h.begin_packet();
    MessageResult result;
    const std::string bytes = "xyz";
    h.dissect(handle, reinterpret_cast<const uint8_t*>(bytes.data()), 3, "UDP", true, result);
    EXPECT_TRUE(result.malformed);
    // The problem text has to name the operation that refused.
    EXPECT_NE(result.problem.find("buffer_byte_at"), std::string::npos) << result.problem;
    EXPECT_EQ(result.columns.info, "kept");
    ASSERT_NE(result.tree->first_child, nullptr);
    EXPECT_STREQ(result.tree->first_child->text, "mine") << "texts from the dissector's storage are copied";
    EXPECT_EQ(result.tree->first_child->next, nullptr);
}

TEST(DispatchTest, ColumnsStartAsTransportAndEmptyInfo) {
    Host& h = host();
    mg_dissector_handle* handle = h.new_handle(quiet_dissector, 0);
    MessageResult result;
    // Stale text from an earlier use of the result, which the dispatch must clear.
    result.columns.info = "left over";
    h.begin_packet();
    h.dissect(handle, reinterpret_cast<const uint8_t*>("x"), 1, "SCTP", false, result);
    EXPECT_EQ(result.columns.protocol, "SCTP");
    EXPECT_EQ(result.columns.info, "");
    EXPECT_FALSE(result.malformed);
    // The flag passed as false asks for no tree, so none is left in the result.
    EXPECT_EQ(result.tree, nullptr);
}

}  // namespace
}  // namespace mgdump
