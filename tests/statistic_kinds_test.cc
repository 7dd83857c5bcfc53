// The -z kinds are registered in one place; the parser, --help, the man
// page, the shell completion and the statistics file are held to that list
// here, so a new kind cannot be missing from any of them.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "host/analysis/statistic_kinds.h"
#include "host/analysis/stats_file.h"
#include "host/analysis/stats_tables.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace mgdump::analysis {
namespace {

std::string contents_of(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string source_file(const std::string& name) {
    return contents_of(std::string(MGDUMP_TEST_SOURCE_DIR) + "/" + name);
}

// Wrapped help text as one line: runs of blanks and line ends as one space.
std::string one_line(const std::string& text) {
    std::istringstream words(text);
    std::string word, line;
    while (words >> word) line += (line.empty() ? "" : " ") + word;
    return line;
}

TEST(StatisticKindsTest, TheParserKnowsEachKindAndItsOptions) {
    for (const StatisticKindEntry& entry : statistic_kinds()) {
        const std::string name = "megaco," + std::string(entry.name);
        const auto plain = parse_statistic(name);
        ASSERT_TRUE(plain) << name;
        EXPECT_EQ(plain->kind, &entry) << name;
        EXPECT_EQ(parse_statistic(name + ",frame.number > 1").has_value(), entry.takes_filter) << name;
        EXPECT_EQ(parse_statistic(name + ",interval=10").has_value(), entry.takes_interval) << name;
    }
}

TEST(StatisticKindsTest, HelpManPageAndCompletionNameEveryKind) {
    const std::string help = one_line(testing::run_mgdump({"--help"}).out);
    const std::string man = source_file("man/mgdump.1");
    const std::string completion = source_file("completion/mgdump");
    const auto refused = parse_statistic("megaco,nothing");
    ASSERT_FALSE(refused);
    const std::string refusal = refused.error();
    std::vector<std::string> names{std::string(drawn_statistic_kind)};
    for (const StatisticKindEntry& entry : statistic_kinds()) {
        names.push_back(std::string(entry.name));
        EXPECT_NE(help.find("megaco," + names.back() + " (" + std::string(entry.help) + ")"), std::string::npos)
            << entry.name;
    }
    for (const std::string& name : names) {
        const std::string kind = "megaco," + name;
        EXPECT_NE(help.find(kind), std::string::npos) << kind;
        EXPECT_NE(man.find(".B " + kind + "\n"), std::string::npos) << kind;
        EXPECT_TRUE(completion.find(kind + " ") != std::string::npos ||
                    completion.find(kind + "\"") != std::string::npos)
            << kind;
        EXPECT_NE(refusal.find(kind), std::string::npos) << kind;
    }
}

// Without -z the file holds every kind it may, one object each in the
// registry's order, and reads back as the same kinds.
TEST(StatisticKindsTest, TheStatisticsFileHoldsTheKindsMarkedSo) {
    testing::TempDir dir;
    const std::string file = (dir.path / "stats.json").string();
    const auto run =
        testing::run_mgdump({"-q", "--stats-json", file, "-r", testing::corpus_path("captures/traffic_udp2944.pcap")});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    const std::string text = contents_of(file);
    const auto document = nlohmann::json::parse(text);
    std::vector<const StatisticKindEntry*> held;
    for (const StatisticKindEntry& entry : statistic_kinds()) {
        EXPECT_EQ(document.contains(std::string(entry.name)), entry.in_stats_file) << entry.name;
        if (entry.in_stats_file) held.push_back(&entry);
    }
    const auto read = read_stats_file(text);
    ASSERT_TRUE(read) << read.error();
    std::vector<const StatisticKindEntry*> read_kinds;
    for (const StatisticObject& object : read->statistics) read_kinds.push_back(object.request.kind);
    EXPECT_EQ(read_kinds, held);
}

}  // namespace
}  // namespace mgdump::analysis
