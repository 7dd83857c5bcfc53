// The host's side of the objects the service table hands out opaquely.
#ifndef MGDUMP_HOST_CORE_OBJECTS_H
#define MGDUMP_HOST_CORE_OBJECTS_H

#include <cstdint>
#include <string>

#include "mgdump/service_table.h"

// A bounded view of bytes. origin maps its offsets back to the message's:
// offset o here is offset origin + o of the message.
struct mg_buffer {
    const uint8_t* data;
    int length;
    int reported_length;
    int origin;
};

// generated: an item the host made from what it knows across messages (a
// string item of its own kind, shown in brackets in the detail view).
enum class mg_item_kind : uint8_t { root, protocol, field, string, text, generated };

struct mg_tree {
    mg_item* owner;
    int subtree;
};

// One line of the detail tree. Spans are kept in the message's coordinates;
// a field item's value is formatted from its bytes only when shown.
struct mg_item {
    mg_item_kind kind;
    bool hidden;
    int field;  // field or protocol id; -1 for text lines and the root
    int start;
    int length;
    const uint8_t* bytes;  // the span's first byte
    const char* text;      // string and text items
    mg_item* first_child;
    mg_item* last_child;
    mg_item* next;
    mg_tree tree;
};

// Dissectors only ever add items after their parent's last child.
inline void link_as_last_child(mg_item* parent, mg_item* item) {
    if (parent->last_child)
        parent->last_child->next = item;
    else
        parent->first_child = item;
    parent->last_child = item;
}

// The tracker's generated items go after the item they follow, among the
// same parent's children.
inline void link_after(mg_item* parent, mg_item* previous, mg_item* item) {
    item->next = previous->next;
    previous->next = item;
    if (parent->last_child == previous) parent->last_child = item;
}

struct mg_column_set {
    std::string protocol;
    std::string info;
};

struct mg_dissector_handle {
    mg_dissect_fn dissect;
    int protocol;
    std::string name;
};

struct mg_pref_module {
    int protocol;
    std::string name;
    mg_apply_fn apply;
};

#endif
