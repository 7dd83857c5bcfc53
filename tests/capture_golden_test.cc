// The sample capture and the captures of tests/data through the built mgdump,
// compared whole with tests/capture_golden/<capture>.<view>. The views hold
// what the capture layer decides (frames, addresses, ports, times, which
// frames carry messages, the columns) and not the plug-in's deeper tree.
//
// After a deliberate change of what mgdump shows, regenerate with
//   MGDUMP_UPDATE_GOLDEN=1 ctest -R CaptureGolden   (or run capture_golden_test)
// and review the diff of tests/capture_golden/ before committing it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/run_program.h"

namespace mgdump::testing {
namespace {

struct CaptureFile {
    const char* name;
    std::string path;
};

std::vector<CaptureFile> captures() {
    return {
        {"megaco_sample", std::string(MGDUMP_TEST_SOURCE_DIR) + "/samples/megaco_sample.pcap"},
        {"ndpi_sctp", corpus_path("captures/ndpi_sctp.cap")},
        {"traffic_udp2944", corpus_path("captures/traffic_udp2944.pcap")},
    };
}

struct View {
    const char* name;
    std::vector<std::string> arguments;
    bool json_frames = false;  // keep only each element's "frame" and "columns"
};

std::vector<View> views() {
    return {
        {"list", {}},
        {"all", {"--all"}},
        {"fields", {"-T", "fields",
                    "-E", "header=y",
                    "-e", "frame.number",
                    "-e", "frame.time",
                    "-e", "frame.time_relative",
                    "-e", "frame.len",
                    "-e", "ip.src",
                    "-e", "ip.dst",
                    "-e", "srcport",
                    "-e", "dstport",
                    "-e", "transport",
                    "-e", "megaco.transid"}},
        {"frames.json", {"-T", "json"}, true},
    };
}

bool updating() {
    const char* update = std::getenv("MGDUMP_UPDATE_GOLDEN");
    return update && std::string(update) == "1";
}

std::string golden_path(const std::string& capture, const std::string& view) {
    return std::string(MGDUMP_TEST_SOURCE_DIR) + "/tests/capture_golden/" + capture + "." + view;
}

struct GoldenCase {
    CaptureFile capture;
    View view;
};

void PrintTo(const GoldenCase& c, std::ostream* out) { *out << c.capture.name << "." << c.view.name; }

std::vector<GoldenCase> golden_cases() {
    std::vector<GoldenCase> cases;
    for (const auto& capture : captures())
        for (const auto& view : views()) cases.push_back({capture, view});
    return cases;
}

class CaptureGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(CaptureGolden, MatchesWholeOutput) {
    const GoldenCase& c = GetParam();
    std::vector<std::string> arguments{"-r", c.capture.path};
    arguments.insert(arguments.end(), c.view.arguments.begin(), c.view.arguments.end());
    const ProgramResult result = run_mgdump(arguments);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    std::string actual = result.out;
    if (c.view.json_frames) {
        nlohmann::ordered_json kept = nlohmann::ordered_json::array();
        for (const auto& packet : nlohmann::ordered_json::parse(result.out))
            kept.push_back({{"frame", packet["frame"]}, {"columns", packet["columns"]}});
        actual = kept.dump(1) + "\n";
    }
    const std::string path = golden_path(c.capture.name, c.view.name);
    if (updating()) {
        std::ofstream(path) << actual;
        GTEST_SKIP() << "wrote " << path;
    }
    std::ifstream file(path);
    ASSERT_TRUE(file) << "no " << path << "; run with MGDUMP_UPDATE_GOLDEN=1 to write it";
    std::stringstream expected;
    expected << file.rdbuf();
    EXPECT_EQ(actual, expected.str()) << "differs from " << path;
}

INSTANTIATE_TEST_SUITE_P(Captures, CaptureGolden, ::testing::ValuesIn(golden_cases()), [](const auto& info) {
    std::string name = std::string(info.param.capture.name) + "_" + info.param.view.name;
    for (char& ch : name)
        if (ch == '.') ch = '_';
    return name;
});

}  // namespace
}  // namespace mgdump::testing
