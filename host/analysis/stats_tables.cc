/*
 * Reads the text of a -z option into a request and writes the table that a request asks for. Both
 * go through the registry of statistic kinds: parsing looks the kind up by name and keeps a
 * pointer to its entry, and writing calls that entry's functions. A request therefore needs its
 * kind set before it reaches write_table. The error texts are built from the same registry, so
 * they name the kinds it holds.
 */
#include "host/analysis/stats_tables.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>

#include "host/core/echoed_text.h"

namespace mgdump::analysis {

const Statistics& statistics_of(const StatisticRequest& request, const TransactionTracker& tracker) {
    // A request with counts of its own reads those; any other shares the tracker's overall
    // statistics.
    return request.filtered ? tracker.statistics(*request.filtered) : tracker.statistics();
}

namespace {

std::string joined_names(const std::vector<std::string>& names, const char* last) {
    std::string text;
    // Three names with " or " as last give "a, b or c"; a single name gets no separator.
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? last : ", ") + names[i];
    return text;
}

// The kinds that take ,interval=SECONDS, as -z names them.
std::vector<std::string> interval_kinds() {
    std::vector<std::string> names;
    for (const StatisticKindEntry& kind : statistic_kinds())
        if (kind.takes_interval) names.push_back("megaco," + std::string(kind.name));
    return names;
}

// What -z takes, from the registry: "megaco,srt, megaco,errors or
// megaco,peers (each may end in ,FILTER; megaco,srt may take
// ,interval=SECONDS first), megaco,calls, or megaco,flow (may end in
// ,width=N)".
std::string kinds_wanted() {
    std::vector<std::string> filtered, plain;
    for (const StatisticKindEntry& kind : statistic_kinds())
        (kind.takes_filter ? filtered : plain).push_back("megaco," + std::string(kind.name));
    std::string text = joined_names(filtered, " or ") + " (each may end in ,FILTER";
    if (const auto intervals = interval_kinds(); !intervals.empty())
        text += "; " + joined_names(intervals, " or ") + " may take ,interval=SECONDS first";
    text += ")";
    for (const std::string& name : plain) text += ", " + name;
    return text + ", or megaco," + std::string(drawn_statistic_kind) + " (may end in ,width=N)";
}

}  // namespace

Expected<StatisticRequest> parse_statistic(std::string_view text) {
    StatisticRequest request;
    request.text = std::string(text);
    // A lambda, so that the list of kinds is put together only when the text is refused.
    const auto bad = [&] { return unexpected("bad -z '" + echoed_text(text) + "': give " + kinds_wanted()); };
    // substr cuts a shorter text instead of throwing, and once the prefix matches, substr(7) is
    // within the text too.
    if (text.substr(0, 7) != "megaco,") return bad();
    std::string_view rest = text.substr(7);
    const auto comma = rest.find(',');
    const StatisticKindEntry* entry = find_statistic_kind(rest.substr(0, comma));
    if (!entry) return bad();
    request.kind = entry;
    if (!entry->takes_filter && comma != std::string_view::npos)
        return unexpected("bad -z '" + echoed_text(text) + "': the " + std::string(entry->name) +
                          " take no filter of their own");
    // Options come first, as NAME=VALUE words; the first word that is none
    // starts the filter, which may hold commas of its own.
    std::string_view after = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    // Tells a missing filter from an empty one: without a comma there is nothing more to read,
    // while a trailing comma promises a filter and is refused below if none comes.
    bool filter_follows = comma != std::string_view::npos;
    while (filter_follows && after.substr(0, 9) == "interval=") {
        const auto next = after.find(',');
        // strtod needs a terminated string, which a view does not give. For "interval=10,x" the
        // comma is at 11, so 11 - 9 = 2 characters are taken and "x" is left for the next round.
        const std::string value(after.substr(9, next == std::string_view::npos ? next : next - 9));
        if (!entry->takes_interval)
            return unexpected("bad -z '" + echoed_text(text) + "': interval= goes with " +
                              joined_names(interval_kinds(), " and ") + " only");
        char* end = nullptr;
        const double seconds = std::strtod(value.c_str(), &end);
        // *end catches text after the number, such as "10x". The range is tested in the negative
        // because NaN fails both comparisons and would otherwise pass.
        if (value.empty() || *end || !(seconds >= 0.001 && seconds <= 86400.0 * 365))
            return unexpected("bad -z '" + echoed_text(text) +
                              "': interval= takes seconds from 0.001 to 31536000, such as 10");
        // Rounded to whole nanoseconds, so 0.001 becomes 1'000'000. When interval= is given twice,
        // the later value replaces the earlier.
        request.interval = static_cast<Nanoseconds>(std::llround(seconds * 1e9));
        filter_follows = next != std::string_view::npos;
        after = filter_follows ? after.substr(next + 1) : std::string_view();
    }
    if (filter_follows) {
        // Stored as written, with surrounding blanks; only a filter of nothing but blanks and tabs
        // is refused. Whether it is a valid expression is not tested here.
        request.filter = std::string(after);
        if (request.filter.find_first_not_of(" \t") == std::string::npos)
            return unexpected("bad -z '" + echoed_text(text) + "': the filter after the comma is empty");
    }
    return request;
}

void write_table(const StatisticRequest& request, const Statistics& statistics, const TableSpan& span,
                 OutputWriter& writer) {
    request.kind->write_table(request, statistics, span, writer);
}

void write_tracking_notes(const TrackingLoss& loss, std::size_t limit, OutputWriter& writer) {
    if (!loss.any()) return;
    // A limit of whole mebibytes is shown the short way, 268435456 as 256M; any other is shown in
    // full, so the note never gives a rounded limit.
    const std::string memory = limit % (std::size_t{1} << 20) == 0 ? fmt::format("--analysis-memory {}M", limit >> 20)
                                                                   : fmt::format("--analysis-memory {}", limit);
    // An empty line sets the notes apart from the table. The early return above keeps it from
    // being written when there is nothing to note.
    writer.put('\n');
    if (loss.invalid_ids)
        writer.write(fmt::format("Not followed: {} requests and replies whose ID is past 4294967295 or no number\n",
                                 loss.invalid_ids));
    if (loss.forgotten_early)
        writer.write(fmt::format("Forgotten early at {}: {} transactions, counted as they stood\n", memory,
                                 loss.forgotten_early));
    if (loss.first_window_dropped)
        writer.write(
            fmt::format("Not kept for a merge at {}: {} first-window records\n", memory, loss.first_window_dropped));
    if (loss.forward_dropped)
        writer.write(fmt::format("No look-ahead items (-2) at {}: {} copies\n", memory, loss.forward_dropped));
}

void write_table(const StatisticRequest& request, const TransactionTracker& tracker, OutputWriter& writer) {
    // The kind gets the whole tracker here, not just one set of statistics as in the overload
    // above. The notes come after the table and cover the run as a whole, whatever the request
    // filters.
    request.kind->write_run_table(request, tracker, writer);
    write_tracking_notes(tracker.loss(), tracker.max_held_bytes(), writer);
}

}  // namespace mgdump::analysis
