// What every -z table is made of: columns aligned to their widest cell, a
// title saying what was counted over which span of capture time, and the
// times in milliseconds as each kind prints them.
#ifndef MGDUMP_HOST_ANALYSIS_STATS_TABLE_TEXT_H
#define MGDUMP_HOST_ANALYSIS_STATS_TABLE_TEXT_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/analysis/histogram.h"
#include "host/analysis/stats_tables.h"
#include "host/output/writer.h"

namespace mgdump::analysis {

inline constexpr std::size_t table_line_width = 80;

// Columns sized to their widest cell; the first `left` of them left-aligned
// (labels), the rest right (numbers). A line of its own (a long label)
// takes no part in the widths.
class TextTable {
public:
    // left_last: the last column is left-aligned too (a file name).
    explicit TextTable(std::vector<std::string> header, std::size_t left = 1, bool left_last = false)
        : left_(left), left_last_(left_last) {
        rows_.push_back(Row{std::move(header), false});
    }
    void add(std::vector<std::string> cells) { rows_.push_back(Row{std::move(cells), false}); }
    void add_line(std::string text) { rows_.push_back(Row{{std::move(text)}, true}); }
    void write(OutputWriter& writer) const;

private:
    struct Row {
        std::vector<std::string> cells;
        bool whole_line;
    };
    std::vector<Row> rows_;
    std::size_t left_;
    bool left_last_;
};

// "MEGACO what, span", then the filter the statistic counts through and
// what -Y narrows, when they apply.
void write_table_title(OutputWriter& writer, std::string_view what, const StatisticRequest& request,
                       const TableSpan& span);

// A time in milliseconds, or "-" for none.
std::string optional_ms(const std::optional<uint64_t>& nanoseconds);
std::string mean_ms(const Histogram& histogram);

// The columns' short names in the words of docs/counts.md.
inline constexpr std::string_view retransmissions_legend =
    "Req rtx, Rep rtx: request and reply retransmissions (copies after the first)";

}  // namespace mgdump::analysis

#endif
