#include "host/analysis/stats_tables.h"

#include <cmath>
#include <cstdlib>
#include <iterator>
#include <vector>

#include <fmt/format.h>

#include "host/core/echoed_text.h"
#include "host/core/endpoint_text.h"
#include "host/core/time_text.h"
#include "host/output/sinks.h"

namespace mgdump::analysis {

namespace {

constexpr std::size_t line_width = 80;

// Columns sized to their widest cell; the first `left` of them left-aligned
// (labels), the rest right (numbers). A line of its own (a long label)
// takes no part in the widths.
class Table {
public:
    // left_last: the last column is left-aligned too (a file name).
    explicit Table(std::vector<std::string> header, std::size_t left = 1, bool left_last = false)
        : left_(left), left_last_(left_last) {
        rows_.push_back(Row{std::move(header), false});
    }
    void add(std::vector<std::string> cells) { rows_.push_back(Row{std::move(cells), false}); }
    void add_line(std::string text) { rows_.push_back(Row{{std::move(text)}, true}); }
    void write(OutputWriter& writer) const {
        std::vector<std::size_t> widths(rows_.front().cells.size(), 0);
        for (const auto& row : rows_)
            if (!row.whole_line)
                for (std::size_t i = 0; i < row.cells.size(); ++i)
                    widths[i] = std::max(widths[i], columns(row.cells[i]));
        for (const auto& row : rows_) {
            std::string line;
            for (std::size_t i = 0; i < row.cells.size(); ++i) {
                const std::string& cell = row.cells[i];
                if (i) line.append(2, ' ');
                if (row.whole_line) {
                    line += cell;
                } else if (i < left_ || (left_last_ && i + 1 == row.cells.size())) {
                    line += cell;
                    line.append(widths[i] - columns(cell), ' ');
                } else {
                    line.append(widths[i] - columns(cell), ' ');
                    line += cell;
                }
            }
            while (!line.empty() && line.back() == ' ') line.pop_back();
            writer.write(line);
            writer.put('\n');
        }
    }

private:
    // Cells are terminal-safe ASCII but for '…': one column a character.
    static std::size_t columns(const std::string& cell) {
        std::size_t count = 0;
        for (const char c : cell) count += (static_cast<unsigned char>(c) & 0xc0) != 0x80;
        return count;
    }
    struct Row {
        std::vector<std::string> cells;
        bool whole_line;
    };
    std::vector<Row> rows_;
    std::size_t left_;
    bool left_last_;
};

std::string span_text(const TableSpan& span) {
    if (!span.first || !span.last) return "no messages";
    const std::string first = utc_time_text(*span.first);
    std::string last = utc_time_text(*span.last);
    // The same day is not written twice.
    if (first.compare(0, 10, last, 0, 10) == 0) last.erase(0, 11);
    return first + " to " + last + " UTC";
}

void write_title(OutputWriter& writer, std::string_view what, const StatisticRequest& request, const TableSpan& span) {
    writer.write(fmt::format("MEGACO {}, {}\n", what, span_text(span)));
    if (!request.filter.empty()) writer.write("Filter: " + terminal_safe_text(request.filter) + "\n");
    if (request.display_filtered) writer.write(fmt::format("Basis: {}\n", display_filter_basis));
}

// A histogram's figure, which no signed count of nanoseconds may hold.
std::string milliseconds_text(uint64_t nanoseconds) {
    return time_text(
        FrameTime{static_cast<int64_t>(nanoseconds / 1000000000), static_cast<int32_t>(nanoseconds % 1000000000)},
        table_milliseconds);
}

std::string optional_ms(const std::optional<uint64_t>& nanoseconds) {
    return nanoseconds ? milliseconds_text(*nanoseconds) : std::string("-");
}

std::string mean_ms(const Histogram& histogram) {
    if (!histogram.count()) return "-";
    // Rounded from the exact sum, half away from zero.
    const auto sum = static_cast<unsigned __int128>(histogram.sum());
    const auto mean = static_cast<uint64_t>((sum + histogram.count() / 2) / histogram.count());
    return milliseconds_text(mean);
}

// The columns' short names in the words of docs/counts.md.
constexpr std::string_view retransmissions_legend =
    "Req rtx, Rep rtx: request and reply retransmissions (copies after the first)";

void write_srt(const Statistics& statistics, const TableSpan& span, const StatisticRequest& request,
               OutputWriter& writer) {
    const Counts total = statistics.total();
    write_title(writer, "service response time", request, span);
    writer.write(
        fmt::format("{} requests (first copies); time from a request's first copy to its final reply\n"
                    "{}\n\n",
                    total.requests, retransmissions_legend));
    const auto number = [](uint64_t value) { return std::to_string(value); };
    Table counts({"Command", "Requests", "Replies", "Errors", "Unanswered", "Req rtx", "Rep rtx", "Pendings"});
    Table times({"Time (ms)", "Min", "Mean", "p50", "p90", "p99", "Max"});
    const auto add_row = [&](std::string name, const Counts& row) {
        counts.add({name, number(row.requests), number(row.replies), number(row.errors), number(row.unanswered),
                    number(row.request_retransmissions), number(row.reply_retransmissions), number(row.pendings)});
        const Histogram& h = row.response_time;
        times.add({std::move(name), optional_ms(h.min()), mean_ms(h), optional_ms(h.percentile(50)),
                   optional_ms(h.percentile(90)), optional_ms(h.percentile(99)), optional_ms(h.max())});
    };
    for (std::size_t i = 0; i < command_groups; ++i) {
        const Counts& row = statistics.by_command()[i];
        if (row.requests) add_row(std::string(command_group_name(static_cast<CommandGroup>(i))), row);
    }
    add_row("Total", total);
    counts.write(writer);
    writer.put('\n');
    times.write(writer);
}

std::string width_text(Nanoseconds width) {
    std::string text = time_text(width, TimeStyle{TimeStyle::Unit::seconds, 9, TimeStyle::Rounding::cut});
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
    return text;
}

void write_intervals(const Statistics& statistics, const TableSpan& span, const StatisticRequest& request,
                     OutputWriter& writer) {
    const IntervalSeries empty(request.interval.value_or(1'000'000'000));
    const IntervalSeries& series = request.series ? *request.series : empty;
    write_title(writer, "service response time by interval of " + width_text(series.width()) + " s", request, span);
    writer.write(fmt::format("{} requests, each in the interval of its first copy; times in ms\n\n",
                             statistics.total().requests));
    // Short gaps show as rows of zeros; a longer one is a line of its own.
    const auto rows = interval_rows(series, 10);
    // The date is left out when the whole capture lies in one day.
    const bool one_day =
        span.first && span.last && utc_time_text(*span.first).compare(0, 10, utc_time_text(*span.last), 0, 10) == 0;
    Table table({"Start", "Requests", "Replies", "Errors", "Unanswered", "p50", "p90", "Max"});
    for (const IntervalRow& row : rows) {
        std::string start = utc_time_text(row.start);
        if (one_day) start.erase(0, 11);
        if (row.empty_intervals) {
            table.add_line(fmt::format("{}  no requests in {} intervals", start, row.empty_intervals));
            continue;
        }
        table.add({start, std::to_string(row.requests), std::to_string(row.replies), std::to_string(row.errors),
                   std::to_string(row.unanswered), optional_ms(row.p50), optional_ms(row.p90), optional_ms(row.max)});
    }
    if (rows.empty()) {
        writer.write("No requests.\n");
        return;
    }
    table.write(writer);
}

void write_errors(const Statistics& statistics, const TableSpan& span, const StatisticRequest& request,
                  OutputWriter& writer) {
    write_title(writer, "errors", request, span);
    writer.write("Error transactions by the codes of their final replies\n\n");
    const auto& rows = statistics.errors();
    // A merge of files names each code's file, with its frame number there:
    // frame numbers of different files are not comparable. The file comes
    // last, so a long path widens the line rather than squeezing the meaning.
    bool files = false;
    for (const auto& [code, row] : rows) files = files || !row.source.empty();
    // The meaning takes what the other columns leave of the line.
    std::size_t code_width = 4, other = 0;
    for (const auto& [code, row] : rows) code_width = std::max(code_width, code.size());
    other = code_width + 2 + 2 + 5 + 2 + 11 + (files ? 2 + 4 : 0);
    const std::size_t meaning_width = line_width > other + 20 ? line_width - other : 20;
    std::vector<std::string> header{"Code", "Meaning", "Count", "First frame"};
    if (files) header.emplace_back("File");
    Table table(std::move(header), 2, files);
    for (const auto& [code, row] : rows) {
        std::string meaning = terminal_safe_text(row.meaning.empty() ? std::string("-") : row.meaning);
        if (meaning.size() > meaning_width) meaning = meaning.substr(0, meaning_width - 3) + "...";
        std::vector<std::string> cells{terminal_safe_text(code), meaning, std::to_string(row.count),
                                       std::to_string(files ? row.source_frame : row.first_frame)};
        if (files) cells.push_back(terminal_safe_text(row.source.empty() ? std::string("-") : row.source));
        table.add(std::move(cells));
    }
    if (rows.empty()) {
        writer.write("No error replies.\n");
        return;
    }
    table.write(writer);
}

std::string endpoint_text(const Endpoint& endpoint) {
    return terminal_safe_text(mgdump::endpoint_text(endpoint.address, endpoint.port));
}

// An endpoint of at most peer_endpoint_width columns: a longer one keeps its
// distinguishing end, the tail of the address and the port, after '…'.
constexpr std::size_t peer_endpoint_width = 30;
std::string short_endpoint_text(const Endpoint& endpoint) {
    const std::string text = endpoint_text(endpoint);
    if (text.size() <= peer_endpoint_width) return text;
    return "\xe2\x80\xa6" + text.substr(text.size() - (peer_endpoint_width - 1));
}

void write_peers(const Statistics& statistics, const TableSpan& span, const StatisticRequest& request,
                 OutputWriter& writer) {
    write_title(writer, "peers", request, span);
    writer.write(fmt::format("Transactions by requester and responder; times in ms\n{}\n\n", retransmissions_legend));
    // One line a pair, its numbers beside it, so a search for an address finds them.
    Table table({"Requester -> Responder", "Transport", "Requests", "Replies", "Errors", "Unanswered", "Req rtx",
                 "Rep rtx", "Pendings", "Mean", "p90", "p99", "Max"},
                2);
    for (const auto& [peers, row] : statistics.by_peer()) {
        const Histogram& h = row.response_time;
        table.add({short_endpoint_text(peers.requester) + " -> " + short_endpoint_text(peers.responder),
                   terminal_safe_text(peers.transport), std::to_string(row.requests), std::to_string(row.replies),
                   std::to_string(row.errors), std::to_string(row.unanswered),
                   std::to_string(row.request_retransmissions), std::to_string(row.reply_retransmissions),
                   std::to_string(row.pendings), mean_ms(h), optional_ms(h.percentile(90)),
                   optional_ms(h.percentile(99)), optional_ms(h.max())});
    }
    table.write(writer);
    if (statistics.peers_left_out())
        writer.write(fmt::format("Not in a row (past {} pairs): {} transactions, in every other count\n",
                                 Statistics::max_peer_rows, statistics.peers_left_out()));
    writer.write(fmt::format("Unmatched (no request seen): {} replies, {} pendings\n", statistics.unmatched_replies(),
                             statistics.unmatched_pendings()));
}

// Seconds since the capture's first frame, to the millisecond.
std::string seconds_since(Nanoseconds time, const TransactionTracker& tracker) {
    const Nanoseconds since = time - tracker.first_time().value_or(time);
    return time_text(std::max<Nanoseconds>(since, 0), table_seconds);
}

std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const auto& part : parts) text += (text.empty() ? "" : ",") + part;
    return text.empty() ? "-" : text;
}

void write_calls(const TransactionTracker& tracker, const StatisticRequest& request, OutputWriter& writer) {
    write_title(writer, "calls", request, TableSpan{tracker.earliest_time(), tracker.last_time()});
    writer.write("Each context's life on its gateway; start in s from the first frame, duration in s\n\n");
    const std::vector<Call> calls = tracker.calls();
    if (calls.empty()) {
        writer.write("No calls.\n");
        return;
    }
    Table table({"Context", "Frame", "Start", "Duration", "Trans", "Commands", "Terminations", "Ended"}, 1);
    std::string gateway;
    for (const Call& call : calls) {
        // Each gateway has a line of its own, its calls under it.
        if (call.gateway != gateway) {
            gateway = call.gateway;
            table.add_line("Gateway " + terminal_safe_text(gateway));
        }
        std::string ended(call_end_text(call.end));
        if (call.failure) ended += fmt::format(" {}", *call.failure);
        table.add({terminal_safe_text(call.context), std::to_string(call.first_frame),
                   seconds_since(call.first, tracker),
                   time_text(std::max<Nanoseconds>(call.last - call.first, 0), table_seconds),
                   std::to_string(call.transactions), terminal_safe_text(joined(call.commands)),
                   terminal_safe_text(joined(call.terminations)), ended});
    }
    table.write(writer);
    writer.write(fmt::format("{} calls\n", calls.size()));
}

}  // namespace

const Statistics& statistics_of(const StatisticRequest& request, const TransactionTracker& tracker) {
    return request.filtered ? tracker.statistics(*request.filtered) : tracker.statistics();
}

std::string_view statistic_name(StatisticKind kind) { return statistic_kind(kind).name; }

Expected<StatisticRequest> parse_statistic(std::string_view text) {
    StatisticRequest request;
    request.text = std::string(text);
    const auto bad = [&] {
        return unexpected(
            "bad -z '" + echoed_text(text) +
            "': give megaco,srt, megaco,errors or megaco,peers (each may end "
            "in ,FILTER; megaco,srt may take ,interval=SECONDS first), megaco,calls, or megaco,flow (may end in "
            ",width=N)");
    };
    if (text.substr(0, 7) != "megaco,") return bad();
    std::string_view rest = text.substr(7);
    const auto comma = rest.find(',');
    const StatisticKindEntry* entry = find_statistic_kind(rest.substr(0, comma));
    if (!entry) return bad();
    request.kind = entry->kind;
    if (!entry->takes_filter && comma != std::string_view::npos)
        return unexpected("bad -z '" + echoed_text(text) + "': the " + std::string(entry->name) +
                          " take no filter of their own");
    // Options come first, as NAME=VALUE words; the first word that is none
    // starts the filter, which may hold commas of its own.
    std::string_view after = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    bool filter_follows = comma != std::string_view::npos;
    while (filter_follows && after.substr(0, 9) == "interval=") {
        const auto next = after.find(',');
        const std::string value(after.substr(9, next == std::string_view::npos ? next : next - 9));
        if (!entry->takes_interval)
            return unexpected("bad -z '" + echoed_text(text) + "': interval= goes with megaco,srt only");
        char* end = nullptr;
        const double seconds = std::strtod(value.c_str(), &end);
        if (value.empty() || *end || !(seconds >= 0.001 && seconds <= 86400.0 * 365))
            return unexpected("bad -z '" + echoed_text(text) +
                              "': interval= takes seconds from 0.001 to 31536000, such as 10");
        request.interval = static_cast<Nanoseconds>(std::llround(seconds * 1e9));
        filter_follows = next != std::string_view::npos;
        after = filter_follows ? after.substr(next + 1) : std::string_view();
    }
    if (filter_follows) {
        request.filter = std::string(after);
        if (request.filter.find_first_not_of(" \t") == std::string::npos)
            return unexpected("bad -z '" + echoed_text(text) + "': the filter after the comma is empty");
    }
    return request;
}

void write_table(const StatisticRequest& request, const Statistics& statistics, const TableSpan& span,
                 OutputWriter& writer) {
    switch (request.kind) {
        case StatisticKind::srt:
            if (request.interval)
                write_intervals(statistics, span, request, writer);
            else
                write_srt(statistics, span, request, writer);
            break;
        case StatisticKind::errors: write_errors(statistics, span, request, writer); break;
        case StatisticKind::peers: write_peers(statistics, span, request, writer); break;
        case StatisticKind::calls: break;  // they need the tracker: no file holds them
    }
}

void write_tracking_notes(const TrackingLoss& loss, std::size_t limit, OutputWriter& writer) {
    if (!loss.any()) return;
    const std::string memory = limit % (std::size_t{1} << 20) == 0 ? fmt::format("--analysis-memory {}M", limit >> 20)
                                                                   : fmt::format("--analysis-memory {}", limit);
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
    if (request.kind == StatisticKind::calls)
        write_calls(tracker, request, writer);
    else
        write_table(request, statistics_of(request, tracker), TableSpan{tracker.earliest_time(), tracker.last_time()},
                    writer);
    write_tracking_notes(tracker.loss(), tracker.max_held_bytes(), writer);
}

}  // namespace mgdump::analysis
