// The walk over the contexts and commands of one transaction body.
//
// It follows no grammar: a context is found by the next '=' and the '{'
// after it, commands are cut at commas, and a comma ends the current command
// only when the braces counted between the command's start and that comma
// balance. A command starting with 'C' is the next context.
#include "descriptors/descriptors.h"
#include "dissect/dissect.h"
#include "dissect/scan.h"
#include "plugin/model.h"
#include "plugin/services.h"

namespace {

// Brace counts and cursors of the command being cut; they carry over from
// one comma to the next until the command is complete.
struct command_cut {
    int start = 0;  // the command's first byte
    int comma = 0;  // the ',' that may end it, or n
    int open_cursor = 0;
    int close_cursor = 0;
    int opens = 0;
    int closes = 0;
    int first_close = -1;  // the first '}' counted, once one is

    void begin_at(int position) {
        start = open_cursor = close_cursor = position;
        opens = closes = 0;
        first_close = -1;
    }
};

// cs: the context ID's first byte; cb: the '{' after it.
void add_context_id(mg_buffer* buffer, mg_tree* message_tree, megaco_string_adder adder, int cs, int cb) {
    int length = cb - cs;
    if (host_byte_at(buffer, cb - 1) == ' ') --length;
    const megaco_number none{0, false};
    switch (host_byte_at(buffer, cs)) {
        case '$':
            megaco_add_string_item(adder, message_tree, megaco_field_context, buffer, cs, 1, "Choose one");
            model_begin_action(buffer, cs, 1, MG_CONTEXT_CHOOSE, none);
            break;
        case '*':
            megaco_add_string_item(adder, message_tree, megaco_field_context, buffer, cs, 1, "All");
            model_begin_action(buffer, cs, 1, MG_CONTEXT_ALL, none);
            break;
        case '-':
            host_add_text_item(message_tree, buffer, cs, megaco_span_length(length), "Context: NULL");
            model_begin_action(buffer, cs, length, MG_CONTEXT_NULL, none);
            break;
        default:
            megaco_add_span_string(adder, message_tree, megaco_field_context, buffer, cs, length);
            if (megaco_model)
                model_begin_action(buffer, cs, length, MG_CONTEXT_NUMBER, megaco_read_number(buffer, cs, length));
            break;
    }
}

bool command_balances(mg_buffer* buffer, int n, const command_cut& cut);

// Moves the cut to the next comma and counts the braces before it; true
// when the braces balance, so the command ends at that comma.
bool command_complete_at_next_comma(mg_buffer* buffer, int n, command_cut& cut) {
    // A ',' inside a quoted string stands inside braces, where the counts
    // below never balance: it ends no command, as the ',' after it decides.
    const int comma = host_find_byte(buffer, cut.comma + 1, n, ',');
    cut.comma = comma == -1 ? n : comma;
    // A cursor at the message's end is left to the searches, which the host refuses.
    const int from = cut.open_cursor < cut.close_cursor ? cut.open_cursor : cut.close_cursor;
    const int to = cut.open_cursor < cut.close_cursor ? cut.close_cursor : cut.open_cursor;
    if (to < n && megaco_span_is_plain(from + 1, cut.comma - 1)) [[likely]] {
        // The same counts in place, looking no further than the comma.
        const mg_byte_view& view = megaco_view_of(buffer);
        const megaco_occurrences opens =
            megaco_count_in_view(view.data, view.length, cut.open_cursor + 1, cut.comma, '{');
        if (opens.count != 0) {
            cut.opens += opens.count;
            cut.open_cursor = opens.last;
        }
        if (cut.opens != 0) {
            const megaco_occurrences closes =
                megaco_count_in_view(view.data, view.length, cut.close_cursor + 1, cut.comma, '}');
            if (closes.count != 0) {
                if (cut.closes == 0) cut.first_close = closes.first;
                cut.closes += closes.count;
                cut.close_cursor = closes.last;
            }
        }
        return command_balances(buffer, n, cut);
    }
    for (;;) {
        const int open = megaco_find_mark(buffer, cut.open_cursor + 1, n, '{');
        if (open == -1 || open >= cut.comma) break;
        cut.open_cursor = open;
        ++cut.opens;
    }
    // A command without '{' never counts a '}': that one closes its context.
    while (cut.opens != 0) {
        const int close = megaco_find_mark(buffer, cut.close_cursor + 1, n, '}');
        if (close == -1 || close >= cut.comma) break;
        if (cut.closes == 0) cut.first_close = close;
        cut.close_cursor = close;
        ++cut.closes;
    }
    return command_balances(buffer, n, cut);
}

// Whether the braces counted up to the cut's comma balance, so the command
// ends there.
bool command_balances(mg_buffer* buffer, int n, const command_cut& cut) {
    if (cut.opens > cut.closes) return false;
    // A comma inside a termination ID list '[t1,t2]' stands before any '{'.
    if (cut.opens == 0) {
        const int bracket = megaco_find_within(buffer, cut.start, cut.comma - 1, '[');
        if (bracket != -1) {
            const int closing = host_find_byte(buffer, bracket, n, ']');
            if (closing > cut.comma) return false;
        }
    }
    return true;
}

// One past the last byte of the command header: before the body's first
// '{', before the context's '}' for a last command without body, or before
// the comma.
int command_header_end(mg_buffer* buffer, int n, const command_cut& cut) {
    if (cut.opens != 0) return skip_blanks_backward(buffer, host_find_byte(buffer, cut.start, n, '{') - 1);
    // Only a '}' before the comma counts.
    const int close = host_find_byte(buffer, cut.start, cut.comma - cut.start, '}');
    if (close != -1) return skip_blanks_backward(buffer, close - 1);
    return skip_blanks_backward(buffer, cut.comma - 1);
}

// What stands where a command may: a command, the next context, or a
// context property or audit (Topology/TP, Priority/PR, Emergency/EG,
// EmergencyOff/EGO, IEPSCall/IEPS, ContextAttr/CT, ContextAudit/CA).
enum class context_entry { command, next_context, topology, property };

context_entry classify_entry(mg_buffer* buffer, int n, int s) {
    const uint8_t first = host_byte_at(buffer, s);
    switch (first) {
        case 'C':
        case 'T':
        case 'P':
        case 'E':
        case 'I': break;
        default: return context_entry::command;
    }
    const uint8_t second = s + 1 < n ? host_byte_at(buffer, s + 1) : 0;
    switch (first) {
        case 'C':
            if (second == 'A' || second == 'T') return context_entry::property;
            // ContextAudit and ContextAttr; "Context" alone starts a context.
            if (second == 'o' && s + 7 < n && host_byte_at(buffer, s + 7) == 'A') return context_entry::property;
            return context_entry::next_context;
        case 'T': return second == 'P' || second == 'o' ? context_entry::topology : context_entry::command;
        case 'P': return second == 'R' || second == 'r' ? context_entry::property : context_entry::command;
        case 'E': return second == 'G' || second == 'm' ? context_entry::property : context_entry::command;
        default: return second == 'E' ? context_entry::property : context_entry::command;
    }
}

// What the model calls the property at s; classify_entry found it one.
mg_context_property property_kind(mg_buffer* buffer, int n, int s) {
    const uint8_t second = s + 1 < n ? host_byte_at(buffer, s + 1) : 0;
    switch (host_byte_at(buffer, s)) {
        case 'T': return MG_CONTEXT_PROPERTY_TOPOLOGY;
        case 'P': return MG_CONTEXT_PROPERTY_PRIORITY;
        case 'I': return MG_CONTEXT_PROPERTY_IEPS_CALL;
        case 'C':
            // CA and ContextAudit; CT and ContextAttr.
            if (second == 'A' || (second == 'o' && s + 8 < n && host_byte_at(buffer, s + 8) == 'u'))
                return MG_CONTEXT_PROPERTY_AUDIT;
            return MG_CONTEXT_PROPERTY_ATTRIBUTE;
        case 'E': {
            // EGO and EmergencyOff.
            const int after = second == 'G' ? s + 2 : s + 9;
            const bool off = after < n && host_byte_at(buffer, after) == 'O';
            return off ? MG_CONTEXT_PROPERTY_EMERGENCY_OFF : MG_CONTEXT_PROPERTY_EMERGENCY;
        }
        default: return MG_CONTEXT_PROPERTY_OTHER;
    }
}

// The last byte of a context property that is complete at the cut: its
// body's closing '}' when it has one, else the last byte before header_end.
int property_last_byte(mg_buffer* buffer, int n, const command_cut& cut, int header_end) {
    if (cut.opens == 0) return header_end - 1;
    int close = host_find_byte(buffer, cut.start, n, '{');
    for (int i = 0; i < cut.opens; ++i) close = megaco_find_mark(buffer, close + 1, n, '}');
    return close;
}

// The short-form command name at s. An 'M' without 'F' or 'V' is known but
// shows no name; any byte outside the table is not a command.
struct short_name {
    const char* name;
    bool known;
    mg_command_kind kind;
};

short_name short_form_name(mg_buffer* buffer, int s) {
    switch (host_byte_at(buffer, s)) {
        case 'A':
            switch (host_byte_at(buffer, s + 1)) {
                case 'C': return {"AuditCapability", true, MG_COMMAND_AUDIT_CAPABILITY};
                case 'V': return {"AuditValue", true, MG_COMMAND_AUDIT_VALUE};
                default: return {"Add", true, MG_COMMAND_ADD};
            }
        case 'M':
            switch (host_byte_at(buffer, s + 1)) {
                case 'F': return {"Modify", true, MG_COMMAND_MODIFY};
                case 'V': return {"Move", true, MG_COMMAND_MOVE};
                default: return {nullptr, true, MG_COMMAND_OTHER};
            }
        case 'N': return {"Notify", true, MG_COMMAND_NOTIFY};
        case 'S':
            if (host_byte_at(buffer, s + 1) == 'C') return {"ServiceChange", true, MG_COMMAND_SERVICE_CHANGE};
            return {"Subtract", true, MG_COMMAND_SUBTRACT};
        default: return {nullptr, false, MG_COMMAND_OTHER};
    }
}

// A termination ID item over [t, t + length).
[[gnu::always_inline]] inline void add_termination_id(mg_buffer* buffer, mg_tree* command_tree,
                                                      megaco_string_adder adder, int t, int length) {
    model_add_termination(buffer, t, length);
    switch (host_byte_at(buffer, t)) {
        case '$':
            megaco_add_string_item(adder, command_tree, megaco_field_termid, buffer, t, megaco_span_length(length),
                                   "WildCard any");
            break;
        case '*':
            megaco_add_string_item(adder, command_tree, megaco_field_termid, buffer, t, megaco_span_length(length),
                                   "WildCard all");
            break;
        default: megaco_add_span_string(adder, command_tree, megaco_field_termid, buffer, t, length); break;
    }
}

// The body runs from the command's first '{' to the '}' reached by counting
// as many '}' as '{' were counted.
struct command_body {
    int open, close;
};

command_body locate_command_body(mg_buffer* buffer, int n, int s, const command_cut& cut) {
    command_body body;
    body.open = host_find_byte(buffer, s, n, '{');
    // The cut counted every '}' before its comma: when each lies after the
    // body's '{' and they are as many as the '{', the last is the one sought.
    if (cut.closes == cut.opens && cut.first_close > body.open && body.open != -1) {
        body.close = cut.close_cursor;
        return body;
    }
    body.close = body.open;
    for (int i = 0; i < cut.opens; ++i) body.close = megaco_find_mark(buffer, body.close + 1, n, '}');
    return body;
}

void dissect_command_body(mg_buffer* buffer, mg_tree* command_tree, mg_packet_info* pinfo, int n, int s,
                          const command_cut& cut) {
    const command_body body = locate_command_body(buffer, n, s, cut);
    // An error descriptor in place of a command: the walk must begin at its 'E'.
    const int start = host_byte_at(buffer, s) == 'E' ? s - 1 : body.open;
    megaco_dissect_descriptors(buffer, command_tree, pinfo, start, body.close);
}

// Whether the audit command at s, whose termination ID is [t, t + length),
// returns what a context holds ('AV=C{t1,t2}', 'AuditValue = Context {...}'):
// the keyword stands where a termination ID would, and no termination may
// be named so. Out of line, as is the audit's walk below, so that the
// command walk stays small enough to inline.
[[gnu::noinline]] bool is_context_audit(mg_buffer* buffer, int n, int s, int t, int length) {
    if (length == 1) {
        if (host_byte_at(buffer, t) != 'C') return false;
    } else if (length != 7 || !megaco_text_at(buffer, n, t, "Context")) {
        return false;
    }
    if (host_byte_at(buffer, s) != 'A') return false;
    const uint8_t second = host_byte_at(buffer, s + 1);
    if (second == 'V' || second == 'C') return true;
    return megaco_text_at(buffer, n, s, "AuditValue") || megaco_text_at(buffer, n, s, "AuditCapability");
}

// A context audit's body: the terminations of the context, or the error
// that stands in their place.
[[gnu::noinline]] void dissect_context_audit(mg_buffer* buffer, mg_tree* command_tree, mg_packet_info* pinfo,
                                             megaco_string_adder adder, int n, int s, const command_cut& cut) {
    const command_body body = locate_command_body(buffer, n, s, cut);
    int entry = skip_blanks_forward(buffer, body.open + 1);
    // A termination ID may begin with 'E' but holds no '='.
    if (entry < body.close && host_byte_at(buffer, entry) == 'E' &&
        megaco_find_within(buffer, entry, body.close, '=') != -1) {
        megaco_dissect_descriptors(buffer, command_tree, pinfo, body.open, body.close);
        return;
    }
    while (entry < body.close) {
        int comma = megaco_find_within(buffer, entry, body.close - 1, ',');
        if (comma == -1) comma = body.close;
        add_termination_id(buffer, command_tree, adder, entry, skip_blanks_backward(buffer, comma - 1) - entry);
        entry = skip_blanks_forward(buffer, comma + 1);
    }
}

// Adds the command line of a complete command with its prefixes, name,
// termination ID and body; false when the command is not recognised, which
// ends the dissection of the message. Inlined into its one caller: out of
// line it cost about 100 instructions a message (callgrind, bench mix).
[[gnu::always_inline]] inline bool dissect_command(mg_buffer* buffer, mg_packet_info* pinfo, mg_tree* message_tree,
                                                   megaco_string_adder adder, bool short_form, int n, int cs,
                                                   const command_cut& cut, int header_end) {
    int s = cut.start;
    mg_item* line =
        host_add_field_item(message_tree, megaco_field_command_line, buffer, s, megaco_span_length(header_end - s));
    mg_tree* command_tree = host_open_subtree(line, subtree_command_line);
    unsigned flags = 0;
    if (host_byte_at(buffer, s) == 'O') {
        host_add_text_item(command_tree, buffer, s, 2, "O- indicates an optional command");
        s += 2;
        flags |= MG_COMMAND_OPTIONAL;
    }
    if (host_byte_at(buffer, s) == 'W') {
        host_add_text_item(command_tree, buffer, s, 2, "W- indicates a wildcarded response to a command");
        s += 2;
        flags |= MG_COMMAND_WILDCARD_RESPONSE;
    }

    // An error descriptor in place of a command has neither name nor termination ID.
    if (host_byte_at(buffer, s) != 'E') {
        const int equals = host_find_byte(buffer, s, n, '=');
        const int name_length = skip_blanks_backward(buffer, equals - 1) - s;
        if (short_form) {
            const short_name name = short_form_name(buffer, s);
            if (!name.known) {
                host_add_string_item(message_tree, megaco_field_error_frame, buffer, cs,
                                     megaco_span_length(cut.close_cursor + 1 - cs), "No Command detectable !");
                return false;
            }
            if (name.name)
                megaco_add_string_item(adder, command_tree, megaco_field_command, buffer, s,
                                       megaco_span_length(name_length), name.name);
            if (megaco_model)
                model_begin_command(buffer, cut.start, header_end - cut.start, name.kind, s, name_length, flags);
        } else {
            megaco_add_span_string(adder, command_tree, megaco_field_command, buffer, s, name_length);
            if (megaco_model)
                model_begin_command(buffer, cut.start, header_end - cut.start,
                                    megaco_command_kind(buffer, s, name_length), s, name_length, flags);
        }
        const int t = skip_blanks_forward(buffer, equals + 1);
        const int length = header_end - t;
        if ((length == 1 || length == 7) && cut.opens != 0 && is_context_audit(buffer, n, s, t, length)) {
            dissect_context_audit(buffer, command_tree, pinfo, adder, n, s, cut);
            return true;
        }
        add_termination_id(buffer, command_tree, adder, t, length);
    } else {
        // Its error is the action's.
        model_end_command();
    }

    if (cut.opens != 0) dissect_command_body(buffer, command_tree, pinfo, n, s, cut);
    return true;
}

}  // namespace

void megaco_dissect_contexts(mg_buffer* buffer, mg_packet_info* pinfo, mg_tree* message_tree,
                             megaco_string_adder string_adder, bool short_form, int position) {
    const int n = host_buffer_length(buffer);
    int context_search = position;

    for (;;) {
        const int equals = host_find_byte(buffer, context_search, n, '=');
        if (equals == -1) return;
        // cs: the context ID's first byte; cb: the '{' after it.
        const int cs = skip_blanks_forward(buffer, equals + 1);
        const int cb = host_find_byte(buffer, cs, n, '{');
        add_context_id(buffer, message_tree, string_adder, cs, cb);

        command_cut cut;
        cut.begin_at(skip_blanks_forward(buffer, cb + 1));
        cut.comma = cut.start;
        for (;;) {
            if (command_complete_at_next_comma(buffer, n, cut)) {
                const int header_end = command_header_end(buffer, n, cut);
                const context_entry entry = classify_entry(buffer, n, cut.start);
                if (entry == context_entry::next_context) break;
                if (entry == context_entry::command) {
                    if (!dissect_command(buffer, pinfo, message_tree, string_adder, short_form, n, cs, cut, header_end))
                        return;
                } else {
                    // Shown as written; the walk goes on with the next entry.
                    const int last = property_last_byte(buffer, n, cut, header_end);
                    if (entry == context_entry::topology)
                        megaco_dissect_topology(buffer, message_tree, last, cut.start);
                    else
                        megaco_add_span_text_line(message_tree, buffer, cut.start, last + 1 - cut.start);
                    if (megaco_model)
                        model_add_context_property(buffer, cut.start, last + 1 - cut.start,
                                                   property_kind(buffer, n, cut.start));
                }
                cut.begin_at(skip_blanks_forward(buffer, cut.comma + 1));
            }
            if (cut.comma >= n) return;
        }
        context_search = cut.start;
    }
}
