#include "host/analysis/transaction_table.h"

#include <algorithm>
#include <cctype>
#include <iterator>

#include <fmt/format.h>

#include "host/output/byte_output.h"

namespace mgdump::analysis {

namespace {

constexpr std::string_view columns[] = {
    "requester_address",
    "requester_port",
    "requester_mid",
    "responder_address",
    "responder_port",
    "responder_mid",
    "transport",
    "transaction_id",
    "commands",
    "contexts",
    "termination_ids",
    "request_frame",
    "request_time",
    "reply_frame",
    "reply_time",
    "response_time",
    "pendings",
    "request_retransmissions",
    "reply_retransmissions",
    "error_codes",
    "result",
};

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    const std::string_view end = text.substr(text.size() - suffix.size());
    return std::equal(end.begin(), end.end(), suffix.begin(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

using Buffer = fmt::memory_buffer;

void put(Buffer& out, std::string_view text) { out.append(text.data(), text.data() + text.size()); }
void put(Buffer& out, char c) { out.push_back(c); }
// Digits by hand: fmt's general formatting costs several times more, and a
// row holds a dozen numbers.
void put_number(Buffer& out, uint64_t value) {
    char digits[20];
    char* at = digits + sizeof digits;
    do {
        *--at = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value);
    out.append(at, digits + sizeof digits);
}

// value with exactly `width` digits, leading zeros kept.
void put_fraction(Buffer& out, uint64_t value, int width) {
    char digits[9];
    for (int i = width - 1; i >= 0; --i) {
        digits[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    out.append(digits, digits + width);
}

bool csv_plain(std::string_view value) {
    for (char c : value)
        if (c == ',' || c == '"' || c == '\r' || c == '\n') return false;
    return true;
}

// RFC 4180: a field holding a comma, a quote or a line end is quoted, its
// quotes doubled.
void put_csv(Buffer& out, std::string_view value) {
    if (csv_plain(value)) {
        put(out, value);
        return;
    }
    put(out, '"');
    for (char c : value) {
        if (c == '"') put(out, '"');
        put(out, c);
    }
    put(out, '"');
}

// A list in one CSV cell, its values apart by spaces.
void put_csv_list(Buffer& out, const std::vector<std::string>& values) {
    if (std::all_of(values.begin(), values.end(), csv_plain)) {
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i) put(out, ' ');
            put(out, values[i]);
        }
        return;
    }
    std::string joined;
    for (const auto& value : values) {
        if (!joined.empty()) joined += ' ';
        joined += value;
    }
    put_csv(out, joined);
}

void put_json(Buffer& out, std::string_view text) {
    put(out, '"');
    append_json_string(out, text);
    put(out, '"');
}

void put_json_list(Buffer& out, const std::vector<std::string>& values) {
    put(out, '[');
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) put(out, ',');
        put_json(out, values[i]);
    }
    put(out, ']');
}

std::string_view result_of(const TransactionRecord& record) {
    if (!record.reply) return "unanswered";
    return record.reply->errors.empty() ? "answered" : "error";
}

}  // namespace

std::optional<TableFormat> table_format_of(std::string_view path) {
    if (ends_with_ignoring_case(path, ".csv")) return TableFormat::csv;
    if (ends_with_ignoring_case(path, ".jsonl")) return TableFormat::json_lines;
    return std::nullopt;
}

TransactionTable::TransactionTable(TableFormat format, bool nanoseconds) : format_(format), nanoseconds_(nanoseconds) {}

void TransactionTable::put_seconds(Buffer& out, Nanoseconds time) const {
    const bool negative = time < 0;
    const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(time) : static_cast<uint64_t>(time);
    if (negative) put(out, '-');
    put_number(out, magnitude / 1'000'000'000);
    put(out, '.');
    if (nanoseconds_)
        put_fraction(out, magnitude % 1'000'000'000, 9);
    else
        put_fraction(out, magnitude % 1'000'000'000 / 1000, 6);
}

void TransactionTable::add(const TransactionRecord& record, const TransactionDetails* details) {
    static const TransactionDetails none;
    const std::size_t offset = text_.size();
    if (format_ == TableFormat::csv)
        csv_row(record, details ? *details : none);
    else
        json_row(record, details ? *details : none);
    in_order_ = in_order_ && (rows_.empty() || rows_.back().frame <= record.first_frame);
    rows_.push_back(Row{record.first_frame, offset, text_.size() - offset});
}

void TransactionTable::csv_row(const TransactionRecord& record, const TransactionDetails& details) {
    Buffer& out = text_;
    const auto& peers = record.key.peers;
    const auto comma = [&out] { put(out, ','); };
    put_csv(out, peers.requester.address);
    comma();
    put_number(out, peers.requester.port);
    comma();
    put_csv(out, details.requester_mid);
    comma();
    put_csv(out, peers.responder.address);
    comma();
    put_number(out, peers.responder.port);
    comma();
    put_csv(out, details.responder_mid);
    comma();
    put_csv(out, peers.transport);
    comma();
    put_number(out, record.key.id);
    comma();
    put_csv_list(out, details.commands);
    comma();
    put_csv_list(out, details.contexts);
    comma();
    put_csv_list(out, details.termination_ids);
    comma();
    put_number(out, record.first_frame);
    comma();
    put_seconds(out, record.first_time);
    comma();
    if (record.reply) put_number(out, record.reply->frame);
    comma();
    if (record.reply) put_seconds(out, record.reply->time);
    comma();
    if (record.reply) put_seconds(out, std::max<Nanoseconds>(0, record.reply->time - record.first_time));
    comma();
    put_number(out, record.pendings);
    comma();
    put_number(out, record.copies - 1);
    comma();
    put_number(out, record.reply ? record.reply->copies - 1 : 0);
    comma();
    if (record.reply) {
        std::vector<std::string> codes;
        for (const ErrorCode& error : record.reply->errors) codes.push_back(error.code);
        put_csv_list(out, codes);
    }
    comma();
    put(out, result_of(record));
    put(out, "\r\n");
}

void TransactionTable::json_row(const TransactionRecord& record, const TransactionDetails& details) {
    Buffer& out = text_;
    const auto& peers = record.key.peers;
    bool first = true;
    const auto name = [&](std::string_view key) {
        put(out, first ? "{\"" : ",\"");
        first = false;
        put(out, key);
        put(out, "\":");
    };
    const auto text = [&](std::string_view key, std::string_view value) {
        name(key);
        put_json(out, value);
    };
    const auto number = [&](std::string_view key, uint64_t value) {
        name(key);
        put_number(out, value);
    };
    const auto list = [&](std::string_view key, const std::vector<std::string>& values) {
        name(key);
        put_json_list(out, values);
    };
    const auto seconds = [&](std::string_view key, std::optional<Nanoseconds> value) {
        name(key);
        if (value)
            put_seconds(out, *value);
        else
            put(out, "null");
    };
    text("requester_address", peers.requester.address);
    number("requester_port", peers.requester.port);
    text("requester_mid", details.requester_mid);
    text("responder_address", peers.responder.address);
    number("responder_port", peers.responder.port);
    text("responder_mid", details.responder_mid);
    text("transport", peers.transport);
    number("transaction_id", record.key.id);
    list("commands", details.commands);
    list("contexts", details.contexts);
    list("termination_ids", details.termination_ids);
    number("request_frame", record.first_frame);
    seconds("request_time", record.first_time);
    name("reply_frame");
    if (record.reply)
        put_number(out, record.reply->frame);
    else
        put(out, "null");
    const auto& reply = record.reply;
    seconds("reply_time", reply ? std::optional(reply->time) : std::nullopt);
    seconds("response_time",
            reply ? std::optional(std::max<Nanoseconds>(0, reply->time - record.first_time)) : std::nullopt);
    number("pendings", record.pendings);
    number("request_retransmissions", record.copies - 1);
    number("reply_retransmissions", reply ? reply->copies - 1 : 0);
    std::vector<std::string> codes;
    if (reply)
        for (const ErrorCode& error : reply->errors) codes.push_back(error.code);
    list("error_codes", codes);
    text("result", result_of(record));
    put(out, "}\n");
}

std::string TransactionTable::text() {
    std::string out;
    if (format_ == TableFormat::csv) {
        for (std::size_t i = 0; i < std::size(columns); ++i) {
            if (i) out += ',';
            out += columns[i];
        }
        out += "\r\n";
    }
    out.reserve(out.size() + text_.size());
    // Transactions are counted in the order they are forgotten, nearly
    // always that of their first copies; sorting is needed only when not.
    if (!in_order_)
        std::stable_sort(rows_.begin(), rows_.end(), [](const Row& a, const Row& b) { return a.frame < b.frame; });
    for (const Row& row : rows_) out.append(text_.data() + row.offset, row.length);
    return out;
}

}  // namespace mgdump::analysis
