// Live capture through libpcap, and the list of interfaces it can open.
#ifndef MGDUMP_HOST_CAPTURE_LIVE_CAPTURE_H
#define MGDUMP_HOST_CAPTURE_LIVE_CAPTURE_H

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/capture/capture_source.h"

namespace mgdump::capture {

struct LiveOptions {
    std::string interface;
    std::string filter;        // capture filter, applied in the kernel; empty for none
    bool promiscuous = true;
    std::optional<double> duration_seconds;  // stop after this long
    // Set from a signal handler to end the capture at the next frame or timeout.
    const std::atomic<bool>* stop = nullptr;
};

// Null and an error message when the interface cannot be opened or the
// filter does not compile; warnings from libpcap are added to warnings.
std::unique_ptr<CaptureSource> open_live_capture(const LiveOptions& options, std::string& error,
                                                 std::vector<std::string>& warnings);

struct InterfaceDescription {
    std::string name;
    std::string description;
    std::vector<std::string> flags;  // "Up", "Running", "Loopback", ...
};

// False and an error message when libpcap cannot list them.
bool list_interfaces(std::vector<InterfaceDescription>& interfaces, std::string& error);

}  // namespace mgdump::capture

#endif
