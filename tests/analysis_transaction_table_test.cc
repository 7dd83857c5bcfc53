// The rows of --transactions as written: RFC 4180 quoting of what the
// capture holds, JSON escaping, rows in the order they are counted and
// handed on in pieces, never held whole.
#include <gtest/gtest.h>

#include "host/analysis/transaction_table.h"

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "tests/analysis_captures.h"

namespace mgdump::analysis {
namespace {

// The reply sits one frame and 1.5 ms after the request and carries one error code: frame 9 gives
// reply frame 10, a response time of 0.001500 and the result "error". Commands, contexts and
// termination IDs are not set here; a test passes them beside the record as TransactionDetails.
TransactionRecord answered(uint64_t frame, uint32_t id) {
    TransactionRecord record;
    record.key = TransactionKey{PeerKey{{"10.0.0.1", 2944}, {"10.0.0.2", 2944}, "udp"}, id};
    record.first_frame = frame;
    record.first_time = 1'700'000'000'000'000'000;
    record.last_time = record.first_time;
    record.copies = 1;
    record.reply = ReplyInfo{frame + 1, record.first_time + 1'500'000, 1, {{"430", "Unknown TerminationID"}}};
    return record;
}

TEST(TransactionTable, QuotesWhatNeedsItInTheOrderCounted) {
    TransactionDetails odd;
    odd.requester_mid = "<mg,\"one\">";
    odd.commands = {"Add"};
    odd.termination_ids = {"a\"b", "c"};
    std::string text;
    TransactionTable csv(TableFormat::csv, false, [&text](std::string_view piece) { text += piece; });
    // Null details are allowed: the row is still written, with the requester's MID, commands,
    // contexts and termination IDs left empty. Frame 9 goes in before frame 1 so that a table
    // sorting by frame or ID would fail here.
    csv.add(answered(9, 2), nullptr);  // counted first, listed first
    csv.add(answered(1, 1), &odd);
    csv.flush();
    // A quote inside a field is doubled and the field put in quotes, and several termination IDs
    // share one field with a blank between them: a"b and c become "a""b c". Each row, the header
    // included, ends in CRLF.
    EXPECT_EQ(text,
              "requester_address,requester_port,requester_mid,responder_address,responder_port,responder_mid,"
              "transport,transaction_id,commands,contexts,termination_ids,request_frame,request_time,reply_frame,"
              "reply_time,response_time,pendings,request_retransmissions,reply_retransmissions,error_codes,result\r\n"
              "10.0.0.1,2944,,10.0.0.2,2944,,udp,2,,,,9,1700000000.000000,10,1700000000.001500,0.001500,0,0,0,430,"
              "error\r\n"
              "10.0.0.1,2944,\"<mg,\"\"one\"\">\",10.0.0.2,2944,,udp,1,Add,,\"a\"\"b c\",1,1700000000.000000,2,"
              "1700000000.001500,0.001500,0,0,0,430,error\r\n");

    text.clear();
    TransactionTable lines(TableFormat::json_lines, true, [&text](std::string_view piece) { text += piece; });
    lines.add(answered(1, 1), &odd);
    lines.flush();
    // Empty lists stay as [] and an unknown MID as an empty string, so the keys are there even
    // when their values are not. Times have nine decimals here, against six in the CSV table made
    // with false.
    EXPECT_EQ(text,
              "{\"requester_address\":\"10.0.0.1\",\"requester_port\":2944,\"requester_mid\":\"<mg,\\\"one\\\">\","
              "\"responder_address\":\"10.0.0.2\",\"responder_port\":2944,\"responder_mid\":\"\",\"transport\":\"udp\","
              "\"transaction_id\":1,\"commands\":[\"Add\"],\"contexts\":[],\"termination_ids\":[\"a\\\"b\",\"c\"],"
              "\"request_frame\":1,\"request_time\":1700000000.000000000,\"reply_frame\":2,"
              "\"reply_time\":1700000000.001500000,\"response_time\":0.001500000,\"pendings\":0,"
              "\"request_retransmissions\":0,\"reply_retransmissions\":0,\"error_codes\":[\"430\"],"
              "\"result\":\"error\"}\n");
}

// A long capture's rows leave in pieces as they come, each ending a row.
TEST(TransactionTable, HandsRowsOnInPiecesAsTheyCome) {
    std::vector<std::string> pieces;
    TransactionTable lines(TableFormat::json_lines, false,
                           [&pieces](std::string_view piece) { pieces.emplace_back(piece); });
    constexpr uint32_t rows = 20'000;
    for (uint32_t id = 1; id <= rows; ++id) lines.add(answered(id, id), nullptr);
    const std::size_t before_flush = pieces.size();
    // Pieces must have arrived before any flush; a table that gathered its rows until the end
    // would have handed on none.
    EXPECT_GT(before_flush, 10u);
    lines.flush();
    lines.flush();  // nothing more to hand on
    // The first flush hands on the one unfinished piece. The second must not call the sink at all,
    // as even an empty piece would bring the count to before_flush + 2.
    EXPECT_EQ(pieces.size(), before_flush + 1);
    std::size_t lines_seen = 0;
    for (const std::string& piece : pieces) {
        EXPECT_LE(piece.size(), 64u * 1024 + 1024);
        ASSERT_EQ(piece.back(), '\n');
        lines_seen += static_cast<std::size_t>(std::count(piece.begin(), piece.end(), '\n'));
    }
    EXPECT_EQ(lines_seen, rows);
}

// A run lists each transaction once the tracker is done with it: in the
// order of their last messages, not of their requests.
TEST(TransactionTable, ARunListsTransactionsAsTheyEnd) {
    using namespace analysis_test;
    const auto request = [](int id) {
        return megaco(mgc, "Transaction=" + std::to_string(id) + "{Context=-{Add=A1}}");
    };
    const auto reply = [](int id) { return megaco(mg1, "Reply=" + std::to_string(id) + "{Context=-{Add=A1}}"); };
    // Times are in microseconds from the capture's start. Transaction 1 is asked first but
    // answered at 3000, after transaction 2 at 1100, so 2 must be listed first.
    const TempFile capture(capture_of({{0, mgc, mg1, {request(1)}},
                                       {1000, mgc, mg1, {request(2)}},
                                       {1100, mg1, mgc, {reply(2)}},
                                       {3000, mg1, mgc, {reply(1)}}}));
    const TempFile base;
    const std::string rows = base.path() + ".csv";
    const auto result = testing::run_mgdump({"-q", "-r", capture.path(), "--transactions", rows});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    std::ifstream in(rows, std::ios::binary);
    std::vector<std::string> lines;
    std::getline(in, lines.emplace_back());  // the header
    // Keeps what follows ",udp,", five characters, so the comparison starts at the transaction ID
    // and leaves the addresses out. getline drops only the line feed, which is why the expected
    // lines still end in a carriage return.
    for (std::string line; std::getline(in, line);) lines.push_back(line.substr(line.find(",udp,") + 5));
    std::remove(rows.c_str());
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "requester_address,requester_port,requester_mid,responder_address,responder_port,"
                         "responder_mid,transport,transaction_id,commands,contexts,termination_ids,request_frame,"
                         "request_time,reply_frame,reply_time,response_time,pendings,request_retransmissions,"
                         "reply_retransmissions,error_codes,result\r",
                         "2,Add,-,A1,2,1700000000.001000,3,1700000000.001100,0.000100,0,0,0,,answered\r",
                         "1,Add,-,A1,1,1700000000.000000,4,1700000000.003000,0.003000,0,0,0,,answered\r"}));
}

TEST(TransactionTable, FormatFollowsTheName) {
    // The ending decides, in upper case too; .json is refused, and a bare csv without a dot is no
    // ending.
    EXPECT_EQ(table_format_of("a/b.csv"), TableFormat::csv);
    EXPECT_EQ(table_format_of("T.JSONL"), TableFormat::json_lines);
    EXPECT_EQ(table_format_of("t.json"), std::nullopt);
    EXPECT_EQ(table_format_of("csv"), std::nullopt);
}

}  // namespace
}  // namespace mgdump::analysis
