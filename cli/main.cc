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

void warn(const std::string& message) { std::cerr << "mgdump: " << message << '\n'; }

// Filters are often longer than other echoed values; still one line.
constexpr std::size_t filter_echo_limit = 240;

// Beside the program (a build tree), then where an install puts them.
std::vector<PluginDirectory> plugin_directories(const Settings& settings) {
    std::vector<PluginDirectory> directories;
    if (!settings.program_directory.empty()) {
        const std::filesystem::path program(settings.program_directory);
        directories.push_back({(program / "plugins").string(), false});
        directories.push_back({(program.parent_path() / "lib/mgdump/plugins").string(), false});
    }
    for (const auto& directory : settings.environment_plugin_path) {
        // A relative entry would load from wherever mgdump happens to be started.
        if (directory.front() != '/') {
            warn("ignoring MGDUMP_PLUGIN_PATH entry '" + echoed_text(directory) + "': not an absolute directory");
            continue;
        }
        directories.push_back({directory, true});
    }
    for (const auto& directory : settings.plugin_directories) directories.push_back({directory, true});
    return directories;
}

// More than any transport carries in one message; a bigger file (or
// /dev/zero) is refused before it is read whole.
constexpr std::size_t message_file_limit = std::size_t{16} << 20;

// The whole of a file, or of standard input for "-".
bool read_message_file(const std::string& name, std::vector<uint8_t>& bytes, std::string& error) {
    bytes.clear();
    std::FILE* file = name == "-" ? stdin : std::fopen(name.c_str(), "rb");
    if (!file) {
        error = std::strerror(errno);
        return false;
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(name == "-" ? nullptr : file, std::fclose);
    uint8_t chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
        if (bytes.size() + got > message_file_limit) {
            error = "larger than 16 MiB, too large for one message";
            return false;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    if (std::ferror(file)) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

// The output format's sink as the command line asked for it.
Expected<std::unique_ptr<RecordSink>> open_output(const Settings& settings, const Host& host, OutputWriter& writer,
                                                  ListStyle style, bool nanoseconds) {
    OutputRequest request;
    request.format = settings.format;
    request.style = style;
    request.detail = settings.detail;
    if (!settings.time_format.empty()) request.text.time = parse_time_format(settings.time_format);
    request.text.nanoseconds = nanoseconds;
    request.text.whole_values = settings.whole_values;
    request.text.list_commands = settings.list_commands;
    request.text.message_text = settings.message_text;
    request.text.hex = settings.hex_dump_ascii ? HexDump::hex_and_ascii
                       : settings.hex_dump     ? HexDump::hex
                                               : HexDump::none;
    request.fields = settings.fields;
    request.fields_settings = settings.fields_settings;
    return make_output_sink(request, host.registry(), writer);
}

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
        packet.frame.number = ++number;
        packet.frame.file = name;
        packet.frame.length = static_cast<uint32_t>(bytes.size());
        packet.frame.dstport = settings.port;
        MessageResult& message = packet.next_message();
        host.dissect(handle, bytes.data(), static_cast<int>(bytes.size()), "UDP", needs.tree, message);
        if (!display_filter || display_filter->passes(packet)) sinks.write(packet);
        if (settings.line_buffered) writer.flush();
        if (writer.failed()) break;
    }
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

std::atomic<bool> stop_requested{false};
std::atomic<int> stop_signal{0};  // the first signal that asked to stop

std::atomic<int> end_signal{0};  // a signal while the tables, files, ladder and report are made

extern "C" void request_stop(int signal) {
    int none = 0;
    stop_signal.compare_exchange_strong(none, signal);
    stop_requested.store(true);
    end_signal.store(signal);
    request_interrupt();
}

// Ctrl-C ends a capture cleanly: the output is finished, the JSON array
// closed. A closed terminal (SIGHUP) is one more way of being asked to stop.
void catch_stop_signals() {
    struct sigaction action {};
    action.sa_handler = request_stop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no restart: a blocked read returns and the loop sees the flag
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

const char* signal_name(int signal) {
    switch (signal) {
        case SIGINT: return "SIGINT";
        case SIGTERM: return "SIGTERM";
        case SIGHUP: return "SIGHUP";
        default: return "a signal";
    }
}

// The regular file a path ("-": the descriptor of standard input or
// output) names, to see whether -w would destroy what -r reads. Pipes,
// terminals and devices name none: reading and writing one is no harm.
std::optional<std::pair<dev_t, ino_t>> regular_file(const std::string& path, int standard_fd) {
    struct stat status {};
    if ((path == "-" ? fstat(standard_fd, &status) : stat(path.c_str(), &status)) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return std::pair{status.st_dev, status.st_ino};
}

bool same_file(const std::string& read_file, const std::string& write_file) {
    const auto input = regular_file(read_file, STDIN_FILENO);
    return input && input == regular_file(write_file, STDOUT_FILENO);
}

// Flushes a listing; a failed write is said, not only counted in the exit status.
int finish_output(OutputWriter& writer) {
    writer.flush();
    if (!writer.failed()) return exit_success;
    warn(std::string("cannot write the output: ") + std::strerror(writer.error()));
    return exit_failure;
}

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

// -i 2 means the second interface -D lists, as with tcpdump; a name is
// taken as it is.
std::optional<std::string> interface_named(const std::string& given, std::string& error) {
    if (given.empty() || given.size() > 9 || given.find_first_not_of("0123456789") != std::string::npos) return given;
    const auto interfaces = capture::list_interfaces();
    if (!interfaces) {
        error = "cannot list the interfaces to find number " + given + ": " + interfaces.error();
        return std::nullopt;
    }
    const auto number = std::stoul(given);
    if (number < 1 || number > interfaces->size()) {
        error = fmt::format("no interface number {}: -D lists {}", given, interfaces->size());
        return std::nullopt;
    }
    return (*interfaces)[number - 1].name;
}

// The highest frame number a source has handed out: how many frames a
// capture file held, messages or not, for the statistics file.
class FrameCountingSource : public capture::CaptureSource {
public:
    explicit FrameCountingSource(std::unique_ptr<capture::CaptureSource> inner) : inner_(std::move(inner)) {}
    capture::ReadStatus next(capture::CaptureFrame& frame, std::string& problem) override {
        const capture::ReadStatus status = inner_->next(frame, problem);
        if (status == capture::ReadStatus::frame || status == capture::ReadStatus::damaged)
            frames_ = std::max(frames_, frame.number);
        return status;
    }
    const std::string& name() const override { return inner_->name(); }
    bool nanosecond_precision() const override { return inner_->nanosecond_precision(); }
    bool live() const override { return inner_->live(); }
    uint64_t frames() const { return frames_; }

private:
    std::unique_ptr<capture::CaptureSource> inner_;
    uint64_t frames_ = 0;
};

int run_capture(const Settings& settings, Host& host, const std::optional<analysis::GeneratedFields>& generated,
                const DisplayFilters& filters) {
    filter::DisplayFilter* display_filter = filters.display.get();
    const bool live = !settings.interface.empty();
    if (!settings.capture_filter.empty()) {
        if (auto error = capture::PacketFilter(settings.capture_filter).check()) {
            warn("bad capture filter '" + echoed_text(settings.capture_filter, filter_echo_limit) +
                 "': " + echoed_text(*error, filter_echo_limit));
            return exit_usage;
        }
    }
    if (!live && !settings.write_file.empty() && same_file(settings.read_file, settings.write_file)) {
        warn("-w " + (settings.write_file == "-" ? std::string("- (standard output)") : settings.write_file) +
             " would overwrite the file being read" + (settings.read_file == "-" ? " on standard input" : ""));
        return exit_usage;
    }

    std::string error;
    std::unique_ptr<capture::CaptureSource> source;
    std::string interface;
    capture::LiveCaptureSource* live_source = nullptr;
    // Set once the output exists; a live capture flushes it whenever it
    // has caught up with the traffic.
    std::function<bool()> flush_output;
    // With -w and nothing printed, a running count on a terminal.
    const bool count_frames = live && !settings.write_file.empty() && settings.write_file != "-" &&
                              !settings.print_while_writing && isatty(STDERR_FILENO);
    bool count_shown = false;
    if (live) {
        const auto named = interface_named(settings.interface, error);
        if (!named) {
            warn(error);
            return exit_failure;
        }
        interface = *named;
        capture::LiveOptions options;
        options.interface = interface;
        options.filter = settings.capture_filter;
        options.promiscuous = settings.promiscuous;
        options.duration_seconds = settings.duration;
        options.buffer_kib = settings.buffer_kib;
        options.stop = &stop_requested;
        options.idle = [&] { return !flush_output || flush_output(); };
        if (count_frames) {
            options.progress = [&](uint64_t frames, bool last) {
                std::cerr << "\rGot " << frames << (last ? "\n" : "") << std::flush;
                count_shown = !last;
            };
        }
        std::vector<std::string> warnings;
        auto opened = capture::open_live_capture(options, warnings);
        for (const auto& warning : warnings) warn(warning);
        if (!opened) {
            warn("cannot capture on " + interface + ": " + opened.error());
            return exit_failure;
        }
        live_source = opened->get();
        source = std::move(*opened);
    } else {
        auto opened = capture::open_capture_file(settings.read_file);
        if (!opened) {
            warn((settings.read_file == "-" ? std::string("standard input") : settings.read_file) + ": " +
                 opened.error());
            return exit_failure;
        }
        source = std::move(*opened);
    }

    // Only the statistics file needs the count: no extra call a frame otherwise.
    FrameCountingSource* counted = nullptr;
    if (!live && !settings.analysis.stats_json.empty()) {
        auto counting = std::make_unique<FrameCountingSource>(std::move(source));
        counted = counting.get();
        source = std::move(counting);
    }

    std::unique_ptr<CaptureRing> pcap;
    if (!settings.write_file.empty()) {
        const CaptureFileFormat format = settings.write_format.empty() ? capture_format_of_name(settings.write_file)
                                         : settings.write_format == "pcapng" ? CaptureFileFormat::pcapng
                                                                             : CaptureFileFormat::pcap;
        auto opened = CaptureRing::open(settings.write_file, source->nanosecond_precision(), format, settings.ring);
        if (!opened) {
            warn("cannot write " + settings.write_file + ": " + opened.error());
            return exit_failure;
        }
        pcap = std::move(*opened);
    }
    const bool print = (settings.write_file.empty() || settings.print_while_writing) && !settings.analysis.quiet;
    for (const auto& note : analysis_notes(settings)) warn(note);
    OutputWriter writer(stdout);
    RecordSinks sinks;
    if (print) {
        auto output = open_output(settings, host, writer, ListStyle::capture, source->nanosecond_precision());
        if (!output) {
            warn(output.error());
            return exit_usage;
        }
        sinks.add(std::move(*output));
    }
    const DissectionNeeds shown = sinks.needs();
    const bool shows_generated = shown.generated || std::any_of(shown.fields.begin(), shown.fields.end(), [&](int id) {
                                     return generated && generated->is_generated(id);
                                 });
    std::unique_ptr<analysis::CaptureAnalysis> tracking;
    if (generated && (analysis_asked(settings) || shows_generated || filters.tests_generated_fields))
        tracking = make_capture_analysis(settings, host, *generated, source->nanosecond_precision(),
                                         filters.statistic_tests());
    // The tables, then the pictures: they end in that order, after the packets.
    if (tracking)
        sinks.add(std::make_unique<analysis::TablesSink>(*tracking, writer, !settings.analysis.statistics.empty()));
    const bool drawing = tracking && settings.report.wanted();
    if (drawing)
        sinks.add(std::make_unique<report::LadderReportSink>(
            ladder_report_options(settings, source->nanosecond_precision()), host, *tracking, writer));

    if (live)
        warn("capturing on " + interface +
             (settings.capture_filter.empty()
                  ? ""
                  : ", filter '" + echoed_text(settings.capture_filter, filter_echo_limit) + "'"));
    catch_stop_signals();

    capture::CaptureRunOptions options;
    options.filter = settings.capture_filter;
    DissectionNeeds needs = sinks.needs();
    needs.add(filters.needs());
    needs.apply_to(host);
    options.pipeline.with_tree = needs.tree;
    options.pipeline.list_unclaimed = settings.all_frames;
    options.pipeline.describe_frames = needs.frame_summary;
    options.max_frames = settings.max_frames;
    options.pipeline.limits.max_held_bytes = settings.reassembly_memory;
    options.pipeline.limits.timeout_seconds = settings.reassembly_timeout;

    run::RecordRun record_run;
    record_run.analysis = tracking.get();
    record_run.display_filter = display_filter;
    record_run.sinks = &sinks;
    record_run.writer = &writer;
    record_run.capture_file = pcap.get();
    record_run.line_buffered = settings.line_buffered;
    record_run.held_frame_bytes = settings.reassembly_memory;
    record_run.stop = &stop_requested;
    record_run.report = [&](const std::string& line) {
        // What was printed before the problem reaches the terminal first.
        writer.flush();
        if (count_shown) std::cerr << '\n';
        count_shown = false;
        warn(line);
    };
    flush_output = [&] {
        writer.flush();
        if (pcap) pcap->flush();
        return !run::output_failed(record_run);
    };

    if (tracking && settings.analysis.two_pass) {
        if (auto failed = run::run_first_pass(host, settings.read_file, options, &stop_requested, *tracking)) {
            warn(settings.read_file + ": " + *failed);
            return exit_failure;
        }
    }
    const run::RecordRunResult result = run::run_records(host, *source, options, record_run);
    int exit_code = result.status == capture::RunStatus::complete ? exit_success : exit_failure;
    std::optional<capture::LiveStatistics> live_counts;
    if (live_source) live_counts = live_source->finish();
    analysis::CaptureLoss loss = run::capture_loss(result.drops, live_counts ? &*live_counts : nullptr);
    const std::vector<std::string> live_lines =
        live_counts ? capture::describe(*live_counts) : std::vector<std::string>{};
    // Stopping a live capture is how it ends; a capture file stopped before
    // its end leaves everything written from it short.
    const int interrupted = live ? 0 : stop_signal.load();
    if (interrupted) {
        loss.interrupted = signal_name(interrupted);
        loss.notes.insert(loss.notes.begin(), std::string("interrupted by ") + loss.interrupted +
                                                  " before the end of the capture: everything here is cut short");
        exit_code = 128 + interrupted;
    }
    if (tracking) {
        if (counted) tracking->set_frames_read(counted->frames());
        tracking->set_loss(loss);
    }
    // A signal from here on stops the tables, the statistics file, the
    // ladder and the report where they are; none is written half-made.
    end_signal.store(0);
    arm_interrupt();
    try {
        for (const auto& failure : sinks.finish()) {
            warn(failure);
            exit_code = exit_failure;
        }
    } catch (const Interrupted&) {
        writer.flush();
        const int signal = end_signal.load();
        warn(std::string("interrupted by ") + signal_name(signal) +
             " after the capture was read: the tables, statistics file, ladder or report not yet "
             "written are left out");
        exit_code = 128 + signal;
    }
    writer.flush();
    if (writer.failed()) {
        warn(std::string("cannot write the output: ") + std::strerror(writer.error()));
        exit_code = exit_failure;
    }
    if (pcap && !pcap->close(capture::link_type::ethernet)) {
        warn("cannot write " + pcap->name() + ": " + std::strerror(pcap->error()));
        exit_code = exit_failure;
    }
    for (const auto& note : filters.undecided_notes(settings, "frame")) warn(note);
    // As tcpdump ends: what was captured and what the kernel dropped.
    for (const auto& line : live_lines) std::cerr << line << '\n';
    if (interrupted) {
        std::vector<std::string> cut{"the output"};
        if (tracking && (!settings.analysis.statistics.empty() || !settings.analysis.stats_json.empty()))
            cut.push_back("the statistics");
        if (drawing) cut.push_back("the report");
        std::string listed;
        for (std::size_t i = 0; i < cut.size(); ++i)
            listed += (i == 0 ? "" : i + 1 == cut.size() ? " and " : ", ") + cut[i];
        warn(source->name() + ": interrupted by " + loss.interrupted + " before the end of the capture; " + listed +
             (cut.size() == 1 ? " is" : " are") + " cut short");
    }
    return exit_code;
}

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
    auto settings = mgdump::cli::parse_options(argc, argv, exit_code);
    if (!settings) return exit_code;
    try {
        return mgdump::cli::run(*settings);
    } catch (const std::exception& failure) {
        std::cerr << "mgdump: " << failure.what() << '\n';
        return mgdump::cli::exit_failure;
    }
}
