/*
 * Registers the options of the ladder and the HTML report, checks them once parsed, and copies the
 * outcome into the options a capture run draws with. The order matters: add_report_options before
 * parsing, take_report_options after it, and ladder_report_options last, since it reads the flow,
 * width and limit that the second step stores. Settings carries the state between them. Numbers
 * arrive as text and are converted here, so a bad value can be quoted back in the error.
 */
#include "cli/report_options.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "host/core/echoed_text.h"

namespace mgdump::cli {

namespace {

// Both bounds are inclusive. The help text and the error messages spell out the same numbers, so
// change them together.
constexpr std::size_t narrowest_ladder = 40, widest_ladder = 10000;

// Gives nothing unless the whole text is a number in range: "100" gives 100, "100x" leaves end at
// the x and fails. An overflowing number comes back as the largest unsigned long long and fails
// the upper bound.
std::optional<std::size_t> ladder_width(const std::string& text) {
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    // The sign is checked apart from the range because strtoull accepts a minus and wraps:
    // "-18446744073709551536" would come out as 80.
    if (text.empty() || *end || text[0] == '-' || text[0] == '+' || value < narrowest_ladder || value > widest_ladder)
        return std::nullopt;
    return static_cast<std::size_t>(value);
}

}  // namespace

// The options are bound by reference, so settings and limit must outlive the parsing of app.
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
    // erase returns the element after the removed one, so the iterator advances by hand only when
    // an entry is kept.
    for (auto it = statistics.begin(); it != statistics.end();) {
        if (*it == "megaco,flow") {
            settings.report.flow = true;
            it = statistics.erase(it);
        } else if (it->rfind("megaco,flow,", 0) == 0) {
            // 12 is the length of "megaco,flow,": from "megaco,flow,width=100" this leaves
            // "width=100", and substr(6) below leaves "100".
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
    // Comes after the loop, so --width replaces a width given with -z, and flow is already known.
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
    // The test for an empty name matters when only the ladder is wanted: an unset report file
    // would otherwise equal an unset write_file.
    if (!file.empty() && (file == settings.read_file || file == settings.write_file))
        return "--report " + echoed_text(file) + " would overwrite the capture being " +
               (file == settings.read_file ? "read" : "written");
    if (file == "-") return "--report needs a file name ('-' is not standard output)";
    // One would be written over the other at the end, with nothing said.
    const std::string& json = settings.analysis.stats_json;
    // equivalent finds two spellings of one existing file, such as "a.html" and "./a.html". With
    // the error code it returns false instead of throwing when the files don't exist yet; equal
    // names are caught by the comparison before it.
    std::error_code error;
    if (!file.empty() && !json.empty() && (file == json || std::filesystem::equivalent(file, json, error)))
        return "--report and --stats-json both name " + echoed_text(file) + ": give each its own file";
    return std::nullopt;
}

report::LadderReportOptions ladder_report_options(const Settings& settings, bool nanosecond_precision) {
    report::LadderReportOptions options;
    options.ladder = settings.report.flow;
    options.ladder_width = settings.report.width;
    if (!settings.time_format.empty()) options.time = parse_time_format(settings.time_format);
    options.report_file = settings.report.file;
    options.report_limit = settings.report.limit;
    options.capture_name = settings.read_file.empty() ? settings.interface : settings.read_file;
    options.display_filtered = settings.display_filter.has_value();
    options.nanosecond_precision = nanosecond_precision;
    return options;
}

}  // namespace mgdump::cli
