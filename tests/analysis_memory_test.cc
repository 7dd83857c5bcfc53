// The transaction analysis within its memory cap: a flood of requests never
// answered, which would hold every one of them for the window, keeps the
// process's memory flat, counts every request still, and says what it
// forgot early; IDs it cannot follow are counted and said.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/analysis_captures.h"
#include "tests/support/sanitized.h"
#include "tests/support/temp_path.h"

namespace mgdump::analysis_test {
namespace {

using testing::run_mgdump;

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Requests with IDs 1..count, 100 us apart (all within one window), none
// answered; written a frame at a time, so the test itself stays small.
void write_flood(const std::string& path, uint32_t count) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(file);
    const Bytes header = pcap_file({});
    std::fwrite(header.data(), 1, header.size(), file);
    for (uint32_t id = 1; id <= count; ++id) {
        Record record{ethernet(ipv4(
            mgc.address, mg1.address, 17,
            udp(mgc.port, mg1.port, text(megaco(mgc, "Transaction=" + std::to_string(id) + "{Context=-{Add=A1}}")))))};
        record.seconds = 1700000000 + id / 10000;
        record.fraction = id % 10000 * 100;
        const Bytes one = pcap_file({record});
        std::fwrite(one.data() + header.size(), 1, one.size() - header.size(), file);
    }
    std::fclose(file);
}

TEST(AnalysisMemory, AFloodOfUnansweredRequestsStaysWithinTheCap) {
    testing::TempDirectory dir;
    const std::string small = dir / "50k.pcap", large = dir / "200k.pcap";
    write_flood(small, 50'000);
    write_flood(large, 200'000);
    const auto run = [&](const std::string& capture, const std::vector<std::string>& more) {
        std::vector<std::string> arguments{
            "-r", capture, "-q", "-z", "megaco,srt", "--analysis-memory", "4M", "--stats-json", dir / "stats.json"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return run_mgdump(arguments);
    };
    for (const std::vector<std::string>& passes : {std::vector<std::string>{}, std::vector<std::string>{"-2"}}) {
        const auto few = run(small, passes), many = run(large, passes);
        ASSERT_EQ(many.exit_code, 0) << many.err;
        // Every request is counted once, as it stood when it was forgotten.
        EXPECT_NE(many.out.find("Total      200000        0       0      200000        0        0         0\n"),
                  std::string::npos)
            << many.out;
        const auto json = nlohmann::json::parse(contents(dir / "stats.json"));
        const uint64_t forgotten = json["tracking"]["forgotten_early"];
        EXPECT_EQ(forgotten + json["held"].size(), 200'000u);
        EXPECT_NE(many.out.find("Forgotten early at --analysis-memory 4M: " + std::to_string(forgotten) +
                                " transactions, counted as they stood\n"),
                  std::string::npos);
        EXPECT_GT(json["tracking"]["first_window_dropped"].get<uint64_t>(), 0u);
        if (!passes.empty()) {
            EXPECT_GT(json["tracking"]["forward_dropped"].get<uint64_t>(), 0u);
        }
        // Four times the requests, the same memory: without the cap the
        // larger flood takes some 100 MiB more.
        if (!testing::built_with_address_sanitizer) {
            EXPECT_LT(many.peak_kib, few.peak_kib + 8 * 1024) << few.peak_kib;
        }
    }
}

TEST(AnalysisMemory, TheCapIsASize) {
    const std::string sample = std::string(MGDUMP_TEST_SOURCE_DIR) + "/samples/megaco_sample.pcap";
    for (const char* size : {"512k", "lots", "0"}) {
        const auto result = run_mgdump({"-r", sample, "-z", "megaco,srt", "--analysis-memory", size});
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_EQ(result.err, std::string("mgdump: bad --analysis-memory '") + size +
                                  "': give a size of at least 1M, such as 256M\n");
    }
    const auto messages = run_mgdump({"-m", sample, "--analysis-memory", "8M"});
    EXPECT_EQ(messages.err, "mgdump: --analysis-memory applies to captures (-r or -i) only\n");
}

TEST(AnalysisMemory, IdsBeyondThirtyTwoBitsAreCountedAsNotFollowed) {
    std::vector<Sent> sent;
    uint64_t at = 0;
    for (const char* id : {"4294967296", "18446744073709551617", "1e3", "-1", "0x10"})
        sent.push_back({at += 1000, mgc, mg1, {megaco(mgc, std::string("Transaction=") + id + "{Context=-{Add=A1}}")}});
    sent.push_back({at += 1000, mg1, mgc, {megaco(mg1, "Reply=4294967296{Context=-{Add=A1}}")}});
    sent.push_back({at += 1000, mgc, mg1, {megaco(mgc, "Transaction=4294967295{Context=-{Add=A1}}")}});
    const TempFile capture(capture_of(sent));
    testing::TempDirectory dir;
    const auto result = run_mgdump({"-r", capture.path(), "-q", "-z", "megaco,srt", "--stats-json", dir / "s.json"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.out.find("Total           1        0       0           1        0        0         0\n"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("\nNot followed: 6 requests and replies whose ID is past 4294967295 or no number\n"),
              std::string::npos)
        << result.out;
    EXPECT_EQ(nlohmann::json::parse(contents(dir / "s.json"))["tracking"]["invalid_ids"], 6);
}

}  // namespace
}  // namespace mgdump::analysis_test
