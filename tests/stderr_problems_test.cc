// Problems on standard error: the same problem on many streams is said
// once with its count and a few examples, as repeats on one stream are.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/analysis_captures.h"

namespace mgdump::analysis_test {
namespace {

using testing::run_mgdump;

// Each of `streams` TCP streams to port 2944 sends one TPKT-framed message,
// then `segments` segments that are no TPKT.
Bytes streams_without_tpkt(int streams, int segments) {
    std::vector<Record> records;
    uint32_t at = 0;
    const Bytes first = tpkt(text(megaco(mgc, "Transaction = 1 { Context = - { Notify = t1 { } } }")));
    for (int segment = 0; segment <= segments; ++segment) {
        for (int s = 0; s < streams; ++s) {
            Record record;
            const uint32_t seq = 1000 + (segment ? static_cast<uint32_t>(first.size()) + (segment - 1) * 8 : 0);
            record.data = ethernet(
                ipv4("10.0.0.1", "10.0.0.2", 6,
                     tcp(static_cast<uint16_t>(40000 + s), 2944, seq, PSH | ACK, segment ? text("XXXXXXXX") : first)));
            record.seconds = 1700000000;
            record.fraction = at++;
            records.push_back(record);
        }
    }
    return pcap_file(records);
}

struct ProblemRow {
    int streams, segments;
    std::vector<std::string> lines;  // standard error after "mgdump: FILE"
};

TEST(StderrProblems, TheSameProblemOnManyStreamsIsSaidOnce) {
    const std::string what = "TPKT header not valid (version 88, reserved 88); waiting for the next TPKT header";
    // Lines are in printable form: the arrow is escaped as any byte past ASCII.
    const std::string arrow = "\\xe2\\x86\\x92";
    const std::vector<ProblemRow> rows = {
        {1,
         3,
         {", frame 2: TCP stream 10.0.0.1:40000 " + arrow + " 10.0.0.2:2944: " + what,
          ": not dissected: 1 losses of TPKT framing"}},
        {50,
         1,
         {", frame 51: TCP stream 10.0.0.1:40000 " + arrow + " 10.0.0.2:2944: " + what,
          ": 49 more TCP streams, 49 times, the last in frame 100 (such as 10.0.0.1:40001 " + arrow +
              " 10.0.0.2:2944, 10.0.0.1:40002 " + arrow + " 10.0.0.2:2944, 10.0.0.1:40003 " + arrow +
              " 10.0.0.2:2944): " + what,
          ": not dissected: 50 losses of TPKT framing"}},
    };
    for (const auto& row : rows) {
        const TempFile capture(streams_without_tpkt(row.streams, row.segments));
        const auto result = run_mgdump({"-q", "-r", capture.path()});
        EXPECT_EQ(result.exit_code, 0) << result.err;
        std::string expected;
        for (const auto& line : row.lines) expected += "mgdump: " + capture.path() + line + "\n";
        EXPECT_EQ(result.err, expected) << row.streams;
    }
}

}  // namespace
}  // namespace mgdump::analysis_test
