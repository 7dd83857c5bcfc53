// The walk over a BER MegacoMessage: one routine per kind of type of the
// module's tables, every element shown over its span. Items of the facts
// both encodings carry (transaction, its ID, context, command, termination
// ID, error) use the text protocol's fields, so one display filter finds a
// transaction in either; the rest are lines of "component: value".
//
// A fault (a length past the end, a missing component, a value outside its
// range) adds a megaco.ber.malformed item over the bytes at fault and then
// abandons the message through the host, which keeps what was added. An
// element the module does not know where the type is extensible is an
// extension addition of a later version: shown as such, not a fault.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "ber/ber.h"
#include "ber/module.h"
#include "ber/names.h"
#include "ber/quick_walk.h"
#include "ber/tlv.h"
#include "plugin/megaco.h"
#include "plugin/model.h"
#include "plugin/services.h"

namespace {

// The module's types nest at most about twenty deep; a walk deeper than
// this is a fault of the tables, never of the input, but costs nothing to bound.
constexpr int max_depth = 64;
constexpr int value_size = 192;

struct walk {
    mg_buffer* buffer;
    mg_packet_info* pinfo;
    const ber_module* module;
    // What the run reads, fixed for the message: without a tree no item is
    // made and no text formatted, but every element is still checked, so a
    // list marks the same messages malformed as a detail view does.
    bool shown = false;      // a tree is made
    bool all_texts = false;  // ... and every text of it is read (text lines among them)
    bool info_on = false;    // the info column is shown
    int depth = 0;
    // The transaction being walked: its kind, for the info column.
    const char* transaction_kind = nullptr;
    bool in_local_remote = false;
    // Inside a command's own termination IDs (not a topology's or a
    // statistic's): those are the shared megaco.termid items.
    bool in_command_terminations = false;
    bool in_ack = false;                // inside a TransactionAck, whose IDs are one range
    bool in_empty_descriptors = false;  // inside an audit reply's AuditDescriptor, for the model
    // For the model: the open command's flags, a reply's segment, the role
    // of the Local or Remote being walked.
    unsigned command_flags = 0;
    bool in_command = false;
    bool segment_seen = false, segment_last = false;
    long long segment_number = 0;
    int segment_start = 0, segment_length = 0;
    mg_sdp_role sdp_role = MG_SDP_LOCAL;
    // The host's SDP view of the Local or Remote being walked, when one is read.
    mg_sdp_lines* sdp_lines = nullptr;
    ber_info info{};
};

[[noreturn]] void abandon(walk& w, mg_tree* tree, int start, int length, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

void abandon(walk& w, mg_tree* tree, int start, int length, const char* format, ...) {
    char reason[value_size];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(reason, sizeof reason, format, arguments);
    va_end(arguments);
    host_add_string_item(tree, megaco_ber_field_malformed, w.buffer, start, length, reason);
    host_abandon_message(reason);
}

[[noreturn]] void abandon_fault(walk& w, mg_tree* tree, const ber_fault& fault) {
    if (fault.value >= 0) abandon(w, tree, fault.start, fault.length, "%s (%lld)", fault.reason, fault.value);
    abandon(w, tree, fault.start, fault.length, "%s", fault.reason);
}

ber_tlv read_element(walk& w, mg_tree* tree, int position, int limit) {
    ber_tlv tlv;
    ber_fault fault;
    if (!ber_read_element(w.buffer, position, limit, tlv, fault)) abandon_fault(w, tree, fault);
    return tlv;
}

int span(const ber_tlv& tlv) { return tlv.end - tlv.start; }
int content_length(const ber_tlv& tlv) { return tlv.content_end - tlv.content; }

// Each child of a constructed element in turn.
struct children {
    walk& w;
    mg_tree* tree;
    int at, end;
    bool next(ber_tlv& child) {
        if (at >= end) return false;
        child = read_element(w, tree, at, end);
        at = child.end;
        return true;
    }
};

children children_of(walk& w, mg_tree* tree, const ber_tlv& tlv) { return {w, tree, tlv.content, tlv.content_end}; }

void add_info(walk& w, const char* text) {
    if (!w.info_on) return;
    ber_info_add(w.info, text);
    host_column_set_text(w.pinfo->columns, MG_COLUMN_INFO, w.info.text);
}

// ---- primitive values

struct integer_value {
    bool fits;  // in a signed 64-bit number
    long long value;
};

integer_value read_integer(walk& w, mg_tree* tree, const ber_tlv& tlv, const char* label) {
    const int length = content_length(tlv);
    if (length == 0) abandon(w, tree, tlv.start, span(tlv), "%s: an INTEGER of no octets", label);
    const uint8_t first = host_byte_at(w.buffer, tlv.content);
    // Nine octets fit when the first only holds the sign of a positive number.
    if (length > 9 || (length == 9 && first != 0)) return {false, 0};
    unsigned long long value = (first & 0x80) ? ~0ull : 0ull;
    for (int i = 0; i < length; ++i) value = (value << 8) | host_byte_at(w.buffer, tlv.content + i);
    if (length == 9 && (value >> 63)) return {false, 0};
    return {true, static_cast<long long>(value)};
}

// The value of an INTEGER, checked against its range.
long long integer_in_range(walk& w, mg_tree* tree, const ber_tlv& tlv, const ber_type& type, const char* label) {
    if (tlv.constructed) abandon(w, tree, tlv.start, span(tlv), "%s: a constructed INTEGER", label);
    const integer_value v = read_integer(w, tree, tlv, label);
    const bool ranged = type.max >= type.min;
    if (!v.fits) {
        if (ranged)
            abandon(w, tree, tlv.start, span(tlv), "%s: an integer of %d octets, outside %lld..%lld", label,
                    content_length(tlv), type.min, type.max);
        return 0;
    }
    if (ranged && (v.value < type.min || v.value > type.max))
        abandon(w, tree, tlv.start, span(tlv), "%s: %lld outside %lld..%lld", label, v.value, type.min, type.max);
    return v.value;
}

// Octets as hexadecimal, "0x0a1b..."; a long string is cut with "...".
// Written digit by digit: a formatted print per octet cost a fifth of a
// detail view's instructions.
void hex_text(walk& w, const ber_tlv& tlv, char* out, int size) {
    static const char digits[] = "0123456789abcdef";
    int written = 0;
    out[written++] = '0';
    out[written++] = 'x';
    for (int at = tlv.content; at < tlv.content_end; ++at) {
        if (written + 6 >= size) {
            std::memcpy(out + written, "...", 3);
            written += 3;
            break;
        }
        const uint8_t byte = host_byte_at(w.buffer, at);
        out[written++] = digits[byte >> 4];
        out[written++] = digits[byte & 15];
    }
    out[written] = '\0';
}

// Text written piece by piece into a fixed buffer, cut where it is full:
// the mId and the info column are made for every message, and a formatted
// print of them cost more than the rest of a list's walk.
struct text_writer {
    char* out;
    int size;
    int length = 0;
    text_writer(char* buffer, int buffer_size) : out(buffer), size(buffer_size) { out[0] = '\0'; }
    void add(const char* text) {
        while (*text && length < size - 1) out[length++] = *text++;
        out[length] = '\0';
    }
    void add(char c) {
        if (length < size - 1) out[length++] = c;
        out[length] = '\0';
    }
    void add_decimal(long long value) {
        char digits[24];
        ber_decimal_text(value, digits);
        add(digits);
    }
    void add_hex(unsigned value) {  // as "%x"
        char digits[9];
        int count = 0;
        do {
            digits[count++] = "0123456789abcdef"[value & 15];
            value >>= 4;
        } while (value);
        while (count) add(digits[--count]);
    }
};

bool is_printable(walk& w, const ber_tlv& tlv) {
    for (int at = tlv.content; at < tlv.content_end; ++at) {
        const uint8_t byte = host_byte_at(w.buffer, at);
        if (byte < 0x20 || byte > 0x7e) return false;
    }
    return true;
}

// The printable form of a string's octets, with the host's escapes; the
// text lives in the host's arena.
const char* string_text(walk& w, const ber_tlv& tlv) {
    return host_printable_text(w.buffer, tlv.content, content_length(tlv));
}

// The value of a primitive element as its line shows it, checked as the
// module says. With out null the value is only checked: what a run shows
// no text of costs no formatting, and faults are found all the same.
void primitive_text(walk& w, mg_tree* tree, const ber_tlv& tlv, const ber_type& type, const char* label, char* out,
                    int size) {
    switch (type.kind) {
        case ber_kind::integer: {
            const long long value = integer_in_range(w, tree, tlv, type, label);
            if (out) ber_decimal_text(value, out);
            return;
        }
        case ber_kind::enumerated: {
            const integer_value v = read_integer(w, tree, tlv, label);
            for (int i = 0; v.fits && i < type.count; ++i) {
                const ber_enum_value& e = w.module->enums[type.first + i];
                if (e.value == v.value) {
                    if (out) std::snprintf(out, static_cast<std::size_t>(size), "%s (%d)", e.name, e.value);
                    return;
                }
            }
            if (!type.extensible || !v.fits)
                abandon(w, tree, tlv.start, span(tlv), "%s: no value %lld in %s", label, v.value, type.name);
            if (out)
                std::snprintf(out, static_cast<std::size_t>(size), "%lld (unknown: a later version's value)", v.value);
            return;
        }
        case ber_kind::boolean:
            if (content_length(tlv) != 1)
                abandon(w, tree, tlv.start, span(tlv), "%s: a BOOLEAN of %d octets", label, content_length(tlv));
            if (out)
                std::snprintf(out, static_cast<std::size_t>(size), "%s",
                              host_byte_at(w.buffer, tlv.content) ? "TRUE" : "FALSE");
            return;
        case ber_kind::null:
            if (content_length(tlv) != 0)
                abandon(w, tree, tlv.start, span(tlv), "%s: a NULL of %d octets", label, content_length(tlv));
            if (out) out[0] = '\0';
            return;
        default:
            if (!out) return;
            break;
    }
    switch (type.kind) {
        case ber_kind::ia5_string:
            std::snprintf(out, static_cast<std::size_t>(size), "\"%s\"", string_text(w, tlv));
            return;
        case ber_kind::object_identifier: {
            int written = 0;
            unsigned long long arc = 0;
            bool first = true;
            for (int at = tlv.content; at < tlv.content_end && written < size - 24; ++at) {
                const uint8_t byte = host_byte_at(w.buffer, at);
                arc = (arc << 7) | (byte & 0x7f);
                if (byte & 0x80) continue;
                if (first) {
                    const unsigned long long top = arc < 80 ? arc / 40 : 2;
                    written += std::snprintf(out + written, static_cast<std::size_t>(size - written), "%llu.%llu", top,
                                             arc - top * 40);
                    first = false;
                } else {
                    written += std::snprintf(out + written, static_cast<std::size_t>(size - written), ".%llu", arc);
                }
                arc = 0;
            }
            if (first) out[0] = '\0';
            return;
        }
        default:
            if (type.kind == ber_kind::octet_string && is_printable(w, tlv) && content_length(tlv) > 0 && type.max < 0)
                std::snprintf(out, static_cast<std::size_t>(size), "\"%s\"", string_text(w, tlv));
            else
                hex_text(w, tlv, out, size);
            return;
    }
}

// ---- the model

mg_transaction_kind model_transaction_kind(const char* kind) {
    if (std::strcmp(kind, "Reply") == 0) return MG_TRANSACTION_REPLY;
    if (std::strcmp(kind, "Pending") == 0) return MG_TRANSACTION_PENDING;
    if (std::strcmp(kind, "ResponseAck") == 0) return MG_TRANSACTION_RESPONSE_ACK;
    if (std::strcmp(kind, "SegmentReply") == 0) return MG_TRANSACTION_SEGMENT_REPLY;
    return MG_TRANSACTION_REQUEST;
}

mg_command_kind model_command_kind(const char* name) {
    static const struct {
        const char* name;
        mg_command_kind kind;
    } kinds[] = {
        {"Add", MG_COMMAND_ADD},
        {"Modify", MG_COMMAND_MODIFY},
        {"Subtract", MG_COMMAND_SUBTRACT},
        {"Move", MG_COMMAND_MOVE},
        {"AuditValue", MG_COMMAND_AUDIT_VALUE},
        {"AuditCapability", MG_COMMAND_AUDIT_CAPABILITY},
        {"Notify", MG_COMMAND_NOTIFY},
        {"ServiceChange", MG_COMMAND_SERVICE_CHANGE},
    };
    for (const auto& entry : kinds)
        if (std::strcmp(name, entry.name) == 0) return entry.kind;
    return MG_COMMAND_OTHER;
}

// The descriptor a component of a command holds, by the component's name;
// -1 for none.
int model_descriptor_kind(const char* component) {
    static const struct {
        const char* name;
        mg_descriptor_kind kind;
    } kinds[] = {
        {"mediaDescriptor", MG_DESCRIPTOR_MEDIA},
        {"streamParms", MG_DESCRIPTOR_STREAM},
        {"StreamDescriptor", MG_DESCRIPTOR_STREAM},
        {"localControlDescriptor", MG_DESCRIPTOR_LOCAL_CONTROL},
        {"localDescriptor", MG_DESCRIPTOR_LOCAL},
        {"remoteDescriptor", MG_DESCRIPTOR_REMOTE},
        {"termStateDescr", MG_DESCRIPTOR_TERMINATION_STATE},
        {"modemDescriptor", MG_DESCRIPTOR_MODEM},
        {"muxDescriptor", MG_DESCRIPTOR_MULTIPLEX},
        {"eventsDescriptor", MG_DESCRIPTOR_EVENTS},
        {"eventBufferDescriptor", MG_DESCRIPTOR_EVENT_BUFFER},
        {"signalsDescriptor", MG_DESCRIPTOR_SIGNALS},
        {"digitMapDescriptor", MG_DESCRIPTOR_DIGIT_MAP},
        {"auditDescriptor", MG_DESCRIPTOR_AUDIT},
        {"observedEventsDescriptor", MG_DESCRIPTOR_OBSERVED_EVENTS},
        {"statisticsDescriptor", MG_DESCRIPTOR_STATISTICS},
        {"packagesDescriptor", MG_DESCRIPTOR_PACKAGES},
        {"serviceChangeParms", MG_DESCRIPTOR_SERVICE_CHANGE},
        {"serviceChangeResParms", MG_DESCRIPTOR_SERVICE_CHANGE},
        {"topologyDescriptor", MG_DESCRIPTOR_TOPOLOGY},
        {"errorDescriptor", MG_DESCRIPTOR_ERROR},
    };
    for (const auto& entry : kinds)
        if (std::strcmp(component, entry.name) == 0) return entry.kind;
    return -1;
}

// An audit reply's empty descriptors are bits of one token: each bit set is
// a descriptor the reply holds, as the text encoding's bare "M", "E", ...
// are. The bits of AuditDescriptor.auditToken, from the first.
void model_audit_token_descriptors(walk& w, const ber_tlv& tlv) {
    static const mg_descriptor_kind by_bit[] = {
        MG_DESCRIPTOR_MULTIPLEX, MG_DESCRIPTOR_MODEM,        MG_DESCRIPTOR_MEDIA,      MG_DESCRIPTOR_EVENTS,
        MG_DESCRIPTOR_SIGNALS,   MG_DESCRIPTOR_DIGIT_MAP,    MG_DESCRIPTOR_STATISTICS, MG_DESCRIPTOR_OBSERVED_EVENTS,
        MG_DESCRIPTOR_PACKAGES,  MG_DESCRIPTOR_EVENT_BUFFER,
    };
    // The first content octet counts the unused bits of the last.
    const int bits = (content_length(tlv) - 1) * 8;
    for (int bit = 0; bit < bits && bit < static_cast<int>(sizeof by_bit / sizeof by_bit[0]); ++bit)
        if (host_byte_at(w.buffer, tlv.content + 1 + bit / 8) >> (7 - bit % 8) & 1) model_add_descriptor(by_bit[bit]);
}

// A context request's component as a context property; -1 for none.
int model_context_property(walk& w, const char* component, const ber_tlv& tlv) {
    if (std::strcmp(component, "priority") == 0) return MG_CONTEXT_PROPERTY_PRIORITY;
    if (std::strcmp(component, "emergency") == 0)
        return content_length(tlv) == 1 && host_byte_at(w.buffer, tlv.content) == 0 ? MG_CONTEXT_PROPERTY_EMERGENCY_OFF
                                                                                    : MG_CONTEXT_PROPERTY_EMERGENCY;
    if (std::strcmp(component, "topologyReq") == 0) return MG_CONTEXT_PROPERTY_TOPOLOGY;
    if (std::strcmp(component, "iepscallind") == 0) return MG_CONTEXT_PROPERTY_IEPS_CALL;
    if (std::strcmp(component, "contextProp") == 0) return MG_CONTEXT_PROPERTY_ATTRIBUTE;
    if (std::strcmp(component, "contextList") == 0) return MG_CONTEXT_PROPERTY_ATTRIBUTE;
    if (std::strcmp(component, "contextAttrAuditReq") == 0) return MG_CONTEXT_PROPERTY_AUDIT;
    return -1;
}

// A number of decimal digits in the message; false when there is none.
bool read_decimal(mg_buffer* buffer, int& at, int end, uint64_t& value) {
    const int start = at;
    value = 0;
    while (at < end && at - start < 19) {
        const uint8_t byte = host_byte_at(buffer, at);
        if (byte < '0' || byte > '9') break;
        value = value * 10 + (byte - '0');
        ++at;
    }
    return at > start;
}

int skip_word(mg_buffer* buffer, int at, int end) {
    while (at < end && host_byte_at(buffer, at) != ' ') ++at;
    while (at < end && host_byte_at(buffer, at) == ' ') ++at;
    return at;
}

// The SDP facts of one c= or m= line, read where its text lies in the
// value's octets: "IN IP4 192.0.2.1", "audio 4000 RTP/AVP 0 8".
void model_sdp_line(mg_buffer* buffer, char letter, int start, int end) {
    if (letter == 'c') {
        const int address = skip_word(buffer, skip_word(buffer, start, end), end);
        int address_end = address;
        while (address_end < end && host_byte_at(buffer, address_end) != ' ' &&
               host_byte_at(buffer, address_end) != '/')
            ++address_end;
        if (address_end > address) model_set_sdp_connection(buffer, address, address_end - address);
        return;
    }
    if (letter != 'm') return;
    int at = skip_word(buffer, start, end);
    uint64_t port = 0;
    const bool valid = read_decimal(buffer, at, end, port) && port <= 0xffff;
    model_add_sdp_media(buffer, start, end - start, static_cast<uint32_t>(port), valid);
    at = skip_word(buffer, skip_word(buffer, at, end), end);
    while (at < end) {
        uint64_t type = 0;
        const int word = at;
        if (read_decimal(buffer, at, end, type) && (at == end || host_byte_at(buffer, at) == ' ') && type <= 127)
            model_add_sdp_payload_type(static_cast<uint32_t>(type));
        at = skip_word(buffer, word, end);
    }
}

// ---- the walk

// marks: the ber_component flags of the component the value is, 0 for an element of a SEQUENCE OF.
void walk_value(walk& w, mg_tree* tree, const char* label, int type_index, const ber_tlv& tlv, uint8_t marks = 0);
void walk_choice(walk& w, mg_tree* tree, const char* label, int type_index, const ber_tlv& tlv);
ber_tlv unwrap(walk& w, mg_tree* tree, const ber_component& c, const ber_tlv& tlv);

// Items are made only where a tree is: without one the host would check
// each span and return nothing, and the walk's spans lie in the message by
// construction.
mg_item* add_string(const walk& w, mg_tree* tree, int field, mg_buffer* buffer, int start, int length,
                    const char* text) {
    return w.shown ? host_add_string_item(tree, field, buffer, start, length, text) : nullptr;
}
mg_tree* open_subtree(mg_item* item, int subtree) { return item ? host_open_subtree(item, subtree) : nullptr; }

// Whether an item of field is made and its text read.
bool wants(const walk& w, int field) { return w.shown && megaco_field_wanted(field); }

// A line "label: value"; value is looked at only where text lines are read.
mg_item* add_line(walk& w, mg_tree* tree, const ber_tlv& tlv, const char* label, const char* value) {
    if (!w.shown) return nullptr;
    if (!w.all_texts) return host_add_text_item(tree, w.buffer, tlv.start, span(tlv), "%s", "");
    if (value && value[0]) return host_add_text_item(tree, w.buffer, tlv.start, span(tlv), "%s: %s", label, value);
    return host_add_text_item(tree, w.buffer, tlv.start, span(tlv), "%s", label);
}

void unknown_addition(walk& w, mg_tree* tree, const ber_tlv& tlv, const ber_type& type) {
    if (!w.shown) return;
    char text[value_size];
    std::snprintf(text, sizeof text, "[%u] of %s, %d octets: an extension addition this version does not know", tlv.tag,
                  type.name, span(tlv));
    add_string(w, tree, megaco_ber_field_unknown, w.buffer, tlv.start, span(tlv), text);
}

// What a context ID stands for: NULL, CHOOSE ($) and ALL (*) are values of their own.
void context_text(long long id, char* out, int size) {
    if (id == 0)
        std::snprintf(out, static_cast<std::size_t>(size), "NULL");
    else if (id == 0xfffffffeLL)
        std::snprintf(out, static_cast<std::size_t>(size), "Choose one");
    else if (id == 0xffffffffLL)
        std::snprintf(out, static_cast<std::size_t>(size), "All");
    else
        ber_decimal_text(id, out);
}

// A TerminationID's wildcards and ID octets.
megaco_termination_id termination_id_parts(walk& w, mg_tree* tree, const ber_tlv& tlv) {
    megaco_termination_id id;
    megaco_termination_id_init(id);
    children list = children_of(w, tree, tlv);
    ber_tlv child;
    while (list.next(child)) {
        if (child.tag_class != ber_class_context) continue;
        if (child.tag == 0 && child.constructed) {
            children wildcards = children_of(w, tree, child);
            ber_tlv field;
            while (wildcards.next(field))
                if (content_length(field) == 1)
                    megaco_termination_id_add_wildcard(id, host_byte_at(w.buffer, field.content));
        } else if (child.tag == 1 && !child.constructed) {
            id.id_start = child.content;
            id.id_length = content_length(child);
        }
    }
    return id;
}

// A TerminationID's text per the level structure; tree gets its parts.
void walk_termination_id(walk& w, mg_tree* tree, const char* label, const ber_tlv& tlv, const ber_type& type,
                         uint8_t marks) {
    const megaco_termination_id id = termination_id_parts(w, tree, tlv);
    ber_tlv child;
    char text[value_size];
    text[0] = '\0';
    const bool command_termination = w.in_command_terminations || (marks & ber_command_terminations);
    if (command_termination ? wants(w, megaco_field_termid) || megaco_model : w.all_texts)
        megaco_termination_id_text(w.buffer, id, text, sizeof text);
    mg_item* item = command_termination ? add_string(w, tree, megaco_field_termid, w.buffer, tlv.start, span(tlv), text)
                                        : add_line(w, tree, tlv, label, text);
    if (command_termination) model_add_termination(w.buffer, tlv.start, span(tlv), text);
    mg_tree* subtree = open_subtree(item, subtree_ber);
    // The parts themselves, checked as any sequence.
    children parts = children_of(w, subtree, tlv);
    const ber_type& t = type;
    int last = -1;
    while (parts.next(child)) {
        if (child.tag_class != ber_class_context || child.tag >= t.count) {
            if (!t.extensible)
                abandon(w, subtree, child.start, span(child), "unexpected [%u] in TerminationID", child.tag);
            unknown_addition(w, subtree, child, t);
            continue;
        }
        const ber_component& c = w.module->components[t.first + child.tag];
        if (static_cast<int>(child.tag) <= last)
            abandon(w, subtree, child.start, span(child), "%s out of order in TerminationID", c.name);
        last = static_cast<int>(child.tag);
        walk_value(w, subtree, c.name, c.type, child, c.flags);
    }
}

// A command request's optional and wildcardReturn marks, which follow its
// command, read ahead for the model's command.
unsigned command_request_flags(walk& w, mg_tree* tree, const ber_tlv& tlv) {
    unsigned flags = 0;
    children list = children_of(w, tree, tlv);
    ber_tlv child;
    while (list.next(child)) {
        if (child.tag_class != ber_class_context) continue;
        if (child.tag == 1) flags |= MG_COMMAND_OPTIONAL;
        if (child.tag == 2) flags |= MG_COMMAND_WILDCARD_RESPONSE;
    }
    return flags;
}

void walk_sequence(walk& w, mg_tree* tree, const ber_type& type, const ber_tlv& tlv) {
    const bool context_request =
        megaco_model && (type.role == ber_role::action_request || type.role == ber_role::context_request);
    children list = children_of(w, tree, tlv);
    ber_tlv child;
    int next = 0;  // the first component that may still come
    while (list.next(child)) {
        int index = -1;
        if (child.tag_class == ber_class_context && child.tag < type.count) index = static_cast<int>(child.tag);
        if (index < 0) {
            if (!type.extensible)
                abandon(w, tree, child.start, span(child), "unexpected element [%u] in %s", child.tag, type.name);
            unknown_addition(w, tree, child, type);
            continue;
        }
        if (index < next) {
            abandon(w, tree, child.start, span(child), "%s out of order or repeated in %s",
                    w.module->components[type.first + index].name, type.name);
        }
        for (int skipped = next; skipped < index; ++skipped) {
            const ber_component& missing = w.module->components[type.first + skipped];
            if (!(missing.flags & (ber_optional | ber_addition)))
                abandon(w, tree, child.start, 0, "%s of %s missing", missing.name, type.name);
        }
        next = index + 1;
        const ber_component& c = w.module->components[type.first + index];
        if (context_request) {
            const int property = model_context_property(w, c.name, child);
            if (property >= 0)
                model_add_context_property(w.buffer, child.start, span(child),
                                           static_cast<mg_context_property>(property));
        }
        if (c.flags & ber_explicit)
            walk_choice(w, tree, c.name, c.type, unwrap(w, tree, c, child));
        else
            walk_value(w, tree, c.name, c.type, child, c.flags);
    }
    for (int rest = next; rest < type.count; ++rest) {
        const ber_component& missing = w.module->components[type.first + rest];
        if (!(missing.flags & (ber_optional | ber_addition)))
            abandon(w, tree, tlv.end, 0, "%s of %s missing", missing.name, type.name);
    }
}

void walk_sequence_of(walk& w, mg_tree* tree, const ber_type& type, const ber_tlv& tlv) {
    const ber_type& element = w.module->types[type.first];
    children list = children_of(w, tree, tlv);
    ber_tlv child;
    while (list.next(child)) {
        if (element.kind == ber_kind::choice) {
            walk_choice(w, tree, element.name, type.first, child);
            continue;
        }
        if (child.tag_class != ber_class_universal || child.tag != ber_universal_tag(element.kind))
            abandon(w, tree, child.start, span(child), "an element of %s expected, found a tag of class %u, number %u",
                    element.name, child.tag_class, child.tag);
        walk_value(w, tree, element.name, type.first, child);
    }
}

// The element inside an explicit tag: exactly one.
ber_tlv unwrap(walk& w, mg_tree* tree, const ber_component& c, const ber_tlv& tlv) {
    if (!tlv.constructed) abandon(w, tree, tlv.start, span(tlv), "%s: a CHOICE needs a constructed tag", c.name);
    children inner = children_of(w, tree, tlv);
    ber_tlv alternative;
    if (!inner.next(alternative)) abandon(w, tree, tlv.start, span(tlv), "%s: an empty CHOICE", c.name);
    if (inner.at < inner.end) abandon(w, tree, inner.at, inner.end - inner.at, "%s: more than one alternative", c.name);
    return alternative;
}

// The components or elements of a constructed value, without a line of its own.
void walk_contents(walk& w, mg_tree* tree, const char* label, int type_index, const ber_tlv& tlv, uint8_t marks) {
    const ber_type& type = w.module->types[type_index];
    if ((type.kind != ber_kind::sequence && type.kind != ber_kind::sequence_of) ||
        type.role == ber_role::error_descriptor) {
        walk_value(w, tree, label, type_index, tlv, marks);
        return;
    }
    if (!tlv.constructed)
        abandon(w, tree, tlv.start, span(tlv), "%s: %s needs a constructed element", label, type.name);
    if (type.kind == ber_kind::sequence)
        walk_sequence(w, tree, type, tlv);
    else
        walk_sequence_of(w, tree, type, tlv);
}

// An mId as the text encoding writes it: "[192.0.2.1]:2944", "<mgc.example>:2944",
// a device name as it is, "MTP{0a1b}".
void mid_text(walk& w, mg_tree* tree, const ber_component& alternative, const ber_tlv& tlv, char* out, int size) {
    text_writer text(out, size);
    if (!tlv.constructed) {
        if (std::strcmp(alternative.name, "mtpAddress") == 0) {
            char hex[64];
            hex_text(w, tlv, hex, sizeof hex);
            text.add("MTP{");
            text.add(hex + 2);
            text.add('}');
        } else {
            text.add(string_text(w, tlv));
        }
        return;
    }
    ber_tlv address{}, port{};
    bool has_address = false, has_port = false;
    children list = children_of(w, tree, tlv);
    ber_tlv child;
    while (list.next(child)) {
        if (child.tag_class != ber_class_context || child.constructed) continue;
        if (child.tag == 0) address = child, has_address = true;
        if (child.tag == 1) port = child, has_port = true;
    }
    if (!has_address) return;
    const int length = content_length(address);
    if (std::strcmp(alternative.name, "domainName") == 0) {
        text.add('<');
        text.add(string_text(w, address));
        text.add('>');
    } else if (length == 4) {
        text.add('[');
        for (int i = 0; i < 4; ++i) {
            if (i) text.add('.');
            text.add_decimal(host_byte_at(w.buffer, address.content + i));
        }
        text.add(']');
    } else if (length == 16) {
        text.add('[');
        for (int i = 0; i < 16; i += 2) {
            if (i) text.add(':');
            text.add_hex(static_cast<unsigned>(host_byte_at(w.buffer, address.content + i) << 8 |
                                               host_byte_at(w.buffer, address.content + i + 1)));
        }
        text.add(']');
    } else {
        char hex[64];
        hex_text(w, address, hex, sizeof hex);
        text.add(hex);
    }
    if (has_port) {
        const integer_value value = read_integer(w, tree, port, "portNumber");
        if (value.fits) {
            text.add(':');
            text.add_decimal(value.value);
        }
    }
}

void walk_choice(walk& w, mg_tree* tree, const char* label, int type_index, const ber_tlv& tlv) {
    const ber_type& type = w.module->types[type_index];
    if (tlv.tag_class != ber_class_context || tlv.tag >= type.count) {
        if (!type.extensible)
            abandon(w, tree, tlv.start, span(tlv), "%s: no alternative [%u] in %s", label, tlv.tag, type.name);
        unknown_addition(w, tree, tlv, type);
        return;
    }
    const ber_component& c = w.module->components[type.first + tlv.tag];
    // A transaction and a command are items of the shared fields, holding
    // what their alternative holds.
    const char* named = nullptr;
    int field = -1;
    if (type.role == ber_role::transaction) {
        named = ber_transaction_kind(c.name);
        field = megaco_field_transaction;
    } else if (type.role == ber_role::command || type.role == ber_role::command_reply) {
        named = ber_command_name(c.name);
        field = megaco_field_command;
    } else if (type.role == ber_role::message_body && std::strcmp(c.name, "messageError") == 0) {
        // As the text dissector shows a message-level error: in the place of a transaction.
        named = "Error";
        field = megaco_field_transaction;
        add_info(w, "Error");
    }
    if (type.role == ber_role::mid) {
        char text[value_size];
        mid_text(w, tree, c, tlv, text, sizeof text);
        // The sender's own mId is the shared fact; one a ServiceChange names is a line.
        const bool sender = std::strcmp(label, "mId") == 0;
        mg_item* item = sender ? add_string(w, tree, megaco_ber_field_mid, w.buffer, tlv.start, span(tlv), text)
                               : add_line(w, tree, tlv, label, text);
        if (sender) model_set_mid_text(w.buffer, tlv.start, span(tlv), text);
        walk_value(w, open_subtree(item, subtree_ber), c.name, c.type, tlv, c.flags);
        return;
    }
    if (!named) {
        if (c.flags & ber_explicit)
            walk_choice(w, tree, c.name, c.type, unwrap(w, tree, c, tlv));
        else
            walk_value(w, tree, c.name, c.type, tlv, c.flags);
        return;
    }
    mg_tree* subtree = open_subtree(add_string(w, tree, field, w.buffer, tlv.start, span(tlv), named), subtree_ber);
    const char* saved_kind = w.transaction_kind;
    const bool transaction = type.role == ber_role::transaction;
    const bool command = field == megaco_field_command;
    if (transaction) {
        w.transaction_kind = named;
        if (std::strcmp(named, "ResponseAck") == 0) add_info(w, "ResponseAck");
        model_begin_transaction(w.buffer, tlv.start, span(tlv), model_transaction_kind(named));
        w.segment_seen = w.segment_last = false;
    } else if (command) {
        model_begin_command(w.buffer, tlv.start, span(tlv), model_command_kind(named), tlv.start,
                            tlv.content - tlv.start, w.command_flags);
        w.in_command = true;
    }
    if (c.flags & ber_explicit)
        walk_choice(w, subtree, c.name, c.type, unwrap(w, subtree, c, tlv));
    else
        walk_contents(w, subtree, c.name, c.type, tlv, c.flags);
    if (transaction && w.segment_seen)
        model_set_segment(w.buffer, w.segment_start, w.segment_length, static_cast<uint32_t>(w.segment_number),
                          w.segment_last);
    if (command) {
        model_end_command();
        w.in_command = false;
    }
    w.transaction_kind = saved_kind;
}

// An acknowledged range shows as the text encoding writes it, "9" or
// "9-13", in one megaco.transid item over the whole TransactionAck.
void walk_transaction_ack(walk& w, mg_tree* tree, const ber_type& type, const ber_tlv& tlv) {
    long long ids[2] = {-1, -1};
    children list = children_of(w, tree, tlv);
    ber_tlv child;
    while (list.next(child))
        if (child.tag_class == ber_class_context && child.tag < 2 && !child.constructed && type.count >= 2)
            ids[child.tag] = integer_in_range(w, tree, child, w.module->types[w.module->components[type.first].type],
                                              w.module->components[type.first + child.tag].name);
    char text[48];
    if (ids[1] >= 0 && ids[0] >= 0)
        std::snprintf(text, sizeof text, "%lld-%lld", ids[0], ids[1]);
    else
        std::snprintf(text, sizeof text, "%lld", ids[0]);
    mg_item* item = add_string(w, tree, megaco_field_transid, w.buffer, tlv.start, span(tlv), text);
    const uint64_t first = static_cast<uint64_t>(ids[0] < 0 ? 0 : ids[0]);
    model_add_acked_range(w.buffer, tlv.start, span(tlv), {first, ids[0] >= 0},
                          {ids[1] >= 0 ? static_cast<uint64_t>(ids[1]) : first, ids[0] >= 0});
    const char* saved = w.transaction_kind;
    w.transaction_kind = nullptr;  // its parts are lines, not transaction IDs of their own
    w.in_ack = true;
    walk_sequence(w, open_subtree(item, subtree_ber), type, tlv);
    w.in_ack = false;
    w.transaction_kind = saved;
}

void walk_error_descriptor(walk& w, mg_tree* tree, const char* label, const ber_type& type, const ber_tlv& tlv) {
    // The code first, so the descriptor's item can show it.
    char code[24] = "";
    children list = children_of(w, tree, tlv);
    ber_tlv child;
    if (list.next(child) && child.tag_class == ber_class_context && child.tag == 0 && !child.constructed) {
        const ber_component& c = w.module->components[type.first];
        std::snprintf(code, sizeof code, "%lld", integer_in_range(w, tree, child, w.module->types[c.type], c.name));
    }
    (void)label;
    mg_item* item = add_string(w, tree, megaco_field_error, w.buffer, tlv.start, span(tlv), code);
    uint32_t number = MG_MODEL_NO_ERROR_CODE;
    if (code[0]) number = static_cast<uint32_t>(std::strtoul(code, nullptr, 10));
    model_add_error(w.buffer, tlv.start, span(tlv), number, nullptr);
    // The text, if any, follows the code: without its tag and length.
    if (list.next(child) && child.tag_class == ber_class_context && child.tag == 1 && !child.constructed)
        model_set_error_text(w.buffer, child.content, content_length(child));
    walk_sequence(w, open_subtree(item, subtree_ber), type, tlv);
}

void walk_value(walk& w, mg_tree* tree, const char* label, int type_index, const ber_tlv& tlv, uint8_t marks) {
    const ber_type& type = w.module->types[type_index];
    if (++w.depth > max_depth) abandon(w, tree, tlv.start, span(tlv), "nesting deeper than %d", max_depth);
    const bool constructed_kind =
        type.kind == ber_kind::sequence || type.kind == ber_kind::sequence_of || type.kind == ber_kind::choice;
    if (constructed_kind && !tlv.constructed)
        abandon(w, tree, tlv.start, span(tlv), "%s: %s needs a constructed element", label, type.name);
    if (!constructed_kind && tlv.constructed && type.kind != ber_kind::octet_string)
        abandon(w, tree, tlv.start, span(tlv), "%s: %s needs a primitive element", label, type.name);

    if (w.in_command && megaco_model) {
        const int descriptor = model_descriptor_kind(label);
        if (descriptor >= 0) model_add_descriptor(static_cast<mg_descriptor_kind>(descriptor));
    }
    if (type.kind == ber_kind::choice) {
        // Reached only as an element of a SEQUENCE OF: the element is the alternative.
        walk_choice(w, tree, label, type_index, tlv);
    } else if (constructed_kind) {
        if (type.role == ber_role::termination_id) {
            walk_termination_id(w, tree, label, tlv, type, marks);
        } else if (type.role == ber_role::error_descriptor) {
            walk_error_descriptor(w, tree, label, type, tlv);
        } else if (type.role == ber_role::transaction_ack) {
            walk_transaction_ack(w, tree, type, tlv);
        } else {
            mg_item* item = add_line(w, tree, tlv, label, nullptr);
            mg_tree* subtree = open_subtree(item, subtree_ber);
            const bool saved = w.in_local_remote;
            mg_sdp_lines* const saved_lines = w.sdp_lines;
            const bool saved_terminations = w.in_command_terminations;
            const unsigned saved_flags = w.command_flags;
            if (type.role == ber_role::local_remote) {
                w.in_local_remote = true;
                w.sdp_role = std::strcmp(label, "remoteDescriptor") == 0 ? MG_SDP_REMOTE : MG_SDP_LOCAL;
                w.sdp_lines = w.shown ? host_begin_sdp_lines(subtree, w.buffer, tlv.start, span(tlv)) : nullptr;
            }
            if (marks & ber_command_terminations) w.in_command_terminations = true;
            const bool saved_empty = w.in_empty_descriptors;
            if (megaco_model && w.in_command && std::strcmp(label, "emptyDescriptors") == 0)
                w.in_empty_descriptors = true;
            if (type.role == ber_role::property_parm && w.in_local_remote && (w.shown || megaco_model)) {
                char text[megaco_sdp_line_size];
                int text_length = 0;
                const megaco_sdp_value line =
                    megaco_ber_sdp_line(w.buffer, subtree, tlv.content, tlv.content_end, w.sdp_lines ? text : nullptr,
                                        sizeof text, &text_length);
                if (line.letter) model_sdp_line(w.buffer, line.letter, line.start, line.end);
                // The line's text is not in the message: what it shows spans the property.
                if (line.letter && w.sdp_lines)
                    host_add_sdp_line(w.sdp_lines, w.buffer, tlv.start, span(tlv), text, text_length);
            }
            if (w.in_local_remote && std::strcmp(type.name, "PropertyGroup") == 0)
                model_begin_sdp(w.buffer, tlv.start, span(tlv), w.sdp_role);
            if (type.role == ber_role::command_request) w.command_flags = command_request_flags(w, subtree, tlv);
            if (type.kind == ber_kind::sequence)
                walk_sequence(w, subtree, type, tlv);
            else
                walk_sequence_of(w, subtree, type, tlv);
            w.in_local_remote = saved;
            w.sdp_lines = saved_lines;
            w.in_command_terminations = saved_terminations;
            w.in_empty_descriptors = saved_empty;
            w.command_flags = saved_flags;
        }
    } else if (tlv.constructed) {
        char text[value_size];
        text[0] = '\0';
        if (w.all_texts) std::snprintf(text, sizeof text, "(constructed, %d octets)", content_length(tlv));
        add_line(w, tree, tlv, label, text);
    } else {
        char text[value_size];
        if (type.role == ber_role::pkgd_name) {
            if (wants(w, megaco_ber_field_name)) {
                megaco_ber_pkgd_name_text(w.buffer, tlv.content, content_length(tlv), label, text, sizeof text);
                add_string(w, tree, megaco_ber_field_name, w.buffer, tlv.start, span(tlv), text);
            } else if (w.shown) {
                add_string(w, tree, megaco_ber_field_name, w.buffer, tlv.start, span(tlv), "");
            }
        } else {
            // A transaction ID's text goes to the info column and a
            // version's to its item whatever is read; other lines' texts
            // only where they are read.
            const bool named = type.role == ber_role::transaction_id || type.role == ber_role::context_id ||
                               type.role == ber_role::version;
            primitive_text(w, tree, tlv, type, label, named || w.all_texts ? text : nullptr, sizeof text);
            if (w.in_empty_descriptors && type.kind == ber_kind::bit_string && content_length(tlv) > 0)
                model_audit_token_descriptors(w, tlv);
            if (type.role == ber_role::transaction_id && !w.in_ack) {
                add_string(w, tree, megaco_field_transid, w.buffer, tlv.start, span(tlv), text);
                model_set_transaction_id(w.buffer, tlv.start, span(tlv),
                                         {static_cast<uint64_t>(integer_in_range(w, tree, tlv, type, label)), true});
                if (w.transaction_kind && w.info_on) {
                    char info[value_size];
                    text_writer line(info, sizeof info);
                    line.add(text);
                    line.add(' ');
                    line.add(w.transaction_kind);
                    add_info(w, info);
                }
            } else if (type.role == ber_role::context_id) {
                char context[32];
                const long long id = integer_in_range(w, tree, tlv, type, label);
                context_text(id, context, sizeof context);
                // Only an action's own context is the shared fact; a context
                // list's entries are lines.
                if (!(marks & ber_action_context)) {
                    add_line(w, tree, tlv, label, context);
                } else {
                    add_string(w, tree, megaco_field_context, w.buffer, tlv.start, span(tlv), context);
                    const mg_context_kind kind = id == 0              ? MG_CONTEXT_NULL
                                                 : id == 0xfffffffeLL ? MG_CONTEXT_CHOOSE
                                                 : id == 0xffffffffLL ? MG_CONTEXT_ALL
                                                                      : MG_CONTEXT_NUMBER;
                    model_begin_action(w.buffer, tlv.start, span(tlv), kind, {static_cast<uint64_t>(id), true});
                }
            } else if (type.role == ber_role::version) {
                add_string(w, tree, megaco_field_version, w.buffer, tlv.start, span(tlv), text);
                model_set_version(w.buffer, tlv.start, span(tlv),
                                  static_cast<uint32_t>(integer_in_range(w, tree, tlv, type, label)));
            } else {
                add_line(w, tree, tlv, label, text);
                if (type.role == ber_role::segment_number) {
                    w.segment_seen = true;
                    w.segment_number = integer_in_range(w, tree, tlv, type, label);
                    w.segment_start = tlv.start;
                    w.segment_length = span(tlv);
                } else if (!megaco_model) {
                } else if (std::strcmp(label, "segmentationComplete") == 0) {
                    w.segment_last = true;
                } else if (std::strcmp(label, "immAckRequired") == 0) {
                    model_set_transaction_flags(MG_TRANSACTION_IMMEDIATE_ACK);
                }
            }
        }
    }
    --w.depth;
}

// The version a message names, read ahead so the right module walks it;
// 3 (the latest) when it cannot be read, the walk then finds the fault.
int peek_version(mg_buffer* buffer, int n) {
    ber_tlv message, part, version;
    ber_fault fault;
    if (!ber_read_element(buffer, 0, n, message, fault) || !message.constructed) return 3;
    if (!ber_read_element(buffer, message.content, message.content_end, part, fault)) return 3;
    if (part.tag_class == ber_class_context && part.tag == 0 &&
        !ber_read_element(buffer, part.end, message.content_end, part, fault))
        return 3;
    if (part.tag_class != ber_class_context || part.tag != 1 || !part.constructed) return 3;
    if (!ber_read_element(buffer, part.content, part.content_end, version, fault) || version.constructed ||
        version.content_end - version.content != 1)
        return 3;
    return host_byte_at(buffer, version.content);
}

// Whether the items this run reads are at most those of the shared
// transaction fields (megaco.transid, megaco.command, megaco.termid): the
// quick walk gathers those, and no other item of the walk is read.
bool only_transaction_fields_wanted() {
    if (megaco_every_field_wanted()) return false;
    for (const int field : {megaco_ber_protocol, megaco_ber_field_mid, megaco_ber_field_name, megaco_ber_field_sdp,
                            megaco_ber_field_unknown, megaco_ber_field_malformed, megaco_field_transaction,
                            megaco_field_context, megaco_field_version, megaco_field_error})
        if (megaco_field_wanted(field)) return false;
    return true;
}

// The items the quick walk gathered, made as the full walk makes them: the
// same fields, spans, texts and subtrees, in the same order.
void make_items(walk& w, mg_tree* tree, const ber_items& items) {
    mg_tree* parents[4] = {tree};
    int depth = 0;
    for (int i = 0; i < items.count; ++i) {
        const ber_item_event& event = items.events[i];
        char text[value_size];
        switch (event.kind) {
            case ber_item_event::transaction_id:
                ber_decimal_text(event.first, text);
                add_string(w, parents[depth], megaco_field_transid, w.buffer, event.start, event.length, text);
                break;
            case ber_item_event::acked: {
                const int written = ber_decimal_text(event.first, text);
                if (event.last >= 0 && event.first >= 0) {
                    text[written] = '-';
                    ber_decimal_text(event.last, text + written + 1);
                }
                open_subtree(
                    add_string(w, parents[depth], megaco_field_transid, w.buffer, event.start, event.length, text),
                    subtree_ber);
                break;
            }
            case ber_item_event::command: {
                mg_tree* subtree = open_subtree(add_string(w, parents[depth], megaco_field_command, w.buffer,
                                                           event.start, event.length, event.name),
                                                subtree_ber);
                // Commands hold no commands; a deeper one would be a fault of the gathering.
                if (depth + 1 < static_cast<int>(sizeof parents / sizeof parents[0])) parents[++depth] = subtree;
                break;
            }
            case ber_item_event::command_end:
                if (depth > 0) --depth;
                break;
            case ber_item_event::local_remote: {
                // Read by the full walk, as any Local or Remote is: it hands each one on.
                const ber_tlv tlv = read_element(w, parents[depth], event.start, event.start + event.length);
                walk_value(w, parents[depth], event.name, event.type, tlv, event.marks);
                break;
            }
            case ber_item_event::termination_id: {
                text[0] = '\0';
                if (wants(w, megaco_field_termid)) {
                    const ber_tlv tlv = read_element(w, parents[depth], event.start, event.start + event.length);
                    megaco_termination_id_text(w.buffer, termination_id_parts(w, parents[depth], tlv), text,
                                               sizeof text);
                }
                open_subtree(
                    add_string(w, parents[depth], megaco_field_termid, w.buffer, event.start, event.length, text),
                    subtree_ber);
                break;
            }
        }
    }
}

bool quick_walk(walk& w) {
    const mg_byte_view& view = megaco_view_of(w.buffer);
    return ber_quick_walk(view.data, view.length, *w.module, w.info_on ? &w.info : nullptr, nullptr);
}

// Apart from the list's: its items take room a list need not clear.
[[gnu::noinline]] bool quick_walk_with_items(walk& w, mg_tree* tree) {
    const mg_byte_view& view = megaco_view_of(w.buffer);
    ber_items items;
    if (!ber_quick_walk(view.data, view.length, *w.module, w.info_on ? &w.info : nullptr, &items)) return false;
    make_items(w, open_subtree(host_add_field_item(tree, megaco_ber_protocol, w.buffer, 0, view.length), subtree_ber),
               items);
    return true;
}

}  // namespace

const char* ber_transaction_kind(const char* alternative) {
    if (std::strcmp(alternative, "transactionRequest") == 0) return "Request";
    if (std::strcmp(alternative, "transactionPending") == 0) return "Pending";
    if (std::strcmp(alternative, "transactionReply") == 0) return "Reply";
    if (std::strcmp(alternative, "transactionResponseAck") == 0) return "ResponseAck";
    if (std::strcmp(alternative, "segmentReply") == 0) return "SegmentReply";
    return nullptr;
}

// The command's name as the text encoding writes it in full.
const char* ber_command_name(const char* alternative) {
    static const struct {
        const char* prefix;
        const char* name;
    } names[] = {
        {"add", "Add"},
        {"move", "Move"},
        {"mod", "Modify"},
        {"subtract", "Subtract"},
        {"auditCap", "AuditCapability"},
        {"auditValue", "AuditValue"},
        {"notify", "Notify"},
        {"serviceChange", "ServiceChange"},
    };
    for (const auto& entry : names)
        if (std::strncmp(alternative, entry.prefix, std::strlen(entry.prefix)) == 0) return entry.name;
    return nullptr;
}

void megaco_ber_dissect_message(mg_buffer* buffer, mg_packet_info* pinfo, mg_tree* tree) {
    const int n = host_buffer_length(buffer);
    megaco_model_begin(pinfo);
    mg_column_set* columns = pinfo ? pinfo->columns : nullptr;
    host_column_set_text(columns, MG_COLUMN_PROTOCOL, "MEGACO/BER");
    const int version = peek_version(buffer, n);
    walk w{buffer, pinfo, &ber_modules[version >= 1 && version <= 3 ? version - 1 : 2]};
    w.shown = tree != nullptr;
    w.all_texts = w.shown && megaco_every_field_wanted();
    w.info_on = columns && host_column_is_enabled(columns, MG_COLUMN_INFO);
    if (!megaco_model && (!tree || only_transaction_fields_wanted())) {
        // Nothing to show but the columns and a few shared items: the quick
        // walk, the full one only for a message it does not take (which
        // then says why).
        if (tree ? quick_walk_with_items(w, tree) : quick_walk(w)) {
            if (w.info.length) host_column_set_text(columns, MG_COLUMN_INFO, w.info.text);
            return;
        }
        w.info = ber_info{};
    }
    mg_item* top = host_add_field_item(tree, megaco_ber_protocol, buffer, 0, n);
    mg_tree* message_tree = open_subtree(top, subtree_ber);
    const ber_tlv message = read_element(w, message_tree, 0, n);
    if (message.tag_class != ber_class_universal || message.tag != 16 || !message.constructed)
        abandon(w, message_tree, 0, message.content - message.start, "a MegacoMessage begins with a SEQUENCE tag");
    if (message.end < n)
        host_add_text_item(message_tree, buffer, message.end, n - message.end, "%d octets after the message",
                           n - message.end);
    walk_sequence(w, message_tree, w.module->types[0], message);
}

bool megaco_message_is_text(mg_buffer* buffer) {
    const int n = host_buffer_length(buffer);
    int at = 0;
    for (;;) {
        while (at < n) {
            const uint8_t byte = host_byte_at(buffer, at);
            if (byte != ' ' && byte != '\t' && byte != '\r' && byte != '\n') break;
            ++at;
        }
        if (at >= n || host_byte_at(buffer, at) != ';') break;
        const int end = host_find_byte(buffer, at, n - at, '\n');
        if (end == -1) return false;
        at = end + 1;
    }
    if (at >= n) return false;
    const uint8_t byte = host_byte_at(buffer, at);
    return byte == 'M' || byte == 'm' || byte == '!' || byte == 'A' || byte == 'a';
}
