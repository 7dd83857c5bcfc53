// A run that did not see everything says so where its results go: a capture
// file read only in part (a signal) or frames lost before dissection leave
// their mark in the statistics file and the report, not only on stderr.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/analysis_captures.h"
#include "tests/support/temp_path.h"

namespace mgdump::analysis_test {
namespace {

using testing::run_mgdump;

const std::string sample = std::string(MGDUMP_TEST_SOURCE_DIR) + "/samples/megaco_sample.pcap";

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Stopped {
    int exit_code = -1;  // -1: killed by the signal instead of stopping
    std::string err;
};

// mgdump reading the sample capture from a pipe that stays open, so the run
// is certain to be in the middle of its input when the signal comes: after
// it listed all 13 of the sample's frames with messages.
Stopped signal_mid_capture(int signal, const std::vector<std::string>& options) {
    int in[2], out[2], err[2];
    if (pipe(in) || pipe(out) || pipe(err)) return {};
    const pid_t child = fork();
    if (child == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        std::vector<std::string> words{MGDUMP_TEST_PROGRAM, "-r", "-", "-l"};
        words.insert(words.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (auto& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    const std::string capture = contents(sample);
    EXPECT_EQ(write(in[1], capture.data(), capture.size()), static_cast<ssize_t>(capture.size()));
    char byte;
    for (int lines = 0; lines < 13 && read(out[0], &byte, 1) == 1;) lines += byte == '\n';
    kill(child, signal);
    int status = 0;
    waitpid(child, &status, 0);
    close(in[1]);
    Stopped stopped;
    if (WIFEXITED(status)) stopped.exit_code = WEXITSTATUS(status);
    char buffer[4096];
    for (ssize_t got; (got = read(err[0], buffer, sizeof buffer)) > 0;)
        stopped.err.append(buffer, static_cast<std::size_t>(got));
    close(out[0]);
    close(err[0]);
    return stopped;
}

TEST(CutShort, ASignalEndsTheRunWithItsOutputsWholeAndMarked) {
    struct Case {
        int signal;
        const char* name;
    };
    for (const Case c : {Case{SIGINT, "SIGINT"}, Case{SIGTERM, "SIGTERM"}, Case{SIGHUP, "SIGHUP"}}) {
        testing::TempDirectory dir;
        const std::string stats = dir / "stats.json", report = dir / "report.html";
        const auto stopped =
            signal_mid_capture(c.signal, {"-z", "megaco,srt", "--stats-json", stats, "--report", report});
        EXPECT_EQ(stopped.exit_code, 128 + c.signal) << c.name;
        EXPECT_EQ(stopped.err, std::string("mgdump: standard input: interrupted by ") + c.name +
                                   " before the end of the capture; the output, the statistics and the report are "
                                   "cut short\n");
        const auto json = nlohmann::json::parse(contents(stats));
        EXPECT_EQ(json["interrupted"], c.name);
        EXPECT_EQ(json["capture"]["frames"], 13);  // what was read is kept
        EXPECT_NE(contents(report).find(std::string("<p class=\"note\">interrupted by ") + c.name +
                                        " before the end of the capture: everything here is cut short</p>"),
                  std::string::npos);
    }
}

TEST(CutShort, AWholeRunIsMarkedWholeWithNothingLost) {
    testing::TempDirectory dir;
    const auto result = run_mgdump({"-r", sample, "-q", "--stats-json", dir / "stats.json"});
    EXPECT_EQ(result.exit_code, 0);
    const auto json = nlohmann::json::parse(contents(dir / "stats.json"));
    EXPECT_TRUE(json["interrupted"].is_null());
    EXPECT_TRUE(json["loss"]["kernel"].is_null());
    EXPECT_EQ(json["loss"]["not_dissected"], 0);
    EXPECT_EQ(json["loss"]["reassembly"].size(), 11u);
    for (const auto& [name, count] : json["loss"]["reassembly"].items()) EXPECT_EQ(count, 0) << name;
}

TEST(CutShort, ReassemblyLossIsCarriedIntoTheFiles) {
    // A first fragment whose rest never comes, beside a whole exchange.
    Ipv4Options first;
    first.id = 7;
    first.more_fragments = true;
    std::vector<Record> records{{ethernet(ipv4("10.0.0.1", "10.0.0.2", 17, udp(2944, 2944, Bytes(64, 'x')), first))}};
    records[0].seconds = 1700000000;
    const TempFile capture(pcap_file(records));
    testing::TempDirectory dir;
    const auto result =
        run_mgdump({"-r", capture.path(), "-q", "--stats-json", dir / "stats.json", "--report", dir / "r.html"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, "mgdump: " + capture.path() + ": not dissected: 1 incomplete IP datagrams\n");
    const auto json = nlohmann::json::parse(contents(dir / "stats.json"));
    EXPECT_EQ(json["loss"]["reassembly"]["ip_incomplete"], 1);
    EXPECT_NE(contents(dir / "r.html").find("<p class=\"note\">not dissected: 1 incomplete IP datagrams</p>"),
              std::string::npos);
}

}  // namespace
}  // namespace mgdump::analysis_test
