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

#define MG_SERVICE_SLOTS 245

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
typedef struct mg_model mg_model;
typedef struct mg_sdp_lines mg_sdp_lines;

/* Per-packet information. Plug-ins read only `columns`, the second member;
 * the first belongs to the host. */
typedef struct mg_packet_info {
    void* host_private;
    mg_column_set* columns;
} mg_packet_info;

/* One field handed to register_fields. Thirteen members in this order;
 * pointer members are pointer-sized so the record works on 64-bit hosts. */
typedef struct mg_field_record {
    int* id; /* the host writes the field's id here */
    const char* display_name;
    const char* filter_name;
    int type;            /* MG_FIELD_TYPE_STRING */
    int display;         /* MG_FIELD_DISPLAY_DEFAULT */
    intptr_t reserved_6; /* zero */
    intptr_t reserved_7; /* zero */
    const char* description;
    intptr_t reserved_9; /* zero, like the rest */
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
    MG_SLOT_BUFFER_VIEW = 206,
    MG_SLOT_WANTED_FIELDS = 208,
    MG_SLOT_ADD_SPAN_STRING_ITEM = 209,

    /* The message model (below). */
    MG_SLOT_MODEL_OF = 210,
    MG_SLOT_MODEL_SET_VERSION = 211,
    MG_SLOT_MODEL_SET_MID = 212,
    MG_SLOT_MODEL_BEGIN_TRANSACTION = 213,
    MG_SLOT_MODEL_SET_TRANSACTION_ID = 214,
    MG_SLOT_MODEL_SET_SEGMENT = 215,
    MG_SLOT_MODEL_SET_TRANSACTION_FLAGS = 216,
    MG_SLOT_MODEL_ADD_ACKED_RANGE = 217,
    MG_SLOT_MODEL_BEGIN_ACTION = 218,
    MG_SLOT_MODEL_ADD_CONTEXT_PROPERTY = 219,
    MG_SLOT_MODEL_BEGIN_COMMAND = 220,
    MG_SLOT_MODEL_END_COMMAND = 221,
    MG_SLOT_MODEL_ADD_TERMINATION = 222,
    MG_SLOT_MODEL_ADD_DESCRIPTOR = 223,
    MG_SLOT_MODEL_ADD_ERROR = 224,
    MG_SLOT_MODEL_SET_ERROR_TEXT = 225,
    MG_SLOT_MODEL_BEGIN_SDP = 226,
    MG_SLOT_MODEL_SET_SDP_CONNECTION = 227,
    MG_SLOT_MODEL_ADD_SDP_MEDIA = 228,
    MG_SLOT_MODEL_ADD_SDP_PAYLOAD_TYPE = 229,

    /* 240-249: the binary encoding's */
    MG_SLOT_ABANDON_MESSAGE = 240,
    MG_SLOT_REGISTER_STRING_PREFERENCE = 241,
    MG_SLOT_MODEL_SET_MID_TEXT = 242,
    MG_SLOT_BEGIN_SDP_LINES = 243,
    MG_SLOT_ADD_SDP_LINE = 244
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
typedef mg_item* (*mg_add_text_item_fn)(mg_tree* tree, mg_buffer* buffer, int start, int length, const char* format,
                                        ...);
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
/* Which fields some output of this run reads: NULL when it may be any
 * (a detail view, JSON, the analysis), else one byte for each field and
 * protocol id below *count, nonzero for those read. An item of a field not
 * read need not be added: what it would hold may go to its parent instead,
 * in the same order. If added, its text is not looked at.
 * Fixed for the run; asked as a message begins. */
typedef const uint8_t* (*mg_wanted_fields_fn)(int* count);
/* A string item (hidden when hidden is nonzero) whose text is the printable
 * text of its own span: add_string_item given buffer_printable_text of the
 * span, in one call. The text is made only when some output reads the
 * field; a span outside the buffer is refused by the printable text's check
 * when it is made, else by the item's. */
typedef mg_item* (*mg_add_span_string_item_fn)(mg_tree* tree, int field, mg_buffer* buffer, int start, int length,
                                               int hidden);
typedef mg_pref_module* (*mg_register_preference_module_fn)(int protocol, mg_apply_fn apply);
typedef void (*mg_register_uint_preference_fn)(mg_pref_module* module, const char* name, const char* title,
                                               const char* description, int base, uint32_t* variable);
typedef void (*mg_register_bool_preference_fn)(mg_pref_module* module, const char* name, const char* title,
                                               const char* description, int* variable);

/* The message model: what a message says, for the host's analysis (the
 * transaction tracker, the -z tables, the call flow), apart from how it is
 * shown. A dissector fills it while it walks the message, whatever the
 * encoding; the host never reads the display tree for these facts.
 *
 * model_of(pinfo) gives the model of the message being dissected, or null
 * when nothing reads models in this run: a dissector then skips every other
 * model call (each also accepts null and does nothing), so a run that asks
 * for no analysis pays one call a message.
 *
 * The model is a tree built in document order through a cursor:
 *
 *   message         version, mId, message-level errors
 *    transaction    begin_transaction; its ID, segment, flags, acked ranges, errors
 *     action        begin_action: a context; its properties, errors
 *      command      begin_command; termination IDs, descriptors, errors
 *       sdp         begin_sdp: a Local or Remote; connection, media, payload types
 *
 * Each begin_X closes what is open at X's level and below and opens a new X
 * as the last child of the element open above it (a command with no action
 * open gets an action of kind MG_CONTEXT_NONE; an action with no transaction
 * is dropped). The set_X and add_X calls apply to the innermost open element
 * of their kind: add_error to the innermost of command, action, transaction
 * and message; end_command closes the command so that a later error is the
 * action's. A call whose element is not open does nothing.
 *
 * Every (buffer, start, length) is a span in buffer, kept in the message's
 * coordinates (a sub-buffer's origin is added). Unlike an item's, a span
 * outside the buffer is cut to it (a start outside it: no span), never
 * refused: filling the model never ends a dissection, so it cannot change
 * what is shown.
 * Numbers are passed as numbers: the dissector converts what it reads.
 * A number the dissector could not read (not digits, or past 64 bits) is
 * passed with valid = 0; an ID past 32 bits is passed as read with valid = 1,
 * and the host's readers decide what it is worth.
 */

/* What a transaction is. */
enum mg_transaction_kind {
    MG_TRANSACTION_REQUEST = 1,
    MG_TRANSACTION_REPLY = 2,
    MG_TRANSACTION_PENDING = 3,
    MG_TRANSACTION_RESPONSE_ACK = 4,
    MG_TRANSACTION_SEGMENT_REPLY = 5
};

/* Flags of set_transaction_flags, or-ed. */
#define MG_TRANSACTION_IMMEDIATE_ACK 1u /* ImmAckRequired */

/* What an action's context is: a number (the context argument holds it),
 * the NULL context ('-'), CHOOSE ('$'), ALL ('*'), or none written (a
 * command outside any action). */
enum mg_context_kind {
    MG_CONTEXT_NONE = 0,
    MG_CONTEXT_NUMBER = 1,
    MG_CONTEXT_NULL = 2,
    MG_CONTEXT_CHOOSE = 3,
    MG_CONTEXT_ALL = 4
};

/* A property or audit of a context. */
enum mg_context_property {
    MG_CONTEXT_PROPERTY_OTHER = 0,
    MG_CONTEXT_PROPERTY_TOPOLOGY = 1,
    MG_CONTEXT_PROPERTY_PRIORITY = 2,
    MG_CONTEXT_PROPERTY_EMERGENCY = 3,
    MG_CONTEXT_PROPERTY_EMERGENCY_OFF = 4,
    MG_CONTEXT_PROPERTY_IEPS_CALL = 5,
    MG_CONTEXT_PROPERTY_ATTRIBUTE = 6,
    MG_CONTEXT_PROPERTY_AUDIT = 7
};

/* The command. OTHER: a name the dissector does not know (its written name
 * span says what it was). */
enum mg_command_kind {
    MG_COMMAND_OTHER = 0,
    MG_COMMAND_ADD = 1,
    MG_COMMAND_MODIFY = 2,
    MG_COMMAND_SUBTRACT = 3,
    MG_COMMAND_MOVE = 4,
    MG_COMMAND_AUDIT_VALUE = 5,
    MG_COMMAND_AUDIT_CAPABILITY = 6,
    MG_COMMAND_NOTIFY = 7,
    MG_COMMAND_SERVICE_CHANGE = 8
};

/* Flags of begin_command, or-ed. */
#define MG_COMMAND_OPTIONAL 1u          /* O- */
#define MG_COMMAND_WILDCARD_RESPONSE 2u /* W- */

/* The descriptors a command holds: add_descriptor sets bit (1 << kind) of
 * the command's set. */
enum mg_descriptor_kind {
    MG_DESCRIPTOR_OTHER = 0,
    MG_DESCRIPTOR_MEDIA = 1,
    MG_DESCRIPTOR_STREAM = 2,
    MG_DESCRIPTOR_LOCAL_CONTROL = 3,
    MG_DESCRIPTOR_LOCAL = 4,
    MG_DESCRIPTOR_REMOTE = 5,
    MG_DESCRIPTOR_TERMINATION_STATE = 6,
    MG_DESCRIPTOR_MODEM = 7,
    MG_DESCRIPTOR_MULTIPLEX = 8,
    MG_DESCRIPTOR_EVENTS = 9,
    MG_DESCRIPTOR_EVENT_BUFFER = 10,
    MG_DESCRIPTOR_SIGNALS = 11,
    MG_DESCRIPTOR_DIGIT_MAP = 12,
    MG_DESCRIPTOR_AUDIT = 13,
    MG_DESCRIPTOR_OBSERVED_EVENTS = 14,
    MG_DESCRIPTOR_STATISTICS = 15,
    MG_DESCRIPTOR_PACKAGES = 16,
    MG_DESCRIPTOR_SERVICE_CHANGE = 17,
    MG_DESCRIPTOR_TOPOLOGY = 18,
    MG_DESCRIPTOR_ERROR = 19
};

/* Which session description an SDP block is. */
enum mg_sdp_role { MG_SDP_LOCAL = 1, MG_SDP_REMOTE = 2 };

/* add_error's code when the descriptor carries none the dissector could read. */
#define MG_MODEL_NO_ERROR_CODE 0xFFFFFFFFu

typedef mg_model* (*mg_model_of_fn)(mg_packet_info* pinfo);
/* The protocol version, "MEGACO/1" -> 1, over the version's span. */
typedef void (*mg_model_set_version_fn)(mg_model* model, mg_buffer* buffer, int start, int length, uint32_t version);
/* The message identifier as written. */
typedef void (*mg_model_set_mid_fn)(mg_model* model, mg_buffer* buffer, int start, int length);
/* The span is the whole transaction, keyword to its closing brace. */
typedef void (*mg_model_begin_transaction_fn)(mg_model* model, mg_buffer* buffer, int start, int length,
                                              enum mg_transaction_kind kind);
typedef void (*mg_model_set_transaction_id_fn)(mg_model* model, mg_buffer* buffer, int start, int length, uint64_t id,
                                               int valid);
/* A segmented reply's (or segment reply's) segment number; last: it is the
 * last segment (END). */
typedef void (*mg_model_set_segment_fn)(mg_model* model, mg_buffer* buffer, int start, int length, uint32_t number,
                                        int last);
typedef void (*mg_model_set_transaction_flags_fn)(mg_model* model, unsigned flags);
/* One entry of a ResponseAck: IDs first to last (equal for a single ID). */
typedef void (*mg_model_add_acked_range_fn)(mg_model* model, mg_buffer* buffer, int start, int length, uint64_t first,
                                            uint64_t last, int valid);
/* The span starts at the context ID; the host stretches it over each
 * command the action gets. context: the number for MG_CONTEXT_NUMBER. */
typedef void (*mg_model_begin_action_fn)(mg_model* model, mg_buffer* buffer, int start, int length,
                                         enum mg_context_kind kind, uint64_t context, int valid);
typedef void (*mg_model_add_context_property_fn)(mg_model* model, mg_buffer* buffer, int start, int length,
                                                 enum mg_context_property property);
/* The span is the command's header (prefixes, name and termination IDs: a
 * text dissector need not find its body's end); name_start and name_length
 * (in buffer) the command's name as written, after any O- or W-. */
typedef void (*mg_model_begin_command_fn)(mg_model* model, mg_buffer* buffer, int start, int length,
                                          enum mg_command_kind command, int name_start, int name_length,
                                          unsigned flags);
typedef void (*mg_model_end_command_fn)(mg_model* model);
/* A termination ID as written. text: how to show it when the span's bytes
 * are not its written form (a binary encoding); null to show the span. */
typedef void (*mg_model_add_termination_fn)(mg_model* model, mg_buffer* buffer, int start, int length,
                                            const char* text);
typedef void (*mg_model_add_descriptor_fn)(mg_model* model, enum mg_descriptor_kind descriptor);
/* An error descriptor: the span is the descriptor, code its number or
 * MG_MODEL_NO_ERROR_CODE, meaning the dissector's name for the code (null:
 * none; copied). */
typedef void (*mg_model_add_error_fn)(mg_model* model, mg_buffer* buffer, int start, int length, uint32_t code,
                                      const char* meaning);
/* The text the latest error carries, as written (without its quotes). */
typedef void (*mg_model_set_error_text_fn)(mg_model* model, mg_buffer* buffer, int start, int length);
/* A Local or Remote descriptor's session description, on the open command.
 * The host's SDP dissector, invoked on it, fills the three calls below
 * itself; a dissector that reads SDP its own way may make them. */
typedef void (*mg_model_begin_sdp_fn)(mg_model* model, mg_buffer* buffer, int start, int length, enum mg_sdp_role role);
/* The connection address (c=) as written. */
typedef void (*mg_model_set_sdp_connection_fn)(mg_model* model, mg_buffer* buffer, int start, int length);
/* A media line (m=): its span and port; valid = 0 when the port is no
 * number ('$', '-'). */
typedef void (*mg_model_add_sdp_media_fn)(mg_model* model, mg_buffer* buffer, int start, int length, uint32_t port,
                                          int valid);
/* A payload type of the latest media line. */
typedef void (*mg_model_add_sdp_payload_type_fn)(mg_model* model, uint32_t payload_type);

/* Ends the dissection of the current message as malformed, for the reason
 * given; what was added is kept. Does not return. */
typedef void (*mg_abandon_message_fn)(const char* reason);
/* A text preference kept in the plug-in's buffer of size bytes. The host
 * stores a value only when it fits and accepts(value) returns non-zero;
 * otherwise it refuses the setting, saying it expected `expected`. */
typedef void (*mg_register_string_preference_fn)(mg_pref_module* module, const char* name, const char* title,
                                                 const char* description, char* variable, int size,
                                                 int (*accepts)(const char* value), const char* expected);

/* The sender's mId as set_mid gives it, with the text to show it by where
 * the span's bytes are not its written form (a binary encoding): as the
 * text encoding writes it, "[192.0.2.1]:2944" or "<mg1.example>". Copied. */
typedef void (*mg_model_set_mid_text_fn)(mg_model* model, mg_buffer* buffer, int start, int length, const char* text);

/* A session description a dissector rebuilds line by line from an encoding
 * that does not carry it as text (the binary encoding's Local and Remote),
 * shown as the host's SDP dissector shows a written one: under tree, its
 * item spanning start..length of buffer and made with the first line. Null
 * when no output of the run reads SDP or there is no tree: the dissector
 * then makes no lines. It fills no message model, whose SDP facts are the
 * dissector's to give. */
typedef mg_sdp_lines* (*mg_begin_sdp_lines_fn)(mg_tree* tree, mg_buffer* buffer, int start, int length);
/* One line of it, text[0, text_length) without its line end (copied); what
 * the line shows spans start..length of buffer, the element it came from,
 * since its text is nowhere in the message. lines null: does nothing. */
typedef void (*mg_add_sdp_line_fn)(mg_sdp_lines* lines, mg_buffer* buffer, int start, int length, const char* text,
                                   int text_length);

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

/* A message's columns go unshown (pinfo->columns null) only in a run that
 * reads no message's abandonment either. When the run also names the fields
 * it reads (wanted_fields) and reads no model, a dissector may put off work
 * that adds only items nobody reads, as long as it does that work before it
 * next adds an item or calls an operation that may refuse; work still put
 * off when the message ends may be dropped, though it might have abandoned
 * the message. */

#ifdef __cplusplus
}
#endif

#endif
