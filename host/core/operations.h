// The host operations behind the service table, callable directly by the
// host's own dissectors. Each checks its offsets and spans and throws
// BoundsError on a violation.
#ifndef MGDUMP_HOST_CORE_OPERATIONS_H
#define MGDUMP_HOST_CORE_OPERATIONS_H

#include <array>

#include "host/core/arena.h"
#include "host/core/objects.h"

namespace mgdump::ops {

int column_is_enabled(mg_column_set* columns, int column);
void column_set_text(mg_column_set* columns, int column, const char* text);
int buffer_length(mg_buffer* buffer);
uint8_t buffer_byte_at(mg_buffer* buffer, int offset);
int buffer_find_byte(mg_buffer* buffer, int offset, int length, uint8_t byte);
const char* buffer_printable_text(mg_buffer* buffer, int offset, int length);
int buffer_copy_string(mg_buffer* buffer, int offset, int size, char* destination);
mg_byte_view buffer_view(mg_buffer* buffer);
const uint8_t* wanted_fields(int* count);
mg_buffer* buffer_subset(mg_buffer* buffer, int offset, int length, int reported_length);
mg_tree* open_subtree(mg_item* item, int subtree);
mg_item* add_field_item(mg_tree* tree, int field, mg_buffer* buffer, int start, int length, int encoding);
mg_item* add_string_item(mg_tree* tree, int field, mg_buffer* buffer, int start, int length, const char* text);
mg_item* add_hidden_string_item(mg_tree* tree, int field, mg_buffer* buffer, int start, int length, const char* text);
mg_item* add_span_string_item(mg_tree* tree, int field, mg_buffer* buffer, int start, int length, int hidden);
// A text line whose text is given as is (no formatting).
mg_item* add_text_line(mg_tree* tree, mg_buffer* buffer, int start, int length, const char* text);

// The one way items are made, by the table's adders, the host's own
// dissectors and the tracker's generated items: a new item in the packet's
// arena over a span in the message (start in the message's coordinates,
// bytes its first byte). Inlined into each caller: the arguments cost more
// to pass than to use.
[[gnu::always_inline]] inline mg_item* make_item(Arena& arena, mg_item_kind kind, int field, int start, int length,
                                                 const uint8_t* bytes, const char* text, bool hidden) {
    mg_item* item = arena.make<mg_item>(kind, hidden, field, start, length, bytes, text, nullptr, nullptr, nullptr,
                                        mg_tree{nullptr, -1});
    item->tree.owner = item;
    return item;
}

// A new item, last child of parent, for a span the caller has already
// checked lies in buffer.
[[gnu::always_inline]] inline mg_item* append_item(Arena& arena, mg_item* parent, mg_item_kind kind, int field,
                                                   const mg_buffer* buffer, int start, int length, const char* text,
                                                   bool hidden) {
    mg_item* item = make_item(arena, kind, field, buffer->origin + start, length, buffer->data + start, text, hidden);
    link_as_last_child(parent, item);
    return item;
}

// The MG_SERVICE_SLOTS-slot table with every unprovided slot holding a trap.
std::array<mg_service_fn, MG_SERVICE_SLOTS> make_service_table();

}  // namespace mgdump::ops

#endif
