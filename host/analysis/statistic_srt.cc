// megaco,srt: response times by command, and with ,interval=SECONDS by
// interval of capture time.
#include "host/analysis/statistic_kinds.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "host/analysis/stats_file.h"
#include "host/analysis/stats_file_values.h"
#include "host/analysis/stats_json.h"
#include "host/analysis/stats_json_values.h"
#include "host/analysis/stats_table_text.h"
#include "host/core/time_text.h"
#include "host/output/sinks.h"

namespace mgdump::analysis {

namespace {

using Json = nlohmann::ordered_json;

void write_srt(const Statistics& statistics, const TableSpan& span, const StatisticRequest& request,
               OutputWriter& writer) {
    const Counts total = statistics.total();
    write_table_title(writer, "service response time", request, span);
    writer.write(
        fmt::format("{} requests (first copies); time from a request's first copy to its final reply\n"
                    "{}\n\n",
                    total.requests, retransmissions_legend));
    const auto number = [](uint64_t value) { return std::to_string(value); };
    TextTable counts({"Command", "Requests", "Replies", "Errors", "Unanswered", "Req rtx", "Rep rtx", "Pendings"});
    TextTable times({"Time (ms)", "Min", "Mean", "p50", "p90", "p99", "Max"});
    // One call adds the same name to both tables, so their rows stay in step. counts takes a copy
    // of the name first and times then takes it by move, so the two calls cannot change places.
    const auto add_row = [&](std::string name, const Counts& row) {
        counts.add({name, number(row.requests), number(row.replies), number(row.errors), number(row.unanswered),
                    number(row.request_retransmissions), number(row.reply_retransmissions), number(row.pendings)});
        const Histogram& h = row.response_time;
        times.add({std::move(name), optional_ms(h.min()), mean_ms(h), optional_ms(h.percentile(50)),
                   optional_ms(h.percentile(90)), optional_ms(h.percentile(99)), optional_ms(h.max())});
    };
    for (std::size_t i = 0; i < command_groups; ++i) {
        const Counts& row = statistics.by_command()[i];
        // Counts::count raises requests for each transaction, so a command without any has nothing
        // to show and gets no row. With no row at all, Total is still written.
        if (row.requests) add_row(std::string(command_group_name(static_cast<CommandGroup>(i))), row);
    }
    add_row("Total", total);
    counts.write(writer);
    writer.put('\n');
    times.write(writer);
}

// Nine decimals hold a whole number of nanoseconds, so cutting loses nothing; the zeros at the end
// then go, and 2.500000000 becomes 2.5.
std::string width_text(Nanoseconds width) {
    std::string text = time_text(width, TimeStyle{TimeStyle::Unit::seconds, 9, TimeStyle::Rounding::cut});
    while (text.back() == '0') text.pop_back();
    // The point stops the loop above, so zeros of the whole part survive: 60.000000000 is down to
    // "60." here and ends as "60".
    if (text.back() == '.') text.pop_back();
    return text;
}

void write_intervals(const Statistics& statistics, const TableSpan& span, const StatisticRequest& request,
                     OutputWriter& writer) {
    // Stands in for a request without a series, so the title still has a width and nothing below
    // dereferences a null pointer.
    const IntervalSeries empty(request.interval.value_or(1'000'000'000));
    const IntervalSeries& series = request.series ? *request.series : empty;
    write_table_title(writer, "service response time by interval of " + width_text(series.width()) + " s", request,
                      span);
    writer.write(fmt::format("{} requests, each in the interval of its first copy; times in ms\n\n",
                             statistics.total().requests));
    // Short gaps show as rows of zeros; a longer one is a line of its own.
    const auto rows = interval_rows(series, 10);
    // The date is left out when the whole capture lies in one day.
    const bool one_day =
        span.first && span.last && utc_time_text(*span.first).compare(0, 10, utc_time_text(*span.last), 0, 10) == 0;
    TextTable table({"Start", "Requests", "Replies", "Errors", "Unanswered", "p50", "p90", "Max"});
    for (const IntervalRow& row : rows) {
        std::string start = utc_time_text(row.start);
        // Drops the ten characters of the date, the ones one_day compared, and the separator after
        // them, leaving the time of day.
        if (one_day) start.erase(0, 11);
        // Such a row stands for a whole gap: what matters is its start and how many intervals it
        // spans, so it goes in as a line across the table and skips the columns.
        if (row.empty_intervals) {
            table.add_line(fmt::format("{}  no requests in {} intervals", start, row.empty_intervals));
            continue;
        }
        table.add({start, std::to_string(row.requests), std::to_string(row.replies), std::to_string(row.errors),
                   std::to_string(row.unanswered), optional_ms(row.p50), optional_ms(row.p90), optional_ms(row.max)});
    }
    // Tested after the title and the request count are written, so those appear even when there is
    // no table to draw.
    if (rows.empty()) {
        writer.write("No requests.\n");
        return;
    }
    table.write(writer);
}

class SrtStatistic final : public StatisticKindEntry {
public:
    SrtStatistic() : StatisticKindEntry("srt", true, true, true, "response times by command") {}

    void write_table(const StatisticRequest& request, const Statistics& statistics, const TableSpan& span,
                     OutputWriter& writer) const override {
        if (request.interval)
            write_intervals(statistics, span, request, writer);
        else
            write_srt(statistics, span, request, writer);
    }

    Json write_json(const StatisticRequest& request, const Statistics& statistics) const override {
        Json out;
        out["filter"] = filter_json(request);
        Json rows = Json::array();
        for (std::size_t i = 0; i < command_groups; ++i) {
            const Counts& counts = statistics.by_command()[i];
            // Left out as in the table. read_json starts each command at zero, so one without a
            // row comes back as zero.
            if (!counts.requests) continue;
            Json row;
            row["command"] = std::string(command_group_name(static_cast<CommandGroup>(i)));
            counts_into(row, counts);
            rows.push_back(std::move(row));
        }
        out["rows"] = std::move(rows);
        // read_json adds up the rows and compares the sum with this, so both must come from the
        // same counts.
        Json total;
        counts_into(total, statistics.total());
        out["total"] = std::move(total);
        if (request.interval && request.series) {
            const Nanoseconds width = request.series->width();
            out["interval_seconds"] = seconds_json(width);
            Json intervals = Json::array();
            for (const auto& [number, counts] : request.series->rows()) {
                Json row;
                // A number counts widths since 1970: at a width of 10 s, number 7 starts at 70 s.
                // read_json turns the start back into the number.
                row["start"] = json_time(number * width);
                counts_into(row, counts);
                intervals.push_back(std::move(row));
            }
            out["intervals"] = std::move(intervals);
        }
        return out;
    }

    StatisticObject read_json(const file_values::Json& object, const std::string& where) const override {
        using namespace file_values;
        StatisticObject out;
        out.request.kind = this;
        out.request.filter = filter_of(object, where);
        const std::string rows_at = at(where, "rows");
        const file_values::Json& rows = array(member(object, where, "rows"), rows_at);
        Counts sum;
        std::array<bool, command_groups> seen{};
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const std::string row_at = at(rows_at, i);
            const CommandGroup command = command_of(member(rows[i], row_at, "command"), at(row_at, "command"));
            const auto slot = static_cast<std::size_t>(command);
            // A second row would take the first one's slot while sum held both, so the comparison
            // with total could pass with a row lost.
            if (seen[slot]) fail(row_at, "a second row of " + std::string(command_group_name(command)));
            seen[slot] = true;
            out.statistics.by_command()[slot] = counts_of(rows[i], row_at);
            sum.add(out.statistics.by_command()[slot]);
        }
        // Compared once the rows are all in: rows of 3 and 5 requests need a total of 8, so a file
        // whose rows and total disagree is refused.
        if (!same_counts(sum, counts_of(member(object, where, "total"), at(where, "total"))))
            fail(at(where, "total"), "not the sum of the rows");
        if (const file_values::Json* interval = optional_member(object, where, "interval_seconds")) {
            const Nanoseconds width = interval_width(*interval, at(where, "interval_seconds"));
            out.request.interval = width;
            // Made before its rows are read, since number_of works out each row's number from this
            // width.
            out.request.series = std::make_shared<IntervalSeries>(width);
            const std::string list_at = at(where, "intervals");
            const file_values::Json& list = array(member(object, where, "intervals"), list_at);
            for (std::size_t i = 0; i < list.size(); ++i) {
                const std::string row_at = at(list_at, i);
                const Nanoseconds start = time_of(member(list[i], row_at, "start"), at(row_at, "start"));
                const int64_t number = out.request.series->number_of(start);
                // A start off the grid would move when the file is written again, as only the
                // number is kept. At a width of 10 s, a start of 25 s is no whole number of widths
                // and is refused.
                if (number * width != start) fail(at(row_at, "start"), "not a multiple of the interval");
                // Past the check above, two rows share a number just when they share a start;
                // storing the second would replace the first.
                if (out.request.series->rows().count(number)) fail(row_at, "a second row of one interval");
                out.request.series->rows()[number] = counts_of(list[i], row_at);
            }
        }
        return out;
    }

    // Rows by command (group >= 0) and by interval (group -1).
    void for_each_row(StatisticObject& object, const RowVisitor& visit) const override {
        // Visits each command, also those at zero, then the intervals if there is a series. The
        // MergeRow carries what row_at needs to find the same row in another object: the group, or
        // -1 and the interval's number.
        for (std::size_t c = 0; c < command_groups; ++c)
            visit(MergeRow{static_cast<int>(c), PeerKey{}, 0}, object.statistics.by_command()[c]);
        if (object.request.series)
            for (auto& [number, counts] : object.request.series->rows()) visit(MergeRow{-1, PeerKey{}, number}, counts);
    }
    Counts& row_at(StatisticObject& object, const MergeRow& row) const override {
        if (row.group >= 0) return object.statistics.by_command()[static_cast<std::size_t>(row.group)];
        // Group -1 needs an object with a series, which for_each_row checks before it gives out
        // such a row. A number means the same time only between series of one width: number 6 is
        // 60 s at a width of 10 s, but 360 s at 60 s. A row not there yet is added.
        return object.request.series->rows()[row.number];
    }
    // The interval is that of the request's first copy, wherever the reply falls: with intervals
    // of 10 s, a request at 19 s answered at 21 s belongs to number 1. The command's pointer leads
    // into the object itself, so the object must stay where it is while rows is in use.
    void transaction_rows(StatisticObject& object, CommandGroup command, const TransactionKey&, Nanoseconds first_time,
                          std::vector<Counts*>& rows) const override {
        rows.push_back(&object.statistics.by_command()[static_cast<std::size_t>(command)]);
        if (object.request.series)
            rows.push_back(&object.request.series->rows()[object.request.series->number_of(first_time)]);
    }
};

}  // namespace

const StatisticKindEntry& srt_statistic() {
    static const SrtStatistic kind;
    return kind;
}

}  // namespace mgdump::analysis
