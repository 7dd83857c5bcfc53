// Link layers: Ethernet (with 802.1Q/802.1ad tags), Linux cooked v1 and v2,
// raw IP and BSD null/loopback. Each finds where the IP packet begins.
#ifndef MGDUMP_HOST_CAPTURE_LINK_H
#define MGDUMP_HOST_CAPTURE_LINK_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/capture/byte_order.h"
#include "host/capture/decode_status.h"
#include "host/capture/frame.h"

namespace mgdump::capture {

enum class NetworkProtocol { ipv4, ipv6, other };

// Pointers into the frame: texts are made only for the few frames that show
// them (link_summary, mac_text).
struct LinkLayer {
    NetworkProtocol network = NetworkProtocol::other;
    std::size_t offset = 0;  // first byte of the network layer
    uint16_t ethertype = 0;  // what the link header says comes next, when it says it
    std::string_view name;   // "Ethernet", "Linux cooked v2", ...; empty when nothing was decoded
    // 802.1Q/802.1ad tags, four bytes each (the tag's type, then its TCI).
    const uint8_t* tags = nullptr;
    std::size_t tag_count = 0;
    const uint8_t* src = nullptr;  // six-byte link addresses, where the header has them
    const uint8_t* dst = nullptr;
};

// E.g. "Ethernet, 802.1Q 100"; empty when nothing was decoded.
std::string link_summary(const LinkLayer& link);

// A six-byte link address, "00:11:22:aa:bb:cc".
std::string mac_text(const uint8_t* address);

// A name for messages, such as "IEEE802_11 (105)".
std::string link_type_description(uint32_t link_type);

namespace ethertype {
constexpr uint16_t ipv4 = 0x0800;
constexpr uint16_t ipv6 = 0x86dd;
constexpr uint16_t vlan = 0x8100;      // 802.1Q
constexpr uint16_t qinq = 0x88a8;      // 802.1ad
constexpr uint16_t qinq_old = 0x9100;  // 802.1ad before it had its own
}  // namespace ethertype

inline NetworkProtocol by_ethertype(uint16_t type) {
    if (type == ethertype::ipv4) return NetworkProtocol::ipv4;
    if (type == ethertype::ipv6) return NetworkProtocol::ipv6;
    return NetworkProtocol::other;
}

// The problem of a frame too short for its `what` header; damaged.
DecodeStatus link_too_short(std::string& problem, const char* what, std::size_t need, std::size_t size);

// decode_link for every link type but Ethernet.
DecodeStatus decode_other_link(uint32_t link_type, const uint8_t* data, std::size_t size, LinkLayer& link,
                               std::string& problem);

inline DecodeStatus decode_ethernet(const uint8_t* data, std::size_t size, LinkLayer& link, std::string& problem) {
    if (size < 14) return link_too_short(problem, "Ethernet", 14, size);
    link.name = "Ethernet";
    link.dst = data;
    link.src = data + 6;
    link.tags = data + 12;
    uint16_t type = be16(data + 12);
    std::size_t at = 14;
    // Tags nest (802.1ad outside 802.1Q); each costs four bytes, so the loop
    // ends with the frame.
    while (type == ethertype::vlan || type == ethertype::qinq || type == ethertype::qinq_old) {
        if (size < at + 4) return link_too_short(problem, "VLAN tag", at + 4, size);
        ++link.tag_count;
        type = be16(data + at + 2);
        at += 4;
    }
    link.ethertype = type;
    link.offset = at;
    link.network = by_ethertype(type);
    return DecodeStatus::ok;
}

// damaged (with problem) when the frame is too short for its link header;
// skipped when frames of this link type cannot be decoded at all. Ethernet,
// the link of nearly every capture, is decoded inline.
inline DecodeStatus decode_link(uint32_t link_type, const uint8_t* data, std::size_t size, LinkLayer& link,
                                std::string& problem) {
    if (link_type != link_type::ethernet) return decode_other_link(link_type, data, size, link, problem);
    link = LinkLayer{};
    return decode_ethernet(data, size, link, problem);
}

}  // namespace mgdump::capture

#endif
