// The walk over a descriptor list and the dispatch of each entry.
//
// Entries are cut at commas; an entry with a body ends at the '}' matching
// its first '{', and the next comma is sought from there, so commas inside a
// body never separate entries. Searches run to the end of the message.
#include "descriptors/descriptors.h"
#include "dissect/scan.h"
#include "plugin/model.h"
#include "plugin/services.h"

namespace {

void add_unrecognised_entry(mg_buffer* buffer, mg_tree* tree, int end, int start) {
    host_add_string_item(tree, megaco_field_error_frame, buffer, start, megaco_span_length(end + 1 - start),
                         "No Descriptor detectable !");
}

// The last byte of the entry starting at entry_start: the last non-blank
// byte before the next ',' or '}' for an entry without body, else the '}'
// matching its first '{' (-1 when too few closing braces follow). The first
// '}' is sought after close_search.
int entry_end(mg_buffer* buffer, int n, int list_end, int close_search, int entry_start) {
    const int close = megaco_find_mark(buffer, close_search + 1, n, '}');
    // No quoted string stands before an entry's first '{': only the '}' is
    // sought past strings here.
    const int open = host_find_byte(buffer, entry_start, n, '{');
    int comma = host_find_byte(buffer, entry_start, n, ',');
    if (comma == -1) comma = list_end;

    // A modem's type list 'MD[V22,V32b]' holds commas of its own before any
    // '{': the entry goes on after its ']'.
    if ((open == -1 || open > comma) && host_byte_at(buffer, entry_start) == 'M') {
        const int bracket = megaco_find_within(buffer, entry_start, comma - 1, '[');
        const int bracket_close = bracket == -1 ? -1 : host_find_byte(buffer, bracket, n, ']');
        if (bracket_close > comma) {
            comma = host_find_byte(buffer, bracket_close, n, ',');
            if (comma == -1) comma = list_end;
        }
    }
    if (open == -1 || open > comma) {
        const int stop = close < comma ? close : comma;
        return skip_blanks_backward(buffer, stop - 1) - 1;
    }
    return megaco_matching_brace(buffer, open, close, n - 1);
}

// A ';' comment after an error descriptor belongs to it up to the next '}',
// so a ',' in the comment starts no entry.
int error_end_with_comment(mg_buffer* buffer, int n, int end) {
    const int after = skip_blanks_forward(buffer, end + 1);
    if (host_byte_at(buffer, after) != ';') return end;
    const int close = megaco_find_mark(buffer, end + 1, n, '}');
    return skip_blanks_backward(buffer, close - 1) - 1;
}

// The descriptors a command holds are those of its body; an audit's list
// names descriptors without holding them.
inline void note_descriptor(int depth, mg_descriptor_kind descriptor) {
    if (depth == 1) model_add_descriptor(descriptor);
}

// Hands the entry [g, end] to its routine (g: its first byte); returns the
// entry's end, which the error path may have moved.
int dispatch_entry(mg_buffer* buffer, mg_tree* tree, mg_packet_info* pinfo, int n, int end, int g, int depth) {
    switch (host_byte_at(buffer, g)) {
        case 'A':
            note_descriptor(depth, MG_DESCRIPTOR_AUDIT);
            megaco_dissect_audit(buffer, tree, pinfo, end, g, depth);
            break;
        case 'D':
            note_descriptor(depth, MG_DESCRIPTOR_DIGIT_MAP);
            megaco_dissect_digit_map(buffer, tree, end + 1, g);
            break;
        case 'E': {
            const uint8_t second = host_byte_at(buffer, g + 1);
            if (second == 'r' || second == 'R') {
                end = error_end_with_comment(buffer, n, end);
                megaco_dissect_error(buffer, tree, end, g);
            } else {
                note_descriptor(depth, MG_DESCRIPTOR_EVENTS);
                megaco_dissect_events(buffer, tree, end, g);
            }
            break;
        }
        case 'M':
            switch (host_byte_at(buffer, g + 1)) {
                case 'D':
                case 'o':
                    note_descriptor(depth, MG_DESCRIPTOR_MODEM);
                    megaco_dissect_modem(buffer, tree, end, g);
                    break;
                case 'X':
                case 'u':
                    note_descriptor(depth, MG_DESCRIPTOR_MULTIPLEX);
                    megaco_dissect_multiplex(buffer, tree, end, g);
                    break;
                default:
                    note_descriptor(depth, MG_DESCRIPTOR_MEDIA);
                    megaco_dissect_media(buffer, tree, pinfo, end, g);
                    break;
            }
            break;
        case 'O':
            note_descriptor(depth, MG_DESCRIPTOR_OBSERVED_EVENTS);
            megaco_dissect_observed_events(buffer, tree, end, g);
            break;
        case 'P':
            note_descriptor(depth, MG_DESCRIPTOR_PACKAGES);
            megaco_dissect_packages(buffer, tree, end, g);
            break;
        case 'S':
            switch (host_byte_at(buffer, g + 1)) {
                case 'A':
                case 't':
                    note_descriptor(depth, MG_DESCRIPTOR_STATISTICS);
                    megaco_dissect_statistics(buffer, tree, end, g);
                    break;
                // 'SV' is the short form of the Services descriptor of a
                // ServiceChange command, 'Se' its long form.
                case 'C':
                case 'e':
                case 'V':
                    note_descriptor(depth, MG_DESCRIPTOR_SERVICE_CHANGE);
                    megaco_dissect_service_change(buffer, tree, end, g);
                    break;
                case 'G':
                case 'i':
                    note_descriptor(depth, MG_DESCRIPTOR_SIGNALS);
                    megaco_dissect_signals(buffer, tree, end, g);
                    break;
                default: add_unrecognised_entry(buffer, tree, end, g); break;
            }
            break;
        case 'T':
            note_descriptor(depth, MG_DESCRIPTOR_TOPOLOGY);
            megaco_dissect_topology(buffer, tree, end, g);
            break;
        default: add_unrecognised_entry(buffer, tree, end, g); break;
    }
    return end;
}

}  // namespace

void megaco_dissect_descriptors(mg_buffer* buffer, mg_tree* tree, mg_packet_info* pinfo, int start, int end) {
    megaco_dissect_descriptors_at_depth(buffer, tree, pinfo, start, end, 1);
}

void megaco_dissect_descriptors_at_depth(mg_buffer* buffer, mg_tree* tree, mg_packet_info* pinfo, int start, int end,
                                         int depth) {
    const int n = host_buffer_length(buffer);
    megaco_walk_entries(
        buffer, end, skip_blanks_forward(buffer, start + 1), start,
        [&](int entry_start, int close_search) { return entry_end(buffer, n, end, close_search, entry_start); },
        [&](int entry_start, int last) { return dispatch_entry(buffer, tree, pinfo, n, last, entry_start, depth); },
        [&](int from) { return host_find_byte(buffer, from, n, ','); });
}
