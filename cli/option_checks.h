// Checks of option values that say what was wrong in the project's own
// words ("bad -T 'xml': give text, json, jsonl or fields"), not the option
// library's. Each names the option as the help and the other messages do.
#ifndef MGDUMP_CLI_OPTION_CHECKS_H
#define MGDUMP_CLI_OPTION_CHECKS_H

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

namespace mgdump::cli {

// One of the words given.
CLI::Validator one_of(std::string option, std::vector<std::string> words);
// A whole number from lowest to highest.
CLI::Validator whole_number_from(std::string option, long long lowest, long long highest);

// The message of a refused value as the command line says it: the check's
// own words without the library's "NAME: " before them.
std::string refusal_text(const CLI::ValidationError& error);

}  // namespace mgdump::cli

#endif
