/*
 * Shared checks for the fuzz targets: messages are dissected through the real host, then their
 * item trees and the JSON and text made from them are held to fixed rules. A target begins a
 * packet, has one or more messages dissected into results, each checked as soon as it is filled,
 * and last renders the packet record and checks the output. A broken rule ends the process on the
 * spot, so later steps may rely on what earlier ones checked. Separately, a small big-endian
 * reader cuts fuzz input into numbers and texts.
 */
#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>

#include "host/output/writer.h"
#include "tests/support/message_rules.h"

namespace mgdump::fuzz {

namespace {

// Audit descriptors, the only nesting that grows with the text, stop at 16
// levels, and everything else nests a few levels at most.
constexpr int max_tree_depth = 40;

// Recurses over children and siblings. The depth test comes first, so even a runaway tree stops
// the process at level 41 instead of exhausting the stack.
void check_item(const Registry& registry, const MessageResult& message, const mg_item& item, int depth) {
    if (depth > max_tree_depth) breach("item tree deeper than " + std::to_string(max_tree_depth) + " levels");
    if (item.kind == mg_item_kind::root) breach("a root item inside the tree");
    if (const std::string problem = testing::span_problem(message, item); !problem.empty()) breach(problem);
    if (item.hidden && item.kind != mg_item_kind::string && item.kind != mg_item_kind::generated)
        breach("a hidden item that is neither a string nor a generated item");
    // Text lines carry -1 for a field and must stay out of the registry lookups below, where
    // valid() has to pass before entry() is asked.
    if (item.kind == mg_item_kind::text) {
        if (item.field != -1) breach("a text line with a field");
    } else {
        if (!registry.valid(item.field)) breach("item with unregistered field " + std::to_string(item.field));
        if (registry.entry(item.field).is_protocol != (item.kind == mg_item_kind::protocol))
            breach("item kind does not match whether its field is a protocol");
    }
    if ((item.kind == mg_item_kind::string || item.kind == mg_item_kind::text ||
         item.kind == mg_item_kind::generated) &&
        !item.text)
        breach("string, text or generated item without a text");
    for (const mg_item* child = item.first_child; child; child = child->next)
        check_item(registry, message, *child, depth + 1);
}

}  // namespace

// Never returns, and callers depend on that: they go on to use the very pointer or field just
// tested. The abort is what makes libFuzzer report the input. The precision in the format is
// needed because a string_view need not end in a null byte.
void breach(std::string_view what) {
    std::fprintf(stderr, "invariant breached: %.*s\n", static_cast<int>(what.size()), what.data());
    std::abort();
}

void check_message(const Host& host, const MessageResult& message) {
    if (message.length < 0 || (message.length > 0 && !message.data)) breach("message without its bytes");
    // A list dissection has no tree. The root is checked here and its children start at depth 1,
    // since check_item takes any root it meets for a breach.
    if (message.tree) {
        if (message.tree->kind != mg_item_kind::root) breach("the tree's root is not a root item");
        for (const mg_item* item = message.tree->first_child; item; item = item->next)
            check_item(host.registry(), message, *item, 1);
    }
    // Dispatch catches every abandonment; only the bounds rules may end a
    // message early.
    if (!testing::ended_only_by_bounds_rules(message))
        breach("message abandoned other than by the bounds rules: " + message.problem);
}

// Beginning a packet resets the host's arena, so call this before dissecting and use no earlier
// packet's items afterwards. The result returned belongs to packet.
MessageResult& begin_one_message(Host& host, PacketRecord& packet, int length) {
    host.begin_packet();
    packet.frame.number = 1;
    packet.frame.length = static_cast<uint32_t>(length);
    return packet.next_message();
}

void dissect_bound(Host& host, const char* table, uint32_t key, const uint8_t* data, int length, const char* transport,
                   bool with_tree, MessageResult& result) {
    mg_dissector_handle* handle = host.tables().lookup(table, key);
    if (!handle) breach(std::string("nothing bound to ") + table + " " + std::to_string(key));
    host.dissect(handle, data, length, transport, with_tree, result);
    check_message(host, result);
}

void check_message_outputs(const Host& host, const PacketRecord& packet) {
    check_json_parses(json_of(host, {&packet}));
    check_terminal_safe(text_of(host, packet, ListStyle::message, false), false);
    bool any_tree = false;
    for (std::size_t i = 0; i < packet.count; ++i) any_tree = any_tree || packet.messages[i].tree;
    // The detail view is rendered only when at least one message has a tree.
    if (any_tree) check_terminal_safe(text_of(host, packet, ListStyle::message, true), false);
}

std::string json_of(const Host& host, const std::vector<const PacketRecord*>& packets) {
    // The sink and writer live in an inner block, so both are gone before the memory is read back.
    MemoryFile memory;
    {
        OutputWriter writer(memory.file());
        JsonSink sink(writer, host.registry());
        for (const PacketRecord* packet : packets) sink.write(*packet);
        sink.finish();
        if (writer.failed()) breach("the JSON sink's writer failed");
    }
    return memory.contents();
}

std::string text_of(const Host& host, const PacketRecord& packet, ListStyle style, bool detail) {
    MemoryFile memory;
    {
        OutputWriter writer(memory.file());
        TextSink sink(writer, host.registry(), style, detail);
        sink.write(packet);
        // Flushed first, so that failed() also covers output still waiting in the writer.
        writer.flush();
        if (writer.failed()) breach("the text sink's writer failed");
    }
    return memory.contents();
}

void check_terminal_safe(std::string_view text, bool arrows_allowed) {
    constexpr std::string_view arrow = "\xe2\x86\x92";
    // What the detail view puts after the first line of a value of several.
    constexpr std::string_view cut_marker = " \xe2\x80\xa6\n";
    // Tables cut a long endpoint with it. It is the host's own glyph: bytes
    // from the capture reach the text as \xNN, never raw.
    constexpr std::string_view ellipsis = "\xe2\x80\xa6";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<uint8_t>(text[i]);
        if ((byte >= 0x20 && byte <= 0x7e) || byte == '\n') continue;
        if (arrows_allowed && text.substr(i, arrow.size()) == arrow) {
            i += arrow.size() - 1;
            continue;
        }
        // Here i is on the marker's second byte, after the space; without the i > 0 test, i - 1
        // would wrap and substr would throw. Adding 5 - 2 = 3 lands on the newline, which ++i then
        // passes.
        if (i > 0 && text.substr(i - 1, cut_marker.size()) == cut_marker) {
            i += cut_marker.size() - 2;
            continue;
        }
        if (text.substr(i, ellipsis.size()) == ellipsis) {
            i += ellipsis.size() - 1;
            continue;
        }
        breach("text output holds byte " + std::to_string(byte) + " at " + std::to_string(i));
    }
}

void check_report_line(std::string_view line) {
    if (line.empty()) breach("an empty problem report");
    // Tested separately because check_terminal_safe lets newlines through.
    if (line.find('\n') != std::string_view::npos) breach("a problem report of more than one line");
    check_terminal_safe(line, true);
}

uint16_t ByteReader::u16() {
    // Read in its own statement because C++ leaves the operand order of | open: bytes 0x0b, 0x81
    // must give 0x0b81.
    const uint16_t high = byte();
    return static_cast<uint16_t>(high << 8 | byte());
}

uint32_t ByteReader::u32() {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = value << 8 | byte();
    return value;
}

uint64_t ByteReader::u64() {
    // Widened to 64 bits before the shift; shifting a 32-bit value by 32 is undefined.
    const uint64_t high = u32();
    return high << 32 | u32();
}

// The length byte is taken before remaining() is asked, and too long a length is cut, not refused:
// 200 with a maximum of 64 and 10 bytes left gives 10. The view points into the input and is valid
// only while that lives.
std::string_view ByteReader::text(std::size_t max_length) {
    std::size_t length = byte();
    if (length > max_length) length = max_length;
    if (length > remaining()) length = remaining();
    const std::string_view taken(reinterpret_cast<const char*>(data_ + position_), length);
    position_ += length;
    return taken;
}

}  // namespace mgdump::fuzz
