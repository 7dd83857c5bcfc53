// One frame as a capture source hands it on: its bytes, how it was cut, when
// it was seen and which link layer it starts with.
#ifndef MGDUMP_HOST_CAPTURE_FRAME_H
#define MGDUMP_HOST_CAPTURE_FRAME_H

#include <cstdint>

namespace mgdump::capture {

struct Timestamp {
    int64_t seconds = 0;
    uint32_t nanoseconds = 0;  // always below 1e9

    friend bool operator==(const Timestamp&, const Timestamp&) = default;
    friend auto operator<=>(const Timestamp&, const Timestamp&) = default;
};

// Seconds from then to now, rounded down; negative when now is earlier.
inline int64_t seconds_between(Timestamp then, Timestamp now) {
    int64_t seconds = now.seconds - then.seconds;
    if (now.nanoseconds < then.nanoseconds) --seconds;
    return seconds;
}

// Link-layer types as capture files number them (LINKTYPE_*); live captures
// report the platform's DLT_* numbers, which agree except for raw IP.
namespace link_type {
constexpr uint32_t null = 0;
constexpr uint32_t ethernet = 1;
constexpr uint32_t raw_dlt_linux = 12;
constexpr uint32_t raw_dlt_bsd = 14;
constexpr uint32_t raw = 101;
constexpr uint32_t loop = 108;
constexpr uint32_t linux_sll = 113;
constexpr uint32_t ipv4 = 228;
constexpr uint32_t ipv6 = 229;
constexpr uint32_t linux_sll2 = 276;
}  // namespace link_type

struct CaptureFrame {
    uint64_t number = 0;  // 1 for the first frame of the capture
    uint32_t link_type = 0;
    const uint8_t* data = nullptr;
    uint32_t captured = 0;  // bytes at data
    uint32_t original = 0;  // bytes on the wire; more than captured when cut by the snapshot length
    Timestamp time;

    bool cut_short() const { return captured < original; }
};

}  // namespace mgdump::capture

#endif
