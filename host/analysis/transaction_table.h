// --transactions FILE: one row per transaction for data tools, as CSV
// (RFC 4180, a header row) or JSON Lines, chosen by the name's suffix. The
// columns are listed in docs/transactions.md. Rows are handed on as the
// tracker counts them, so a capture of any length takes no more memory.
#ifndef MGDUMP_HOST_ANALYSIS_TRANSACTION_TABLE_H
#define MGDUMP_HOST_ANALYSIS_TRANSACTION_TABLE_H

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "host/analysis/transaction_tracker.h"

namespace mgdump::analysis {

enum class TableFormat { csv, json_lines };

// The format a file name asks for: ".csv" or ".jsonl" (any case); none for
// any other name.
std::optional<TableFormat> table_format_of(std::string_view path);

class TransactionTable {
public:
    // Where the text goes, in pieces of some tens of kilobytes.
    using Output = std::function<void(std::string_view text)>;
    // nanoseconds: times with nine decimals, else six (as the capture keeps
    // them). The CSV header is the first piece.
    TransactionTable(TableFormat format, bool nanoseconds, Output output);

    // One transaction's row, as the tracker hands it over when it is
    // counted: rows come in the order the tracker is done with each.
    void add(const TransactionRecord& record, const TransactionDetails* details);
    // What is still gathered goes to the output.
    void flush();

private:
    void csv_row(const TransactionRecord& record, const TransactionDetails& details);
    void json_row(const TransactionRecord& record, const TransactionDetails& details);

    // Few system calls, and little held.
    static constexpr std::size_t flush_threshold = 64 * 1024;
    TableFormat format_;
    bool nanoseconds_;
    Output output_;
    fmt::memory_buffer text_;  // the rows not yet handed on
};

}  // namespace mgdump::analysis

#endif
