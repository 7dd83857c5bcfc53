// The habits a tcpdump user brings, on a capture built here: the repeated
// -t forms, -o with '=' as well as ':', -w and -F writing pcap or pcapng;
// each row a command and its whole output or error.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "tests/analysis_captures.h"
#include "tests/support/temp_path.h"

namespace mgdump::analysis_test {
namespace {

using testing::run_mgdump;
using testing::run_program;

// Runs mgdump as a separate program on small captures built in memory and compares its output,
// errors and exit codes with exact text. The captures send Megaco text to port 3000, so the
// commands that list or write them also set megaco.udp.txt_port. The write tests go round in a
// circle: a capture is written out again, the new file is read back, and its listing must agree
// with that of the source capture. The ring test does this for each file left and compares the
// joined lines with the end of the full listing.
const Peer mgc_3000{"10.0.0.1", 3000};

// Three requests 250 ms apart from 2023-11-14T22:13:20Z (1700000000), to port 3000.
Bytes habits_capture() {
    // The transaction id runs from 1 like the frame number, which lets the expected list use one
    // counter for both.
    const auto request = [](int id) {
        return megaco(mgc_3000, "Transaction = " + std::to_string(id) + " { Context = - { Notify = t1 { } } }");
    };
    // Offsets are in microseconds. The gaps differ, 250 ms and then 500 ms, so the third frame
    // tells time since the previous frame (0.500000) from time since the first (0.750000).
    return capture_of({{0, mgc_3000, {"10.0.0.2", 3000}, {request(1)}},
                       {250000, mgc_3000, {"10.0.0.2", 3000}, {request(2)}},
                       {750000, mgc_3000, {"10.0.0.2", 3000}, {request(3)}}});
}

// An empty error marks a row that must succeed, so a row expecting failure has to give its
// message; its out is not compared.
struct HabitRow {
    std::vector<std::string> arguments;  // after -r CAPTURE -o megaco.udp.txt_port=3000
    std::string out;                     // the whole output, or
    std::string error;                   // the whole of standard error, exit 2
};

TEST(HabitForms, TcpdumpTimeFormsAndPreferenceSettings) {
    const TempFile capture(habits_capture());
    const std::string line = " 10.0.0.1:3000 \xe2\x86\x92 10.0.0.2:3000 MEGACO ";
    // The whole frame, not the payload: 76 bytes of Megaco text plus 14 of Ethernet, 20 of IPv4
    // and 8 of UDP header.
    const std::string length = "118";
    // Builds the expected listing from the time column alone. Frame 2 with -tt becomes "    2
    // 1700000000.250000", then the addresses, 118 and "2 Request".
    const auto list = [&](const std::vector<std::string>& times) {
        std::string out;
        for (std::size_t i = 0; i < times.size(); ++i)
            out += "    " + std::to_string(i + 1) + " " + times[i] + line + length + " " + std::to_string(i + 1) +
                   " Request\n";
        return out;
    };
    const std::vector<HabitRow> rows = {
        {{"-tt"}, list({"1700000000.000000", "1700000000.250000", "1700000000.750000"}), ""},
        {{"-ttt"}, list({"   0.000000", "   0.250000", "   0.500000"}), ""},
        {{"-tttt"},
         list({"2023-11-14 22:13:20.000000", "2023-11-14 22:13:20.250000", "2023-11-14 22:13:20.750000"}),
         ""},
        {{"-ttttt"}, list({"   0.000000", "   0.250000", "   0.750000"}), ""},
        {{"-t", "tttttt"}, "", "bad -t 'tttttt': give a, ad, u, ud, r, d, dd, e, t, tt, ttt or tttt"},
        {{"-o", "megaco.udp.txt_port=x"},
         "",
         "bad value 'x' for megaco.udp.txt_port: expected a port number from 1 to 65535"},
        {{"-F", "pcapng"}, "", "-F applies with -w only"},
        {{"-w", "/tmp/x", "-F", "pcap-ng"}, "", "bad -F 'pcap-ng': give pcap or pcapng"},
    };
    for (const auto& row : rows) {
        // The '=' spelling of -o is exercised by every row here; the other tests use ':'. A row's
        // own arguments come after it, so the bad port value is refused even though a good one was
        // given first.
        std::vector<std::string> arguments = {"-r", capture.path(), "-o", "megaco.udp.txt_port=3000"};
        arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
        // The time zone is fixed so that the dates expected for -tttt do not depend on where the
        // test runs.
        const auto result = run_mgdump(arguments, "", {"TZ=UTC"});
        const std::string shown = row.arguments.front();
        if (row.error.empty()) {
            EXPECT_EQ(result.exit_code, 0) << shown << result.err;
            EXPECT_EQ(result.out, row.out) << shown;
            EXPECT_EQ(result.err, "") << shown;
        } else {
            EXPECT_EQ(result.exit_code, 2) << shown;
            // Rows leave out the program's name and the line end, which are added here; comparing
            // the whole text also rules out extra messages.
            EXPECT_EQ(result.err, "mgdump: " + row.error + "\n") << shown;
        }
    }
}

// The first four bytes of a file, as hex.
std::string magic_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Zeroed so that a missing or short file gives zeros in place of the bytes not read, and fails
    // the comparison instead of showing leftover memory.
    char bytes[4] = {};
    in.read(bytes, 4);
    std::string hex;
    // Unsigned, since a byte such as 0xd4 held in a signed char would be negative and not print as
    // d4.
    for (const unsigned char c : bytes) hex += fmt::format("{:02x}", c);
    return hex;
}

TEST(HabitForms, WriteTakesItsFormatFromTheNameOrFromF) {
    const TempFile capture(habits_capture());
    const mgdump::testing::TempDirectory dir;  // of its own: other test runs may write beside it
    struct Case {
        std::string name;
        std::vector<std::string> format;
        std::string magic;
    };
    // The extension decides, in either case of letters, unless -F is given, which wins even over a
    // name that says otherwise. The pcapng magic reads the same in both byte orders; d4c3b2a1 is
    // pcap's a1b2c3d4 stored little-endian.
    const std::vector<Case> cases = {
        {"out.pcapng", {}, "0a0d0d0a"},
        {"OUT.PCAPNG", {}, "0a0d0d0a"},
        {"out.pcap", {}, "d4c3b2a1"},
        {"out.pcapng", {"-F", "pcap"}, "d4c3b2a1"},
        {"out.cap", {"-F", "pcapng"}, "0a0d0d0a"},
    };
    // The reference for every case: a rewritten file must list exactly like the source, frame
    // numbers and microseconds included.
    const auto listed = run_mgdump({"-r", capture.path(), "-o", "megaco.udp.txt_port:3000", "-tt"});
    for (const auto& c : cases) {
        const std::string out = dir / c.name;
        std::vector<std::string> arguments = {"-r", capture.path(), "-o", "megaco.udp.txt_port:3000", "-w", out};
        arguments.insert(arguments.end(), c.format.begin(), c.format.end());
        const auto written = run_mgdump(arguments);
        EXPECT_EQ(written.exit_code, 0) << written.err;
        EXPECT_EQ(magic_of(out), c.magic) << c.name;
        // Read back whole, by mgdump and by tcpdump.
        EXPECT_EQ(run_mgdump({"-r", out, "-o", "megaco.udp.txt_port:3000", "-tt"}).out, listed.out) << c.name;
        // An independent reader confirms the format where tcpdump is installed; elsewhere this
        // check is skipped. Only the first packet's line is compared, and its length is the UDP
        // payload.
        if (std::filesystem::exists("/usr/bin/tcpdump")) {
            const auto other = run_program("/usr/bin/tcpdump", {"-nn", "-tt", "-r", out});
            EXPECT_EQ(other.out.substr(0, other.out.find('\n')),
                      "1700000000.000000 IP 10.0.0.1.3000 > 10.0.0.2.3000: UDP, length 76")
                << c.name << other.err;
        }
        // Names recur in the table, and two differ only by case, so each case starts without the
        // file of an earlier one.
        std::remove(out.c_str());
    }
}

// The frame lines of a list, without their numbers (a ring file numbers its own from 1).
std::vector<std::string> frame_lines(const std::string& out) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < out.size()) {
        // A last line without a newline gives npos; substr then takes the rest, and the step below
        // ends the loop.
        const std::size_t end = out.find('\n', at);
        const std::string line = out.substr(at, end - at);
        // Six characters are the number column, as in "    1 ". The min keeps a shorter line from
        // making substr throw; it becomes empty.
        lines.push_back(line.substr(std::min(line.size(), std::size_t{6})));
        at = end == std::string::npos ? out.size() : end + 1;
    }
    return lines;
}

TEST(HabitForms, RingBuffersWriteWholeFilesAndKeepTheNewest) {
    // Six requests a second apart from 2023-11-14T22:13:20Z.
    std::vector<Sent> sent;
    // The 300 digits in the termination name make the frames large enough for a one-kB limit to
    // matter: two take 920 bytes, a third would bring them to 1380.
    for (int i = 0; i < 6; ++i)
        sent.push_back({static_cast<uint64_t>(i) * 1000000,
                        mgc_3000,
                        {"10.0.0.2", 3000},
                        {megaco(mgc_3000, "Transaction = " + std::to_string(i + 1) + " { Context = - { Notify = t" +
                                              std::string(300, '1') + " { } } }")}});
    const TempFile capture(capture_of(sent));
    // Epoch times stay the same whichever frame comes first in a file; times relative to the first
    // frame would restart in each ring file and not match the full listing. Writing uses only the
    // first two entries.
    const std::vector<std::string> port = {"-o", "megaco.udp.txt_port:3000", "-tt"};
    const auto whole = run_mgdump({"-r", capture.path(), port[0], port[1], port[2]});
    struct Case {
        std::vector<std::string> ring;
        std::vector<std::string> files;  // the names left, in order
    };
    // With duration:2 the frames at 0 and 1 s share a file and the one at exactly 2 s opens the
    // next, hence stamps ending in 20, 22 and 24. With files:2 the oldest file goes, but the
    // numbering carries on, leaving 00002 and 00003.
    const std::vector<Case> cases = {
        {{"-b", "duration:2"},
         {"out_00001_20231114221320.pcapng", "out_00002_20231114221322.pcapng", "out_00003_20231114221324.pcapng"}},
        {{"-b", "duration:2", "-b", "files:2"}, {"out_00002_20231114221322.pcapng", "out_00003_20231114221324.pcapng"}},
        // Each frame takes 460 bytes of the file: two fit a kB with the headers.
        {{"-b", "filesize:1"},
         {"out_00001_20231114221320.pcapng", "out_00002_20231114221322.pcapng", "out_00003_20231114221324.pcapng"}},
    };
    for (const auto& c : cases) {
        // A fresh directory for each case, because everything found in it is counted as part of
        // the ring.
        const mgdump::testing::TempDirectory ring_dir;
        const std::filesystem::path dir = ring_dir.path();
        std::vector<std::string> arguments = {"-r",    capture.path(), port[0],
                                              port[1], "-w",           (dir / "out.pcapng").string()};
        arguments.insert(arguments.end(), c.ring.begin(), c.ring.end());
        const auto written = run_mgdump(arguments);
        EXPECT_EQ(written.exit_code, 0) << written.err;
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
        // Directory order is unspecified; the zero-padded numbers make name order the order of
        // writing, which the joined listing below relies on.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.files) << c.ring.back();
        // Every file reads back whole; together they hold the frames kept, in order.
        std::vector<std::string> read_back;
        for (const auto& name : names) {
            const auto listed = run_mgdump({"-r", (dir / name).string(), port[0], port[1], port[2]});
            EXPECT_EQ(listed.exit_code, 0) << name << listed.err;
            EXPECT_EQ(listed.err, "") << name;
            for (const auto& line : frame_lines(listed.out)) read_back.push_back(line);
        }
        const auto all = frame_lines(whole.out);
        // What remains must be the tail of the full listing: with files:2, four lines against the
        // last four of six.
        EXPECT_EQ(read_back, std::vector<std::string>(all.end() - static_cast<long>(read_back.size()), all.end()));
        // Two frames for each file expected. This also catches an empty result, which would equal
        // an empty tail above.
        EXPECT_EQ(read_back.size(), c.files.size() * 2);
    }
    // Unlike the rows of the first test, these errors are written out in full, with the program's
    // name and line end. Each must stop the run with exit code 2.
    const std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
        {{"-b", "duration:2"}, "mgdump: -b applies with -w only\n"},
        {{"-w", "/tmp/x.pcap", "-b", "files:3"},
         "mgdump: -b files:N needs duration:N or filesize:N to start new files\n"},
        {{"-w", "/tmp/x.pcap", "-b", "size:3"}, "mgdump: bad -b 'size:3': give duration:N, filesize:N or files:N\n"},
        {{"-w", "/tmp/x.pcap", "-b", "duration:0"},
         "mgdump: bad -b duration '0': give a whole number from 1 to 1000000000\n"},
        {{"-w", "-", "-b", "duration:5"}, "mgdump: -b writes a ring of files; -w - is one stream\n"},
    };
    for (const auto& [ring, error] : refused) {
        std::vector<std::string> arguments = {"-r", capture.path()};
        arguments.insert(arguments.end(), ring.begin(), ring.end());
        const auto result = run_mgdump(arguments);
        EXPECT_EQ(result.exit_code, 2) << error;
        EXPECT_EQ(result.err, error);
    }
}

}  // namespace
}  // namespace mgdump::analysis_test
