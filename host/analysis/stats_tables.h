// The statistics -z asks for, and their tables as printed after the packets:
// aligned, within 80 columns, each under a title saying what was counted
// over which span of capture time.
#ifndef MGDUMP_HOST_ANALYSIS_STATS_TABLES_H
#define MGDUMP_HOST_ANALYSIS_STATS_TABLES_H

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "host/analysis/intervals.h"
#include "host/analysis/statistic_kinds.h"
#include "host/analysis/transaction_tracker.h"
#include "host/core/expected.h"
#include "host/output/writer.h"

namespace mgdump::analysis {

struct StatisticRequest {
    const StatisticKindEntry* kind = &statistic_kinds().front().get();
    std::string filter;  // a display filter; empty for none
    std::string text;    // as given, for messages
    // With a filter: its index among the tracker's filtered statistics.
    std::optional<std::size_t> filtered;
    bool display_filtered = false;  // -Y was given: the table says what it counts over
    // megaco,srt,interval=SECONDS: counted by interval of that width, into series.
    std::optional<Nanoseconds> interval;
    std::shared_ptr<IntervalSeries> series;
};

// The one rule for what -Y narrows, printed over each table and the ladder
// and on the report (docs/counts.md).
inline constexpr std::string_view display_filter_basis =
    "statistics over every frame; the ladder shows what the display filter passes";

// The statistics a request reads: the tracker's own, or its filtered ones.
const Statistics& statistics_of(const StatisticRequest& request, const TransactionTracker& tracker);

// "megaco,srt", "megaco,errors", "megaco,peers", each optionally followed by
// ",FILTER"; srt also takes ",interval=SECONDS" before the filter; and
// "megaco,calls". Why not when the text is none of them.
Expected<StatisticRequest> parse_statistic(std::string_view text);

// The capture time the statistics cover; none without messages.
struct TableSpan {
    std::optional<Nanoseconds> first, last;
};

// The table of one statistic, of a run or of a merge of statistics files.
void write_table(const StatisticRequest& request, const Statistics& statistics, const TableSpan& span,
                 OutputWriter& writer);
void write_table(const StatisticRequest& request, const TransactionTracker& tracker, OutputWriter& writer);
// What the tracker could not follow (IDs out of range, its memory limit of
// limit bytes), a line each after a blank one; nothing when it followed
// everything.
void write_tracking_notes(const TrackingLoss& loss, std::size_t limit, OutputWriter& writer);

}  // namespace mgdump::analysis

#endif
