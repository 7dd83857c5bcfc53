#include "cli/report_options.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "host/analysis/stats_json.h"
#include "host/core/echoed_text.h"
#include "host/core/interrupt.h"
#include "host/output/text_sink.h"
#include "host/output/whole_file.h"
#include "host/report/html_report.h"

namespace mgdump::cli {

namespace {

constexpr std::size_t narrowest_ladder = 40, widest_ladder = 10000;

std::optional<std::size_t> ladder_width(const std::string& text) {
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    if (text.empty() || *end || text[0] == '-' || text[0] == '+' || value < narrowest_ladder || value > widest_ladder)
        return std::nullopt;
    return static_cast<std::size_t>(value);
}

}  // namespace

void add_report_options(CLI::App& app, Settings& settings, std::string& limit) {
    app.add_option("--report", settings.report.file,
                   "Also write one self-contained HTML page to FILE: summary, statistics, response-time "
                   "histograms, the call flow (click an arrow for its message) and the calls by context")
        ->type_name("FILE")
        ->group("Analysis");
    app.add_option("--report-limit", limit,
                   "Messages drawn on the report's call flow (default 2000); the "
                   "tables count every message")
        ->type_name("N")
        ->group("Analysis");
    app.add_option("--width", settings.report.width_text,
                   "Columns the -z megaco,flow ladder is drawn in (40 to 10000); default $COLUMNS, else the "
                   "terminal's, else 80")
        ->type_name("N")
        ->group("Analysis");
}

std::optional<std::string> take_report_options(Settings& settings, const CLI::App& app, const std::string& limit) {
    auto& statistics = settings.analysis.statistics;
    for (auto it = statistics.begin(); it != statistics.end();) {
        if (*it == "megaco,flow") {
            settings.report.flow = true;
            it = statistics.erase(it);
        } else if (it->rfind("megaco,flow,", 0) == 0) {
            const std::string option = it->substr(12);
            if (option.rfind("width=", 0) != 0)
                return "-z " + echoed_text(*it) + ": the flow takes width=N only, no filter of its own; -Y narrows it";
            settings.report.width = ladder_width(option.substr(6));
            if (!settings.report.width) return "-z " + echoed_text(*it) + ": give a width of 40 to 10000 columns";
            settings.report.flow = true;
            it = statistics.erase(it);
        } else {
            ++it;
        }
    }
    if (app.count("--width")) {
        settings.report.width = ladder_width(settings.report.width_text);
        if (!settings.report.width)
            return "bad --width '" + echoed_text(settings.report.width_text) +
                   "': give a whole number from 40 to 10000";
        if (!settings.report.flow) return "--width applies with -z megaco,flow only";
    }
    if (app.count("--report-limit")) {
        char* end = nullptr;
        const unsigned long long value = std::strtoull(limit.c_str(), &end, 10);
        if (limit.empty() || *end || limit[0] == '-' || value < 1 || value > 10'000'000)
            return "bad --report-limit '" + echoed_text(limit) + "': give a whole number from 1 to 10000000";
        settings.report.limit = static_cast<std::size_t>(value);
    }
    if (!settings.report.wanted()) {
        if (app.count("--report-limit")) return "--report-limit applies with --report only";
        return std::nullopt;
    }
    if (settings.read_file.empty() && settings.interface.empty())
        return std::string(settings.report.flow ? "-z megaco,flow" : "--report") +
               " applies to captures (-r or -i) only";
    const std::string& file = settings.report.file;
    if (!file.empty() && (file == settings.read_file || file == settings.write_file))
        return "--report " + echoed_text(file) + " would overwrite the capture being " +
               (file == settings.read_file ? "read" : "written");
    if (file == "-") return "--report needs a file name ('-' is not standard output)";
    // One would be written over the other at the end, with nothing said.
    const std::string& json = settings.analysis.stats_json;
    std::error_code error;
    if (!file.empty() && !json.empty() && (file == json || std::filesystem::equivalent(file, json, error)))
        return "--report and --stats-json both name " + echoed_text(file) + ": give each its own file";
    return std::nullopt;
}

namespace {

report::FlowOptions flow_options(const Settings& settings, bool nanosecond_precision) {
    report::FlowOptions options;
    options.nanosecond_precision = nanosecond_precision;
    // The terminal ladder draws every transaction; the report's ladder the
    // first messages, with their text and detail.
    if (!settings.report.file.empty() && !settings.report.flow) options.message_limit = settings.report.limit;
    options.keep_messages = !settings.report.file.empty();
    options.display_filtered = settings.display_filter.has_value();
    if (options.keep_messages) {
        const report::ReportBounds bounds;
        options.row_limit = bounds.rows;
        options.text_limit = bounds.text_bytes;
        options.detail_limit = bounds.detail_bytes;
    }
    return options;
}

}  // namespace

Pictures::Pictures(const Settings& settings, Host& host, const analysis::CaptureAnalysis& analysis,
                   bool nanosecond_precision)
    : settings_(settings), host_(host), analysis_(analysis), flow_(flow_options(settings, nanosecond_precision)) {}

void Pictures::observe(const PacketRecord& record) {
    if (settings_.report.file.empty()) {
        flow_.observe(record, analysis_.tracker());
        return;
    }
    // Each message carries its own tree, not its frame's: a frame of many
    // messages would otherwise repeat them all in each.
    flow_.observe(record, analysis_.tracker(), [this](const PacketRecord& packet, std::size_t message) {
        one_message_.frame = packet.frame;
        one_message_.messages.assign(1, packet.messages[message]);
        one_message_.count = 1;
        return report::text_written_by([&](OutputWriter& writer) {
            TextSink(writer, host_.registry(), ListStyle::capture, true).write(one_message_);
        });
    });
}

std::optional<std::string> Pictures::finish(const analysis::CaptureAnalysis& analysis, OutputWriter& writer,
                                            bool after_output) {
    if (settings_.report.flow) {
        if (after_output) writer.put('\n');
        report::LadderOptions options;
        options.width = report::output_width(settings_.report.width);
        if (!settings_.time_format.empty()) options.time = parse_time_format(settings_.time_format);
        report::write_ladder(flow_, options, writer, [] { return interrupt_requested(); });
        check_interrupt();
    }
    if (settings_.report.file.empty()) return std::nullopt;
    report::ReportInput input;
    input.capture_name = settings_.read_file.empty() ? settings_.interface : settings_.read_file;
    input.flow = &flow_;
    input.tracker = &analysis.tracker();
    input.digest = &digest_;
    input.message_limit = settings_.report.limit;
    input.notices = analysis.loss().notes;
    if (auto problem = write_whole_file(settings_.report.file, report::html_report(input))) return *problem;
    return std::nullopt;
}

}  // namespace mgdump::cli
