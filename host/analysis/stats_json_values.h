// The values of a statistics file as JSON (docs/stats-json.md): counts with
// their histogram, endpoints, a statistic's filter, whole seconds. What the
// document and each -z kind write with.
#ifndef MGDUMP_HOST_ANALYSIS_STATS_JSON_VALUES_H
#define MGDUMP_HOST_ANALYSIS_STATS_JSON_VALUES_H

#include <nlohmann/json.hpp>

#include "host/analysis/statistics.h"
#include "host/analysis/stats_tables.h"

namespace mgdump::analysis {

nlohmann::ordered_json histogram_json(const Histogram& histogram);
// The counts' members added to out, the histogram as "response_time".
void counts_into(nlohmann::ordered_json& out, const Counts& counts);
nlohmann::ordered_json endpoint_json(const Endpoint& endpoint);
// The request's filter, null for none.
nlohmann::ordered_json filter_json(const StatisticRequest& request);
// Whole seconds as integers, the rest as they are.
nlohmann::ordered_json seconds_json(Nanoseconds duration);

}  // namespace mgdump::analysis

#endif
