// Which libraries mgdump loads as plug-ins: only regular files that none
// but their owner (root or the user) may write, from such directories,
// found to export the entry points before any of their code runs; and one
// module for each protocol.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/core/elf_symbols.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_path.h"

namespace mgdump::testing {
namespace {

namespace fs = std::filesystem;

// Several tests name this path in the expected messages: the module is in use even when --plugins
// points elsewhere, so a copy of it found later counts as the second one for its protocol.
const std::string plugin = std::string(MGDUMP_TEST_PLUGIN_DIR) + "/megaco.so";

// Reads the raw bytes, whitespace included. A file that can't be opened gives an empty vector and
// no error, so callers that rely on the contents must check the size.
std::vector<uint8_t> contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The whole error output is compared, so the messages must come in order of file name: directory,
// fifo, foreign, group_writable, world_writable. A new case has to be added to the expected text
// at its sorted place.
TEST(PluginLoading, OnlyRegularFilesNoneButTheirOwnerMayWrite) {
    TempDirectory dir;
    ASSERT_EQ(mkfifo((dir / "fifo.so").c_str(), 0600), 0);  // would hang a loader that opens it blocking
    fs::copy_file(plugin, dir / "group_writable.so");
    // Adding keeps the copied mode and sets just the one bit. Replacing the mode would also take
    // away the owner's read permission, and the file could then be refused for another reason.
    fs::permissions(dir / "group_writable.so", fs::perms::group_write, fs::perm_options::add);
    fs::copy_file(plugin, dir / "world_writable.so");
    fs::permissions(dir / "world_writable.so", fs::perms::others_write, fs::perm_options::add);
    fs::create_directory(dir / "directory.so");
    std::string expected = "mgdump: refusing " + (dir / "directory.so") + ": not a regular file\n" +
                           "mgdump: refusing " + (dir / "fifo.so") + ": not a regular file\n";
    // Giving a file to another user takes root's rights, so this case and its message are left out
    // of an ordinary user's run.
    if (geteuid() == 0) {
        fs::copy_file(plugin, dir / "foreign.so");
        ASSERT_EQ(chown((dir / "foreign.so").c_str(), 4242, 4242), 0);
        expected += "mgdump: refusing " + (dir / "foreign.so") +
                    ": owned by user 4242, neither root nor the user running mgdump\n";
    }
    expected += "mgdump: refusing " + (dir / "group_writable.so") + ": writable by others than its owner\n" +
                "mgdump: refusing " + (dir / "world_writable.so") + ": writable by others than its owner\n";
    const auto result = run_mgdump({"--plugins", dir.path(), "-G", "plugins"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.err, expected);
    // The refusals do not fail the run, and the one module listed is the usual megaco.so, since
    // none of the files made here has that name.
    EXPECT_EQ(result.out, "megaco\t0.0.2\tmegaco.so\n");

    // A directory others may write is refused whole.
    fs::permissions(dir.path(), fs::perms::others_write, fs::perm_options::add);
    // One message and nothing more: the files inside, each refused by name a moment ago, are no
    // longer looked at.
    EXPECT_EQ(run_mgdump({"--plugins", dir.path(), "-G", "plugins"}).err,
              "mgdump: refusing plug-in directory " + dir.path() + ": writable by others than its owner\n");
}

TEST(PluginLoading, ExportsAreCheckedBeforeAnyCodeRuns) {
    TempDirectory dir;
    fs::copy_file(MGDUMP_TEST_CONSTRUCTOR_PROBE, dir / "probe.so");
    const auto result = run_mgdump({"--plugins", dir.path(), "-G", "plugins"});
    EXPECT_EQ(result.exit_code, 0);
    // The exact match also catches anything the library's own code would write to stderr if it
    // were run.
    EXPECT_EQ(result.err,
              "mgdump: skipping " + (dir / "probe.so") + ": not a plug-in (no plugin_reg_handoff export)\n");
}

TEST(PluginLoading, ASecondModuleForTheSameProtocolIsRefused) {
    TempDirectory dir;
    fs::copy_file(plugin, dir / "megaco_copy.so");
    const auto listed = run_mgdump({"--plugins", dir.path(), "-G", "plugins"});
    EXPECT_EQ(listed.err, "mgdump: refusing " + (dir / "megaco_copy.so") +
                              ": protocol 'megaco' (MEGACO) is already registered by " + plugin + "\n");
    EXPECT_EQ(listed.out, "megaco\t0.0.2\tmegaco.so\n");
    // -o reaches the one module in use: no copy keeps the old port bound.
    const auto tables = run_mgdump({"--plugins", dir.path(), "-o", "megaco.udp.txt_port:3000", "-G", "tables"});
    // The text port moves from 2944 to 3000 for UDP alone, so tcp.port 2944 stays. A second
    // registered copy that missed the option would show up here as an extra udp.port 2944 line.
    EXPECT_EQ(tables.out,
              "sctp.ppi\t7\tmegaco\ntcp.port\t2944\tmegaco\ntcp.port\t2945\tmegaco.ber\nudp.port\t2945\tmegaco.ber\n"
              "udp.port\t3000\tmegaco\n");
    // The refused copy must leave no fields behind either: the listing is the same as without the
    // extra directory.
    EXPECT_EQ(run_mgdump({"--plugins", dir.path(), "-G", "fields"}).out, run_mgdump({"-G", "fields"}).out);
}

TEST(PluginLoading, TheTableSizeIsHandedToPlugInsThatAskForIt) {
    TempDirectory dir;
    // One written before the sized start-up is handed the table as before.
    fs::copy_file(MGDUMP_TEST_LEGACY_PROBE, dir / "legacy.so");
    const auto older = run_mgdump({"--plugins", dir.path(), "-G", "protocols"});
    EXPECT_EQ(older.err, "");
    // The probe's protocol in the last line shows that it was accepted and registered, not merely
    // loaded without complaint.
    EXPECT_EQ(older.out,
              "Session Description Protocol\tSDP\tsdp\nMEGACO\tMEGACO\tmegaco\n"
              "MEGACO binary encoding (BER)\tMEGACO/BER\tmegaco.ber\nTable Size Probe\tPROBE\tprobe\n");

    // One that needs more than this host has declines, in its own words,
    // and is not used.
    fs::remove(dir / "legacy.so");
    fs::copy_file(MGDUMP_TEST_GREEDY_PROBE, dir / "greedy.so");
    const auto newer = run_mgdump({"--plugins", dir.path(), "-G", "protocols"});
    EXPECT_EQ(newer.exit_code, 0);
    // The expected text ends in the four characters \x1b, not in an escape byte: a plug-in's words
    // reach the terminal in escaped form.
    EXPECT_EQ(newer.err, "mgdump: refusing " + (dir / "greedy.so") + ": it needs a bigger table\\x1b\n");
    EXPECT_EQ(newer.out,
              "Session Description Protocol\tSDP\tsdp\nMEGACO\tMEGACO\tmegaco\n"
              "MEGACO binary encoding (BER)\tMEGACO/BER\tmegaco.ber\n");
}

TEST(PluginLoading, RelativePluginPathEntriesAreIgnored) {
    // The value splits at its colons into three entries: a bare name, an absolute directory that
    // does not exist, and a relative one ending in an escape byte. Both relative entries are
    // reported before the missing directory, although that one stands between them.
    const auto result = run_mgdump({"-G", "plugins"}, "", {"MGDUMP_PLUGIN_PATH=plugins:/nonexistent/env:./x\x1b"});
    EXPECT_EQ(result.err,
              "mgdump: ignoring MGDUMP_PLUGIN_PATH entry 'plugins': not an absolute directory\n"
              "mgdump: ignoring MGDUMP_PLUGIN_PATH entry './x\\x1b': not an absolute directory\n"
              "mgdump: plug-in directory /nonexistent/env does not exist\n");
}

// Whoever may replace a directory on the way may replace what is in it.
TEST(PluginLoading, EveryDirectoryOnThePathIsChecked) {
    TempDirectory dir;  // 0700 in the sticky /tmp: trusted
    const std::string open_to_all = dir / "open", plugins = dir / "open/plugins", linked = dir / "linked";
    fs::create_directories(plugins);
    fs::permissions(open_to_all, fs::perms::all);  // 0777, not sticky
    fs::copy_file(plugin, plugins + "/elsewhere.so");
    fs::create_directory(linked);
    // The link sits in a directory that passes the checks, but its target lies below the open one,
    // so checking only the path as given would let it through.
    fs::create_symlink(plugins + "/elsewhere.so", linked + "/elsewhere.so");

    const auto under = run_mgdump({"--plugins", plugins, "-G", "plugins"});
    // The message names the directory at fault, here the parent, and not just the one that was
    // asked for.
    EXPECT_EQ(under.err, "mgdump: refusing plug-in directory " + plugins + ": on its path, " + open_to_all +
                             " is writable by others than its owner\n");
    const auto through_link = run_mgdump({"--plugins", linked, "-G", "plugins"});
    EXPECT_EQ(through_link.err, "mgdump: refusing " + linked + "/elsewhere.so: on its path, " + open_to_all +
                                    " is writable by others than its owner\n");
    // Sticky, as /tmp is: no one else may move what is in it.
    fs::permissions(open_to_all, fs::perms::sticky_bit, fs::perm_options::add);
    const auto sticky = run_mgdump({"--plugins", linked, "-G", "plugins"});
    // Being refused as a duplicate proves that the path checks now pass, because the protocol is
    // compared only after them. The message names the link, not its target.
    EXPECT_EQ(sticky.err, "mgdump: refusing " + linked +
                              "/elsewhere.so: protocol 'megaco' (MEGACO) is already "
                              "registered by " +
                              plugin + "\n");
}

TEST(PluginLoading, RelativePluginsDirectoriesAreRefused) {
    // The empty string counts as relative too. Unlike an entry of the environment variable, which
    // is skipped with a message, a bad option value ends the run with exit code 2.
    for (const std::string directory : {"plugins", "./x", ""}) {
        const auto result = run_mgdump({"--plugins", directory, "-G", "plugins"});
        EXPECT_EQ(result.exit_code, 2);
        EXPECT_EQ(result.err, "mgdump: --plugins '" + directory +
                                  "': give an absolute directory; a relative one would load from wherever mgdump "
                                  "is started\n");
    }
}

TEST(ElfSymbols, EntryPointsAreFoundWithoutLoading) {
    // The answers come back in the order of these names. The missing name stands second, so a
    // result that dropped it or shifted the others would not match.
    const std::vector<std::string_view> names{"plugin_init", "no_such_symbol", "version", "plugin_reg_handoff"};
    const auto bytes = contents(plugin);
    const ElfSymbols found = find_dynamic_symbols(bytes.data(), bytes.size(), names);
    EXPECT_EQ(found.error, "");
    EXPECT_EQ(found.defined, (std::vector<bool>{true, false, true, true}));
    // This library has plugin_init and version but no plugin_reg_handoff, which is the very export
    // the loader reports as missing in the test above.
    const auto probe = contents(MGDUMP_TEST_CONSTRUCTOR_PROBE);
    EXPECT_EQ(find_dynamic_symbols(probe.data(), probe.size(), names).defined,
              (std::vector<bool>{true, false, true, false}));
    const std::string text = "#!/bin/sh\n";
    EXPECT_EQ(find_dynamic_symbols(reinterpret_cast<const uint8_t*>(text.data()), text.size(), names).error,
              "not an ELF file");
}

TEST(ElfSymbols, CutOrDamagedFilesAreReadWithinTheirBytes) {
    const std::vector<std::string_view> names{"plugin_init"};
    auto bytes = contents(plugin);
    // Guards against an unreadable plug-in: with no bytes, the loops below would pass without
    // testing anything.
    ASSERT_GT(bytes.size(), 4096u);
    // Every cut: the section headers sit at the end, so each cut loses them.
    for (std::size_t size = 0; size < bytes.size(); size += size < 4096 ? 1 : 61) {
        // Sizes rise one by one to 4096, then in steps of 61 (4096, 4157, 4218), an odd step that
        // makes the cuts fall at changing alignments while keeping the number of rounds small.
        const ElfSymbols found = find_dynamic_symbols(bytes.data(), size, names);
        EXPECT_FALSE(found.error.empty()) << size;
    }
    // Each byte of the ELF and section headers set to 0xff in turn.
    uint64_t section_headers = 0;
    // In a 64-bit ELF header the eight bytes at 0x28 hold the file offset of the section header
    // table. They are read in the host's byte order, so the plug-in must be built for the same
    // one.
    std::memcpy(&section_headers, bytes.data() + 0x28, sizeof section_headers);
    // Covers bytes 0 to 63, the ELF header, then jumps to the section headers and runs to the end
    // of the file. The offset must lie beyond 63, or the jump would go back and the loop never
    // end.
    for (std::size_t at = 0; at < bytes.size(); at = at == 63 ? section_headers : at + 1) {
        const uint8_t kept = bytes[at];
        bytes[at] = 0xff;
        // The result is left unchecked because some damaged bytes do not matter to the lookup;
        // what counts is that the call returns.
        find_dynamic_symbols(bytes.data(), bytes.size(), names);
        // Restored so that each round has exactly one damaged byte and an earlier one can't hide
        // the effect of the next.
        bytes[at] = kept;
    }
}

}  // namespace
}  // namespace mgdump::testing
