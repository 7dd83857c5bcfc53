#include "dissect/scan.h"

#include <climits>
#include <cstring>

#include "plugin/services.h"

megaco_quoted_strings megaco_strings = {};

void megaco_note_quoted_strings(mg_buffer* message) {
    megaco_quoted_strings& strings = megaco_strings;
    strings.message = message;
    strings.count = 0;
    strings.unnoted_from = -1;
    // One pass over the bytes in place: most messages hold no '"' at all.
    const mg_byte_view& view = megaco_view_of(message);
    const uint8_t* const data = view.data;
    const uint8_t* const end = data + view.length;
    const uint8_t* from = data;
    while (from < end) {
        const auto* open = static_cast<const uint8_t*>(std::memchr(from, '"', static_cast<std::size_t>(end - from)));
        if (!open) break;
        const auto* close =
            static_cast<const uint8_t*>(std::memchr(open + 1, '"', static_cast<std::size_t>(end - open - 1)));
        if (!close) break;
        if (strings.count == megaco_quoted_strings::capacity) {
            strings.unnoted_from = static_cast<int>(open - data);
            break;
        }
        strings.open[strings.count] = static_cast<int>(open - data);
        strings.close[strings.count] = static_cast<int>(close - data);
        ++strings.count;
        from = close + 1;
    }
    if (strings.count == 0) {
        strings.plain_after = -2;
        strings.plain_before = 0;
        return;
    }
    strings.plain_before = strings.open[0];
    strings.plain_after = strings.unnoted_from != -1 ? INT_MAX : strings.close[strings.count - 1];
}

namespace {

// The closing '"' of the quoted string holding position, or -1 when
// position lies outside every string.
int string_around(int position) {
    const megaco_quoted_strings& strings = megaco_strings;
    if (strings.unnoted_from != -1 && position > strings.unnoted_from) {
        // Beyond the noted strings: pair the quotes from there on.
        mg_buffer* message = strings.message;
        const int n = host_buffer_length(message);
        int from = strings.unnoted_from;
        for (;;) {
            const int open = host_find_byte(message, from, n - from, '"');
            if (open == -1 || open >= position) return -1;
            const int close = host_find_byte(message, open + 1, n - open - 1, '"');
            if (close == -1) return -1;
            if (close > position) return close;
            from = close + 1;
        }
    }
    // The last string opening before position, by halves.
    int low = 0, high = strings.count;
    while (low < high) {
        const int middle = (low + high) / 2;
        if (strings.open[middle] < position)
            low = middle + 1;
        else
            high = middle;
    }
    if (low == 0) return -1;
    return strings.close[low - 1] > position ? strings.close[low - 1] : -1;
}

}  // namespace

int megaco_pass_over_strings(mg_buffer* buffer, int offset, int length, uint8_t byte, int found) {
    int limit = -1;  // where the host's search ended, once needed
    for (;;) {
        const int close = string_around(found);
        if (close == -1) return found;
        if (limit == -1) {
            const int available = host_buffer_length(buffer) - offset;
            limit = offset + (length < available ? length : available);
        }
        if (close + 1 >= limit) return -1;
        found = host_find_byte(buffer, close + 1, limit - close - 1, byte);
        if (found == -1) return -1;
    }
}

int megaco_transaction_close(mg_buffer* buffer, int open) {
    const mg_byte_view& view = megaco_view_of(buffer);
    // Outside the message the host refuses, as it refuses any read there.
    if (open + 1 < 0) host_byte_at(buffer, open + 1);
    if (open + 1 >= view.length) return -1;
    return megaco_close_in_view(view.data, view.length, open);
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

// The host makes the text with the item, and only when some output reads it.
mg_item* megaco_add_span_string(mg_add_string_item_fn adder, mg_tree* tree, int field, mg_buffer* buffer, int start,
                                int length) {
    if (length < 0) return megaco_add_string_item(adder, tree, field, buffer, start, 0, "");
    if (megaco_item_unread(field, buffer, start, length)) return megaco_unmade_item(tree);
    const int hidden = adder == megaco_service<mg_add_string_item_fn>(MG_SLOT_ADD_HIDDEN_STRING_ITEM);
    return megaco_service<mg_add_span_string_item_fn>(MG_SLOT_ADD_SPAN_STRING_ITEM)(tree, field, buffer, start, length,
                                                                                    hidden);
}

mg_item* megaco_add_span_text_line(mg_tree* tree, mg_buffer* buffer, int start, int length) {
    const char* text = megaco_every_field_wanted() ? megaco_span_text(buffer, start, length) : "";
    return host_add_text_item(tree, buffer, start, megaco_span_length(length), "%s", text);
}
