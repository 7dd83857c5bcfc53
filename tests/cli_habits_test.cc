// The habits mgdump shares with the capture tools: values and options as a
// tcpdump user types them, the capture filter after the options, -n, -l,
// -w - kept off a terminal, and a plug-in that is not there.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace mgdump::testing {
namespace {

namespace fs = std::filesystem;

// The inputs shared by the tests: a capture for -r and a single text message for -m. Most tests
// pass them to the built program through run_mgdump and compare its exit code, standard output and
// standard error. The line-buffering test spawns the program itself, because it has to read output
// while the input is still open.
const std::string sample = std::string(MGDUMP_TEST_SOURCE_DIR) + "/samples/megaco_sample.pcap";
const std::string message = std::string(MGDUMP_TEST_SOURCE_DIR) + "/samples/05_short_form_reply.txt";

struct RefusedCase {
    std::vector<std::string> arguments;
    std::string error;  // the whole of standard error
};

TEST(CliHabits, BadValuesAndUnknownOptionsGetOneShortLine) {
    // Several values sit just past a limit: 65536 is one above the highest port, and
    // 18446744073709551616 is 2 to the 64th, which would wrap to 0 in a 64-bit counter. The case
    // with both --count=5x and --frobnicate fixes the order of checking: the unknown option is
    // reported, not the bad count.
    const std::vector<RefusedCase> cases{
        {{"-r", sample, "-c", "0"}, "mgdump: bad -c '0': give a whole number of 1 or more\n"},
        {{"-r", sample, "-c", "abc"}, "mgdump: bad -c 'abc': give a whole number of 1 or more\n"},
        {{"-r", sample, "-c", "-3"}, "mgdump: bad -c '-3': give a whole number of 1 or more\n"},
        {{"-r", sample, "-c", "18446744073709551616"},
         "mgdump: bad -c '18446744073709551616': give a whole number of 1 or more\n"},
        {{"-m", message, "--port", "65536"}, "mgdump: bad --port '65536': give a whole number from 1 to 65535\n"},
        {{"-r", sample, "--reassembly-timeout", "0"},
         "mgdump: bad --reassembly-timeout '0': give a whole number from 1 to 86400\n"},
        {{"-r"}, "mgdump: --read needs a value: FILE (see mgdump --help)\n"},
        {{"-G", "everything"}, "mgdump: bad -G 'everything': give fields, protocols, prefs, tables or plugins\n"},
        {{"-r", sample, "-T", "xml"}, "mgdump: bad -T 'xml': give text, json, jsonl or fields\n"},
        {{"-i", "lo", "-B", "0"}, "mgdump: bad -B '0': give a whole number from 1 to 2097151\n"},
        {{"-i", "lo", "-B", "many"}, "mgdump: bad -B 'many': give a whole number from 1 to 2097151\n"},
        {{"--raed", sample}, "mgdump: unknown option --raed: did you mean --read?\n"},
        {{"-r", sample, "--verbos"}, "mgdump: unknown option --verbos: did you mean --verbose?\n"},
        {{"-r", sample, "--count=5x", "--frobnicate"}, "mgdump: unknown option --frobnicate (see mgdump --help)\n"},
        // A flag given a value, and a value left empty: not read as something else.
        {{"-V=3", "-r", sample}, "mgdump: -V=3: -V takes no value (see mgdump --help)\n"},
        {{"-r", sample, "--format=", "json"},
         "mgdump: --format= gives an empty value: --format needs FORMAT (see mgdump --help)\n"},
        // An option's value is no option, whatever it looks like.
        {{"-r", sample, "-Y", "--format=", "-V"},
         "mgdump: bad display filter: unexpected '=': comparisons are written '=='\n  --format=\n          ^\n"},
        {{"udp", "port", "2944"},
         "mgdump: 'udp' is not an option; a capture filter after the options needs -r or -i\n"},
        {{"-r", sample, "-f", "udp", "tcp"}, "mgdump: give the capture filter once: with -f or after the options\n"},
    };
    for (const auto& c : cases) {
        const auto result = run_mgdump(c.arguments);
        // Status 2 marks a command line that was refused. The expected error is printed with a
        // failure to show which case it was.
        EXPECT_EQ(result.exit_code, 2) << c.error;
        EXPECT_EQ(result.err, c.error);
        EXPECT_EQ(result.out, "");
    }
}

// The words after the options are joined with spaces into one filter, as the quoted text in the
// error below shows, and must select the same packets as the same filter given with -f.
TEST(CliHabits, FilterAfterTheOptionsIsTheCaptureFilter) {
    const auto with_f = run_mgdump({"-r", sample, "-f", "ip6 and udp port 2944"});
    const auto after = run_mgdump({"-r", sample, "ip6", "and", "udp", "port", "2944"});
    ASSERT_EQ(after.exit_code, 0) << after.err;
    EXPECT_EQ(after.out, with_f.out);
    // Two packets have to match, so the equality above cannot hold merely because both runs
    // printed nothing.
    EXPECT_EQ(std::count(after.out.begin(), after.out.end(), '\n'), 2) << after.out;
    const auto bad = run_mgdump({"-r", sample, "udp", "port", "banana"});
    EXPECT_EQ(bad.exit_code, 2);
    // A search that may match only at position 0 is a prefix test. The reason after the colon is
    // left open.
    EXPECT_EQ(bad.err.rfind("mgdump: bad capture filter 'udp port banana': ", 0), 0u) << bad.err;
}

TEST(CliHabits, NameResolutionOffChangesNothing) {
    const auto plain = run_mgdump({"-r", sample});
    const auto numeric = run_mgdump({"-n", "-r", sample});
    EXPECT_EQ(numeric.exit_code, 0) << numeric.err;
    EXPECT_EQ(numeric.out, plain.out);
}

TEST(CliHabits, InterfaceNumberOutsideTheListIsNamed) {
    const auto result = run_mgdump({"-i", "99999"});
    // Status 1, not 2: the command line is well formed, but this machine has no such interface.
    // What -D lists differs between machines, so only the start of the message is compared.
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err.rfind("mgdump: no interface number 99999: -D lists ", 0), 0u) << result.err;
}

// With -l a line reaches a pipe while mgdump still waits for more input.
TEST(CliHabits, LineBufferedOutputArrivesBeforeTheInputEnds) {
    int in[2], out[2];
    // Close-on-exec keeps the original pipe ends out of the child, which gets just the copies made
    // as descriptors 0 and 1. If it inherited the write end of its own input, it would never see
    // that input end.
    ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<std::string> words{MGDUMP_TEST_PROGRAM, "-l", "-r", "-"};
    // posix_spawn wants writable pointers and a final null. They point into the strings of
    // `words`, which therefore must not change before the spawn.
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, MGDUMP_TEST_PROGRAM, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The parent gives up the child's ends. With out[1] still open here, the reads further down
    // would wait for ever once the child had finished.
    close(in[0]);
    close(out[1]);

    std::ifstream file(sample, std::ios::binary);
    const std::string capture((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The whole capture has to go in, or the child would later meet a truncated file.
    ASSERT_EQ(write(in[1], capture.data(), capture.size()), static_cast<ssize_t>(capture.size()));
    // The input stays open: only a flush can bring the lines out now.
    std::string got;
    // Bounds the wait if no line comes. Each poll lasts at most a second, so the deadline is
    // looked at regularly.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (got.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd ready{out[0], POLLIN, 0};
        if (poll(&ready, 1, 1000) <= 0) continue;
        char chunk[4096];
        const ssize_t n = read(out[0], chunk, sizeof chunk);
        if (n <= 0) break;
        got.append(chunk, static_cast<std::size_t>(n));
    }
    // The order matters: closing the input lets the child finish, draining its output keeps it
    // from blocking on a full pipe, and only then is waiting for it sure to return.
    close(in[1]);
    char rest[4096];
    while (read(out[0], rest, sizeof rest) > 0) {}
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // Only the first line is compared, as more may have come in the same read. Without a newline
    // the whole of what arrived is compared and shown. The three escaped bytes are the UTF-8
    // arrow.
    EXPECT_EQ(got.substr(0, got.find('\n')),
              "    2    0.001000 124.124.124.222:2944 \xe2\x86\x92 123.123.123.4:55555 MEGACO 262 9998 Request");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(CliHabits, CaptureIsNotWrittenToATerminal) {
    // A pseudo-terminal stands in for a user's screen. O_NOCTTY keeps it from becoming the
    // controlling terminal of the test process.
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    // The other side can be opened only after both this call and unlockpt.
    ASSERT_EQ(grantpt(terminal), 0);
    ASSERT_EQ(unlockpt(terminal), 0);
    const std::string slave = ptsname(terminal);
    // The shell makes the redirection, so standard output really is the terminal while the error
    // text is still collected. The words after the script become $0, $1 and $2, and exec makes the
    // exit code mgdump's own.
    const auto result =
        run_program("/bin/bash", {"-c", "exec \"$0\" -r \"$1\" -w - > \"$2\"", MGDUMP_TEST_PROGRAM, sample, slave});
    close(terminal);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err,
              "mgdump: -w - would write a capture to the terminal; redirect standard output to a file or a pipe\n");
}

TEST(CliPlugins, NoPluginToDissectWithSaysWhereItLooked) {
    TempDir dir;
    fs::create_directories(dir.path / "bin");
    // The plug-in directories are found from where the program lies, so a copy in an otherwise
    // empty tree has none to load. Both places named in the message, bin/plugins and
    // lib/mgdump/plugins, are under that tree.
    const fs::path program = dir.path / "bin/mgdump";
    fs::copy_file(MGDUMP_TEST_PROGRAM, program);
    // Replaces any value in the tester's own environment, which could otherwise bring in a
    // plug-in.
    const std::vector<std::string> no_path{"MGDUMP_PLUGIN_PATH="};
    const std::string looked =
        "(looked in " + (dir.path / "bin/plugins").string() + ", " + (dir.path / "lib/mgdump/plugins").string() + ")\n";
    // Packets and single messages are refused alike, with status 1 and nothing on standard output.
    for (const auto& arguments : std::vector<std::vector<std::string>>{{"-r", sample}, {"-m", message}}) {
        const auto result = run_program(program.string(), arguments, "", no_path);
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.err, "mgdump: no plug-in loaded to dissect with " + looked);
        EXPECT_EQ(result.out, "");
    }
    const auto listing = run_program(program.string(), {"-G", "plugins"}, "", no_path);
    EXPECT_EQ(listing.exit_code, 0) << "listing what is loaded is no dissection";
    EXPECT_EQ(listing.out, "");
}

}  // namespace
}  // namespace mgdump::testing
