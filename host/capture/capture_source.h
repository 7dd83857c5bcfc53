// Where frames come from: a capture file (pcap or pcapng, from a path,
// standard input or bytes in memory) or a live interface.
#ifndef MGDUMP_HOST_CAPTURE_CAPTURE_SOURCE_H
#define MGDUMP_HOST_CAPTURE_CAPTURE_SOURCE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "host/capture/frame.h"
#include "host/core/expected.h"

namespace mgdump::capture {

enum class ReadStatus {
    frame,    // a frame was read
    damaged,  // a frame was passed over; the reading can go on
    end,      // the capture ended cleanly
    failed,   // the capture ends here: cut short or unreadable
};

class CaptureSource {
public:
    virtual ~CaptureSource() = default;
    // The frame's bytes stay valid until the next call. On damaged and failed,
    // problem says what is wrong; frame.number is that of the damaged frame
    // (0 when the fault is not in a frame).
    virtual ReadStatus next(CaptureFrame& frame, std::string& problem) = 0;
    // The file or interface name, for messages.
    virtual const std::string& name() const = 0;
    // Whether time stamps are finer than microseconds.
    virtual bool nanosecond_precision() const = 0;
    virtual bool live() const { return false; }
};

// Opens a pcap or pcapng file ("-" is standard input); the reason when it
// cannot be opened or is no capture.
Expected<std::unique_ptr<CaptureSource>> open_capture_file(const std::string& path);

// The same over a whole capture file held in memory (the bytes must outlive
// the source).
Expected<std::unique_ptr<CaptureSource>> open_capture_bytes(const uint8_t* data, std::size_t size, std::string name);

}  // namespace mgdump::capture

#endif
