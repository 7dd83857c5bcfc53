/*
 * Puts the TCP segments of each direction back in order and cuts the result into messages. add()
 * compares a segment with next_seq: what is due goes to consume(), what is early to hold(), and
 * drain() feeds held segments on once the bytes before them are there. When a gap lasts too long
 * or too much is held, skip_gap() moves past it. next_seq and next_position advance together.
 * held_charged and unit_charged record what is reserved in the budget, so release() has to run
 * before a Direction is erased or overwritten.
 */
#include "host/capture/tcp_reassembly.h"

#include <algorithm>

#include <fmt/format.h>

#include "host/core/endpoint_text.h"

namespace mgdump::capture {

namespace {

// One direction never holds more than this out of order (bytes and their
// bookkeeping); beyond it the missing bytes are taken as never captured.
constexpr std::size_t max_held_per_stream = 1024 * 1024;
// With this many streams, add() sweeps before it looks at the segment, besides the sweep at each
// 4096th call.
constexpr std::size_t max_streams = 65536;
constexpr uint64_t sweep_interval = 4096;
// A stream quiet for this long is forgotten (it restarts cleanly if it resumes).
constexpr int64_t idle_seconds = 600;

std::string stream_text(const TcpStreamKey& key) {
    return endpoint_text(key.src.text(), key.src_port) + " \xe2\x86\x92 " + endpoint_text(key.dst.text(), key.dst_port);
}

}  // namespace

std::size_t TcpReassembler::KeyHash::operator()(const TcpStreamKey& key) const {
    const IpAddressHash hash;
    return hash(key.src) * 31 + hash(key.dst) * 17 + (static_cast<std::size_t>(key.src_port) << 16) + key.dst_port;
}

const std::size_t TcpReassembler::segment_cost =
    tree_node_cost<std::pair<const uint64_t, std::vector<uint8_t>>> + allocation_overhead;

TcpReassembler::~TcpReassembler() {
    for (auto& [key, direction] : streams_) release(direction);
}

void TcpReassembler::release(Direction& direction) {
    budget_.release(direction.held_charged);
    direction.held.clear();
    direction.held_bytes = 0;
    direction.held_charged = 0;
    drop_unit(direction);
}

// The unit's buffer is freed, not kept: a quiet stream holds nothing.
void TcpReassembler::drop_unit(Direction& direction) {
    budget_.release(direction.unit_charged);
    direction.unit_charged = 0;
    direction.unit = std::vector<uint8_t>();
}

// consume() returns right after this, so the rest of its stretch is dropped, though next_seq has
// already moved past it.
void TcpReassembler::lose_framing(const TcpStreamKey& key, Direction& direction, std::string& problem,
                                  const std::string& why) {
    problem = fmt::format("TCP stream {}: {}; waiting for the next TPKT header", stream_text(key), why);
    drop_unit(direction);
    direction.resync = true;
    ++drops_.tpkt_resyncs;
}

void TcpReassembler::add(const TcpStreamKey& key, const TcpSegment& segment, Timestamp now, const Deliver& deliver,
                         std::string& problem) {
    // Sweeping comes before the lookup because it can erase entries, and the reference taken below
    // must stay valid to the end.
    if (++calls_ % sweep_interval == 0 || streams_.size() >= max_streams) sweep(now);
    Direction& direction = streams_[key];
    direction.last_seen = now;

    uint32_t seq = segment.seq;
    // After a SYN with seq 1000, next_seq is 1001: the same SYN repeated at once changes nothing,
    // while one with seq 5000 starts the stream over.
    if (segment.flags & tcp_flag::syn) {
        ++seq;  // the SYN takes one sequence number
        // A SYN that does not fit the stream starts a new connection on the same ports.
        if (!direction.started || direction.next_seq != seq) {
            // Gives the reservations back before their counts are overwritten with zeros.
            release(direction);
            direction = Direction{};
            direction.last_seen = now;
            direction.started = true;
            direction.next_seq = seq;
        }
    }
    // A bare SYN is done here, and a bare ACK does not fix the start of a stream seen from its
    // middle.
    if (segment.size == 0) return;
    if (!direction.started) {
        // The capture began mid-stream: take this segment as the start.
        direction.started = true;
        direction.next_seq = seq;
    }
    const uint8_t* data = segment.payload;
    std::size_t size = segment.size;
    // The signed difference copes with wrap: seq 5 against next_seq 0xFFFFFFFB gives 10, not a
    // huge step back.
    const int32_t delta = static_cast<int32_t>(seq - direction.next_seq);
    if (delta < 0) {
        // Widened first, as negating the lowest int32_t would overflow. At delta -100, a segment
        // of 150 bytes keeps its last 50.
        const std::size_t seen = static_cast<std::size_t>(-static_cast<int64_t>(delta));
        if (seen >= size) return;  // a retransmission
        data += seen;
        size -= seen;
    }
    if (delta <= 0) {
        consume(key, direction, data, size, deliver, problem);
        drain(key, direction, deliver, problem);
    } else {
        hold(direction, direction.next_position + static_cast<uint64_t>(delta), data, size, now);
    }
    // Checked when a segment with payload arrives; a gap in a silent stream stays until sweep() or
    // finish() drops it.
    if (!direction.held.empty() && (direction.held_charged > max_held_per_stream ||
                                    seconds_between(direction.gap_since, now) >= limits_.timeout_seconds)) {
        skip_gap(direction);
        drain(key, direction, deliver, problem);
        if (!direction.held.empty()) direction.gap_since = now;
    }
}

void TcpReassembler::hold(Direction& direction, uint64_t position, const uint8_t* data, std::size_t size,
                          Timestamp now) {
    auto found = direction.held.find(position);
    if (found != direction.held.end() && found->second.size() >= size) return;  // already held
    const std::size_t previous = found == direction.held.end() ? 0 : found->second.size();
    // A longer segment at the same position replaces the shorter one: 160 bytes over 100 cost 60
    // more, without another segment_cost.
    const std::size_t cost = size - previous + (found == direction.held.end() ? segment_cost : 0);
    if (!budget_.reserve(cost)) {
        // The segment is dropped; unless its bytes arrive again, they become part of a gap.
        ++drops_.tcp_memory;
        return;
    }
    if (direction.held.empty()) direction.gap_since = now;
    direction.held[position].assign(data, data + size);
    direction.held_bytes += size - previous;
    direction.held_charged += cost;
}

void TcpReassembler::skip_gap(Direction& direction) {
    const uint64_t first = direction.held.begin()->first;
    // Held segments not yet drained lie beyond next_position, so the gap is above zero.
    const uint64_t gap = first - direction.next_position;
    drops_.tcp_gap_bytes += gap;
    direction.next_seq += static_cast<uint32_t>(gap);
    direction.next_position = first;
    if (direction.framing == Framing::tpkt) {
        // What was gathered of the unit across the gap is useless now.
        drop_unit(direction);
        if (!direction.resync) ++drops_.tpkt_resyncs;
        direction.resync = true;
    }
}

void TcpReassembler::drain(const TcpStreamKey& key, Direction& direction, const Deliver& deliver,
                           std::string& problem) {
    while (!direction.held.empty()) {
        auto first = direction.held.begin();
        if (first->first > direction.next_position) break;
        std::vector<uint8_t> bytes = std::move(first->second);
        // With next_position at 500, a held segment of 80 bytes at 450 has 50 seen and yields its
        // last 30.
        const uint64_t seen = direction.next_position - first->first;
        direction.held.erase(first);
        direction.held_bytes -= bytes.size();
        direction.held_charged -= bytes.size() + segment_cost;
        // Given back before consume(), which may need to reserve memory for a unit.
        budget_.release(bytes.size() + segment_cost);
        if (seen < bytes.size()) consume(key, direction, bytes.data() + seen, bytes.size() - seen, deliver, problem);
    }
}

void TcpReassembler::consume(const TcpStreamKey& key, Direction& direction, const uint8_t* data, std::size_t size,
                             const Deliver& deliver, std::string& problem) {
    // Advanced by the whole stretch up front, so the early returns below do not lose the place in
    // the stream.
    direction.next_seq += static_cast<uint32_t>(size);
    direction.next_position += size;
    // Decided by one byte, since the first stretch may be no longer than that; callers pass at
    // least one. The choice then holds for as long as this Direction does.
    if (direction.framing == Framing::undecided) direction.framing = data[0] == 3 ? Framing::tpkt : Framing::plain;
    if (direction.framing == Framing::plain) {
        // A stretch has no bound of its own (a frame of 16 MiB is one): cut
        // it where any other transport's message would end.
        for (; size > max_reassembled_bytes; data += max_reassembled_bytes, size -= max_reassembled_bytes)
            deliver(data, max_reassembled_bytes);
        deliver(data, size);
        return;
    }
    if (direction.resync) {
        // The header must stand whole at the start of the stretch; one that is split or lies
        // further in is not recognised, and the stretch is dropped.
        if (size < 4 || data[0] != 3 || data[1] != 0) return;
        direction.resync = false;
    }
    const auto unit_length = [](const uint8_t* header) {
        return static_cast<std::size_t>((header[2] << 8) | header[3]);
    };
    const auto header_fault = [&](const uint8_t* header) -> std::string {
        if (header[0] != 3 || header[1] != 0)
            return fmt::format("TPKT header not valid (version {}, reserved {})", header[0], header[1]);
        // A length of 0 would also keep the loop below from moving on.
        if (unit_length(header) < 4) return fmt::format("TPKT length {} is below its header's 4", unit_length(header));
        return {};
    };
    while (size > 0) {
        auto& unit = direction.unit;
        if (unit.empty() && size >= 4) {
            if (auto fault = header_fault(data); !fault.empty()) {
                lose_framing(key, direction, problem, fault);
                return;
            }
            const std::size_t length = unit_length(data);
            if (length <= size) {  // the whole unit is here: no copy
                if (length > 4) deliver(data + 4, length - 4);
                data += length;
                size -= length;
                continue;
            }
        }
        // room is the size the unit grows to next: 4 until the header is in, then the whole unit.
        // A 1000-byte unit arriving as 2 and 998 bytes is taken as 2, then 2, then 996.
        const std::size_t room = unit.size() < 4 ? 4 : unit_length(unit.data());
        const std::size_t take = std::min(room - unit.size(), size);
        if (unit.capacity() < room) {
            // Allocated once at the header's size, once at the unit's: charged as allocated.
            const std::size_t more = room - unit.capacity() + (unit.capacity() == 0 ? allocation_overhead : 0);
            if (!budget_.reserve(more)) {
                ++drops_.tcp_memory;
                lose_framing(key, direction, problem, "out of reassembly memory");
                return;
            }
            direction.unit_charged += more;
            unit.reserve(room);
        }
        unit.insert(unit.end(), data, data + take);
        data += take;
        size -= take;
        if (unit.size() == 4) {
            if (auto fault = header_fault(unit.data()); !fault.empty()) {
                lose_framing(key, direction, problem, fault);
                return;
            }
        }
        if (unit.size() >= 4 && unit.size() == unit_length(unit.data())) {
            if (unit.size() > 4) deliver(unit.data() + 4, unit.size() - 4);
            // Leaves the unit empty, so the next one can take the path without a copy.
            drop_unit(direction);
        }
    }
}

void TcpReassembler::sweep(Timestamp now) {
    for (auto it = streams_.begin(); it != streams_.end();) {
        if (seconds_between(it->second.last_seen, now) >= idle_seconds) {
            // Counted first, because release() empties both.
            drops_.tcp_left_bytes += it->second.held_bytes + it->second.unit.size();
            release(it->second);
            it = streams_.erase(it);
        } else {
            ++it;
        }
    }
    if (streams_.size() < max_streams) return;
    // Still too many: forget the quieter half.
    std::vector<Timestamp> seen;
    seen.reserve(streams_.size());
    for (const auto& [key, direction] : streams_) seen.push_back(direction.last_seen);
    auto middle = seen.begin() + static_cast<std::ptrdiff_t>(seen.size() / 2);
    std::nth_element(seen.begin(), middle, seen.end());
    const Timestamp cutoff = *middle;
    for (auto it = streams_.begin(); it != streams_.end();) {
        // Streams last seen at 1, 2, 3 and 4 give a cutoff of 3, and the first three go. The
        // cutoff itself is included, so equal times still bring the count down.
        if (it->second.last_seen <= cutoff) {
            drops_.tcp_left_bytes += it->second.held_bytes + it->second.unit.size();
            release(it->second);
            it = streams_.erase(it);
        } else {
            ++it;
        }
    }
}

void TcpReassembler::finish() {
    for (auto& [key, direction] : streams_) {
        drops_.tcp_left_bytes += direction.held_bytes + direction.unit.size();
        // Clearing the map alone would not return the reservations to the budget.
        release(direction);
    }
    streams_.clear();
}

}  // namespace mgdump::capture
