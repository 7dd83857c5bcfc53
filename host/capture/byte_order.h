// Network byte order reads for the link, IP and transport decoders.
#ifndef MGDUMP_HOST_CAPTURE_BYTE_ORDER_H
#define MGDUMP_HOST_CAPTURE_BYTE_ORDER_H

#include <cstdint>

namespace mgdump::capture {

inline uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t be32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

}  // namespace mgdump::capture

#endif
