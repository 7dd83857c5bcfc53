// What the text output adds as tcpdump users expect it: the time column
// in every -t form (nine digits for nanosecond captures), -v commands on
// the list line, -A text and -x / -X hex dumps of each message, and -V
// values of several lines cut to their first line unless -VV.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/capture_builders.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace mgdump::capture_test {
namespace {

using testing::run_mgdump;

const std::string sample = std::string(MGDUMP_TEST_SOURCE_DIR) + "/samples/megaco_sample.pcap";

Bytes megaco_frame(const std::string& message) {
    return ethernet(ipv4("192.0.2.1", "192.0.2.2", 17, udp(40000, 2944, text(message))));
}

std::string as_string(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The time column of each list line: what lies between the frame number
// and the first address.
std::vector<std::string> time_columns(const std::string& list) {
    std::vector<std::string> times;
    std::size_t start = 0;
    while (start < list.size()) {
        const std::size_t end = list.find('\n', start);
        const std::string line = list.substr(start, end - start);
        const std::size_t number_end = line.find_first_not_of(' ');
        const std::size_t after_number = line.find(' ', number_end);
        const std::size_t address = line.find(" 192.0.2.");
        times.push_back(line.substr(after_number + 1, address - after_number - 1));
        start = end + 1;
    }
    return times;
}

struct TimeCase {
    std::string format;
    std::vector<std::string> micro;  // the microsecond capture's column
    std::vector<std::string> nano;   // the nanosecond capture's
};

TEST(TimeColumn, EveryFormatInMicroAndNanosecondCaptures) {
    // Frames 1, 3 and 4 are MEGACO; frame 2 is not, so it is captured but
    // not shown: -t d counts from it, -t dd from frame 1. Frame 4 is before
    // frame 3 (a capture out of order) and before 1970 is nothing here.
    const Bytes other = ethernet(ipv4("192.0.2.1", "192.0.2.2", 17, udp(40000, 53, text("dns"))));
    const std::string message = "MEGACO/1 [192.0.2.1]:2944 Transaction = 1 { }";
    const auto capture = [&](bool nano) {
        const uint32_t scale = nano ? 1000 : 1;
        PcapOptions options;
        options.nanosecond = nano;
        return pcap_file({{megaco_frame(message), 1700000000, 123456 * scale + (nano ? 789 : 0)},
                          {other, 1700000001, 500000 * scale},
                          {megaco_frame(message), 1700000002, 0},
                          {megaco_frame(message), 1700000001, 900000 * scale}},
                         options);
    };
    testing::TempDir directory;
    const std::string micro = directory.file("micro.pcap", as_string(capture(false)));
    const std::string nano = directory.file("nano.pcap", as_string(capture(true)));
    const std::vector<TimeCase> cases = {
        {"r", {"   0.000000", "   1.876544", "   1.776544"}, {"   0.000000000", "   1.876543211", "   1.776543211"}},
        {"d", {"   0.000000", "   0.500000", "  -0.100000"}, {"   0.000000000", "   0.500000000", "  -0.100000000"}},
        {"dd", {"   0.000000", "   1.876544", "  -0.100000"}, {"   0.000000000", "   1.876543211", "  -0.100000000"}},
        {"e",
         {"1700000000.123456", "1700000002.000000", "1700000001.900000"},
         {"1700000000.123456789", "1700000002.000000000", "1700000001.900000000"}},
        {"u",
         {"22:13:20.123456", "22:13:22.000000", "22:13:21.900000"},
         {"22:13:20.123456789", "22:13:22.000000000", "22:13:21.900000000"}},
        {"ud",
         {"2023-11-14 22:13:20.123456", "2023-11-14 22:13:22.000000", "2023-11-14 22:13:21.900000"},
         {"2023-11-14 22:13:20.123456789", "2023-11-14 22:13:22.000000000", "2023-11-14 22:13:21.900000000"}},
        // Local time in a zone five hours west of UTC.
        {"a",
         {"17:13:20.123456", "17:13:22.000000", "17:13:21.900000"},
         {"17:13:20.123456789", "17:13:22.000000000", "17:13:21.900000000"}},
        {"ad",
         {"2023-11-14 17:13:20.123456", "2023-11-14 17:13:22.000000", "2023-11-14 17:13:21.900000"},
         {"2023-11-14 17:13:20.123456789", "2023-11-14 17:13:22.000000000", "2023-11-14 17:13:21.900000000"}},
    };
    for (const auto& c : cases) {
        for (const bool is_nano : {false, true}) {
            const auto result = run_mgdump({"-r", is_nano ? nano : micro, "-t", c.format}, {}, {"TZ=EST5"});
            ASSERT_EQ(result.exit_code, 0) << result.err;
            EXPECT_EQ(time_columns(result.out), is_nano ? c.nano : c.micro) << "-t " << c.format;
        }
    }
    // Without -t the list is as it always was, and the detail header keeps
    // its ISO 8601 UTC time; with -t the header takes the -t form.
    EXPECT_EQ(time_columns(run_mgdump({"-r", micro}).out), cases[0].micro);
    const auto detail = run_mgdump({"-r", nano, "-V", "-c", "1"}).out;
    EXPECT_EQ(detail.substr(0, detail.find(',')), "Frame 1: 2023-11-14T22:13:20.123456Z");
    const auto epoch = run_mgdump({"-r", nano, "-V", "-c", "1", "-t", "e"}).out;
    EXPECT_EQ(epoch.substr(0, epoch.find(',')), "Frame 1: 1700000000.123456789");
}

TEST(TextOptions, RefusedWhereTheyDoNotApply) {
    const std::string message = std::string(MGDUMP_TEST_SOURCE_DIR) + "/samples/05_short_form_reply.txt";
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"-r", sample, "-t", "x"}, "-t"},
        {{"-m", message, "-t", "a"}, "mgdump: -t applies to captures (-r or -i) only\n"},
        {{"-r", sample, "-T", "json", "-A"}, "mgdump: -A applies to text output, not -T json, jsonl or fields\n"},
        {{"-r", sample, "-T", "jsonl", "-t", "e"}, "mgdump: -t applies to text output, not -T json, jsonl or fields\n"},
        {{"-r", sample, "-T", "fields", "-e", "frame.number", "-x"},
         "mgdump: -x applies to text output, not -T json, jsonl or fields\n"},
    };
    for (const auto& [arguments, error] : cases) {
        const auto result = run_mgdump(arguments);
        EXPECT_EQ(result.exit_code, 2) << error;
        EXPECT_EQ(result.out, "");
        if (error.back() == '\n')
            EXPECT_EQ(result.err, error);
        else
            EXPECT_NE(result.err.find(error), std::string::npos) << result.err;
    }
}

TEST(TextOptions, VerboseListLineNamesCommandsTerminationsAndTheErrorCode) {
    const auto result = run_mgdump({"-r", sample, "-v"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const std::vector<std::string> expected = {
        "9998 Request  ServiceChange=ROOT\n",
        // Termination IDs as written: "$", not the detail's "WildCard any".
        "10003 Request  Add=A4444  Add=$\n",
        "10003 Reply  Add=A4444  Add=A4445\n",
        // Two messages in one frame, each with its own.
        "50009 Reply  Subtract=A5555  Subtract=A5556 | 10002 Request  Notify=A4444\n",
        "70000007 Reply  Modify=LN5  Error=430\n",
    };
    for (const auto& line : expected) EXPECT_NE(result.out.find(line), std::string::npos) << line << result.out;
    // The list without -v is the plain one.
    EXPECT_NE(run_mgdump({"-r", sample}).out.find(" 70000007 Reply\n"), std::string::npos);
}

TEST(TextOptions, MessageBytesAsTextAndHexUnderTheirLine) {
    const std::string message = "MEGACO/1 [192.0.2.1]:2944\r\nTransaction = 7 {\r\n\tContext = - { }\x01}\r\n";
    testing::TempDir directory;
    const std::string capture = directory.file("one.pcap", as_string(pcap_file({{megaco_frame(message)}})));
    const auto line = run_mgdump({"-r", capture}).out;
    ASSERT_FALSE(line.empty());

    const auto text = run_mgdump({"-r", capture, "-A"});
    EXPECT_EQ(text.out, line + "MEGACO/1 [192.0.2.1]:2944\nTransaction = 7 {\n\tContext = - { }\\x01}\n");

    const std::string hex = "\t0x0000:  4d45 4741 434f 2f31 205b 3139 322e 302e";
    const auto x = run_mgdump({"-r", capture, "-x"});
    EXPECT_EQ(x.out.substr(0, line.size() + hex.size() + 1), line + hex + "\n");
    const auto ascii = run_mgdump({"-r", capture, "-X"});
    EXPECT_EQ(ascii.out.substr(line.size(), hex.size() + 19), hex + "  MEGACO/1 [192.0.\n");
    // The last line is short: its ASCII column stays in place.
    const std::string last = "\t0x0040:  0d0a" + std::string(35 + 2, ' ') + "..\n";
    EXPECT_EQ(ascii.out.substr(ascii.out.size() - last.size()), last);
    EXPECT_EQ(std::count(x.out.begin(), x.out.end(), '\n'), 1 + 5);
}

TEST(TextOptions, DetailValuesOfSeveralLinesShowTheirFirstUnlessAskedWhole) {
    const auto detail = run_mgdump({"-r", sample, "-V", "-c", "1"}).out;
    EXPECT_NE(detail.find("        Service Chnage Descriptor: Services { \xe2\x80\xa6\n"), std::string::npos) << detail;
    EXPECT_EQ(detail.find("\\n"), std::string::npos);
    const auto whole = run_mgdump({"-r", sample, "-VV", "-c", "1"}).out;
    EXPECT_NE(whole.find("Services { \\n            Method=Restart,  \\n            ServiceChangeAddress=55555, "
                         "Profile=ResGW/1}\n"),
              std::string::npos)
        << whole;
    // One-line values are the same either way.
    EXPECT_NE(detail.find("    Transaction ID: 9998\n"), std::string::npos);
}

}  // namespace
}  // namespace mgdump::capture_test
