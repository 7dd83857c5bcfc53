// The text of --help, and the option a mistyped one was probably meant to be.
#ifndef MGDUMP_CLI_HELP_H
#define MGDUMP_CLI_HELP_H

#include <CLI/CLI.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace mgdump::cli {

constexpr std::size_t help_width = 80;

// Words of text filled into lines of at most width columns, each line after
// the first (and the first too when first_indent is given) indented.
std::string wrap_text(std::string_view text, std::size_t indent, std::size_t width = help_width);

// The options of app by group, in the order they were added: each
// "-s, --long ARG" with its description wrapped beside it, no parser tags.
std::string option_listing(const CLI::App& app);

// The option name closest to what was typed ("--raed" -> "--read"), when one
// is close enough to be a slip of the fingers.
std::optional<std::string> nearest_option(const CLI::App& app, std::string_view typed);

}  // namespace mgdump::cli

#endif
