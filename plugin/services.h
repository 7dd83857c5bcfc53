// The plug-in's copy of the host service table and one typed call per slot
// it uses. Every byte of a message is read through these.
#ifndef MEGACO_PLUGIN_SERVICES_H
#define MEGACO_PLUGIN_SERVICES_H

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "mgdump/service_table.h"

extern mg_service_fn megaco_services[MG_SERVICE_SLOTS];

// Descriptor walks put off until the host is next called: how many wait,
// and what runs them (set by descriptors/walk.cpp as it puts one off).
extern bool megaco_walks_may_wait;
extern int megaco_waiting_walks;
extern void (*megaco_run_waiting_walks)();
// Called before every host call that may show something: an item made, a
// span or offset refused, a text or buffer made (which may refuse), another
// dissector run, the message abandoned. The walks put off run first, in
// their order, so that what the host sees is what it would have seen had
// they run in place. The other calls show nothing by themselves (views,
// subtrees, what is wanted) or nothing in a run where walks wait (columns,
// the model: neither is there).
[[gnu::always_inline]] inline void megaco_before_host_call() {
    if (megaco_waiting_walks != 0) [[unlikely]]
        megaco_run_waiting_walks();
}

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

// Reads in place. The bytes of the buffers a message is read through are
// looked at directly, through the host's read-only view of each; the two
// buffers last read (the message and the transaction being walked, nearly
// always) keep their views here. Whatever the checked operations would
// refuse still goes to them, so an offset outside a buffer unwinds through
// the host as before. The views are forgotten when a message begins: the
// host reuses a finished message's memory for the next one's buffers.
struct megaco_view_entry {
    mg_buffer* buffer;
    mg_byte_view view;
};
extern megaco_view_entry megaco_views[2];

// Called as each message begins.
void megaco_forget_views();

// The fields some output of the run reads, as the host says when a message
// begins (mg_wanted_fields_fn): null for every one. A text no output reads
// need not be made.
extern const uint8_t* megaco_wanted;
extern int megaco_wanted_count;
inline bool megaco_every_field_wanted() { return megaco_wanted == nullptr; }
inline bool megaco_field_wanted(int field) {
    return megaco_wanted == nullptr ||
           (static_cast<unsigned>(field) < static_cast<unsigned>(megaco_wanted_count) && megaco_wanted[field] != 0);
}

// Forgets the views and, for a message with a tree, asks for the fields wanted.
void megaco_begin_message(bool with_tree);
// Asks the host for a buffer's view and keeps it in place of the older one.
const mg_byte_view& megaco_view_miss(mg_buffer* buffer);

inline const mg_byte_view& megaco_view_of(mg_buffer* buffer) {
    if (megaco_views[0].buffer == buffer) [[likely]]
        return megaco_views[0].view;
    if (megaco_views[1].buffer == buffer) return megaco_views[1].view;
    return megaco_view_miss(buffer);
}

// The first byte of value in data[from, limit), where 0 <= from < limit <=
// length and data[0, length) may be read. The SSE2 form compares the first
// sixteen bytes in place: most searches end there, and a library call costs
// more than that. Its loads reach past limit but never past length.
int megaco_find_in_view_plain(const uint8_t* data, int from, int limit, uint8_t value);
#if defined(__SSE2__)
// Bit i set when data[at + i] is value; sixteen bytes.
inline unsigned megaco_matches16(const uint8_t* data, int at, uint8_t value) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(static_cast<char>(value)))));
}

inline int megaco_find_in_view(const uint8_t* data, int length, int from, int limit, uint8_t value) {
    if (from + 16 <= length) {
        if (const unsigned found = megaco_matches16(data, from, value)) {
            const int at = from + __builtin_ctz(found);
            return at < limit ? at : -1;
        }
        if (from + 16 >= limit) return -1;
        return megaco_find_in_view_plain(data, from + 16, limit, value);
    }
    if (length >= 16) {
        // Near the end one load ending at the last byte covers the rest.
        const int last = length - 16;
        const unsigned found = megaco_matches16(data, last, value) >> (from - last);
        if (found == 0) return -1;
        const int at = from + __builtin_ctz(found);
        return at < limit ? at : -1;
    }
    for (int at = from; at < limit; ++at)
        if (data[at] == value) return at;
    return -1;
}
#else
inline int megaco_find_in_view(const uint8_t* data, int, int from, int limit, uint8_t value) {
    return megaco_find_in_view_plain(data, from, limit, value);
}
#endif

// Braces counted in place. The command walk counts the '{' and '}' between
// a cursor and the next comma; a search at a time, each count ends with a
// search that runs past the comma, often to the message's end. The count
// looks only inside [from, limit) (0 <= from, limit <= length, data[0,
// length) readable), sixteen bytes a step; its byte-at-a-time twin gives
// the same answer for every input.
struct megaco_occurrences {
    int count;
    int first, last;  // -1 when count is 0
};
megaco_occurrences megaco_count_in_view_plain(const uint8_t* data, int from, int limit, uint8_t value);
#if defined(__SSE2__)
// The sixteen-byte block holding data[at]: its bits for value from at on,
// none at or past limit. Near the end it is the block ending at length - 1,
// shifted so that bit 0 stands for at; length >= 16.
inline unsigned megaco_matches_from(const uint8_t* data, int length, int at, int limit, uint8_t value) {
    unsigned bits;
    if (at + 16 <= length) {
        bits = megaco_matches16(data, at, value);
    } else {
        const int base = length - 16;
        bits = megaco_matches16(data, base, value) >> (at - base);
    }
    const int left = limit - at;
    return left >= 16 ? bits : bits & ((1u << left) - 1);
}

inline megaco_occurrences megaco_count_in_view(const uint8_t* data, int length, int from, int limit, uint8_t value) {
    if (length < 16) return megaco_count_in_view_plain(data, from, limit, value);
    megaco_occurrences found{0, -1, -1};
    for (int at = from; at < limit; at += 16) {
        const unsigned bits = megaco_matches_from(data, length, at, limit, value);
        if (bits == 0) continue;
        if (found.count == 0) found.first = at + __builtin_ctz(bits);
        found.last = at + 31 - __builtin_clz(bits);
        // A block holds a brace or two: a bit at a time beats a popcount
        // call where the processor's own instruction may not be assumed.
        for (unsigned left = bits; left != 0; left &= left - 1) ++found.count;
    }
    return found;
}
#endif

// The '}' closing the '{' at open (-1 <= open < length), braces between
// double quotes not counted; -1 when data[0, length) holds too few or a
// string is left open. The SSE2 form looks at sixteen bytes a step and only
// at the quotes and braces among them; its twin reads a byte at a time.
int megaco_close_in_view_plain(const uint8_t* data, int length, int open);
#if defined(__SSE2__)
inline int megaco_close_in_view(const uint8_t* data, int length, int open) {
    if (length < 16) return megaco_close_in_view_plain(data, length, open);
    int depth = 1;
    bool quoted = false;
    for (int at = open + 1; at < length; at += 16) {
        const unsigned quotes = megaco_matches_from(data, length, at, length, '"');
        const unsigned opens = megaco_matches_from(data, length, at, length, '{');
        const unsigned closes = megaco_matches_from(data, length, at, length, '}');
        for (unsigned marks = quotes | opens | closes; marks != 0; marks &= marks - 1) {
            const unsigned bit = marks & (0u - marks);
            if (quotes & bit) {
                quoted = !quoted;
            } else if (!quoted) {
                if (opens & bit) {
                    ++depth;
                } else if (--depth == 0) {
                    return at + __builtin_ctz(bit);
                }
            }
        }
    }
    return -1;
}
#else
inline megaco_occurrences megaco_count_in_view(const uint8_t* data, int, int from, int limit, uint8_t value) {
    return megaco_count_in_view_plain(data, from, limit, value);
}
inline int megaco_close_in_view(const uint8_t* data, int length, int open) {
    return megaco_close_in_view_plain(data, length, open);
}
#endif

inline int host_buffer_length(mg_buffer* buffer) { return megaco_view_of(buffer).length; }
inline uint8_t host_byte_at(mg_buffer* buffer, int offset) {
    const mg_byte_view& view = megaco_view_of(buffer);
    // A view's length is never negative, so one unsigned test covers both ends.
    if (static_cast<unsigned>(offset) < static_cast<unsigned>(view.length)) [[likely]]
        return view.data[offset];
    megaco_before_host_call();
    return megaco_service<mg_buffer_byte_at_fn>(MG_SLOT_BUFFER_BYTE_AT)(buffer, offset);
}
// Searches at most length bytes from offset, fewer where the buffer ends.
[[gnu::always_inline]] inline int host_find_byte(mg_buffer* buffer, int offset, int length, uint8_t byte) {
    const mg_byte_view& view = megaco_view_of(buffer);
    if (static_cast<unsigned>(offset) > static_cast<unsigned>(view.length) || length < 0) [[unlikely]] {
        megaco_before_host_call();
        return megaco_service<mg_buffer_find_byte_fn>(MG_SLOT_BUFFER_FIND_BYTE)(buffer, offset, length, byte);
    }
    const int available = view.length - offset;
    const int searched = length < available ? length : available;
    if (searched <= 0) return -1;
    return megaco_find_in_view(view.data, view.length, offset, offset + searched, byte);
}
inline const char* host_printable_text(mg_buffer* buffer, int offset, int length) {
    megaco_before_host_call();
    return megaco_service<mg_buffer_printable_text_fn>(MG_SLOT_BUFFER_PRINTABLE_TEXT)(buffer, offset, length);
}
// Copies at most size - 1 bytes from offset, stopping short of a NUL, and
// ends the copy with one; returns the bytes copied.
int megaco_copy_from_view(const mg_byte_view& view, int offset, int size, char* destination);
inline int host_copy_string(mg_buffer* buffer, int offset, int size, char* destination) {
    const mg_byte_view& view = megaco_view_of(buffer);
    if (static_cast<unsigned>(offset) > static_cast<unsigned>(view.length)) [[unlikely]] {
        megaco_before_host_call();
        return megaco_service<mg_buffer_copy_string_fn>(MG_SLOT_BUFFER_COPY_STRING)(buffer, offset, size, destination);
    }
    return megaco_copy_from_view(view, offset, size, destination);
}
inline mg_buffer* host_buffer_subset(mg_buffer* buffer, int offset, int length, int reported_length) {
    megaco_before_host_call();
    return megaco_service<mg_buffer_subset_fn>(MG_SLOT_BUFFER_SUBSET)(buffer, offset, length, reported_length);
}

// Items nobody reads are not made. When the run reads only named fields
// (fields output, a list under -Y), an item of any other field, and every
// text line, would be made only to be passed over: such an item is not
// made, and what it would hold goes to its parent instead. Its subtree is
// then its parent's, so the items read keep the order a walk of the whole
// tree gives them, as long as an item's subtree is filled before its next
// sibling is added (the walk fills each as it goes). The span is still
// checked: one the host would refuse goes to the host, which refuses it.
// The unmade item is only ever handed to host_open_subtree, right after it
// is "made".
extern char megaco_unmade_item_tag;
extern mg_tree* megaco_unmade_parent;
inline mg_item* megaco_unmade_item(mg_tree* tree) {
    megaco_unmade_parent = tree;
    return reinterpret_cast<mg_item*>(&megaco_unmade_item_tag);
}
// Whether the item of field over [start, start + length) need not be made:
// the field is not read and the host would accept the span.
// Walks wait only in runs that name their fields, so only those check.
inline bool megaco_item_unread(int field, mg_buffer* buffer, int start, int length) {
    if (megaco_every_field_wanted()) return false;
    if (static_cast<unsigned>(field) >= static_cast<unsigned>(megaco_wanted_count) || megaco_wanted[field] == 0) {
        const mg_byte_view& view = megaco_view_of(buffer);
        if (start >= 0 && length >= 0 && start <= view.length && length <= view.length - start) return true;
    }
    // The item is made, or its span refused.
    megaco_before_host_call();
    return false;
}

inline mg_item* host_add_field_item(mg_tree* tree, int field, mg_buffer* buffer, int start, int length) {
    if (megaco_item_unread(field, buffer, start, length)) return megaco_unmade_item(tree);
    return megaco_service<mg_add_field_item_fn>(MG_SLOT_ADD_FIELD_ITEM)(tree, field, buffer, start, length, 0);
}
// A string item through adder (the shown or the hidden kind).
inline mg_item* megaco_add_string_item(mg_add_string_item_fn adder, mg_tree* tree, int field, mg_buffer* buffer,
                                       int start, int length, const char* text) {
    if (megaco_item_unread(field, buffer, start, length)) return megaco_unmade_item(tree);
    return adder(tree, field, buffer, start, length, text);
}
inline mg_item* host_add_string_item(mg_tree* tree, int field, mg_buffer* buffer, int start, int length,
                                     const char* text) {
    return megaco_add_string_item(megaco_service<mg_add_string_item_fn>(MG_SLOT_ADD_STRING_ITEM), tree, field, buffer,
                                  start, length, text);
}
inline mg_item* host_add_hidden_string_item(mg_tree* tree, int field, mg_buffer* buffer, int start, int length,
                                            const char* text) {
    return megaco_add_string_item(megaco_service<mg_add_string_item_fn>(MG_SLOT_ADD_HIDDEN_STRING_ITEM), tree, field,
                                  buffer, start, length, text);
}
// A text line belongs to no field: only a run that reads every field reads it.
template <typename... Arguments>
inline mg_item* host_add_text_item(mg_tree* tree, mg_buffer* buffer, int start, int length, const char* format,
                                   Arguments... arguments) {
    if (megaco_item_unread(-1, buffer, start, length)) return megaco_unmade_item(tree);
    return megaco_service<mg_add_text_item_fn>(MG_SLOT_ADD_TEXT_ITEM)(tree, buffer, start, length, format,
                                                                      arguments...);
}
inline mg_tree* host_open_subtree(mg_item* item, int subtree) {
    if (item == reinterpret_cast<mg_item*>(&megaco_unmade_item_tag)) return megaco_unmade_parent;
    return megaco_service<mg_open_subtree_fn>(MG_SLOT_OPEN_SUBTREE)(item, subtree);
}
inline int host_invoke_dissector(mg_dissector_handle* handle, mg_buffer* buffer, mg_packet_info* pinfo, mg_tree* tree) {
    megaco_before_host_call();
    return megaco_service<mg_invoke_dissector_fn>(MG_SLOT_INVOKE_DISSECTOR)(handle, buffer, pinfo, tree);
}

// A session description rebuilt line by line, shown by the host's SDP
// dissector; null when nothing reads SDP.
inline mg_sdp_lines* host_begin_sdp_lines(mg_tree* tree, mg_buffer* buffer, int start, int length) {
    return megaco_service<mg_begin_sdp_lines_fn>(MG_SLOT_BEGIN_SDP_LINES)(tree, buffer, start, length);
}
inline void host_add_sdp_line(mg_sdp_lines* lines, mg_buffer* buffer, int start, int length, const char* text,
                              int text_length) {
    megaco_service<mg_add_sdp_line_fn>(MG_SLOT_ADD_SDP_LINE)(lines, buffer, start, length, text, text_length);
}

[[noreturn]] inline void host_abandon_message(const char* reason) {
    megaco_before_host_call();
    megaco_service<mg_abandon_message_fn>(MG_SLOT_ABANDON_MESSAGE)(reason);
    __builtin_unreachable();
}

#endif
