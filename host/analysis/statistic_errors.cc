// megaco,errors: error transactions by the codes of their final replies.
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

// Prints one line per error code. Whether any row names a source decides the layout for all of
// them: the File column and which frame number is shown.
void write_errors(const Statistics& statistics, const TableSpan& span, const StatisticRequest& request,
                  OutputWriter& writer) {
    write_table_title(writer, "errors", request, span);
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
    // Adds up the fixed columns: the gaps of two, Count (5), First frame (11) and, with files, a
    // gap and the heading File (4). Codes of up to four characters make 26, or 32 with files.
    other = code_width + 2 + 2 + 5 + 2 + 11 + (files ? 2 + 4 : 0);
    // The comparison comes before the subtraction, which is unsigned and would wrap on a narrow
    // line. The minimum of 20 also keeps the meaning_width - 3 below from wrapping.
    const std::size_t meaning_width = table_line_width > other + 20 ? table_line_width - other : 20;
    std::vector<std::string> header{"Code", "Meaning", "Count", "First frame"};
    if (files) header.emplace_back("File");
    TextTable table(std::move(header), 2, files);
    for (const auto& [code, row] : rows) {
        std::string meaning = terminal_safe_text(row.meaning.empty() ? std::string("-") : row.meaning);
        // Measured after terminal_safe_text, so the cut applies to the text as printed.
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

// Handles the error rows in each form: as a table, written to JSON, read back from it, and
// adjusted by single transactions. All four work on the map from code to ErrorRow in Statistics. A
// row whose count has dropped to zero stays in that map, and write_json leaves it out.
class ErrorsStatistic final : public StatisticKindEntry {
public:
    ErrorsStatistic() : StatisticKindEntry("errors", true, false, true, "error codes") {}

    void write_table(const StatisticRequest& request, const Statistics& statistics, const TableSpan& span,
                     OutputWriter& writer) const override {
        write_errors(statistics, span, request, writer);
    }

    Json write_json(const StatisticRequest& request, const Statistics& statistics) const override {
        Json out;
        out["filter"] = filter_json(request);
        Json rows = Json::array();
        for (const auto& [code, row] : statistics.errors()) {
            if (!row.count) continue;  // a merge took its only transaction back
            Json item{{"code", code},
                      {"meaning", row.meaning},
                      {"count", row.count},
                      {"first_frame", row.first_frame},
                      {"first_time", json_time(row.first_time)}};
            // Only rows that name a source carry these two; read_json accepts rows without them.
            if (!row.source.empty()) {
                item["first_source"] = row.source;
                item["first_frame_in_source"] = row.source_frame;
            }
            rows.push_back(std::move(item));
        }
        out["rows"] = std::move(rows);
        return out;
    }

    StatisticObject read_json(const file_values::Json& object, const std::string& where) const override {
        using namespace file_values;
        StatisticObject out;
        // The request keeps a pointer to this object, which therefore has to outlive it.
        out.request.kind = this;
        out.request.filter = filter_of(object, where);
        const std::string rows_at = at(where, "rows");
        const file_values::Json& rows = array(member(object, where, "rows"), rows_at);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const std::string row_at = at(rows_at, i);
            const std::string& code = text(member(rows[i], row_at, "code"), at(row_at, "code"));
            // Has to come before the [] below, which creates a missing row and would silently
            // reuse an existing one, letting the second row overwrite the first.
            if (out.statistics.errors().count(code))
                fail(row_at, "a second row of code " + shown(file_values::Json(code)));
            ErrorRow& row = out.statistics.errors()[code];
            const file_values::Json* meaning = optional_member(rows[i], row_at, "meaning");
            if (meaning) row.meaning = text(*meaning, at(row_at, "meaning"));
            row.count = count_of(rows[i], row_at, "count");
            row.first_frame = count_of(rows[i], row_at, "first_frame");
            row.first_time = time_of(member(rows[i], row_at, "first_time"), at(row_at, "first_time"));
            if (const file_values::Json* source = optional_member(rows[i], row_at, "first_source"))
                row.source = text(*source, at(row_at, "first_source"));
            const file_values::Json* own = optional_member(rows[i], row_at, "first_frame_in_source");
            // Without a frame number of its own, the row takes first_frame, the two being the same
            // as long as no offset was added.
            row.source_frame = own ? count(*own, at(row_at, "first_frame_in_source")) : row.first_frame;
        }
        return out;
    }

    // Applies one transaction's codes to the rows: with a reply they are added, without one they
    // are taken back. A code listed twice counts twice either way.
    void change_error_codes(StatisticObject& object, const std::vector<ErrorCode>& codes, const ReplyInfo* reply,
                            uint64_t frame_offset, const std::string& source) const override {
        for (const ErrorCode& code : codes) {
            ErrorRow& row = object.statistics.errors()[code.code];
            if (!reply) {
                // Stops at zero, as the count is unsigned. The row and its first-frame fields
                // stay; the zero count makes the next added reply replace them.
                row.count = row.count ? row.count - 1 : 0;
                continue;
            }
            // Keeps the earliest reply whatever order they arrive in: after one at time 50, a
            // reply at 30 takes over the first-frame fields, while one at 70, or another at 50,
            // only raises the count.
            if (row.count == 0 || reply->time < row.first_time) {
                // The offset makes the number run on across inputs: frame 12 with an offset of
                // 1000 is stored as 1012, and source_frame keeps 12.
                row.first_frame = reply->frame + frame_offset;
                row.first_time = reply->time;
                row.source = source;
                row.source_frame = reply->frame;
            }
            // Comes after the test above, which needs the count without this reply.
            ++row.count;
        }
    }
};

}  // namespace

// The one instance is built on the first call and lasts until the program ends, so the pointers
// read_json stores in requests stay valid.
const StatisticKindEntry& errors_statistic() {
    static const ErrorsStatistic kind;
    return kind;
}

}  // namespace mgdump::analysis
