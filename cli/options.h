#ifndef MGDUMP_CLI_OPTIONS_H
#define MGDUMP_CLI_OPTIONS_H

#include <optional>
#include <string>

#include "cli/settings.h"

namespace mgdump::cli {

constexpr int exit_success = 0;
constexpr int exit_failure = 1;
constexpr int exit_usage = 2;

// One line on standard error in the program's voice: "mgdump: " and the message.
void warn(const std::string& message);

// Parses the command line. On --help, --version or a usage error it prints
// what it must and sets exit_code; the program then stops with that code.
std::optional<Settings> parse_options(int argc, char** argv, int& exit_code);

}  // namespace mgdump::cli

#endif
