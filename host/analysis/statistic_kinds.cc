#include "host/analysis/statistic_kinds.h"

namespace mgdump::analysis {

const std::vector<StatisticKindEntry>& statistic_kinds() {
    static const std::vector<StatisticKindEntry> kinds = {
        {StatisticKind::srt, "srt", true, true, true, "response times by command"},
        {StatisticKind::errors, "errors", true, false, true, "error codes"},
        {StatisticKind::peers, "peers", true, false, true, "by requester and responder"},
        {StatisticKind::calls, "calls", false, false, false, "each context's life on its gateway"},
    };
    return kinds;
}

const StatisticKindEntry* find_statistic_kind(std::string_view name) {
    for (const auto& entry : statistic_kinds())
        if (entry.name == name) return &entry;
    return nullptr;
}

const StatisticKindEntry& statistic_kind(StatisticKind kind) {
    for (const auto& entry : statistic_kinds())
        if (entry.kind == kind) return entry;
    return statistic_kinds().front();
}

}  // namespace mgdump::analysis
