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

// First position of byte in [from, end] (end inclusive), or -1. A search that
// begins after end finds nothing and never reaches the host with a negative
// length.
inline int megaco_find_within(mg_buffer* buffer, int from, int end, uint8_t byte) {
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
