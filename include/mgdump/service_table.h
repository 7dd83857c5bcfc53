/* The service table shared by the host analyzer and its dissector plug-ins.
 *
 * The host hands a plug-in an array of MG_SERVICE_SLOTS function addresses,
 * through plugin_init_sized() with that count when the plug-in exports it,
 * else through plugin_init(). Slots only ever grow at the end: a slot
 * number, once given, keeps its meaning and its C type forever. Slots the
 * host does not provide hold a trap that abandons the current message.
 *
 * Everything the plug-in is handed (buffers, trees, items, handles, the
 * preference module) is an opaque host object, passed back unchanged.
 *
 * Host operations report an out-of-bounds offset or span by unwinding: they
 * do not return, the host's dispatch catches the unwind and keeps whatever was
 * added. A plug-in therefore must be built with exceptions enabled and must
 * not mark any routine on that path noexcept.
 */
#ifndef MGDUMP_SERVICE_TABLE_H
#define MGDUMP_SERVICE_TABLE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MG_SERVICE_SLOTS 207

/* Column ids. */
#define MG_COLUMN_PROTOCOL 30
#define MG_COLUMN_INFO 31

/* Field type and display codes of the host's own code lists. */
#define MG_FIELD_TYPE_STRING 17
#define MG_FIELD_DISPLAY_DEFAULT 1

typedef struct mg_buffer mg_buffer;
typedef struct mg_tree mg_tree;
typedef struct mg_item mg_item;
typedef struct mg_column_set mg_column_set;
typedef struct mg_dissector_handle mg_dissector_handle;
typedef struct mg_pref_module mg_pref_module;

/* Per-packet information. Plug-ins read only `columns`, the second member;
 * the first belongs to the host. */
typedef struct mg_packet_info {
    void* host_private;
    mg_column_set* columns;
} mg_packet_info;

/* One field handed to register_fields. Thirteen members in this order;
 * pointer members are pointer-sized so the record works on 64-bit hosts. */
typedef struct mg_field_record {
    int* id;                  /* the host writes the field's id here */
    const char* display_name;
    const char* filter_name;
    int type;                 /* MG_FIELD_TYPE_STRING */
    int display;              /* MG_FIELD_DISPLAY_DEFAULT */
    intptr_t reserved_6;      /* zero */
    intptr_t reserved_7;      /* zero */
    const char* description;
    intptr_t reserved_9;      /* zero, like the rest */
    intptr_t reserved_10;
    intptr_t reserved_11;
    intptr_t reserved_12;
    intptr_t reserved_13;
} mg_field_record;

/* A read-only view of a buffer's bytes: data[0, length) may all be read,
 * nothing outside them. */
typedef struct mg_byte_view {
    const uint8_t* data;
    int length;
} mg_byte_view;

typedef void (*mg_dissect_fn)(mg_buffer* buffer, mg_packet_info* pinfo, mg_tree* tree);
typedef void (*mg_apply_fn)(void);

/* Slot numbers of the operations the host provides. */
enum mg_service_slot {
    MG_SLOT_COLUMN_IS_ENABLED = 0,
    MG_SLOT_COLUMN_SET_FORMATTED = 2,
    MG_SLOT_COLUMN_SET_TEXT = 5,
    MG_SLOT_REGISTER_PROTOCOL = 15,
    MG_SLOT_REGISTER_FIELDS = 16,
    MG_SLOT_REGISTER_SUBTREES = 17,
    MG_SLOT_BIND_HANDLE = 18,
    MG_SLOT_UNBIND_HANDLE = 19,
    MG_SLOT_LOOKUP_DISSECTOR = 23,
    MG_SLOT_NEW_DISSECTOR_HANDLE = 24,
    MG_SLOT_INVOKE_DISSECTOR = 25,
    MG_SLOT_OPEN_SUBTREE = 32,
    MG_SLOT_ADD_FIELD_ITEM = 33,
    MG_SLOT_ADD_STRING_ITEM = 54,
    MG_SLOT_ADD_HIDDEN_STRING_ITEM = 55,
    MG_SLOT_ADD_TEXT_ITEM = 69,
    MG_SLOT_BUFFER_SUBSET = 70,
    MG_SLOT_BUFFER_LENGTH = 74,
    MG_SLOT_BUFFER_BYTE_AT = 80,
    MG_SLOT_BUFFER_FIND_BYTE = 90,
    MG_SLOT_BUFFER_PRINTABLE_TEXT = 93,
    MG_SLOT_BUFFER_COPY_STRING = 95,
    MG_SLOT_REGISTER_PREFERENCE_MODULE = 101,
    MG_SLOT_REGISTER_UINT_PREFERENCE = 102,
    MG_SLOT_REGISTER_BOOL_PREFERENCE = 103,
    MG_SLOT_BUFFER_VIEW = 206
};

/* C types of those operations, one per slot. */
typedef int (*mg_column_is_enabled_fn)(mg_column_set* columns, int column);
typedef void (*mg_column_set_formatted_fn)(mg_column_set* columns, int column, const char* format, ...);
typedef void (*mg_column_set_text_fn)(mg_column_set* columns, int column, const char* text);
typedef int (*mg_register_protocol_fn)(const char* name, const char* short_name, const char* filter_name);
typedef void (*mg_register_fields_fn)(int protocol, mg_field_record* records, int count);
typedef void (*mg_register_subtrees_fn)(int* const* ids, int count);
typedef void (*mg_bind_handle_fn)(const char* table, uint32_t key, mg_dissector_handle* handle);
typedef void (*mg_unbind_handle_fn)(const char* table, uint32_t key, mg_dissector_handle* handle);
typedef mg_dissector_handle* (*mg_lookup_dissector_fn)(const char* name);
typedef mg_dissector_handle* (*mg_new_dissector_handle_fn)(mg_dissect_fn dissect, int protocol);
typedef int (*mg_invoke_dissector_fn)(mg_dissector_handle* handle, mg_buffer* buffer, mg_packet_info* pinfo,
                                      mg_tree* tree);
typedef mg_tree* (*mg_open_subtree_fn)(mg_item* item, int subtree);
typedef mg_item* (*mg_add_field_item_fn)(mg_tree* tree, int field, mg_buffer* buffer, int start, int length,
                                         int encoding);
typedef mg_item* (*mg_add_string_item_fn)(mg_tree* tree, int field, mg_buffer* buffer, int start, int length,
                                          const char* text);
typedef mg_item* (*mg_add_text_item_fn)(mg_tree* tree, mg_buffer* buffer, int start, int length,
                                        const char* format, ...);
typedef mg_buffer* (*mg_buffer_subset_fn)(mg_buffer* buffer, int offset, int length, int reported_length);
typedef int (*mg_buffer_length_fn)(mg_buffer* buffer);
typedef uint8_t (*mg_buffer_byte_at_fn)(mg_buffer* buffer, int offset);
typedef int (*mg_buffer_find_byte_fn)(mg_buffer* buffer, int offset, int length, uint8_t byte);
typedef const char* (*mg_buffer_printable_text_fn)(mg_buffer* buffer, int offset, int length);
typedef int (*mg_buffer_copy_string_fn)(mg_buffer* buffer, int offset, int size, char* destination);
/* The buffer's bytes, valid while the message is dissected. Reading them
 * in place is the plug-in's fast path; an offset outside them is still
 * taken to the checked operations above, which unwind. */
typedef mg_byte_view (*mg_buffer_view_fn)(mg_buffer* buffer);
typedef mg_pref_module* (*mg_register_preference_module_fn)(int protocol, mg_apply_fn apply);
typedef void (*mg_register_uint_preference_fn)(mg_pref_module* module, const char* name, const char* title,
                                               const char* description, int base, uint32_t* variable);
typedef void (*mg_register_bool_preference_fn)(mg_pref_module* module, const char* name, const char* title,
                                               const char* description, int* variable);

/* A slot holds any function address; callers cast it to the slot's type. */
typedef void (*mg_service_fn)(void);

/* Plug-in exports. plugin_init_sized is handed the number of slots the
 * host's table holds, so a plug-in that needs more can decline: it returns
 * NULL when it has started, else one line saying why it will not (having
 * registered nothing). A host without it calls plugin_init, which tells
 * the plug-in nothing of the table's size. */
typedef void (*mg_plugin_init_fn)(const mg_service_fn* table);
typedef const char* (*mg_plugin_init_sized_fn)(const mg_service_fn* table, int slots);
typedef void (*mg_plugin_reg_handoff_fn)(void);

#ifdef __cplusplus
}
#endif

#endif
