// mgdump: options and wiring; the work is done by the host library.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "cli/analysis_options.h"
#include "cli/capture_command.h"
#include "cli/display_filters.h"
#include "cli/merge_command.h"
#include "cli/options.h"
#include "cli/report_options.h"
#include "host/analysis/capture_analysis.h"
#include "host/analysis/tables_sink.h"
#include "host/capture/capture_run.h"
#include "host/capture/link.h"
#include "host/capture/live_capture.h"
#include "host/capture/packet_filter.h"
#include "host/core/echoed_text.h"
#include "host/core/host.h"
#include "host/core/interrupt.h"
#include "host/core/packet.h"
#include "host/core/preferences_file.h"
#include "host/filter/display_filter.h"
#include "host/filter/passing_frames.h"
#include "host/output/capture_ring.h"
#include "host/output/fields_sink.h"
#include "host/output/glossary.h"
#include "host/output/output_sinks.h"
#include "host/output/pcap_writer.h"
#include "host/output/record_sink.h"
#include "host/output/sinks.h"
#include "host/output/writer.h"
#include "host/report/ladder_report_sink.h"
#include "host/run/record_run.h"
#include "host/sdp/sdp.h"

namespace mgdump::cli {
namespace {

// Beside the program (a build tree), then where an install puts them.
std::vector<PluginDirectory> plugin_directories(const Settings& settings) {
    // The flag is false for the two places worked out from the program's own path and true for
    // those named in the environment or with --plugins. With program_directory "/usr/bin" the
    // first two are "/usr/bin/plugins" and "/usr/lib/mgdump/plugins"; when it is empty both are
    // left out.
    std::vector<PluginDirectory> directories;
    if (!settings.program_directory.empty()) {
        const std::filesystem::path program(settings.program_directory);
        directories.push_back({(program / "plugins").string(), false});
        directories.push_back({(program.parent_path() / "lib/mgdump/plugins").string(), false});
    }
    // front() below needs a non-empty entry: split_path_list drops the empty parts of
    // MGDUMP_PLUGIN_PATH before they get here.
    for (const auto& directory : settings.environment_plugin_path) {
        // A relative entry would load from wherever mgdump happens to be started.
        if (directory.front() != '/') {
            warn("ignoring MGDUMP_PLUGIN_PATH entry '" + echoed_text(directory) + "': not an absolute directory");
            continue;
        }
        directories.push_back({directory, true});
    }
    // No test for an absolute path is needed here: check_plugin_directories ends the run with a
    // usage error for a relative or empty one.
    for (const auto& directory : settings.plugin_directories) directories.push_back({directory, true});
    return directories;
}

// More than any transport carries in one message; a bigger file (or
// /dev/zero) is refused before it is read whole.
constexpr std::size_t message_file_limit = std::size_t{16} << 20;

// The whole of a file, or of standard input for "-".
bool read_message_file(const std::string& name, std::vector<uint8_t>& bytes, std::string& error) {
    // run_messages hands in the same vector for each file, so what the last one left must go
    // first. After a false return it may hold part of a file.
    bytes.clear();
    std::FILE* file = name == "-" ? stdin : std::fopen(name.c_str(), "rb");
    if (!file) {
        error = std::strerror(errno);
        return false;
    }
    // Holds null for standard input, and unique_ptr does not call its deleter on null: stdin stays
    // open, while a named file is closed on every return.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(name == "-" ? nullptr : file, std::fclose);
    uint8_t chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        // Tested before the chunk is added, so the vector never grows past the limit: exactly
        // 16777216 bytes are accepted, one more is refused.
        if (bytes.size() + got > message_file_limit) {
            error = "larger than 16 MiB, too large for one message";
            return false;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    // fread gives 0 both at the end and on an error; only ferror tells them apart. A directory,
    // for one, can be opened on Linux and fails at the first read. An empty file is no error and
    // returns true with no bytes.
    if (std::ferror(file)) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

// Dissects each file as one message with the dissector bound to settings.port. A file that cannot
// be read costs the exit status but not the files after it; a failed write ends the loop.
int run_messages(const Settings& settings, Host& host, const DisplayFilters& filters) {
    filter::DisplayFilter* display_filter = filters.display.get();
    mg_dissector_handle* handle = host.tables().lookup("udp.port", settings.port);
    if (!handle) {
        warn("no dissector is bound to udp.port " + std::to_string(settings.port) +
             " (is the plug-in loaded? see mgdump -G plugins)");
        return exit_failure;
    }
    OutputWriter writer(stdout);
    RecordSinks sinks;
    auto output = open_output(settings, host, writer, ListStyle::message, false);
    if (!output) {
        warn(output.error());
        return exit_usage;
    }
    sinks.add(std::move(*output));
    // What the sinks and the filters need of a dissection is added up and must reach the host
    // before the first packet. A sink added after this point would not be counted.
    DissectionNeeds needs = sinks.needs();
    needs.add(filters.needs());
    needs.apply_to(host);

    int status = exit_success;
    PacketRecord packet;
    std::vector<uint8_t> bytes;
    uint64_t number = 0;
    for (const auto& name : settings.message_files) {
        std::string error;
        if (!read_message_file(name, bytes, error)) {
            warn("cannot read " + name + ": " + error);
            status = exit_failure;
            continue;
        }
        host.begin_packet();
        packet.clear();
        // Counted before the filter is asked, so a message that does not pass leaves a gap, while
        // an unreadable file takes no number: of a, b and c, with a unreadable and b filtered out,
        // c is shown as 2.
        packet.frame.number = ++number;
        packet.frame.file = name;
        // The limit in read_message_file keeps the size within uint32_t here and within int in the
        // call of dissect.
        packet.frame.length = static_cast<uint32_t>(bytes.size());
        packet.frame.dstport = settings.port;
        MessageResult& message = packet.next_message();
        host.dissect(handle, bytes.data(), static_cast<int>(bytes.size()), "UDP", needs.tree, message);
        if (!display_filter || display_filter->passes(packet)) sinks.write(packet);
        if (settings.line_buffered) writer.flush();
        if (writer.failed()) break;
    }
    // Reached after a break too. The sinks finish before the last flush, so that whatever they
    // still put into the writer goes out with it and is covered by the test of failed() below.
    for (const auto& failure : sinks.finish()) {
        warn(failure);
        status = exit_failure;
    }
    writer.flush();
    for (const auto& note : filters.undecided_notes(settings, "message")) warn(note);
    if (writer.failed()) {
        warn(std::string("cannot write the output: ") + std::strerror(writer.error()));
        return exit_failure;
    }
    return status;
}

// Flushes a listing; a failed write is said, not only counted in the exit status.
int finish_output(OutputWriter& writer) {
    writer.flush();
    if (!writer.failed()) return exit_success;
    warn(std::string("cannot write the output: ") + std::strerror(writer.error()));
    return exit_failure;
}

// Prints lines such as "1. eth0 (Ethernet) [up, running]"; an empty description or flag list
// leaves out its brackets. The numbers start at 1 and follow the order of list_interfaces.
int list_capture_interfaces() {
    const auto interfaces = capture::list_interfaces();
    if (!interfaces) {
        warn("cannot list the interfaces: " + interfaces.error());
        return exit_failure;
    }
    OutputWriter writer(stdout);
    int number = 0;
    for (const auto& interface : *interfaces) {
        fmt::format_to(std::back_inserter(writer.buffer()), "{}. {}", ++number, interface.name);
        if (!interface.description.empty())
            fmt::format_to(std::back_inserter(writer.buffer()), " ({})", interface.description);
        if (!interface.flags.empty()) {
            std::string flags;
            for (const auto& flag : interface.flags) flags += (flags.empty() ? "" : ", ") + flag;
            fmt::format_to(std::back_inserter(writer.buffer()), " [{}]", flags);
        }
        writer.put('\n');
    }
    return finish_output(writer);
}

// Dissectors and fields are registered first, then the preferences are applied, and the display
// filters are compiled against the registry last. -G comes after the preferences, so a bad
// preference ends a listing too.
int run(const Settings& settings) {
    // Statistics files alone: no plug-in, no capture.
    if (!settings.analysis.merge_files.empty()) return run_merge(settings);
    Host host;
    register_sdp_dissector(host);
    std::vector<std::string> warnings;
    const auto directories = plugin_directories(settings);
    host.load_plugins(directories, warnings);
    for (const auto& warning : warnings) warn(warning);
    // After the plug-ins' own fields, so listed after them.
    const auto generated = analysis::GeneratedFields::register_in(host.registry());
    // False for -G and -D, which can do their work without a plug-in, and also when no input was
    // given, so that the usage error near the end is said instead.
    const bool dissects =
        settings.glossary.empty() && !settings.list_interfaces &&
        (!settings.read_file.empty() || !settings.interface.empty() || !settings.message_files.empty());
    if (dissects && host.plugins().loaded().empty()) {
        std::string looked;
        for (const auto& directory : directories) looked += (looked.empty() ? "" : ", ") + directory.path;
        warn("no plug-in loaded to dissect with (looked in " + (looked.empty() ? "no directory" : looked) + ")");
        return exit_failure;
    }

    std::vector<std::string> preferences;
    if (!settings.preferences_file.empty()) {
        auto saved =
            read_preferences_file(settings.preferences_file, settings.preferences_file_required, host.preferences());
        if (!saved) {
            warn(saved.error().message);
            return saved.error().in_the_file ? exit_usage : exit_failure;
        }
        preferences = std::move(*saved);
    }
    // The -o settings go behind the saved ones, so the command line is applied last.
    preferences.insert(preferences.end(), settings.preferences.begin(), settings.preferences.end());
    if (auto error = host.apply_preferences(preferences)) {
        warn(*error);
        return exit_usage;
    }
    if (!settings.glossary.empty()) {
        OutputWriter writer(stdout);
        write_glossary(settings.glossary, host, writer);
        return finish_output(writer);
    }
    if (settings.list_interfaces) return list_capture_interfaces();
    DisplayFilters filters;
    if (auto problem = compile_display_filters(settings, host.registry(), generated, filters)) {
        warn(*problem);
        return exit_usage;
    }
    if (!settings.read_file.empty() || !settings.interface.empty())
        return run_capture(settings, host, generated, filters);
    if (settings.message_files.empty()) {
        warn("nothing to dissect: give -r FILE, -i IFACE or -m FILE (see mgdump --help)");
        return exit_usage;
    }
    return run_messages(settings, host, filters);
}

}  // namespace
}  // namespace mgdump::cli

int main(int argc, char** argv) {
    int exit_code = 0;
    // exit_code counts only when no settings come back, as after --help or a usage error.
    auto settings = mgdump::cli::parse_options(argc, argv, exit_code);
    if (!settings) return exit_code;
    try {
        return mgdump::cli::run(*settings);
    } catch (const std::exception& failure) {
        std::cerr << "mgdump: " << failure.what() << '\n';
        return mgdump::cli::exit_failure;
    }
}
