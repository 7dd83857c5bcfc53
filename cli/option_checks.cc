/*
 * Builds the checks CLI11 runs on an option's value: each returns an empty string to accept it, or
 * a refusal that starts with "bad " and the option's name. refusal_text later finds the refusal by
 * that start, so the two must change together.
 */
#include "cli/option_checks.h"

#include <cerrno>
#include <cstdlib>

#include <fmt/format.h>

#include "host/core/echoed_text.h"

namespace mgdump::cli {

namespace {

std::string bad(const std::string& option, const std::string& value) {
    return "bad " + option + " '" + echoed_text(value) + "': ";
}

}  // namespace

CLI::Validator one_of(std::string option, std::vector<std::string> words) {
    std::string listed;
    // Three words a, b and c are listed as "a, b or c".
    for (std::size_t i = 0; i < words.size(); ++i)
        listed += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
    return CLI::Validator(
        [option, words, listed](std::string& value) -> std::string {
            for (const auto& word : words)
                if (value == word) return {};
            return bad(option, value) + "give " + listed;
        },
        "");
}

CLI::Validator whole_number_from(std::string option, long long lowest, long long highest) {
    return CLI::Validator(
        [option, lowest, highest](std::string& value) -> std::string {
            char* end = nullptr;
            errno = 0;
            const long long number = std::strtoll(value.c_str(), &end, 10);
            // strtoll alone would take " 5" and "+5", so the first character must be a digit;
            // errno catches a number beyond long long.
            if (!value.empty() && std::isdigit(static_cast<unsigned char>(value[0])) && !*end && errno == 0 &&
                number >= lowest && number <= highest)
                return {};
            return bad(option, value) + fmt::format("give a whole number from {} to {}", lowest, highest);
        },
        "");
}

std::string refusal_text(const CLI::ValidationError& error) {
    const std::string what = error.what();
    // From "-T: bad -T 'xml': ..." the text from "bad" on is kept, two characters past the match.
    const auto own = what.find(": bad ");
    return own == std::string::npos ? what : what.substr(own + 2);
}

}  // namespace mgdump::cli
