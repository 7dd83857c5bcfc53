#include "dissect/scan.h"

#include <cstring>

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

int megaco_transaction_close(mg_buffer* buffer, int open) {
    const int n = host_buffer_length(buffer);
    int next_open = host_find_byte(buffer, open + 1, n, '{');
    int next_close = host_find_byte(buffer, open + 1, n, '}');
    int quote = host_find_byte(buffer, open + 1, n, '"');
    int depth = 1;
    while (next_close != -1) {
        if (quote != -1 && quote < next_close && (next_open == -1 || quote < next_open)) {
            const int quote_end = host_find_byte(buffer, quote + 1, n, '"');
            if (quote_end == -1) return -1;
            if (next_open != -1 && next_open < quote_end) next_open = host_find_byte(buffer, quote_end + 1, n, '{');
            if (next_close < quote_end) next_close = host_find_byte(buffer, quote_end + 1, n, '}');
            quote = host_find_byte(buffer, quote_end + 1, n, '"');
        } else if (next_open != -1 && next_open < next_close) {
            ++depth;
            next_open = host_find_byte(buffer, next_open + 1, n, '{');
        } else {
            if (--depth == 0) return next_close;
            next_close = host_find_byte(buffer, next_close + 1, n, '}');
        }
    }
    return -1;
}

bool megaco_close_may_precede_transaction(mg_buffer* buffer, int from) {
    // The message is read in copies of a block each, which cost far less
    // than a search through the host per '}'.
    constexpr int block = 512;
    char copy[block + 1];
    const int n = host_buffer_length(buffer);
    int position = from;
    while (position < n) {
        const int wanted = n - position < block ? n - position : block;
        const int copied = host_copy_string(buffer, position, wanted + 1, copy);
        const char* close = static_cast<const char*>(std::memchr(copy, '}', static_cast<std::size_t>(copied)));
        while (close != nullptr) {
            const char* after = close + 1;
            while (after < copy + copied && megaco_is_blank(static_cast<uint8_t>(*after))) ++after;
            // What follows past this copy (a NUL, or the next block) is not
            // looked at: it may begin anything.
            if (after == copy + copied) {
                if (position + copied < n) return true;
                break;
            }
            switch (*after) {
                case 'T':
                case 'P':
                case 'R':
                case 'K':
                case 'S':
                case ';': return true;
                default: break;
            }
            close = static_cast<const char*>(
                std::memchr(close + 1, '}', static_cast<std::size_t>(copy + copied - (close + 1))));
        }
        position += copied < wanted ? copied + 1 : copied;
    }
    return false;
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
