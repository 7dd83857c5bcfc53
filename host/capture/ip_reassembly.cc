/*
 * Puts IP fragments together into whole datagrams and charges the waiting ones to a memory budget.
 * order_ holds them in order of arrival and index_ finds them by key, so each must be in both. add
 * expires old datagrams, finds or creates the fragment's own, checks the fragment, copies its new
 * bytes and tests for completion; a finished datagram's bytes and frames go to payload_ and
 * frames_ before drop returns its charge.
 */
#include "host/capture/ip_reassembly.h"

#include <algorithm>
#include <cstring>

namespace mgdump::capture {

// The list node, the index entry, and the allocation of the byte buffer.
const std::size_t IpReassembler::datagram_cost =
    list_node_cost<Datagram> + hash_node_cost<std::pair<const Key, Order::iterator>> + allocation_overhead;
const std::size_t IpReassembler::range_cost = tree_node_cost<std::pair<const uint32_t, uint32_t>>;
// Twice the frame's place in its vector: a vector grows by doubling.
const std::size_t IpReassembler::frame_cost = 2 * sizeof(StoredFrame) + allocation_overhead;

std::size_t IpReassembler::KeyHash::operator()(const Key& key) const {
    const IpAddressHash hash;
    return hash(key.src) * 31 + hash(key.dst) * 17 + key.id * 7 + key.protocol;
}

// Returns the charges, so the budget must outlive this object. Nothing is counted as dropped here;
// finish does that.
IpReassembler::~IpReassembler() {
    for (auto& datagram : order_) budget_.release(datagram.charged);
}

void IpReassembler::drop(Order::iterator datagram) {
    budget_.release(datagram->charged);
    // The key lives in the list node, so the index entry has to go first.
    index_.erase(datagram->key);
    order_.erase(datagram);
}

void IpReassembler::give_up(Order::iterator datagram) {
    if (datagram->any_matched) ++drops_.ip_memory;
    drop(datagram);
}

// Never drops datagram itself: false means it is the only one left and the budget still refuses,
// and the caller must then drop it. Iterators to other datagrams may be invalid after this call.
bool IpReassembler::charge(Order::iterator datagram, std::size_t bytes) {
    while (!budget_.reserve(bytes)) {
        if (order_.begin() == datagram && std::next(datagram) == order_.end()) return false;
        // The oldest other datagram is the least likely to complete.
        give_up(order_.begin() == datagram ? std::next(order_.begin()) : order_.begin());
    }
    datagram->charged += bytes;
    return true;
}

void IpReassembler::discharge(Order::iterator datagram, std::size_t bytes) {
    budget_.release(bytes);
    datagram->charged -= bytes;
}

bool IpReassembler::add(const IpPacket& packet, const CaptureFrame& frame, bool unmatched) {
    // Done before the lookup, so that a reused id does not join a datagram that has timed out.
    expire(frame.time);
    const Key key{packet.src, packet.dst, packet.fragment_id, packet.protocol};
    const uint64_t start = packet.fragment_offset;
    const uint64_t end = start + packet.payload_size;

    auto found = index_.find(key);
    Order::iterator datagram;
    if (found == index_.end()) {
        if (end > max_reassembled_bytes) {
            if (!unmatched) ++drops_.ip_invalid;
            return false;
        }
        order_.push_back(Datagram{key, frame.time, {}, {}, std::nullopt, {}, 0, false, false, false});
        datagram = std::prev(order_.end());
        index_.emplace(key, datagram);
        // any_matched is not set yet, so give_up would not count this loss; it is counted here
        // instead.
        if (!charge(datagram, datagram_cost)) {
            if (!unmatched) ++drops_.ip_memory;
            drop(datagram);
            return false;
        }
    } else {
        datagram = found->second;
    }
    if (unmatched) {
        datagram->any_unmatched = true;
    } else {
        datagram->any_matched = true;
        if (start == 0) datagram->first_matched = true;
    }

    // A fragment that contradicts what is known spoils the whole datagram.
    const bool last = !packet.more_fragments;
    const bool beyond_known_end = datagram->total && end > *datagram->total;
    const bool other_end = last && datagram->total && *datagram->total != end;
    // Ranges are disjoint and sorted, so the last one has the highest end.
    const bool data_past_end = last && !datagram->covered.empty() && datagram->covered.rbegin()->second > end;
    if (end > max_reassembled_bytes || beyond_known_end || other_end || data_past_end) {
        if (datagram->any_matched) ++drops_.ip_invalid;
        drop(datagram);
        return false;
    }
    if (last) datagram->total = static_cast<uint32_t>(end);

    std::vector<uint8_t>& bytes = datagram->bytes;
    if (bytes.capacity() < end) {
        // Doubling, so that fragments in rising order cost no copy each;
        // charged as allocated.
        const std::size_t held = bytes.capacity();
        // With 2960 held and an end of 4440, room becomes 5920 and the extra 2960 is charged.
        const std::size_t room = std::min<std::size_t>(max_reassembled_bytes, std::max<std::size_t>(end, 2 * held));
        if (!charge(datagram, room - held)) {
            give_up(datagram);
            return false;
        }
        bytes.reserve(room);
    }
    // Gaps are filled with zeros; covered alone tells which bytes have arrived.
    if (bytes.size() < end) bytes.resize(end);

    // Bytes already held win over an overlapping fragment's.
    bool added = false;
    if (end > start) {
        // Paid in advance for the range inserted below; each range merged away pays one back, so
        // the charge keeps pace with covered.
        if (!charge(datagram, range_cost)) {
            give_up(datagram);
            return false;
        }
        const auto copy = [&](uint64_t from, uint64_t to) {
            if (to > from) {
                std::memcpy(bytes.data() + from, packet.payload + (from - start), to - from);
                added = true;
            }
        };
        auto& covered = datagram->covered;
        // The first range that overlaps or touches [start, end), then each
        // one after it that does: they merge into one.
        auto range = covered.upper_bound(static_cast<uint32_t>(start));
        if (range != covered.begin() && std::prev(range)->second >= start) --range;
        uint64_t at = start;
        uint32_t merged_start = static_cast<uint32_t>(start), merged_end = static_cast<uint32_t>(end);
        // With 0-1000 and 2000-3000 held, a fragment 800-2200 begins at the first range: nothing
        // is copied and at becomes 1000. At the second, 1000-2000 is copied and at becomes 3000,
        // so the last copy is empty and 0-3000 remains.
        while (range != covered.end() && range->first <= end) {
            copy(at, std::min<uint64_t>(range->first, end));
            at = std::max<uint64_t>(at, range->second);
            merged_start = std::min(merged_start, range->first);
            merged_end = std::max(merged_end, range->second);
            range = covered.erase(range);
            discharge(datagram, range_cost);
        }
        copy(at, end);
        covered.emplace_hint(range, merged_start, merged_end);
    }

    const auto& covered = datagram->covered;
    // Touching ranges are merged, so a datagram without gaps is exactly one range from 0 to total.
    const bool complete = datagram->total && covered.size() == 1 && covered.begin()->first == 0 &&
                          covered.begin()->second == *datagram->total;
    if (complete) {
        payload_.assign(bytes.begin(), bytes.begin() + *datagram->total);
        frames_ = std::move(datagram->frames);
        first_matched_ = datagram->first_matched;
        all_matched_ = !datagram->any_unmatched;
        drop(datagram);
        return true;
    }
    // The completing fragment has already returned above, and one that brought no new byte is not
    // kept.
    if (keep_frames_ && added) {
        if (!charge(datagram, frame_cost + frame.captured)) {
            give_up(datagram);
            return false;
        }
        datagram->frames.push_back(store_frame(frame));
    }
    return false;
}

void IpReassembler::expire(Timestamp now) {
    // The oldest is in front, so the walk stops at the first one still young enough. With a
    // time-out of 30, a datagram seen at 10.5 s stays at 40.4 s (29 whole seconds) and goes at
    // 40.5 s.
    while (!order_.empty() && seconds_between(order_.front().first_seen, now) >= limits_.timeout_seconds) {
        if (order_.front().any_matched) ++drops_.ip_incomplete;
        drop(order_.begin());
    }
}

void IpReassembler::finish() {
    while (!order_.empty()) {
        if (order_.front().any_matched) ++drops_.ip_incomplete;
        drop(order_.begin());
    }
}

}  // namespace mgdump::capture
