// UDP and TCP headers. (SCTP, with its chunks, is in sctp.h.)
#ifndef MGDUMP_HOST_CAPTURE_TRANSPORT_H
#define MGDUMP_HOST_CAPTURE_TRANSPORT_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/capture/byte_order.h"
#include "host/capture/decode_status.h"

namespace mgdump::capture {

struct UdpDatagram {
    uint16_t src_port = 0, dst_port = 0;
    const uint8_t* payload = nullptr;
    std::size_t size = 0;
};

// Why decode_udp refuses a datagram of size bytes whose header says length
// (0 when the header is cut short).
DecodeStatus refuse_udp(std::size_t size, std::size_t length, bool cut, std::string& problem);

// data/size: the IP payload. The UDP length trims what follows it; cut as in
// decode_ipv4. Inline, as every frame's datagram comes through here.
inline DecodeStatus decode_udp(const uint8_t* data, std::size_t size, bool cut, UdpDatagram& datagram,
                               std::string& problem) {
    if (size < 8) return refuse_udp(size, 0, cut, problem);
    const std::size_t length = be16(data + 4);
    if (length < 8 || length > size) return refuse_udp(size, length, cut, problem);
    datagram.src_port = be16(data);
    datagram.dst_port = be16(data + 2);
    datagram.payload = data + 8;
    datagram.size = length - 8;
    return DecodeStatus::ok;
}

struct TcpHeader {
    uint16_t src_port = 0, dst_port = 0;
    uint32_t seq = 0;
    uint8_t flags = 0;
    const uint8_t* payload = nullptr;
    std::size_t size = 0;
};

DecodeStatus decode_tcp(const uint8_t* data, std::size_t size, bool cut, TcpHeader& header, std::string& problem);

// "SYN, ACK" and the like.
std::string tcp_flags_text(uint8_t flags);

}  // namespace mgdump::capture

#endif
