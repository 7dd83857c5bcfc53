// Statistics files from anyone, read: what is refused says why in one
// line a terminal shows safely, however the file is built, and nothing in
// it is read past what the reader can hold.
#include "host/analysis/stats_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace mgdump::analysis {
namespace {

using Json = nlohmann::json;

// The least a file holds: no statistic, no transaction.
Json smallest_file() {
    return Json::parse(R"({"version": 2, "source": "a.pcap", "histogram": {"unit": "ns", "sub_buckets": 128},
                           "capture": {"frames": 0}, "window_seconds": 30, "held": []})");
}

std::string refusal(const Json& document) {
    auto read = read_stats_file(document.dump());
    return read ? "read" : read.error();
}

// A value nested a million deep, in text: too deep for a recursive walk.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(StatsFile, RefusalsQuoteTheFileSafely) {
    Json late = smallest_file();
    late["capture"]["first_time"] = late["capture"]["last_time"] = "9999999999.000000000";
    Json codes = smallest_file();
    const Json row = {{"code", "\x1b[2J"}, {"count", 1}, {"first_frame", 1}, {"first_time", "1.000000000"}};
    codes["errors"] = {{"rows", {row, row}}};
    Json loss_name = smallest_file();
    loss_name["loss"] = {{"\x1b]0;x\x07", "many"}};
    Json loss_depth = smallest_file();
    loss_depth["loss"] = {{"a", {{"b", {{"c", {{"d", {{"e", 1}}}}}}}}}};
    struct Case {
        Json document;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {late, "capture.first_time: \"9999999999.000000000\" is past 2262, the last time mgdump holds"},
        {codes, "errors.rows[1]: a second row of code \"\\u001b[2J\""},
        {loss_name, "loss.\"\\u001b]0;x\\u0007\": \"many\" is not a count"},
        {loss_depth, "loss.a.b.c.d: nested more than 4 deep"},
    };
    for (const Case& c : cases) EXPECT_EQ(refusal(c.document), c.reason);
    // The last second that fits is read.
    Json latest = smallest_file();
    latest["capture"]["first_time"] = latest["capture"]["last_time"] = "9223372036.854775807";
    EXPECT_EQ(refusal(latest), "read");
}

TEST(StatsFile, ADeepValueIsQuotedWithoutWalkingIt) {
    std::string text = smallest_file().dump();
    const std::string version = "\"version\":2";
    text.replace(text.find(version) + version.size() - 1, 1, nested(1'000'000));
    const auto read = read_stats_file(text);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(),
              "version: unsupported version [[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[... (this mgdump reads version 2)");
}

// The stats_file fuzz target starts from these: files this mgdump reads, so
// a change of the format that leaves them behind is said here
// (fuzz/make_stats_file_seeds.py writes them again).
TEST(StatsFile, TheFuzzSeedsAreFilesOfTodaysFormat) {
    const std::filesystem::path seeds = std::filesystem::path(MGDUMP_TEST_SOURCE_DIR) / "fuzz/seeds/stats_file";
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(seeds)) {
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string input(std::istreambuf_iterator<char>(in), {});
        std::size_t from = 0;
        for (;;) {
            const std::size_t cut = input.find('\0', from);
            const auto read = read_stats_file(input.substr(from, cut - from));
            EXPECT_TRUE(read) << entry.path() << ": " << read.error();
            ++files;
            if (cut == std::string::npos) break;
            from = cut + 1;
        }
    }
    EXPECT_GT(files, 0u);
}

}  // namespace
}  // namespace mgdump::analysis
