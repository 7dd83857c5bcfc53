// Capture filters (libpcap's filter language) applied to frames read from
// files; a live capture hands its filter to the kernel instead.
//
// A filter cannot judge every fragment: a later IPv4 fragment carries no
// ports, and libpcap does not look past an IPv6 fragment header. Such
// fragments pass as "unmatched" and reassembly decides: an IPv4 datagram is
// kept when its first fragment matched, an IPv6 datagram when the whole
// datagram does.
#ifndef MGDUMP_HOST_CAPTURE_PACKET_FILTER_H
#define MGDUMP_HOST_CAPTURE_PACKET_FILTER_H

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "host/capture/frame.h"
#include "host/core/expected.h"

struct bpf_program;

namespace mgdump::capture {

class PacketFilter {
public:
    explicit PacketFilter(std::string expression);
    ~PacketFilter();
    PacketFilter(const PacketFilter&) = delete;
    PacketFilter& operator=(const PacketFilter&) = delete;

    // Checks the expression's syntax once, as for Ethernet frames: an error
    // message when it does not compile.
    Failure check() const;

    // Whether the frame passes. A link type the expression cannot be compiled
    // for passes nothing; problem then says why, the first time only.
    bool matches(const CaptureFrame& frame, std::string& problem);

private:
    struct Program;
    std::string expression_;
    std::map<uint32_t, std::unique_ptr<Program>> programs_;  // null: does not compile for that link type
};

// The expression widened to let through every fragment it cannot judge, for
// the kernel of a live capture.
std::string with_fragments(const std::string& expression);

// Whether frame is such a fragment: an IPv4 fragment other than the first,
// or an IPv6 packet with a fragment header.
bool fragment_filters_cannot_judge(const CaptureFrame& frame);

}  // namespace mgdump::capture

#endif
