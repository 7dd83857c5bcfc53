// What every reassembly store shares: the limits, one memory budget for all
// of them, and the counts of what they had to drop.
#ifndef MGDUMP_HOST_CAPTURE_REASSEMBLY_H
#define MGDUMP_HOST_CAPTURE_REASSEMBLY_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/capture/frame.h"

namespace mgdump::capture {

struct ReassemblyLimits {
    std::size_t max_held_bytes = 64 * 1024 * 1024;  // all stores together
    uint32_t timeout_seconds = 30;                  // capture time an incomplete piece may wait
};

// One datagram, user message or TPKT unit is never larger than this.
constexpr std::size_t max_reassembled_bytes = 65535;

// What a heap allocation costs besides the bytes asked for (the allocator's
// header and rounding), so that what is charged is what is held.
constexpr std::size_t allocation_overhead = 16;
// A node of a std::map or std::set: three links and a colour besides its value.
template <typename Value>
constexpr std::size_t tree_node_cost = sizeof(Value) + 4 * sizeof(void*) + allocation_overhead;
// A node of a std::list: two links besides its value.
template <typename Value>
constexpr std::size_t list_node_cost = sizeof(Value) + 2 * sizeof(void*) + allocation_overhead;
// An entry of a std::unordered_map: a link, the cached hash, and a bucket.
template <typename Value>
constexpr std::size_t hash_node_cost = sizeof(Value) + 3 * sizeof(void*) + allocation_overhead;

// The bytes every reassembly store holds together: each held piece is
// charged its payload and its bookkeeping before it is kept.
class MemoryBudget {
public:
    explicit MemoryBudget(std::size_t limit) : limit_(limit) {}
    bool reserve(std::size_t bytes) {
        if (bytes > limit_ - used_) return false;
        used_ += bytes;
        return true;
    }
    void release(std::size_t bytes) { used_ -= bytes < used_ ? bytes : used_; }
    std::size_t used() const { return used_; }
    std::size_t limit() const { return limit_; }

private:
    std::size_t limit_;
    std::size_t used_ = 0;
};

struct DropCounts {
    uint64_t ip_incomplete = 0;    // datagrams that timed out or were left at the end
    uint64_t ip_memory = 0;        // datagrams given up to stay within the memory limit
    uint64_t ip_invalid = 0;       // datagrams whose fragments contradict each other or exceed 64 KiB
    uint64_t tcp_gap_bytes = 0;    // stream bytes never captured, skipped over
    uint64_t tcp_memory = 0;       // segments not held for lack of memory
    uint64_t tcp_left_bytes = 0;   // out-of-order or partial-unit bytes left at the end
    uint64_t tpkt_resyncs = 0;     // times a stream lost its TPKT framing
    uint64_t sctp_incomplete = 0;  // fragmented user messages that timed out or were left at the end
    uint64_t sctp_memory = 0;      // fragments not held for lack of memory
    uint64_t sctp_invalid = 0;     // messages over 64 KiB or with too many fragments
    uint64_t cut_short = 0;        // frames cut by the snapshot length before their payload ended

    // One line, or empty when nothing was dropped.
    std::string describe() const;
    // Every count by a name for files (--stats-json), in a fixed order.
    std::vector<std::pair<std::string_view, uint64_t>> named() const;
};

// A copy of a frame kept with a reassembly, so that a pcap written with -w
// holds every frame a reassembled message came from.
struct StoredFrame {
    CaptureFrame frame;  // data points into bytes
    std::vector<uint8_t> bytes;

    StoredFrame() = default;
    StoredFrame(StoredFrame&&) = default;  // a moved vector keeps its storage, so data stays true
    StoredFrame& operator=(StoredFrame&&) = default;
    StoredFrame(const StoredFrame&) = delete;
    StoredFrame& operator=(const StoredFrame&) = delete;
};

StoredFrame store_frame(const CaptureFrame& frame);

}  // namespace mgdump::capture

#endif
