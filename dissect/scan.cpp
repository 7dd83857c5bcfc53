#include "dissect/scan.h"

#include "plugin/services.h"

int skip_blanks_forward(mg_buffer* buffer, int offset) {
    const int n = host_buffer_length(buffer);
    while (offset < n && megaco_is_blank(host_byte_at(buffer, offset))) ++offset;
    return offset;
}

int skip_blanks_backward(mg_buffer* buffer, int offset) {
    while (offset > 0 && megaco_is_blank(host_byte_at(buffer, offset))) --offset;
    return offset + 1;
}

int megaco_find_within(mg_buffer* buffer, int from, int end, uint8_t byte) {
    if (from > end) return -1;
    return host_find_byte(buffer, from, end - from + 1, byte);
}

const char* megaco_span_text(mg_buffer* buffer, int start, int length) {
    if (length < 0) return "";
    return host_printable_text(buffer, start, length);
}

mg_item* megaco_add_span_string(mg_add_string_item_fn adder, mg_tree* tree, int field, mg_buffer* buffer, int start,
                                int length) {
    return adder(tree, field, buffer, start, megaco_span_length(length), megaco_span_text(buffer, start, length));
}

mg_item* megaco_add_span_text_line(mg_tree* tree, mg_buffer* buffer, int start, int length) {
    return host_add_text_item(tree, buffer, start, megaco_span_length(length), "%s",
                              megaco_span_text(buffer, start, length));
}
