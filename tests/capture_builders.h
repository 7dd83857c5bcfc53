// Frames and capture files built byte by byte for the capture tests: every
// header is written here, so a test can make any of them lie.
#ifndef MGDUMP_TESTS_CAPTURE_BUILDERS_H
#define MGDUMP_TESTS_CAPTURE_BUILDERS_H

#include <arpa/inet.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace mgdump::capture_test {

using Bytes = std::vector<uint8_t>;

inline Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Takes the left operand by value, so the caller's bytes stay as they were. Writing b = b + x
// copies b, which is fine for small headers but quadratic in a loop over many messages.
inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Half-open range: slice(b, 16, 24) gives eight bytes, and equal bounds give none. Nothing is
// checked, so from <= to <= b.size() must hold.
inline Bytes slice(const Bytes& b, std::size_t from, std::size_t to) {
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from), b.begin() + static_cast<std::ptrdiff_t>(to));
}

// Network byte order: port 2944 (0x0b80) becomes 0b 80.
inline void put16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}
inline void put32(Bytes& b, uint32_t v) {
    put16(b, static_cast<uint16_t>(v >> 16));
    put16(b, static_cast<uint16_t>(v));
}
inline void put16le(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
// Low half first, and put16le turns each half round as well: 0xa1b2c3d4 becomes d4 c3 b2 a1.
inline void put32le(Bytes& b, uint32_t v) {
    put16le(b, static_cast<uint16_t>(v));
    put16le(b, static_cast<uint16_t>(v >> 16));
}

// The text must be a valid dotted quad, since the array holds nothing but what inet_pton writes.
// That is already network order, so the bytes go into a header as they are.
inline Bytes address4(const char* text) {
    uint8_t a[4];
    inet_pton(AF_INET, text, a);
    return Bytes(a, a + 4);
}
inline Bytes address6(const char* text) {
    uint8_t a[16];
    inet_pton(AF_INET6, text, a);
    return Bytes(a, a + 16);
}

struct Ipv4Options {
    uint16_t id = 1;
    bool more_fragments = false;
    uint16_t fragment_offset = 0;  // in bytes, a multiple of 8
    Bytes options;                 // padded by the caller to a multiple of 4
    int total_length = -1;         // -1: the true one
};

inline Bytes ipv4(const char* src, const char* dst, uint8_t protocol, const Bytes& payload, const Ipv4Options& o = {}) {
    Bytes b;
    const std::size_t header = 20 + o.options.size();
    // Version 4 above the header length in 32-bit words. Eight bytes of options make 28 / 4 = 7,
    // so 0x47; more than 40 bytes of options would run into the version bits.
    b.push_back(static_cast<uint8_t>(0x40 | (header / 4)));
    b.push_back(0);
    // Zero counts as a given value, not as a request for the true one: tests use it for
    // segmentation offload. The cast wraps a true length above 65535, so bigger packets need an
    // explicit value.
    put16(b, static_cast<uint16_t>(o.total_length >= 0 ? o.total_length : int(header + payload.size())));
    put16(b, o.id);
    // The offset is stored in units of 8 bytes below the flag bits. The largest, 65528, becomes
    // 8191 (0x1fff) and just fills its 13 bits.
    put16(b, static_cast<uint16_t>((o.more_fragments ? 0x2000 : 0) | (o.fragment_offset / 8)));
    b.push_back(64);
    b.push_back(protocol);
    put16(b, 0);  // checksums are not verified
    b = b + address4(src) + address4(dst) + o.options;
    return b + payload;
}

// extension: the bytes between the fixed header and payload (extension headers).
inline Bytes ipv6(const char* src, const char* dst, uint8_t next_header, const Bytes& payload,
                  int payload_length = -1) {
    Bytes b;
    // Version 6 in the top four bits; traffic class and flow label stay zero.
    put32(b, 6u << 28);
    // Counts what follows the 40-byte fixed header, so extension headers, which callers put at the
    // front of payload, are included.
    put16(b, static_cast<uint16_t>(payload_length >= 0 ? payload_length : int(payload.size())));
    b.push_back(next_header);
    b.push_back(64);
    return b + address6(src) + address6(dst) + payload;
}

// An extension header of 8 bytes (options padding).
inline Bytes ipv6_option_header(uint8_t next_header) { return Bytes{next_header, 0, 1, 4, 0, 0, 0, 0}; }

inline Bytes ipv6_fragment_header(uint8_t next_header, uint16_t offset, bool more, uint32_t id) {
    Bytes b{next_header, 0};
    // The offset is given in bytes and must be a multiple of 8. Its low three bits are then free,
    // so it needs no shift: offset 24 with more to come is 24 | 1 = 0x0019.
    put16(b, static_cast<uint16_t>(offset | (more ? 1 : 0)));
    put32(b, id);
    return b;
}

inline Bytes udp(uint16_t src_port, uint16_t dst_port, const Bytes& payload, int length = -1) {
    Bytes b;
    put16(b, src_port);
    put16(b, dst_port);
    // The length field covers the 8 header bytes too: five bytes of payload give 13.
    put16(b, static_cast<uint16_t>(length >= 0 ? length : int(8 + payload.size())));
    put16(b, 0);
    return b + payload;
}

constexpr uint8_t FIN = 0x01, SYN = 0x02, RST = 0x04, PSH = 0x08, ACK = 0x10;

// A data_offset_words above 5 adds real option words, so the header stays true. Below 5 just the
// field changes, which makes a header claiming fewer than its 20 bytes.
inline Bytes tcp(uint16_t src_port, uint16_t dst_port, uint32_t seq, uint8_t flags, const Bytes& payload,
                 uint8_t data_offset_words = 5) {
    Bytes b;
    put16(b, src_port);
    put16(b, dst_port);
    put32(b, seq);
    put32(b, 0);
    b.push_back(static_cast<uint8_t>(data_offset_words << 4));
    b.push_back(flags);
    put16(b, 65535);
    put16(b, 0);
    put16(b, 0);
    for (int i = 5; i < data_offset_words; ++i) put32(b, 0x01010101);  // NOP options
    return b + payload;
}

// The length includes the 4 header bytes: "one" becomes 03 00 00 07 and three letters. The payload
// must stay within 65531 bytes to fit the field.
inline Bytes tpkt(const Bytes& payload) {
    Bytes b{3, 0};
    put16(b, static_cast<uint16_t>(payload.size() + 4));
    return b + payload;
}

// Writes the 12-byte common header with a zero checksum, then the chunks as given. A chunk that
// another follows must already be padded to four bytes, as sctp_data does.
inline Bytes sctp(uint16_t src_port, uint16_t dst_port, uint32_t tag, std::initializer_list<Bytes> chunks) {
    Bytes b;
    put16(b, src_port);
    put16(b, dst_port);
    put32(b, tag);
    put32(b, 0);
    for (const auto& chunk : chunks) b = b + chunk;
    return b;
}

// A DATA chunk padded to four bytes with pad (any byte: only the length counts).
inline Bytes sctp_data(uint32_t tsn, uint16_t stream, uint32_t ppid, const Bytes& payload, uint8_t flags = 0x03,
                       uint8_t pad = 0) {
    // Type 0 is DATA. In flags, 0x02 marks the first piece of a user message and 0x01 the last, so
    // the default 0x03 is a whole message and 0x00 a middle piece.
    Bytes b{0, flags};
    // The length leaves the padding out: three bytes of payload give 19, though the chunk takes
    // 20.
    put16(b, static_cast<uint16_t>(16 + payload.size()));
    put32(b, tsn);
    put16(b, stream);
    put16(b, 0);
    put32(b, ppid);
    b = b + payload;
    while (b.size() % 4) b.push_back(pad);
    return b;
}

// A SACK with no gap blocks and no duplicates, hence the fixed length of 16. It carries no user
// data, so tests use it as a chunk to be passed over.
inline Bytes sctp_sack(uint32_t cumulative_tsn) {
    Bytes b{3, 0};
    put16(b, 16);
    put32(b, cumulative_tsn);
    put32(b, 65536);
    put32(b, 0);
    return b;
}

inline Bytes ethernet(const Bytes& payload, uint16_t ethertype = 0x0800, std::initializer_list<uint32_t> tags = {}) {
    // Destination address (ending in 02) first, then source (ending in 01).
    Bytes b{0x00, 0x00, 0x5e, 0x00, 0x53, 0x02, 0x00, 0x00, 0x5e, 0x00, 0x53, 0x01};
    for (uint32_t tag : tags) {  // (tag protocol << 16) | VLAN id
        put16(b, static_cast<uint16_t>(tag >> 16));
        // Keeps the 12 bits of the VLAN id and leaves the priority bits zero: 0x81000000 | 100
        // gives 81 00 00 64.
        put16(b, static_cast<uint16_t>(tag & 0x0fff));
    }
    put16(b, ethertype);
    // Short payloads get zeros after them: "hi" in UDP over IPv4 makes 44 bytes, so 16 zeros
    // follow that a decoder must not take for payload.
    b = b + payload;
    while (b.size() < 60) b.push_back(0);  // minimum frame, padded like on the wire
    return b;
}

inline Bytes cooked_v1(const Bytes& payload, uint16_t ethertype = 0x0800) {
    Bytes b;
    put16(b, 0);  // to us
    put16(b, 1);  // ARPHRD_ETHER
    put16(b, 6);
    // The address field is 8 bytes wide whatever the address length says, so two zeros follow the
    // six bytes.
    b = b + Bytes{0x00, 0x00, 0x5e, 0x00, 0x53, 0x01, 0, 0};
    put16(b, ethertype);
    return b + payload;
}

// Unlike version 1, the protocol type comes first and the header is 20 bytes, not 16.
inline Bytes cooked_v2(const Bytes& payload, uint16_t ethertype = 0x86dd) {
    Bytes b;
    put16(b, ethertype);
    put16(b, 0);
    put32(b, 2);  // interface index
    put16(b, 1);
    b.push_back(0);
    b.push_back(6);
    b = b + Bytes{0x00, 0x00, 0x5e, 0x00, 0x53, 0x01, 0, 0};
    return b + payload;
}

// This link header holds the address family in the byte order of the capturing machine, so tests
// choose the order.
inline Bytes null_link(uint32_t family, bool little_endian, const Bytes& payload) {
    Bytes b;
    if (little_endian)
        put32le(b, family);
    else
        put32(b, family);
    return b + payload;
}

struct Record {
    Bytes data;
    uint32_t seconds = 1700000000;
    uint32_t fraction = 0;  // micro- or nanoseconds, as the file says
    int64_t captured = -1;  // -1: data.size()
    int64_t original = -1;  // -1: the captured length
};

struct PcapOptions {
    bool big_endian = false;
    bool nanosecond = false;
    uint32_t snapshot = 262144;
    uint32_t link_type = 1;
};

inline Bytes pcap_file(const std::vector<Record>& records, const PcapOptions& o = {}) {
    Bytes b;
    // File and record headers go through these two, so one flag sets the byte order of them all;
    // frame data is copied untouched.
    const auto p16 = [&](uint16_t v) { o.big_endian ? put16(b, v) : put16le(b, v); };
    const auto p32 = [&](uint32_t v) { o.big_endian ? put32(b, v) : put32le(b, v); };
    // The magic is written in the file's own byte order, which is how a reader learns that order;
    // its value tells the unit of fraction.
    p32(o.nanosecond ? 0xa1b23c4d : 0xa1b2c3d4);
    p16(2);
    p16(4);
    p32(0);
    p32(0);
    p32(o.snapshot);
    p32(o.link_type);
    for (const auto& r : records) {
        // A given captured length changes just the header. All of data still follows, so the two
        // can disagree on purpose.
        const uint32_t captured = r.captured >= 0 ? uint32_t(r.captured) : uint32_t(r.data.size());
        p32(r.seconds);
        p32(r.fraction);
        p32(captured);
        p32(r.original >= 0 ? uint32_t(r.original) : captured);
        b.insert(b.end(), r.data.begin(), r.data.end());  // not b + data: a copy of the whole file a record
    }
    return b;
}

// pcapng, little-endian: one section, then blocks.
struct PcapngInterface {
    uint16_t link_type = 1;
    uint32_t snapshot = 0;
    int tsresol = -1;      // -1: none (microseconds)
    int64_t tsoffset = 0;  // seconds added to every time; 0: no option
};

inline Bytes pcapng_block(uint32_t type, const Bytes& body) {
    Bytes padded = body;
    while (padded.size() % 4) padded.push_back(0);
    Bytes b;
    put32le(b, type);
    // The total length stands at both ends and covers the padding and its own 12 bytes of framing:
    // a 5-byte body is padded to 8 and gives 20.
    put32le(b, static_cast<uint32_t>(padded.size() + 12));
    b = b + padded;
    put32le(b, static_cast<uint32_t>(padded.size() + 12));
    return b;
}

inline Bytes pcapng_section() {
    Bytes body;
    put32le(body, 0x1a2b3c4d);
    put16le(body, 1);
    put16le(body, 0);
    put32le(body, 0xffffffff);
    put32le(body, 0xffffffff);  // section length unknown
    return pcapng_block(0x0a0d0d0a, body);
}

inline Bytes pcapng_interface(const PcapngInterface& i) {
    Bytes body;
    put16le(body, i.link_type);
    put16le(body, 0);
    put32le(body, i.snapshot);
    if (i.tsresol >= 0) {
        put16le(body, 9);
        put16le(body, 1);
        // One byte of value, then three of padding, which the option length of 1 leaves out.
        body = body + Bytes{static_cast<uint8_t>(i.tsresol), 0, 0, 0};
    }
    if (i.tsoffset) {
        put16le(body, 14);
        put16le(body, 8);
        // Goes through uint64_t so that a negative offset keeps its two's complement bits: -6 is
        // written as 0xfffffffa, then 0xffffffff.
        put32le(body, static_cast<uint32_t>(static_cast<uint64_t>(i.tsoffset)));
        put32le(body, static_cast<uint32_t>(static_cast<uint64_t>(i.tsoffset) >> 32));
    }
    if (i.tsresol >= 0 || i.tsoffset) put32le(body, 0);  // end of options
    return pcapng_block(1, body);
}

inline Bytes pcapng_packet(uint32_t interface, uint64_t units, const Bytes& data, int64_t captured = -1) {
    Bytes body;
    put32le(body, interface);
    // The time is two 32-bit halves, high half first, though each half is little-endian. It counts
    // units of the interface's resolution, microseconds when tsresol is not given.
    put32le(body, static_cast<uint32_t>(units >> 32));
    put32le(body, static_cast<uint32_t>(units));
    put32le(body, captured >= 0 ? uint32_t(captured) : uint32_t(data.size()));
    put32le(body, static_cast<uint32_t>(data.size()));
    // pcapng_block pads the data to four bytes; the lengths written above do not count that
    // padding.
    return pcapng_block(6, body + data);
}

}  // namespace mgdump::capture_test

#endif
