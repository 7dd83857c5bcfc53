// The report's figures beyond the ladder, gathered from the transactions
// the tracker counts: by gateway (and by command within it), over time
// (the host's interval view), and the requests left unanswered. The numbers are counted by the rules
// of the tables (Counts::count) and the gateway of each transaction is the
// one its calls name (analysis::gateway_of); this only groups them for the
// page, and bounds what the page is given.
#ifndef MGDUMP_HOST_REPORT_REPORT_DATA_H
#define MGDUMP_HOST_REPORT_REPORT_DATA_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/analysis/intervals.h"
#include "host/analysis/statistics.h"

namespace mgdump::report {

using analysis::Nanoseconds;

// One request the unanswered list shows.
struct NotedTransaction {
    analysis::TransactionKey key;
    analysis::CommandGroup command = analysis::CommandGroup::other;
    uint64_t frame = 0;  // the request's first copy
    Nanoseconds time = 0;
};

// The transactions of one gateway, both ways.
struct GatewayCounts {
    std::map<analysis::CommandGroup, analysis::Counts> by_command;  // the commands it saw only
    uint64_t request_retransmissions = 0;
    std::map<std::string, uint64_t, analysis::CodeOrder> codes;  // error transactions by code
    std::vector<analysis::Endpoint> controllers;                 // the first few on the other side
    analysis::Counts total() const;
};

class TransactionDigest {
public:
    // list_limit: entries kept of each list (the rest counted);
    // intervals: the time chart's bars at most.
    explicit TransactionDigest(std::size_t list_limit = 500, std::size_t intervals = 120);

    void count(const analysis::TransactionRecord& record);

    const std::map<analysis::Endpoint, GatewayCounts>& gateways() const { return gateways_; }
    const std::vector<NotedTransaction>& unanswered() const { return unanswered_; }
    uint64_t unanswered_count() const { return unanswered_count_; }

    // The chart's: every transaction by the interval of its request, at
    // most the stated number of intervals, of the widths -z
    // megaco,srt,interval= takes.
    const analysis::IntervalSeries& intervals() const { return intervals_; }

private:
    std::size_t list_limit_;
    std::map<analysis::Endpoint, GatewayCounts> gateways_;
    std::vector<NotedTransaction> unanswered_;
    uint64_t unanswered_count_ = 0;
    analysis::IntervalSeries intervals_;
};

}  // namespace mgdump::report

#endif
