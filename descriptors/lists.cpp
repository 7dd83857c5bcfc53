// Events, observed events, signals and packages: descriptors holding a
// comma-separated list of entries in braces, each entry a name optionally
// followed by its own parameter braces.
#include "descriptors/descriptors.h"
#include "dissect/scan.h"
#include "plugin/services.h"

namespace {

enum class list_kind { events, observed_events, signals, packages };

struct list_layout {
    int* field;
    int* subtree;
    int* entry_subtree;  // null for packages, whose entries are text lines
};

list_layout layout_of(list_kind kind) {
    switch (kind) {
        case list_kind::events: return {&megaco_field_events, &subtree_events, &subtree_requested_event};
        case list_kind::observed_events:
            return {&megaco_field_observedevents, &subtree_observed_events, &subtree_observed_event};
        case list_kind::signals: return {&megaco_field_signal, &subtree_signals, &subtree_signal};
        case list_kind::packages: break;
    }
    return {&megaco_field_packagesdescriptor, &subtree_packages, nullptr};
}

// One text line per ','-separated parameter in [start, end). Nested braces
// are not looked at, and blanks before a ',' stay off the line.
void dissect_observed_parameters(mg_buffer* buffer, mg_tree* tree, int end, int start) {
    int comma = start - 1;
    do {
        const int first = skip_blanks_forward(buffer, comma + 1);
        comma = megaco_find_within(buffer, comma + 1, end - 1, ',');
        if (comma == -1) comma = end;
        const int last = skip_blanks_backward(buffer, comma - 1);
        megaco_add_span_text_line(tree, buffer, first, last - first);
    } while (comma < end);
}

// One entry, from start through end inclusive, under the descriptor's
// subtree; its parameters, if any, under its own.
void dissect_entry(mg_buffer* buffer, mg_tree* tree, list_kind kind, int descriptor_end, int end, int start) {
    if (kind == list_kind::packages) {
        megaco_add_span_text_line(tree, buffer, start, end - start + 1);
        return;
    }
    const int open = megaco_find_byte_within(buffer, start, descriptor_end, '{');
    const bool has_parameters = open != -1 && open < end;
    const int name_length = has_parameters ? skip_blanks_backward(buffer, open - 1) - start : end - start + 1;
    mg_item* item = host_add_field_item(tree, megaco_field_pkgdname, buffer, start, megaco_span_length(name_length));
    mg_tree* entry = host_open_subtree(item, *layout_of(kind).entry_subtree);
    if (!has_parameters) return;

    const int parameters_start = skip_blanks_forward(buffer, open + 1);
    const int parameters_end = skip_blanks_backward(buffer, end - 1);
    switch (kind) {
        case list_kind::events:
            // A digit map is told by its first letter only: 'DM', 'DigitMap'.
            if (host_byte_at(buffer, parameters_start) == 'D') {
                megaco_dissect_digit_map(buffer, entry, parameters_end, parameters_start);
                break;
            }
            megaco_add_span_text_line(entry, buffer, parameters_start, parameters_end - parameters_start);
            break;
        case list_kind::signals:
            megaco_add_span_text_line(entry, buffer, parameters_start, parameters_end - parameters_start);
            break;
        case list_kind::observed_events:
            dissect_observed_parameters(buffer, entry, parameters_end, parameters_start);
            break;
        case list_kind::packages: break;
    }
}

// The entries from the first one's start; search is where the first
// entry's braces are looked for. Entries end at a ',' outside braces.
void dissect_entries(mg_buffer* buffer, mg_tree* tree, list_kind kind, int end, int entry_start, int search) {
    megaco_walk_entries(
        buffer, end, entry_start, search,
        [&](int entry_start, int search) {
            const int close = megaco_find_within(buffer, search + 1, end, '}');
            const int open = megaco_find_byte_within(buffer, search, end, '{');
            int comma = megaco_find_byte_within(buffer, entry_start, end, ',');
            if (comma == -1) comma = end;
            // The '}' matching open, so that commas inside braces stay in.
            return open == -1 || open > comma ? skip_blanks_backward(buffer, comma - 1) - 1
                                              : megaco_matching_brace(buffer, open, close, end);
        },
        [&](int entry_start, int entry_end) {
            dissect_entry(buffer, tree, kind, end, entry_end, entry_start);
            return entry_end;
        },
        [&](int from) { return megaco_find_byte_within(buffer, from, end, ','); });
}

void dissect_list(mg_buffer* buffer, mg_tree* tree, list_kind kind, int end, int start) {
    const list_layout layout = layout_of(kind);
    mg_item* item = host_add_field_item(tree, *layout.field, buffer, start, megaco_span_length(end - start + 1));
    mg_tree* list = host_open_subtree(item, *layout.subtree);

    if (kind == list_kind::signals) {
        const int brace = megaco_find_byte_within(buffer, start, end, '{');
        if (brace == -1 || brace >= end) return;
        const int first = skip_blanks_forward(buffer, brace + 1);
        if (first >= end) return;  // nothing but blanks in the braces
        dissect_entries(buffer, list, kind, end, first, first + 1);
        return;
    }

    const int eq = megaco_find_within(buffer, start, end, '=');
    const int brace = megaco_find_byte_within(buffer, start, end, '{');
    if (eq == -1 || eq >= end || brace == -1 || brace >= end) return;
    const int id_start = skip_blanks_forward(buffer, eq + 1);
    megaco_add_span_string(host_add_string_item, list, megaco_field_requestid, buffer, id_start,
                           skip_blanks_backward(buffer, brace - 1) - id_start);
    dissect_entries(buffer, list, kind, end, skip_blanks_forward(buffer, brace + 1), brace + 1);
}

}  // namespace

void megaco_dissect_events(mg_buffer* buffer, mg_tree* tree, int end, int start) {
    dissect_list(buffer, tree, list_kind::events, end, start);
}

void megaco_dissect_observed_events(mg_buffer* buffer, mg_tree* tree, int end, int start) {
    dissect_list(buffer, tree, list_kind::observed_events, end, start);
}

void megaco_dissect_signals(mg_buffer* buffer, mg_tree* tree, int end, int start) {
    dissect_list(buffer, tree, list_kind::signals, end, start);
}

void megaco_dissect_packages(mg_buffer* buffer, mg_tree* tree, int end, int start) {
    dissect_list(buffer, tree, list_kind::packages, end, start);
}
