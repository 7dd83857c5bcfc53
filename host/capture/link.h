// Link layers: Ethernet (with 802.1Q/802.1ad tags), Linux cooked v1 and v2,
// raw IP and BSD null/loopback. Each finds where the IP packet begins.
#ifndef MGDUMP_HOST_CAPTURE_LINK_H
#define MGDUMP_HOST_CAPTURE_LINK_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "host/capture/decode_status.h"

namespace mgdump::capture {

enum class NetworkProtocol { ipv4, ipv6, other };

// Pointers into the frame: texts are made only for the few frames that show
// them (link_summary, mac_text).
struct LinkLayer {
    NetworkProtocol network = NetworkProtocol::other;
    std::size_t offset = 0;   // first byte of the network layer
    uint16_t ethertype = 0;   // what the link header says comes next, when it says it
    std::string_view name;    // "Ethernet", "Linux cooked v2", ...; empty when nothing was decoded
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

// damaged (with problem) when the frame is too short for its link header;
// skipped when frames of this link type cannot be decoded at all.
DecodeStatus decode_link(uint32_t link_type, const uint8_t* data, std::size_t size, LinkLayer& link,
                         std::string& problem);

}  // namespace mgdump::capture

#endif
