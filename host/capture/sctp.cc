/*
 * Splits an SCTP packet into chunks, reads a DATA chunk's fields, and joins fragments into whole
 * user messages. walk_sctp() hands out chunks that point into the packet, parse_sctp_data() reads
 * one of them, and SctpReassembler::add() takes the result. The reassembler keeps its streams in
 * order_, in the order they were started or last completed a message, with index_ finding them by
 * key. What a stream holds is reserved in the budget and noted in charged, so an entry is removed
 * through drop(), which gives the reservation back.
 */
#include "host/capture/sctp.h"

#include <fmt/format.h>

#include "host/capture/byte_order.h"

namespace mgdump::capture {

namespace {

// A user message in more pieces than this is no MEGACO traffic.
constexpr std::size_t max_fragments_per_stream = 1024;

}  // namespace

DecodeStatus walk_sctp(const uint8_t* data, std::size_t size, SctpHeader& header,
                       const std::function<void(const SctpChunk&)>& each_chunk, std::string& problem) {
    if (size < 12) {
        problem = fmt::format("SCTP packet of {} bytes is shorter than its 12-byte common header", size);
        return DecodeStatus::damaged;
    }
    header.src_port = be16(data);
    header.dst_port = be16(data + 2);
    header.verification_tag = be32(data + 4);
    std::size_t at = 12;
    // Each step moves on by at least four bytes, so the walk ends with the packet.
    while (size - at >= 4) {
        const std::size_t length = be16(data + at + 2);
        if (length < 4) {
            problem = fmt::format("SCTP chunk at offset {} has length {}, below its 4-byte header", at, length);
            return DecodeStatus::damaged;
        }
        if (length > size - at) {
            problem = fmt::format("SCTP chunk at offset {} has length {}, more than the {} bytes left", at, length,
                                  size - at);
            return DecodeStatus::damaged;
        }
        each_chunk(SctpChunk{data[at], data[at + 1], data + at + 4, length - 4});
        // The length leaves out the padding to four bytes: a length of 17 moves on by 20. Stopping
        // when the padded length reaches the end keeps at from passing size, which would wrap size
        // - at.
        const std::size_t padded = (length + 3) & ~std::size_t{3};
        if (padded >= size - at) break;  // the last chunk's padding may be missing
        at += padded;
    }
    return DecodeStatus::ok;
}

bool parse_sctp_data(const SctpChunk& chunk, SctpData& data, std::string& problem) {
    // value_size leaves out the 4-byte chunk header, so 12 here is 16 in the packet.
    if (chunk.value_size < 12) {
        problem = fmt::format("SCTP DATA chunk of {} bytes is shorter than its 16-byte header", chunk.value_size + 4);
        return false;
    }
    const uint8_t* v = chunk.value;
    data.unordered = (chunk.flags & 0x04) != 0;
    data.begins = (chunk.flags & 0x02) != 0;
    data.ends = (chunk.flags & 0x01) != 0;
    data.tsn = be32(v);
    data.stream = be16(v + 4);
    data.stream_sequence = be16(v + 6);
    data.ppid = be32(v + 8);
    data.payload = v + 12;
    data.size = chunk.value_size - 12;
    return true;
}

std::string sctp_chunk_name(uint8_t type) {
    static const char* const names[] = {"DATA",          "INIT",       "INIT_ACK", "SACK",         "HEARTBEAT",
                                        "HEARTBEAT_ACK", "ABORT",      "SHUTDOWN", "SHUTDOWN_ACK", "ERROR",
                                        "COOKIE_ECHO",   "COOKIE_ACK", "ECNE",     "CWR",          "SHUTDOWN_COMPLETE",
                                        "AUTH"};
    // The table is indexed by chunk type and covers 0 to 15.
    if (type < sizeof names / sizeof names[0]) return names[type];
    if (type == 64) return "I_DATA";
    if (type == 128) return "ASCONF_ACK";
    if (type == 130) return "RE_CONFIG";
    if (type == 192) return "FORWARD_TSN";
    if (type == 193) return "ASCONF";
    return fmt::format("chunk {}", type);
}

std::size_t SctpReassembler::KeyHash::operator()(const SctpStreamKey& key) const {
    return (static_cast<std::size_t>(key.src_port) << 48) ^ (static_cast<std::size_t>(key.dst_port) << 32) ^
           (static_cast<std::size_t>(key.verification_tag) * 31) ^ key.stream;
}

// The list node and the index entry.
const std::size_t SctpReassembler::stream_cost =
    list_node_cost<Stream> + hash_node_cost<std::pair<const SctpStreamKey, Order::iterator>>;
// The map node and the allocation of the fragment's bytes.
const std::size_t SctpReassembler::fragment_cost =
    tree_node_cost<std::pair<const uint32_t, Fragment>> + allocation_overhead;

SctpReassembler::~SctpReassembler() {
    for (auto& stream : order_) budget_.release(stream.charged);
}

void SctpReassembler::drop(Order::iterator stream) {
    budget_.release(stream->charged);
    // The index entry goes first, because the key it is found by lives in the list node.
    index_.erase(stream->key);
    order_.erase(stream);
}

// Drops the oldest other stream, one after another, until the bytes fit; the stream being charged
// is spared. False means that it is the last one left and the bytes still do not fit, so the
// others are gone by then.
bool SctpReassembler::charge(Order::iterator stream, std::size_t bytes) {
    while (!budget_.reserve(bytes)) {
        if (order_.size() == 1) return false;
        auto victim = order_.begin() == stream ? std::next(order_.begin()) : order_.begin();
        ++drops_.sctp_memory;
        drop(victim);
    }
    stream->charged += bytes;
    return true;
}

void SctpReassembler::erase_fragment(Stream& stream, std::map<uint32_t, Fragment>::iterator fragment) {
    // Must equal what add() charged for the fragment, or the budget drifts.
    const std::size_t cost = fragment_cost + fragment->second.bytes.size();
    stream.charged -= cost;
    budget_.release(cost);
    stream.fragments.erase(fragment);
}

bool SctpReassembler::add(const SctpStreamKey& key, const SctpData& data, Timestamp now) {
    expire(now);
    auto found = index_.find(key);
    Order::iterator stream;
    if (found == index_.end()) {
        // Entered before it is charged, because charge() works on a list entry. If that fails,
        // charged is still 0 and drop() gives back nothing.
        order_.push_back(Stream{key, now, {}, 0});
        stream = std::prev(order_.end());
        index_.emplace(key, stream);
        if (!charge(stream, stream_cost)) {
            ++drops_.sctp_memory;
            drop(stream);
            return false;
        }
    } else {
        stream = found->second;
    }
    auto& fragments = stream->fragments;
    if (fragments.count(data.tsn)) return false;  // a retransmission
    if (fragments.size() >= max_fragments_per_stream) {
        ++drops_.sctp_invalid;
        drop(stream);
        return false;
    }
    if (!charge(stream, fragment_cost + data.size)) {
        ++drops_.sctp_memory;
        // A stream made for this fragment is not left behind empty; one with earlier fragments
        // keeps them.
        if (fragments.empty()) drop(stream);
        return false;
    }
    fragments.emplace(data.tsn, Fragment{data.begins, data.ends, data.ppid,
                                         std::vector<uint8_t>(data.payload, data.payload + data.size)});

    // The message is whole when consecutive TSNs run from a B to an E
    // fragment through this one.
    uint32_t first = data.tsn;
    // With 7 (B) and 9 (E) held, the arrival of 8 walks back to 7, then forward to 9. The
    // arithmetic wraps as TSNs do: before 0 comes 0xFFFFFFFF.
    while (!fragments.at(first).begins) {
        if (!fragments.count(first - 1)) return false;
        --first;
    }
    std::size_t total = 0;
    uint32_t last = first;
    for (;;) {
        const Fragment& fragment = fragments.at(last);
        total += fragment.bytes.size();
        if (fragment.ends) break;
        if (!fragments.count(last + 1) || fragments.at(last + 1).begins) return false;
        ++last;
    }
    const bool too_large = total > max_reassembled_bytes;
    if (too_large) {
        ++drops_.sctp_invalid;
    } else {
        message_.clear();
        ppid_ = fragments.at(first).ppid;
    }
    // The end is tested by equality after the step, since last can be below first after a wrap, as
    // in a message from 0xFFFFFFFF to 0. A message that is too large is erased here too, without
    // being copied.
    for (uint32_t tsn = first;; ++tsn) {
        auto fragment = fragments.find(tsn);
        if (!too_large) message_.insert(message_.end(), fragment->second.bytes.begin(), fragment->second.bytes.end());
        erase_fragment(*stream, fragment);
        if (tsn == last) break;
    }
    if (fragments.empty()) {
        drop(stream);
    } else {
        // What is left waits afresh, from now.
        stream->since = now;
        // expire() looks at the front alone, so a stream whose since is renewed must move to the
        // end. The splice keeps the iterator in index_ valid.
        order_.splice(order_.end(), order_, stream);
    }
    return !too_large;
}

void SctpReassembler::expire(Timestamp now) {
    // A new fragment does not renew since, so a message that trickles in still expires.
    while (!order_.empty() && seconds_between(order_.front().since, now) >= limits_.timeout_seconds) {
        ++drops_.sctp_incomplete;
        drop(order_.begin());
    }
}

void SctpReassembler::finish() {
    // Counts streams, not fragments, as expire() does.
    drops_.sctp_incomplete += order_.size();
    while (!order_.empty()) drop(order_.begin());
}

}  // namespace mgdump::capture
