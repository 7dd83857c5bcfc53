// --stats-json: every statistic asked for, and what a merge with the
// statistics of neighbouring captures needs, as one JSON object. The schema
// and the merge rules are in docs/stats-json.md.
#ifndef MGDUMP_HOST_ANALYSIS_STATS_JSON_H
#define MGDUMP_HOST_ANALYSIS_STATS_JSON_H

#include <optional>
#include <string>
#include <vector>

#include "host/analysis/stats_file.h"
#include "host/analysis/stats_tables.h"
#include "host/analysis/transaction_tracker.h"

namespace mgdump::analysis {

struct CaptureLoss;

// The object as text (two-space indent, a final newline). frames_read:
// every frame of the capture, messages or not, when known.
std::string stats_json(const std::vector<StatisticRequest>& requests, const TransactionTracker& tracker,
                       const std::string& source, std::optional<uint64_t> frames_read = std::nullopt,
                       const CaptureLoss* loss = nullptr);

// A statistics file read back or a merge of several, as text: the object
// above with "sources" and "files" for "source" (docs/stats-json.md).
std::string stats_file_json(const StatsFile& file);

// "1709632800.001000000": seconds since 1970 with nine decimals.
std::string json_time(Nanoseconds time);

}  // namespace mgdump::analysis

#endif
