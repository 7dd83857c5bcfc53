// The command line of the transaction analysis (-z, -q, -2,
// --analysis-window, --stats-json) and what a capture run makes of it.
#ifndef MGDUMP_CLI_ANALYSIS_OPTIONS_H
#define MGDUMP_CLI_ANALYSIS_OPTIONS_H

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli/settings.h"
#include "host/analysis/capture_analysis.h"
#include "host/analysis/generated_fields.h"
#include "host/capture/capture_run.h"

namespace mgdump::cli {

void add_analysis_options(CLI::App& app, AnalysisSettings& settings);

// The first combination of analysis options that makes no sense, if any.
std::optional<std::string> check_analysis_options(const Settings& settings, const CLI::App& app);

// A note for each -e field that only a second pass fills, when -2 is not
// given: the column would stay empty without a word why.
std::vector<std::string> analysis_notes(const Settings& settings);

// Whether the command line asks for what only the transaction analysis
// gives: statistics, two passes, the ladder or the report. (An output that
// shows the generated items asks for it through its needs.)
bool analysis_asked(const Settings& settings);

std::unique_ptr<analysis::CaptureAnalysis> make_capture_analysis(
    const Settings& settings, Host& host, const analysis::GeneratedFields& generated, bool nanosecond_precision,
    std::vector<analysis::TransactionTracker::PacketTest> filters = {});

}  // namespace mgdump::cli

#endif
