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

// Walks put off. A walk whose fields nobody reads, in a run that shows
// neither columns nor models, changes what is shown only where it stops
// the message: a read outside it ends the dissection there, and the items
// after it are never made. So it waits, and runs just before the plug-in
// next calls the host where that may show (megaco_before_host_call): every
// item made and every refusal comes through there. A walk that
// refuses then refuses before anything after it is shown, as it would have
// in place; a walk still waiting when the message ends shows nothing and
// is dropped. The host shows columns to any run that reads whether a
// message was abandoned.
namespace {
struct waiting_walk {
    mg_buffer* buffer;
    mg_tree* tree;
    mg_packet_info* pinfo;
    int start, end;
};
constexpr int walks_held = 8;
waiting_walk waiting[walks_held];
void run_waiting_walks() {
    const int count = megaco_waiting_walks;
    megaco_waiting_walks = 0;
    // The caller may hold a view, or an unmade item's parent, across the
    // host call that brought it here.
    const megaco_view_entry views[2] = {megaco_views[0], megaco_views[1]};
    mg_tree* const unmade_parent = megaco_unmade_parent;
    for (int i = 0; i < count; ++i)
        megaco_dissect_descriptors_at_depth(waiting[i].buffer, waiting[i].tree, waiting[i].pinfo, waiting[i].start,
                                            waiting[i].end, 1);
    megaco_views[0] = views[0];
    megaco_views[1] = views[1];
    megaco_unmade_parent = unmade_parent;
}
}  // namespace

bool megaco_only_fields_outside_walks_wanted() {
    // The fields read must all be ones no descriptor routine adds (nor the
    // host's SDP dissector beneath them): those of the header, transactions,
    // contexts and commands.
    const int outside_walks[] = {megaco_protocol,      megaco_field_version, megaco_field_transaction,
                                 megaco_field_transid, megaco_field_context, megaco_field_command_line,
                                 megaco_field_command, megaco_field_termid};
    int read = 0;
    for (int id = 0; id < megaco_wanted_count; ++id) read += megaco_wanted[id] != 0;
    for (const int id : outside_walks) read -= megaco_field_wanted(id) ? 1 : 0;
    return read == 0;
}

void megaco_dissect_descriptors(mg_buffer* buffer, mg_tree* tree, mg_packet_info* pinfo, int start, int end) {
    if (megaco_walks_may_wait) {
        if (megaco_waiting_walks == walks_held) run_waiting_walks();
        megaco_run_waiting_walks = run_waiting_walks;
        waiting[megaco_waiting_walks++] = {buffer, tree, pinfo, start, end};
        return;
    }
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
