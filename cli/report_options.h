// The command line of the ladder and the report (-z megaco,flow, --width,
// --report, --report-limit) and what a capture run makes of it.
#ifndef MGDUMP_CLI_REPORT_OPTIONS_H
#define MGDUMP_CLI_REPORT_OPTIONS_H

#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "cli/settings.h"
#include "host/report/ladder_report_sink.h"

namespace mgdump::cli {

void add_report_options(CLI::App& app, Settings& settings, std::string& limit);

// Takes -z megaco,flow out of the statistics (it is drawn, not counted) and
// checks the pictures' options; the first problem, if any.
std::optional<std::string> take_report_options(Settings& settings, const CLI::App& app, const std::string& limit);

// What the ladder and the report of one capture run are drawn with.
report::LadderReportOptions ladder_report_options(const Settings& settings, bool nanosecond_precision);

}  // namespace mgdump::cli

#endif
