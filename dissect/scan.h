// Scanning routines shared by every part of the dissection.
#ifndef MEGACO_DISSECT_SCAN_H
#define MEGACO_DISSECT_SCAN_H

#include "mgdump/service_table.h"
#include "plugin/services.h"

// Space, horizontal tab, carriage return and line feed: a line may end in
// CRLF as well as in LF.
inline bool megaco_is_blank(int byte) { return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r'; }

// First non-blank position at or after offset; offsets at or past the end
// come back unchanged without a read. Inline: most calls skip a blank or none.
inline int skip_blanks_forward(mg_buffer* buffer, int offset) {
    const mg_byte_view& view = megaco_view_of(buffer);
    // A negative offset is read, and so refused, by the host.
    if (offset < 0) [[unlikely]]
        host_byte_at(buffer, offset);
    while (offset < view.length && megaco_is_blank(view.data[offset])) ++offset;
    return offset;
}

// One past the last non-blank byte at or before offset. Position 0 is never
// examined; an offset of 0 or below returns offset + 1 without a read.
inline int skip_blanks_backward(mg_buffer* buffer, int offset) {
    const mg_byte_view& view = megaco_view_of(buffer);
    // Past the end the host refuses the first read.
    if (offset >= view.length && offset > 0) [[unlikely]]
        host_byte_at(buffer, offset);
    while (offset > 0 && megaco_is_blank(view.data[offset])) --offset;
    return offset + 1;
}

// Whether the bytes at position spell text (n: the buffer's length); reads
// stop at the first mismatch.
inline bool megaco_text_at(mg_buffer* buffer, int n, int position, const char* text) {
    for (int i = 0; text[i] != '\0'; ++i) {
        if (position + i >= n || host_byte_at(buffer, position + i) != static_cast<uint8_t>(text[i])) return false;
    }
    return true;
}

// A quoted string ("Bad } here, Media") is text: a '{', '}' or ',' inside
// one is no brace or comma of the walk's. The strings of a message are
// noted before its tree is built; every buffer the walk searches begins
// where the message begins (the message, or a view of its first
// transactions), so their positions hold for each.
struct megaco_quoted_strings {
    mg_buffer* message;
    // No string holds a position above plain_after, nor one below
    // plain_before: -2 and 0 when the message holds none, so that a search's
    // result, -1 or a position, is told plain by one comparison.
    int plain_after, plain_before;
    static constexpr int capacity = 128;
    int count;
    int open[capacity], close[capacity];
    // Where the strings beyond capacity begin (they are found as needed),
    // or -1 when every string is noted. An unclosed '"' opens no string.
    int unnoted_from;
};
extern megaco_quoted_strings megaco_strings;

// Called as each message begins: until its strings are noted, none is known.
inline void megaco_forget_quoted_strings() {
    megaco_strings.plain_after = -2;
    megaco_strings.plain_before = 0;
}

// Notes the strings of a message; called before its tree is built.
void megaco_note_quoted_strings(mg_buffer* message);

// Whether no quoted string holds a position of [from, last]: there every
// brace and comma is the walk's, and they may be counted in place.
inline bool megaco_span_is_plain(int from, int last) {
    return last < megaco_strings.plain_before || from > megaco_strings.plain_after;
}

// found (a '{', '}' or ',' that host_find_byte found from offset within
// length) or, when it lies inside a quoted string, the first such byte
// after the strings; -1 when there is none.
[[gnu::cold]] int megaco_pass_over_strings(mg_buffer* buffer, int offset, int length, uint8_t byte, int found);

// host_find_byte for the walk's braces and commas: a '{', '}' or ','
// inside a quoted string is passed over. Any other byte is found as the
// host finds it.
inline int megaco_find_mark(mg_buffer* buffer, int offset, int length, uint8_t byte) {
    const int found = host_find_byte(buffer, offset, length, byte);
    if (byte != '{' && byte != '}' && byte != ',') return found;
    if (found > megaco_strings.plain_after || found < megaco_strings.plain_before) [[likely]]
        return found;
    return megaco_pass_over_strings(buffer, offset, length, byte, found);
}

// First position of byte in [from, end] (end inclusive), or -1, braces and
// commas inside quoted strings passed over. A search that begins after end
// finds nothing and never reaches the host with a negative length.
inline int megaco_find_within(mg_buffer* buffer, int from, int end, uint8_t byte) {
    if (from > end) return -1;
    return megaco_find_mark(buffer, from, end - from + 1, byte);
}

// The same search with no regard to quoted strings, where none can stand
// between from and the byte sought: the first '{' of an entry or command,
// and a ',' before an entry's body or after the entry. (A string stands only
// inside braces, after the first '{' of what holds it.)
inline int megaco_find_byte_within(mg_buffer* buffer, int from, int end, uint8_t byte) {
    if (from > end) return -1;
    return host_find_byte(buffer, from, end - from + 1, byte);
}

// The '}' matching the '{' at open, given close, the first '}' after a
// position before the entry's braces; searches look no further than last
// (inclusive). -1 when too few closing braces follow.
inline int megaco_matching_brace(mg_buffer* buffer, int open, int close, int last) {
    while (open != -1 && open < close) {
        open = megaco_find_within(buffer, open + 1, last, '{');
        if (open != -1 && open < close) close = megaco_find_within(buffer, close + 1, last, '}');
    }
    return close;
}

// The '}' closing the '{' at open, braces inside a double-quoted string not
// counted; -1 when the message holds too few, or a string is left open.
int megaco_transaction_close(mg_buffer* buffer, int open);

// Whether some '}' at or after from is followed, past blanks, by a byte that
// may begin a transaction keyword (T, P, R, K, S) or a ';' comment. A
// transaction can follow another only there, so when this is false the
// message holds one transaction and its braces need not be matched.
bool megaco_close_may_precede_transaction(mg_buffer* buffer, int from);

// Where the search for the ',' after an entry begins: the entry's last byte,
// or its first when the last lies before it (an empty or unclosed entry), so
// a walk over a list always moves forward.
inline int megaco_comma_search_start(int entry_start, int entry_last) {
    return entry_last < entry_start ? entry_start : entry_last;
}

// The walk over a ','-separated list of entries, some with a body in braces,
// shared by the descriptor walk and the lists inside descriptors. For each
// entry from the first, which begins at entry_start: entry_last(entry_start,
// search) gives its last byte (search: where its braces are first looked
// for, entry_start itself after the first entry); visit(entry_start, last)
// dissects it and returns its last byte, which it may move; next_comma(from)
// gives the ',' after it, or -1. The walk ends at the first ',' at or past
// end, or where none follows. Inlined, with the routines it is given.
template <typename EntryLast, typename Visit, typename NextComma>
[[gnu::always_inline]] inline void megaco_walk_entries(mg_buffer* buffer, int end, int entry_start, int search,
                                                       EntryLast entry_last, Visit visit, NextComma next_comma) {
    int next;
    do {
        const int last = visit(entry_start, entry_last(entry_start, search));
        next = next_comma(megaco_comma_search_start(entry_start, last));
        if (next == -1) next = end;
        entry_start = skip_blanks_forward(buffer, next + 1);
        search = entry_start;
    } while (next < end);
}

// The host is never handed a negative length: such a span becomes an empty
// one at its start, and a text taken from it is the empty text.
inline int megaco_span_length(int length) { return length < 0 ? 0 : length; }
const char* megaco_span_text(mg_buffer* buffer, int start, int length);

// Adds a string item whose text is the span's own printable text, under the
// negative-length rule above.
mg_item* megaco_add_span_string(mg_add_string_item_fn adder, mg_tree* tree, int field, mg_buffer* buffer, int start,
                                int length);

// A text line showing a stretch of the message as written, under the same rule.
mg_item* megaco_add_span_text_line(mg_tree* tree, mg_buffer* buffer, int start, int length);

#endif
