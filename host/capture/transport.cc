/*
 * Turns the transport bytes of an IP packet into ports and a payload range, or refuses them.
 * decode_udp accepts sound datagrams by itself and calls refuse_udp only to sort out a failure,
 * while decode_tcp does its own checks. In both, a shortage explained by cut gives cut_short and
 * leaves problem untouched; other faults give damaged and a reason.
 */
#include "host/capture/transport.h"

#include <fmt/format.h>

#include "host/capture/byte_order.h"

namespace mgdump::capture {

DecodeStatus refuse_udp(std::size_t size, std::size_t length, bool cut, std::string& problem) {
    if (size < 8) {
        if (cut) return DecodeStatus::cut_short;
        problem = fmt::format("UDP header cut short ({} of 8 bytes)", size);
        return DecodeStatus::damaged;
    }
    // Tested before cut is looked at, because a length below 8 is wrong however much was captured.
    if (length < 8) {
        problem = fmt::format("UDP length {} is below its 8-byte header", length);
        return DecodeStatus::damaged;
    }
    // Only length > size is left: 100 declared with 60 present is cut_short if cut is set,
    // otherwise damaged.
    if (cut) return DecodeStatus::cut_short;
    problem = fmt::format("UDP length {} exceeds the {} bytes of its IP packet", length, size);
    return DecodeStatus::damaged;
}

DecodeStatus decode_tcp(const uint8_t* data, std::size_t size, bool cut, TcpHeader& header, std::string& problem) {
    if (size < 20) {
        if (cut) return DecodeStatus::cut_short;
        problem = fmt::format("TCP header cut short ({} of 20 bytes)", size);
        return DecodeStatus::damaged;
    }
    header.src_port = be16(data);
    header.dst_port = be16(data + 2);
    header.seq = (static_cast<uint32_t>(data[4]) << 24) | (static_cast<uint32_t>(data[5]) << 16) |
                 (static_cast<uint32_t>(data[6]) << 8) | data[7];
    header.flags = data[13];
    // The upper four bits count 4-byte words: 0x50 gives 5 * 4 = 20. Options push the payload
    // further back, to byte 60 at most.
    const std::size_t header_size = static_cast<std::size_t>(data[12] >> 4) * 4;
    // Ports, seq and flags are already filled in when a check from here on refuses; payload and
    // size are not.
    if (header_size < 20) {
        problem = fmt::format("TCP header length {} is below the minimum of 20", header_size);
        return DecodeStatus::damaged;
    }
    if (header_size > size) {
        if (cut) return DecodeStatus::cut_short;
        problem = fmt::format("TCP header length {} exceeds the {} bytes of its IP packet", header_size, size);
        return DecodeStatus::damaged;
    }
    header.payload = data + header_size;
    header.size = size - header_size;
    return DecodeStatus::ok;
}

// Lowest bit first: 0x12 has bits 1 and 4 set and gives "SYN, ACK". No bits give an empty string.
std::string tcp_flags_text(uint8_t flags) {
    static const char* const names[] = {"FIN", "SYN", "RST", "PSH", "ACK", "URG", "ECE", "CWR"};
    std::string text;
    for (int bit = 0; bit < 8; ++bit) {
        if (!(flags & (1u << bit))) continue;
        if (!text.empty()) text += ", ";
        text += names[bit];
    }
    return text;
}

}  // namespace mgdump::capture
