/*
 * Turns transaction records into CSV or JSON Lines text, gathered in one buffer and handed to the
 * output callback in large pieces. add picks the row writer for the format, which wraps its values
 * in small piece types and passes them to a single append. A piece's room() is an upper bound on
 * its bytes and its write() fills them and returns the new end, so the two must change together.
 * Text reaches the output through flush, which add calls once enough is gathered; the caller has
 * to call it once more after the last row.
 */
#include "host/analysis/transaction_table.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <iterator>

#include <fmt/format.h>

#include "host/output/byte_output.h"

namespace mgdump::analysis {

namespace {

// The header names, in the order in which csv_row appends its values; a column added, moved or
// removed here needs the same change there. json_row spells the names out itself, as keys.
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

// Lowers the bytes of text alone, so suffix has to be given in lower case: trace.CSV matches .csv,
// but a suffix written .CSV would match nothing.
bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) return false;
    const std::string_view end = text.substr(text.size() - suffix.size());
    return std::equal(end.begin(), end.end(), suffix.begin(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

using Buffer = fmt::memory_buffer;

// Each row is one append: its pieces state the most they can take, so the
// row costs one size check and is written through a pointer (a row is a
// few hundred bytes, and a long capture has millions of them).

// The bytes a CSV field is quoted for, looked up: one load a byte.
constexpr auto csv_specials = [] {
    std::array<bool, 256> specials{};
    for (unsigned char c : {',', '"', '\r', '\n'}) specials[c] = true;
    return specials;
}();

// RFC 4180: a field holding a comma, a quote or a line end is quoted, its
// quotes doubled.
char* write_csv_quoted(char* at, std::string_view value) {
    for (char c : value) {
        if (c == '"') *at++ = '"';
        *at++ = c;
    }
    return at;
}

struct Csv {
    std::string_view value;
    // The worst case is a value of quotes alone, each doubled, within two outer quotes. For a"b
    // this reserves 8 bytes, of which "a""b" takes 6.
    std::size_t room() const { return 2 * value.size() + 2; }
    // Copied as it is checked, the most often; written again quoted when
    // it turns out to need it.
    char* write(char* at) const {
        char* const start = at;
        for (char c : value) {
            if (csv_specials[static_cast<unsigned char>(c)]) {
                // Going back to the start drops the plain copy made so far; room() covers the
                // quoted form, not both one after the other.
                at = start;
                *at++ = '"';
                at = write_csv_quoted(at, value);
                *at++ = '"';
                return at;
            }
            *at++ = c;
        }
        return at;
    }
};

// A list in one CSV cell, its values apart by spaces.
struct CsvList {
    const std::vector<std::string>& values;
    std::size_t room() const {
        // Two outer quotes, then each value at twice its size and a space. One special byte in one
        // value quotes the whole cell: a and b,c become "a b,c".
        std::size_t most = 2;
        for (const auto& value : values) most += 2 * value.size() + 1;
        return most;
    }
    // As Csv does: copied as checked, written again quoted when needed.
    char* write(char* at) const {
        char* const start = at;
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i) *at++ = ' ';
            for (char c : values[i]) {
                if (csv_specials[static_cast<unsigned char>(c)]) return write_quoted(start);
                *at++ = c;
            }
        }
        return at;
    }
    char* write_quoted(char* at) const {
        *at++ = '"';
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i) *at++ = ' ';
            at = write_csv_quoted(at, values[i]);
        }
        *at++ = '"';
        return at;
    }
};

struct Json {
    std::string_view value;
    std::size_t room() const { return json_string_room(value.size()) + 2; }
    char* write(char* at) const {
        *at++ = '"';
        at = write_json_string(at, bytes_of(value), value.size());
        *at++ = '"';
        return at;
    }
};

struct JsonList {
    const std::vector<std::string>& values;
    std::size_t room() const {
        // Two brackets, and for each value its two quotes and a comma. An empty list is written as
        // [], not as null.
        std::size_t most = 2;
        for (const auto& value : values) most += json_string_room(value.size()) + 3;
        return most;
    }
    char* write(char* at) const {
        *at++ = '[';
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (i) *at++ = ',';
            at = Json{values[i]}.write(at);
        }
        *at++ = ']';
        return at;
    }
};

// Seconds with six decimals, or nine for a nanosecond capture; nothing
// (CSV) or null (JSON) when there is no time.
struct Seconds {
    std::optional<Nanoseconds> time;
    bool nanoseconds;
    std::string_view none;
    std::size_t room() const { return 1 + decimal_room + 1 + 9 + none.size(); }
    char* write(char* at) const {
        if (!time) {
            std::memcpy(at, none.data(), none.size());
            return at + none.size();
        }
        // The digits come from the magnitude and the sign is written apart, so minus 1.5 seconds
        // becomes -1.500000.
        const uint64_t size = magnitude(*time);
        if (*time < 0) *at++ = '-';
        // Times since 1970 have ten digits of seconds: four and six, without
        // the general path for long numbers.
        const uint64_t whole = size / 1'000'000'000;
        // The lower bound keeps the first part from being 0, the upper one keeps it to four
        // digits: 1700000000 is written as 1700 and 000000.
        if (whole >= 1'000'000 && whole < 10'000'000'000) {
            at = write_decimal(at, whole / 1'000'000);
            at = write_six_digits(at, static_cast<uint32_t>(whole % 1'000'000));
        } else {
            at = write_decimal(at, whole);
        }
        *at++ = '.';
        // Decimals beyond the sixth are cut, not rounded: 1'234'567'890 ns leave a fraction of
        // 234567890, written as 234567. For a nanosecond capture last is 890, written as 8 and
        // then the pair 90.
        const auto fraction = static_cast<uint32_t>(size % 1'000'000'000);
        at = write_six_digits(at, fraction / 1000);
        if (!nanoseconds) return at;
        const uint32_t last = fraction % 1000;
        *at++ = static_cast<char>('0' + last / 100);
        std::memcpy(at, digit_pairs + last % 100 * 2, 2);
        return at + 2;
    }
};

// A number, or `none` when there is none.
struct OptionalDecimal {
    std::optional<uint64_t> value;
    std::string_view none;
    std::size_t room() const { return decimal_room + none.size(); }
    char* write(char* at) const {
        if (value) return write_decimal(at, *value);
        std::memcpy(at, none.data(), none.size());
        return at + none.size();
    }
};

// The tracker sets reply for a final reply alone, so a transaction that got nothing but pendings
// is unanswered.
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

TransactionTable::TransactionTable(TableFormat format, bool nanoseconds, Output output)
    : format_(format), nanoseconds_(nanoseconds), output_(std::move(output)) {
    // JSON Lines needs no header, as each row names its fields. The CSV header waits in the buffer
    // like a row, so a table without transactions still gets it on flush.
    if (format_ != TableFormat::csv) return;
    for (std::size_t i = 0; i < std::size(columns); ++i) {
        if (i) text_.push_back(',');
        text_.append(columns[i].data(), columns[i].data() + columns[i].size());
    }
    text_.push_back('\r');
    text_.push_back('\n');
}

// The callback sees a view of a buffer that is cleared right after, so it has to use or copy the
// text before it returns. An empty buffer makes no call.
void TransactionTable::flush() {
    if (text_.size()) output_(std::string_view(text_.data(), text_.size()));
    text_.clear();
}

// A record without details is written with empty texts and lists. The size is checked after a
// whole row, so each piece ends at a row's end and may pass the threshold by part of a row.
void TransactionTable::add(const TransactionRecord& record, const TransactionDetails* details) {
    static const TransactionDetails none;
    if (format_ == TableFormat::csv)
        csv_row(record, details ? *details : none);
    else
        json_row(record, details ? *details : none);
    if (text_.size() >= flush_threshold) flush();
}

// What a row shows of the final reply, from the record.
struct RowReply {
    std::optional<uint64_t> frame;
    std::optional<Nanoseconds> time, response_time;
    uint64_t retransmissions = 0;
    std::vector<std::string> codes;
    explicit RowReply(const TransactionRecord& record) {
        if (!record.reply) return;
        frame = record.reply->frame;
        time = record.reply->time;
        // A reply stamped before its request, from a clock that stepped back, shows zero rather
        // than a negative time.
        response_time = std::max<Nanoseconds>(0, record.reply->time - record.first_time);
        // copies counts the first reply too and starts at 1, so this does not wrap below zero.
        retransmissions = record.reply->copies - 1;
        for (const ErrorCode& error : record.reply->errors) codes.push_back(error.code);
    }
};

void TransactionTable::csv_row(const TransactionRecord& record, const TransactionDetails& details) {
    using piece::character, piece::decimal, piece::text;
    const auto& peers = record.key.peers;
    // A named local because CsvList refers to reply.codes instead of copying it: the codes have to
    // last until append has written the row.
    const RowReply reply(record);
    const auto comma = character(',');
    const auto seconds = [this](std::optional<Nanoseconds> time) { return Seconds{time, nanoseconds_, ""}; };
    append(text_, Csv{peers.requester.address}, comma, decimal(peers.requester.port), comma, Csv{details.requester_mid},
           comma, Csv{peers.responder.address}, comma, decimal(peers.responder.port), comma, Csv{details.responder_mid},
           comma, Csv{peers.transport}, comma, decimal(record.key.id), comma, CsvList{details.commands}, comma,
           CsvList{details.contexts}, comma, CsvList{details.termination_ids}, comma, decimal(record.first_frame),
           comma, seconds(record.first_time), comma, OptionalDecimal{reply.frame, ""}, comma, seconds(reply.time),
           comma, seconds(reply.response_time), comma, decimal(record.pendings), comma, decimal(record.copies - 1),
           comma, decimal(reply.retransmissions), comma, CsvList{reply.codes}, comma, text(result_of(record)),
           piece::literal("\r\n"));
}

// Keys follow the order of the CSV columns. Numbers stand unquoted, a missing frame or time is
// null, and the row ends with a bare line feed, where CSV puts a carriage return before it.
void TransactionTable::json_row(const TransactionRecord& record, const TransactionDetails& details) {
    using piece::decimal, piece::literal;
    const auto& peers = record.key.peers;
    const RowReply reply(record);
    const auto seconds = [this](std::optional<Nanoseconds> time) { return Seconds{time, nanoseconds_, "null"}; };
    append(text_, literal("{\"requester_address\":"), Json{peers.requester.address}, literal(",\"requester_port\":"),
           decimal(peers.requester.port), literal(",\"requester_mid\":"), Json{details.requester_mid},
           literal(",\"responder_address\":"), Json{peers.responder.address}, literal(",\"responder_port\":"),
           decimal(peers.responder.port), literal(",\"responder_mid\":"), Json{details.responder_mid},
           literal(",\"transport\":"), Json{peers.transport}, literal(",\"transaction_id\":"), decimal(record.key.id),
           literal(",\"commands\":"), JsonList{details.commands}, literal(",\"contexts\":"), JsonList{details.contexts},
           literal(",\"termination_ids\":"), JsonList{details.termination_ids}, literal(",\"request_frame\":"),
           decimal(record.first_frame), literal(",\"request_time\":"), seconds(record.first_time),
           literal(",\"reply_frame\":"), OptionalDecimal{reply.frame, "null"}, literal(",\"reply_time\":"),
           seconds(reply.time), literal(",\"response_time\":"), seconds(reply.response_time), literal(",\"pendings\":"),
           decimal(record.pendings), literal(",\"request_retransmissions\":"), decimal(record.copies - 1),
           literal(",\"reply_retransmissions\":"), decimal(reply.retransmissions), literal(",\"error_codes\":"),
           JsonList{reply.codes}, literal(",\"result\":"), Json{result_of(record)}, literal("}\n"));
}

}  // namespace mgdump::analysis
