// A statistics file (docs/stats-json.md) read back, checked against its
// schema, and the same shape for a merge of several: what
// `mgdump --merge-stats` folds, prints and writes.
#ifndef MGDUMP_HOST_ANALYSIS_STATS_FILE_H
#define MGDUMP_HOST_ANALYSIS_STATS_FILE_H

#include <optional>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host/analysis/stats_tables.h"
#include "host/core/expected.h"

namespace mgdump::analysis {

// The version this mgdump writes and reads: 2 since the retransmissions of
// requests and of replies are counted apart.
inline constexpr int stats_file_version = 2;

// One -z statistic of a file or of a merge: its request (kind, filter,
// interval and series) and its counts.
struct StatisticObject {
    StatisticRequest request;
    Statistics statistics;
};

struct StatsFile {
    std::vector<std::string> sources;  // the capture each file describes; one for a file
    std::optional<Nanoseconds> first_time, last_time;
    uint64_t frames = 0;
    std::optional<uint64_t> frames_read;
    bool nanosecond_precision = false;
    Nanoseconds window = 0;
    std::vector<StatisticObject> statistics;  // srt objects, then errors, then peers, each in file order
    std::vector<TransactionRecord> held, first_window_requests;
    std::vector<UnmatchedMessage> first_window_unmatched;
    std::size_t files = 1;        // how many files it holds
    nlohmann::ordered_json loss;  // what the captures lost before dissection; null when not said
    TrackingLoss tracking;        // what the analysis could not follow, added over the files
    uint64_t memory_limit_bytes = default_tracker_memory;  // the smallest of the files' limits
    std::vector<std::string> interrupted;                  // "capture (SIGINT)" for each run a signal cut short
};

// The file's text read and checked; the reason it cannot be used
// otherwise ("cut short: ...", "srt.rows[1].requests: -3 is not a count").
Expected<StatsFile> read_stats_file(const std::string& text);

}  // namespace mgdump::analysis

#endif
