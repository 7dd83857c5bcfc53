#include "cli/capture_command.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cli/analysis_options.h"
#include "cli/options.h"
#include "cli/report_options.h"
#include "host/analysis/capture_analysis.h"
#include "host/analysis/tables_sink.h"
#include "host/capture/live_capture.h"
#include "host/capture/packet_filter.h"
#include "host/core/echoed_text.h"
#include "host/core/interrupt.h"
#include "host/output/capture_ring.h"
#include "host/output/output_sinks.h"
#include "host/report/ladder_report_sink.h"
#include "host/run/record_run.h"

namespace mgdump::cli {

namespace {

// Filters are often longer than other echoed values; still one line.
constexpr std::size_t filter_echo_limit = 240;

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

// One run over a capture file or a live interface: what the command line
// asked for opened, the sinks wired, the records run through them, and the
// end said. Each step stops the run with an exit code when it cannot go on.
class CaptureCommand {
public:
    CaptureCommand(const Settings& settings, Host& host, const std::optional<analysis::GeneratedFields>& generated,
                   const DisplayFilters& filters)
        : settings_(settings), host_(host), generated_(generated), filters_(filters) {}

    int run() {
        if (auto stop = refused()) return *stop;
        if (auto stop = open_input()) return *stop;
        if (auto stop = open_written_file()) return *stop;
        if (auto stop = wire_sinks()) return *stop;
        if (live())
            warn("capturing on " + interface_ +
                 (settings_.capture_filter.empty()
                      ? ""
                      : ", filter '" + echoed_text(settings_.capture_filter, filter_echo_limit) + "'"));
        catch_stop_signals();
        const capture::CaptureRunOptions options = run_options();
        const run::RecordRun record_run = records_run();
        flush_output_ = [this, &record_run] {
            writer_.flush();
            if (pcap_) pcap_->flush();
            return !run::output_failed(record_run);
        };
        if (tracking_ && settings_.analysis.two_pass) {
            if (auto failed = run::run_first_pass(host_, settings_.read_file, options, &stop_requested, *tracking_)) {
                warn(settings_.read_file + ": " + *failed);
                return exit_failure;
            }
        }
        return finish(run::run_records(host_, *source_, options, record_run));
    }

private:
    bool live() const { return !settings_.interface.empty(); }

    // What is refused before anything is opened.
    std::optional<int> refused() const {
        if (!settings_.capture_filter.empty()) {
            if (auto error = capture::PacketFilter(settings_.capture_filter).check()) {
                warn("bad capture filter '" + echoed_text(settings_.capture_filter, filter_echo_limit) +
                     "': " + echoed_text(*error, filter_echo_limit));
                return exit_usage;
            }
        }
        if (!live() && !settings_.write_file.empty() && same_file(settings_.read_file, settings_.write_file)) {
            warn("-w " + (settings_.write_file == "-" ? std::string("- (standard output)") : settings_.write_file) +
                 " would overwrite the file being read" + (settings_.read_file == "-" ? " on standard input" : ""));
            return exit_usage;
        }
        return std::nullopt;
    }

    std::optional<int> open_input() {
        if (live()) {
            if (auto stop = open_interface()) return stop;
        } else {
            auto opened = capture::open_capture_file(settings_.read_file);
            if (!opened) {
                warn((settings_.read_file == "-" ? std::string("standard input") : settings_.read_file) + ": " +
                     opened.error());
                return exit_failure;
            }
            source_ = std::move(*opened);
        }
        // Only the statistics file needs the count: no extra call a frame otherwise.
        if (!live() && !settings_.analysis.stats_json.empty()) {
            auto counting = std::make_unique<FrameCountingSource>(std::move(source_));
            counted_ = counting.get();
            source_ = std::move(counting);
        }
        return std::nullopt;
    }

    std::optional<int> open_interface() {
        std::string error;
        const auto named = interface_named(settings_.interface, error);
        if (!named) {
            warn(error);
            return exit_failure;
        }
        interface_ = *named;
        capture::LiveOptions options;
        options.interface = interface_;
        options.filter = settings_.capture_filter;
        options.promiscuous = settings_.promiscuous;
        options.duration_seconds = settings_.duration;
        options.buffer_kib = settings_.buffer_kib;
        options.stop = &stop_requested;
        // The output, once it exists, is flushed whenever the capture has
        // caught up with the traffic.
        options.idle = [this] { return !flush_output_ || flush_output_(); };
        // With -w and nothing printed, a running count on a terminal.
        if (!settings_.write_file.empty() && settings_.write_file != "-" && !settings_.print_while_writing &&
            isatty(STDERR_FILENO)) {
            options.progress = [this](uint64_t frames, bool last) {
                std::cerr << "\rGot " << frames << (last ? "\n" : "") << std::flush;
                count_shown_ = !last;
            };
        }
        std::vector<std::string> warnings;
        auto opened = capture::open_live_capture(options, warnings);
        for (const auto& warning : warnings) warn(warning);
        if (!opened) {
            warn("cannot capture on " + interface_ + ": " + opened.error());
            return exit_failure;
        }
        live_source_ = opened->get();
        source_ = std::move(*opened);
        return std::nullopt;
    }

    std::optional<int> open_written_file() {
        if (settings_.write_file.empty()) return std::nullopt;
        const CaptureFileFormat format = settings_.write_format.empty() ? capture_format_of_name(settings_.write_file)
                                         : settings_.write_format == "pcapng" ? CaptureFileFormat::pcapng
                                                                              : CaptureFileFormat::pcap;
        auto opened = CaptureRing::open(settings_.write_file, source_->nanosecond_precision(), format, settings_.ring);
        if (!opened) {
            warn("cannot write " + settings_.write_file + ": " + opened.error());
            return exit_failure;
        }
        pcap_ = std::move(*opened);
        return std::nullopt;
    }

    // The output, then the tables, then the ladder and the report: they end
    // in that order, after the packets.
    std::optional<int> wire_sinks() {
        const bool print = (settings_.write_file.empty() || settings_.print_while_writing) && !settings_.analysis.quiet;
        for (const auto& note : analysis_notes(settings_)) warn(note);
        if (print) {
            auto output = open_output(settings_, host_, writer_, ListStyle::capture, source_->nanosecond_precision());
            if (!output) {
                warn(output.error());
                return exit_usage;
            }
            sinks_.add(std::move(*output));
        }
        const DissectionNeeds shown = sinks_.needs();
        const bool shows_generated =
            shown.generated || std::any_of(shown.fields.begin(), shown.fields.end(),
                                           [&](int id) { return generated_ && generated_->is_generated(id); });
        if (generated_ && (analysis_asked(settings_) || shows_generated || filters_.tests_generated_fields))
            tracking_ = make_capture_analysis(settings_, host_, *generated_, source_->nanosecond_precision(),
                                              filters_.statistic_tests());
        if (tracking_)
            sinks_.add(std::make_unique<analysis::TablesSink>(*tracking_, writer_,
                                                              !settings_.analysis.statistics.empty(),
                                                              shows_generated || filters_.tests_generated_fields));
        drawing_ = tracking_ && settings_.report.wanted();
        if (drawing_)
            sinks_.add(std::make_unique<report::LadderReportSink>(
                ladder_report_options(settings_, source_->nanosecond_precision()), host_, *tracking_, writer_));
        return std::nullopt;
    }

    // The dissection the sinks and -Y need, and no more.
    capture::CaptureRunOptions run_options() {
        capture::CaptureRunOptions options;
        options.filter = settings_.capture_filter;
        DissectionNeeds needs = sinks_.needs();
        needs.add(filters_.needs());
        needs.apply_to(host_);
        options.pipeline.with_tree = needs.tree;
        options.pipeline.list_unclaimed = settings_.all_frames;
        options.pipeline.describe_frames = needs.frame_summary;
        options.max_frames = settings_.max_frames;
        options.pipeline.limits.max_held_bytes = settings_.reassembly_memory;
        options.pipeline.limits.timeout_seconds = settings_.reassembly_timeout;
        return options;
    }

    run::RecordRun records_run() {
        run::RecordRun record_run;
        record_run.analysis = tracking_.get();
        record_run.display_filter = filters_.display.get();
        record_run.sinks = &sinks_;
        record_run.writer = &writer_;
        record_run.capture_file = pcap_.get();
        record_run.line_buffered = settings_.line_buffered;
        record_run.held_frame_bytes = settings_.reassembly_memory;
        record_run.stop = &stop_requested;
        record_run.report = [this](const std::string& line) {
            // What was printed before the problem reaches the terminal first.
            writer_.flush();
            if (count_shown_) std::cerr << '\n';
            count_shown_ = false;
            warn(line);
        };
        return record_run;
    }

    int finish(const run::RecordRunResult& result) {
        int exit_code = result.status == capture::RunStatus::complete ? exit_success : exit_failure;
        std::optional<capture::LiveStatistics> live_counts;
        if (live_source_) live_counts = live_source_->finish();
        analysis::CaptureLoss loss = run::capture_loss(result.drops, live_counts ? &*live_counts : nullptr);
        // Stopping a live capture is how it ends; a capture file stopped before
        // its end leaves everything written from it short.
        const int interrupted = live() ? 0 : stop_signal.load();
        if (interrupted) {
            loss.interrupted = signal_name(interrupted);
            loss.notes.insert(loss.notes.begin(), std::string("interrupted by ") + loss.interrupted +
                                                      " before the end of the capture: everything here is cut short");
            exit_code = 128 + interrupted;
        }
        if (tracking_) {
            if (counted_) tracking_->set_frames_read(counted_->frames());
            tracking_->set_loss(loss);
        }
        if (auto stopped = finish_sinks()) exit_code = *stopped;
        writer_.flush();
        if (writer_.failed()) {
            warn(std::string("cannot write the output: ") + std::strerror(writer_.error()));
            exit_code = exit_failure;
        }
        if (pcap_ && !pcap_->close(capture::link_type::ethernet)) {
            warn("cannot write " + pcap_->name() + ": " + std::strerror(pcap_->error()));
            exit_code = exit_failure;
        }
        for (const auto& note : filters_.undecided_notes(settings_, "frame")) warn(note);
        // As tcpdump ends: what was captured and what the kernel dropped.
        if (live_counts)
            for (const auto& line : capture::describe(*live_counts)) std::cerr << line << '\n';
        if (interrupted) say_cut_short(loss.interrupted);
        return exit_code;
    }

    // A signal from here on stops the tables, the statistics file, the
    // ladder and the report where they are; none is written half-made. The
    // exit code when something failed or was interrupted.
    std::optional<int> finish_sinks() {
        end_signal.store(0);
        arm_interrupt();
        std::optional<int> exit_code;
        try {
            for (const auto& failure : sinks_.finish()) {
                warn(failure);
                exit_code = exit_failure;
            }
        } catch (const Interrupted&) {
            writer_.flush();
            const int signal = end_signal.load();
            warn(std::string("interrupted by ") + signal_name(signal) +
                 " after the capture was read: the tables, statistics file, ladder or report not yet "
                 "written are left out");
            exit_code = 128 + signal;
        }
        return exit_code;
    }

    void say_cut_short(const std::string& signal) const {
        std::vector<std::string> cut{"the output"};
        if (tracking_ && (!settings_.analysis.statistics.empty() || !settings_.analysis.stats_json.empty()))
            cut.push_back("the statistics");
        if (drawing_) cut.push_back("the report");
        std::string listed;
        for (std::size_t i = 0; i < cut.size(); ++i)
            listed += (i == 0 ? "" : i + 1 == cut.size() ? " and " : ", ") + cut[i];
        warn(source_->name() + ": interrupted by " + signal + " before the end of the capture; " + listed +
             (cut.size() == 1 ? " is" : " are") + " cut short");
    }

    const Settings& settings_;
    Host& host_;
    const std::optional<analysis::GeneratedFields>& generated_;
    const DisplayFilters& filters_;
    std::unique_ptr<capture::CaptureSource> source_;
    capture::LiveCaptureSource* live_source_ = nullptr;
    FrameCountingSource* counted_ = nullptr;
    std::string interface_;
    std::unique_ptr<CaptureRing> pcap_;
    OutputWriter writer_{stdout};
    // Before the sinks, which read it until they are gone.
    std::unique_ptr<analysis::CaptureAnalysis> tracking_;
    RecordSinks sinks_;
    bool drawing_ = false;
    std::function<bool()> flush_output_;
    bool count_shown_ = false;
};

}  // namespace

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

int run_capture(const Settings& settings, Host& host, const std::optional<analysis::GeneratedFields>& generated,
                const DisplayFilters& filters) {
    return CaptureCommand(settings, host, generated, filters).run();
}

}  // namespace mgdump::cli
