// Reading the values of a statistics file back, each checked where it
// stands: a value that is wrong throws Invalid with its place in the
// document ("srt.rows[1].requests: -3 is not a count"), which
// read_stats_file returns as its reason. What the document and each -z
// kind read with.
#ifndef MGDUMP_HOST_ANALYSIS_STATS_FILE_VALUES_H
#define MGDUMP_HOST_ANALYSIS_STATS_FILE_VALUES_H

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/analysis/statistics.h"

namespace mgdump::analysis::file_values {

using Json = nlohmann::json;

struct Invalid {
    std::string reason;
};

[[noreturn]] void fail(const std::string& where, const std::string& what);
// The value as the reasons quote it: short, one line.
std::string shown(const Json& value);
// The place of a member or an element.
std::string at(const std::string& where, std::string_view name);
std::string at(const std::string& where, std::size_t index);

// A member that is absent or null is none.
const Json* optional_member(const Json& object, const std::string& where, std::string_view name);
const Json& member(const Json& object, const std::string& where, std::string_view name);
const Json& array(const Json& value, const std::string& where);
// A count: a whole number from 0, never a boolean or a fraction.
uint64_t count(const Json& value, const std::string& where, uint64_t most = std::numeric_limits<uint64_t>::max());
uint64_t count_of(const Json& object, const std::string& where, std::string_view name);
const std::string& text(const Json& value, const std::string& where);
// "1709632800.001000000": seconds with exactly nine decimals.
Nanoseconds time_of(const Json& value, const std::string& where);
Endpoint endpoint_of(const Json& value, const std::string& where);
// "udp", "tcp" or "sctp".
std::string transport_of(const Json& value, const std::string& where);
PeerKey peers_of(const Json& value, const std::string& where);
TransactionKey key_of(const Json& value, const std::string& where);
CommandGroup command_of(const Json& value, const std::string& where);
std::vector<ErrorCode> codes_of(const Json& value, const std::string& where);
// A histogram whose buckets hold its count and sum and lie between its
// extremes.
Histogram histogram_of(const Json& value, const std::string& where);
// Counts that add up: replies and unanswered to requests, the histogram's
// samples to the replies.
Counts counts_of(const Json& row, const std::string& where);
bool same_counts(const Counts& a, const Counts& b);
// A statistic's "filter", empty for none.
std::string filter_of(const Json& object, const std::string& where);
// Seconds from 0.001 to a year.
Nanoseconds interval_width(const Json& value, const std::string& where);

}  // namespace mgdump::analysis::file_values

#endif
