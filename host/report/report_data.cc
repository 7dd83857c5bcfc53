#include "host/report/report_data.h"

#include <algorithm>
#include <array>

#include "host/analysis/calls.h"

namespace mgdump::report {

namespace {

// Interval widths, each a whole multiple of the one before, so that
// intervals merge exactly when the chart needs fewer of them.
constexpr std::array<Nanoseconds, 20> round_widths = {
    1'000'000,         2'000'000,          10'000'000,         20'000'000,          100'000'000,
    200'000'000,       1'000'000'000,      2'000'000'000,      10'000'000'000,      20'000'000'000,
    60'000'000'000,    120'000'000'000,    600'000'000'000,    1'200'000'000'000,   3'600'000'000'000,
    7'200'000'000'000, 21'600'000'000'000, 86'400'000'000'000, 604'800'000'000'000, 2'419'200'000'000'000};

int64_t floor_divide(int64_t value, int64_t by) {
    const int64_t quotient = value / by;
    return quotient * by > value ? quotient - 1 : quotient;
}

}  // namespace

void IntervalCounts::add(const IntervalCounts& other) {
    requests += other.requests;
    errors += other.errors;
    unanswered += other.unanswered;
    response_time.add(other.response_time);
}

TransactionDigest::TransactionDigest(std::size_t list_limit, std::size_t intervals)
    : list_limit_(list_limit), interval_limit_(std::max<std::size_t>(intervals, 1)) {
    intervals_.width = round_widths.front();
}

analysis::Counts GatewayCounts::total() const {
    analysis::Counts total;
    for (const auto& [command, counts] : by_command) total.add(counts);
    return total;
}

void TransactionDigest::count(const analysis::TransactionRecord& record) {
    const analysis::PeerKey& peers = record.key.peers;
    const analysis::Endpoint& gateway = analysis::gateway_of(peers, record.command);
    GatewayCounts& counts = gateways_[gateway];
    counts.by_command[record.command].count(record, true);
    counts.request_retransmissions += record.copies ? record.copies - 1 : 0;
    const analysis::Endpoint& controller = &gateway == &peers.responder ? peers.requester : peers.responder;
    if (counts.controllers.size() < 8 &&
        std::find(counts.controllers.begin(), counts.controllers.end(), controller) == counts.controllers.end())
        counts.controllers.push_back(controller);
    const bool error = record.reply && !record.reply->errors.empty();
    if (error) {
        // A code given twice in one reply still makes one error transaction.
        std::vector<const std::string*> counted;
        for (const auto& code : record.reply->errors) {
            if (std::any_of(counted.begin(), counted.end(), [&](const std::string* c) { return *c == code.code; }))
                continue;
            counted.push_back(&code.code);
            ++counts.codes[code.code];
        }
    }
    if (!record.reply) {
        if (unanswered_.size() < list_limit_)
            unanswered_.push_back({record.key, record.command, record.first_frame, record.first_time});
        ++unanswered_count_;
    }

    IntervalCounts& interval = intervals_.by_start[floor_divide(record.first_time, intervals_.width)];
    ++interval.requests;
    if (error) ++interval.errors;
    if (!record.reply) ++interval.unanswered;
    if (record.reply)
        interval.response_time.add(
            static_cast<uint64_t>(std::max<Nanoseconds>(0, record.reply->time - record.first_time)));
    // Twice the bars the chart shows are held at most while counting.
    if (intervals_.by_start.size() > 2 * interval_limit_) coarsen(intervals_);
}

void TransactionDigest::coarsen(Intervals& intervals) const {
    const auto next = std::upper_bound(round_widths.begin(), round_widths.end(), intervals.width);
    const Nanoseconds width = next == round_widths.end() ? intervals.width * 2 : *next;
    const int64_t factor = width / intervals.width;
    std::map<int64_t, IntervalCounts> merged;
    for (auto& [start, counts] : intervals.by_start) merged[floor_divide(start, factor)].add(counts);
    intervals.by_start = std::move(merged);
    intervals.width = width;
}

Intervals TransactionDigest::intervals() const {
    Intervals shown = intervals_;
    // The chart spans first to last with no gaps: count the span, not the
    // intervals that hold something.
    while (!shown.by_start.empty() && static_cast<std::size_t>(shown.by_start.rbegin()->first -
                                                               shown.by_start.begin()->first + 1) > interval_limit_)
        coarsen(shown);
    return shown;
}

}  // namespace mgdump::report
