// JSON parsing for the targets' checks, in a file of its own: the fuzz build
// leaves it out of coverage, so the fuzzer spends its time on mgdump rather
// than on the parser.
#include "fuzz/fuzz_support.h"

namespace mgdump::fuzz {

nlohmann::json parse_json(const std::string& text) {
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& error) {
        breach(std::string("JSON output does not parse: ") + error.what());
    }
}

void check_json_parses(const std::string& text) {
    if (!nlohmann::json::accept(text)) breach("JSON output does not parse");
}

}  // namespace mgdump::fuzz
