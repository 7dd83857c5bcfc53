// Exchanges of requests, pendings and replies as a capture holds them, each
// with the items mgdump generates for them (-2, so the forward ones too)
// and the statistics it counts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/analysis_captures.h"

namespace mgdump::analysis_test {
namespace {

using testing::run_mgdump;

// Checks the matching of requests, pendings and replies end to end: each entry of a table is a
// short exchange with the items, totals and unmatched counts expected of it. A parameterised test
// writes the exchange to a capture and runs mgdump over it in two passes, then takes the items
// from the JSON on standard output and the counts from the statistics file, so one run covers both
// views. A last test runs a single exchange without the second pass, where items that point
// forward have to be absent.
std::string request(const Peer& from, int id, const std::string& command = "Modify=A1") {
    return megaco(from, "Transaction=" + std::to_string(id) + "{Context=-{" + command + "}}");
}
// The ID is text, unlike the request's, because some cases need forms a number can't give: leading
// zeros as in 0004, or a segment as in 8101/2/END.
std::string reply(const Peer& from, const std::string& id, const std::string& command = "Modify=A1") {
    return megaco(from, "Reply=" + id + "{Context=-{" + command + "}}");
}
// Carries no context or command, so nothing but its ID and the way it was sent can tie it to a
// request.
std::string pending(const Peer& from, int id) { return megaco(from, "Pending=" + std::to_string(id) + "{}"); }

// The table below fills this by position, so a new field belongs at the end with a default; put
// elsewhere, it would shift the values of every entry.
struct Exchange {
    const char* name;
    std::vector<Sent> frames;
    // A frame without generated items has no string, so the list can be shorter than `frames`, or
    // empty as for the unmatched reply and pending.
    std::vector<std::string> items;  // generated items by frame, as generated_items() shows them
    // First copies and later ones are counted apart: a request sent three times gives requests=1
    // and request_retransmissions=2.
    std::string total;               // the srt total's counts
    // These stay out of the total: a Pending and a Reply without a request leave it all zeros and
    // appear here as replies=1 pendings=1.
    std::string unmatched;           // the peers statistic's unmatched replies and pendings
    // Extra mgdump arguments for this case alone, such as the one-second window of window_expires.
    std::vector<std::string> options = {};
    // Changes the unit of the frames' times as well: 12345678 is then 0.012345678 s, where a
    // microsecond capture would make it 12.345678 s.
    bool nanosecond = false;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of Exchange.
// Without it a failure would print the parameter as raw bytes instead of the case's name.
void PrintTo(const Exchange& exchange, std::ostream* out) { *out << exchange.name; }

// Response times run from the first copy of a request: in request_sent_three_times the reply at
// 2.010 s shows 2.010000, not the 0.010000 since the last copy. Later copies point back at the
// first message of their kind, so the second reply in retransmitted_reply has retransmission=2,
// and its ID 0004 still matches 4. In window_expires each message renews the window: the copy at
// 0.5 s extends it to 1.5 s, so the reply at 1.6 s is unmatched and gets no items.
const std::vector<Exchange> exchanges = {
    {"request_and_reply",
     {{0, mgc, mg1, {request(mgc, 1)}}, {12000, mg1, mgc, {reply(mg1, "1")}}},
     {"1: reply_in=2", "2: request_in=1 response_time=0.012000"},
     "requests=1 replies=1 errors=0 unanswered=0 request_retransmissions=0 reply_retransmissions=0 pendings=0",
     "replies=0 pendings=0"},
    {"request_pending_reply",
     {{0, mgc, mg1, {request(mgc, 7)}}, {5000, mg1, mgc, {pending(mg1, 7)}}, {40000, mg1, mgc, {reply(mg1, "7")}}},
     {"1: reply_in=3 pending_in=2", "2: request_in=1 response_time=0.005000", "3: request_in=1 response_time=0.040000"},
     "requests=1 replies=1 errors=0 unanswered=0 request_retransmissions=0 reply_retransmissions=0 pendings=1",
     "replies=0 pendings=0"},
    {"request_sent_three_times",
     {{0, mgc, mg1, {request(mgc, 3)}},
      {1000000, mgc, mg1, {request(mgc, 3)}},
      {2000000, mgc, mg1, {request(mgc, 3)}},
      {2010000, mg1, mgc, {reply(mg1, "3")}}},
     {"1: reply_in=4", "2: retransmission=1 reply_in=4", "3: retransmission=1 reply_in=4",
      "4: request_in=1 response_time=2.010000"},
     "requests=1 replies=1 errors=0 unanswered=0 request_retransmissions=2 reply_retransmissions=0 pendings=0",
     "replies=0 pendings=0"},
    {"retransmitted_reply",
     {{0, mgc, mg1, {request(mgc, 4)}},
      {10000, mg1, mgc, {reply(mg1, "4")}},
      {1000000, mgc, mg1, {request(mgc, 4)}},
      {1005000, mg1, mgc, {reply(mg1, "0004")}}},
     {"1: reply_in=2", "2: request_in=1 response_time=0.010000", "3: retransmission=1 reply_in=2",
      "4: request_in=1 response_time=1.005000 retransmission=2"},
     "requests=1 replies=1 errors=0 unanswered=0 request_retransmissions=1 reply_retransmissions=1 pendings=0",
     "replies=0 pendings=0"},
    {"same_id_both_ways_and_two_gateways",
     {{0, mgc, mg1, {request(mgc, 5)}},
      {1000, mg1, mgc, {request(mg1, 5, "Notify=A1")}},
      {2000, mgc, mg2, {request(mgc, 5)}},
      {3000, mg1, mgc, {reply(mg1, "5")}},
      {4000, mgc, mg1, {reply(mgc, "5", "Notify=A1")}},
      {5000, mg2, mgc, {reply(mg2, "5")}}},
     {"1: reply_in=4", "2: reply_in=5", "3: reply_in=6", "4: request_in=1 response_time=0.003000",
      "5: request_in=2 response_time=0.003000", "6: request_in=3 response_time=0.003000"},
     "requests=3 replies=3 errors=0 unanswered=0 request_retransmissions=0 reply_retransmissions=0 pendings=0",
     "replies=0 pendings=0"},
    {"error_reply",
     {{0, mgc, mg1, {request(mgc, 6)}},
      {2000, mg1, mgc, {reply(mg1, "6", "Modify=A1{Error=430{\"Unknown TerminationID\"}}")}}},
     {"1: reply_in=2", "2: request_in=1 response_time=0.002000 error_code=430"},
     "requests=1 replies=1 errors=1 unanswered=0 request_retransmissions=0 reply_retransmissions=0 pendings=0",
     "replies=0 pendings=0"},
    {"unmatched_reply_and_pending",
     {{0, mg1, mgc, {pending(mg1, 8)}}, {1000, mg1, mgc, {reply(mg1, "8")}}},
     {},
     "requests=0 replies=0 errors=0 unanswered=0 request_retransmissions=0 reply_retransmissions=0 pendings=0",
     "replies=1 pendings=1"},
    {"unanswered_request",
     {{0, mgc, mg1, {request(mgc, 9)}}},
     {"1: unanswered=true"},
     "requests=1 replies=0 errors=0 unanswered=1 request_retransmissions=0 reply_retransmissions=0 pendings=0",
     "replies=0 pendings=0"},
    {"two_messages_in_one_segment",
     {{0, mgc, mg1, {request(mgc, 10), request(mgc, 11, "Add=A2")}, Transport::tcp},
      {3000, mg1, mgc, {reply(mg1, "11", "Add=A2"), reply(mg1, "10")}, Transport::tcp}},
     {"1: reply_in=2 reply_in=2", "2: request_in=1 response_time=0.003000 request_in=1 response_time=0.003000"},
     "requests=2 replies=2 errors=0 unanswered=0 request_retransmissions=0 reply_retransmissions=0 pendings=0",
     "replies=0 pendings=0"},
    {"two_transactions_in_one_datagram",
     {{0, mgc, mg1, {megaco(mgc, "Transaction=20{Context=-{Add=A1}}Transaction=21{Context=-{Subtract=A2}}")}},
      {6000, mg1, mgc, {megaco(mg1, "Reply=21{Context=-{Subtract=A2}}Reply=20{Context=-{Add=A1}}")}}},
     {"1: reply_in=2 reply_in=2", "2: request_in=1 response_time=0.006000 request_in=1 response_time=0.006000"},
     "requests=2 replies=2 errors=0 unanswered=0 request_retransmissions=0 reply_retransmissions=0 pendings=0",
     "replies=0 pendings=0"},
    {"ack_with_ranges",
     // One ResponseAck entry covers two transactions, one the third; one
     // ID it names was never seen, and one is another requester's.
     {{0, mgc, mg1, {request(mgc, 410951)}},
      {1000, mgc, mg1, {request(mgc, 410952)}},
      {2000, mgc, mg1, {request(mgc, 7)}},
      {3000,
       mg1,
       mgc,
       {
           reply(mg1, "410951"),
       }},
      {4000, mg1, mgc, {reply(mg1, "410952")}},
      {5000, mg1, mgc, {reply(mg1, "7")}},
      {6000, mgc, mg1, {megaco(mgc, "TransactionResponseAck{410951-410952, 7, 8}")}},
      {7000, mg1, mgc, {megaco(mg1, "TransactionResponseAck{7}")}}},
     {"1: reply_in=4", "2: reply_in=5", "3: reply_in=6", "4: request_in=1 response_time=0.003000 ack_in=7",
      "5: request_in=2 response_time=0.003000 ack_in=7", "6: request_in=3 response_time=0.003000 ack_in=7",
      "7: request_in=1 request_in=2 request_in=3"},
     "requests=3 replies=3 errors=0 unanswered=0 request_retransmissions=0 reply_retransmissions=0 pendings=0",
     "replies=0 pendings=0"},
    {"segmented_reply",
     // The segment marked complete is the final reply; the requester
     // confirms each segment.
     {{0, mgc, mg1, {request(mgc, 8101)}},
      {2000, mg1, mgc, {reply(mg1, "8101/1")}},
      {2500, mgc, mg1, {megaco(mgc, "Segment=8101/1")}},
      {3000, mg1, mgc, {reply(mg1, "8101/2/END", "Modify=A2")}},
      {3500, mgc, mg1, {megaco(mgc, "Segment=8101/2/END")}}},
     {"1: reply_in=4", "2: request_in=1 response_time=0.002000", "3: request_in=1",
      "4: request_in=1 response_time=0.003000", "5: request_in=1"},
     "requests=1 replies=1 errors=0 unanswered=0 request_retransmissions=0 reply_retransmissions=0 pendings=0",
     "replies=0 pendings=0"},
    {"tcp_with_tpkt",
     {{0, mgc, mg1, {request(mgc, 12)}, Transport::tcp}, {7000, mg1, mgc, {reply(mg1, "12")}, Transport::tcp}},
     {"1: reply_in=2", "2: request_in=1 response_time=0.007000"},
     "requests=1 replies=1 errors=0 unanswered=0 request_retransmissions=0 reply_retransmissions=0 pendings=0",
     "replies=0 pendings=0"},
    {"sctp",
     {{0, mgc, mg1, {request(mgc, 13)}, Transport::sctp}, {8000, mg1, mgc, {reply(mg1, "13")}, Transport::sctp}},
     {"1: reply_in=2", "2: request_in=1 response_time=0.008000"},
     "requests=1 replies=1 errors=0 unanswered=0 request_retransmissions=0 reply_retransmissions=0 pendings=0",
     "replies=0 pendings=0"},
    {"transport_is_part_of_the_key",
     {{0, mgc, mg1, {request(mgc, 14)}, Transport::tcp}, {8000, mg1, mgc, {reply(mg1, "14")}, Transport::udp}},
     {"1: unanswered=true"},
     "requests=1 replies=0 errors=0 unanswered=1 request_retransmissions=0 reply_retransmissions=0 pendings=0",
     "replies=1 pendings=0"},
    {"window_expires",
     // Forgotten a second after its last message: the late reply has no
     // request, and the same ID later opens a new transaction.
     {{0, mgc, mg1, {request(mgc, 15)}},
      {500000, mgc, mg1, {request(mgc, 15)}},
      {1600000, mg1, mgc, {reply(mg1, "15")}},
      {3000000, mgc, mg1, {request(mgc, 15)}},
      {3010000, mg1, mgc, {reply(mg1, "15")}}},
     {"1: unanswered=true", "2: retransmission=1 unanswered=true", "4: reply_in=5",
      "5: request_in=4 response_time=0.010000"},
     "requests=2 replies=1 errors=0 unanswered=1 request_retransmissions=1 reply_retransmissions=0 pendings=0",
     "replies=1 pendings=0",
     {"--analysis-window", "1"}},
    {"nanosecond_capture",
     {{0, mgc, mg1, {request(mgc, 16)}}, {12345678, mg1, mgc, {reply(mg1, "16")}}},
     {"1: reply_in=2", "2: request_in=1 response_time=0.012345678"},
     "requests=1 replies=1 errors=0 unanswered=0 request_retransmissions=0 reply_retransmissions=0 pendings=0",
     "replies=0 pendings=0",
     {},
     true},
};

// Holds no state of its own; it only gives each run one Exchange through GetParam().
class Exchanges : public ::testing::TestWithParam<Exchange> {};

// The same run yields the items and the statistics, so a case fails if either disagrees with the
// table, and the EXPECT checks report both.
TEST_P(Exchanges, ItemsAndStatistics) {
    const Exchange& exchange = GetParam();
    const TempFile capture(capture_of(exchange.frames, exchange.nanosecond));
    const TempFile stats;
    // -2 is what makes forward items such as reply_in and unanswered appear. Both tables are
    // requested because the checks below read the srt total and the peers' unmatched counts from
    // the statistics file.
    std::vector<std::string> arguments{"-r",         capture.path(), "-2",           "-T",           "json",      "-z",
                                       "megaco,srt", "-z",           "megaco,peers", "--stats-json", stats.path()};
    // Appended after the fixed arguments, so a case can add to them but not replace the output
    // format the parsing below depends on.
    arguments.insert(arguments.end(), exchange.options.begin(), exchange.options.end());
    const auto result = run_mgdump(arguments);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // A warning on standard error fails the case too, even when the exit code is 0.
    EXPECT_EQ(result.err, "");
    // The tables follow the JSON array; the array alone is parsed.
    const auto end = result.out.find("\n]\n");
    // This has to stop the test: adding 3 to npos would wrap round to 2, and the parser would get
    // a two-character fragment instead of the array.
    ASSERT_NE(end, std::string::npos) << result.out;
    // The 3 takes in the newline, the closing bracket and the newline after it, so the parser gets
    // the whole array and nothing of the tables.
    EXPECT_EQ(generated_items(result.out.substr(0, end + 3)), exchange.items);

    // Read only after mgdump has exited, when the file is complete.
    const auto json = nlohmann::json::parse(stats.read());
    EXPECT_EQ(counts_text(json["srt"]["total"]), exchange.total);
    const auto& unmatched = json["peers"]["unmatched"];
    // Joined into one string so that a mismatch shows both counts at once, in the form the table
    // writes them.
    EXPECT_EQ("replies=" + std::to_string(unmatched["replies"].get<int>()) +
                  " pendings=" + std::to_string(unmatched["pendings"].get<int>()),
              exchange.unmatched);
}

// The case name becomes the end of the test name, as in
// Captures/Exchanges.ItemsAndStatistics/sctp. gtest accepts only letters, digits and underscores
// there and needs each name to be unique, which binds the names in the table.
INSTANTIATE_TEST_SUITE_P(Captures, Exchanges, ::testing::ValuesIn(exchanges),
                         [](const auto& info) { return std::string(info.param.name); });

// Without -2 only what is known when a message is seen is added.
TEST(ExchangesInOnePass, OnlyBackwardItems) {
    // A pending, a second copy of the request and a reply after the first request, so that every
    // kind of forward item would have a place to appear.
    const TempFile capture(capture_of({{0, mgc, mg1, {request(mgc, 1)}},
                                       {5000, mg1, mgc, {pending(mg1, 1)}},
                                       {9000, mgc, mg1, {request(mgc, 1)}},
                                       {12000, mg1, mgc, {reply(mg1, "1")}}}));
    // No -z here, so standard output is the JSON array alone and can be parsed without cutting.
    const auto result = run_mgdump({"-r", capture.path(), "-T", "json"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // Frame 1 is missing because reply_in and pending_in would be its only items, and neither is
    // known when it is read. Frame 3 knows it is a copy but not where its reply is. The reply's
    // time is 0.012000 from frame 1, not 0.003000 from the copy at 9 ms.
    EXPECT_EQ(generated_items(result.out),
              (std::vector<std::string>{"2: request_in=1 response_time=0.005000", "3: retransmission=1",
                                        "4: request_in=1 response_time=0.012000"}));
}

}  // namespace
}  // namespace mgdump::analysis_test
