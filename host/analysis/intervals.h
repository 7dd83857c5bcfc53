// Transactions over time: each counted in the interval of capture time its
// request's first copy falls in, so "slow at peak" is a row (or a bar) of
// its own. Intervals start at whole multiples of their width since 1970, so
// the series of consecutive files line up and add row by row.
#ifndef MGDUMP_HOST_ANALYSIS_INTERVALS_H
#define MGDUMP_HOST_ANALYSIS_INTERVALS_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "host/analysis/statistics.h"

namespace mgdump::analysis {

class IntervalSeries {
public:
    // A series of fixed width; with max_rows, the width grows (rows fold
    // together) whenever more rows than that would be needed, so a series
    // of unknown span stays small (the report's chart). It steps through
    // round widths (1, 2, 10, 20, 100 ms ... 1 s, 2 s, 10 s, 20 s, 1 min
    // ...), each a whole multiple of the one before, so that the width a
    // series ends with is one -z megaco,srt,interval= can be asked for.
    explicit IntervalSeries(Nanoseconds width, std::size_t max_rows = 0);

    void add(const TransactionRecord& record, bool settled);
    Nanoseconds width() const { return width_; }
    // By interval number: the interval starts at number * width.
    const std::map<int64_t, Counts>& rows() const { return rows_; }
    std::map<int64_t, Counts>& rows() { return rows_; }
    int64_t number_of(Nanoseconds time) const;

private:
    void fold();

    Nanoseconds width_;
    std::size_t max_rows_;
    std::map<int64_t, Counts> rows_;
};

// One interval as the tables and the report show it; empty intervals
// between the first and the last that hold a request are included. A run
// of more than longest_empty_run of them is one row instead, of
// empty_intervals intervals from its start: a capture with a gap of days
// at a fine width would otherwise be billions of rows.
struct IntervalRow {
    Nanoseconds start = 0, width = 0;
    uint64_t requests = 0, replies = 0, errors = 0, unanswered = 0;
    std::optional<uint64_t> p50, p90, p95, max;  // response time in nanoseconds
    uint64_t empty_intervals = 0;                // a run of them, shown as this one row
};
std::vector<IntervalRow> interval_rows(const IntervalSeries& series, uint64_t longest_empty_run = UINT64_MAX);

}  // namespace mgdump::analysis

#endif
