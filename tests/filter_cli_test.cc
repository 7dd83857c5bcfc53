// -Y end to end: what it drives (the list, -V, JSON, fields, -w, -c, -m),
// hidden items, a bad filter as a usage error, the analysis fields and the
// filters of -z, and the frame fields -e and -G fields gained with it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/capture_builders.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_path.h"

namespace mgdump::capture_test {
namespace {

using testing::run_mgdump;
using testing::TempPath;

const std::string source_dir = MGDUMP_TEST_SOURCE_DIR;
const std::string sample = source_dir + "/samples/megaco_sample.pcap";

// The first column of each line: frame numbers of a list or of -e frame.number.
std::string first_column(const std::string& out) {
    std::string numbers;
    std::size_t at = 0;
    while (at < out.size()) {
        const std::size_t end = out.find('\n', at);
        const std::string line = out.substr(at, end - at);
        const std::size_t start = line.find_first_not_of(' ');
        if (start != std::string::npos) {
            if (!numbers.empty()) numbers += ' ';
            numbers += line.substr(start, line.find_first_of(" \t", start) - start);
        }
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return numbers;
}

TEST(FilterCli, EveryOutputShowsOnlyThePassingFramesWhole) {
    const std::string filter = "megaco.command == Notify";
    const auto list = run_mgdump({"-r", sample, "-Y", filter});
    ASSERT_EQ(list.exit_code, 0) << list.err;
    EXPECT_EQ(first_column(list.out), "6 7 16 17");
    // Frame 16 passes by its second message and is shown with both.
    EXPECT_NE(list.out.find("50009 Reply | 10002 Request"), std::string::npos) << list.out;

    const auto fields =
        run_mgdump({"-r", sample, "-Y", filter, "-T", "fields", "-e", "frame.number", "-e", "megaco.transid"});
    EXPECT_EQ(fields.out, "6\t10000\n7\t10000\n16\t50009,10002\n17\t10002\n");

    const auto detail = run_mgdump({"-r", sample, "-Y", filter, "-V"});
    const auto whole = run_mgdump({"-r", sample, "-V"});
    const auto frame = [](const std::string& out, const std::string& number) {
        const auto start = out.find("Frame " + number + ":");
        const auto end = out.find("\nFrame ", start + 1);
        return start == std::string::npos ? std::string() : out.substr(start, end - start);
    };
    EXPECT_EQ(detail.out.find("Frame 2:"), std::string::npos);
    EXPECT_EQ(frame(detail.out, "16"), frame(whole.out, "16"));

    const auto json = run_mgdump({"-r", sample, "-Y", filter, "-T", "json"});
    ASSERT_EQ(json.exit_code, 0) << json.err;
    std::size_t frames = 0;
    for (std::size_t at = json.out.find("\"frame\""); at != std::string::npos; at = json.out.find("\"frame\"", at + 1))
        ++frames;
    EXPECT_EQ(frames, 4u) << json.out;
}

TEST(FilterCli, CountStopsAfterNPassingFrames) {
    const auto result =
        run_mgdump({"-r", sample, "-Y", "megaco.transid == 10002 || ip.addr == 192.0.2.0/24", "-c", "3"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(first_column(result.out), "16 17 19");
    // Without -Y, -c still counts dissected messages.
    EXPECT_EQ(first_column(run_mgdump({"-r", sample, "-c", "2"}).out), "2 3");
}

TEST(FilterCli, WrittenFileReadsBackToTheSameMessages) {
    const auto fields = [](const std::string& file, std::vector<std::string> extra = {}) {
        std::vector<std::string> arguments = {
            "-r", file, "-T", "fields", "-e", "megaco.transid", "-e", "megaco.command", "-e", "frame.time"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return run_mgdump(arguments).out;
    };
    const char* filters[] = {
        "megaco.command == Add",    // the request came in two IPv4 fragments
        "megaco.transid == 10002",  // TCP: a message in the second half of a segment, and its reply
        "megaco.transid == 50009",  // TCP: the segments before the ones written are gone
        "ip.addr == 2001:db8::/32 || megaco.error",
    };
    for (const char* filter : filters) {
        TempPath out;
        const auto written = run_mgdump({"-r", sample, "-Y", filter, "-w", out.path()});
        ASSERT_EQ(written.exit_code, 0) << written.err;
        EXPECT_EQ(written.out, "");
        const std::string expected = fields(sample, {"-Y", filter});
        ASSERT_NE(expected, "") << filter;
        EXPECT_EQ(fields(out.path()), expected) << filter;
    }
}

TEST(FilterCli, TcpStreamsWrittenWithoutSomeSegmentsHaveNoGaps) {
    // Five requests on one connection, one a segment; the second and fourth
    // pass. Read back without the others, the stream must still deliver both.
    std::vector<Record> records;
    uint32_t seq = 5000;
    for (int i = 1; i <= 5; ++i) {
        const Bytes body = tpkt(text("MEGACO/1 [10.1.1.1]:2944\nTransaction = " + std::to_string(i) +
                                     " {\n Context = - {\n  Notify = T" + std::to_string(i) + "\n }\n}\n"));
        records.push_back({ethernet(ipv4("10.1.1.1", "10.2.2.2", 6, tcp(40000, 2944, seq, PSH | ACK, body))),
                           1700000000u + static_cast<uint32_t>(i), 0});
        seq += static_cast<uint32_t>(body.size());
    }
    TempPath capture(pcap_file(records));
    TempPath out;
    const auto written = run_mgdump({"-r", capture.path(), "-Y", "megaco.transid in {2 4}", "-w", out.path()});
    ASSERT_EQ(written.exit_code, 0) << written.err;
    const auto reread = run_mgdump({"-r", out.path(), "-T", "fields", "-e", "megaco.transid"});
    EXPECT_EQ(reread.out, "2\n4\n");
    EXPECT_EQ(reread.err, "");
}

TEST(FilterCli, HiddenItemsStayFilterable) {
    // With the tree off, the transaction ID and command items are hidden.
    const std::vector<std::string> hidden = {"-o", "megaco.display_dissect_tree:FALSE"};
    auto arguments = hidden;
    for (const char* a : {"-r", sample.c_str(), "-V", "-Y", "megaco.transid == 10001"}) arguments.push_back(a);
    const auto detail = run_mgdump(arguments);
    ASSERT_EQ(detail.exit_code, 0) << detail.err;
    EXPECT_EQ(detail.out.find("Transaction ID"), std::string::npos) << detail.out;
    EXPECT_NE(detail.out.find("Frame 4:"), std::string::npos);
    EXPECT_NE(detail.out.find("Frame 5:"), std::string::npos);
    EXPECT_EQ(detail.out.find("Frame 6:"), std::string::npos);
    arguments = hidden;
    for (const std::string& a : {std::string("-m"), source_dir + "/samples/04_notify_request.txt", std::string("-Y"),
                                 std::string("megaco.command == Notify && megaco.termid == A4444")})
        arguments.push_back(a);
    EXPECT_NE(run_mgdump(arguments).out.find("MEGACO 10000 Request\n"), std::string::npos);
}

TEST(FilterCli, MessageFilesAreFilteredToo) {
    const auto result = run_mgdump({"-m", source_dir + "/samples/01_servicechange_request.txt", "-m",
                                    source_dir + "/samples/06_error_reply.txt", "-Y", "megaco.error"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(first_column(result.out), "2");
}

TEST(FilterCli, ModelFieldsFilterEveryView) {
    // megaco.mid and a NULL context have no item of their own: the run has
    // models made for them, in the list, fields output, -m and a -z filter.
    const std::string filter = "megaco.context == \"-\" && megaco.mid contains \"124.124\"";
    EXPECT_EQ(first_column(run_mgdump({"-r", sample, "-Y", filter}).out), "2 5 6 16");
    EXPECT_EQ(run_mgdump({"-r", sample, "-Y", filter, "-T", "fields", "-e", "megaco.transid"}).out,
              "9998\n10001\n10000\n50009,10002\n");
    const auto messages = run_mgdump(
        {"-m", source_dir + "/samples/01_servicechange_request.txt", "-Y", "megaco.mid == \"[124.124.124.222]\""});
    EXPECT_EQ(first_column(messages.out), "1") << messages.err;
    const auto table = run_mgdump({"-r", sample, "-q", "-z", "megaco,srt," + filter});
    EXPECT_NE(table.out.find("\n5 requests (first copies)"), std::string::npos) << table.out;
}

TEST(FilterCli, ABadFilterIsAUsageErrorBeforeAnyFrameIsRead) {
    // The capture does not exist: the filter is refused first.
    const auto result = run_mgdump({"-r", "/nonexistent/capture.pcap", "-Y", "megaco.trnsid == 1 && megaco"});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "mgdump: bad display filter: unknown field 'megaco.trnsid' (did you mean megaco.transid?)\n"
              "  megaco.trnsid == 1 && megaco\n"
              "  ^\n");
    const auto regex = run_mgdump({"-r", sample, "-Y", "megaco.termid matches \"(?<x\""});
    EXPECT_EQ(regex.exit_code, 2);
    EXPECT_EQ(regex.out, "");
    EXPECT_EQ(regex.err.substr(0, regex.err.find('\n')),
              "mgdump: bad display filter: invalid regular expression: syntax error in subpattern name (missing "
              "terminator?) at offset 4");
}

TEST(FilterCli, ALongBadFilterIsEchoedAsTheStretchAroundTheError) {
    std::string repeated;
    for (int i = 0; i < 2500; ++i) repeated += "frame.len > 1 && ";  // twice, 85 kB
    const auto result = run_mgdump({"-r", sample, "-Y", repeated + "megaco.trnsid == 1 && " + repeated + "megaco"});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err,
              "mgdump: bad display filter: unknown field 'megaco.trnsid' (did you mean megaco.transid?)\n"
              "  ... 1 && frame.len > 1 && frame.len > 1 && megaco.trnsid == 1 && frame.len > 1 && f...\n"
              "                                             ^\n");
}

TEST(FilterCli, AnalysisFieldsAreFilterableAndStatisticsTakeAFilterOfTheirOwn) {
    // Replies with a response time over 15 ms: the tracker runs for the filter alone.
    const auto slow = run_mgdump({"-r", sample, "-Y", "megaco.response_time > 0.015"});
    ASSERT_EQ(slow.exit_code, 0) << slow.err;
    EXPECT_EQ(first_column(slow.out), "10 16");
    // A field that looks ahead needs both passes.
    const auto ahead = run_mgdump({"-r", sample, "-Y", "megaco.transid == 9998 && megaco.reply_in"});
    EXPECT_EQ(ahead.exit_code, 2);
    EXPECT_EQ(ahead.out, "");
    EXPECT_EQ(ahead.err,
              "mgdump: bad display filter: megaco.reply_in looks ahead in the capture: it needs -2 (two passes)\n"
              "  megaco.transid == 9998 && megaco.reply_in\n"
              "                            ^\n");
    const auto two_pass = run_mgdump({"-r", sample, "-2", "-Y", "megaco.transid == 9998 && megaco.reply_in"});
    EXPECT_EQ(first_column(two_pass.out), "2");
    // -Y chooses what is shown; each -z counts every frame, or those its own filter passes.
    const auto statistics = run_mgdump({"-r", sample, "-q", "-Y", "frame.number == 2", "-z",
                                        "megaco,srt,ip.addr == 2001:db8::/32", "-z", "megaco,srt"});
    ASSERT_EQ(statistics.exit_code, 0) << statistics.err;
    EXPECT_NE(statistics.out.find("Filter: ip.addr == 2001:db8::/32\nBasis: statistics over every frame; the ladder "
                                  "shows what the display filter passes\n1 requests"),
              std::string::npos)
        << statistics.out;
    EXPECT_NE(statistics.out.find("\n7 requests"), std::string::npos) << statistics.out;
    const auto bad = run_mgdump({"-r", sample, "-z", "megaco,errors,megaco.trnsid"});
    EXPECT_EQ(bad.exit_code, 2);
    EXPECT_EQ(bad.err,
              "mgdump: -z megaco,errors,megaco.trnsid: bad display filter: unknown field 'megaco.trnsid' (did you "
              "mean megaco.transid?)\n"
              "  megaco.trnsid\n"
              "  ^\n");
}

TEST(FilterCli, FrameFieldsPrintWithEAndAreListed) {
    const auto result =
        run_mgdump({"-r", sample, "-Y", "frame.number in {2 3 15}", "-T", "fields", "-e", "frame.time_epoch", "-e",
                    "frame.time_delta", "-e", "ip.addr", "-e", "udp.port", "-e", "tcp.port", "-e", "sctp.port"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out,
              "1709632800.001000\t0.001000\t124.124.124.222,123.123.123.4\t2944,55555\t\t\n"
              "1709632800.013000\t0.012000\t123.123.123.4,124.124.124.222\t55555,2944\t\t\n"
              "1709632803.628000\t0.001000\t123.123.123.4,124.124.124.222\t\t40001,2944\t\n");
    const std::string glossary = "\n" + run_mgdump({"-G", "fields"}).out;
    for (const char* name : {"frame.number\t", "frame.time_relative\t", "frame.time_epoch\t", "frame.time_delta\t",
                             "frame.len\t", "ip.src\t", "ip.dst\t", "ip.addr\t", "srcport\t", "dstport\t", "udp.port\t",
                             "tcp.port\t", "sctp.port\t", "transport\t"})
        EXPECT_NE(glossary.find(std::string("\n") + name), std::string::npos) << name;
}

TEST(FilterCli, HelpStatesTheRuleForSeveralOccurrences) {
    // The help is wrapped to the terminal: words compared one blank apart.
    std::string help;
    for (char c : run_mgdump({"--help"}).out) {
        const bool blank = c == ' ' || c == '\n';
        if (!blank || (!help.empty() && help.back() != ' ')) help.push_back(blank ? ' ' : c);
    }
    EXPECT_NE(help.find("-Y, --display-filter FILTER"), std::string::npos);
    EXPECT_NE(help.find("when any occurrence does; != when none"), std::string::npos) << help;
}

}  // namespace
}  // namespace mgdump::capture_test
