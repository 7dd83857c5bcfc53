// UDP and TCP headers. (SCTP, with its chunks, is in sctp.h.)
#ifndef MGDUMP_HOST_CAPTURE_TRANSPORT_H
#define MGDUMP_HOST_CAPTURE_TRANSPORT_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/capture/decode_status.h"

namespace mgdump::capture {

struct UdpDatagram {
    uint16_t src_port = 0, dst_port = 0;
    const uint8_t* payload = nullptr;
    std::size_t size = 0;
};

// data/size: the IP payload. The UDP length trims what follows it; cut as in
// decode_ipv4.
DecodeStatus decode_udp(const uint8_t* data, std::size_t size, bool cut, UdpDatagram& datagram,
                        std::string& problem);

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
