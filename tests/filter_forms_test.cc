// The forms of -Y a user writes and what each answers, on one capture built
// here: ranges in sets, times and their units, addresses, protocols and
// transport fields, `~`; each row a filter and the whole output or error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/analysis_captures.h"

namespace mgdump::analysis_test {
namespace {

using testing::run_mgdump;

const Peer v6_mgc{"2001:db8::1", 2944};
const Peer v6_mg{"2001:db8::2", 2944};

// Frames 1..7: requests 1000, 1001, 1003, 1005, 1006; 1001 answered after
// 400 ms, 1003 after 600 ms; frame 6 over SCTP, frame 7 over TCP. The
// capture begins at 2023-11-14T22:13:20Z (1700000000).
Bytes forms_capture() {
    // The termination is t1 in requests and replies alike. The last row's ~ "^t[0-9]$" therefore
    // matches any of these frames, and its transid test is what narrows the answer to frame 1.
    const auto request = [](int id) {
        return megaco(mgc, "Transaction = " + std::to_string(id) + " { Context = - { Notify = t1 { } } }");
    };
    const auto reply = [](int id) {
        return megaco(mg1, "Reply = " + std::to_string(id) + " { Context = - { Notify = t1 } }");
    };
    // Times are microseconds from the start of the capture, and frames number from 1 in this
    // order. The gaps give the response times: 1001 goes out at 100000 and is answered at 500000,
    // so 400 ms. Rows that name no transport are UDP, as the "udp" row's answer of 1 to 5 shows.
    // Moving a time or a row changes the expected numbers below.
    return capture_of({
        {0, mgc, mg1, {request(1000)}},
        {100000, mgc, mg1, {request(1001)}},
        {500000, mg1, mgc, {reply(1001)}},
        {1000000, mgc, mg1, {request(1003)}},
        {1600000, mg1, mgc, {reply(1003)}},
        {2000000, mgc, mg1, {request(1005)}, Transport::sctp},
        {2500000, mgc, mg1, {request(1006)}, Transport::tcp},
    });
}

// One row is either a success or a refusal, and an empty error is what marks the success. Filling
// both out and error would leave out unchecked.
struct FilterRow {
    std::string filter;
    std::string out;    // -T fields -e frame.number, whole; or
    std::string error;  // the whole of standard error after "mgdump: ", exit 2
    // Decides how a frame.time with no zone is read: 07:13:21 on the 15th in Asia/Tokyo is
    // 22:13:21 UTC on the 14th.
    std::string zone;   // TZ
};
// Leaves error empty, which sends the row down the success branch of the loop. The UTC default
// keeps times written without a zone independent of the machine that runs the test.
FilterRow passes(std::string filter, std::string out, std::string zone = "UTC") {
    return {std::move(filter), std::move(out), "", std::move(zone)};
}
// The error must not be empty, or the loop would take the row for a filter that should pass.
FilterRow refused(std::string filter, std::string error) { return {std::move(filter), "", std::move(error), "UTC"}; }

TEST(FilterForms, EachFormAnswersWhatItSays) {
    // Every row reads this one file by its path, so it has to stay in scope until the loop is
    // done.
    const TempFile capture(forms_capture());
    // The tail shared by both rows with an unreadable time. It stops before the newline, because
    // the echoed filter that follows differs from row to row.
    const std::string time_hint =
        ", such as \"2025-12-21 08:01:00\", 2025-12-21T08:01:00Z or \"Dec 21, 2025 08:01:00\"";
    // Several bounds sit exactly on a frame to pin down whether ends count. 22:13:21 is one second
    // into the capture, so >= starts at frame 4, sent at 1000000. "22:13:20.5" with < leaves out
    // frame 3, sent at 500000. 1600ms with >= takes in frame 5. Response times belong to the
    // replies, frames 3 and 5, so "> 500ms" finds 5 (600 ms) and "< 0.5s" finds 3 (400 ms).
    const std::vector<FilterRow> rows = {
        // Ranges: numeric when both ends are numbers, quoted or not; ends included.
        passes("megaco.transid in {1001..1003}", "2\n3\n4\n5\n"),
        passes("megaco.transid in {\"1001\"..\"1003\"}", "2\n3\n4\n5\n"),
        passes("megaco.transid in {999 .. 1000, 1005}", "1\n6\n"),
        refused("megaco.transid in {1000..}",
                "bad display filter: expected a value after '..'\n"
                "  megaco.transid in {1000..}\n"
                "                           ^\n"),
        passes("ip.src in {10.0.0.1..10.0.0.1}", "1\n2\n4\n6\n7\n"),
        // frame.time: an instant, in UTC with a zone, local without one.
        passes("frame.time >= \"2023-11-14 22:13:21\"", "4\n5\n6\n7\n"),
        passes("frame.time >= 2023-11-14T22:13:21Z", "4\n5\n6\n7\n"),
        passes("frame.time >= 2023-11-14T23:13:21+01:00", "4\n5\n6\n7\n"),
        passes("frame.time < \"Nov 14, 2023 22:13:20.5\"", "1\n2\n"),
        passes("frame.time >= \"2023-11-15 07:13:21\"", "4\n5\n6\n7\n", "Asia/Tokyo"),
        passes("frame.time == \"2023-11-14 22:13:20.100000\"", "2\n"),
        refused("frame.time >= \"yesterday\"", "bad display filter: expected a time for frame.time" + time_hint +
                                                   "\n"
                                                   "  frame.time >= \"yesterday\"\n"
                                                   "                ^\n"),
        refused("frame.time > \"2023-02-30 00:00\"", "bad display filter: expected a time for frame.time" + time_hint +
                                                         "\n"
                                                         "  frame.time > \"2023-02-30 00:00\"\n"
                                                         "               ^\n"),
        refused("frame.time contains \"2023\"",
                "bad display filter: frame.time is a time: compare it with ==, !=, <, "
                "<=, >, >= or in\n"
                "  frame.time contains \"2023\"\n"
                "             ^\n"),
        // Time units on spans, the analysis' response time included.
        passes("megaco.response_time > 500ms", "5\n"),
        passes("megaco.response_time < 0.5s", "3\n"),
        passes("megaco.response_time in {399999us..400001us}", "3\n"),
        passes("frame.time_relative >= 1600ms", "5\n6\n7\n"),
        refused("megaco.response_time > 5 ms",
                "bad display filter: expected '&&', '||' or the end of the filter\n"
                "  megaco.response_time > 5 ms\n"
                "                           ^\n"),
        refused("frame.time_delta > 2h",
                "bad display filter: expected seconds for frame.time_delta, or a time with its "
                "unit: 500ms, 250us, 2s\n"
                "  frame.time_delta > 2h\n"
                "                     ^\n"),
        // Addresses: anything else is an error.
        refused("ip.src == 192.0.2.300",
                "bad display filter: expected an IPv4 or IPv6 address for ip.src\n"
                "  ip.src == 192.0.2.300\n"
                "            ^\n"),
        refused("ip.addr == 300.0.0.1",
                "bad display filter: expected an IPv4 or IPv6 address for ip.addr\n"
                "  ip.addr == 300.0.0.1\n"
                "             ^\n"),
        passes("ip.dst == \"10.0.0.1\"", "3\n5\n"),
        // Protocols as presence tests, and the transport's own fields.
        passes("udp", "1\n2\n3\n4\n5\n"),
        passes("tcp", "7\n"),
        passes("sctp && ip", "6\n"),
        passes("ipv6", ""),
        refused("tcp == 1",
                "bad display filter: tcp is a protocol: it is tested alone, for presence\n"
                "  tcp == 1\n"
                "      ^\n"),
        passes("udp.srcport == 2944 && ip.proto == 17", "1\n2\n3\n4\n5\n"),
        passes("tcp.dstport == 2944 || sctp.srcport == 2944", "6\n7\n"),
        passes("ip.proto == 132", "6\n"),
        refused("udp.dstport == tcp",
                "bad display filter: expected a number for udp.dstport\n"
                "  udp.dstport == tcp\n"
                "                 ^\n"),
        // ~ is matches.
        passes("megaco.termid ~ \"^t[0-9]$\" && megaco.transid == 1000", "1\n"),
    };
    for (const auto& row : rows) {
        // Printing frame.number as the sole field gives one number per line, the form out is
        // written in. TZ is set per run, so one row's zone cannot affect the next.
        const auto result = run_mgdump({"-r", capture.path(), "-Y", row.filter, "-T", "fields", "-e", "frame.number"},
                                       "", {"TZ=" + row.zone});
        if (row.error.empty()) {
            EXPECT_EQ(result.exit_code, 0) << row.filter << "\n" << result.err;
            EXPECT_EQ(result.out, row.out) << row.filter;
            // Standard error is compared too, so a filter that gives the right frames along with a
            // warning still fails.
            EXPECT_EQ(result.err, "") << row.filter;
        } else {
            EXPECT_EQ(result.exit_code, 2) << row.filter;
            EXPECT_EQ(result.out, "") << row.filter;
            // Rows hold the text without the program's prefix, which is added here. The comparison
            // covers the whole text, so the caret's column and the last newline count.
            EXPECT_EQ(result.err, "mgdump: " + row.error) << row.filter;
        }
    }
}

TEST(FilterForms, TooManyFilteredStatisticsIsAUsageError) {
    std::vector<std::string> arguments = {"-r", "/nonexistent.pcap", "-q"};
    // i runs from 0 to 64, which makes 65 filtered statistics, one more than the limit.
    for (int i = 0; i < 65; ++i)
        arguments.insert(arguments.end(), {"-z", "megaco,srt,frame.number == " + std::to_string(i)});
    // The path names no capture, and the whole of standard error is compared below. The count must
    // therefore be refused before a failure to open the file is reported.
    const auto result = run_mgdump(arguments);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err, "mgdump: -z: at most 64 statistics may have a filter of their own (65 given)\n");
}

}  // namespace
}  // namespace mgdump::analysis_test
