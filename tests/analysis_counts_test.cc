// One capture, the same counts wherever they are shown: the ladder's title,
// the -z tables, the statistics file, the transactions table and the
// report's figures (docs/counts.md gives the words).
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/analysis_captures.h"

namespace mgdump::analysis_test {
namespace {

using testing::run_mgdump;

// Four transactions: an Add sent twice, answered after a Pending, its reply
// sent twice and acknowledged; a Modify refused; a Notify from the gateway;
// a Subtract never answered.
std::vector<Sent> counted_traffic() {
    const auto transaction = [](const Peer& from, int id, const std::string& command) {
        return megaco(from, "Transaction=" + std::to_string(id) + "{Context=-{" + command + "}}");
    };
    const auto reply = [](const Peer& from, int id, const std::string& command) {
        return megaco(from, "Reply=" + std::to_string(id) + "{Context=-{" + command + "}}");
    };
    return {
        {0, mgc, mg1, {transaction(mgc, 1, "Add=A1")}},
        {2000, mg1, mgc, {megaco(mg1, "Pending=1{}")}},
        {500000, mgc, mg1, {transaction(mgc, 1, "Add=A1")}},
        {600000, mg1, mgc, {reply(mg1, 1, "Add=A1")}},
        {700000, mg1, mgc, {reply(mg1, 1, "Add=A1")}},
        {710000, mgc, mg1, {megaco(mgc, "TransactionResponseAck{1}")}},
        {800000, mgc, mg1, {transaction(mgc, 2, "Modify=A1")}},
        {820000, mg1, mgc, {reply(mg1, 2, "Modify=A1{Error=430{\"x\"}}")}},
        {900000, mg1, mgc, {transaction(mg1, 3, "Notify=A1")}},
        {905000, mgc, mg1, {reply(mgc, 3, "Notify=A1")}},
        {1000000, mgc, mg1, {transaction(mgc, 4, "Subtract=A1")}},
    };
}

// The words of a line, split at blanks.
std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string word; in >> word;) out.push_back(word);
    return out;
}

std::string line_after(const std::string& text, const std::string& start, std::size_t from = 0) {
    const std::size_t at = text.find(start, from);
    if (at == std::string::npos) return "";
    return text.substr(at, text.find('\n', at) - at);
}

TEST(CountsAgree, EveryViewOfOneCaptureCountsTheSame) {
    const TempFile capture(capture_of(counted_traffic()));
    const TempFile stats, report;
    // The table's format follows its name.
    const struct Removed {
        std::string path;
        ~Removed() { std::remove(path.c_str()); }
    } rows{stats.path() + ".csv"};
    const auto result =
        run_mgdump({"-r", capture.path(), "-q", "-z", "megaco,srt", "-z", "megaco,peers", "-z", "megaco,flow",
                    "--stats-json", stats.path(), "--report", report.path(), "--transactions", rows.path});
    ASSERT_EQ(result.exit_code, 0) << result.err;

    // requests, replies, errors, unanswered, request and reply retransmissions, pendings
    const std::vector<uint64_t> expected = {4, 3, 1, 1, 1, 1, 1};
    const auto numbers = [](const std::vector<std::string>& cells, std::size_t first) {
        std::vector<uint64_t> out;
        for (std::size_t i = first; i < first + 7 && i < cells.size(); ++i) out.push_back(std::stoull(cells[i]));
        return out;
    };
    EXPECT_EQ(line_after(result.out, "MEGACO flow: "), "MEGACO flow: 4 transactions (11 rows) between 2 endpoints");
    EXPECT_EQ(numbers(words(line_after(result.out, "Total ")), 1), expected) << result.out;
    const std::string peers_row = line_after(result.out, "10.0.0.1:2944 -> 10.0.0.2:2944");
    const std::string gateway_row = line_after(result.out, "10.0.0.2:2944 -> 10.0.0.1:2944");
    const auto mgc_asks = numbers(words(peers_row), 4), mg1_asks = numbers(words(gateway_row), 4);
    ASSERT_EQ(mgc_asks.size(), 7u) << result.out;
    ASSERT_EQ(mg1_asks.size(), 7u) << result.out;
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(mgc_asks[i] + mg1_asks[i], expected[i]) << i;

    const auto file = nlohmann::json::parse(stats.read());
    const auto& total = file["srt"]["total"];
    EXPECT_EQ(counts_text(total),
              "requests=4 replies=3 errors=1 unanswered=1 request_retransmissions=1 reply_retransmissions=1 "
              "pendings=1");
    uint64_t peer_requests = 0;
    for (const auto& row : file["peers"]["rows"]) peer_requests += row["requests"].get<uint64_t>();
    EXPECT_EQ(peer_requests, 4u);

    // One row a transaction, its copies after the first in two columns.
    std::ifstream csv(rows.path);
    std::string header, row;
    std::getline(csv, header);
    uint64_t transactions = 0;
    while (std::getline(csv, row)) ++transactions;
    EXPECT_EQ(transactions, 4u);

    // The report's figures for all gateways (its request retransmissions).
    const auto data = report_data_of(report.read());
    ASSERT_TRUE(data.is_object());
    const auto& all = data["total"];
    EXPECT_EQ((std::vector<uint64_t>{all["requests"], all["replies"], all["errors"], all["unanswered"],
                                     all["retransmissions"], all["pendings"]}),
              (std::vector<uint64_t>{4, 3, 1, 1, 1, 1}));
}

// A run that only counts has its messages dissected without items; one
// whose filter tests an item the analysis adds has every item made. What
// either counts is the same, over the traffic above and the sample capture.
TEST(CountsAgree, TheTablesAreTheSameWhetherItemsAreMadeOrNot) {
    const TempFile traffic(capture_of(counted_traffic()));
    const std::string sample = std::string(MGDUMP_TEST_SOURCE_DIR) + "/samples/megaco_sample.pcap";
    for (const std::string& capture : {traffic.path(), sample}) {
        for (const char* passes : {"-q", "-2"}) {
            std::string outputs[2], files[2];
            for (const bool items : {false, true}) {
                const TempFile stats;
                std::vector<std::string> arguments{
                    "-r", capture,        "-q", passes,         "-z",           "megaco,srt", "-z", "megaco,errors",
                    "-z", "megaco,peers", "-z", "megaco,calls", "--stats-json", stats.path()};
                if (items) arguments.insert(arguments.end(), {"-Y", "megaco.request_in || !megaco.request_in"});
                const auto result = run_mgdump(arguments);
                ASSERT_EQ(result.exit_code, 0) << result.err;
                // Under -Y each table says it counts every frame still.
                std::istringstream lines(result.out);
                for (std::string line; std::getline(lines, line);)
                    if (line.rfind("Basis: ", 0) != 0) outputs[items] += line + "\n";
                files[items] = stats.read();
            }
            EXPECT_NE(outputs[false].find("\nTotal "), std::string::npos) << outputs[false];
            EXPECT_EQ(outputs[false], outputs[true]) << capture << " " << passes;
            EXPECT_EQ(files[false], files[true]) << capture << " " << passes;
        }
    }
}

}  // namespace
}  // namespace mgdump::analysis_test
