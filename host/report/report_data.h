// The report's figures beyond the ladder, gathered from the transactions
// the tracker counts: by gateway, over time, the requests left unanswered
// and the call attempts that failed. The numbers are the tracker's; this
// only groups them for the page, and bounds what the page is given.
#ifndef MGDUMP_HOST_REPORT_REPORT_DATA_H
#define MGDUMP_HOST_REPORT_REPORT_DATA_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/analysis/statistics.h"

namespace mgdump::report {

using analysis::Nanoseconds;

// One request the lists show: unanswered, or a call attempt that failed.
struct NotedTransaction {
    analysis::TransactionKey key;
    analysis::CommandGroup command = analysis::CommandGroup::other;
    uint64_t frame = 0;  // the request's first copy
    Nanoseconds time = 0;
    std::vector<analysis::ErrorCode> errors;  // of the reply, for a failed attempt
};

struct IntervalCounts {
    uint64_t requests = 0, errors = 0, unanswered = 0;
    analysis::Histogram response_time;
    void add(const IntervalCounts& other);
};

// The view over time: counts by the interval of each request's first copy.
struct Intervals {
    Nanoseconds width = 0;
    std::map<int64_t, IntervalCounts> by_start;  // interval number (start / width) to its counts
};

class TransactionDigest {
public:
    // list_limit: entries kept of each list (the rest counted);
    // intervals: the time chart's bars at most.
    explicit TransactionDigest(std::size_t list_limit = 500, std::size_t intervals = 120);

    void count(const analysis::TransactionRecord& record);

    // Whether the responder of this pair is its gateway (MG), else the
    // requester. Until the message model names each side's role, the
    // commands decide: a gateway is asked to Add, Modify, Subtract, Move and
    // Audit, and asks with Notify and ServiceChange. A pair that says
    // neither takes the responder, the usual direction of a request.
    bool responder_is_gateway(const analysis::PeerKey& peers) const;

    struct PeerNotes {
        uint64_t request_retransmissions = 0, failed_attempts = 0;
        std::map<std::string, uint64_t, analysis::CodeOrder> codes;  // error transactions by code
    };
    const std::map<analysis::PeerKey, PeerNotes>& peers() const { return peers_; }

    const std::vector<NotedTransaction>& unanswered() const { return unanswered_; }
    uint64_t unanswered_count() const { return unanswered_count_; }
    const std::vector<NotedTransaction>& failed_attempts() const { return failed_attempts_; }
    uint64_t failed_attempt_count() const { return failed_attempt_count_; }

    // At most the stated number of intervals, each a whole number of a
    // round width (10 ms, 1 s, 1 min, ...) from 1970.
    Intervals intervals() const;

private:
    void coarsen(Intervals& intervals) const;

    std::size_t list_limit_, interval_limit_;
    std::map<analysis::Endpoint, int64_t> gateway_votes_;
    std::map<analysis::PeerKey, PeerNotes> peers_;
    std::vector<NotedTransaction> unanswered_, failed_attempts_;
    uint64_t unanswered_count_ = 0, failed_attempt_count_ = 0;
    Intervals intervals_;
};

}  // namespace mgdump::report

#endif
