#include "ber/tlv.h"

#include "plugin/services.h"

namespace {

// The identifier and length octets alone. length is -1 for the indefinite form.
struct header {
    uint32_t tag;
    uint8_t tag_class;
    bool constructed;
    int content;
    long long length;
};

bool read_header(mg_buffer* buffer, int position, int limit, header& h, ber_fault& fault) {
    if (position >= limit) {
        fault = {"element expected, the enclosing element ends", position, 0, -1};
        return false;
    }
    const uint8_t first = host_byte_at(buffer, position);
    h.tag_class = first >> 6;
    h.constructed = (first & 0x20) != 0;
    int at = position + 1;
    if ((first & 0x1f) != 0x1f) {
        h.tag = first & 0x1fu;
    } else {
        uint32_t tag = 0;
        for (;;) {
            if (at >= limit) {
                fault = {"tag number cut short by the end", position, at - position, -1};
                return false;
            }
            const uint8_t byte = host_byte_at(buffer, at++);
            if (tag > (ber_max_tag >> 7)) {
                fault = {"tag number too large", position, at - position, -1};
                return false;
            }
            tag = (tag << 7) | (byte & 0x7fu);
            if (!(byte & 0x80)) break;
        }
        h.tag = tag;
    }
    if (at >= limit) {
        fault = {"length octets cut short by the end", position, at - position, -1};
        return false;
    }
    const uint8_t length_octet = host_byte_at(buffer, at++);
    if (length_octet < 0x80) {
        h.length = length_octet;
    } else if (length_octet == 0x80) {
        if (!h.constructed) {
            fault = {"indefinite length on a primitive element", position, at - position, -1};
            return false;
        }
        h.length = -1;
    } else {
        const int octets = length_octet & 0x7f;
        if (octets > 4 || length_octet == 0xff) {
            fault = {"length of too many octets", position, at - position, octets};
            return false;
        }
        if (limit - at < octets) {
            fault = {"length octets cut short by the end", position, limit - position, -1};
            return false;
        }
        long long length = 0;
        for (int i = 0; i < octets; ++i) length = (length << 8) | host_byte_at(buffer, at++);
        h.length = length;
    }
    h.content = at;
    if (h.length > limit - at) {
        fault = {"length runs past the end of its enclosing element", position, at - position, h.length};
        return false;
    }
    return true;
}

}  // namespace

bool ber_end_of_contents_at(mg_buffer* buffer, int position, int limit) {
    return limit - position >= 2 && host_byte_at(buffer, position) == 0 && host_byte_at(buffer, position + 1) == 0;
}

bool ber_read_element(mg_buffer* buffer, int position, int limit, ber_tlv& tlv, ber_fault& fault) {
    header h;
    if (!read_header(buffer, position, limit, h, fault)) return false;
    tlv.start = position;
    tlv.content = h.content;
    tlv.tag = h.tag;
    tlv.tag_class = h.tag_class;
    tlv.constructed = h.constructed;
    tlv.indefinite = h.length < 0;
    if (!tlv.indefinite) {
        tlv.content_end = tlv.end = h.content + static_cast<int>(h.length);
        return true;
    }
    // The end of an indefinite length: one pass over what it holds, counting
    // the indefinite elements still open, so any depth costs no stack.
    long long open = 1;
    int at = h.content;
    for (;;) {
        if (ber_end_of_contents_at(buffer, at, limit)) {
            at += 2;
            if (--open == 0) break;
            continue;
        }
        header inner;
        if (!read_header(buffer, at, limit, inner, fault)) {
            if (at >= limit) fault = {"indefinite length never closed", position, limit - position, -1};
            return false;
        }
        if (inner.length < 0) {
            ++open;
            at = inner.content;
        } else {
            at = inner.content + static_cast<int>(inner.length);
        }
    }
    tlv.end = at;
    tlv.content_end = at - 2;
    return true;
}
