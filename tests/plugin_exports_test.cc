// The plug-in shows the host only its entry points and needs nothing of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "tests/support/run_program.h"

namespace mgdump::testing {
namespace {

const std::string plugin = MGDUMP_TEST_PLUGIN_DIR "/megaco.so";

std::vector<std::string> symbol_names(const std::string& listing) {
    // nm lines: "<address> <type> <name>" or, for undefined ones, "<type> <name>".
    std::vector<std::string> names;
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string word, last;
        while (words >> word) last = word;
        if (!last.empty()) names.push_back(last);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(PluginExportsTest, ExactlyItsEntryPoints) {
    const auto nm = run_program("/usr/bin/nm", {"-D", "--defined-only", plugin});
    ASSERT_EQ(nm.exit_code, 0) << nm.err;
    EXPECT_EQ(symbol_names(nm.out),
              (std::vector<std::string>{"plugin_init", "plugin_init_sized", "plugin_reg_handoff", "version"}));
}

TEST(PluginExportsTest, NeedsNoHostSymbol) {
    const auto nm = run_program("/usr/bin/nm", {"-D", "--undefined-only", plugin});
    ASSERT_EQ(nm.exit_code, 0) << nm.err;
    for (const auto& name : symbol_names(nm.out)) {
        EXPECT_EQ(name.find("mgdump"), std::string::npos) << name;
        EXPECT_EQ(name.find("mg_"), std::string::npos) << name;
    }
}

}  // namespace
}  // namespace mgdump::testing
