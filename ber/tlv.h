// One BER element's header (identifier and length octets), read through the
// host's bounds-checked byte reads, and the end of an element of any depth
// found without recursion.
#ifndef MEGACO_BER_TLV_H
#define MEGACO_BER_TLV_H

#include <stdint.h>

#include "mgdump/service_table.h"
#include "plugin/services.h"

constexpr int ber_class_universal = 0;
constexpr int ber_class_context = 2;

struct ber_tlv {
    int start;        // the first identifier octet
    int content;      // the first content octet
    int end;          // one past the last octet (the end-of-contents octets of an indefinite length included)
    int content_end;  // one past the last content octet
    uint32_t tag;
    uint8_t tag_class;
    bool constructed;
    bool indefinite;
};

// The tag numbers and definite lengths this reader takes; larger ones are
// malformed rather than wrapped.
constexpr uint32_t ber_max_tag = (1u << 28) - 1;

// Why an element cannot be read, with the span to mark; reason is a static text.
struct ber_fault {
    const char* reason;
    int start, length;
    long long value;  // a number the reason names (a length, a tag), or -1
};

// Reads the element at position, which must end by limit (exclusive). On
// success fills tlv (its end found, for an indefinite length, by walking what
// it holds) and returns true; otherwise fills fault.
bool ber_read_element_plain(mg_buffer* buffer, int position, int limit, ber_tlv& tlv, ber_fault& fault);

// The same, with the common element read inline: a tag number below 31 and
// a definite length of one octet (nearly every element of a message), in
// the view, within limit. Anything else, faults included, is the plain
// reader's; both give the same for every input (tests/ber_dissect_test.cc).
inline bool ber_read_element(mg_buffer* buffer, int position, int limit, ber_tlv& tlv, ber_fault& fault) {
    const mg_byte_view& view = megaco_view_of(buffer);
    if (position >= 0 && limit <= view.length && limit - position >= 2) [[likely]] {
        const uint8_t identifier = view.data[position];
        const uint8_t length = view.data[position + 1];
        if ((identifier & 0x1f) != 0x1f && length < 0x80 && length <= limit - position - 2) [[likely]] {
            tlv.start = position;
            tlv.content = position + 2;
            tlv.content_end = tlv.end = position + 2 + length;
            tlv.tag = identifier & 0x1fu;
            tlv.tag_class = identifier >> 6;
            tlv.constructed = (identifier & 0x20) != 0;
            tlv.indefinite = false;
            return true;
        }
    }
    return ber_read_element_plain(buffer, position, limit, tlv, fault);
}

// Whether the two end-of-contents octets are at position (before limit).
bool ber_end_of_contents_at(mg_buffer* buffer, int position, int limit);

#endif
