/*
 * Turns the command line of the transaction analysis into checked settings, and those settings
 * into a running analysis. Options are first bound to the settings, then parsed by CLI11, and the
 * combination is tested as a whole once parsing is done, since most conflicts involve options from
 * more than one group. The statistic texts are parsed during that test and parsed again when the
 * analysis is built, where the result is used unchecked, so building must come after a test that
 * found no problem. The remaining functions read the same settings to decide whether an analysis
 * is needed at all and which columns deserve a note.
 */
#include "cli/analysis_options.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <variant>

#include <sys/stat.h>

#include <fmt/format.h>

#include "cli/merge_command.h"
#include "host/analysis/statistic_kinds.h"
#include "host/capture/capture_source.h"
#include "host/core/echoed_text.h"
#include "host/report/html_report.h"

namespace mgdump::cli {

namespace {

// -z's help, from the registry of kinds: each kind with what it shows, the
// options the kinds take, and the ladder.
std::string statistics_help() {
    // Puts a comma between items and `last` before the final one: three items with " or " give "a,
    // b or c", two give "a or b". The test for the first item comes first, so a single item gets
    // no separator.
    const auto joined = [](const std::vector<std::string>& items, const char* last) {
        std::string list;
        for (std::size_t i = 0; i < items.size(); ++i)
            list += (i == 0 ? "" : i + 1 == items.size() ? last : ", ") + items[i];
        return list;
    };
    std::vector<std::string> kinds, filtered, intervals;
    // The help follows the registry's order and flags, so a kind added there shows up here without
    // an edit. One kind may land in all three lists.
    for (const analysis::StatisticKindEntry& kind : analysis::statistic_kinds()) {
        const std::string name = "megaco," + std::string(kind.name);
        kinds.push_back(name + " (" + std::string(kind.help) + ")");
        if (kind.takes_filter) filtered.push_back(name);
        if (kind.takes_interval) intervals.push_back(name + ",interval=SECONDS");
    }
    const std::string listed = joined(kinds, " or "), filters = joined(filtered, " and "),
                      by_interval = joined(intervals, " and ");
    return "After the packets, print a statistic of the MEGACO transactions: " + listed + "; " + filters +
           " count only the messages that pass a filter when they end in ,FILTER (megaco,srt,ip.addr == "
           "10.0.0.2), and " +
           by_interval + " counts by interval of that many seconds too; or megaco," +
           std::string(analysis::drawn_statistic_kind) +
           ", the call flow as a ladder (,width=N sets its columns); repeatable";
}

}  // namespace

// CLI11 keeps references to the fields and writes them during parsing, so `settings` must outlive
// the parse of `app`.
void add_analysis_options(CLI::App& app, AnalysisSettings& settings) {
    // The target holds several values, and CLI11 would by default let one -z take the arguments
    // after it too. With extra arguments off, each -z takes one value and is repeated for more.
    app.add_option("-z,--statistics", settings.statistics, statistics_help())
        ->type_name("STATISTIC")
        ->allow_extra_args(false)
        ->group("Analysis");
    app.add_flag("-q,--quiet", settings.quiet, "Print no packets (statistics asked for with -z still are)")
        ->group("Analysis");
    app.add_flag("-2,--two-pass", settings.two_pass,
                 "Read the capture file twice, so requests also show their reply, first Pending and whether "
                 "they went unanswered, and replies their acknowledgement (not for live captures or standard "
                 "input)")
        ->group("Analysis");
    app.add_option("--analysis-window", settings.window_seconds,
                   "Capture-time seconds a transaction is remembered after its last message (default 30); "
                   "a request not answered by then counts as unanswered")
        ->type_name("SECONDS")
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                char* end = nullptr;
                const double seconds = std::strtod(text.c_str(), &end);
                // strtod stops at the first character it cannot use, so "2.5s" leaves `end` on the
                // "s" and is refused. Empty text needs its own test because `end` then sits on the
                // terminator. The range is written as a negation so that "nan", which strtod
                // accepts but which fails both comparisons, is refused as well.
                if (text.empty() || *end || !(seconds >= 0.001 && seconds <= 86400.0 * 365))
                    return "bad --analysis-window '" + echoed_text(text) +
                           "': give seconds from 0.001 to 31536000 (a year), such as 30 or 2.5";
                return {};
            },
            "SECONDS"))
        ->group("Analysis");
    app.add_option("--stats-json", settings.stats_json,
                   "Also write the statistics asked for with -z, and what merging them with those of other "
                   "captures needs, as one JSON object to FILE (replaced whole at the end; a device or FIFO is written "
                   "through)")
        ->type_name("FILE")
        ->group("Analysis");
    // Unlike -z, one use takes one or more names, so a shell wildcard can supply them.
    app.add_option("--merge-stats", settings.merge_files,
                   "Read no capture: add up the statistics files (--stats-json) of other runs exactly, files of "
                   "one capture point (one folder) in capture order, and print their -z tables (every one "
                   "without -z); --stats-json writes the merge")
        ->type_name("FILE...")
        ->expected(1, -1)
        ->group("Analysis");
    app.add_option("--transactions", settings.transactions,
                   "Also write one row per transaction (endpoints, mIds, ID, commands, contexts, termination "
                   "IDs, request and reply frames and times, response time, retransmissions, error codes, "
                   "result) to FILE: CSV when it ends in .csv, JSON Lines when in .jsonl (replaced whole at "
                   "the end)")
        ->type_name("FILE")
        ->group("Analysis");
}

// Returns at the first problem, so later tests lean on earlier ones: past the capture test, a
// two-pass run without an interface is known to have a file name to examine.
std::optional<std::string> check_analysis_options(const Settings& s, const CLI::App& app) {
    // Asks whether an option was typed, which a value cannot tell when it has a default, as the
    // window does. CLI11 throws for a name it does not know, so each name passed here must be
    // registered on `app`, including --analysis-memory, which add_analysis_options does not add.
    const auto given = [&](const char* option) { return app.count(option) > 0; };
    const bool capture = !s.read_file.empty() || !s.interface.empty();
    // A merge reads no capture and leaves through this branch, so none of the tests further down
    // apply to it.
    if (!s.analysis.merge_files.empty()) {
        if (auto problem = check_merge_options(s)) return problem;
        for (const char* option : {"-q", "-2", "--analysis-window", "--transactions"})
            if (given(option)) return std::string(option) + " applies to captures (-r or -i) only";
        // Repeated from the capture path below, which a merge never reaches.
        if (s.analysis.stats_json == "-") return "--stats-json needs a file name ('-' is not standard output)";
        return std::nullopt;
    }
    if (!capture) {
        for (const char* option :
             {"-z", "-q", "-2", "--analysis-window", "--analysis-memory", "--stats-json", "--transactions"})
            if (given(option)) return std::string(option) + " applies to captures (-r or -i) only";
    }
    std::size_t filtered = 0;
    for (const auto& text : s.analysis.statistics) {
        // A malformed statistic is reported here, before any analysis is built from it.
        const auto parsed = analysis::parse_statistic(text);
        if (!parsed) return parsed.error();
        if (!parsed->filter.empty()) ++filtered;
    }
    // Statistics without a filter do not count towards the limit, and reaching it exactly is
    // allowed.
    if (filtered > analysis::TransactionTracker::max_filtered)
        return fmt::format("-z: at most {} statistics may have a filter of their own ({} given)",
                           analysis::TransactionTracker::max_filtered, filtered);
    if (s.analysis.two_pass) {
        if (!s.interface.empty()) return "-2 reads the capture twice, and a live capture (-i) cannot be read again";
        if (s.read_file == "-") return "-2 reads the capture twice, and standard input (-r -) cannot be read again";
        // /dev/stdin, /dev/fd/N or a named pipe is read once as well.
        struct stat status {};
        // stat follows symbolic links, so the test sees what the name leads to: /dev/stdin
        // redirected from a regular file passes, while one fed by a pipe is refused. When stat
        // fails, no problem is reported here.
        if (::stat(s.read_file.c_str(), &status) == 0 &&
            (S_ISFIFO(status.st_mode) || S_ISCHR(status.st_mode) || S_ISSOCK(status.st_mode))) {
            const char* what = S_ISFIFO(status.st_mode)  ? "a pipe"
                               : S_ISCHR(status.st_mode) ? "a character device"
                                                         : "a socket";
            return "-2 reads the capture twice, and " + echoed_text(s.read_file) + " is " + what +
                   ", which cannot be read again";
        }
    }
    if (s.analysis.quiet && s.print_while_writing) return "-q prints no packets; -P asks to print them";
    const std::string& json = s.analysis.stats_json;
    // The test for an empty name comes first because an unset --stats-json would otherwise equal
    // an unset output file and be reported as overwriting it.
    if (!json.empty() && (json == s.read_file || json == s.write_file))
        return "--stats-json " + echoed_text(json) + " would overwrite " +
               (json == s.read_file ? "the capture being read" : "the capture being written");
    if (json == "-") return "--stats-json needs a file name ('-' is not standard output)";
    const std::string& table = s.analysis.transactions;
    // Tests for the option rather than for a non-empty name, so an empty name goes through the
    // format check too.
    if (given("--transactions")) {
        if (!analysis::table_format_of(table))
            return "--transactions " + echoed_text(table) + ": give a name ending in .csv (CSV) or .jsonl (JSON Lines)";
        if (table == s.read_file || table == s.write_file)
            return "--transactions " + echoed_text(table) + " would overwrite the capture being " +
                   (table == s.read_file ? "read" : "written");
        // One would be written over the other at the end, with nothing said.
        std::error_code error;
        // Comparing the text covers files that do not exist yet; equivalent() covers two spellings
        // of one existing file, such as "a.csv" and "./a.csv". The overload with an error code
        // returns false on failure instead of throwing.
        for (const auto& [option, other] :
             {std::pair<const char*, const std::string*>{"--stats-json", &json}, {"--report", &s.report.file}})
            if (!other->empty() && (table == *other || std::filesystem::equivalent(table, *other, error)))
                return "--transactions and " + std::string(option) + " both name " + echoed_text(table) +
                       ": give each its own file";
    }
    return std::nullopt;
}

std::vector<std::string> analysis_notes(const Settings& s) {
    std::vector<std::string> notes;
    if (s.analysis.two_pass) return notes;
    for (const auto& field : s.fields)
        for (std::size_t i = 4; i < 8; ++i)  // the forward ones
            if (field == analysis::generated_field_names[i])
                notes.push_back(field + " is known only after the whole capture is read: give -2, or it stays empty");
    return notes;
}

// -q and the window are left out on purpose of the test: they adjust a run but ask for no result
// of the analysis.
bool analysis_asked(const Settings& s) {
    // The ladder and the report read what the tracker matched.
    return !s.analysis.statistics.empty() || s.analysis.two_pass || !s.analysis.stats_json.empty() ||
           !s.analysis.transactions.empty() || s.report.wanted();
}

std::unique_ptr<analysis::CaptureAnalysis> make_capture_analysis(
    const Settings& settings, Host& host, const analysis::GeneratedFields& generated, bool nanosecond_precision,
    std::vector<analysis::TransactionTracker::PacketTest> filters) {
    analysis::AnalysisOptions options;
    options.filters = std::move(filters);
    for (const auto& text : settings.analysis.statistics) {
        // Dereferenced without a test, which relies on check_analysis_options having parsed the
        // same text successfully.
        options.statistics.push_back(*analysis::parse_statistic(text));
        options.statistics.back().display_filtered = settings.display_filter.has_value();
    }
    options.stats_json = settings.analysis.stats_json;
    options.transactions = settings.analysis.transactions;
    // Seconds become whole nanoseconds, rounded to the nearest: 2.5 gives 2500000000. The longest
    // window the option accepts, 31536000 seconds, gives about 3.2e16, well within 64 bits.
    options.window = static_cast<analysis::Nanoseconds>(std::llround(settings.analysis.window_seconds * 1e9));
    options.max_held_bytes = settings.analysis.memory;
    options.nanosecond_precision = nanosecond_precision;
    // The file name wins when there is one; otherwise the interface names the source.
    options.source = settings.read_file.empty() ? settings.interface : settings.read_file;
    options.calls = !settings.report.file.empty();
    // The page shows so many of them: the rest are counted, not kept.
    options.calls_kept = report::ReportBounds{}.table_rows;
    return analysis::CaptureAnalysis::create(host, generated, std::move(options));
}

}  // namespace mgdump::cli
