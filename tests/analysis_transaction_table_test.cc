// The rows of --transactions as written: RFC 4180 quoting of what the
// capture holds, JSON escaping, and the order of the request's first copy.
#include <gtest/gtest.h>

#include "host/analysis/transaction_table.h"

namespace mgdump::analysis {
namespace {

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

TEST(TransactionTable, QuotesWhatNeedsItAndKeepsFirstCopyOrder) {
    TransactionDetails odd;
    odd.requester_mid = "<mg,\"one\">";
    odd.commands = {"Add"};
    odd.termination_ids = {"a\"b", "c"};
    TransactionTable csv(TableFormat::csv, false);
    csv.add(answered(9, 2), nullptr);  // forgotten later, listed after the first
    csv.add(answered(1, 1), &odd);
    const std::string text = csv.text();
    EXPECT_EQ(text.substr(text.find("\r\n") + 2),
              "10.0.0.1,2944,\"<mg,\"\"one\"\">\",10.0.0.2,2944,,udp,1,Add,,\"a\"\"b c\",1,1700000000.000000,2,"
              "1700000000.001500,0.001500,0,0,0,430,error\r\n"
              "10.0.0.1,2944,,10.0.0.2,2944,,udp,2,,,,9,1700000000.000000,10,1700000000.001500,0.001500,0,0,0,430,"
              "error\r\n");

    TransactionTable lines(TableFormat::json_lines, true);
    lines.add(answered(1, 1), &odd);
    EXPECT_EQ(lines.text(),
              "{\"requester_address\":\"10.0.0.1\",\"requester_port\":2944,\"requester_mid\":\"<mg,\\\"one\\\">\","
              "\"responder_address\":\"10.0.0.2\",\"responder_port\":2944,\"responder_mid\":\"\",\"transport\":\"udp\","
              "\"transaction_id\":1,\"commands\":[\"Add\"],\"contexts\":[],\"termination_ids\":[\"a\\\"b\",\"c\"],"
              "\"request_frame\":1,\"request_time\":1700000000.000000000,\"reply_frame\":2,"
              "\"reply_time\":1700000000.001500000,\"response_time\":0.001500000,\"pendings\":0,"
              "\"request_retransmissions\":0,\"reply_retransmissions\":0,\"error_codes\":[\"430\"],"
              "\"result\":\"error\"}\n");
}

TEST(TransactionTable, FormatFollowsTheName) {
    EXPECT_EQ(table_format_of("a/b.csv"), TableFormat::csv);
    EXPECT_EQ(table_format_of("T.JSONL"), TableFormat::json_lines);
    EXPECT_EQ(table_format_of("t.json"), std::nullopt);
    EXPECT_EQ(table_format_of("csv"), std::nullopt);
}

}  // namespace
}  // namespace mgdump::analysis
