// What the text and JSON sinks show of a record: its protocol and info
// columns, each item's value, and the walk over its item trees.
#ifndef MGDUMP_HOST_OUTPUT_RECORD_TEXT_H
#define MGDUMP_HOST_OUTPUT_RECORD_TEXT_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "host/core/packet.h"
#include "host/output/byte_output.h"

namespace mgdump {

// The value an item shows: a field item's span as printable text, a string
// item's text, a text line's text; nothing for protocol items.
void append_item_value(std::string& out, const mg_item& item);

// Every message's info joined with " | ".
std::string packet_info_column(const PacketRecord& packet);

// A packet's protocol and info columns: the first message's protocol, every
// message's info joined. One message (the common case) needs no joined copy.
struct PacketColumns {
    std::string joined;
    std::string_view protocol, info;

    explicit PacketColumns(const PacketRecord& packet) {
        if (packet.count == 1) {
            protocol = packet.messages[0].columns.protocol;
            info = packet.messages[0].columns.info;
        } else {
            joined = packet_info_column(packet);
            info = joined;
            if (packet.count) protocol = packet.messages[0].columns.protocol;
        }
    }
};

// The value an item shows, as bytes: a field item's span (its printable form
// is made as it is written), a string or text item's text, and in JSON a
// root item's text too; nothing for protocol items.
struct ItemValue {
    const uint8_t* bytes = nullptr;
    std::size_t size = 0;

    ItemValue(const mg_item& item, bool root_text) {
        if (item.kind == mg_item_kind::field) {
            bytes = item.bytes;
            size = static_cast<std::size_t>(item.length);
        } else if (item.kind != mg_item_kind::protocol && (root_text || item.kind != mg_item_kind::root) && item.text) {
            bytes = reinterpret_cast<const uint8_t*>(item.text);
            size = std::strlen(item.text);
        }
    }
};

// Values longer than this are written a piece at a time, so that the
// output buffer never holds all of one.
constexpr std::size_t value_piece_size = 64 * 1024;

// An item's value in its shown form, as text for the terminal or as the
// body of a JSON string. Short plain values are the same in every form
// (plain bytes are their own printable form) and are copied here; a field's
// printable form is all shown as is already, so it needs no second escape.
template <bool for_json>
[[gnu::always_inline]] inline char* write_item_value(char* at, const mg_item& item, const uint8_t* bytes,
                                                     std::size_t size) {
    if (size < 16 && copy_short_plain<for_json>(at, bytes, size)) return at + size;
    if (item.kind == mg_item_kind::field) return write_printable_form<for_json>(at, bytes, size);
    return for_json ? write_escaped_json_string(at, bytes, size) : write_escaped_terminal_safe(at, bytes, size);
}

// The same appended, a long value in pieces with between_pieces() called
// after each but the last. A piece ends before an ASCII byte, so no UTF-8
// sequence is split and each piece escapes as it would within the whole.
template <bool for_json, typename BetweenPieces>
[[gnu::always_inline]] inline void append_item_value(BufferCursor& out, const mg_item& item, const ItemValue& value,
                                                     BetweenPieces&& between_pieces) {
    const uint8_t* bytes = value.bytes;
    std::size_t size = value.size;
    while (size > value_piece_size) [[unlikely]] {
            std::size_t piece = value_piece_size;
            while (piece < size && bytes[piece] >= 0x80) ++piece;
            if (piece == size) break;
            append_within(out, json_string_room(piece),
                          [&](char* at) { return write_item_value<for_json>(at, item, bytes, piece); });
            between_pieces();
            bytes += piece;
            size -= piece;
        }
    append_within(out, json_string_room(size),
                  [&](char* at) { return write_item_value<for_json>(at, item, bytes, size); });
}

// A step of a depth-first walk without recursion: from item to its first
// child when into_children, else to the next item whose turn it is; the
// items whose children are being walked wait in parents, and on_close() is
// called for each whose children are all done. Null at the walk's end.
template <typename OnClose>
[[gnu::always_inline]] inline const mg_item* next_in_walk(const mg_item* item, bool into_children,
                                                          std::vector<const mg_item*>& parents, OnClose&& on_close) {
    if (into_children && item->first_child) {
        parents.push_back(item);
        return item->first_child;
    }
    while (!item->next) {
        if (parents.empty()) return nullptr;
        item = parents.back();
        parents.pop_back();
        on_close();
    }
    return item->next;
}

}  // namespace mgdump

#endif
