// Media descriptors: streams, termination state, local control, and the
// Local and Remote session descriptions handed to the host's SDP dissector.
//
// The nesting is not parsed: every '{' inside the descriptor is visited in
// turn and classified by the last letter written before it, and its content
// runs to the next '}'.
#include "descriptors/descriptors.h"
#include "dissect/scan.h"
#include "plugin/model.h"
#include "plugin/services.h"

namespace {

// Which item a parameter of a termination state or local control becomes.
enum class parameter_kind { service_states, event_buffer_control, mode, reserve_value, reserve_group, text_line };

parameter_kind classify_termination_state(mg_buffer* buffer, int name) {
    switch (host_byte_at(buffer, name)) {
        case 'S': return parameter_kind::service_states;
        case 'B':
        case 'E': return parameter_kind::event_buffer_control;
        default: return parameter_kind::text_line;
    }
}

parameter_kind classify_local_control(mg_buffer* buffer, int name) {
    switch (host_byte_at(buffer, name)) {
        case 'M': return parameter_kind::mode;
        case 'R':
            // RV and ReservedValue; everything else starting with R is a group.
            if (host_byte_at(buffer, name + 1) == 'V' || host_byte_at(buffer, name + 8) == 'V')
                return parameter_kind::reserve_value;
            return parameter_kind::reserve_group;
        default: return parameter_kind::text_line;
    }
}

int parameter_field(parameter_kind kind) {
    switch (kind) {
        case parameter_kind::service_states: return megaco_field_servicestates;
        case parameter_kind::event_buffer_control: return megaco_field_eventbuffercontrol;
        case parameter_kind::mode: return megaco_field_mode;
        case parameter_kind::reserve_value: return megaco_field_reservevalue;
        case parameter_kind::reserve_group: return megaco_field_reservegroup;
        case parameter_kind::text_line: break;
    }
    return -1;
}

// The last byte of a value written as alternatives or a list, when the
// value at value is one ('{on,g165}', '[on,off]', '[1:5]'), else -1; end is
// the content's exclusive end.
int value_list_close(mg_buffer* buffer, int value, int end) {
    if (value >= end) return -1;
    switch (host_byte_at(buffer, value)) {
        case '{':
            return megaco_matching_brace(buffer, value, megaco_find_within(buffer, value + 1, end - 1, '}'), end - 1);
        case '[': return megaco_find_within(buffer, value + 1, end - 1, ']');
        default: return -1;
    }
}

// The 'name = value, ...' list shared by termination state and local
// control; end is exclusive. A value runs up to the ',' with any blanks
// before it, as the text was written.
void dissect_parameter_list(mg_buffer* buffer, mg_tree* tree, int field, int subtree,
                            parameter_kind (*classify)(mg_buffer*, int), int end, int start) {
    mg_item* item = host_add_field_item(tree, field, buffer, start, megaco_span_length(end - start));
    mg_tree* parameters = host_open_subtree(item, subtree);
    int name = start;
    int eq = megaco_find_within(buffer, name, end - 1, '=');
    while (eq != -1) {
        const int value = skip_blanks_forward(buffer, eq + 1);
        int stop = megaco_find_within(buffer, value, end - 1, ',');
        if (stop == -1) {
            stop = end;
        } else {
            // Alternatives '{on,g165}' and lists '[on,off]' hold commas of their own.
            const int closing = value_list_close(buffer, value, end);
            if (closing > stop) {
                stop = megaco_find_within(buffer, closing, end - 1, ',');
                if (stop == -1) stop = end;
            }
        }
        const parameter_kind kind = classify(buffer, name);
        if (kind == parameter_kind::text_line)
            megaco_add_span_text_line(parameters, buffer, name, stop - name);
        else
            megaco_add_span_string(host_add_string_item, parameters, parameter_field(kind), buffer, value,
                                   stop - value);
        name = skip_blanks_forward(buffer, stop + 1);
        eq = megaco_find_within(buffer, name, end - 1, '=');
    }
}

// Local and Remote: the item over the session description, which the host's
// SDP dissector shows beneath it. An empty body is not handed over.
void dissect_session_description(mg_buffer* buffer, mg_tree* tree, mg_packet_info* pinfo, int field, int subtree,
                                 int end, int start) {
    const int length = end - start;
    mg_item* item = host_add_field_item(tree, field, buffer, start, megaco_span_length(length));
    mg_tree* description = host_open_subtree(item, subtree);
    // The host's SDP dissector fills the session's facts in.
    model_begin_sdp(buffer, start, length, field == megaco_field_remotedescriptor ? MG_SDP_REMOTE : MG_SDP_LOCAL);
    if (length <= 0 || !megaco_sdp_handle) return;
    mg_buffer* sdp = host_buffer_subset(buffer, start, length, length);
    host_invoke_dissector(megaco_sdp_handle, sdp, pinfo, description);
}

// Where a "Statistics" or "SA" keyword ending at last begins, or -1.
int statistics_keyword_start(mg_buffer* buffer, int last) {
    static const char long_form[] = "Statistics";
    constexpr int long_length = sizeof long_form - 1;
    const bool short_form = host_byte_at(buffer, last) == 'A';
    const char* keyword = short_form ? "SA" : long_form;
    const int length = short_form ? 2 : long_length;
    const int start = last - length + 1;
    if (start < 0) return -1;
    for (int i = 0; i < length; ++i)
        if (host_byte_at(buffer, start + i) != static_cast<uint8_t>(keyword[i])) return -1;
    // The keyword is a word of its own.
    if (start > 0) {
        const uint8_t before = host_byte_at(buffer, start - 1);
        if ((before >= 'A' && before <= 'Z') || (before >= 'a' && before <= 'z') || before == '/') return -1;
    }
    return start;
}

// What a '{' inside a media descriptor opens, told by the last byte of the
// keyword before it (at keyword_last).
enum class sub_descriptor { local, local_control, remote, termination_state, other };

sub_descriptor classify_sub_descriptor(mg_buffer* buffer, int keyword_last) {
    switch (host_byte_at(buffer, keyword_last)) {
        case 'L': return sub_descriptor::local;
        case 'l':
            return host_byte_at(buffer, keyword_last - 1) == 'a' ? sub_descriptor::local
                                                                 : sub_descriptor::local_control;
        case 'O': return sub_descriptor::local_control;
        case 'R': return sub_descriptor::remote;
        case 'e':
            return host_byte_at(buffer, keyword_last - 2) == 'a' ? sub_descriptor::termination_state
                                                                 : sub_descriptor::remote;
        case 'S': return sub_descriptor::termination_state;
        default: return sub_descriptor::other;
    }
}

// A stream ID item over [start, end).
void add_stream_id(mg_buffer* buffer, mg_tree* tree, int start, int end) {
    megaco_add_span_string(host_add_string_item, tree, megaco_field_streamid, buffer, start, end - start);
    model_add_descriptor(MG_DESCRIPTOR_STREAM);
}

}  // namespace

void megaco_dissect_media(mg_buffer* buffer, mg_tree* tree, mg_packet_info* pinfo, int end, int start) {
    mg_item* item = host_add_field_item(tree, megaco_field_media, buffer, start, megaco_span_length(end - start + 1));
    mg_tree* media = host_open_subtree(item, subtree_media);

    const int eq = megaco_find_within(buffer, start, end, '=');
    const int first_brace = megaco_find_byte_within(buffer, start, end, '{');
    if (first_brace == -1) return;  // a bare 'Media', as inside an audit
    const int second_brace = megaco_find_byte_within(buffer, first_brace + 1, end, '{');

    // 'Stream = 1 {' right at the head of the body.
    int brace = first_brace;
    if (second_brace != -1 && eq != -1 && start < eq && eq < second_brace) {
        add_stream_id(buffer, media, skip_blanks_forward(buffer, eq + 1),
                      skip_blanks_backward(buffer, second_brace - 1));
        brace = second_brace;
    }

    int previous_end = brace;  // the content end of the last brace handled
    int open = megaco_find_within(buffer, brace + 1, end, '{');
    for (;;) {
        if (open == -1 || previous_end == -1) return;
        const int after_previous = previous_end;
        int close = megaco_find_within(buffer, open + 1, end, '}');
        const int keyword_last = skip_blanks_backward(buffer, open - 1) - 1;
        int content_end = skip_blanks_backward(buffer, close - 1);
        const int content_start = skip_blanks_forward(buffer, open + 1);
        // The next '{' is sought inside this brace's body first.
        int next_open = megaco_find_within(buffer, content_start + 1, end, '{');
        const sub_descriptor kind = classify_sub_descriptor(buffer, keyword_last);
        if ((kind == sub_descriptor::local_control || kind == sub_descriptor::termination_state) && next_open != -1 &&
            next_open < close) {
            // Property alternatives '{on,g165}' inside: the body runs to its
            // own '}', and the walk goes on after it.
            const int matching = megaco_matching_brace(buffer, open, close, end);
            if (matching != -1) {
                close = matching;
                content_end = skip_blanks_backward(buffer, close - 1);
                next_open = megaco_find_within(buffer, close + 1, end, '{');
            }
        }
        previous_end = content_end;
        open = next_open;

        switch (kind) {
            case sub_descriptor::local: megaco_dissect_local(buffer, media, pinfo, content_end, content_start); break;
            case sub_descriptor::local_control:
                megaco_dissect_local_control(buffer, media, content_end, content_start);
                break;
            case sub_descriptor::remote: megaco_dissect_remote(buffer, media, pinfo, content_end, content_start); break;
            case sub_descriptor::termination_state:
                megaco_dissect_termination_state(buffer, media, content_end, content_start);
                break;
            case sub_descriptor::other: {
                // A stream's Statistics (SA) descriptor: one item over its text,
                // as at command level.
                const uint8_t last = host_byte_at(buffer, keyword_last);
                if (last == 's' || last == 'A') {
                    const int keyword = statistics_keyword_start(buffer, keyword_last);
                    if (keyword != -1) {
                        megaco_dissect_statistics(buffer, media, close, keyword);
                        break;
                    }
                }
                // 'Stream = n {' after a sibling, or something unknown.
                const int next_brace = megaco_find_within(buffer, after_previous, end, '{');
                const int next_equals = megaco_find_within(buffer, after_previous, end, '=');
                if (next_equals != -1 && next_brace != -1 && next_equals < next_brace)
                    add_stream_id(buffer, media, skip_blanks_forward(buffer, next_equals + 1), keyword_last + 1);
                else
                    host_add_string_item(media, megaco_field_error_frame, buffer, keyword_last, end + 1 - keyword_last,
                                         "No Descriptor detectable !");
                break;
            }
        }
    }
}

void megaco_dissect_termination_state(mg_buffer* buffer, mg_tree* tree, int end, int start) {
    model_add_descriptor(MG_DESCRIPTOR_TERMINATION_STATE);
    dissect_parameter_list(buffer, tree, megaco_field_terminationstate, subtree_termination_state,
                           classify_termination_state, end, start);
}

void megaco_dissect_local_control(mg_buffer* buffer, mg_tree* tree, int end, int start) {
    model_add_descriptor(MG_DESCRIPTOR_LOCAL_CONTROL);
    dissect_parameter_list(buffer, tree, megaco_field_localcontroldescriptor, subtree_local_control,
                           classify_local_control, end, start);
}

void megaco_dissect_local(mg_buffer* buffer, mg_tree* tree, mg_packet_info* pinfo, int end, int start) {
    dissect_session_description(buffer, tree, pinfo, megaco_field_localdescriptor, subtree_local, end, start);
}

void megaco_dissect_remote(mg_buffer* buffer, mg_tree* tree, mg_packet_info* pinfo, int end, int start) {
    dissect_session_description(buffer, tree, pinfo, megaco_field_remotedescriptor, subtree_remote, end, start);
}
