// The peers statistic within its row limit: a flood from ever new
// addresses keeps max_peer_rows rows, counts the rest everywhere else and
// says how many were left out, in the table, the statistics file and a
// merge.
#include "host/analysis/statistics.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/analysis_captures.h"
#include "tests/support/temp_path.h"

namespace mgdump::analysis_test {
namespace {

using analysis::Statistics;
using analysis::TransactionRecord;
using testing::run_mgdump;

TransactionRecord request_from(std::size_t requester, uint32_t id) {
    TransactionRecord record;
    record.key.peers.requester = {"10.1." + std::to_string(requester / 256) + "." + std::to_string(requester % 256),
                                  2944};
    record.key.peers.responder = {"10.0.0.1", 2944};
    record.key.peers.transport = "udp";
    record.key.id = id;
    record.copies = 1;
    return record;
}

TEST(PeerRows, PairsPastTheLimitAreCountedButGetNoRow) {
    constexpr std::size_t limit = Statistics::max_peer_rows;
    Statistics statistics;
    for (std::size_t i = 0; i < limit + 2; ++i) statistics.count(request_from(i, 1), true);
    // A pair that has its row keeps counting in it.
    statistics.count(request_from(0, 2), true);
    EXPECT_EQ(statistics.by_peer().size(), limit);
    EXPECT_EQ(statistics.peers_left_out(), 2u);
    EXPECT_EQ(statistics.total().requests, limit + 3);
    EXPECT_EQ(statistics.by_peer().at(request_from(0, 1).key.peers).requests, 2u);

    // A merge keeps the limit: the other's new pairs past it fold into what was left out.
    Statistics other;
    for (std::size_t i = limit; i < limit + 5; ++i) other.count(request_from(i + 100, 1), true);
    other.count(request_from(5, 1), true);
    statistics.add(other);
    EXPECT_EQ(statistics.by_peer().size(), limit);
    EXPECT_EQ(statistics.by_peer().at(request_from(5, 1).key.peers).requests, 2u);
    EXPECT_EQ(statistics.peers_left_out(), 2u + 5u);
}

TEST(PeerRows, TheTableAndTheStatisticsFileSayWhatWasLeftOut) {
    std::vector<std::string> addresses;
    for (std::size_t i = 0; i <= Statistics::max_peer_rows; ++i)
        addresses.push_back("10.1." + std::to_string(i / 256) + "." + std::to_string(i % 256));
    std::vector<Sent> frames;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        const Peer from{addresses[i].c_str(), 2944};
        frames.push_back({i, from, mgc, {megaco(from, "Transaction=1{Context=-{Notify=t}}")}});
    }
    TempFile capture(capture_of(frames));
    testing::TempDirectory dir;
    const std::string stats = dir / "stats.json";
    const auto result = run_mgdump({"-q", "-r", capture.path(), "-z", "megaco,peers", "--stats-json", stats});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_NE(result.out.find("\nNot in a row (past 10000 pairs): 1 transactions, in every other count\n"
                              "Unmatched (no request seen): 0 replies, 0 pendings\n"),
              std::string::npos);
    std::ifstream in(stats);
    const auto json = nlohmann::json::parse(in);
    EXPECT_EQ(json["peers"]["left_out"], (nlohmann::json{{"row_limit", 10000}, {"transactions", 1}}));
    EXPECT_EQ(json["peers"]["rows"].size(), 10000u);
    // Read back, the file says the same.
    const auto read_back = run_mgdump({"--merge-stats", stats, "-z", "megaco,peers"});
    ASSERT_EQ(read_back.exit_code, 0) << read_back.err;
    EXPECT_NE(read_back.out.find("\nNot in a row (past 10000 pairs): 1 transactions, in every other count\n"),
              std::string::npos);
}

}  // namespace
}  // namespace mgdump::analysis_test
