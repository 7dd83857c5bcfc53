#include "dissect/scan.h"

#include <cstring>

#include "plugin/services.h"

int megaco_transaction_close(mg_buffer* buffer, int open) {
    const mg_byte_view& view = megaco_view_of(buffer);
    int position = open + 1;
    // Outside the message the host refuses, as it refuses any read there.
    if (position < 0) host_byte_at(buffer, position);
    int depth = 1;
    bool quoted = false;
    for (; position < view.length; ++position) {
        switch (view.data[position]) {
            case '"': quoted = !quoted; break;
            case '{': depth += quoted ? 0 : 1; break;
            case '}':
                if (!quoted && --depth == 0) return position;
                break;
            default: break;
        }
    }
    return -1;
}

bool megaco_close_may_precede_transaction(mg_buffer* buffer, int from) {
    // The message is looked at in blocks, each ending at a NUL or after 512
    // bytes: what follows a '}' past the end of its block is not looked at,
    // as it may begin anything.
    constexpr int block = 512;
    const mg_byte_view& view = megaco_view_of(buffer);
    const int n = view.length;
    int position = from;
    if (position < 0) host_byte_at(buffer, position);
    while (position < n) {
        const int wanted = n - position < block ? n - position : block;
        const char* const start = reinterpret_cast<const char*>(view.data + position);
        const void* nul = std::memchr(start, 0, static_cast<std::size_t>(wanted));
        const int copied = nul ? static_cast<int>(static_cast<const char*>(nul) - start) : wanted;
        const char* const copy_end = start + copied;
        const char* close = static_cast<const char*>(std::memchr(start, '}', static_cast<std::size_t>(copied)));
        while (close != nullptr) {
            const char* after = close + 1;
            while (after < copy_end && megaco_is_blank(static_cast<uint8_t>(*after))) ++after;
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

// A text no output reads is not made; the adder still checks the span.
mg_item* megaco_add_span_string(mg_add_string_item_fn adder, mg_tree* tree, int field, mg_buffer* buffer, int start,
                                int length) {
    const char* text = megaco_field_wanted(field) ? megaco_span_text(buffer, start, length) : nullptr;
    return adder(tree, field, buffer, start, megaco_span_length(length), text);
}

mg_item* megaco_add_span_text_line(mg_tree* tree, mg_buffer* buffer, int start, int length) {
    const char* text = megaco_every_field_wanted() ? megaco_span_text(buffer, start, length) : "";
    return host_add_text_item(tree, buffer, start, megaco_span_length(length), "%s", text);
}
