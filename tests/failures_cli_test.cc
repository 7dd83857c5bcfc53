// How mgdump fails: output that cannot be written stops the run at once
// with one line; input that would be destroyed, read without bound or out
// of range is refused; what it echoes on stderr stays one safe line.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/capture_builders.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_path.h"

namespace mgdump::capture_test {
namespace {

using testing::ProgramResult;
using testing::run_mgdump;
using testing::TempPath;

// The directory comes in at build time, so the tests find the capture from whatever directory they
// are started in.
const std::string sample = std::string(MGDUMP_TEST_SOURCE_DIR) + "/samples/megaco_sample.pcap";

// mgdump with its standard output sent where `redirect` says, through bash.
// The tests ignore SIGPIPE, and so does every program they start: a closed
// pipe is then a write error, not a signal.
ProgramResult run_mgdump_redirected(const std::string& redirect, const std::vector<std::string>& arguments) {
    // Bash takes the word after the script as $0 and the rest as "$@", so the arguments need no
    // quoting, while `redirect` is pasted in as shell source and may hold a pipe or a process
    // substitution. PIPESTATUS[0] keeps mgdump's own exit code: with "| true" the pipeline's
    // status would be that of `true`, 0.
    std::vector<std::string> script{"-c", "\"$0\" \"$@\" " + redirect + "; exit ${PIPESTATUS[0]}", MGDUMP_TEST_PROGRAM};
    script.insert(script.end(), arguments.begin(), arguments.end());
    return testing::run_program("/bin/bash", script, {}, {"XDG_CONFIG_HOME=/nonexistent/mgdump-test-config"});
}

// Ten thousand messages, more output than one flush in every mode, then a
// frame whose fault would be reported if the run read on after the output
// failed.
const TempPath& long_capture() {
    // Built on the first call and shared by all later ones; the static keeps the file in place
    // until the test program ends. Callers only read it.
    static const TempPath file([] {
        // Link type 101 is raw IP: each record starts at the IP header, with no Ethernet header
        // before it.
        const PcapOptions raw_ip{false, false, 262144, 101};
        const Bytes message = text("MEGACO/1 [10.0.0.1]:2944 Transaction = 5 { Context = 1 { Add = t1 } }");
        const Bytes header = pcap_file({}, raw_ip);
        const auto record = [&](const Bytes& data) {
            // A one-record file without its file header leaves the 16-byte record header and the
            // data. With a 24-byte file header and 100 bytes of data that is bytes 24 up to 140.
            // Such pieces can be appended to one file as they are.
            return slice(pcap_file({Record{data}}, raw_ip), header.size(), header.size() + 16 + data.size());
        };
        const Bytes good = record(ipv4("10.0.0.1", "10.0.0.2", 17, udp(40000, 2944, message)));
        Bytes capture = header;
        for (int i = 0; i < 10000; ++i) capture.insert(capture.end(), good.begin(), good.end());
        // Protocol 17 promises a UDP header of 8 bytes and gets 2. Reading this frame would add a
        // line to stderr, which the tests compare whole.
        return capture + record(ipv4("10.0.0.1", "10.0.0.2", 17, Bytes{0, 1}));
    }());
    return file;
}

// One way of writing output and the complaint expected when it fails. `redirect` is empty where
// mgdump opens the failing file itself, and "CAPTURE" among the arguments stands for the path of
// long_capture(). `name` becomes part of the test's name, so it must be unique and hold only
// letters, digits and underscores.
struct OutputCase {
    std::string name;
    std::string redirect;
    std::vector<std::string> arguments;
    std::string error;  // all of stderr
};

void PrintTo(const OutputCase& c, std::ostream* out) { *out << c.name; }

class OutputFailure : public ::testing::TestWithParam<OutputCase> {};

TEST_P(OutputFailure, StopsAtTheFirstFailedWriteWithOneLine) {
    const OutputCase& c = GetParam();
    std::vector<std::string> arguments = c.arguments;
    // The path is filled in here and not in the table, so the large file is built only when a case
    // that needs it runs.
    for (auto& argument : arguments)
        if (argument == "CAPTURE") argument = long_capture().path();
    const auto result = run_mgdump_redirected(c.redirect, arguments);
    // An output that fails during the run gives 1; the refusals of bad usage further down give 2.
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, c.error);
}

// Linux fails every write to /dev/full with this error, so no disk has to be filled. Modes that
// name their target, and --help and --version, word the line differently.
const std::string full = "mgdump: cannot write the output: No space left on device\n";

// The broken pipe needs the long capture: `true` exits without reading, but a short output could
// fit into the pipe before that and succeed. Short outputs such as --version may sit in a buffer
// to the end, so there the last flush has to be checked too.
INSTANTIATE_TEST_SUITE_P(
    Modes, OutputFailure,
    ::testing::ValuesIn(std::vector<OutputCase>{
        {"list", ">/dev/full", {"-r", "CAPTURE"}, full},
        {"json", ">/dev/full", {"-r", "CAPTURE", "-T", "json"}, full},
        {"detail", ">/dev/full", {"-r", "CAPTURE", "-V"}, full},
        {"fields",
         ">/dev/full",
         {"-r", "CAPTURE", "-T", "fields", "-e", "frame.time", "-e", "ip.src", "-e", "ip.dst"},
         full},
        {"broken_pipe", "| true", {"-r", "CAPTURE", "-T", "json"}, "mgdump: cannot write the output: Broken pipe\n"},
        {"pcap_file",
         "",
         {"-r", "CAPTURE", "-w", "/dev/full"},
         "mgdump: cannot write /dev/full: No space left on device\n"},
        {"pcap_to_standard_output",
         ">/dev/full",
         {"-r", "CAPTURE", "-w", "-"},
         "mgdump: cannot write standard output: No space left on device\n"},
        {"messages", ">/dev/full", {"-V", "-m", sample}, full},
        {"glossary", ">/dev/full", {"-G", "fields"}, full},
        {"help", ">/dev/full", {"--help"}, "mgdump: cannot write the help: No space left on device\n"},
        {"version", ">/dev/full", {"--version"}, "mgdump: cannot write the version: No space left on device\n"},
    }),
    [](const auto& info) { return info.param.name; });

TEST(OutputFailure, InterfaceListing) {
    // With nothing to list nothing is written, and so no write can fail.
    if (run_mgdump({"-D"}).out.empty()) GTEST_SKIP() << "no interfaces to list here";
    const auto result = run_mgdump_redirected(">/dev/full", {"-D"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, full);
}

// Binary mode keeps each byte as it is. A file that cannot be opened gives an empty string, which
// then differs from the contents expected.
std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(InputProtection, StandardInputIsComparedWithTheOutput) {
    TempPath copy;
    const std::string original = contents(sample);
    // The unnamed stream is closed at the end of this statement, so the bytes are in the file
    // before mgdump starts.
    std::ofstream(copy.path(), std::ios::binary) << original;
    // The shell opens the file, so mgdump is given no name for its input and has to recognise the
    // same file by other means than its path.
    const auto in = run_mgdump_redirected("<" + copy.path(), {"-r", "-", "-w", copy.path()});
    EXPECT_EQ(in.exit_code, 2);
    EXPECT_EQ(in.err, "mgdump: -w " + copy.path() + " would overwrite the file being read on standard input\n");
    // Appending matters: a plain '>' would have the shell empty the copy before mgdump could
    // refuse.
    const auto out = run_mgdump_redirected(">>" + copy.path(), {"-r", copy.path(), "-w", "-"});
    EXPECT_EQ(out.exit_code, 2);
    EXPECT_EQ(out.err, "mgdump: -w - (standard output) would overwrite the file being read\n");
    EXPECT_EQ(contents(copy.path()), original);
    // A pipe is no file: reading one and writing another goes on.
    EXPECT_EQ(run_mgdump({"-r", "-", "-w", "-"}, original).exit_code, 0);
}

TEST(InputProtection, WholeReadsAreBounded) {
    // /dev/zero has neither an end nor a line feed, so a reader that waits for a whole line would
    // take memory without limit.
    const auto prefs = run_mgdump({"--prefs", "/dev/zero", "-m", sample});
    EXPECT_EQ(prefs.exit_code, 2);
    EXPECT_EQ(prefs.err, "mgdump: /dev/zero:1: line longer than 4096 bytes; a line holds one module.name:value\n");
    // Valid lines without end held each in memory.
    TempPath many;
    {
        // One line over the limit of 10000. Each is valid by itself, so only their number can be
        // the reason for the refusal. The block closes the stream, which flushes it before the
        // run.
        std::ofstream out(many.path());
        for (int i = 0; i < 10001; ++i) out << "megaco.udp.txt_port:2944\n";
    }
    const auto lines = run_mgdump({"--prefs", many.path(), "-m", sample});
    EXPECT_EQ(lines.exit_code, 2);
    EXPECT_EQ(lines.err, "mgdump: " + many.path() +
                             ": more than 10000 lines; a preferences file holds one "
                             "module.name:value a line\n");
    const auto message = run_mgdump({"-m", "/dev/zero"});
    EXPECT_EQ(message.exit_code, 1);
    EXPECT_EQ(message.err, "mgdump: cannot read /dev/zero: larger than 16 MiB, too large for one message\n");
}

TEST(InputProtection, TwoPassesNeedAFileThatCanBeReadAgain) {
    // The process substitution makes standard input a pipe. cat may still be writing when mgdump
    // refuses, and its complaint would join the stderr compared here, hence the 2>/dev/null.
    const auto piped = run_mgdump_redirected("< <(cat " + sample + " 2>/dev/null)", {"-2", "-q", "-r", "/dev/stdin"});
    EXPECT_EQ(piped.exit_code, 2);
    EXPECT_EQ(piped.err, "mgdump: -2 reads the capture twice, and /dev/stdin is a pipe, which cannot be read again\n");
    const auto device = run_mgdump({"-2", "-r", "/dev/null"});
    EXPECT_EQ(device.err,
              "mgdump: -2 reads the capture twice, and /dev/null is a character device, which cannot be read again\n");
    // The same name, /dev/stdin, is accepted when a regular file stands behind it: the kind of
    // file decides, not the path.
    EXPECT_EQ(run_mgdump_redirected("<" + sample, {"-2", "-q", "-r", "/dev/stdin"}).exit_code, 0);
}

TEST(OutputProtection, TwoOutputsOnOnePathAreAUsageError) {
    testing::TempDirectory dir;
    // The second pair spells one file in two ways, which a plain comparison of the two strings
    // would miss.
    for (const auto& [report, json] : {std::pair{dir / "y", dir / "y"}, std::pair{dir / "y", dir / "./y"}}) {
        std::ofstream(json) << "kept";
        const auto result = run_mgdump({"-r", sample, "-q", "--stats-json", json, "--report", report});
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_EQ(result.err, "mgdump: --report and --stats-json both name " + report + ": give each its own file\n");
        // Opening either output for writing would have emptied the file, so the refusal has to
        // come first.
        EXPECT_EQ(contents(json), "kept");
    }
}

TEST(MessageFiles, OptionsAfterMAreOptions) {
    const auto bad_port = run_mgdump({"-m", "--port", "70000", sample});
    EXPECT_EQ(bad_port.exit_code, 2);
    EXPECT_EQ(bad_port.err, "mgdump: bad --port '70000': give a whole number from 1 to 65535\n");
    // Files after the options still belong to -m, and the same file given twice counts as two
    // messages, numbered 1 and 2.
    const auto given = run_mgdump({"-m", "-T", "fields", "-e", "frame.number", "--port=2944", sample, sample});
    EXPECT_EQ(given.exit_code, 0);
    EXPECT_EQ(given.out, "1\n2\n");
}

struct RangeCase {
    std::vector<std::string> arguments;
    std::string error;  // the first line of stderr
};

TEST(ValueRanges, OutOfRangeValuesAreUsageErrors) {
    // Both endings are joined to the value shown; this one begins with the quote that closes it.
    // "nan" needs its own case because every ordered comparison with it is false, so a check for
    // too small or too large alone would let it through.
    const std::string duration = "': give seconds, more than 0 and at most 1e9";
    const std::string port = ": expected a port number from 1 to 65535";
    const std::vector<RangeCase> cases{
        {{"-i", "lo", "--duration", "1e10"}, "mgdump: bad --duration '1e10" + duration},
        {{"-i", "lo", "--duration", "nan"}, "mgdump: bad --duration 'nan" + duration},
        {{"-i", "lo", "--duration", "inf"}, "mgdump: bad --duration 'inf" + duration},
        {{"-i", "lo", "--duration", "0"}, "mgdump: bad --duration '0" + duration},
        {{"-i", "lo", "--duration", "-1"}, "mgdump: bad --duration '-1" + duration},
        {{"-m", sample, "-o", "megaco.udp.txt_port:70000"}, "mgdump: bad value '70000' for megaco.udp.txt_port" + port},
        {{"-m", sample, "-o", "megaco.udp.txt_port:0"}, "mgdump: bad value '0' for megaco.udp.txt_port" + port},
        {{"-m", sample, "-o", "megaco.tcp.txt_port:65536"}, "mgdump: bad value '65536' for megaco.tcp.txt_port" + port},
    };
    for (const auto& c : cases) {
        const auto result = run_mgdump(c.arguments);
        EXPECT_EQ(result.exit_code, 2) << c.arguments.back();
        EXPECT_EQ(result.err.substr(0, result.err.find('\n')), c.error);
    }
    // The highest port is accepted, just below the 65536 refused above.
    EXPECT_EQ(run_mgdump({"-r", sample, "-o", "megaco.udp.txt_port:65535"}).exit_code, 0);
}

TEST(EchoedText, ValuesAreEscapedAndCut) {
    const auto result = run_mgdump({"-m", sample, "-o", "megaco.udp.txt_port:\x1b[2J" + std::string(100000, '7')});
    EXPECT_EQ(result.exit_code, 2);
    // The limit of 80 counts characters as shown, not bytes given: the escape byte becomes four,
    // "\x1b[2J" therefore takes 7, and 73 sevens fill the rest before the dots.
    EXPECT_EQ(result.err, "mgdump: bad value '\\x1b[2J" + std::string(80 - 7, '7') +
                              "...' for megaco.udp.txt_port: expected a port number from 1 to 65535\n");
    const auto setting = run_mgdump({"-m", sample, "-o", "no\tcolon\r"});
    EXPECT_EQ(setting.err,
              "mgdump: bad preference setting 'no\\tcolon\\r': expected module.name:value or module.name=value\n");
    const auto filter = run_mgdump({"-r", sample, "-f", "udp port \x1b[2J"});
    // The search starts at 8, past the colon of "mgdump:", and stops at the one after the echoed
    // filter. The reason that follows is not compared.
    EXPECT_EQ(filter.err.substr(0, filter.err.find(':', 8)), "mgdump: bad capture filter 'udp port \\x1b[2J'");
}

TEST(EchoedText, RepeatedProblemsAreSaidOnceWithTheirCount) {
    const Bytes cut_short = ipv4("10.0.0.1", "10.0.0.2", 17, Bytes{0, 1});
    const Bytes cut_shorter = ipv4("10.0.0.1", "10.0.0.2", 17, Bytes{0});
    const Bytes good = ipv4("10.0.0.1", "10.0.0.2", 17, udp(40000, 2944, text("MEGACO/1 [10.0.0.1]:2944 T=6{}")));
    PcapOptions raw_ip;
    raw_ip.link_type = 101;
    // Frames 1, 3 and 5 share one problem and frame 4 has another, since the byte count is part of
    // the text. Each is reported at its first frame; the repeats, 3 and 5, are summed up at the
    // end as "2 more times", and frame 4 gets no such line.
    const auto file = pcap_file({{cut_short}, {good}, {cut_short}, {cut_shorter}, {cut_short}, {good}}, raw_ip);
    // The capture's name reaches the terminal too: escaped.
    testing::TempDirectory dir;
    // A hex escape takes in every hex digit that follows, so the name goes on with 'n', which is
    // none.
    const std::string path = dir / "odd\x1bname.pcap";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    const auto result = run_mgdump({"-r", path, "-T", "fields", "-e", "frame.number"});
    // Faulty frames are reported but do not fail the run, and the good ones keep their own
    // numbers, 2 and 6.
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, "2\n6\n");
    const std::string shown = dir.path() + "/odd\\x1bname.pcap";
    EXPECT_EQ(result.err, "mgdump: " + shown +
                              ", frame 1: UDP header cut short (2 of 8 bytes)\n"
                              "mgdump: " +
                              shown +
                              ", frame 4: UDP header cut short (1 of 8 bytes)\n"
                              "mgdump: " +
                              shown + ": 2 more times, the last in frame 5: UDP header cut short (2 of 8 bytes)\n");
}

}  // namespace
}  // namespace mgdump::capture_test
