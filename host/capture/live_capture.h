// Live capture through libpcap, and the list of interfaces it can open.
#ifndef MGDUMP_HOST_CAPTURE_LIVE_CAPTURE_H
#define MGDUMP_HOST_CAPTURE_LIVE_CAPTURE_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/capture/capture_source.h"

namespace mgdump::capture {

struct LiveOptions {
    std::string interface;
    std::string filter;  // capture filter, applied in the kernel; empty for none
    bool promiscuous = true;
    std::optional<double> duration_seconds;  // stop after this long
    std::optional<int> buffer_kib;           // the kernel's capture buffer; libpcap's default if not given
    // Set from a signal handler to end the capture at the next frame or timeout.
    const std::atomic<bool>* stop = nullptr;
    // Told the count of frames read so far, at most once a second while
    // frames come, and once more (last = true) when the capture ends.
    std::function<void(uint64_t frames, bool last)> progress;
    // Called whenever the reader has caught up with the capture and is
    // about to wait: the time to flush output. False ends the capture
    // (the output is gone).
    std::function<bool()> idle;
};

// What became of the packets of a live capture.
struct LiveStatistics {
    uint64_t delivered = 0;      // frames handed to the run
    uint64_t not_dissected = 0;  // captured, still queued when the run stopped
    bool kernel = false;         // whether the kernel's counts below are known
    uint64_t received = 0;       // packets the filter passed
    uint64_t dropped = 0;        // dropped by the kernel for want of buffer
    uint64_t interface_dropped = 0;
};

class LiveCaptureSource : public CaptureSource {
public:
    // Stops capturing and says what came of the packets. next() must not
    // be called after.
    virtual LiveStatistics finish() = 0;
};

// tcpdump's closing lines: captured, received by filter, dropped by kernel
// (and by the interface, when it dropped any).
std::vector<std::string> describe(const LiveStatistics& statistics);

// The reason when the interface cannot be opened or the filter does not
// compile; warnings from libpcap are added to warnings.
Expected<std::unique_ptr<LiveCaptureSource>> open_live_capture(const LiveOptions& options,
                                                               std::vector<std::string>& warnings);

struct InterfaceDescription {
    std::string name;
    std::string description;
    std::vector<std::string> flags;  // "Up", "Running", "Loopback", ...
};

// The reason when libpcap cannot list them.
Expected<std::vector<InterfaceDescription>> list_interfaces();

}  // namespace mgdump::capture

#endif
