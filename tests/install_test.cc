// What `make install` puts in place: a program that runs from wherever the
// tree is put, its man page and its bash completion.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace mgdump::testing {
namespace {

namespace fs = std::filesystem;

const std::string source_dir = MGDUMP_TEST_SOURCE_DIR;
// Built from source_dir, so it has to stay below it: globals of one file are initialised in the
// order of their definitions.
const std::string sample = source_dir + "/samples/megaco_sample.pcap";

// Columns, not bytes: an arrow or a bullet is one column.
std::size_t columns_of(const std::string& line) {
    std::size_t columns = 0;
    // UTF-8 continuation bytes have 10 as their top bits and are not counted. An e with an acute
    // accent is c3 a9: c3 counts, a9 does not, which makes one column.
    for (const unsigned char c : line) columns += (c & 0xc0) != 0x80;
    return columns;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A final newline adds no empty line, but blank lines in between are kept: "a\n\nb\n" gives a,
    // an empty string and b.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// An install into dir's stage, moved afterwards to dir/moved: nothing may
// point back at the build tree or at the prefix it was installed for.
fs::path install_and_move(const TempDir& dir) {
    // DESTDIR is put in front of the prefix, so the files land in stage/opt/mgdump and the real
    // /opt stays untouched.
    const auto installed =
        run_program(MGDUMP_TEST_CMAKE, {"--install", MGDUMP_TEST_BUILD_DIR, "--prefix", "/opt/mgdump"}, "",
                    {"DESTDIR=" + (dir.path / "stage").string()});
    // ASSERT_ macros work only in functions returning void, hence EXPECT_. If the install left no
    // tree, the rename below throws and ends the test.
    EXPECT_EQ(installed.exit_code, 0) << installed.out << installed.err;
    fs::rename(dir.path / "stage/opt/mgdump", dir.path / "moved");
    return dir.path / "moved";
}

TEST(Install, TheInstalledTreeDissectsOnItsOwn) {
    TempDir dir;
    const fs::path root = install_and_move(dir);
    for (const char* file : {"bin/mgdump", "lib/mgdump/plugins/megaco.so", "share/man/man1/mgdump.1",
                             "share/bash-completion/completions/mgdump"})
        EXPECT_TRUE(fs::is_regular_file(root / file)) << file;
    // Replaces a plugin path set in the tester's shell, so that the moved tree has to find its own
    // megaco.so.
    const std::vector<std::string> no_path{"MGDUMP_PLUGIN_PATH="};
    const std::string program = (root / "bin/mgdump").string();
    const auto dissected = run_program(program, {"-r", sample}, "", no_path);
    ASSERT_EQ(dissected.exit_code, 0) << dissected.err;
    // The program of the build tree serves as the reference, which saves a stored copy of the
    // expected listing.
    EXPECT_EQ(dissected.out, run_mgdump({"-r", sample}).out);
    EXPECT_EQ(run_program(program, {"-G", "plugins"}, "", no_path).out, "megaco\t0.0.2\tmegaco.so\n");
}

// Where the system allows a private mount, the build tree is hidden under
// an empty one while the installed program runs.
TEST(Install, RunsWithTheBuildTreeOutOfReach) {
    if (geteuid() != 0 || access("/usr/bin/unshare", X_OK) != 0) GTEST_SKIP() << "needs root and unshare";
    TempDir dir;
    const fs::path root = install_and_move(dir);
    // The copy lies beside the installed tree, so the run does not need the source tree's samples
    // once the mount is in place.
    fs::copy_file(sample, dir.path / "sample.pcap");
    const auto result =
        run_program("/usr/bin/unshare",
                    {"-m", "/bin/sh", "-c",
                     "mount -t tmpfs none \"$1\" || exit 77; ls -A \"$1\" | grep -q . && exit 78; "
                     "exec \"$2\" -r \"$3\"",
                     "sh", MGDUMP_TEST_BUILD_DIR, (root / "bin/mgdump").string(), (dir.path / "sample.pcap").string()},
                    "", {"MGDUMP_PLUGIN_PATH="});
    // Only a failed mount or a failure of unshare itself skips the test. Status 78 falls through
    // to the assertion and fails there.
    if (result.exit_code == 77 || (result.exit_code == 1 && result.err.find("unshare") != std::string::npos))
        GTEST_SKIP() << "no private mount here: " << result.err;
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, run_mgdump({"-r", sample}).out);
}

TEST(ManPage, RendersWithoutWarnings) {
    const auto result = run_program("/usr/bin/man", {"--warnings", "-l", source_dir + "/man/mgdump.1"}, "",
                                    {"MANWIDTH=80", "MAN_KEEP_FORMATTING=", "MANPAGER=cat", "PAGER=cat"});
    EXPECT_EQ(result.exit_code, 0);
    // The warnings asked for arrive on standard error, so one complaint about the page's markup is
    // enough to fail.
    EXPECT_EQ(result.err, "");
    // The newline on both sides demands a heading alone on its line and without indentation; the
    // same words within a paragraph do not count.
    for (const char* section :
         {"SYNOPSIS", "OPTIONS", "PACKET LIST", "OUTPUT FORMATS", "EXIT STATUS", "ENVIRONMENT", "FILES", "EXAMPLES"})
        EXPECT_NE(result.out.find(std::string("\n") + section + "\n"), std::string::npos) << section;
    for (const auto& line : lines_of(result.out)) EXPECT_LE(columns_of(line), 80u) << line;
}

// The options --help lists, each as the user writes it.
std::set<std::string> help_options() {
    std::set<std::string> options;
    // An option counts after exactly two blanks at the start of a line or after a comma and a
    // blank, so "  -r, --read" would give both -r and --read. The second group leaves that lead
    // out.
    const std::regex option(R"((^  |, )(--?[A-Za-z0-9][-A-Za-z0-9]*))");
    for (const auto& line : lines_of(run_mgdump({"--help"}).out)) {
        for (std::sregex_iterator it(line.begin(), line.end(), option), end; it != end; ++it) options.insert((*it)[2]);
    }
    return options;
}

TEST(ManPage, DescribesEveryOptionOfTheHelp) {
    // The wide page keeps an option and its long name from being wrapped apart, which the search
    // below relies on.
    const auto page = run_program("/usr/bin/man", {"-l", source_dir + "/man/mgdump.1"}, "",
                                  {"MANWIDTH=200", "MANPAGER=cat", "PAGER=cat"});
    const auto options = help_options();
    // Without this check, a help text the pattern no longer fits would give an empty set, and the
    // loop would pass without testing anything.
    ASSERT_GT(options.size(), 20u);
    for (const auto& option : options) {
        // An option's own paragraph starts with it, alone or before its long name.
        const std::regex entry("\n {7}(" + option + "[ ,\n]|-[A-Za-z0-9], " + option + "[ \n])");
        EXPECT_TRUE(std::regex_search(page.out, entry)) << option << " has no entry in the man page";
    }
}

TEST(Help, FitsEightyColumnsAndShowsNoParserTags) {
    const auto help = run_mgdump({"--help"});
    ASSERT_EQ(help.exit_code, 0);
    for (const auto& line : lines_of(help.out)) {
        EXPECT_LE(columns_of(line), 80u) << line;
        // Catches type tags such as TEXT:FILE, where T:F matches. "Usage: mgdump" passes, as its
        // colon follows a small letter.
        EXPECT_FALSE(std::regex_search(line, std::regex("[A-Z]:[A-Z{]"))) << line;
    }
    for (const char* part : {"Usage: mgdump", "Packet list", "Examples:", "Exit status"})
        EXPECT_NE(help.out.find(part), std::string::npos) << part;
}

// What the completion offers for the words typed so far, asking program.
std::vector<std::string> completions(const std::string& program, const std::vector<std::string>& words) {
    std::string line;
    // Single quotes keep the shell from expanding a word; a word that itself holds a single quote
    // would break the command.
    for (const auto& word : words) line += " '" + word + "'";
    // The completion file is passed as $0 and the program as $1, which becomes COMP_WORDS[0]. The
    // last word typed therefore has the index words.size(): for -T j that is 2.
    const auto result = run_program(
        "/bin/bash", {"-c",
                      "source \"$0\"; COMP_WORDS=(\"$1\"" + line + "); COMP_CWORD=" + std::to_string(words.size()) +
                          "; _mgdump; printf '%s\\n' \"${COMPREPLY[@]}\"",
                      source_dir + "/completion/mgdump", program});
    EXPECT_EQ(result.err, "");
    auto found = lines_of(result.out);
    // With no candidates, printf still runs its format once and prints a bare newline, which reads
    // back as one empty line.
    if (found.size() == 1 && found[0].empty()) found.clear();
    return found;
}

TEST(Completion, OffersWhatTheProgramTakes) {
    const std::string program = MGDUMP_TEST_PROGRAM;
    using Words = std::vector<std::string>;
    // Vectors are compared, so the order of the candidates counts as well as their number.
    EXPECT_EQ(completions(program, {"-e", "megaco.trans"}), (Words{"megaco.transaction", "megaco.transid"}));
    EXPECT_EQ(completions(program, {"-r", "x.pcap", "-e", "frame.time_r"}), (Words{"frame.time_relative"}));
    EXPECT_EQ(completions(program, {"-Y", "megaco.transi"}), (Words{"megaco.transid"}));
    EXPECT_EQ(completions(program, {"--reas"}), (Words{"--reassembly-memory", "--reassembly-timeout"}));
    EXPECT_EQ(completions(program, {"-G", "p"}), (Words{"protocols", "prefs", "plugins"}));
    EXPECT_EQ(completions(program, {"-T", "j"}), (Words{"json", "jsonl"}));
    EXPECT_EQ(completions(program, {"-t", "d"}), (Words{"d", "dd"}));
    EXPECT_EQ(completions(program, {"-z", "megaco,e"}), (Words{"megaco,errors"}));
    EXPECT_EQ(completions(program, {"-o", "megaco.udp"}), (Words{"megaco.udp.txt_port", "megaco.udp.bin_port"}));
    // -D numbers the interfaces; both numbers and names are offered.
    const auto interfaces = completions(program, {"-i", ""});
    // The interfaces differ between machines, so only the presence of the first number and of the
    // loopback device is checked.
    EXPECT_NE(std::find(interfaces.begin(), interfaces.end(), "1"), interfaces.end());
    EXPECT_NE(std::find(interfaces.begin(), interfaces.end(), "lo"), interfaces.end());
}

}  // namespace
}  // namespace mgdump::testing
