// mgdump's message mode as a user runs it: listings, preferences, output
// shapes and exit codes.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace mgdump::testing {
namespace {

namespace fs = std::filesystem;

// Picks the lines of a listing that begin with the prefix, in their original order and without
// their newlines. The tests use it to check one plug-in's rows in a listing that also holds the
// host's. A prefix ending in a dot or a tab keeps out longer names that merely start alike.
std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix) {
    std::vector<std::string> found;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind(prefix, 0) == 0) found.push_back(line);
    return found;
}

TEST(CliGlossaryTest, ProtocolsPluginsAndPreferences) {
    EXPECT_EQ(
        lines_starting(run_mgdump({"-G", "protocols"}).out, "MEGACO"),
        (std::vector<std::string>{"MEGACO\tMEGACO\tmegaco", "MEGACO binary encoding (BER)\tMEGACO/BER\tmegaco.ber"}));
    EXPECT_EQ(lines_starting(run_mgdump({"-G", "plugins"}).out, "megaco"),
              std::vector<std::string>{"megaco\t0.0.2\tmegaco.so"});
    // The columns are name, type, value, title and description, divided by tabs. The value is the
    // one in force, not a fixed default: the saved-preferences test below finds 3000 in the same
    // column.
    EXPECT_EQ(lines_starting(run_mgdump({"-G", "prefs"}).out, "megaco."),
              (std::vector<std::string>{
                  "megaco.tcp.txt_port\tuint\t2944\tMEGACO Text TCP Port\tSet the TCP port for MEGACO text messages",
                  "megaco.udp.txt_port\tuint\t2944\tMEGACO Text UDP Port\tSet the UDP port for MEGACO text messages",
                  "megaco.display_raw_text\tbool\tTRUE\tDisplay raw text for MEGACO message\tSpecifies that the raw "
                  "text of the MEGACO message should be displayed instead of (or in addition to) the dissection tree",
                  "megaco.display_dissect_tree\tbool\tTRUE\tDisplay tree dissection for MEGACO message\tSpecifies "
                  "that the dissection tree of the MEGACO message should be displayed instead of (or in addition "
                  "to) the raw text",
                  "megaco.tcp.bin_port\tuint\t2945\tMEGACO Binary TCP Port\tSet the TCP port for MEGACO binary "
                  "(BER) messages",
                  "megaco.udp.bin_port\tuint\t2945\tMEGACO Binary UDP Port\tSet the UDP port for MEGACO binary "
                  "(BER) messages",
                  "megaco.bin_termid_levels\tstring\t8/8/8\tMEGACO Binary Termination ID Levels\tThe bits of each "
                  "level of a binary termination ID, most significant first",
              }));
}

// The expected texts are compared to the last blank, so the space after "Command", the double
// space in the mode text and the spelling of each title are part of the check. Change them here
// only together with the field tables.
TEST(CliGlossaryTest, FieldsKeepDescriptionsVerbatim) {
    const auto fields = lines_starting(run_mgdump({"-G", "fields"}).out, "megaco.");
    // The text dissector's 33 fields, the binary one's 5, then the 8 the
    // host's transaction analysis adds.
    ASSERT_EQ(fields.size(), 33u + 5u + 8u);
    EXPECT_EQ(fields.front(), "megaco.audit\tAudit Descriptor\tAudit Descriptor of the megaco Command ");
    // The groups come in a fixed order, counted from 0: the text fields take 0 to 32, the binary
    // ones 33 to 37 and the analysis starts at 38.
    EXPECT_EQ(fields[32], "megaco.version\tVersion\tVersion");
    // Fifteen characters are the field's name and the tab after it, so this checks the complete
    // name and leaves its title and description open.
    EXPECT_EQ(fields[33].substr(0, 15), "megaco.ber.mid\t");
    EXPECT_EQ(fields[38].substr(0, 18), "megaco.request_in\t");
    EXPECT_EQ(lines_starting(run_mgdump({"-G", "fields"}).out, "megaco.mode\t"),
              std::vector<std::string>{"megaco.mode\tMode\tMode  sendonly/receiveonly/inactive/loopback"});
    EXPECT_EQ(lines_starting(run_mgdump({"-G", "fields"}).out, "megaco.servicechange\t"),
              std::vector<std::string>{
                  "megaco.servicechange\tService Chnage Descriptor\tService Change Descriptor of the megaco Command "});
}

TEST(CliGlossaryTest, PreferencesMoveTheBindings) {
    // Lists the bindings in force after the given -o settings. The tab in the search ties the
    // match to the start of a column, and it finds megaco and megaco.ber alike.
    auto megaco_bindings = [](const std::vector<std::string>& extra) {
        std::vector<std::string> arguments{"-G", "tables"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        std::vector<std::string> rows;
        for (const auto& line : lines_starting(run_mgdump(arguments).out, ""))
            if (line.find("\tmegaco") != std::string::npos) rows.push_back(line);
        return rows;
    };
    EXPECT_EQ(megaco_bindings({}),
              (std::vector<std::string>{"sctp.ppi\t7\tmegaco", "tcp.port\t2944\tmegaco", "tcp.port\t2945\tmegaco.ber",
                                        "udp.port\t2944\tmegaco", "udp.port\t2945\tmegaco.ber"}));
    // Four different numbers show that each preference moves its own row and no other. The old
    // port rows must be gone, since a changed port moves the binding instead of adding one, while
    // the sctp.ppi row stays as it was.
    EXPECT_EQ(megaco_bindings({"-o", "megaco.udp.txt_port:3000", "-o", "megaco.tcp.txt_port:3001", "-o",
                               "megaco.udp.bin_port:3002", "-o", "megaco.tcp.bin_port:3003"}),
              (std::vector<std::string>{"sctp.ppi\t7\tmegaco", "tcp.port\t3001\tmegaco", "tcp.port\t3003\tmegaco.ber",
                                        "udp.port\t3000\tmegaco", "udp.port\t3002\tmegaco.ber"}));
    // A text port set to a binary one's number keeps the text dissector
    // there, which still hands binary messages on.
    EXPECT_EQ(megaco_bindings({"-o", "megaco.udp.txt_port:2945"}),
              (std::vector<std::string>{"sctp.ppi\t7\tmegaco", "tcp.port\t2944\tmegaco", "tcp.port\t2945\tmegaco.ber",
                                        "udp.port\t2945\tmegaco"}));
}

TEST(CliMessageTest, JsonHasTheExactShape) {
    TempDir dir;
    // The offsets in the expected tree count bytes of this text from 0: the version digit is at 2,
    // the P that becomes "Reply" at 20 and the transaction ID at 22, in a message of 25 bytes.
    const auto file = dir.file("reply.txt", "!/1 [10.0.0.1]:2944 P=1{}");
    const auto result = run_mgdump({"-T", "json", "-m", file});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // Compared as raw text, not parsed, so key order, spacing and line breaks are fixed too. Time,
    // addresses and source port are null because a message read from a file has no packet around
    // it; the destination port is 2944 although no --port is given.
    EXPECT_EQ(
        result.out,
        "[\n"
        "{\"frame\": {\"number\": 1, \"file\": \"" +
            file +
            "\", \"length\": 25, \"transport\": \"udp\", \"time\": null, \"src\": null, "
            "\"dst\": null, \"srcport\": null, \"dstport\": 2944}, \"columns\": {\"protocol\": \"MEGACO\", "
            "\"info\": \"1 Reply\"}, \"malformed\": false, \"tree\": [{\"kind\": \"protocol\", \"field\": "
            "\"megaco\", \"name\": \"MEGACO\", \"start\": 0, \"length\": 0, \"value\": null, \"hidden\": false, "
            "\"children\": [{\"kind\": \"string\", \"field\": \"megaco.version\", \"name\": \"Version\", "
            "\"start\": 2, \"length\": 1, \"value\": \"1\", \"hidden\": false, \"children\": []}, {\"kind\": "
            "\"string\", \"field\": \"megaco.transaction\", \"name\": \"Transaction\", \"start\": 20, \"length\": "
            "1, \"value\": \"Reply\", \"hidden\": false, \"children\": []}, {\"kind\": \"string\", \"field\": "
            "\"megaco.transid\", \"name\": \"Transaction ID\", \"start\": 22, \"length\": 1, \"value\": \"1\", "
            "\"hidden\": false, \"children\": []}]}]}\n"
            "]\n");
}

// Gives all corpus messages and one with awkward bytes to a single run, then lets a strict JSON
// parser judge the output.
TEST(CliMessageTest, JsonParsesForEveryCorpusMessageAndOddBytes) {
    std::vector<std::string> arguments{"-T", "json"};
    // The directory is read in no particular order. The odd message is therefore added after the
    // loop, so that it is sure to be the last element.
    for (const auto& entry : fs::directory_iterator(corpus_path("messages"))) {
        arguments.push_back("-m");
        arguments.push_back(entry.path().string());
    }
    TempDir dir;
    arguments.push_back("-m");
    // The ID holds a control character, a byte 0xc3 with no valid UTF-8 continuation, a complete
    // three-byte character, a quote and a backslash. Each could break a JSON string if copied
    // without care.
    arguments.push_back(dir.file("odd.txt", "!/1 [1.1.1.1]:1 T=\x01\xc3\x28\xe2\x82\xac\"\\  {}"));
    const auto result = run_mgdump(arguments);
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const auto parsed = nlohmann::json::parse(result.out);
    // The arguments are two words for the format and two for each message: three messages make 8
    // words, and 8 / 2 - 1 = 3.
    ASSERT_EQ(parsed.size(), arguments.size() / 2 - 1);
    // Bytes outside printable ASCII are shown as \x and two hex digits, even those that form a
    // valid character. The 0x28 is printable and appears as "(". The quote and backslash come back
    // unchanged once the JSON is parsed.
    EXPECT_EQ(parsed.back()["columns"]["info"], "\\x01\\xc3(\\xe2\\x82\\xac\"\\  Request");
}

TEST(CliMessageTest, ListDetailAndStandardInput) {
    // The text is handed over as standard input, which "-m -" reads; the dash also takes the place
    // of the file name in the output. The 45 bytes of the detail view include the line break.
    const std::string message = "MEGACO/1 [10.0.0.1]:2944\nTransaction = 42 { }";
    const auto list = run_mgdump({"-m", "-"}, message);
    EXPECT_EQ(list.exit_code, 0) << list.err;
    EXPECT_EQ(list.out, "    1 - MEGACO 42 Request\n");
    const auto detail = run_mgdump({"-V", "-m", "-"}, message);
    EXPECT_EQ(detail.out,
              "Message 1: -, 45 bytes\n"
              "MEGACO\n"
              "    Version: 1\n"
              "    Transaction: Request\n"
              "    Transaction ID: 42\n"
              "\n");
}

// A shell glob gives one -m many files; each message says which it was.
TEST(CliMessageTest, SeveralFilesAfterOneOptionEachNamed) {
    TempDir dir;
    const auto first = dir.file("a.txt", "!/1 [10.0.0.1]:2944 P=1{}");
    // The name contains an escape character that starts a terminal control sequence. Printed as it
    // is, it would change the look of the user's terminal.
    const auto second = dir.file("b\x1b[1m.txt", "!/1 [10.0.0.1]:2944 T=2{}");
    const auto list = run_mgdump({"-m", first, second});
    ASSERT_EQ(list.exit_code, 0) << list.err;
    // In the list the escape character is written out as the four characters \x1b, while the rest
    // of the name stays as it is.
    const std::string shown_second = (dir.path / "b\\x1b[1m.txt").string();
    EXPECT_EQ(list.out, "    1 " + first + " MEGACO 1 Reply\n    2 " + shown_second + " MEGACO 2 Request\n");
    const auto detail = run_mgdump({"-V", "-m", first});
    EXPECT_EQ(lines_starting(detail.out, "Message"), std::vector<std::string>{"Message 1: " + first + ", 25 bytes"});
    const auto json = nlohmann::json::parse(run_mgdump({"-T", "json", "-m", first, second}).out);
    ASSERT_EQ(json.size(), 2u);
    EXPECT_EQ(json[0]["frame"]["file"], first);
    // JSON has to carry the real name: after parsing it equals the path on disk, escape character
    // included, so a script can open the file again.
    EXPECT_EQ(json[1]["frame"]["file"], second);
}

TEST(CliMessageTest, RawTextPreferenceChangesNothing) {
    std::vector<std::string> arguments{"-T", "json"};
    for (const auto& entry : fs::directory_iterator(MGDUMP_TEST_SOURCE_DIR "/samples")) {
        // The directory holds captures as well, which -m is not meant to read.
        if (entry.path().extension() != ".txt") continue;
        arguments.push_back("-m");
        arguments.push_back(entry.path().string());
    }
    // Copied after the files are collected, so both runs get the same files in the same order and
    // differ in the preference alone.
    auto off = arguments;
    off.insert(off.end(), {"-o", "megaco.display_raw_text:FALSE"});
    const auto with = run_mgdump(arguments);
    const auto without = run_mgdump(off);
    EXPECT_EQ(with.exit_code, 0);
    EXPECT_EQ(with.out, without.out);
}

// The preference decides where the dissector is bound, and --port decides where the message is
// sent. They have to agree: with the binding moved to 3000 and no --port, the message still goes
// to 2944, where nothing is left to take it, and the run ends with status 1.
TEST(CliMessageTest, PortPreferenceAndPortOptionGoTogether) {
    TempDir dir;
    const auto file = dir.file("m.txt", "!/1 [10.0.0.1]:2944 P=1{}");
    const auto moved = run_mgdump({"-o", "megaco.udp.txt_port:3000", "--port", "3000", "-m", file});
    EXPECT_EQ(moved.exit_code, 0) << moved.err;
    EXPECT_EQ(moved.out, "    1 " + file + " MEGACO 1 Reply\n");
    const auto stale = run_mgdump({"-o", "megaco.udp.txt_port:3000", "-m", file});
    EXPECT_EQ(stale.exit_code, 1);
    EXPECT_EQ(stale.out, "");
}

struct ExitCase {
    // Becomes part of the test's name, so it must be unique among the cases and use only letters,
    // digits and underscores.
    const char* name;
    std::vector<std::string> arguments;
    int exit_code;
    const char* error;  // the first line of standard error; nullptr: not checked
};

// GoogleTest calls this to describe a parameter; without it the struct would be shown as raw
// bytes.
void PrintTo(const ExitCase& c, std::ostream* out) { *out << c.name; }

class CliExitTest : public ::testing::TestWithParam<ExitCase> {};

TEST_P(CliExitTest, ExitCodeAndMessage) {
    const ExitCase& c = GetParam();
    const auto sample = std::string(MGDUMP_TEST_SOURCE_DIR) + "/samples/05_short_form_reply.txt";
    std::vector<std::string> arguments;
    // The word SAMPLE in a case is a placeholder for the sample message's path. It is replaced
    // only where it is the whole argument.
    for (const auto& argument : c.arguments) arguments.push_back(argument == "SAMPLE" ? sample : argument);
    const auto result = run_mgdump(arguments);
    EXPECT_EQ(result.exit_code, c.exit_code) << result.err;
    if (c.error) {
        // Cuts at the first newline, or keeps the whole text if there is none, so later lines of
        // help or detail do not matter.
        EXPECT_EQ(result.err.substr(0, result.err.find('\n')), c.error);
    }
}

// Status 2 stands for a command line or setting that is wrong in itself, status 1 for a sound one
// that fails on its input, such as a missing file or a port with no dissector. The value
// 4294967296 is 2 to the 32nd, which would wrap to 0 in 32 bits, and 12x must not be read as 12.
// The function at the end names each test after its case.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliExitTest,
    ::testing::Values(
        ExitCase{"ok", {"-m", "SAMPLE"}, 0, ""}, ExitCase{"help", {"--help"}, 0, ""},
        ExitCase{"nothing_to_do",
                 {},
                 2,
                 "mgdump: nothing to dissect: give -r FILE, -i IFACE or -m FILE (see mgdump --help)"},
        ExitCase{"unknown_preference",
                 {"-o", "megaco.nope:1", "-m", "SAMPLE"},
                 2,
                 "mgdump: unknown preference 'megaco.nope'"},
        ExitCase{"bad_uint",
                 {"-o", "megaco.udp.txt_port:12x", "-m", "SAMPLE"},
                 2,
                 "mgdump: bad value '12x' for megaco.udp.txt_port: expected a port number from 1 to 65535"},
        ExitCase{"uint_too_large",
                 {"-o", "megaco.udp.txt_port:4294967296", "-m", "SAMPLE"},
                 2,
                 "mgdump: bad value '4294967296' for megaco.udp.txt_port: expected a port number from 1 to 65535"},
        ExitCase{"bad_bool",
                 {"-o", "megaco.display_dissect_tree:yes", "-m", "SAMPLE"},
                 2,
                 "mgdump: bad value 'yes' for megaco.display_dissect_tree: expected TRUE or FALSE"},
        ExitCase{
            "setting_without_colon",
            {"-o", "megaco.udp.txt_port", "-m", "SAMPLE"},
            2,
            "mgdump: bad preference setting 'megaco.udp.txt_port': expected module.name:value or module.name=value"},
        ExitCase{"unreadable_file",
                 {"-m", "/nonexistent/message.txt"},
                 1,
                 "mgdump: cannot read /nonexistent/message.txt: No such file or directory"},
        ExitCase{"nothing_bound",
                 {"--port", "1234", "-m", "SAMPLE"},
                 1,
                 "mgdump: no dissector is bound to udp.port 1234 (is the plug-in loaded? see mgdump -G plugins)"},
        ExitCase{"bad_format", {"-T", "xml", "-m", "SAMPLE"}, 2, nullptr},
        ExitCase{"bad_glossary", {"-G", "everything"}, 2, nullptr},
        ExitCase{"unknown_option", {"--frobnicate"}, 2, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// Covers two ways to be no plug-in: a file the loader cannot open as a library, and a real library
// that loads but lacks the expected export. Neither may stop the run or keep the proper plug-in
// from loading.
TEST(CliPluginTest, LibrariesThatAreNotPluginsAreSkippedWithOneLine) {
    TempDir dir;
    dir.file("broken.so", "not an ELF file");
    // The C math library serves as a valid shared object; the path is the one Debian-like systems
    // use on x86-64.
    fs::copy_file("/lib/x86_64-linux-gnu/libm.so.6", dir.path / "mathlib.so");
    const auto result = run_mgdump({"--plugins", dir.path.string(), "-G", "plugins"});
    EXPECT_EQ(result.exit_code, 0);
    // Matched only up to the colon, because the reason after it comes from the system's loader and
    // its wording can differ.
    const auto broken =
        lines_starting(result.err, "mgdump: skipping " + (dir.path / "broken.so").string() + ": cannot load it: ");
    EXPECT_EQ(broken.size(), 1u) << result.err;
    EXPECT_EQ(lines_starting(result.err, "mgdump: skipping " + (dir.path / "mathlib.so").string()),
              std::vector<std::string>{"mgdump: skipping " + (dir.path / "mathlib.so").string() +
                                       ": not a plug-in (no version export)"});
    EXPECT_EQ(result.out, "megaco\t0.0.2\tmegaco.so\n") << "the real plug-in still loads";
}

TEST(CliPluginTest, MissingDirectoriesAreNamed) {
    // The variable holds a list divided by colons, and the colon at its end must not produce a
    // third message. Directories from the environment are reported before those from --plugins.
    const auto result = run_mgdump({"--plugins", "/nonexistent/plugins", "-G", "plugins"}, "",
                                   {"MGDUMP_PLUGIN_PATH=/nonexistent/env:"});
    EXPECT_EQ(result.err,
              "mgdump: plug-in directory /nonexistent/env does not exist\n"
              "mgdump: plug-in directory /nonexistent/plugins does not exist\n");
}

TEST(CliPluginTest, SamePluginFromTwoDirectoriesLoadsOnce) {
    // The program finds this plug-in without the option, so naming its directory offers the module
    // a second time. The second copy is refused with a message, and the listing keeps one row.
    const auto result = run_mgdump({"--plugins", MGDUMP_TEST_PLUGIN_DIR, "-G", "plugins"});
    EXPECT_EQ(result.out, "megaco\t0.0.2\tmegaco.so\n");
    EXPECT_NE(result.err.find("module megaco is already loaded"), std::string::npos) << result.err;
}

// The values are applied in the order file, then command line, so the later one wins for the
// preference it names and the others keep what the file says.
TEST(CliPreferencesFileTest, SavedPreferencesApplyBeforeCommandLineOnes) {
    TempDir dir;
    fs::create_directories(dir.path / "mgdump");
    // Also tries what an editor may leave in the file: a comment, an empty line, leading blanks
    // and a Windows line end. A carriage return kept in the value would make 3000 no valid port.
    dir.file("mgdump/preferences", "# saved by hand\n\n  megaco.udp.txt_port:3000\r\nmegaco.tcp.txt_port:3001\n");
    // Points the configuration directory at the temporary one, so the tester's own preferences are
    // neither read nor touched.
    const std::vector<std::string> env{"XDG_CONFIG_HOME=" + dir.path.string()};
    const auto saved = run_mgdump({"-G", "prefs"}, "", env);
    EXPECT_EQ(saved.exit_code, 0) << saved.err;
    // The 30 characters reach to the tab after the value: 19 for the name, 4 for the type, 4 for
    // the number and 3 tabs. The at() call throws if no line matched, which fails the test
    // cleanly.
    EXPECT_EQ(lines_starting(saved.out, "megaco.udp.txt_port\t").at(0).substr(0, 30),
              "megaco.udp.txt_port\tuint\t3000\t");
    // The UDP port is set in both places and takes 3002 from the command line. The TCP port is set
    // only in the file and stays 3001.
    const auto overridden = run_mgdump({"-o", "megaco.udp.txt_port:3002", "-G", "tables"}, "", env);
    EXPECT_EQ(lines_starting(overridden.out, "udp.port\t"),
              (std::vector<std::string>{"udp.port\t2945\tmegaco.ber", "udp.port\t3002\tmegaco"}));
    EXPECT_EQ(lines_starting(overridden.out, "tcp.port\t"),
              (std::vector<std::string>{"tcp.port\t2945\tmegaco.ber", "tcp.port\t3001\tmegaco"}));
    // This run gets no special environment: --prefs alone has to lead to the file.
    const auto explicit_file = run_mgdump({"--prefs", (dir.path / "mgdump/preferences").string(), "-G", "tables"});
    EXPECT_EQ(lines_starting(explicit_file.out, "udp.port\t"),
              (std::vector<std::string>{"udp.port\t2945\tmegaco.ber", "udp.port\t3000\tmegaco"}));
}

TEST(CliPreferencesFileTest, BadFilesAreNamedWithTheirLine) {
    TempDir dir;
    const auto no_colon = dir.file("no_colon", "megaco.udp.txt_port:3000\nmegaco.udp.txt_port 3000\n");
    const auto bad_value = dir.file("bad_value", "# ok\nmegaco.display_dissect_tree:maybe\n");
    const auto unknown = dir.file("unknown", "megaco.colour:blue\n");
    struct Case {
        std::vector<std::string> arguments;
        int exit_code;
        std::string error;
    };
    // Contents that are wrong give status 2 with file and line; a file that cannot be read gives
    // status 1 without a line. The directory is a case of its own because on Linux opening one for
    // reading succeeds and only the read fails, so checking the open is not enough.
    const Case cases[] = {
        {{"--prefs", no_colon, "-G", "prefs"},
         2,
         "mgdump: " + no_colon + ":2: expected module.name:value or module.name=value\n"},
        {{"--prefs", bad_value, "-G", "prefs"},
         2,
         "mgdump: " + bad_value + ":2: bad value 'maybe' for megaco.display_dissect_tree: expected TRUE or FALSE\n"},
        {{"--prefs", unknown, "-G", "prefs"}, 2, "mgdump: " + unknown + ":1: unknown preference 'megaco.colour'\n"},
        {{"--prefs", "/nonexistent/prefs", "-G", "prefs"},
         1,
         "mgdump: cannot read preferences file /nonexistent/prefs: No such file or directory\n"},
        {{"--prefs", dir.path.string(), "-G", "prefs"},
         1,
         "mgdump: cannot read preferences file " + dir.path.string() + ": Is a directory\n"},
    };
    // Each run also asks for a listing, which must stay empty: the preferences are checked before
    // anything is printed.
    for (const auto& c : cases) {
        const auto result = run_mgdump(c.arguments);
        EXPECT_EQ(result.exit_code, c.exit_code) << c.error;
        EXPECT_EQ(result.err, c.error);
        EXPECT_EQ(result.out, "") << "nothing is listed with bad preferences";
    }
}

}  // namespace
}  // namespace mgdump::testing
