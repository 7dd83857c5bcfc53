// -Y and the filters of -z statistics, compiled once the dissectors have
// registered their fields and before any frame is read.
#ifndef MGDUMP_CLI_DISPLAY_FILTERS_H
#define MGDUMP_CLI_DISPLAY_FILTERS_H

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/settings.h"
#include "host/analysis/generated_fields.h"
#include "host/analysis/transaction_tracker.h"
#include "host/core/registry.h"
#include "host/filter/display_filter.h"
#include "host/output/record_sink.h"

namespace mgdump::cli {

struct DisplayFilters {
    std::unique_ptr<filter::DisplayFilter> display;                  // -Y; null without
    std::vector<std::unique_ptr<filter::DisplayFilter>> statistics;  // one per -z; null for none
    // Some filter tests a generated analysis field, so the transactions
    // must be tracked.
    bool tests_generated_fields = false;

    // -Y reads the tree, and the text of the fields it tests.
    DissectionNeeds needs() const;
    // The tests of the -z statistics, in their order (empty for those without).
    std::vector<analysis::TransactionTracker::PacketTest> statistic_tests() const;
    // A line for each filter that could not decide some frames, for stderr
    // at the end. unit: "frame" or "message".
    std::vector<std::string> undecided_notes(const Settings& settings, const std::string& unit) const;
};

// The filters, or the message (several lines) for the first bad one. A filter
// that tests a field known only once the whole capture is read needs -2.
std::optional<std::string> compile_display_filters(const Settings& settings, const Registry& registry,
                                                   const std::optional<analysis::GeneratedFields>& generated,
                                                   DisplayFilters& filters);

}  // namespace mgdump::cli

#endif
