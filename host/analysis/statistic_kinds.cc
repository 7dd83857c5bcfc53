#include "host/analysis/statistic_kinds.h"

#include <nlohmann/json.hpp>

#include "host/analysis/stats_file.h"
#include "host/analysis/stats_tables.h"

namespace mgdump::analysis {

// Each defined in the kind's own file. A new kind is its file and a line
// here and in the list below.
const StatisticKindEntry& srt_statistic();
const StatisticKindEntry& errors_statistic();
const StatisticKindEntry& peers_statistic();
const StatisticKindEntry& calls_statistic();

const std::vector<std::reference_wrapper<const StatisticKindEntry>>& statistic_kinds() {
    static const std::vector<std::reference_wrapper<const StatisticKindEntry>> kinds = {
        srt_statistic(),
        errors_statistic(),
        peers_statistic(),
        calls_statistic(),
    };
    return kinds;
}

const StatisticKindEntry* find_statistic_kind(std::string_view name) {
    for (const StatisticKindEntry& entry : statistic_kinds())
        if (entry.name == name) return &entry;
    return nullptr;
}

void StatisticKindEntry::write_run_table(const StatisticRequest& request, const TransactionTracker& tracker,
                                         OutputWriter& writer) const {
    write_table(request, statistics_of(request, tracker), TableSpan{tracker.earliest_time(), tracker.last_time()},
                writer);
}

// What no file holds is never written or read; these stand for a kind
// that is not in_stats_file.
nlohmann::ordered_json StatisticKindEntry::write_json(const StatisticRequest&, const Statistics&) const {
    return nullptr;
}

StatisticObject StatisticKindEntry::read_json(const nlohmann::json&, const std::string&) const {
    StatisticObject object;
    object.request.kind = this;
    return object;
}

Counts& StatisticKindEntry::row_at(StatisticObject& object, const MergeRow& row) const {
    return object.statistics.by_command()[static_cast<std::size_t>(row.group)];
}

}  // namespace mgdump::analysis
