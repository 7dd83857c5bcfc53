/*
 * Finds where the network packet starts behind Linux cooked, raw IP and loopback link layers, and
 * writes link details as text. decode_other_link clears the LinkLayer and picks a decoder by link
 * type; the decoder checks the size before it reads, then sets name, offset and network. Pointers
 * stored in the LinkLayer lead into the frame's own bytes.
 */
#include "host/capture/link.h"

#include <pcap/pcap.h>

#include <fmt/format.h>

#include "host/capture/byte_order.h"
#include "host/capture/frame.h"
#include "host/core/printable.h"

namespace mgdump::capture {

namespace {

DecodeStatus decode_cooked(const uint8_t* data, std::size_t size, bool version2, LinkLayer& link,
                           std::string& problem) {
    const std::size_t header = version2 ? 20 : 16;
    if (size < header) return link_too_short(problem, version2 ? "Linux cooked v2" : "Linux cooked", header, size);
    link.ethertype = be16(data + (version2 ? 0 : 14));
    link.name = version2 ? "Linux cooked v2" : "Linux cooked";
    link.offset = header;
    link.network = by_ethertype(link.ethertype);
    // Version 1 has a 2-byte length at 4 and the address at 6; version 2 has a single byte at 11
    // and the address at 12. With a length other than 6, src stays as decode_other_link cleared
    // it.
    const std::size_t address_length = version2 ? data[11] : be16(data + 4);
    if (address_length == 6) link.src = data + (version2 ? 12 : 6);
    return DecodeStatus::ok;
}

DecodeStatus decode_raw(const uint8_t* data, std::size_t size, LinkLayer& link, std::string& problem) {
    if (size < 1) return link_too_short(problem, "raw IP", 1, size);
    link.name = "Raw IP";
    link.offset = 0;
    const unsigned version = data[0] >> 4;
    // The packet's own version nibble decides, even for the link types that name one IP version.
    link.network = version == 4 ? NetworkProtocol::ipv4 : version == 6 ? NetworkProtocol::ipv6 : NetworkProtocol::other;
    return DecodeStatus::ok;
}

// The family is in the byte order of the machine that wrote the capture
// (null) or in network order (loop); either order is tried, as writers vary.
DecodeStatus decode_null(const uint8_t* data, std::size_t size, LinkLayer& link, std::string& problem) {
    if (size < 4) return link_too_short(problem, "loopback", 4, size);
    // The cast keeps a top byte of 0x80 or more from overflowing int when shifted by 24.
    const uint32_t little = data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<uint32_t>(data[3]) << 24);
    const uint32_t big = data[3] | (data[2] << 8) | (data[1] << 16) | (static_cast<uint32_t>(data[0]) << 24);
    const auto family_protocol = [](uint32_t family) {
        if (family == 2) return NetworkProtocol::ipv4;
        // AF_INET6 differs: 10 Linux, 24 NetBSD/OpenBSD, 28 FreeBSD, 30 macOS.
        if (family == 10 || family == 24 || family == 28 || family == 30) return NetworkProtocol::ipv6;
        return NetworkProtocol::other;
    };
    link.name = "Loopback";
    link.offset = 4;
    link.network = family_protocol(little);
    // Bytes 00 00 00 1e first read as 0x1e000000, which is no known family, then as 30, which is
    // IPv6. The known families all fit in one byte, so no value matches in both orders.
    if (link.network == NetworkProtocol::other) link.network = family_protocol(big);
    return DecodeStatus::ok;
}

}  // namespace

std::string link_summary(const LinkLayer& link) {
    std::string summary(link.name);
    for (std::size_t tag = 0; tag < link.tag_count; ++tag) {
        const uint8_t* at = link.tags + tag * 4;
        // The low 12 bits are the VLAN id and the upper four are left out: 0x6064 gives 100.
        summary += fmt::format(", {} {}", be16(at) == ethertype::vlan ? "802.1Q" : "802.1ad", be16(at + 2) & 0x0fff);
    }
    return summary;
}

std::string mac_text(const uint8_t* address) {
    // The colons are there from the start; only the digit pairs at 0, 3, 6 and so on are written
    // over them.
    std::string text(17, ':');
    for (std::size_t i = 0; i < 6; ++i) {
        text[i * 3] = hex_digits[address[i] >> 4];
        text[i * 3 + 1] = hex_digits[address[i] & 0xf];
    }
    return text;
}

std::string link_type_description(uint32_t link_type) {
    // pcap_datalink_val_to_name returns null for a number it does not know, which is then printed
    // alone; 1 gives EN10MB (1).
    const char* name = link_type <= 0xffff ? pcap_datalink_val_to_name(static_cast<int>(link_type)) : nullptr;
    return name ? fmt::format("{} ({})", name, link_type) : fmt::format("{}", link_type);
}

DecodeStatus link_too_short(std::string& problem, const char* what, std::size_t need, std::size_t size) {
    problem = fmt::format("frame too short for its {} header ({} of {} bytes)", what, size, need);
    return DecodeStatus::damaged;
}

DecodeStatus decode_other_link(uint32_t link_type, const uint8_t* data, std::size_t size, LinkLayer& link,
                               std::string& problem) {
    link = LinkLayer{};
    switch (link_type) {
        case link_type::linux_sll: return decode_cooked(data, size, false, link, problem);
        case link_type::linux_sll2: return decode_cooked(data, size, true, link, problem);
        case link_type::raw_dlt_linux:
        case link_type::raw_dlt_bsd:
        case link_type::raw:
        case link_type::ipv4:
        case link_type::ipv6: return decode_raw(data, size, link, problem);
        case link_type::null:
        case link_type::loop: return decode_null(data, size, link, problem);
        // link stays cleared and problem is not written.
        default: return DecodeStatus::skipped;
    }
}

}  // namespace mgdump::capture
