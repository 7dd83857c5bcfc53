/*
 * Lays out the option listing from a CLI11 app and finds the long option nearest to a mistyped
 * one. For the listing, each option's label is built from its names and argument, its description
 * is wrapped at a fixed column, and the label is laid over the indent of the first line. The
 * suggestion compares edit distances over the same app's long names. Nothing is kept between
 * calls.
 */
#include "cli/help.h"

#include <algorithm>
#include <vector>

#include "host/core/edit_distance.h"

namespace mgdump::cli {

// Runs of spaces count as one break, and a word longer than a line is left whole. Blank text gives
// an empty string, without even the indent.
std::string wrap_text(std::string_view text, std::size_t indent, std::size_t width) {
    std::string out;
    std::size_t column = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t start = text.find_first_not_of(' ', at);
        if (start == std::string_view::npos) break;
        std::size_t end = text.find(' ', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view word = text.substr(start, end - start);
        // Column 0 means nothing is written yet. Afterwards a word must fit with its space: at
        // column 70 and width 80, nine characters stay on the line and ten start a new one.
        if (column == 0) {
            out.append(indent, ' ');
            column = indent;
        } else if (column + 1 + word.size() > width) {
            out += '\n';
            out.append(indent, ' ');
            column = indent;
        } else {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        at = end;
    }
    return out;
}

namespace {

// What the option takes, as the user writes it: "FILE", "FILE...".
std::string argument_of(const CLI::Option& option) {
    // A maximum type size of 0 marks a flag, which takes no value.
    if (option.get_type_size_max() == 0) return {};
    std::string name = option.get_type_name();
    // The parser appends its checks' names after a colon (N:POSITIVE).
    name = name.substr(0, name.find(':'));
    if (name.empty()) return {};
    if (option.get_expected_max() > 1 && option.get_allow_extra_args()) name += "...";
    return name;
}

std::string label_of(const CLI::Option& option) {
    std::string label;
    for (const auto& name : option.get_snames()) label += (label.empty() ? "-" : ", -") + name;
    for (const auto& name : option.get_lnames()) label += (label.empty() ? "--" : ", --") + name;
    const std::string argument = argument_of(option);
    if (!argument.empty()) label += " " + argument;
    return label;
}

}  // namespace

std::string option_listing(const CLI::App& app) {
    constexpr std::size_t description_column = 26;
    const auto options = app.get_options([](const CLI::Option* option) { return option->nonpositional(); });
    std::vector<std::string> groups;
    // Groups are listed in the order their first option appears. An option with an empty group
    // enters none, and so stays out of the help.
    for (const auto* option : options)
        if (!option->get_group().empty() &&
            std::find(groups.begin(), groups.end(), option->get_group()) == groups.end())
            groups.push_back(option->get_group());
    std::string out;
    for (const auto& group : groups) {
        out += "\n" + group + ":\n";
        for (const auto* option : options) {
            if (option->get_group() != group) continue;
            const std::string label = "  " + label_of(*option);
            std::string text = wrap_text(option->get_description(), description_column);
            // The label replaces as many indent spaces as it has characters, so the description
            // stays in its column. With the column at 26, a label of 24 still leaves two spaces;
            // one of 25 gets its own line.
            if (label.size() + 2 <= description_column) {
                text.replace(0, label.size(), label);
            } else {
                out += label + "\n";
            }
            out += text + "\n";
        }
    }
    return out;
}

std::optional<std::string> nearest_option(const CLI::App& app, std::string_view typed) {
    // A one-letter option gives nothing to go by.
    if (typed.substr(0, 2) != "--") return std::nullopt;
    // A value given with = must not count as a difference: --raed=x is compared as --raed.
    const std::string_view bare = typed.substr(0, typed.find('='));
    std::optional<std::string> best;
    std::size_t best_distance = 0;
    for (const auto* option : app.get_options()) {
        for (const auto& name : option->get_lnames()) {
            const std::size_t distance = edit_distance(bare, "--" + name);
            // Strictly less, so on a tie the option added first wins.
            if (!best || distance < best_distance) {
                best = "--" + name;
                best_distance = distance;
            }
        }
    }
    // One slip in a short name, two in a longer one.
    const std::size_t allowed = bare.size() < 6 ? 1 : 2;
    // Distance 0 means the name exists, so there is nothing to suggest. The dashes count in the
    // length: --rad, five long, may differ by one, --raed, six long, by two.
    if (!best || best_distance == 0 || best_distance > allowed) return std::nullopt;
    return best;
}

}  // namespace mgdump::cli
