/*
 * Decodes one BER element's header and finds where the element ends, keeping no state between
 * calls. The two public functions choose a byte source, and the templates behind them hold the
 * rules once, so both sources give the same results and faults. read_element takes the end from a
 * definite length directly; for an indefinite one it runs read_header over the elements inside
 * until the closing octets match.
 */
#include "ber/tlv.h"

#include "plugin/services.h"

namespace {

// Bytes below limit, read in place: every caller's limit lies within the
// message, which the view holds whole. A limit past the view (never given
// by the walk) takes every read through the host's checked one instead, so
// the bounds rule holds whatever the caller.
struct in_place {
    const uint8_t* data;
    uint8_t operator()(int at) const { return data[at]; }
};
struct checked {
    mg_buffer* buffer;
    uint8_t operator()(int at) const { return host_byte_at(buffer, at); }
};

// The identifier and length octets alone. length is -1 for the indefinite form.
struct header {
    uint32_t tag;
    uint8_t tag_class;
    bool constructed;
    int content;
    // Wider than int so that four length octets, up to 4294967295, can be compared with the limit
    // before being narrowed.
    long long length;
};

template <typename Bytes>
bool read_header(const Bytes& byte_at, int position, int limit, header& h, ber_fault& fault) {
    if (position >= limit) {
        fault = {"element expected, the enclosing element ends", position, 0, -1};
        return false;
    }
    const uint8_t first = byte_at(position);
    h.tag_class = first >> 6;
    h.constructed = (first & 0x20) != 0;
    int at = position + 1;
    // Low five bits all set mean the number follows in groups of seven bits, the top bit marking
    // that more come: bf 81 00 is class 2, constructed, tag (1 << 7) | 0 = 128.
    if ((first & 0x1f) != 0x1f) {
        h.tag = first & 0x1fu;
    } else {
        uint32_t tag = 0;
        for (;;) {
            if (at >= limit) {
                fault = {"tag number cut short by the end", position, at - position, -1};
                return false;
            }
            const uint8_t byte = byte_at(at++);
            // Tested before the shift: a tag of at most 2^21 - 1 becomes at most 2^28 - 1, so the
            // number cannot wrap.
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
    const uint8_t length_octet = byte_at(at++);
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
            // The span runs to limit, as at still stands before the octets that are cut short.
            fault = {"length octets cut short by the end", position, limit - position, -1};
            return false;
        }
        long long length = 0;
        // Most significant octet first: 82 01 2c gives 1 * 256 + 44 = 300.
        for (int i = 0; i < octets; ++i) length = (length << 8) | byte_at(at++);
        h.length = length;
    }
    h.content = at;
    // Here at is at most limit, so the indefinite form's -1 passes, and a length that passes fits
    // an int.
    if (h.length > limit - at) {
        fault = {"length runs past the end of its enclosing element", position, at - position, h.length};
        return false;
    }
    return true;
}

template <typename Bytes>
bool end_of_contents_at(const Bytes& byte_at, int position, int limit) {
    // The room is checked first, so a lone zero octet before limit is not taken for an end.
    return limit - position >= 2 && byte_at(position) == 0 && byte_at(position + 1) == 0;
}

template <typename Bytes>
bool read_element(const Bytes& byte_at, int position, int limit, ber_tlv& tlv, ber_fault& fault) {
    header h;
    if (!read_header(byte_at, position, limit, h, fault)) return false;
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
        // Has to come before read_header, which would accept 00 00 as an empty element of tag 0.
        // In 30 80 30 80 00 00 00 00, open goes 1, 2, 1, 0, leaving end at 8 and content_end at 6.
        if (end_of_contents_at(byte_at, at, limit)) {
            at += 2;
            if (--open == 0) break;
            continue;
        }
        header inner;
        if (!read_header(byte_at, at, limit, inner, fault)) {
            // Running out of octets is blamed on the outer element, over its whole span; other
            // faults keep the place read_header gave.
            if (at >= limit) fault = {"indefinite length never closed", position, limit - position, -1};
            return false;
        }
        if (inner.length < 0) {
            ++open;
            at = inner.content;
        } else {
            // A definite element is stepped over whole, so faults inside it show only when its own
            // children are read.
            at = inner.content + static_cast<int>(inner.length);
        }
    }
    tlv.end = at;
    tlv.content_end = at - 2;
    return true;
}

}  // namespace

bool ber_end_of_contents_at(mg_buffer* buffer, int position, int limit) {
    const mg_byte_view& view = megaco_view_of(buffer);
    // A negative position must not reach in_place, which indexes without a check. One at or past
    // limit reads nothing, as the templates compare with limit first.
    if (position >= 0 && limit <= view.length) [[likely]]
        return end_of_contents_at(in_place{view.data}, position, limit);
    return end_of_contents_at(checked{buffer}, position, limit);
}

// After false, tlv may be partly filled: an indefinite element that fails has its start and tag
// but no end.
bool ber_read_element_plain(mg_buffer* buffer, int position, int limit, ber_tlv& tlv, ber_fault& fault) {
    const mg_byte_view& view = megaco_view_of(buffer);
    if (position >= 0 && limit <= view.length) [[likely]]
        return read_element(in_place{view.data}, position, limit, tlv, fault);
    return read_element(checked{buffer}, position, limit, tlv, fault);
}
