// The MegacoMessage module as tables: one row per type, the components of
// each SEQUENCE and CHOICE with their context tags, the names of each
// ENUMERATED. ber/module_tables.cpp is generated from the module's text by
// tools/make_ber_tables.py.
#ifndef MEGACO_BER_MODULE_H
#define MEGACO_BER_MODULE_H

#include <stdint.h>

enum class ber_kind : uint8_t {
    sequence,
    choice,
    sequence_of,
    integer,
    enumerated,
    octet_string,
    ia5_string,
    boolean,
    null,
    bit_string,
    object_identifier,
};

// What the dissection makes of a type beyond its structure: shared items,
// columns, names.
enum class ber_role : uint8_t {
    none,
    megaco_message,
    message,
    auth_header,
    mid,
    ip4_address,
    ip6_address,
    transaction,
    transaction_id,
    transaction_ack,
    action_request,
    action_reply,
    context_id,
    command,
    command_reply,
    command_request,
    termination_id,
    error_descriptor,
    error_code,
    pkgd_name,
    property_parm,
    local_remote,
    stream_parms,
    segment_number,
    transaction_reply,
    segment_reply,
    version,
    context_request,
    message_body,
};

constexpr uint8_t ber_optional = 1;  // may be absent
constexpr uint8_t ber_addition = 2;  // an extension addition: a peer of an older version leaves it out
constexpr uint8_t ber_explicit = 4;  // a CHOICE: its context tag wraps the alternative's own
// Marks of a component's role by its name, so the walk compares no names.
constexpr uint8_t ber_command_terminations = 8;  // holds a command's own termination IDs
constexpr uint8_t ber_action_context = 16;       // an action's own context ID

struct ber_type {
    const char* name;
    ber_kind kind;
    ber_role role;
    uint8_t extensible;  // unknown components, alternatives or values are additions of a later version
    uint16_t first;      // first component or enumerated value; the element type of a SEQUENCE OF
    uint16_t count;      // components or enumerated values
    long long min, max;  // value range of an INTEGER, size of a string; max < min when unconstrained
};

struct ber_component {
    const char* name;
    uint16_t type;
    uint16_t tag;  // context tag number
    uint8_t flags;
};

struct ber_enum_value {
    const char* name;
    int value;
};

struct ber_module {
    int version;
    const ber_type* types;  // types[0] is MegacoMessage
    const ber_component* components;
    const ber_enum_value* enums;
    int type_count;
};

extern const ber_module ber_modules[3];  // versions 1, 2, 3

// The universal tag number of a value of kind (0 for a CHOICE, which has none of its own).
constexpr uint8_t ber_universal_tag(ber_kind kind) {
    switch (kind) {
        case ber_kind::sequence:
        case ber_kind::sequence_of: return 16;
        case ber_kind::integer: return 2;
        case ber_kind::enumerated: return 10;
        case ber_kind::octet_string: return 4;
        case ber_kind::ia5_string: return 22;
        case ber_kind::boolean: return 1;
        case ber_kind::null: return 5;
        case ber_kind::bit_string: return 3;
        case ber_kind::object_identifier: return 6;
        default: return 0;
    }
}

#endif
