#include "ber/quick_walk.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// As the full walk bounds it (ber/walk.cpp).
constexpr int max_depth = 64;

// What the walk needs of the module beyond its tables, worked out once:
// the components a sequence cannot do without, as bits, and the name a
// transaction's, a command's or the message error's alternative is shown by.
struct module_marks {
    bool usable = true;                 // every sequence has fewer than 32 components
    std::vector<uint32_t> required;     // by type
    std::vector<const char*> shown_as;  // by component
    std::vector<uint8_t> leaf;          // by type: how a value of it is checked where it is a component
    // By sequence and context identifier octet (0x80 to 0xbf): the
    // component it begins, plus one, where its form (primitive or
    // constructed) is one the component's value may take; wrong_form
    // where it is not; 0 where it is no component (an extension addition).
    std::vector<uint8_t> slots;
};

constexpr int slot_count = 64;
constexpr uint8_t wrong_form = 0xff;

// Whether a value of the component may be an element of the given form, as the full walk reads it.
bool form_fits(const ber_module& module, const ber_component& c, bool constructed) {
    const ber_kind kind = module.types[c.type].kind;
    if (c.flags & ber_explicit) return constructed;
    if (kind == ber_kind::sequence || kind == ber_kind::sequence_of || kind == ber_kind::choice) return constructed;
    return kind == ber_kind::octet_string || !constructed;
}

// Values checked where they are found, without a call: most elements are
// such leaves, and the general value's dispatch cost more than the check.
enum : uint8_t {
    leaf_none,       // a value of its own (constructed, or a role the walk reads)
    leaf_any,        // an OCTET STRING: any element, primitive or constructed
    leaf_primitive,  // a string of another kind: a primitive element
    leaf_integer,    // an INTEGER of no role: a primitive element in its range
};

uint8_t leaf_of(const ber_type& type) {
    if (type.role != ber_role::none && type.role != ber_role::pkgd_name && type.role != ber_role::error_code)
        return leaf_none;
    switch (type.kind) {
        case ber_kind::octet_string: return leaf_any;
        case ber_kind::ia5_string:
        case ber_kind::bit_string:
        case ber_kind::object_identifier: return leaf_primitive;
        case ber_kind::integer: return leaf_integer;
        default: return leaf_none;
    }
}

module_marks marks_of(const ber_module& module) {
    module_marks marks;
    int components = 0;
    for (int i = 0; i < module.type_count; ++i) {
        const ber_type& type = module.types[i];
        if (type.kind == ber_kind::sequence || type.kind == ber_kind::choice)
            components = std::max(components, type.first + type.count);
    }
    marks.required.assign(static_cast<std::size_t>(module.type_count), 0);
    marks.shown_as.assign(static_cast<std::size_t>(components), nullptr);
    marks.leaf.assign(static_cast<std::size_t>(module.type_count), leaf_none);
    marks.slots.assign(static_cast<std::size_t>(module.type_count) * slot_count, 0);
    for (int i = 0; i < module.type_count; ++i) {
        const ber_type& type = module.types[i];
        marks.leaf[static_cast<std::size_t>(i)] = leaf_of(type);
        if (type.kind != ber_kind::sequence && type.kind != ber_kind::choice) continue;
        if (type.kind == ber_kind::sequence && type.count >= 32) marks.usable = false;
        for (int k = 0; k < type.count; ++k) {
            const ber_component& c = module.components[type.first + k];
            // The full walk reads a TerminationID's parts as values, never unwrapped.
            if (type.role == ber_role::termination_id && (c.flags & ber_explicit)) marks.usable = false;
            if (type.kind == ber_kind::sequence && k < 32 && !(c.flags & (ber_optional | ber_addition)))
                marks.required[static_cast<std::size_t>(i)] |= 1u << k;
            const char* shown = nullptr;
            if (type.role == ber_role::transaction)
                shown = ber_transaction_kind(c.name);
            else if (type.role == ber_role::command || type.role == ber_role::command_reply)
                shown = ber_command_name(c.name);
            else if (type.role == ber_role::message_body && std::strcmp(c.name, "messageError") == 0)
                shown = "Error";
            marks.shown_as[static_cast<std::size_t>(type.first + k)] = shown;
            if (type.kind != ber_kind::sequence || k >= 31) continue;
            for (const bool constructed : {false, true})
                marks.slots[static_cast<std::size_t>(i) * slot_count + (constructed ? 0x20u : 0u) +
                            static_cast<unsigned>(k)] =
                    form_fits(module, c, constructed) ? static_cast<uint8_t>(k + 1) : wrong_form;
        }
    }
    return marks;
}

const module_marks& marks_for(const ber_module& module) {
    static const module_marks all[3] = {marks_of(ber_modules[0]), marks_of(ber_modules[1]), marks_of(ber_modules[2])};
    return all[&module - ber_modules];
}

// An element of the common form: its identifier octet holds the tag.
struct element {
    int start, content, end;
    uint8_t identifier;
    unsigned tag() const { return identifier & 0x1fu; }
    bool context() const { return (identifier >> 6) == 2; }
    bool universal() const { return (identifier >> 6) == 0; }
    bool constructed() const { return (identifier & 0x20) != 0; }
    int length() const { return end - content; }
};

struct quick {
    const uint8_t* data;
    const ber_type* types;
    const ber_component* components;
    const ber_enum_value* enums;
    const module_marks* marks;
    ber_info* info;
    ber_items* items;
    const char* transaction_kind = nullptr;
    bool in_ack = false;
    bool in_command_terminations = false;  // inside a command's own list of TerminationIDs
    bool local_remote_named = false;       // the Local or Remote about to be read is a named component
    int depth = 0;
};

// One item more; false when there is no room left.
[[gnu::noinline]] bool add_item(quick& q, ber_item_event::kind_t kind, const element& e, const char* name = nullptr,
                                long long first = 0, long long last = -1, int type = 0, uint8_t marks = 0) {
    if (q.items->count == ber_items::capacity) return false;
    q.items->events[q.items->count++] = {kind, name, e.start, e.end - e.start, first, last, type, marks};
    return true;
}

// The element at at, ending by limit (limit within the message): false for
// a fault and for the forms left to the full walk (a tag of 31 or more, an
// indefinite length, one of four length octets).
inline bool read(const quick& q, int at, int limit, element& e) {
    if (limit - at < 2) return false;
    const uint8_t identifier = q.data[at];
    if ((identifier & 0x1f) == 0x1f) return false;
    const uint8_t first = q.data[at + 1];
    int content = at + 2, length = first;
    if (first >= 0x80) {
        const int octets = first & 0x7f;
        if (octets == 0 || octets > 3 || limit - content < octets) return false;
        length = 0;
        for (int i = 0; i < octets; ++i) length = length << 8 | q.data[content++];
    }
    if (length > limit - content) return false;
    e = {at, content, content + length, identifier};
    return true;
}

// An INTEGER's value where it fits in a signed 64-bit number; at least one octet.
struct integer_value {
    bool fits;
    long long value;
};
inline integer_value read_integer(const quick& q, const element& e) {
    const int length = e.length();
    const uint8_t first = q.data[e.content];
    if (length > 9 || (length == 9 && first != 0)) return {false, 0};
    unsigned long long bits = (first & 0x80) ? ~0ull : 0ull;
    for (int i = 0; i < length; ++i) bits = bits << 8 | q.data[e.content + i];
    if (length == 9 && (bits >> 63)) return {false, 0};
    return {true, static_cast<long long>(bits)};
}

// An INTEGER as the full walk reads it: false where it finds a fault.
inline bool integer(const quick& q, const element& e, const ber_type& type, long long& value) {
    if (e.length() == 0) return false;
    const integer_value v = read_integer(q, e);
    const bool ranged = type.max >= type.min;
    value = v.value;
    if (!v.fits) return !ranged;
    return !ranged || (v.value >= type.min && v.value <= type.max);
}

template <bool gather>
bool value(quick& q, int type_index, const element& e, uint8_t marks = 0);
template <bool gather>
bool choice(quick& q, int type_index, const element& e);

// A component's value: a leaf checked here, as value() would (its depth
// included), anything else by value().
template <bool gather>
inline bool component(quick& q, int type_index, const element& e, uint8_t marks) {
    const uint8_t leaf = q.marks->leaf[static_cast<std::size_t>(type_index)];
    if (leaf == leaf_none || q.depth >= max_depth) return value<gather>(q, type_index, e, marks);
    if (leaf == leaf_any) return true;
    if (e.constructed()) return false;
    long long number;
    return leaf == leaf_primitive || integer(q, e, q.types[type_index], number);
}

uint32_t required_of(const quick& q, int type_index) { return q.marks->required[static_cast<std::size_t>(type_index)]; }

// required: the components that must come, as bits; a TerminationID's
// parts are read in order with none required.
template <bool gather>
bool sequence(quick& q, int type_index, const element& e, uint32_t required) {
    const ber_type& type = q.types[type_index];
    int next = 0;
    uint32_t left = required;  // those still to come: none below next
    const uint8_t* slots = q.marks->slots.data() + static_cast<std::size_t>(type_index) * slot_count;
    element child;
    for (int at = e.content; at < e.end; at = child.end) {
        if (!read(q, at, e.end, child)) return false;
        const unsigned slot = child.identifier - 0x80u;
        const uint8_t found = slot < slot_count ? slots[slot] : 0;
        if (found == 0) {
            if (!type.extensible) return false;
            continue;
        }
        if (found == wrong_form) return false;
        const int index = found - 1;
        // Out of order, repeated, or past a component that must come.
        if (index < next || (left & ((1u << index) - 1))) return false;
        next = index + 1;
        left &= ~((2u << index) - 1);  // 2u << 31 is 0: every bit cleared
        const ber_component& c = q.components[type.first + index];
        if (c.flags & ber_explicit) {
            element inner;
            if (!child.constructed() || child.content >= child.end || !read(q, child.content, child.end, inner) ||
                inner.end < child.end || !choice<gather>(q, c.type, inner))
                return false;
        } else if (gather && q.types[c.type].role == ber_role::local_remote) {
            q.local_remote_named = true;
            if (!add_item(q, ber_item_event::local_remote, child, c.name, 0, -1, c.type, c.flags) ||
                !value<gather>(q, c.type, child, c.flags))
                return false;
        } else if (!component<gather>(q, c.type, child, c.flags)) {
            return false;
        }
    }
    return left == 0;
}

template <bool gather>
bool sequence_of(quick& q, int type_index, const element& e) {
    const int element_index = q.types[type_index].first;
    const ber_type& element_type = q.types[element_index];
    const bool alternatives = element_type.kind == ber_kind::choice;
    const unsigned tag = ber_universal_tag(element_type.kind);
    element child;
    for (int at = e.content; at < e.end; at = child.end) {
        if (!read(q, at, e.end, child)) return false;
        if (alternatives) {
            if (!choice<gather>(q, element_index, child)) return false;
        } else if (!child.universal() || child.tag() != tag || !component<gather>(q, element_index, child, 0)) {
            return false;
        }
    }
    return true;
}

// A transaction's ID shown with its kind, "9 Request", as the full walk writes it.
void add_transaction_info(ber_info& info, long long id, const char* kind) {
    char text[48];
    int written = ber_decimal_text(id, text);
    text[written++] = ' ';
    while (*kind && written < static_cast<int>(sizeof text) - 1) text[written++] = *kind++;
    text[written] = '\0';
    ber_info_add(info, text);
}

template <bool gather>
bool primitive(quick& q, const ber_type& type, const element& e) {
    long long number = 0;
    switch (type.kind) {
        case ber_kind::integer:
            if (!integer(q, e, type, number)) return false;
            break;
        case ber_kind::enumerated: {
            if (e.length() == 0) return false;
            const integer_value v = read_integer(q, e);
            if (!v.fits) return false;
            const ber_enum_value* values = q.enums + type.first;
            for (int i = 0; i < type.count; ++i)
                if (values[i].value == v.value) return true;
            // A later version's value, where the type is extensible.
            return type.extensible != 0;
        }
        case ber_kind::boolean:
            if (e.length() != 1) return false;
            break;
        case ber_kind::null:
            if (e.length() != 0) return false;
            break;
        default: break;
    }
    switch (type.role) {
        case ber_role::transaction_id:
        case ber_role::context_id:
        case ber_role::version:
        case ber_role::segment_number:
            // The full walk reads these as INTEGERs whatever their kind; the module makes each one.
            if (type.kind != ber_kind::integer) return false;
            if (type.role != ber_role::transaction_id || q.in_ack) return true;
            if (q.transaction_kind && q.info) add_transaction_info(*q.info, number, q.transaction_kind);
            return !gather || add_item(q, ber_item_event::transaction_id, e, nullptr, number);
        default: return true;
    }
}

// An mId's address and port, as the full walk reads them for its text.
bool mid_parts(const quick& q, const element& e) {
    if (!e.constructed()) return true;
    bool has_address = false, has_port = false;
    element port{}, child;
    for (int at = e.content; at < e.end; at = child.end) {
        if (!read(q, at, e.end, child)) return false;
        if (!child.context() || child.constructed()) continue;
        if (child.tag() == 0) has_address = true;
        if (child.tag() == 1) port = child, has_port = true;
    }
    return !(has_address && has_port && port.length() == 0);
}

// A TransactionAck's item: its first and last IDs, read as the full walk
// reads them (the checks are the sequence's, which follows).
[[gnu::noinline]] bool acked_item(quick& q, const ber_type& type, const element& e) {
    long long ids[2] = {-1, -1};
    element child;
    for (int at = e.content; at < e.end; at = child.end) {
        if (!read(q, at, e.end, child)) return false;
        if (!child.context() || child.tag() >= 2 || child.constructed() || type.count < 2) continue;
        if (!integer(q, child, q.types[q.components[type.first].type], ids[child.tag()])) return false;
    }
    return add_item(q, ber_item_event::acked, e, nullptr, ids[0], ids[1]);
}

// The components of a constructed value without a line of its own.
template <bool gather>
bool contents(quick& q, int type_index, const element& e, uint8_t marks) {
    const ber_type& type = q.types[type_index];
    if ((type.kind != ber_kind::sequence && type.kind != ber_kind::sequence_of) ||
        type.role == ber_role::error_descriptor)
        return value<gather>(q, type_index, e, marks);
    if (!e.constructed()) return false;
    return type.kind == ber_kind::sequence ? sequence<gather>(q, type_index, e, required_of(q, type_index))
                                           : sequence_of<gather>(q, type_index, e);
}

template <bool gather>
bool choice(quick& q, int type_index, const element& e) {
    const ber_type& type = q.types[type_index];
    // An alternative this version does not know is an addition where the type is extensible.
    if (!e.context() || e.tag() >= type.count) return type.extensible != 0;
    const int index = type.first + static_cast<int>(e.tag());
    const ber_component& c = q.components[index];
    if (type.role == ber_role::mid) return mid_parts(q, e) && value<gather>(q, c.type, e, c.flags);
    const char* shown = q.marks->shown_as[static_cast<std::size_t>(index)];
    const char* saved = q.transaction_kind;
    if (shown && type.role == ber_role::transaction) {
        q.transaction_kind = shown;
        if (q.info && std::strcmp(shown, "ResponseAck") == 0) ber_info_add(*q.info, shown);
    } else if (shown && type.role == ber_role::message_body && q.info) {
        ber_info_add(*q.info, shown);
    }
    const bool command = shown && gather && (type.role == ber_role::command || type.role == ber_role::command_reply);
    if (command && !add_item(q, ber_item_event::command, e, shown)) return false;
    bool ok;
    if (c.flags & ber_explicit) {
        element inner;
        ok = e.constructed() && e.content < e.end && read(q, e.content, e.end, inner) && inner.end == e.end &&
             choice<gather>(q, c.type, inner);
    } else {
        ok = shown ? contents<gather>(q, c.type, e, c.flags) : value<gather>(q, c.type, e, c.flags);
    }
    q.transaction_kind = saved;
    return ok && (!command || add_item(q, ber_item_event::command_end, e));
}

template <bool gather>
bool value(quick& q, int type_index, const element& e, uint8_t marks) {
    const ber_type& type = q.types[type_index];
    if (++q.depth > max_depth) return false;
    const bool constructed_kind =
        type.kind == ber_kind::sequence || type.kind == ber_kind::sequence_of || type.kind == ber_kind::choice;
    if (constructed_kind != e.constructed() && (constructed_kind || type.kind != ber_kind::octet_string)) return false;
    bool ok;
    if (type.kind == ber_kind::choice) {
        ok = choice<gather>(q, type_index, e);
    } else if (constructed_kind) {
        if (type.role == ber_role::termination_id) {
            ok = (!gather || !(q.in_command_terminations || (marks & ber_command_terminations)) ||
                  add_item(q, ber_item_event::termination_id, e)) &&
                 sequence<gather>(q, type_index, e, 0);
        } else if (type.role == ber_role::transaction_ack) {
            // Its IDs are one range, not transactions of their own.
            const char* saved = q.transaction_kind;
            q.transaction_kind = nullptr;
            q.in_ack = true;
            ok = (!gather || acked_item(q, type, e)) && sequence<gather>(q, type_index, e, required_of(q, type_index));
            q.in_ack = false;
            q.transaction_kind = saved;
        } else if (gather && type.role == ber_role::local_remote && !std::exchange(q.local_remote_named, false)) {
            ok = false;  // the full walk reads it by its name: only a named component is gathered
        } else {
            const bool saved = q.in_command_terminations;
            // As the full walk marks them: not inside an ErrorDescriptor, which it reads apart.
            if (gather && (marks & ber_command_terminations) && type.role != ber_role::error_descriptor)
                q.in_command_terminations = true;
            ok = type.kind == ber_kind::sequence ? sequence<gather>(q, type_index, e, required_of(q, type_index))
                                                 : sequence_of<gather>(q, type_index, e);
            q.in_command_terminations = saved;
        }
    } else {
        ok = e.constructed() || primitive<gather>(q, type, e);
    }
    --q.depth;
    return ok;
}

}  // namespace

int ber_decimal_text(long long value, char* out) {
    char reversed[24];
    int count = 0;
    unsigned long long magnitude = value < 0 ? 0ull - static_cast<unsigned long long>(value) : value;
    do {
        reversed[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    int written = 0;
    if (value < 0) out[written++] = '-';
    while (count) out[written++] = reversed[--count];
    out[written] = '\0';
    return written;
}

void ber_info_add(ber_info& info, const char* text) {
    const int length = static_cast<int>(std::strlen(text));
    const int separator = info.length ? 2 : 0;
    if (info.length + separator + length >= ber_info::size) return;
    if (separator) {
        std::memcpy(info.text + info.length, ", ", 2);
        info.length += 2;
    }
    std::memcpy(info.text + info.length, text, static_cast<std::size_t>(length) + 1);
    info.length += length;
}

bool ber_quick_walk(const uint8_t* data, int length, const ber_module& module, ber_info* info, ber_items* items) {
    const module_marks& marks = marks_for(module);
    if (!marks.usable) return false;
    quick q{data, module.types, module.components, module.enums, &marks, info, items};
    if (items) items->count = 0;
    element message;
    if (!read(q, 0, length, message) || message.identifier != 0x30) return false;
    // Two walks, so that a list's carries no test of whether items are gathered.
    return items ? sequence<true>(q, 0, message, required_of(q, 0)) : sequence<false>(q, 0, message, required_of(q, 0));
}
