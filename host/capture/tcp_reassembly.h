// TCP stream reassembly, one stream per connection and direction: segments
// in sequence order, retransmissions and overlaps dropped, out-of-order
// segments held up to a bound, and TPKT framing when a stream begins with it.
#ifndef MGDUMP_HOST_CAPTURE_TCP_REASSEMBLY_H
#define MGDUMP_HOST_CAPTURE_TCP_REASSEMBLY_H

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/capture/ip.h"
#include "host/capture/reassembly.h"

namespace mgdump::capture {

namespace tcp_flag {
constexpr uint8_t syn = 0x02;
}  // namespace tcp_flag

struct TcpStreamKey {
    IpAddress src, dst;
    uint16_t src_port = 0, dst_port = 0;
    friend bool operator==(const TcpStreamKey&, const TcpStreamKey&) = default;
};

struct TcpSegment {
    uint32_t seq = 0;
    uint8_t flags = 0;
    const uint8_t* payload = nullptr;
    std::size_t size = 0;
};

class TcpReassembler {
public:
    // Receives each message of the stream: a TPKT unit's payload, or an
    // in-order stretch of an unframed stream, cut into pieces of at most
    // max_reassembled_bytes. The bytes last for the call only.
    using Deliver = std::function<void(const uint8_t* data, std::size_t size)>;

    TcpReassembler(const ReassemblyLimits& limits, MemoryBudget& budget, DropCounts& drops)
        : limits_(limits), budget_(budget), drops_(drops) {}
    ~TcpReassembler();
    TcpReassembler(const TcpReassembler&) = delete;
    TcpReassembler& operator=(const TcpReassembler&) = delete;

    // Feeds one segment; whatever it completes goes to deliver, in stream
    // order. problem is set when the stream's TPKT framing is broken.
    void add(const TcpStreamKey& key, const TcpSegment& segment, Timestamp now, const Deliver& deliver,
             std::string& problem);
    // Counts what streams still hold as left incomplete and drops it.
    void finish();

private:
    enum class Framing { undecided, tpkt, plain };
    struct Direction {
        bool started = false;
        uint32_t next_seq = 0;
        uint64_t next_position = 0;  // next_seq on a scale that does not wrap
        Framing framing = Framing::undecided;
        bool resync = false;        // TPKT framing lost: waiting for a stretch that begins with a header
        std::vector<uint8_t> unit;  // the TPKT unit being gathered
        std::size_t unit_charged = 0;
        std::map<uint64_t, std::vector<uint8_t>> held;  // out-of-order segments by position
        std::size_t held_bytes = 0;                     // their payload
        std::size_t held_charged = 0;                   // their payload and bookkeeping, as reserved in the budget
        Timestamp gap_since;
        Timestamp last_seen;
    };
    struct KeyHash {
        std::size_t operator()(const TcpStreamKey& key) const;
    };

    void consume(const TcpStreamKey& key, Direction& direction, const uint8_t* data, std::size_t size,
                 const Deliver& deliver, std::string& problem);
    void drain(const TcpStreamKey& key, Direction& direction, const Deliver& deliver, std::string& problem);
    void hold(Direction& direction, uint64_t position, const uint8_t* data, std::size_t size, Timestamp now);
    void skip_gap(Direction& direction);
    void release(Direction& direction);
    void drop_unit(Direction& direction);
    void lose_framing(const TcpStreamKey& key, Direction& direction, std::string& problem, const std::string& why);
    void sweep(Timestamp now);

    const ReassemblyLimits& limits_;
    MemoryBudget& budget_;
    DropCounts& drops_;
    std::unordered_map<TcpStreamKey, Direction, KeyHash> streams_;
    uint64_t calls_ = 0;

    // What a held segment costs besides its bytes: its map node and the
    // allocation of its bytes.
    static const std::size_t segment_cost;
};

}  // namespace mgdump::capture

#endif
