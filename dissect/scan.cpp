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
    // Read in copies of a block each, a byte at a time: a search through the
    // host per brace and quote cost twice as much.
    constexpr int block = 512;
    char copy[block + 1];
    const int n = host_buffer_length(buffer);
    int depth = 1;
    bool quoted = false;
    int position = open + 1;
    while (position < n) {
        const int wanted = n - position < block ? n - position : block;
        // The copy stops short at a NUL, which is neither brace nor quote.
        const int copied = host_copy_string(buffer, position, wanted + 1, copy);
        for (int at = 0; at < copied; ++at) {
            switch (copy[at]) {
                case '"': quoted = !quoted; break;
                case '{': depth += quoted ? 0 : 1; break;
                case '}':
                    if (!quoted && --depth == 0) return position + at;
                    break;
                default: break;
            }
        }
        position += copied < wanted ? copied + 1 : copied;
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
        const char* const copy_end = copy + copied;
        const char* close = static_cast<const char*>(std::memchr(copy, '}', static_cast<std::size_t>(copied)));
        while (close != nullptr) {
            const char* after = close + 1;
            while (after < copy_end && megaco_is_blank(static_cast<uint8_t>(*after))) ++after;
            // What follows past this copy (a NUL, or the next block) is not
            // looked at: it may begin anything.
            if (after == copy_end) {
                if (position + copied < n) return true;
                break;
            }
            switch (*after) {
                case 'T':
                case 'P':
                case 'R':
                case 'K':
                case 'S': return true;
                case ';': {
                    // A comment runs to the end of its line; what follows it counts.
                    const char* line_end =
                        static_cast<const char*>(std::memchr(after, '\n', static_cast<std::size_t>(copy_end - after)));
                    if (line_end == nullptr) return position + copied < n;
                    close = line_end;  // a blank, so the skip above goes on from it
                    continue;
                }
                // Closing braces come in runs: the next is already here.
                case '}': close = after; continue;
                default: break;
            }
            close = static_cast<const char*>(std::memchr(after, '}', static_cast<std::size_t>(copy_end - after)));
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
