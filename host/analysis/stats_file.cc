/*
 * Reads the JSON text of a statistics file into a StatsFile, or gives back one reason why it
 * cannot. read_stats_file parses the text and hands the tree to file_of, which goes through it
 * with small readers that each take a value and its place in the document. The place grows on the
 * way down through at(). The first value that breaks a rule goes to fail(), which throws Invalid;
 * read_stats_file catches it and returns its reason, so no half-filled StatsFile gets out. The
 * version and the histogram layout are checked before the values that depend on them.
 */
#include "host/analysis/stats_file.h"

#include "host/analysis/stats_file_values.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace mgdump::analysis {

namespace file_values {

namespace {

// The most characters a reason quotes, closing dots included. loss_of also takes it as the longest
// name it shows without quotes.
constexpr std::size_t shown_length = 40;

// Up to about `most` characters of value as JSON: a nested value is walked
// only as far as is shown (a file may nest a million deep), and the text
// is ASCII, as it goes to a terminal.
void show(const Json& value, std::string& out, std::size_t most) {
    // A call made once the text is past the limit adds nothing. This also keeps `most + 1 -
    // out.size()` below from wrapping around, as a scalar gets there only with out.size() at
    // `most` or less.
    if (out.size() > most) return;
    if (value.is_array() || value.is_object()) {
        out += value.is_array() ? '[' : '{';
        bool first = true;
        // Each level adds its bracket before it goes deeper, so with a limit of 40 the recursion
        // ends after some 41 levels at the latest. Closing brackets are added on the way back
        // whatever the length, so the text can run past the limit.
        for (auto it = value.begin(); it != value.end() && out.size() <= most; ++it) {
            if (!first) out += ',';
            first = false;
            if (value.is_object()) {
                show(Json(it.key()), out, most);
                out += ':';
            }
            show(*it, out, most);
        }
        out += value.is_array() ? ']' : '}';
        return;
    }
    // The third argument escapes everything outside ASCII, and `replace` keeps dump from throwing
    // on a string that is not valid UTF-8.
    const std::string text = value.dump(-1, ' ', true, Json::error_handler_t::replace);
    // One character past the limit may come in: it lets shown() tell a text that was cut from one
    // that fits exactly.
    out.append(text, 0, most + 1 - out.size());
}

}  // namespace

// A text of exactly 40 characters stays whole; a longer one becomes its first 37 and three dots,
// 40 again.
std::string shown(const Json& value) {
    std::string text;
    show(value, text, shown_length);
    if (text.size() > shown_length) text = text.substr(0, shown_length - 3) + "...";
    return text;
}

[[noreturn]] void fail(const std::string& where, const std::string& what) { throw Invalid{where + ": " + what}; }

// The document itself has the empty place, so its members are named bare: at("", "srt") is "srt",
// and at("srt", "rows") is "srt.rows".
std::string at(const std::string& where, std::string_view name) {
    return where.empty() ? std::string(name) : where + "." + std::string(name);
}
// Elements count from 0, so at("srt.rows", 1), giving "srt.rows[1]", is the second row.
std::string at(const std::string& where, std::size_t index) { return where + "[" + std::to_string(index) + "]"; }

// The result points into object, so it must not outlive it. A value that is no object at all fails
// here instead of passing for one that lacks the member.
const Json* optional_member(const Json& object, const std::string& where, std::string_view name) {
    if (!object.is_object()) fail(where, shown(object) + " is not an object");
    const auto found = object.find(name);
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

// Rests on optional_member, so a member written as null is reported as missing too. The reason
// names the place of the member, not that of its object.
const Json& member(const Json& object, const std::string& where, std::string_view name) {
    const Json* found = optional_member(object, where, name);
    if (!found) fail(at(where, name), "missing");
    return *found;
}

// Hands the same value back, so that a check can stand inside the expression that uses the list.
const Json& array(const Json& value, const std::string& where) {
    if (!value.is_array()) fail(where, shown(value) + " is not a list");
    return value;
}

// nlohmann::json keeps a whole number without a sign as unsigned, one with a minus as signed and
// one with a fraction as floating point, so this one test turns away -3, 2.5, true and "2". A
// whole number too large for 64 bits is parsed as floating point and fails here as well. `most`
// itself is still accepted.
uint64_t count(const Json& value, const std::string& where, uint64_t most) {
    if (!value.is_number_unsigned()) fail(where, shown(value) + " is not a count");
    const auto number = value.get<uint64_t>();
    if (number > most) fail(where, shown(value) + " is more than " + std::to_string(most));
    return number;
}

uint64_t count_of(const Json& object, const std::string& where, std::string_view name) {
    return count(member(object, where, name), at(where, name));
}

// The reference is to the string inside value and holds only as long as the document does.
const std::string& text(const Json& value, const std::string& where) {
    if (!value.is_string()) fail(where, shown(value) + " is not a string");
    return value.get_ref<const std::string&>();
}

// Works on the digits, since a double cannot hold a present-day time to the nanosecond.
// "1709632800.001000000" splits into 1709632800 and 1000000 and gives 1709632800001000000.
Nanoseconds time_of(const Json& value, const std::string& where) {
    const std::string& written = text(value, where);
    const bool negative = !written.empty() && written[0] == '-';
    const auto point = written.find('.');
    const auto digits = [](std::string_view part) {
        return !part.empty() && part.find_first_not_of("0123456789") == std::string_view::npos;
    };
    // `negative` counts as 1 here and skips the sign: in "-1.500000000" the point is at 2, and
    // whole is the one character "1".
    const std::string_view whole = std::string_view(written).substr(negative, point - negative);
    // The missing point is tested first, as the later conditions compute with its position. At
    // most ten digits keep std::stoll from throwing its own out-of-range exception, and exactly
    // nine decimals make the fraction a number of nanoseconds without scaling.
    if (point == std::string::npos || !digits(whole) || whole.size() > 10 || written.size() - point - 1 != 9 ||
        !digits(std::string_view(written).substr(point + 1)))
        fail(where, shown(value) + " is not a time (seconds with nine decimals)");
    const int64_t seconds = std::stoll(std::string(whole));
    const int64_t fraction = std::stoll(written.substr(point + 1));
    // Times are nanoseconds of 64 bits: up to 2262.
    if (seconds > (std::numeric_limits<int64_t>::max() - fraction) / 1'000'000'000)
        fail(where, shown(value) + " is past 2262, the last time mgdump holds");
    // The sign covers seconds and fraction together: "-1.500000000" is -1500000000, and
    // "-0.500000000" stays negative although its whole part is 0.
    return negative ? -(seconds * 1'000'000'000 + fraction) : seconds * 1'000'000'000 + fraction;
}

// The bound of 65535 is what lets the port be cast to 16 bits without loss.
Endpoint endpoint_of(const Json& value, const std::string& where) {
    return Endpoint{text(member(value, where, "address"), at(where, "address")),
                    static_cast<uint16_t>(count(member(value, where, "port"), at(where, "port"), 65535))};
}

std::string transport_of(const Json& value, const std::string& where) {
    const std::string& transport = text(value, where);
    if (transport != "udp" && transport != "tcp" && transport != "sctp")
        fail(where, shown(value) + " is not udp, tcp or sctp");
    return transport;
}

// Reads its three members from value itself, not from a nested object; key_of relies on this to
// find "id" beside them.
PeerKey peers_of(const Json& value, const std::string& where) {
    return PeerKey{endpoint_of(member(value, where, "requester"), at(where, "requester")),
                   endpoint_of(member(value, where, "responder"), at(where, "responder")),
                   transport_of(member(value, where, "transport"), at(where, "transport"))};
}

TransactionKey key_of(const Json& value, const std::string& where) {
    return TransactionKey{peers_of(value, where),
                          static_cast<uint32_t>(count(member(value, where, "id"), at(where, "id"), UINT32_MAX))};
}

// Compares with the names command_group_name gives, which transaction_json writes, so a written
// command reads back as its group. The match is exact, case included.
CommandGroup command_of(const Json& value, const std::string& where) {
    const std::string& name = text(value, where);
    for (std::size_t i = 0; i < command_groups; ++i)
        if (name == command_group_name(static_cast<CommandGroup>(i))) return static_cast<CommandGroup>(i);
    fail(where, "unknown command " + shown(value));
}

// The file holds just the code of each error, so the second member of ErrorCode is left empty. An
// empty list is valid and gives no codes.
std::vector<ErrorCode> codes_of(const Json& value, const std::string& where) {
    std::vector<ErrorCode> codes;
    const Json& list = array(value, where);
    for (std::size_t i = 0; i < list.size(); ++i) codes.push_back(ErrorCode{text(list[i], at(where, i)), {}});
    return codes;
}

// Checks the single numbers, then each bucket, then the whole against its buckets. The order
// matters: the later checks use what the earlier ones have established.
Histogram histogram_of(const Json& value, const std::string& where) {
    const uint64_t total = count_of(value, where, "count");
    const uint64_t sum = count_of(value, where, "sum_ns");
    // Absent or null gives no value, which is not the same as an extreme of 0.
    const auto extreme = [&](std::string_view name) -> std::optional<uint64_t> {
        const Json* found = optional_member(value, where, name);
        return found ? std::optional(count(*found, at(where, name))) : std::nullopt;
    };
    const auto min = extreme("min_ns"), max = extreme("max_ns");
    const auto settled_min = extreme("settled_min_ns"), settled_max = extreme("settled_max_ns");
    // A histogram without samples may lack its extremes. With any sample both must be there, and
    // the comparison with the buckets further down dereferences them on the strength of this.
    if (total && (!min || !max)) fail(where, "min_ns and max_ns are missing");
    if (min && max && *min > *max) fail(where, "min_ns is more than max_ns");
    // The settled extremes come as a pair or not at all, whatever the total is.
    if (settled_min.has_value() != settled_max.has_value() || (settled_min && *settled_min > *settled_max))
        fail(where, "settled_min_ns and settled_max_ns disagree");
    std::vector<std::pair<uint32_t, uint64_t>> buckets;
    const std::string list_at = at(where, "buckets");
    const Json& list = array(member(value, where, "buckets"), list_at);
    uint64_t counted = 0;
    // The bucket of the largest 64-bit value bounds the indexes a file may name. Being 32 bits
    // wide itself, it also lets the index be cast without loss.
    const uint32_t last_bucket = Histogram::bucket_of(std::numeric_limits<uint64_t>::max());
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string bucket_at = at(list_at, i);
        const Json& pair = array(list[i], bucket_at);
        if (pair.size() != 2) fail(bucket_at, shown(pair) + " is not [index, count]");
        const auto index = static_cast<uint32_t>(count(pair[0], at(bucket_at, 0), last_bucket));
        const uint64_t in_bucket = count(pair[1], at(bucket_at, 1));
        if (!in_bucket) fail(bucket_at, "a bucket of count 0");
        // Strictly ascending, so an index given twice is refused as well. It makes front() and
        // back() the lowest and the highest bucket for the check of the extremes.
        if (!buckets.empty() && index <= buckets.back().first) fail(bucket_at, "bucket indexes are not ascending");
        // An unsigned sum that overflows wraps to less than it was. Without this test, wrapped
        // counts could match the total by accident.
        if (counted + in_bucket < counted) fail(bucket_at, "the counts overflow");
        counted += in_bucket;
        buckets.emplace_back(index, in_bucket);
    }
    // Buckets [[3, 2], [7, 1]] hold 2 + 1 samples and need a "count" of 3. An empty list needs 0.
    if (counted != total)
        fail(where, fmt::format("count {} disagrees with its buckets, which hold {}", total, counted));
    // A total above 0 that equals the counted samples means that buckets is not empty, so front()
    // and back() exist. The check fails when min_ns belongs to a bucket before the first one or
    // max_ns to one after the last.
    if (total &&
        (buckets.front().first > Histogram::bucket_of(*min) || buckets.back().first < Histogram::bucket_of(*max)))
        fail(where, "min_ns or max_ns lies outside its buckets");
    // The sum is left to from_parts, which has the buckets and the extremes to hold it against. No
    // histogram back is reported as a wrong sum.
    auto histogram = Histogram::from_parts(buckets, sum, min, max, settled_min, settled_max);
    if (!histogram) fail(where, "sum_ns disagrees with its buckets");
    return *histogram;
}

// Reads one row and then compares its counts with each other, so a row that was changed in one
// place only is likely to be refused.
Counts counts_of(const Json& row, const std::string& where) {
    Counts counts;
    counts.requests = count_of(row, where, "requests");
    counts.replies = count_of(row, where, "replies");
    counts.errors = count_of(row, where, "errors");
    counts.unanswered = count_of(row, where, "unanswered");
    counts.request_retransmissions = count_of(row, where, "request_retransmissions");
    counts.reply_retransmissions = count_of(row, where, "reply_retransmissions");
    counts.pendings = count_of(row, where, "pendings");
    counts.response_time = histogram_of(member(row, where, "response_time"), at(where, "response_time"));
    // 10 requests with 9 replies need 1 unanswered; response_time must then hold 9 samples, one
    // for each reply.
    if (counts.replies + counts.unanswered != counts.requests)
        fail(where, fmt::format("replies {} and unanswered {} do not add up to requests {}", counts.replies,
                                counts.unanswered, counts.requests));
    // An error is counted among the replies too, so errors can equal replies but not exceed them.
    if (counts.errors > counts.replies) fail(where, "more errors than replies");
    if (counts.response_time.count() != counts.replies)
        fail(where, fmt::format("response_time holds {} samples for {} replies", counts.response_time.count(),
                                counts.replies));
    return counts;
}

// Histograms are compared by their number of samples and their sum, not bucket by bucket or by
// their extremes.
bool same_counts(const Counts& a, const Counts& b) {
    return a.requests == b.requests && a.replies == b.replies && a.errors == b.errors && a.unanswered == b.unanswered &&
           a.request_retransmissions == b.request_retransmissions &&
           a.reply_retransmissions == b.reply_retransmissions && a.pendings == b.pendings &&
           a.response_time.count() == b.response_time.count() && a.response_time.sum() == b.response_time.sum();
}

std::string filter_of(const Json& object, const std::string& where) {
    const Json* filter = optional_member(object, where, "filter");
    return filter ? text(*filter, at(where, "filter")) : std::string();
}

Nanoseconds interval_width(const Json& value, const std::string& where) {
    // Whole numbers and fractions both pass. The lower bound is written as a negated >= so that a
    // value which compares false with everything would be refused too.
    if (!value.is_number() || value.is_boolean() || !(value.get<double>() >= 0.001) || value.get<double>() > 31536000)
        fail(where, shown(value) + " is not seconds from 0.001 to 31536000");
    // Rounded, not truncated: a decimal fraction is seldom exact in binary, and a product just
    // under a whole number would lose a nanosecond. 0.001 gives 1000000.
    return static_cast<Nanoseconds>(std::llround(value.get<double>() * 1e9));
}

}  // namespace file_values

namespace {

using namespace file_values;

// The counterpart of transaction_json: a member renamed or added there has to be followed here.
TransactionRecord transaction_of(const Json& value, const std::string& where) {
    TransactionRecord record;
    record.key = key_of(member(value, where, "key"), at(where, "key"));
    record.command = command_of(member(value, where, "command"), at(where, "command"));
    record.first_frame = count_of(value, where, "first_frame");
    record.first_time = time_of(member(value, where, "first_time"), at(where, "first_time"));
    record.last_time = time_of(member(value, where, "last_time"), at(where, "last_time"));
    record.copies = static_cast<uint32_t>(count(member(value, where, "copies"), at(where, "copies"), UINT32_MAX));
    // 0 is a valid count for count(), so it takes a test of its own here, and again for the reply.
    if (!record.copies) fail(at(where, "copies"), "a request of no copies");
    record.pendings = static_cast<uint32_t>(count(member(value, where, "pendings"), at(where, "pendings"), UINT32_MAX));
    // A request without an answer is written with a null reply; record.reply then stays empty.
    if (const Json* reply = optional_member(value, where, "reply")) {
        const std::string reply_at = at(where, "reply");
        ReplyInfo info;
        info.frame = count_of(*reply, reply_at, "frame");
        info.time = time_of(member(*reply, reply_at, "time"), at(reply_at, "time"));
        info.copies =
            static_cast<uint32_t>(count(member(*reply, reply_at, "copies"), at(reply_at, "copies"), UINT32_MAX));
        if (!info.copies) fail(at(reply_at, "copies"), "a reply of no copies");
        info.errors = codes_of(member(*reply, reply_at, "error_codes"), at(reply_at, "error_codes"));
        record.reply = std::move(info);
    }
    return record;
}

std::vector<TransactionRecord> transactions_of(const Json& value, const std::string& where) {
    std::vector<TransactionRecord> out;
    const Json& list = array(value, where);
    for (std::size_t i = 0; i < list.size(); ++i) out.push_back(transaction_of(list[i], at(where, i)));
    return out;
}

// The objects of one kind: absent, one, or a list (one per -z of that kind).
void objects_of(const Json& document, const StatisticKindEntry& kind, std::vector<StatisticObject>& out) {
    // The writers put a single object plainly and several as a list, so both forms are read. The
    // place follows the form: "srt" for the one, "srt[0]" for the first of a list.
    const Json* found = optional_member(document, "", kind.name);
    if (!found) return;
    const std::string where(kind.name);
    if (found->is_array()) {
        for (std::size_t i = 0; i < found->size(); ++i) out.push_back(kind.read_json((*found)[i], at(where, i)));
    } else {
        out.push_back(kind.read_json(*found, where));
    }
}

// Loss counts: an object of counts, of objects of counts, or null (the
// kernel's, for a capture file). Files nest them two deep; a few levels
// more are let through for what later versions may add, no more (each is
// read, merged and written by recursion).
constexpr int most_loss_depth = 4;

// Unlike the other readers it does not look for given names: whatever names the object has are
// kept, as long as each holds a count, an object or null.
nlohmann::ordered_json loss_of(const Json& value, const std::string& where, int depth = 1) {
    if (value.is_null()) return nullptr;
    if (!value.is_object()) fail(where, shown(value) + " is not an object");
    // The object under "loss" has depth 1, so objects at depths 2, 3 and 4 may nest in it, and one
    // at depth 5 fails. A null is accepted before this test, as it ends the recursion.
    if (depth > most_loss_depth) fail(where, "nested more than " + std::to_string(most_loss_depth) + " deep");
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    for (const auto& [name, item] : value.items()) {
        // Names are the file's own text: quoted as JSON unless plainly a name.
        const bool plain = !name.empty() && name.size() <= shown_length &&
                           name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") == std::string::npos;
        // Only the place in a reason uses the quoted and shortened form; the result keeps the name
        // as it was read.
        const std::string item_at = at(where, plain ? name : shown(Json(name)));
        if (item.is_object() || item.is_null())
            out[name] = loss_of(item, item_at, depth + 1);
        else
            out[name] = count(item, item_at);
    }
    return out;
}

StatsFile file_of(const Json& document) {
    StatsFile file;
    if (!document.is_object()) fail("the file", "not a JSON object");
    // Checked before everything else, so that a file of another version is reported as that and
    // not by the first member that differs.
    const Json& version = member(document, "", "version");
    if (!version.is_number_unsigned() || version.get<uint64_t>() != stats_file_version)
        fail("version",
             fmt::format("unsupported version {} (this mgdump reads version {})", shown(version), stats_file_version));
    // A bucket index has a meaning only under one unit and one number of sub-buckets, so both are
    // settled before objects_of reads any histogram. A missing unit becomes null here, which
    // differs from "ns" and fails.
    const Json& histogram = member(document, "", "histogram");
    if (!histogram.is_object() || histogram.value("unit", Json()) != "ns") fail("histogram", "the unit is not ns");
    const Json& sub_buckets = member(histogram, "histogram", "sub_buckets");
    if (!sub_buckets.is_number_unsigned() || sub_buckets.get<uint64_t>() != Histogram::sub_buckets)
        fail("histogram.sub_buckets", shown(sub_buckets) + " is not 128: the histograms cannot be read");
    // A merge is written with a list "sources" and its number of files, the statistics of one
    // capture with a single "source". In the second form, or without "files", file.files keeps its
    // default of 1.
    if (const Json* sources = optional_member(document, "", "sources")) {
        const Json& list = array(*sources, "sources");
        for (std::size_t i = 0; i < list.size(); ++i) file.sources.push_back(text(list[i], at("sources", i)));
        if (const Json* files = optional_member(document, "", "files")) file.files = count(*files, "files");
    } else {
        file.sources.push_back(text(member(document, "", "source"), "source"));
    }
    if (const Json* loss = optional_member(document, "", "loss")) file.loss = loss_of(*loss, "loss");
    // A file without "tracking" keeps the defaults of StatsFile; one that has it must give all
    // five counts.
    if (const Json* tracking = optional_member(document, "", "tracking")) {
        file.memory_limit_bytes = count_of(*tracking, "tracking", "memory_limit_bytes");
        file.tracking.forgotten_early = count_of(*tracking, "tracking", "forgotten_early");
        file.tracking.first_window_dropped = count_of(*tracking, "tracking", "first_window_dropped");
        file.tracking.forward_dropped = count_of(*tracking, "tracking", "forward_dropped");
        file.tracking.invalid_ids = count_of(*tracking, "tracking", "invalid_ids");
    }
    // A merge lists texts that already name their capture; a single run has just the signal, to
    // which the source is joined: "a.pcap (SIGINT)". This is why the sources are read first.
    if (const Json* interrupted = optional_member(document, "", "interrupted")) {
        if (interrupted->is_array()) {
            for (std::size_t i = 0; i < interrupted->size(); ++i)
                file.interrupted.push_back(text((*interrupted)[i], at("interrupted", i)));
        } else {
            file.interrupted.push_back(file.sources.front() + " (" + text(*interrupted, "interrupted") + ")");
        }
    }
    const Json& capture = member(document, "", "capture");
    if (const Json* first = optional_member(capture, "capture", "first_time"))
        file.first_time = time_of(*first, "capture.first_time");
    if (const Json* last = optional_member(capture, "capture", "last_time"))
        file.last_time = time_of(*last, "capture.last_time");
    // Both times or neither, and not in reverse order. Equal times pass, as for a capture of one
    // frame.
    if (file.first_time.has_value() != file.last_time.has_value() ||
        (file.first_time && *file.first_time > *file.last_time))
        fail("capture", "first_time and last_time disagree");
    file.frames = count_of(capture, "capture", "frames");
    // None is kept apart from 0: without the member the number of frames read is unknown.
    if (const Json* read = optional_member(capture, "capture", "frames_read"))
        file.frames_read = count(*read, "capture.frames_read");
    if (const Json* precision = optional_member(capture, "capture", "nanosecond_precision")) {
        if (!precision->is_boolean()) fail("capture.nanosecond_precision", shown(*precision) + " is not true or false");
        file.nanosecond_precision = precision->get<bool>();
    }
    file.window = interval_width(member(document, "", "window_seconds"), "window_seconds");
    // Goes by the order of statistic_kinds(), not by that of the document, so file.statistics is
    // grouped by kind. Kinds that are not part of a statistics file are not looked for.
    for (const StatisticKindEntry& kind : statistic_kinds())
        if (kind.in_stats_file) objects_of(document, kind, file.statistics);
    file.held = transactions_of(member(document, "", "held"), "held");
    // Absent or null leaves both lists empty, but a first window that is there must have both.
    if (const Json* window = optional_member(document, "", "first_window")) {
        file.first_window_requests =
            transactions_of(member(*window, "first_window", "requests"), "first_window.requests");
        const std::string list_at = "first_window.unmatched";
        const Json& list = array(member(*window, "first_window", "unmatched"), list_at);
        for (std::size_t i = 0; i < list.size(); ++i) {
            const std::string item_at = at(list_at, i);
            UnmatchedMessage message;
            message.key = key_of(member(list[i], item_at, "key"), at(item_at, "key"));
            const std::string& kind = text(member(list[i], item_at, "kind"), at(item_at, "kind"));
            // The file has a word where UnmatchedMessage has a flag, so any third word must fail
            // here: the next statement would take it for a reply.
            if (kind != "reply" && kind != "pending")
                fail(at(item_at, "kind"), shown(list[i]["kind"]) + " is not reply or pending");
            message.pending = kind == "pending";
            message.frame = count_of(list[i], item_at, "frame");
            message.time = time_of(member(list[i], item_at, "time"), at(item_at, "time"));
            message.errors = codes_of(member(list[i], item_at, "error_codes"), at(item_at, "error_codes"));
            file.first_window_unmatched.push_back(std::move(message));
        }
    }
    return file;
}

}  // namespace

// The one entry from outside this source: syntax errors from the parser and Invalid from the
// readers both end as the reason returned.
Expected<StatsFile> read_stats_file(const std::string& text) {
    Json document;
    try {
        document = Json::parse(text);
    } catch (const Json::parse_error& error) {
        // The file is written whole; one that ends inside its object was cut
        // (a copy interrupted, a full disk): what it held of the statistics
        // cannot be told from what it lost, so none of it is counted.
        if (error.byte >= text.size())
            return unexpected(fmt::format("cut short: the JSON ends after {} bytes", text.size()));
        return unexpected(fmt::format("not JSON: error at byte {}", error.byte));
    }
    try {
        return file_of(document);
    } catch (const Invalid& invalid) {
        return unexpected(invalid.reason);
    }
}

}  // namespace mgdump::analysis
