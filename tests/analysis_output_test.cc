// What the transaction analysis prints: the tables of -z whole, the
// generated items in the detail view and in fields output, the statistics
// file of two consecutive captures, and the option combinations refused.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/analysis_captures.h"

namespace mgdump::analysis_test {
namespace {

using testing::run_mgdump;

// The path is built from a macro set at build time, so it does not depend on the working
// directory. The width test reads this capture; the refusal test mostly needs it as the name of a
// real file.
const std::string sample = std::string(MGDUMP_TEST_SOURCE_DIR) + "/samples/megaco_sample.pcap";

// Splits at newlines. std::getline yields no extra element for a final newline but keeps blank
// lines in the middle, and the tests that check a line count or index into the result rely on
// both.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Three requests to one gateway: an Add answered with an error, a Modify
// answered after a Pending, a Notify never answered.
Bytes small_exchange() {
    // The first number is microseconds after 1700000000, which is 22:13:20 UTC. Reply 1 comes
    // after 1.5 ms, Pending 2 after 10 ms and Reply 2 after 250000 - 10000 us = 240 ms. Several
    // tests below expect these times and the frame numbers 1 to 6, so a frame added, moved or
    // retimed here changes their expected text too.
    return capture_of({
        {0, mgc, mg1, {megaco(mgc, "Transaction=1{Context=-{Add=A1}}")}},
        {1500, mg1, mgc, {megaco(mg1, "Reply=1{Context=-{Add=A1{Error=430{\"Unknown TerminationID\"}}}}")}},
        {10000, mgc, mg1, {megaco(mgc, "Transaction=2{Context=-{Modify=A1}}")}},
        {20000, mg1, mgc, {megaco(mg1, "Pending=2{}")}},
        {250000, mg1, mgc, {megaco(mg1, "Reply=2{Context=-{Modify=A1}}")}},
        {300000, mgc, mg1, {megaco(mgc, "Transaction=3{Context=-{Notify=A1}}")}},
    });
}

TEST(AnalysisTables, WholeTablesOfASmallExchange) {
    const TempFile capture(small_exchange());
    // Three tables from one run: they come out in the order of the -z options, with a blank line
    // between them.
    const auto result =
        run_mgdump({"-r", capture.path(), "-q", "-z", "megaco,srt", "-z", "megaco,errors", "-z", "megaco,peers"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // The output is compared whole, so column widths and blank lines count as well. An error reply
    // counts both as a reply and as an error, as in the Add row. In the Total row the mean is
    // exact, (1.5 + 240) / 2 = 120.750, while p50 is a midpoint: 1.5 ms falls in the bucket from
    // 1499136 ns, 8192 ns wide, whose middle prints as 1.503.
    EXPECT_EQ(result.out,
              "MEGACO service response time, 2023-11-14 22:13:20.000 to 22:13:20.300 UTC\n"
              "3 requests (first copies); time from a request's first copy to its final reply\n"
              "Req rtx, Rep rtx: request and reply retransmissions (copies after the first)\n"
              "\n"
              "Command  Requests  Replies  Errors  Unanswered  Req rtx  Rep rtx  Pendings\n"
              "Add             1        1       1           0        0        0         0\n"
              "Modify          1        1       0           0        0        0         1\n"
              "Notify          1        0       0           1        0        0         0\n"
              "Total           3        2       1           1        0        0         1\n"
              "\n"
              // Percentiles are bucket midpoints, within 0.4 %, kept between
              // min and max: exact for one sample.
              "Time (ms)      Min     Mean      p50      p90      p99      Max\n"
              "Add          1.500    1.500    1.500    1.500    1.500    1.500\n"
              "Modify     240.000  240.000  240.000  240.000  240.000  240.000\n"
              "Notify           -        -        -        -        -        -\n"
              "Total        1.500  120.750    1.503  239.600  239.600  240.000\n"
              "\n"
              "MEGACO errors, 2023-11-14 22:13:20.000 to 22:13:20.300 UTC\n"
              "Error transactions by the codes of their final replies\n"
              "\n"
              "Code  Meaning                Count  First frame\n"
              "430   Unknown TerminationID      1            2\n"
              "\n"
              "MEGACO peers, 2023-11-14 22:13:20.000 to 22:13:20.300 UTC\n"
              "Transactions by requester and responder; times in ms\n"
              "Req rtx, Rep rtx: request and reply retransmissions (copies after the first)\n"
              "\n"
              "Requester -> Responder          Transport  Requests  Replies  Errors  Unanswered  Req rtx  Rep rtx  "
              "Pendings     Mean      p90      p99      Max\n"
              "10.0.0.1:2944 -> 10.0.0.2:2944  udp               3        2       1           1        0        0  "
              "       1  120.750  239.600  239.600  240.000\n"
              "Unmatched (no request seen): 0 replies, 0 pendings\n");
}

// Requests in three intervals of 10 s with known response times, the third
// interval empty, the fourth a request never answered.
TEST(AnalysisTables, IntervalsOfKnownResponseTimes) {
    // Builds one transaction from times in milliseconds, multiplied by 1000 for the microseconds a
    // frame takes. A reply_ms of 0 means no reply, so a reply in the same millisecond cannot be
    // expressed. The error text goes right after the termination and so must bring its own braces.
    const auto exchange = [](uint64_t at_ms, int id, const std::string& command, uint64_t reply_ms,
                             const std::string& error = "") {
        std::vector<Sent> sent{
            {at_ms * 1000,
             mgc,
             mg1,
             {megaco(mgc, "Transaction=" + std::to_string(id) + "{Context=-{" + command + "=A1}}")}}};
        if (reply_ms)
            sent.push_back(
                {(at_ms + reply_ms) * 1000,
                 mg1,
                 mgc,
                 {megaco(mg1, "Reply=" + std::to_string(id) + "{Context=-{" + command + "=A1" + error + "}}")}});
        return sent;
    };
    // The parts are joined in the order listed. Each exchange ends before the next begins, for
    // example 9000 + 30 ms before 10000 ms, so the capture is in time order without a sort.
    std::vector<Sent> frames;
    for (const auto& part : {exchange(0, 1, "Add", 10), exchange(1000, 2, "Add", 20), exchange(9000, 3, "Modify", 30),
                             exchange(10000, 4, "Notify", 100), exchange(15000, 5, "Modify", 200, "{Error=430{\"x\"}}"),
                             exchange(35000, 6, "Add", 0)})
        frames.insert(frames.end(), part.begin(), part.end());
    const TempFile capture(capture_of(frames));
    const TempFile stats;
    // The filtered table comes first and the unfiltered one second; the checks below find them by
    // that order, both in the text and in the statistics file.
    const auto result = run_mgdump({"-r", capture.path(), "-q", "-z", "megaco,srt,interval=10,megaco.transid != 2",
                                    "-z", "megaco,srt,interval=10", "--stats-json", stats.path()});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // The request at exactly 10000 ms opens the second row, so an interval includes its start and
    // not its end. In that row the p50 of 100 and 200 ms would be the bucket midpoint 99.877, but
    // it is raised to the smallest sample, 100.000; the p90 stays at the midpoint 199.754.
    const std::string table =
        "Start         Requests  Replies  Errors  Unanswered      p50      p90      Max\n"
        "22:13:20.000         3        3       0           0   19.988   29.950   30.000\n"
        "22:13:30.000         2        2       1           0  100.000  199.754  200.000\n"
        "22:13:40.000         0        0       0           0        -        -        -\n"
        "22:13:50.000         1        0       0           1        -        -        -\n";
    // Skips the first table: the search stops at the blank line before the second title, and
    // adding 2 steps over the two newlines. The span ends at the last frame, 35 s after the first,
    // not at the end of its interval.
    EXPECT_EQ(result.out.substr(result.out.find("\n\nMEGACO") + 2),
              "MEGACO service response time by interval of 10 s, 2023-11-14 22:13:20.000 to 22:13:55.000 UTC\n"
              "6 requests, each in the interval of its first copy; times in ms\n"
              "\n" +
                  table);
    // With a filter, the interval table counts what it passes.
    EXPECT_NE(result.out.find("Filter: megaco.transid != 2\n"), std::string::npos);
    // The filter drops transaction 2, so the first interval falls from three requests to two.
    EXPECT_NE(result.out.find("22:13:20.000         2        2"), std::string::npos);
    // With two megaco,srt tables, srt is an array in the order of the options, and index 1 is the
    // unfiltered one. With a single table it is a plain object, as the rotated capture test below
    // reads it.
    const auto json = nlohmann::json::parse(stats.read())["srt"][1];
    EXPECT_EQ(json["interval_seconds"], 10);
    // This must be an ASSERT: the JSON value is const, and indexing a const array past its end is
    // undefined behaviour, so the checks below may run only when the entries exist.
    ASSERT_EQ(json["intervals"].size(), 3u);  // the empty one is not written
    EXPECT_EQ(json["intervals"][1]["start"], "1700000010.000000000");
    EXPECT_EQ(
        counts_text(json["intervals"][1]),
        "requests=2 replies=2 errors=1 unanswered=0 request_retransmissions=0 reply_retransmissions=0 pendings=0");
    // The file gives the maximum in exact nanoseconds, 200 ms here, not as a bucket midpoint.
    EXPECT_EQ(json["intervals"][1]["response_time"]["max_ns"], 200'000'000);
}

// A gap of a thousand intervals is one line, not a thousand rows of zeros.
TEST(AnalysisTables, ALongGapBetweenIntervalsIsOneLine) {
    // The second request comes 1000 s after the first, at 22:30:00. With intervals of 1 s that
    // leaves 999 empty ones between the two rows.
    const TempFile capture(capture_of({{0, mgc, mg1, {megaco(mgc, "Transaction=1{Context=-{Add=A1}}")}},
                                       {1000000000, mgc, mg1, {megaco(mgc, "Transaction=2{Context=-{Add=A1}}")}}}));
    const auto result = run_mgdump({"-r", capture.path(), "-q", "-z", "megaco,srt,interval=1"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // The one line for the gap starts at the first empty interval, 22:13:21. A single empty
    // interval, as in the test above, still gets a row of zeros.
    EXPECT_EQ(result.out.substr(result.out.find("Start")),
              "Start         Requests  Replies  Errors  Unanswered  p50  p90  Max\n"
              "22:13:20.000         1        0       0           1    -    -    -\n"
              "22:13:21.000  no requests in 999 intervals\n"
              "22:30:00.000         1        0       0           1    -    -    -\n");
}

// Frames out of order across midnight: the span starts at the earliest
// frame, not the first read, so the rows keep their dates.
TEST(AnalysisTables, IntervalsAcrossMidnightOutOfOrderKeepTheirDates) {
    // Counted from the captures' base time of 22:13:20: midnight is 1 h 46 min 40 s later, which
    // is 6400 s.
    const uint64_t midnight_us = 6400'000000;  // 2023-11-15 00:00:00 UTC
    // The later frame is written first, so the capture opens at 00:00:00.500 and then steps back
    // to 23:59:59.750.
    const TempFile capture(
        capture_of({{midnight_us + 500000, mgc, mg1, {megaco(mgc, "Transaction=1{Context=-{Add=A1}}")}},
                    {midnight_us - 250000, mgc, mg1, {megaco(mgc, "Transaction=2{Context=-{Add=A1}}")}}}));
    const auto result = run_mgdump({"-r", capture.path(), "-q", "-z", "megaco,srt,interval=1"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // Both ends of the span carry a date because they fall on different days; within one day the
    // end shows only its time, as in the tables above.
    EXPECT_EQ(
        result.out.substr(0, result.out.find('\n')),
        "MEGACO service response time by interval of 1 s, 2023-11-14 23:59:59.750 to 2023-11-15 00:00:00.500 UTC");
    // Rows start on whole seconds, not at the first frame: the request at 23:59:59.750 is in the
    // row of 23:59:59.000.
    EXPECT_EQ(result.out.substr(result.out.find("Start")),
              "Start                    Requests  Replies  Errors  Unanswered  p50  p90  Max\n"
              "2023-11-14 23:59:59.000         1        0       0           1    -    -    -\n"
              "2023-11-15 00:00:00.000         1        0       0           1    -    -    -\n");
}

TEST(AnalysisTables, FitEightyColumnsAndPeersKeepOneLineARow) {
    // The peers table is left out of this run because its rows are wider than 80 columns even for
    // short IPv4 endpoints.
    const auto result = run_mgdump({"-r", sample, "-q", "-z", "megaco,srt", "-z", "megaco,errors"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // size() counts bytes, so a character of several bytes counts for more than the one column it
    // takes; the check can be stricter than the width, never looser.
    for (const auto& line : lines(result.out)) EXPECT_LE(line.size(), 80u) << line;
    // A peers row is one line, its numbers beside its endpoints however
    // long; an endpoint past 30 columns keeps its distinguishing end.
    const char* near = "2001:db8::1";
    // With brackets and port this endpoint takes 35 + 2 + 5 = 42 columns, past the limit of 30,
    // while the near one fits.
    const char* far = "2001:db8:aaaa:bbbb:cccc:dddd:eeee:1";
    // Builds the frame layer by layer: UDP is protocol 17 inside IPv6, and 0x86dd is the Ethernet
    // type of IPv6. The sender's address also goes into the MEGACO header, in the brackets its
    // text form uses for IPv6.
    const auto frame = [](const char* from, const char* to, const std::string& body, uint32_t us) {
        Record record;
        record.data = ethernet(
            ipv6(from, to, 17, udp(2944, 2944, text("MEGACO/1 [" + std::string(from) + "]:2944\n" + body))), 0x86dd);
        record.seconds = 1700000000;
        record.fraction = us;
        return record;
    };
    const TempFile capture(pcap_file({frame(near, far, "Transaction = 1 { Context = - { Notify = t } }", 0),
                                      frame(far, near, "Reply = 1 { Context = - { Notify = t } }", 1000)}));
    const auto peers = run_mgdump({"-r", capture.path(), "-q", "-z", "megaco,peers"});
    ASSERT_EQ(peers.exit_code, 0) << peers.err;
    const auto table = lines(peers.out);
    // Seven lines: the title, two lines of explanation, a blank line, the heading, the one row and
    // the unmatched count. That puts the row at index 5.
    ASSERT_EQ(table.size(), 7u) << peers.out;
    // The three escaped bytes are one ellipsis in UTF-8, which with the 29 characters kept makes
    // 30 columns. The literal must break after them: the next character is an a, which the
    // compiler would otherwise read as another digit of the hex escape.
    EXPECT_EQ(table[5],
              "[2001:db8::1]:2944 -> \xe2\x80\xa6"
              "a:bbbb:cccc:dddd:eeee:1]:2944  udp               1        1  "
              "     0           0        0        0         0  1.000  1.000  1.000  1.000");
}

TEST(AnalysisTables, QuietAloneAndTablesAfterThePackets) {
    const TempFile capture(small_exchange());
    // With -q and no table asked for, nothing is printed, not even a blank line.
    EXPECT_EQ(run_mgdump({"-r", capture.path(), "-q"}).out, "");
    const auto listed = lines(run_mgdump({"-r", capture.path(), "-z", "megaco,errors"}).out);
    // Six packet lines, one blank line, and five lines of table: title, explanation, blank line,
    // heading and the single row for code 430.
    ASSERT_EQ(listed.size(), 6u + 1u + 5u);
    EXPECT_EQ(listed[5].substr(0, 6), "    6 ");  // the last packet line, then a blank line
    EXPECT_EQ(listed[6], "");
    EXPECT_EQ(listed[7].substr(0, 14), "MEGACO errors,");
}

TEST(AnalysisItems, DetailViewShowsThemInBracketsAfterTheTransaction) {
    const TempFile capture(small_exchange());
    // With -2 the capture is read twice, so the reply in frame 2 is already known when frame 1 is
    // printed.
    const auto result = run_mgdump({"-r", capture.path(), "-2", "-V"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const auto all = lines(result.out);
    const auto frame = std::find(all.begin(), all.end(), all[0]);
    // Frame 1: the Add request, its reply in frame 2.
    EXPECT_EQ(std::vector<std::string>(frame + 1, frame + 9),
              (std::vector<std::string>{"MEGACO", "    Version: 1", "    Transaction: Request", "    Transaction ID: 1",
                                        "    Context: NULL", "    Command line: Add=A1", "        Command: Add",
                                        "        Termination ID: A1"}));
    // The item follows the whole command but is indented by four spaces, so it belongs to the
    // transaction and not to the command.
    EXPECT_EQ(*(frame + 9), "    [Reply in frame: 2]");
    EXPECT_NE(
        result.out.find("    [Request in frame: 1]\n    [Response time: 0.001500 seconds]\n    [Error code: 430]\n"),
        std::string::npos);
    // The request of frame 3 names its reply first, although the Pending came a frame earlier.
    EXPECT_NE(result.out.find("    [Reply in frame: 5]\n    [Pending in frame: 4]\n"), std::string::npos);
    EXPECT_NE(result.out.find("    [Unanswered: true]\n"), std::string::npos);
}

TEST(AnalysisItems, FieldsOutputNamesThem) {
    const TempFile capture(small_exchange());
    const auto result = run_mgdump({"-r", capture.path(), "-2", "-T", "fields", "-e", "frame.number", "-e",
                                    "megaco.request_in", "-e", "megaco.response_time", "-e", "megaco.error_code", "-e",
                                    "megaco.reply_in", "-e", "megaco.unanswered"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // A field a frame lacks leaves its column empty but keeps its tab, so the columns stay
    // aligned. A Pending also gets the request's frame and a time: frame 4 comes 20000 - 10000 us
    // after frame 3, hence 0.010000.
    EXPECT_EQ(result.out,
              "1\t\t\t\t2\t\n"
              "2\t1\t0.001500\t430\t\t\n"
              "3\t\t\t\t5\t\n"
              "4\t3\t0.010000\t\t\t\n"
              "5\t3\t0.240000\t\t\t\n"
              "6\t\t\t\t\ttrue\n");
    // Without -2 the forward fields stay empty, with a word why; the
    // backward ones are there.
    const auto one_pass =
        run_mgdump({"-r", capture.path(), "-T", "fields", "-e", "megaco.request_in", "-e", "megaco.reply_in"});
    EXPECT_EQ(lines(one_pass.out), (std::vector<std::string>{"\t", "1\t", "\t", "3\t", "3\t", "\t"}));
    // The warning names only the forward field; megaco.request_in points backward and is filled in
    // on a single pass.
    EXPECT_EQ(one_pass.err,
              "mgdump: megaco.reply_in is known only after the whole capture is read: give -2, or it stays empty\n");
}

// A capture rotated into two files between a request and its reply: the
// first file holds the request open, the second the reply unmatched in its
// first window, with equal keys, as a merge needs them.
TEST(AnalysisStatsJson, RotatedCaptureCarriesWhatAMergeMatches) {
    // The same text ends the first file and opens the second, so both files derive the same key
    // for transaction 21.
    const std::string modify = megaco(mgc, "Transaction=21{Context=-{Modify=A1}}");
    // Transaction 20 is complete after 4 ms and transaction 21 is still open at the end. The frame
    // in between that is not MEGACO shows which counts include it.
    const TempFile first(capture_of({{0, mgc, mg1, {megaco(mgc, "Transaction=20{Context=-{Add=A1}}")}},
                                     {1000, mgc, mg1, {"not MEGACO"}},
                                     {4000, mg1, mgc, {megaco(mg1, "Reply=20{Context=-{Add=A1}}")}},
                                     {100000, mgc, mg1, {modify}}}));
    const TempFile second(capture_of({{0, mgc, mg1, {modify}},
                                      {2000, mg1, mgc, {megaco(mg1, "Reply=21{Context=-{Modify=A1}}")}},
                                      {3000, mg1, mgc, {megaco(mg1, "Reply=20{Context=-{Add=A1}}")}}}));
    const TempFile first_stats, second_stats;
    // --all lists frames without MEGACO too; they are not part of the span.
    ASSERT_EQ(run_mgdump({"-r", first.path(), "-q", "--all", "-z", "megaco,srt", "--stats-json", first_stats.path()})
                  .exit_code,
              0);
    // No -z is given here on purpose: the checks at the end expect the file to hold all the tables
    // anyway.
    ASSERT_EQ(run_mgdump({"-r", second.path(), "-q", "--stats-json", second_stats.path()}).exit_code, 0);
    const auto a = nlohmann::json::parse(first_stats.read());
    const auto b = nlohmann::json::parse(second_stats.read());

    // The format version is also fixed in tests/analysis_stats_file_test.cc, where the reader
    // accepts version 2; the two have to change together.
    EXPECT_EQ(a["version"], 2);
    EXPECT_EQ(a["window_seconds"], 30);
    EXPECT_EQ(a["histogram"], nlohmann::json::parse(R"({"unit": "ns", "sub_buckets": 128})"));
    // The frame that is not MEGACO counts in frames_read, 4, but not in frames, 3.
    EXPECT_EQ(a["capture"], nlohmann::json::parse(R"({"first_time": "1700000000.000000000",
        "last_time": "1700000000.100000000", "frames": 3, "frames_read": 4, "nanosecond_precision": false})"));
    // Bucket 2036 follows from 4000000 ns: the value lies between 2^21 and 2^22, a range cut into
    // 128 buckets of 16384 ns, and falls in number 116 of them; 15 * 128 + 116 = 2036. The
    // bucket's midpoint, 4005888, is above the largest sample, so the percentiles are lowered to
    // 4000000.
    EXPECT_EQ(a["srt"]["total"]["response_time"], nlohmann::json::parse(R"({"count": 1, "sum_ns": 4000000,
        "min_ns": 4000000, "max_ns": 4000000, "p50_ns": 4000000, "p90_ns": 4000000, "p99_ns": 4000000,
        "buckets": [[2036, 1]]})"));
    // Both of the first file's transactions are still held at its end.
    ASSERT_EQ(a["held"].size(), 2u);
    // The answered transaction is still held because the file ends long before its window of 30 s
    // has passed. Its reply is frame 3, as frame numbers count the frame that is not MEGACO.
    EXPECT_EQ(a["held"][0]["reply"]["frame"], 3);
    EXPECT_EQ(a["held"][1], nlohmann::json::parse(R"({"key": {"requester": {"address": "10.0.0.1", "port": 2944},
        "responder": {"address": "10.0.0.2", "port": 2944}, "transport": "udp", "id": 21}, "command": "Modify",
        "first_frame": 4, "first_time": "1700000000.100000000", "last_time": "1700000000.100000000",
        "copies": 1, "pendings": 0, "reply": null})"));
    // The second file's copy of the request, answered, and the late reply copy.
    ASSERT_EQ(b["first_window"]["requests"].size(), 1u);
    // Equal keys let a merge join the request left open in the first file with its answered copy
    // in the second.
    EXPECT_EQ(b["first_window"]["requests"][0]["key"], a["held"][1]["key"]);
    EXPECT_EQ(b["first_window"]["requests"][0]["reply"]["time"], "1700000000.002000000");
    ASSERT_EQ(b["first_window"]["unmatched"].size(), 1u);
    // The second file never saw request 20, so its reply is kept as unmatched, under the key the
    // first file holds.
    EXPECT_EQ(b["first_window"]["unmatched"][0]["key"], a["held"][0]["key"]);
    EXPECT_EQ(b["first_window"]["unmatched"][0]["kind"], "reply");
    // Without -z the file still holds every table, unfiltered.
    for (const char* kind : {"srt", "errors", "peers"}) EXPECT_EQ(b[kind]["filter"], nullptr) << kind;
    // Only transaction 21 counts as a request here. The late reply to 20 adds to the unmatched
    // replies of the peers table instead.
    EXPECT_EQ(b["srt"]["total"]["requests"], 1);
    EXPECT_EQ(b["peers"]["unmatched"]["replies"], 1);
    // The calls are no table of the file: it holds the tables as without -z.
    ASSERT_EQ(
        run_mgdump({"-r", second.path(), "-q", "-z", "megaco,calls", "--stats-json", second_stats.path()}).exit_code,
        0);
    // This run writes over the earlier statistics file. The comparison still holds because b was
    // parsed into memory before that.
    EXPECT_EQ(nlohmann::json::parse(second_stats.read())["srt"], b["srt"]);
}

TEST(AnalysisStatsJson, UnwritableFileFailsAndLeavesNothing) {
    const TempFile capture(small_exchange());
    // The name is derived from the temporary capture's own path, and this test does not create it,
    // so the write fails for want of its directory.
    const std::string directory = capture.path() + ".missing";
    const auto result = run_mgdump({"-r", capture.path(), "-q", "--stats-json", directory + "/stats.json"});
    // A failure while running exits with 1; the refused options in the test below exit with 2.
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "mgdump: cannot write " + directory + "/stats.json: No such file or directory\n");
    EXPECT_FALSE(std::filesystem::exists(directory));
}

// One command line and the reason expected for it, without the "mgdump: " prefix, which the loop
// puts in front.
struct Refusal {
    std::vector<std::string> arguments;
    std::string message;
};

TEST(AnalysisOptions, RefusedWithTheReason) {
    const std::string file = sample;
    const std::vector<Refusal> refusals = {
        {{"-r", file, "-z", "megaco,rtt"},
         "bad -z 'megaco,rtt': give megaco,srt, megaco,errors or megaco,peers (each may end in ,FILTER; "
         "megaco,srt may take ,interval=SECONDS first), megaco,calls, or megaco,flow (may end in ,width=N)"},
        {{"-r", file, "-z", "megaco,srt,"}, "bad -z 'megaco,srt,': the filter after the comma is empty"},
        {{"-r", file, "-z", "megaco,srt,interval=0"},
         "bad -z 'megaco,srt,interval=0': interval= takes seconds from 0.001 to 31536000, such as 10"},
        {{"-r", file, "-z", "megaco,peers,interval=10"},
         "bad -z 'megaco,peers,interval=10': interval= goes with megaco,srt only"},
        {{"-r", file, "-z", "megaco,srt,interval=10,"},
         "bad -z 'megaco,srt,interval=10,': the filter after the comma is empty"},
        {{"-r", "-", "-2"}, "-2 reads the capture twice, and standard input (-r -) cannot be read again"},
        {{"-i", "lo", "-2"}, "-2 reads the capture twice, and a live capture (-i) cannot be read again"},
        {{"-m", file, "-z", "megaco,srt"}, "-z applies to captures (-r or -i) only"},
        {{"-m", file, "-q"}, "-q applies to captures (-r or -i) only"},
        {{"-r", file, "-w", "/tmp/out.pcap", "-q", "-P"}, "-q prints no packets; -P asks to print them"},
        {{"-r", file, "--stats-json", file}, "--stats-json " + file + " would overwrite the capture being read"},
        {{"-r", file, "--transactions", "rows.txt"},
         "--transactions rows.txt: give a name ending in .csv (CSV) or .jsonl (JSON Lines)"},
        {{"-r", file, "--stats-json", "x.csv", "--transactions", "x.csv"},
         "--transactions and --stats-json both name x.csv: give each its own file"},
        {{"-m", file, "--transactions", "x.csv"}, "--transactions applies to captures (-r or -i) only"},
        {{"-r", file, "--analysis-window", "0"},
         "bad --analysis-window '0': give seconds from 0.001 to 31536000 (a year), such as 30 or 2.5"},
        {{"-r", file, "--analysis-window", "soon"},
         "bad --analysis-window 'soon': give seconds from 0.001 to 31536000 (a year), such as 30 or 2.5"},
    };
    for (const auto& refusal : refusals) {
        // The checks are EXPECT, so one wrong message does not hide the cases after it. Only the
        // first line of the error output is compared, and at(0) throws if there is none, which
        // fails the test instead of reading past an empty vector.
        const auto result = run_mgdump(refusal.arguments);
        EXPECT_EQ(result.exit_code, 2) << refusal.message;
        EXPECT_EQ(lines(result.err).at(0), "mgdump: " + refusal.message);
    }
}

}  // namespace
}  // namespace mgdump::analysis_test
