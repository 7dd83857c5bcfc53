/*
 * Lays out text tables and formats the times that go into them. Rows are collected first and
 * written in one go, because a column's width is known only once the last row is in. Titles and
 * time cells are made by free functions, so each kind of statistic can combine them as it needs.
 */
#include "host/analysis/stats_table_text.h"

#include <algorithm>

#include <fmt/format.h>

#include "host/core/time_text.h"
#include "host/output/sinks.h"

namespace mgdump::analysis {

namespace {

// Cells are terminal-safe ASCII but for '…': one column a character.
std::size_t columns(const std::string& cell) {
    // In UTF-8 the bytes after the first of a character have the form 10xxxxxx and are skipped, so
    // the three bytes of '…' count as one column.
    std::size_t count = 0;
    for (const char c : cell) count += (static_cast<unsigned char>(c) & 0xc0) != 0x80;
    return count;
}

std::string span_text(const TableSpan& span) {
    if (!span.first || !span.last) return "no messages";
    const std::string first = utc_time_text(*span.first);
    // Ten characters are compared, the date, and eleven erased, the date with its separator.
    std::string last = utc_time_text(*span.last);
    // The same day is not written twice.
    if (first.compare(0, 10, last, 0, 10) == 0) last.erase(0, 11);
    return first + " to " + last + " UTC";
}

// A histogram's figure, which no signed count of nanoseconds may hold.
std::string milliseconds_text(uint64_t nanoseconds) {
    // 1'234'567'890 ns is split into 1 s and 234'567'890 ns.
    return time_text(
        FrameTime{static_cast<int64_t>(nanoseconds / 1000000000), static_cast<int32_t>(nanoseconds % 1000000000)},
        table_milliseconds);
}

}  // namespace

void TextTable::write(OutputWriter& writer) const {
    // The constructor puts the header in as the first row, so front() exists. It also fixes the
    // number of columns: no row may have more cells than the header.
    std::vector<std::size_t> widths(rows_.front().cells.size(), 0);
    for (const auto& row : rows_)
        if (!row.whole_line)
            for (std::size_t i = 0; i < row.cells.size(); ++i) widths[i] = std::max(widths[i], columns(row.cells[i]));
    for (const auto& row : rows_) {
        std::string line;
        for (std::size_t i = 0; i < row.cells.size(); ++i) {
            const std::string& cell = row.cells[i];
            if (i) line.append(2, ' ');
            if (row.whole_line) {
                line += cell;
            } else if (i < left_ || (left_last_ && i + 1 == row.cells.size())) {
                // Left-aligned cells are padded after the text, the others before it; the padding
                // this leaves at the end of a line is trimmed.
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

void write_table_title(OutputWriter& writer, std::string_view what, const StatisticRequest& request,
                       const TableSpan& span) {
    writer.write(fmt::format("MEGACO {}, {}\n", what, span_text(span)));
    if (!request.filter.empty()) writer.write("Filter: " + terminal_safe_text(request.filter) + "\n");
    if (request.display_filtered) writer.write(fmt::format("Basis: {}\n", display_filter_basis));
}

std::string optional_ms(const std::optional<uint64_t>& nanoseconds) {
    return nanoseconds ? milliseconds_text(*nanoseconds) : std::string("-");
}

std::string mean_ms(const Histogram& histogram) {
    if (!histogram.count()) return "-";
    // Rounded from the exact sum, half away from zero.
    const auto sum = static_cast<unsigned __int128>(histogram.sum());
    // Adding half the count before dividing rounds: a sum of 10 over 4 samples gives (10 + 2) / 4
    // = 3 for 2.5. The 128-bit sum cannot overflow in that addition.
    const auto mean = static_cast<uint64_t>((sum + histogram.count() / 2) / histogram.count());
    return milliseconds_text(mean);
}

}  // namespace mgdump::analysis
