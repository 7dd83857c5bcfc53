// -A, -x and -X on the odd bytes a message may hold, on a frame of several
// messages, in -m mode and with -V, and which of them wins when several are
// given: through the real program, outputs compared whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/capture_builders.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_path.h"

namespace mgdump::testing {
namespace {

using namespace capture_test;

struct DumpCase {
    std::vector<std::string> options;
    std::string out;  // after the list line, or the whole with -V
};

// CR LF line ends, a tab, a NUL, a byte over 0x7f and an empty last line.
const std::string odd_message = std::string("!/1 [192.0.2.10]\r\nP=7{C=-{SC=LN1}}\t\0\xe9\r\n\r\n", 41);

TEST(MessageDump, OddBytesInEveryStyleAndTheOneThatWins) {
    const TempPath file(text(odd_message));
    const std::string list_line = "    1 " + file.path() + " MEGACO 7 Reply\n";
    const std::string text_lines = "!/1 [192.0.2.10]\nP=7{C=-{SC=LN1}}\t\\x00\\xe9\n\n";
    const std::string hex =
        "\t0x0000:  212f 3120 5b31 3932 2e30 2e32 2e31 305d\n"
        "\t0x0010:  0d0a 503d 377b 433d 2d7b 5343 3d4c 4e31\n"
        "\t0x0020:  7d7d 0900 e90d 0a0d 0a\n";
    const std::string hex_ascii =
        "\t0x0000:  212f 3120 5b31 3932 2e30 2e32 2e31 305d  !/1 [192.0.2.10]\n"
        "\t0x0010:  0d0a 503d 377b 433d 2d7b 5343 3d4c 4e31  ..P=7{C=-{SC=LN1\n"
        "\t0x0020:  7d7d 0900 e90d 0a0d 0a                   }}.......\n";
    const std::string tree = "Message 1: " + file.path() +
                             ", 41 bytes\n"
                             "MEGACO\n"
                             "    Version: 1\n"
                             "    Transaction: Reply\n"
                             "    Transaction ID: 7\n"
                             "    Context: NULL\n"
                             "    Command line: SC=LN1\n"
                             "        Command: ServiceChange\n"
                             "        Termination ID: LN1\n";
    const std::vector<DumpCase> cases{
        {{"-A"}, list_line + text_lines},
        {{"-x"}, list_line + hex},
        {{"-X"}, list_line + hex_ascii},
        // As tcpdump, in any order: -X over -x over -A.
        {{"-A", "-x"}, list_line + hex},
        {{"-x", "-A", "-X"}, list_line + hex_ascii},
        // With -V the bytes follow the message's tree, before the frame's blank line.
        {{"-V", "-x"}, tree + hex + "\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> arguments{"-m", file.path()};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const auto result = run_mgdump(arguments);
        EXPECT_EQ(result.exit_code, 0) << result.err;
        EXPECT_EQ(result.out, c.out) << c.options.front() << " " << c.options.back();
    }
}

TEST(MessageDump, EveryMessageOfAFrameInTurn) {
    // One TCP segment carrying two TPKT units: one list line, then each message.
    const Bytes segment = tpkt(text("!/1 [192.0.2.1] T=1{C=-{N=a}}")) + tpkt(text("!/1 [192.0.2.1] T=2{C=-{N=b}}"));
    const TempPath capture(pcap_file({{ethernet(ipv4("10.0.0.1", "10.0.0.2", 6, tcp(40000, 2944, 1, ACK, segment)))}}));
    const auto listed = run_mgdump({"-r", capture.path()});
    ASSERT_EQ(listed.exit_code, 0) << listed.err;
    ASSERT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), 1) << listed.out;
    const auto dumped = run_mgdump({"-r", capture.path(), "-A"});
    EXPECT_EQ(dumped.exit_code, 0) << dumped.err;
    EXPECT_EQ(dumped.out, listed.out +
                              "!/1 [192.0.2.1] T=1{C=-{N=a}}\n"
                              "!/1 [192.0.2.1] T=2{C=-{N=b}}\n");
    const auto hex = run_mgdump({"-r", capture.path(), "-x"});
    EXPECT_EQ(hex.out, listed.out +
                           "\t0x0000:  212f 3120 5b31 3932 2e30 2e32 2e31 5d20\n"
                           "\t0x0010:  543d 317b 433d 2d7b 4e3d 617d 7d\n"
                           "\t0x0000:  212f 3120 5b31 3932 2e30 2e32 2e31 5d20\n"
                           "\t0x0010:  543d 327b 433d 2d7b 4e3d 627d 7d\n");
}

}  // namespace
}  // namespace mgdump::testing
