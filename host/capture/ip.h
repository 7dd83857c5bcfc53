// IPv4 and IPv6 headers: addresses, the transport protocol, and where the
// payload or fragment lies. Reassembly is in ip_reassembly.h.
#ifndef MGDUMP_HOST_CAPTURE_IP_H
#define MGDUMP_HOST_CAPTURE_IP_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "host/capture/byte_order.h"
#include "host/capture/decode_status.h"

namespace mgdump::capture {

struct IpAddress {
    uint8_t version = 0;              // 4 or 6
    std::array<uint8_t, 16> bytes{};  // IPv4 in the first four

    std::string text() const;
    friend bool operator==(const IpAddress&, const IpAddress&) = default;
    friend auto operator<=>(const IpAddress&, const IpAddress&) = default;
};

// The texts of addresses written before: a capture shows mostly the same
// few endpoints frame after frame, so most frames format none. A frame's
// source and destination are kept apart, so that neither puts out the other.
class IpAddressTexts {
public:
    // The texts of src and dst into src_out and dst_out, which keep their storage.
    void assign(const IpAddress& src, const IpAddress& dst, std::string& src_out, std::string& dst_out);

private:
    // One cache line each. An IPv4 address's text says only its first four
    // bytes, so those alone are its key.
    struct alignas(64) Entry {
        std::array<uint8_t, 16> bytes{};
        bool ipv6 = false;
        uint8_t length = 0;  // 0: the entry is unused
        char text[46];       // the longest: an IPv6 address with an IPv4 tail
    };
    static_assert(sizeof(Entry) == 64);
    // One entry a key, found by its hash; a newcomer puts out the one there.
    using Table = std::array<Entry, 64>;
    static const Entry& find(Table& table, const IpAddress& address);
    // Out of line: find stays small where the address is there.
    [[gnu::noinline]] static void fill(Entry& entry, const IpAddress& address);

    Table src_texts_{};
    Table dst_texts_{};
};

struct IpAddressHash {
    std::size_t operator()(const IpAddress& address) const;
};

namespace ip_protocol {
constexpr uint8_t icmp = 1;
constexpr uint8_t tcp = 6;
constexpr uint8_t udp = 17;
constexpr uint8_t icmpv6 = 58;
constexpr uint8_t sctp = 132;
}  // namespace ip_protocol

struct IpPacket {
    IpAddress src, dst;
    uint8_t protocol = 0;              // the transport protocol (after IPv6 extension headers)
    const uint8_t* payload = nullptr;  // the transport bytes, or this fragment's share of them
    std::size_t payload_size = 0;
    bool fragment = false;
    uint32_t fragment_id = 0;
    uint32_t fragment_offset = 0;  // in bytes
    bool more_fragments = false;
};

// Why decode_ipv4 refuses the header at data; packet is left empty.
DecodeStatus refuse_ipv4(const uint8_t* data, std::size_t size, bool cut, IpPacket& packet, std::string& problem);

// data/size are the bytes from the IP header to the end of the frame; the
// packet's own length trims what follows it (Ethernet padding). cut is
// whether the frame was cut by the snapshot length, which tells a header
// that lies from bytes that were never captured. decode_ipv4 is inline, as
// nearly every frame's packet comes through it.
inline DecodeStatus decode_ipv4(const uint8_t* data, std::size_t size, bool cut, IpPacket& packet,
                                std::string& problem) {
    if (size < 20 || (data[0] >> 4) != 4) return refuse_ipv4(data, size, cut, packet, problem);
    const std::size_t header = static_cast<std::size_t>(data[0] & 0x0f) * 4;
    std::size_t total = be16(data + 2);
    // Frames captured on a sender with segmentation offload can carry a total
    // length of 0: the packet is then what the frame holds.
    if (total == 0) total = size;
    if (header < 20 || total < header || total > size) return refuse_ipv4(data, size, cut, packet, problem);
    packet.src = IpAddress{};
    packet.dst = IpAddress{};
    packet.src.version = packet.dst.version = 4;
    std::memcpy(packet.src.bytes.data(), data + 12, 4);
    std::memcpy(packet.dst.bytes.data(), data + 16, 4);
    packet.protocol = data[9];
    packet.payload = data + header;
    packet.payload_size = total - header;
    const unsigned flags_offset = be16(data + 6);
    packet.more_fragments = (flags_offset & 0x2000) != 0;
    packet.fragment_offset = (flags_offset & 0x1fff) * 8;
    packet.fragment = packet.more_fragments || packet.fragment_offset != 0;
    packet.fragment_id = be16(data + 4);
    return DecodeStatus::ok;
}

DecodeStatus decode_ipv6(const uint8_t* data, std::size_t size, bool cut, IpPacket& packet, std::string& problem);

// Walks IPv6 extension headers from next_header over data, leaving the
// transport protocol and payload in packet. Also used on a reassembled
// payload, whose first header the fragment header named.
DecodeStatus walk_ipv6_extensions(uint8_t next_header, const uint8_t* data, std::size_t size, IpPacket& packet,
                                  std::string& problem);

}  // namespace mgdump::capture

#endif
