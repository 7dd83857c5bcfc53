// mgdump --merge-stats FILE...: statistics files of many runs added up, as
// the -z tables and, with --stats-json, as one statistics file.
#ifndef MGDUMP_CLI_MERGE_COMMAND_H
#define MGDUMP_CLI_MERGE_COMMAND_H

#include <optional>
#include <string>

#include "cli/options.h"
#include "cli/settings.h"

namespace mgdump::cli {

// What in the settings does not go with --merge-stats, if anything.
std::optional<std::string> check_merge_options(const Settings& settings);

// The exit status: 0, 1 when a file was not counted (the others were), 2
// when -z asks for what the files do not hold.
int run_merge(const Settings& settings);

}  // namespace mgdump::cli

#endif
