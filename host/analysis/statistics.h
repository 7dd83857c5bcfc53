// What the transaction tracker counts: transactions by the request's first
// command, by requester and responder, and error codes; each transaction is
// counted once, when it is forgotten or the input ends.
#ifndef MGDUMP_HOST_ANALYSIS_STATISTICS_H
#define MGDUMP_HOST_ANALYSIS_STATISTICS_H

#include <array>
#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/analysis/histogram.h"
#include "host/analysis/message_transactions.h"

namespace mgdump::analysis {

// Capture time in nanoseconds since 1970.
using Nanoseconds = int64_t;

struct Endpoint {
    std::string address;
    uint16_t port = 0;
    friend bool operator==(const Endpoint&, const Endpoint&) = default;
    friend std::strong_ordering operator<=>(const Endpoint&, const Endpoint&) = default;
};

struct PeerKey {
    Endpoint requester, responder;
    std::string transport;  // "udp", "tcp", "sctp"
    friend bool operator==(const PeerKey&, const PeerKey&) = default;
    friend std::strong_ordering operator<=>(const PeerKey&, const PeerKey&) = default;
};

// A transaction ID is unique only per requester and responder.
struct TransactionKey {
    PeerKey peers;
    uint32_t id = 0;
    friend bool operator==(const TransactionKey&, const TransactionKey&) = default;
};

struct TransactionKeyHash {
    std::size_t operator()(const TransactionKey& key) const;
};

struct ReplyInfo {
    uint64_t frame = 0;  // first copy of the final reply
    Nanoseconds time = 0;
    uint32_t copies = 0;
    std::vector<ErrorCode> errors;
};

// A transaction as the statistics and the JSON see it.
struct TransactionRecord {
    TransactionKey key;
    CommandGroup command = CommandGroup::other;
    uint64_t first_frame = 0;
    Nanoseconds first_time = 0, last_time = 0;
    uint32_t copies = 0;    // request copies
    uint32_t pendings = 0;  // Pending messages matched
    std::optional<ReplyInfo> reply;
};

struct UnmatchedMessage {
    TransactionKey key;
    bool pending = false;  // else a reply
    uint64_t frame = 0;
    Nanoseconds time = 0;
    std::vector<ErrorCode> errors;
};

struct Counts {
    uint64_t requests = 0, replies = 0, errors = 0, unanswered = 0, pendings = 0;
    uint64_t request_retransmissions = 0;  // request copies after the first
    uint64_t reply_retransmissions = 0;    // final-reply copies after the first
    Histogram response_time;               // nanoseconds
    uint64_t retransmissions() const { return request_retransmissions + reply_retransmissions; }
    // One transaction, by the rules every table counts with; settled: not
    // one a merge of files could take back.
    void count(const TransactionRecord& transaction, bool settled);
    void add(const Counts& other);
};

struct ErrorRow {
    std::string meaning;
    uint64_t count = 0;
    uint64_t first_frame = 0;
    Nanoseconds first_time = 0;
    // In a merge of statistics files: the file of the first such reply and
    // its frame number there (first_frame counts on across a capture point's files).
    std::string source;
    uint64_t source_frame = 0;
};

// Codes ordered as numbers: shorter first, then by text.
struct CodeOrder {
    bool operator()(const std::string& a, const std::string& b) const {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    }
};

class Statistics {
public:
    // Pairs of requester and responder given a row of their own: a flood
    // from ever new addresses would otherwise grow the peers table, and
    // the memory under it, without end. The transactions of pairs beyond
    // it are counted everywhere else, and their number said.
    static constexpr std::size_t max_peer_rows = 10000;

    // settled: the transaction is not one a merge of files could take back.
    void count(const TransactionRecord& transaction, bool settled);
    void count_unmatched(const UnmatchedMessage& message);

    const std::array<Counts, command_groups>& by_command() const { return by_command_; }
    Counts total() const;
    const std::map<PeerKey, Counts>& by_peer() const { return by_peer_; }
    const std::map<std::string, ErrorRow, CodeOrder>& errors() const { return errors_; }
    uint64_t unmatched_replies() const { return unmatched_replies_; }
    uint64_t unmatched_pendings() const { return unmatched_pendings_; }
    // Transactions of the pairs past max_peer_rows, in no peers row.
    uint64_t peers_left_out() const { return peers_left_out_; }

    // A statistics file read back, or a merge of files, sets and moves rows directly.
    std::array<Counts, command_groups>& by_command() { return by_command_; }
    std::map<PeerKey, Counts>& by_peer() { return by_peer_; }
    std::map<std::string, ErrorRow, CodeOrder>& errors() { return errors_; }
    uint64_t& unmatched_replies() { return unmatched_replies_; }
    uint64_t& unmatched_pendings() { return unmatched_pendings_; }
    uint64_t& peers_left_out() { return peers_left_out_; }
    // Row by row; an error code keeps its earliest first reply.
    void add(const Statistics& other);

private:
    std::array<Counts, command_groups> by_command_;
    std::map<PeerKey, Counts> by_peer_;
    std::map<std::string, ErrorRow, CodeOrder> errors_;
    uint64_t unmatched_replies_ = 0, unmatched_pendings_ = 0;
    uint64_t peers_left_out_ = 0;
};

}  // namespace mgdump::analysis

#endif
