// The -z kinds, one entry each, registered in one place: its name, the
// options it takes, whether the statistics file holds it, and its line of
// help. The parser reads its kinds from here, the statistics file writes
// the kinds marked so in this order, and a test holds --help, the man page
// and the shell completion to this list. A new kind is one entry, its table
// (stats_tables.cc), its JSON (stats_json.cc) and its test.
#ifndef MGDUMP_HOST_ANALYSIS_STATISTIC_KINDS_H
#define MGDUMP_HOST_ANALYSIS_STATISTIC_KINDS_H

#include <string_view>
#include <vector>

namespace mgdump::analysis {

enum class StatisticKind { srt, errors, peers, calls };

struct StatisticKindEntry {
    StatisticKind kind;
    std::string_view name;  // after "megaco,"
    bool takes_filter;      // ,FILTER: counts only the messages that pass it
    bool takes_interval;    // ,interval=SECONDS: counted by interval too
    bool in_stats_file;     // written by --stats-json and merged by --merge-stats
    std::string_view help;  // what the table shows, as -z's help says it
};

// In the order the help lists them.
const std::vector<StatisticKindEntry>& statistic_kinds();
const StatisticKindEntry* find_statistic_kind(std::string_view name);
const StatisticKindEntry& statistic_kind(StatisticKind kind);

// The -z kind that is drawn, not counted: the ladder (host/report) takes it
// before the statistics are parsed.
inline constexpr std::string_view drawn_statistic_kind = "flow";

}  // namespace mgdump::analysis

#endif
