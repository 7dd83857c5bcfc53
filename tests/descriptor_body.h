// Dissects descriptor text as the body of one command of a short-form
// message and renders what the body shows, with offsets counted from the
// body's first byte, so that expectations read against the text itself.
#ifndef MGDUMP_TESTS_DESCRIPTOR_BODY_H
#define MGDUMP_TESTS_DESCRIPTOR_BODY_H

#include <regex>
#include <sstream>
#include <string>
#include <string_view>

#include "tests/support/megaco_fixture.h"

namespace mgdump::testing {

struct BodyDissection {
    bool malformed = false;
    std::string problem;
    std::string tree;  // the body's items, as render_tree, offsets from the body
};

inline constexpr std::string_view command_prefix = "!/1 [1.1.1.1]:1 T=1{C=1{MF=t1{";

inline BodyDissection dissect_command_body(std::string_view body) {
    const std::string message = std::string(command_prefix) + std::string(body) + "}}}";
    const Dissected dissected = dissect(message);
    BodyDissection out{dissected.malformed, dissected.problem, {}};
    // Keep the command line's children, less its name and termination ID,
    // one level up.
    std::istringstream lines(render_subtree(dissected, "megaco.command_line"));
    std::string line;
    std::getline(lines, line);
    const std::regex offset(R"(\[(\d+),)");
    while (std::getline(lines, line)) {
        line.erase(0, 2);
        if (line.rfind("string megaco.command ", 0) == 0 || line.rfind("string megaco.termid ", 0) == 0) continue;
        // Only the item's own span, never a '[n,' inside its value.
        std::smatch match;
        std::string shifted = line;
        if (std::regex_search(line, match, offset))
            shifted = match.prefix().str() + "[" +
                      std::to_string(std::stoi(match[1].str()) - static_cast<int>(command_prefix.size())) + "," +
                      match.suffix().str();
        out.tree += shifted + "\n";
    }
    return out;
}

}  // namespace mgdump::testing

#endif
