#include "host/capture/ip_reassembly.h"

#include <algorithm>
#include <cstring>

namespace mgdump::capture {

std::size_t IpReassembler::KeyHash::operator()(const Key& key) const {
    const IpAddressHash hash;
    return hash(key.src) * 31 + hash(key.dst) * 17 + key.id * 7 + key.protocol;
}

IpReassembler::~IpReassembler() {
    for (auto& datagram : order_) budget_.release(datagram.charged);
}

void IpReassembler::drop(Order::iterator datagram) {
    budget_.release(datagram->charged);
    index_.erase(datagram->key);
    order_.erase(datagram);
}

bool IpReassembler::charge(Order::iterator datagram, std::size_t bytes) {
    while (!budget_.reserve(bytes)) {
        if (order_.begin() == datagram && std::next(datagram) == order_.end()) return false;
        // The oldest other datagram is the least likely to complete.
        auto victim = order_.begin() == datagram ? std::next(order_.begin()) : order_.begin();
        ++drops_.ip_memory;
        drop(victim);
    }
    datagram->charged += bytes;
    return true;
}

bool IpReassembler::add(const IpPacket& packet, const CaptureFrame& frame) {
    expire(frame.time);
    const Key key{packet.src, packet.dst, packet.fragment_id, packet.protocol};
    const uint64_t start = packet.fragment_offset;
    const uint64_t end = start + packet.payload_size;

    auto found = index_.find(key);
    Order::iterator datagram;
    if (found == index_.end()) {
        if (end > max_reassembled_bytes) {
            ++drops_.ip_invalid;
            return false;
        }
        order_.push_back(Datagram{key, frame.time, {}, {}, std::nullopt, {}, 0});
        datagram = std::prev(order_.end());
        index_.emplace(key, datagram);
    } else {
        datagram = found->second;
    }

    // A fragment that contradicts what is known spoils the whole datagram.
    const bool last = !packet.more_fragments;
    const bool beyond_known_end = datagram->total && end > *datagram->total;
    const bool other_end = last && datagram->total && *datagram->total != end;
    const bool data_past_end = last && !datagram->covered.empty() && datagram->covered.back().second > end;
    if (end > max_reassembled_bytes || beyond_known_end || other_end || data_past_end) {
        ++drops_.ip_invalid;
        drop(datagram);
        return false;
    }
    if (last) datagram->total = static_cast<uint32_t>(end);

    if (datagram->bytes.size() < end) {
        if (!charge(datagram, end - datagram->bytes.size())) {
            ++drops_.ip_memory;
            drop(datagram);
            return false;
        }
        datagram->bytes.resize(end);
    }
    // Bytes already held win over an overlapping fragment's.
    bool added = false;
    uint64_t at = start;
    const auto copy = [&](uint64_t from, uint64_t to) {
        if (to > from) {
            std::memcpy(datagram->bytes.data() + from, packet.payload + (from - start), to - from);
            added = true;
        }
    };
    for (const auto& [covered_start, covered_end] : datagram->covered) {
        if (covered_end <= at) continue;
        if (covered_start >= end) break;
        copy(at, std::min<uint64_t>(covered_start, end));
        at = std::max<uint64_t>(at, covered_end);
        if (at >= end) break;
    }
    if (at < end) copy(at, end);
    if (added || packet.payload_size == 0) {
        auto& covered = datagram->covered;
        if (end > start) covered.emplace_back(static_cast<uint32_t>(start), static_cast<uint32_t>(end));
        std::sort(covered.begin(), covered.end());
        std::size_t merged = 0;
        for (std::size_t i = 1; i < covered.size(); ++i) {
            if (covered[i].first <= covered[merged].second)
                covered[merged].second = std::max(covered[merged].second, covered[i].second);
            else
                covered[++merged] = covered[i];
        }
        if (!covered.empty()) covered.resize(merged + 1);
    }

    const bool complete = datagram->total && datagram->covered.size() == 1 && datagram->covered[0].first == 0 &&
                          datagram->covered[0].second == *datagram->total;
    if (complete) {
        payload_.assign(datagram->bytes.begin(), datagram->bytes.begin() + *datagram->total);
        frames_ = std::move(datagram->frames);
        drop(datagram);
        return true;
    }
    if (keep_frames_ && added) {
        if (!charge(datagram, frame.captured)) {
            ++drops_.ip_memory;
            drop(datagram);
            return false;
        }
        datagram->frames.push_back(store_frame(frame));
    }
    return false;
}

void IpReassembler::expire(Timestamp now) {
    while (!order_.empty() && seconds_between(order_.front().first_seen, now) >= limits_.timeout_seconds) {
        ++drops_.ip_incomplete;
        drop(order_.begin());
    }
}

void IpReassembler::finish() {
    drops_.ip_incomplete += order_.size();
    while (!order_.empty()) drop(order_.begin());
}

}  // namespace mgdump::capture
