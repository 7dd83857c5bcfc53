/*
 * Counts transactions in a sparse map keyed by interval number, then expands that map into
 * continuous rows for display. With a row limit, add widens the intervals through fold as soon as
 * the span grows too long, so width() can change after any add and numbers taken earlier then no
 * longer apply. interval_rows only reads the series and fills in the intervals the map lacks.
 */
#include "host/analysis/intervals.h"

#include <algorithm>
#include <array>

namespace mgdump::analysis {

namespace {

// Rounds towards minus infinity, so times before 1970 fall in their interval too.
int64_t floor_divide(int64_t value, int64_t by) {
    const int64_t quotient = value / by;
    // Division truncates towards zero: -1500 by 1000 gives -1, and as -1000 > -1500 the result
    // becomes -2.
    return quotient * by > value ? quotient - 1 : quotient;
}

// Each a whole multiple of the one before, so rows fold exactly.
constexpr std::array<Nanoseconds, 20> round_widths = {
    1'000'000,         2'000'000,          10'000'000,         20'000'000,          100'000'000,
    200'000'000,       1'000'000'000,      2'000'000'000,      10'000'000'000,      20'000'000'000,
    60'000'000'000,    120'000'000'000,    600'000'000'000,    1'200'000'000'000,   3'600'000'000'000,
    7'200'000'000'000, 21'600'000'000'000, 86'400'000'000'000, 604'800'000'000'000, 2'419'200'000'000'000};

}  // namespace

IntervalSeries::IntervalSeries(Nanoseconds width, std::size_t max_rows) : width_(width), max_rows_(max_rows) {}

int64_t IntervalSeries::number_of(Nanoseconds time) const { return floor_divide(time, width_); }

void IntervalSeries::add(const TransactionRecord& record, bool settled) {
    rows_[number_of(record.first_time)].count(record, settled);
    // Measures the span with its gaps, not the rows stored: with a limit of 100, numbers 5 and 105
    // span 101 intervals and fold.
    if (max_rows_ && !rows_.empty() && rows_.rbegin()->first - rows_.begin()->first >= static_cast<int64_t>(max_rows_))
        fold();
}

void IntervalSeries::fold() {
    while (rows_.rbegin()->first - rows_.begin()->first >= static_cast<int64_t>(max_rows_)) {
        // The next round width this one divides; doubling past them all.
        const auto next = std::find_if(round_widths.begin(), round_widths.end(),
                                       [&](Nanoseconds width) { return width > width_ && width % width_ == 0; });
        // From 2 s the next width is 10 s, factor 5; from 3 s it is 1 min, factor 20, as 10 s and
        // 20 s are no multiples.
        const int64_t factor = next == round_widths.end() ? 2 : *next / width_;
        std::map<int64_t, Counts> folded;
        // Rounding down twice equals rounding down once by the wider width, so each row lands
        // where its transactions would have been counted directly.
        for (const auto& [number, counts] : rows_) folded[floor_divide(number, factor)].add(counts);
        rows_ = std::move(folded);
        width_ *= factor;
    }
}

std::vector<IntervalRow> interval_rows(const IntervalSeries& series, uint64_t longest_empty_run) {
    std::vector<IntervalRow> out;
    if (series.rows().empty()) return out;
    const int64_t first = series.rows().begin()->first, last = series.rows().rbegin()->first;
    auto at = series.rows().begin();
    for (int64_t number = first; number <= last; ++number) {
        IntervalRow row;
        row.start = number * series.width();
        row.width = series.width();
        // at is the first stored row not before number, and the last number is a stored one, so at
        // stays valid throughout the loop.
        const auto run = static_cast<uint64_t>(at->first - number);  // intervals without requests from here
        if (run > longest_empty_run) {
            row.empty_intervals = run;
            out.push_back(row);
            // The loop's increment then lands on the stored row. With rows 3 and 10 and a limit of
            // 2, number 4 yields one row of 6 empty intervals and the loop resumes at 10.
            number = at->first - 1;
            continue;
        }
        if (at->first == number) {
            const Counts& counts = at->second;
            row.requests = counts.requests;
            row.replies = counts.replies;
            row.errors = counts.errors;
            row.unanswered = counts.unanswered;
            row.p50 = counts.response_time.percentile(50);
            row.p90 = counts.response_time.percentile(90);
            row.p95 = counts.response_time.percentile(95);
            row.max = counts.response_time.max();
            ++at;
        }
        out.push_back(row);
    }
    return out;
}

}  // namespace mgdump::analysis
