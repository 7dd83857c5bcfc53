/*
 * Turns transactions into rows of counts, and adds one set of counts to another. Statistics::count
 * puts a transaction in its command's row, in its pair's row while there is room, and in the rows
 * of its reply's error codes; the first two share their arithmetic in Counts::count. total sums
 * the commands' rows, as pairs may be left out. Nothing here remembers a transaction, so the
 * caller must pass each one just once.
 */
#include "host/analysis/statistics.h"

#include <algorithm>
#include <functional>

namespace mgdump::analysis {

std::size_t TransactionKeyHash::operator()(const TransactionKey& key) const {
    const std::hash<std::string> text;
    std::size_t h = text(key.peers.requester.address);
    const auto mix = [&h](std::size_t value) { h ^= value + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(text(key.peers.responder.address));
    mix((std::size_t{key.peers.requester.port} << 16) | key.peers.responder.port);
    // The first letter is enough to tell udp, tcp and sctp apart. Keys that still share a hash are
    // told apart by their operator==.
    mix(key.peers.transport.size() ? static_cast<std::size_t>(key.peers.transport[0]) : 0);
    mix(key.id);
    return h;
}

void Counts::add(const Counts& other) {
    requests += other.requests;
    replies += other.replies;
    errors += other.errors;
    unanswered += other.unanswered;
    request_retransmissions += other.request_retransmissions;
    reply_retransmissions += other.reply_retransmissions;
    pendings += other.pendings;
    response_time.add(other.response_time);
}

void Counts::count(const TransactionRecord& transaction, bool settled) {
    ++requests;
    // copies includes the first, so it must be at least 1: at 0 the subtraction wraps to
    // 4294967295.
    request_retransmissions += transaction.copies - 1;
    pendings += transaction.pendings;
    if (!transaction.reply) {
        ++unanswered;
        return;
    }
    ++replies;
    reply_retransmissions += transaction.reply->copies - 1;
    if (!transaction.reply->errors.empty()) ++errors;
    // Capture times may run backwards; a reply is never earlier than its request.
    const Nanoseconds elapsed = std::max<Nanoseconds>(0, transaction.reply->time - transaction.first_time);
    // The time is raised to 0 before the cast, as -5 would become 18446744073709551611 and pass
    // for the longest response.
    response_time.add(static_cast<uint64_t>(elapsed), settled);
}

void Statistics::count(const TransactionRecord& transaction, bool settled) {
    by_command_[static_cast<std::size_t>(transaction.command)].count(transaction, settled);
    if (const auto row = by_peer_.find(transaction.key.peers); row != by_peer_.end())
        row->second.count(transaction, settled);
    else if (by_peer_.size() < max_peer_rows)
        by_peer_[transaction.key.peers].count(transaction, settled);
    else
        ++peers_left_out_;
    if (!transaction.reply) return;
    // A code given twice in one reply still makes one error transaction.
    std::vector<const std::string*> counted;
    for (const ErrorCode& error : transaction.reply->errors) {
        if (std::any_of(counted.begin(), counted.end(), [&](const std::string* code) { return *code == error.code; }))
            continue;
        counted.push_back(&error.code);
        ErrorRow& row = errors_[error.code];
        if (row.meaning.empty()) row.meaning = error.meaning;
        // Transactions need not come in the order of their replies: after a reply at frame 90, one
        // at frame 40 takes over. A new row's first_frame is 0, which no frame is below, hence the
        // test of count, which must go up after it.
        if (row.count == 0 || transaction.reply->frame < row.first_frame) {
            row.first_frame = transaction.reply->frame;
            row.first_time = transaction.reply->time;
        }
        ++row.count;
    }
}

void Statistics::count_unmatched(const UnmatchedMessage& message) {
    if (message.pending)
        ++unmatched_pendings_;
    else
        ++unmatched_replies_;
}

void Statistics::add(const Statistics& other) {
    for (std::size_t i = 0; i < command_groups; ++i) by_command_[i].add(other.by_command_[i]);
    // A pair that finds no room adds its requests, one a transaction: with 9999 rows here and two
    // new pairs of 4 and 7 requests, the first gets the last row and 7 go to peers_left_out_.
    for (const auto& [peers, counts] : other.by_peer_) {
        if (const auto row = by_peer_.find(peers); row != by_peer_.end())
            row->second.add(counts);
        else if (by_peer_.size() < max_peer_rows)
            by_peer_[peers].add(counts);
        else
            peers_left_out_ += counts.requests;
    }
    peers_left_out_ += other.peers_left_out_;
    for (const auto& [code, theirs] : other.errors_) {
        ErrorRow& mine = errors_[code];
        if (mine.meaning.empty()) mine.meaning = theirs.meaning;
        // Time decides here, not the frame as in count, and on a tie the row stays as it is. The
        // four fields move together, so that they speak of one reply.
        if (theirs.count && (!mine.count || theirs.first_time < mine.first_time)) {
            mine.first_frame = theirs.first_frame;
            mine.first_time = theirs.first_time;
            mine.source = theirs.source;
            mine.source_frame = theirs.source_frame;
        }
        mine.count += theirs.count;
    }
    unmatched_replies_ += other.unmatched_replies_;
    unmatched_pendings_ += other.unmatched_pendings_;
}

Counts Statistics::total() const {
    Counts total;
    for (const Counts& row : by_command_) total.add(row);
    return total;
}

}  // namespace mgdump::analysis
