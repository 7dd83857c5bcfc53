// --transactions FILE: one row per transaction for data tools, as CSV
// (RFC 4180, a header row) or JSON Lines, chosen by the name's suffix. The
// columns are listed in docs/transactions.md.
#ifndef MGDUMP_HOST_ANALYSIS_TRANSACTION_TABLE_H
#define MGDUMP_HOST_ANALYSIS_TRANSACTION_TABLE_H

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
    // nanoseconds: times with nine decimals, else six (as the capture keeps them).
    TransactionTable(TableFormat format, bool nanoseconds);

    // One transaction, as the tracker hands it over when it is counted.
    void add(const TransactionRecord& record, const TransactionDetails* details);
    // The whole file: the header (CSV), then the rows in order of their
    // request's first copy.
    std::string text();

private:
    void csv_row(const TransactionRecord& record, const TransactionDetails& details);
    void json_row(const TransactionRecord& record, const TransactionDetails& details);
    void put_seconds(fmt::memory_buffer& out, Nanoseconds time) const;

    struct Row {
        uint64_t frame;              // of the request's first copy
        std::size_t offset, length;  // in text_
    };
    TableFormat format_;
    bool nanoseconds_;
    fmt::memory_buffer text_;  // every row, in the order added
    std::vector<Row> rows_;
    bool in_order_ = true;
};

}  // namespace mgdump::analysis

#endif
