// SCTP: the common header, the chunks (each bounded by its own length,
// padding skipped whatever its bytes), DATA chunks, and the reassembly of
// fragmented user messages per stream in TSN order.
#ifndef MGDUMP_HOST_CAPTURE_SCTP_H
#define MGDUMP_HOST_CAPTURE_SCTP_H

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/capture/decode_status.h"
#include "host/capture/ip.h"
#include "host/capture/reassembly.h"

namespace mgdump::capture {

struct SctpHeader {
    uint16_t src_port = 0, dst_port = 0;
    uint32_t verification_tag = 0;
};

struct SctpChunk {
    uint8_t type = 0;
    uint8_t flags = 0;
    const uint8_t* value = nullptr;  // the bytes after the 4-byte chunk header, up to the chunk length
    std::size_t value_size = 0;
};

// Reads the common header and walks the chunks. damaged when the packet is
// shorter than the header or a chunk's length lies; the chunks before the
// lying one have been handed to each_chunk by then.
DecodeStatus walk_sctp(const uint8_t* data, std::size_t size, SctpHeader& header,
                       const std::function<void(const SctpChunk&)>& each_chunk, std::string& problem);

constexpr uint8_t sctp_chunk_data = 0;

struct SctpData {
    uint32_t tsn = 0;
    uint16_t stream = 0;
    uint16_t stream_sequence = 0;
    uint32_t ppid = 0;
    bool unordered = false, begins = false, ends = false;
    const uint8_t* payload = nullptr;
    std::size_t size = 0;
};

// False with problem when the chunk is too short for a DATA chunk's header.
bool parse_sctp_data(const SctpChunk& chunk, SctpData& data, std::string& problem);

// The chunk type's name, e.g. "DATA", "SACK"; a number for unknown types.
std::string sctp_chunk_name(uint8_t type);

struct SctpStreamKey {
    uint16_t src_port = 0, dst_port = 0;
    uint32_t verification_tag = 0;  // with the ports, names the association across all its addresses
    uint16_t stream = 0;
    friend bool operator==(const SctpStreamKey&, const SctpStreamKey&) = default;
};

class SctpReassembler {
public:
    SctpReassembler(const ReassemblyLimits& limits, MemoryBudget& budget, DropCounts& drops)
        : limits_(limits), budget_(budget), drops_(drops) {}
    ~SctpReassembler();
    SctpReassembler(const SctpReassembler&) = delete;
    SctpReassembler& operator=(const SctpReassembler&) = delete;

    // Adds one fragment (a DATA chunk without both B and E). True when it
    // completes a user message: message() and ppid() then hold it until the
    // next call.
    bool add(const SctpStreamKey& key, const SctpData& data, Timestamp now);
    const std::vector<uint8_t>& message() const { return message_; }
    uint32_t ppid() const { return ppid_; }

    void expire(Timestamp now);
    void finish();

private:
    struct Fragment {
        bool begins, ends;
        uint32_t ppid;
        std::vector<uint8_t> bytes;
    };
    struct Stream {
        SctpStreamKey key;
        Timestamp since;
        std::map<uint32_t, Fragment> fragments;  // by TSN; lookups go by exact TSN, so wrap is harmless
        std::size_t charged = 0;                 // bytes reserved in the budget
    };
    struct KeyHash {
        std::size_t operator()(const SctpStreamKey& key) const;
    };
    using Order = std::list<Stream>;

    // Reserves more bytes for stream, giving up the oldest others if need be.
    bool charge(Order::iterator stream, std::size_t bytes);
    void drop(Order::iterator stream);
    void erase_fragment(Stream& stream, std::map<uint32_t, Fragment>::iterator fragment);

    // What is charged for a stream before it holds a fragment, and for each
    // fragment besides its bytes.
    static const std::size_t stream_cost, fragment_cost;

    const ReassemblyLimits& limits_;
    MemoryBudget& budget_;
    DropCounts& drops_;
    Order order_;  // least recently started first
    std::unordered_map<SctpStreamKey, Order::iterator, KeyHash> index_;
    std::vector<uint8_t> message_;
    uint32_t ppid_ = 0;
};

}  // namespace mgdump::capture

#endif
