/*
 * Turns counts, histograms, endpoints, filters and durations into ordered JSON, which keeps
 * members in the order they are assigned here. counts_into adds to an object the caller already
 * owns and nests the histogram in it; the other functions each return a new value.
 */
#include "host/analysis/stats_json_values.h"

#include <fmt/format.h>

namespace mgdump::analysis {

using Json = nlohmann::ordered_json;

Json histogram_json(const Histogram& histogram) {
    Json out;
    out["count"] = histogram.count();
    out["sum_ns"] = histogram.sum();
    // An extreme or percentile without a value leaves its member out instead of writing null or 0,
    // so readers must test for the name.
    if (auto v = histogram.min()) out["min_ns"] = *v;
    if (auto v = histogram.max()) out["max_ns"] = *v;
    if (auto v = histogram.settled_min()) out["settled_min_ns"] = *v;
    if (auto v = histogram.settled_max()) out["settled_max_ns"] = *v;
    // The values the tables print, so a reader need not walk the buckets.
    for (const unsigned percent : {50u, 90u, 99u})
        if (auto v = histogram.percentile(percent)) out[fmt::format("p{}_ns", percent)] = *v;
    Json buckets = Json::array();
    for (const auto& [index, count] : histogram.buckets()) buckets.push_back(Json::array({index, count}));
    out["buckets"] = std::move(buckets);
    return out;
}

void counts_into(Json& out, const Counts& counts) {
    out["requests"] = counts.requests;
    out["replies"] = counts.replies;
    out["errors"] = counts.errors;
    out["unanswered"] = counts.unanswered;
    out["request_retransmissions"] = counts.request_retransmissions;
    out["reply_retransmissions"] = counts.reply_retransmissions;
    out["pendings"] = counts.pendings;
    out["response_time"] = histogram_json(counts.response_time);
}

Json endpoint_json(const Endpoint& endpoint) { return Json{{"address", endpoint.address}, {"port", endpoint.port}}; }

// Whole seconds as integers, the rest as they are.
Json seconds_json(Nanoseconds duration) {
    // 10'000'000'000 ns gives the integer 10, and 1'500'000'000 ns gives 1.5.
    if (duration % 1'000'000'000 == 0) return Json(duration / 1'000'000'000);
    return Json(static_cast<double>(duration) / 1e9);
}

Json filter_json(const StatisticRequest& request) {
    // An empty filter string becomes null.
    return request.filter.empty() ? Json(nullptr) : Json(request.filter);
}

}  // namespace mgdump::analysis
