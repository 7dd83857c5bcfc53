// The plug-in's copy of the host service table and one typed call per slot
// it uses. Every byte of a message is read through these.
#ifndef MEGACO_PLUGIN_SERVICES_H
#define MEGACO_PLUGIN_SERVICES_H

#include "mgdump/service_table.h"

extern mg_service_fn megaco_services[MG_SERVICE_SLOTS];

template <typename Fn>
inline Fn megaco_service(int slot) {
    return reinterpret_cast<Fn>(megaco_services[slot]);
}

inline int host_column_is_enabled(mg_column_set* columns, int column) {
    return megaco_service<mg_column_is_enabled_fn>(MG_SLOT_COLUMN_IS_ENABLED)(columns, column);
}
inline void host_column_set_text(mg_column_set* columns, int column, const char* text) {
    megaco_service<mg_column_set_text_fn>(MG_SLOT_COLUMN_SET_TEXT)(columns, column, text);
}
#define host_column_set_formatted(...) \
    megaco_service<mg_column_set_formatted_fn>(MG_SLOT_COLUMN_SET_FORMATTED)(__VA_ARGS__)

inline int host_buffer_length(mg_buffer* buffer) {
    return megaco_service<mg_buffer_length_fn>(MG_SLOT_BUFFER_LENGTH)(buffer);
}
inline uint8_t host_byte_at(mg_buffer* buffer, int offset) {
    return megaco_service<mg_buffer_byte_at_fn>(MG_SLOT_BUFFER_BYTE_AT)(buffer, offset);
}
inline int host_find_byte(mg_buffer* buffer, int offset, int length, uint8_t byte) {
    return megaco_service<mg_buffer_find_byte_fn>(MG_SLOT_BUFFER_FIND_BYTE)(buffer, offset, length, byte);
}
inline const char* host_printable_text(mg_buffer* buffer, int offset, int length) {
    return megaco_service<mg_buffer_printable_text_fn>(MG_SLOT_BUFFER_PRINTABLE_TEXT)(buffer, offset, length);
}
inline int host_copy_string(mg_buffer* buffer, int offset, int size, char* destination) {
    return megaco_service<mg_buffer_copy_string_fn>(MG_SLOT_BUFFER_COPY_STRING)(buffer, offset, size, destination);
}
inline mg_buffer* host_buffer_subset(mg_buffer* buffer, int offset, int length, int reported_length) {
    return megaco_service<mg_buffer_subset_fn>(MG_SLOT_BUFFER_SUBSET)(buffer, offset, length, reported_length);
}

inline mg_item* host_add_field_item(mg_tree* tree, int field, mg_buffer* buffer, int start, int length) {
    return megaco_service<mg_add_field_item_fn>(MG_SLOT_ADD_FIELD_ITEM)(tree, field, buffer, start, length, 0);
}
inline mg_item* host_add_string_item(mg_tree* tree, int field, mg_buffer* buffer, int start, int length,
                                     const char* text) {
    return megaco_service<mg_add_string_item_fn>(MG_SLOT_ADD_STRING_ITEM)(tree, field, buffer, start, length, text);
}
inline mg_item* host_add_hidden_string_item(mg_tree* tree, int field, mg_buffer* buffer, int start, int length,
                                            const char* text) {
    return megaco_service<mg_add_string_item_fn>(MG_SLOT_ADD_HIDDEN_STRING_ITEM)(tree, field, buffer, start,
                                                                                 length, text);
}
#define host_add_text_item(...) megaco_service<mg_add_text_item_fn>(MG_SLOT_ADD_TEXT_ITEM)(__VA_ARGS__)
inline mg_tree* host_open_subtree(mg_item* item, int subtree) {
    return megaco_service<mg_open_subtree_fn>(MG_SLOT_OPEN_SUBTREE)(item, subtree);
}
inline int host_invoke_dissector(mg_dissector_handle* handle, mg_buffer* buffer, mg_packet_info* pinfo,
                                 mg_tree* tree) {
    return megaco_service<mg_invoke_dissector_fn>(MG_SLOT_INVOKE_DISSECTOR)(handle, buffer, pinfo, tree);
}

#endif
