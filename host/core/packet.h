// The record of one packet as the sinks see it: a frame summary and what the
// dissectors made of each message it carried.
#ifndef MGDUMP_HOST_CORE_PACKET_H
#define MGDUMP_HOST_CORE_PACKET_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/core/host.h"

namespace mgdump {

// A capture time, or a span between two: in a span seconds and nanoseconds
// share the sign, so -0.25 s is {0, -250000000}; in a time the nanoseconds
// are 0..999999999 after the (floored) second.
struct FrameTime {
    int64_t seconds;
    int32_t nanoseconds;
};

struct FrameSummary {
    uint64_t number = 0;
    uint32_t length = 0;
    std::string transport = "udp";  // lower case: "udp", "tcp", "sctp"
    std::optional<FrameTime> time;
    std::optional<FrameTime> relative_time;  // since the first frame of the capture
    std::optional<FrameTime> delta_time;     // since the frame captured before, shown or not
    std::string src, dst;                    // addresses as text; empty when unknown
    std::optional<uint16_t> srcport, dstport;
    std::string summary;  // link/IP/transport line for the detail view
    std::string file;     // the message file it was read from (-m); empty for captures
};

struct PacketRecord {
    FrameSummary frame;
    // Results are reused from packet to packet; `count` of them are this packet's.
    std::vector<MessageResult> messages;
    std::size_t count = 0;
    // A frame of more messages than one record holds (a TCP segment of
    // thousands of TPKT messages) is handed on in parts, in order: part
    // counts from 0, and more_parts is set on every part but the last.
    uint32_t part = 0;
    bool more_parts = false;

    MessageResult& next_message() {
        if (count == messages.size()) messages.emplace_back();
        return messages[count++];
    }
    void clear() { count = 0; }
    bool malformed() const {
        for (std::size_t i = 0; i < count; ++i)
            if (messages[i].malformed) return true;
        return false;
    }
};

}  // namespace mgdump

#endif
