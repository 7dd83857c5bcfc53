// Scanning routines shared by every part of the dissection.
#ifndef MEGACO_DISSECT_SCAN_H
#define MEGACO_DISSECT_SCAN_H

#include "mgdump/service_table.h"

// Space, horizontal tab and line feed; a carriage return is not a blank.
inline bool megaco_is_blank(int byte) { return byte == ' ' || byte == '\t' || byte == '\n'; }

// First non-blank position at or after offset; offsets at or past the end
// come back unchanged without a read.
int skip_blanks_forward(mg_buffer* buffer, int offset);

// One past the last non-blank byte at or before offset. Position 0 is never
// examined; an offset of 0 or below returns offset + 1 without a read.
int skip_blanks_backward(mg_buffer* buffer, int offset);

// First position of byte in [from, end] (end inclusive), or -1. A search that
// begins after end finds nothing and never reaches the host with a negative
// length.
int megaco_find_within(mg_buffer* buffer, int from, int end, uint8_t byte);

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
