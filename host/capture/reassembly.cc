#include "host/capture/reassembly.h"

#include <fmt/format.h>

namespace mgdump::capture {

std::string DropCounts::describe() const {
    std::vector<std::string> parts;
    const auto add = [&](uint64_t count, const char* what) {
        if (count) parts.push_back(fmt::format("{} {}", count, what));
    };
    add(ip_incomplete, "incomplete IP datagrams");
    add(ip_memory, "IP datagrams dropped at the memory limit");
    add(ip_invalid, "IP datagrams with inconsistent fragments");
    add(tcp_gap_bytes, "TCP bytes missing from streams");
    add(tcp_memory, "TCP segments dropped at the memory limit");
    add(tcp_left_bytes, "TCP bytes left incomplete at the end");
    add(tpkt_resyncs, "losses of TPKT framing");
    add(sctp_incomplete, "incomplete SCTP user messages");
    add(sctp_memory, "SCTP fragments dropped at the memory limit");
    add(sctp_invalid, "SCTP user messages too large to reassemble");
    add(cut_short, "frames cut short by the snapshot length");
    std::string line;
    for (const auto& part : parts) {
        if (!line.empty()) line += ", ";
        line += part;
    }
    return line;
}

StoredFrame store_frame(const CaptureFrame& frame) {
    StoredFrame stored;
    stored.bytes.assign(frame.data, frame.data + frame.captured);
    stored.frame = frame;
    stored.frame.data = stored.bytes.data();
    return stored;
}

}  // namespace mgdump::capture
