#include "host/analysis/intervals.h"

#include <algorithm>

namespace mgdump::analysis {

namespace {

// Rounds towards minus infinity, so times before 1970 fall in their interval too.
int64_t floor_divide(int64_t value, int64_t by) {
    const int64_t quotient = value / by;
    return quotient * by > value ? quotient - 1 : quotient;
}

}  // namespace

IntervalSeries::IntervalSeries(Nanoseconds width, std::size_t max_rows) : width_(width), max_rows_(max_rows) {}

int64_t IntervalSeries::number_of(Nanoseconds time) const { return floor_divide(time, width_); }

void IntervalSeries::add(const TransactionRecord& record, bool settled) {
    Counts& row = rows_[number_of(record.first_time)];
    ++row.requests;
    row.retransmissions += record.copies - 1;
    row.pendings += record.pendings;
    if (!record.reply) {
        ++row.unanswered;
    } else {
        ++row.replies;
        row.retransmissions += record.reply->copies - 1;
        if (!record.reply->errors.empty()) ++row.errors;
        const Nanoseconds elapsed = std::max<Nanoseconds>(0, record.reply->time - record.first_time);
        row.response_time.add(static_cast<uint64_t>(elapsed), settled);
    }
    if (max_rows_ && !rows_.empty() && rows_.rbegin()->first - rows_.begin()->first >= static_cast<int64_t>(max_rows_))
        fold();
}

void IntervalSeries::fold() {
    while (rows_.rbegin()->first - rows_.begin()->first >= static_cast<int64_t>(max_rows_)) {
        std::map<int64_t, Counts> folded;
        for (const auto& [number, counts] : rows_) folded[floor_divide(number, 2)].add(counts);
        rows_ = std::move(folded);
        width_ *= 2;
    }
}

std::vector<IntervalRow> interval_rows(const IntervalSeries& series) {
    std::vector<IntervalRow> out;
    if (series.rows().empty()) return out;
    const int64_t first = series.rows().begin()->first, last = series.rows().rbegin()->first;
    auto at = series.rows().begin();
    for (int64_t number = first; number <= last; ++number) {
        IntervalRow row;
        row.start = number * series.width();
        row.width = series.width();
        if (at != series.rows().end() && at->first == number) {
            const Counts& counts = at->second;
            row.requests = counts.requests;
            row.replies = counts.replies;
            row.errors = counts.errors;
            row.unanswered = counts.unanswered;
            row.p50 = counts.response_time.percentile(50);
            row.p90 = counts.response_time.percentile(90);
            row.max = counts.response_time.max();
            ++at;
        }
        out.push_back(row);
    }
    return out;
}

}  // namespace mgdump::analysis
