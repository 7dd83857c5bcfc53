#include "host/output/frame_fields.h"

namespace mgdump {

const std::vector<FrameFieldInfo>& frame_fields() {
    static const std::vector<FrameFieldInfo> table = {
        {FrameField::number, "frame.number", "Frame Number", "Number of the frame in the capture, from 1", true, false},
        {FrameField::time, "frame.time", "Arrival Time", "Capture time, ISO 8601 in UTC", false, false},
        {FrameField::time_relative, "frame.time_relative", "Time since first frame",
         "Seconds since the first frame of the capture", true, false},
        {FrameField::time_epoch, "frame.time_epoch", "Epoch Time", "Seconds since 1970-01-01 00:00:00 UTC", true,
         false},
        {FrameField::time_delta, "frame.time_delta", "Time delta from previous frame",
         "Seconds since the frame read before it", true, false},
        {FrameField::length, "frame.len", "Frame length on the wire", "Bytes of the frame on the wire", true, false},
        {FrameField::ip_src, "ip.src", "Source Address", "IPv4 or IPv6 source address", false, true},
        {FrameField::ip_dst, "ip.dst", "Destination Address", "IPv4 or IPv6 destination address", false, true},
        {FrameField::ip_addr, "ip.addr", "Source or Destination Address",
         "IPv4 or IPv6 address, source and destination as two occurrences", false, true},
        {FrameField::srcport, "srcport", "Source Port", "UDP, TCP or SCTP source port", true, false},
        {FrameField::dstport, "dstport", "Destination Port", "UDP, TCP or SCTP destination port", true, false},
        {FrameField::udp_port, "udp.port", "UDP Source or Destination Port",
         "Both ports of a UDP frame, as two occurrences", true, false},
        {FrameField::tcp_port, "tcp.port", "TCP Source or Destination Port",
         "Both ports of a TCP frame, as two occurrences", true, false},
        {FrameField::sctp_port, "sctp.port", "SCTP Source or Destination Port",
         "Both ports of an SCTP packet, as two occurrences", true, false},
        {FrameField::transport, "transport", "Transport", "udp, tcp or sctp", false, false},
    };
    return table;
}

const FrameFieldInfo* find_frame_field(std::string_view name) {
    for (const auto& info : frame_fields())
        if (name == info.name) return &info;
    return nullptr;
}

void append_seconds(fmt::memory_buffer& out, const FrameTime& time) {
    const bool negative = time.seconds < 0 || time.nanoseconds < 0;
    // Magnitudes in unsigned arithmetic: the most negative time has no positive twin.
    const auto magnitude = [](int64_t v) { return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v); };
    fmt::format_to(std::back_inserter(out), "{}{}.{:06}", negative ? "-" : "", magnitude(time.seconds),
                   magnitude(time.nanoseconds) / 1000);
}

}  // namespace mgdump
