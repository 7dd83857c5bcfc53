/*
 * Holds claimed frames back until their record is decided, then writes or drops them. claimed()
 * copies a frame into current_; decided() settles those copies, or moves them to their stream's
 * waiting list when the record is not shown. The next shown record of that stream settles the
 * waiting frames with its own verdict. Payload dropped from a TCP stream is counted, and segments
 * written later have their sequence numbers moved back by that much, so the dropped bytes leave no
 * gap in the numbering.
 */
#include "host/filter/passing_frames.h"

#include <algorithm>
#include <utility>

#include "host/capture/ip.h"
#include "host/capture/link.h"
#include "host/capture/transport.h"

namespace mgdump::filter {

namespace {

uint32_t read32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
void write32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

}  // namespace

void PassingFrames::claimed(const capture::CaptureFrame& frame) {
    Held held;
    held.bytes.assign(frame.data, frame.data + frame.captured);
    held.frame = frame;
    // The frame may wait for later records, so its data pointer must follow to the held copy.
    held.frame.data = held.bytes.data();
    // Where the TCP sequence number lies, for an unfragmented segment.
    capture::LinkLayer link;
    std::string problem;
    if (capture::decode_link(frame.link_type, frame.data, frame.captured, link, problem) == capture::DecodeStatus::ok &&
        link.network != capture::NetworkProtocol::other) {
        capture::IpPacket ip;
        const uint8_t* data = frame.data + link.offset;
        const std::size_t size = frame.captured - link.offset;
        const auto decoded = link.network == capture::NetworkProtocol::ipv4
                                 ? capture::decode_ipv4(data, size, frame.cut_short(), ip, problem)
                                 : capture::decode_ipv6(data, size, frame.cut_short(), ip, problem);
        capture::TcpHeader tcp;
        if (decoded == capture::DecodeStatus::ok && !ip.fragment && ip.protocol == capture::ip_protocol::tcp &&
            capture::decode_tcp(ip.payload, ip.payload_size, frame.cut_short(), tcp, problem) ==
                capture::DecodeStatus::ok) {
            // The sequence number starts 4 bytes into the TCP header: after 14 bytes of Ethernet
            // and 20 of IPv4 that is offset 38. A position found here is at least 4, so write()
            // can take 0 to mean no TCP segment.
            held.seq_at = static_cast<std::size_t>(ip.payload - frame.data) + 4;
            held.tcp_payload = static_cast<uint32_t>(tcp.size);
        }
    }
    held_bytes_ += held.bytes.size();
    current_.push_back(std::move(held));
}

// Names one direction only: replies have the two ends swapped, and so a stream and a count of
// their own.
std::string PassingFrames::stream_key(const FrameSummary& frame) {
    return frame.transport + ' ' + frame.src + ' ' + std::to_string(frame.srcport.value_or(0)) + ' ' + frame.dst + ' ' +
           std::to_string(frame.dstport.value_or(0));
}

void PassingFrames::write(Held& held, Stream& stream) {
    // Unsigned arithmetic wraps as TCP sequence numbers do: with 300 bytes dropped, 1000 becomes
    // 700 and 100 becomes 4294967096.
    if (held.seq_at && stream.dropped_bytes)
        write32(held.bytes.data() + held.seq_at, read32(held.bytes.data() + held.seq_at) - stream.dropped_bytes);
    write_(held.frame);
}

void PassingFrames::drop(const Held& held, Stream& stream) { stream.dropped_bytes += held.tcp_payload; }

void PassingFrames::decided(const PacketRecord& record, bool shown, bool passed) {
    // The frame is claimed after its last part: the parts before only vote.
    if (record.more_parts) {
        part_passed_ = part_passed_ || passed;
        return;
    }
    passed = passed || std::exchange(part_passed_, false);
    if (current_.empty() && !shown) return;
    const std::string key = stream_key(record.frame);
    if (!shown) {
        auto& frames = streams_[key].frames;
        for (auto& held : current_) frames.push_back(std::move(held));
        current_.clear();
        if (held_bytes_ > max_held_) drop_waiting();
        return;
    }
    // Only TCP streams need remembering once nothing of theirs waits.
    auto found = streams_.find(key);
    if (found == streams_.end() && !passed && record.frame.transport == "tcp") found = streams_.try_emplace(key).first;
    Stream none;
    // none stands in for a stream without an entry: nothing waits and nothing was dropped, so its
    // frames are written unchanged.
    Stream& stream = found == streams_.end() ? none : found->second;
    // Waiting frames were claimed earlier, so they go first to keep the stream's order.
    for (auto* frames : {&stream.frames, &current_}) {
        for (auto& held : *frames) {
            if (passed)
                write(held, stream);
            else
                drop(held, stream);
            held_bytes_ -= held.bytes.size();
        }
        frames->clear();
    }
    // stream may refer into this entry, so erasing comes last. An entry with a count stays, as
    // later segments still need the shift.
    if (found != streams_.end() && stream.dropped_bytes == 0) streams_.erase(found);
}

// Gives up the waiting frames of all streams to bound memory. Their payload still counts as
// dropped, so the entries stay to shift later segments.
void PassingFrames::drop_waiting() {
    for (auto& [key, stream] : streams_) {
        for (const auto& held : stream.frames) {
            drop(held, stream);
            held_bytes_ -= held.bytes.size();
        }
        stream.frames.clear();
    }
}

std::size_t PassingFrames::held_frames() const {
    std::size_t count = current_.size();
    for (const auto& [key, stream] : streams_) count += stream.frames.size();
    return count;
}

}  // namespace mgdump::filter
