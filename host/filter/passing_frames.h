// -w with -Y: only the frames whose records pass are written, each with the
// frames its messages were reassembled from, so the file reads back to the
// same messages.
//
// The pipeline hands over every frame that reached a dissector while it
// decodes it (with the fragments of a reassembled datagram); the frames are
// held until the record is decided. A frame that completed no message (a
// TCP segment or SCTP fragment of a message still open) waits with its
// stream's other frames for the record that completes the message. A TCP
// stream written without some of its segments would read back with gaps, so
// the sequence numbers of the segments written after a dropped one are
// moved down by the bytes dropped before them in their direction.
#ifndef MGDUMP_HOST_FILTER_PASSING_FRAMES_H
#define MGDUMP_HOST_FILTER_PASSING_FRAMES_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/capture/frame.h"
#include "host/core/packet.h"

namespace mgdump::filter {

class PassingFrames {
public:
    using Write = std::function<void(const capture::CaptureFrame& frame)>;

    // At most max_held_bytes of frames wait at once; beyond that every
    // waiting frame is dropped.
    PassingFrames(Write write, std::size_t max_held_bytes) : write_(std::move(write)), max_held_(max_held_bytes) {}

    // A frame that reached a dissector, while the pipeline decodes it.
    void claimed(const capture::CaptureFrame& frame);
    // The pipeline is done with the frame: it gave record, which passed or
    // not; or (shown false) it gave no record to show.
    void decided(const PacketRecord& record, bool shown, bool passed);

    std::size_t held_frames() const;

private:
    struct Held {
        capture::CaptureFrame frame;  // data points into bytes
        std::vector<uint8_t> bytes;
        std::size_t seq_at = 0;    // where a TCP segment's sequence number lies; 0 for none
        uint32_t tcp_payload = 0;  // the segment's payload bytes
    };
    struct Stream {
        std::vector<Held> frames;
        uint32_t dropped_bytes = 0;  // TCP: payload dropped so far in this direction
    };

    static std::string stream_key(const FrameSummary& frame);
    void write(Held& held, Stream& stream);
    void drop(const Held& held, Stream& stream);
    void drop_waiting();

    Write write_;
    std::size_t max_held_;
    std::size_t held_bytes_ = 0;
    std::vector<Held> current_;  // claimed while the pipeline decodes the frame
    bool part_passed_ = false;   // an earlier part of the frame being decoded passed
    std::unordered_map<std::string, Stream> streams_;
};

}  // namespace mgdump::filter

#endif
