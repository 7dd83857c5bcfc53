// IPv4 and IPv6 fragment reassembly, bounded in size per datagram, in the
// memory all datagrams hold together, and in how long a datagram may wait.
#ifndef MGDUMP_HOST_CAPTURE_IP_REASSEMBLY_H
#define MGDUMP_HOST_CAPTURE_IP_REASSEMBLY_H

#include <list>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/capture/ip.h"
#include "host/capture/reassembly.h"

namespace mgdump::capture {

class IpReassembler {
public:
    // keep_frames: keep a copy of each fragment's frame for the pcap writer.
    IpReassembler(const ReassemblyLimits& limits, MemoryBudget& budget, DropCounts& drops, bool keep_frames)
        : limits_(limits), budget_(budget), drops_(drops), keep_frames_(keep_frames) {}
    ~IpReassembler();
    IpReassembler(const IpReassembler&) = delete;
    IpReassembler& operator=(const IpReassembler&) = delete;

    // Adds one fragment (packet.fragment is set). True when it completes its
    // datagram: payload() then holds the whole transport part until the next
    // call, and take_frames() the frames of the earlier fragments.
    // unmatched: the fragment passed the capture filter only as a fragment,
    // not on its own; a datagram made only of such is never counted as dropped.
    bool add(const IpPacket& packet, const CaptureFrame& frame, bool unmatched = false);

    const std::vector<uint8_t>& payload() const { return payload_; }
    std::vector<StoredFrame> take_frames() { return std::move(frames_); }
    // Of the datagram add() completed: whether its first fragment passed the
    // capture filter on its own, and whether every fragment did.
    bool first_matched() const { return first_matched_; }
    bool all_matched() const { return all_matched_; }

    // Drops datagrams older than the time-out, judged by frame time.
    void expire(Timestamp now);
    // Counts every datagram still waiting as incomplete and drops it.
    void finish();

private:
    struct Key {
        IpAddress src, dst;
        uint32_t id;
        uint8_t protocol;
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const;
    };
    struct Datagram {
        Key key;
        Timestamp first_seen;
        std::vector<uint8_t> bytes;
        // start -> end of the byte ranges held: disjoint, and never touching,
        // so that a fragment costs a lookup however many came before.
        std::map<uint32_t, uint32_t> covered;
        std::optional<uint32_t> total;
        std::vector<StoredFrame> frames;
        std::size_t charged = 0;  // bytes reserved in the budget
        bool first_matched = false;
        bool any_matched = false;
        bool any_unmatched = false;
    };
    using Order = std::list<Datagram>;

    // Reserves more bytes for datagram, giving up the oldest others if need be.
    bool charge(Order::iterator datagram, std::size_t bytes);
    void discharge(Order::iterator datagram, std::size_t bytes);
    // Gives the datagram up to stay within the memory limit.
    void give_up(Order::iterator datagram);
    void drop(Order::iterator datagram);

    // What is charged for a datagram before it holds a byte, for each range
    // of bytes it holds, and for each frame it keeps besides the frame's bytes.
    static const std::size_t datagram_cost, range_cost, frame_cost;

    const ReassemblyLimits& limits_;
    MemoryBudget& budget_;
    DropCounts& drops_;
    bool keep_frames_;
    Order order_;  // oldest first
    std::unordered_map<Key, Order::iterator, KeyHash> index_;
    std::vector<uint8_t> payload_;
    std::vector<StoredFrame> frames_;
    bool first_matched_ = true;
    bool all_matched_ = true;
};

}  // namespace mgdump::capture

#endif
