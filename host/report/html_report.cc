/*
 * Turns what an analysis run gathered into one HTML page. report_data() reads the flow recorder,
 * the transaction tracker and the transaction digest and builds a single JSON value: totals,
 * tables, time series, ladder and message texts. html_report() writes that value into the page's
 * template along with the style and the script. The tables go through first_rows(), which sorts,
 * cuts at a bound and counts the remainder. The three sources must have seen their last record
 * before report_data() runs, since it keeps pointers and references into them while it works.
 */
#include "host/report/html_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "host/analysis/stats_tables.h"
#include "host/core/endpoint_text.h"
#include "host/core/interrupt.h"
#include "host/core/time_text.h"
#include "host/output/json_text.h"
#include "host/output/writer.h"
#include "host/report/page_files.h"

namespace mgdump::report {

namespace {

using analysis::TransactionKind;
using Json = nlohmann::ordered_json;

std::string escaped(std::string_view text) {
    std::string out;
    append_html_escaped(out, text);
    return out;
}

// The page's template with each {{name}} replaced by its text.
std::string filled_template(std::string_view page, const std::vector<std::pair<std::string_view, std::string>>& parts) {
    // A single pass over the template: text put in for one name is not searched again, so a
    // capture name that contains "{{" comes out as it is. In "a{{x}}b", open is 1 and close is 4,
    // the name is "x" and the search goes on from 6. A name that parts lacks leaves nothing in its
    // place, and a "{{" that is never closed ends the loop, so it is copied with the tail.
    std::string out;
    std::size_t at = 0;
    for (std::size_t open = page.find("{{"); open != std::string_view::npos; open = page.find("{{", at)) {
        const std::size_t close = page.find("}}", open);
        if (close == std::string_view::npos) break;
        out.append(page.substr(at, open - at));
        const std::string_view name = page.substr(open + 2, close - open - 2);
        for (const auto& [part, text] : parts)
            if (part == name) out += text;
        at = close + 2;
    }
    out.append(page.substr(at));
    return out;
}

// Milliseconds to the microsecond, as numbers for the script to sort.
double milliseconds(uint64_t nanoseconds) { return std::round(static_cast<double>(nanoseconds) / 1000.0) / 1000.0; }
// No value becomes null rather than 0, so the page can tell "nothing measured" from a very short
// time. With a value, 1234567 ns is rounded to 1235 microseconds and becomes 1.235.
Json milliseconds(std::optional<uint64_t> nanoseconds) {
    return nanoseconds ? Json(milliseconds(*nanoseconds)) : Json(nullptr);
}

// The mgdump:: qualifier is needed: inside this namespace the plain name finds this overload first
// and hides the one that takes an address and a port.
std::string endpoint_text(const analysis::Endpoint& endpoint) {
    return mgdump::endpoint_text(endpoint.address, endpoint.port);
}

// Response times of one command in up to 32 bins on a log scale between
// its smallest and largest bucket; each bin's range and count, and the
// percentiles to mark.
Json histogram_json(const analysis::Histogram& histogram) {
    // The range is read from the first and last buckets, so this relies on buckets() being in
    // ascending order. No buckets gives an empty array.
    const auto buckets = histogram.buckets();
    Json bins = Json::array();
    if (buckets.empty()) return bins;
    // Raised to at least 1 because low is a divisor below and a log scale has no place for zero.
    const double low =
        static_cast<double>(std::max<uint64_t>(1, analysis::Histogram::bucket_lower(buckets.front().first)));
    const double high = static_cast<double>(analysis::Histogram::bucket_lower(buckets.back().first) +
                                            analysis::Histogram::bucket_width(buckets.back().first));
    // A range narrower than 5 percent, such as 1000 to 1040 ns, gets a single bin, as 32 would
    // differ by next to nothing.
    const int count = high / low < 1.05 ? 1 : 32;
    // Edge k lies k/count of the way from low to high in logarithms. From 1000 to 1000000 ns in 32
    // bins, edge 16 is 1000 * sqrt(1000), about 31623 ns.
    const auto edge = [&](int k) { return low * std::pow(high / low, static_cast<double>(k) / count); };
    std::vector<uint64_t> counts(static_cast<std::size_t>(count), 0);
    for (const auto& [index, n] : buckets) {
        const double lower = std::max(low, static_cast<double>(analysis::Histogram::bucket_lower(index)));
        // The inverse of edge(): the bucket's lower bound says which bin it falls in, and its
        // whole count goes there, even if the bucket spans several bins. In the 1000 to 1000000
        // range a bucket from 100000 ns has log(100) / log(1000) * 32 = 21.3, so bin 21. The clamp
        // on the next line catches rounding at the two ends.
        const int bin = static_cast<int>(std::log(lower / low) / std::log(high / low) * count);
        counts[static_cast<std::size_t>(std::clamp(bin, 0, count - 1))] += n;
    }
    // Edges are rounded to whole nanoseconds and then divided down to milliseconds, the unit of
    // the other times in these tables.
    for (int k = 0; k < count; ++k)
        bins.push_back(Json::array(
            {std::round(edge(k)) / 1e6, std::round(edge(k + 1)) / 1e6, counts[static_cast<std::size_t>(k)]}));
    return bins;
}

// Shared by the response time rows and the peer rows, so both carry the same field names; renaming
// one here renames it in both tables. Percentiles and maximum are null when no response time was
// recorded.
void counts_into(Json& row, const analysis::Counts& counts) {
    row["requests"] = counts.requests;
    row["replies"] = counts.replies;
    row["errors"] = counts.errors;
    row["unanswered"] = counts.unanswered;
    row["pendings"] = counts.pendings;
    row["request_retransmissions"] = counts.request_retransmissions;
    row["reply_retransmissions"] = counts.reply_retransmissions;
    row["p50_ms"] = milliseconds(counts.response_time.percentile(50));
    row["p95_ms"] = milliseconds(counts.response_time.percentile(95));
    row["max_ms"] = milliseconds(counts.response_time.max());
}

// The first `limit` items in order, as rows, and how many more there are:
// only the rows shown are made.
template <typename Item, typename Before, typename RowOf>
Json first_rows(std::vector<Item> items, std::size_t limit, Before before, RowOf row_of) {
    // items is taken by value so that a caller can hand its vector over and the sort works on
    // that. Given 250 items and a limit of 100, the first 100 are put in order, the other 150 stay
    // unsorted and "more" is 150. partial_sort does not keep equal items in their order, so before
    // has to break ties itself where the order of equals matters.
    const std::size_t shown = std::min(items.size(), limit);
    std::partial_sort(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(shown), items.end(), before);
    Json rows = Json::array();
    // row_of runs once for each row shown, in the order shown, and before this function returns.
    // The gateway table depends on that, as its row_of also fills a second object.
    for (std::size_t i = 0; i < shown; ++i) rows.push_back(row_of(items[i]));
    return Json{{"rows", std::move(rows)}, {"more", items.size() - shown}};
}

// A gateway's row: its counts (the histograms of its commands merged only
// while its percentiles are read) and its calls.
struct GatewayRow {
    std::string name;
    // Points into the digest, which must outlive the row. It stays null in the "All gateways" row,
    // so code that follows it may be given the rows of single gateways but not that one.
    const GatewayCounts* counts = nullptr;
    uint64_t requests = 0, replies = 0, errors = 0, unanswered = 0, pendings = 0;
    std::optional<uint64_t> p50, p95, max;
    analysis::CallCounts calls;

    // Copies the figures out instead of keeping a reference, so total may be a temporary that is
    // gone after the call. Percentiles have to be taken from a merged histogram here, because they
    // cannot be added up from the commands' own.
    void take(const analysis::Counts& total) {
        requests = total.requests;
        replies = total.replies;
        errors = total.errors;
        unanswered = total.unanswered;
        pendings = total.pendings;
        p50 = total.response_time.percentile(50);
        p95 = total.response_time.percentile(95);
        max = total.response_time.max();
    }
    // An error reply and a missing reply weigh the same. This sum is the first sort key of the
    // gateway table and also the "failures" figure on the page.
    uint64_t failures() const { return errors + unanswered; }
};

// Serves both the row of one gateway and the total over all of them, which is why the
// retransmissions, codes and controllers are passed in rather than read through gateway.counts.
// Success is a fraction, not a percentage: 100 requests with 95 replies of which 5 were errors
// give 0.9. It is null without requests, which avoids a division by zero. The subtraction is
// unsigned, so errors must not exceed replies.
Json gateway_json(const GatewayRow& gateway, uint64_t request_retransmissions,
                  const std::map<std::string, uint64_t, analysis::CodeOrder>& codes, const std::string& controllers) {
    Json row;
    row["gateway"] = gateway.name;
    row["controllers"] = controllers;
    row["requests"] = gateway.requests;
    row["replies"] = gateway.replies;
    row["errors"] = gateway.errors;
    row["unanswered"] = gateway.unanswered;
    row["pendings"] = gateway.pendings;
    row["p50_ms"] = milliseconds(gateway.p50);
    row["p95_ms"] = milliseconds(gateway.p95);
    row["max_ms"] = milliseconds(gateway.max);
    // Replies without an error over requests.
    row["success"] =
        gateway.requests
            ? Json(static_cast<double>(gateway.replies - gateway.errors) / static_cast<double>(gateway.requests))
            : Json(nullptr);
    row["retransmissions"] = request_retransmissions;
    // Pairs in an array, in the order of the map's CodeOrder.
    Json by_code = Json::array();
    for (const auto& [code, n] : codes) by_code.push_back(Json::array({code, n}));
    row["codes"] = std::move(by_code);
    row["calls"] = gateway.calls.calls;
    row["failed_attempts"] = gateway.calls.failed;
    row["failures"] = gateway.failures();
    return row;
}

// A row of the response time table: one command's counts and histogram.
Json srt_row(analysis::CommandGroup command, const analysis::Counts& counts) {
    Json row;
    row["command"] = std::string(analysis::command_group_name(command));
    counts_into(row, counts);
    // Times are in milliseconds to the microsecond. The mean is rounded by the same two steps as
    // in milliseconds(): 2345678 ns becomes 2.346.
    row["min_ms"] = milliseconds(counts.response_time.min());
    row["mean_ms"] =
        counts.response_time.mean() ? Json(std::round(*counts.response_time.mean() / 1000.0) / 1000.0) : Json(nullptr);
    row["p90_ms"] = milliseconds(counts.response_time.percentile(90));
    row["p99_ms"] = milliseconds(counts.response_time.percentile(99));
    row["histogram"] = histogram_json(counts.response_time);
    return row;
}

const char* kind_name(TransactionKind kind) {
    // There is no default label, so a compiler that warns about unhandled enumerators will point
    // here when a kind is added. Until it gets a case, a new kind reads "other".
    switch (kind) {
        case TransactionKind::request: return "request";
        case TransactionKind::reply: return "reply";
        case TransactionKind::pending: return "pending";
        case TransactionKind::response_ack: return "ack";
        case TransactionKind::segment_reply: return "segment_reply";
        case TransactionKind::other: break;
    }
    return "other";
}

std::string utc_text(Nanoseconds time) { return utc_time_text(time) + " UTC"; }

}  // namespace

std::string text_written_by(const std::function<void(OutputWriter&)>& write) {
    char* data = nullptr;
    std::size_t size = 0;
    // The stream grows a malloc'd buffer, and data and size are settled only once it is flushed or
    // closed. So the writer is flushed and destroyed in its own scope first, then the file is
    // closed, and only after that are the two read. If the stream cannot be opened the result is
    // an empty string and write is not called.
    std::FILE* file = open_memstream(&data, &size);
    if (!file) return {};
    {
        OutputWriter writer(file);
        write(writer);
        writer.flush();
    }
    std::fclose(file);
    // The buffer belongs to the caller once the stream is closed. The owner frees it even if
    // building the string throws, and building it from size keeps any zero bytes in the text.
    const std::unique_ptr<char, decltype(&std::free)> owned(data, &std::free);
    return std::string(data, size);
}

// Works byte by byte on the input, so the "&" of an entity it has just written is not escaped
// again: "a<b" becomes "a&lt;b". Both quotes are replaced as well, so the result also fits in a
// quoted attribute. Bytes of multi-byte UTF-8 characters match no case and pass unchanged. text
// must not point into out, which may reallocate while it grows.
void append_html_escaped(std::string& out, std::string_view text) {
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
}

// flow, tracker and digest are dereferenced without a check, so the caller must set all three. The
// order of the sections matters in places: the gateway rows are built first because the
// controllers, the totals and the lanes' gateway marks are derived from them.
Json report_data(const ReportInput& input) {
    const FlowRecorder& flow = *input.flow;
    const analysis::TransactionTracker& tracker = *input.tracker;
    const TransactionDigest& digest = *input.digest;
    const analysis::Statistics& statistics = tracker.statistics();
    const ReportBounds& bounds = input.bounds;
    // The common zero of the fields ending in _s: the tracker's first time, else the flow's, else
    // 0. Sharing it lets calls, intervals, unanswered requests and arrows be placed on one axis.
    // With an origin of 1000000000 ns, a time of 1250000000 ns is 0.25.
    const Nanoseconds origin = tracker.first_time().value_or(flow.first_time().value_or(0));
    const auto seconds = [&](Nanoseconds time) { return static_cast<double>(time - origin) / 1e9; };
    Json out;

    const auto kinds = flow.kinds();
    // A kind that never occurred has no entry in the map; it is reported as 0 so that the page
    // finds each field present.
    const auto kind_count = [&](TransactionKind kind) {
        const auto found = kinds.find(kind);
        return found == kinds.end() ? uint64_t{0} : found->second;
    };
    // The span reads last_time() after testing first_time() alone, so it relies on the tracker
    // setting the two together.
    out["capture"] = {{"name", input.capture_name},
                      {"first", tracker.first_time() ? Json(utc_text(*tracker.first_time())) : Json(nullptr)},
                      {"last", tracker.last_time() ? Json(utc_text(*tracker.last_time())) : Json(nullptr)},
                      {"span_s", tracker.first_time() ? seconds(*tracker.last_time()) : 0.0},
                      // The statistics' frames: every one that carried a message.
                      {"frames", tracker.frames()},
                      // What the ladder was given: the frames shown (under -Y those it passes).
                      {"shown_frames", flow.frames()},
                      {"messages", flow.messages_seen()},
                      {"kinds",
                       {{"requests", kind_count(TransactionKind::request)},
                        {"replies", kind_count(TransactionKind::reply)},
                        {"pendings", kind_count(TransactionKind::pending)},
                        {"response_acks", kind_count(TransactionKind::response_ack)},
                        {"segment_replies", kind_count(TransactionKind::segment_reply)}}}};

    // Gateways, worst first: by failures, then by p95. Each transaction
    // counts for the gateway its calls name; the calls are the analysis's,
    // over every frame as the tables are.
    const analysis::CallTracker& call_tracker = tracker.call_tracker();
    // The call tables below sort indexes into this vector, not the calls themselves, so its order
    // has to stay fixed until both are written.
    const std::vector<analysis::Call> calls = tracker.calls();
    std::vector<GatewayRow> gateways;
    gateways.reserve(digest.gateways().size());
    uint64_t request_retransmissions = 0;
    std::map<std::string, uint64_t, analysis::CodeOrder> all_codes;
    analysis::CallCounts all_calls;
    for (const auto& [endpoint, counts] : digest.gateways()) {
        GatewayRow& row = gateways.emplace_back();
        // The name doubles as a key: the call counts are looked up by it here, and the lanes are
        // compared with it further down. All of them must spell an endpoint the same way, or calls
        // would stay at zero and lanes would lose their gateway mark.
        row.name = endpoint_text(endpoint);
        row.counts = &counts;
        row.take(counts.total());
        if (const auto found = call_tracker.counts().find(row.name); found != call_tracker.counts().end())
            row.calls = found->second;
        request_retransmissions += counts.request_retransmissions;
        for (const auto& [code, n] : counts.codes) all_codes[code] += n;
    }
    // Summed from the call tracker rather than from the rows, so calls whose gateway has no row in
    // the digest still count in the total.
    for (const auto& [gateway, counts] : call_tracker.counts()) {
        all_calls.calls += counts.calls;
        all_calls.failed += counts.failed;
    }
    // The controllers: every endpoint of a pair that is no transaction's gateway.
    std::set<analysis::Endpoint> controllers;
    // A controller that talks to several gateways appears in several pairs; the set counts it
    // once.
    for (const auto& [peers, counts] : statistics.by_peer())
        for (const analysis::Endpoint* side : {&peers.requester, &peers.responder})
            if (!digest.gateways().count(*side)) controllers.insert(*side);
    GatewayRow whole;
    whole.name = "All gateways";
    // Taken from the statistics' own total, because the p95 of all gateways cannot be worked out
    // from the p95 of each.
    whole.take(statistics.total());
    whole.calls = all_calls;
    out["total"] = gateway_json(whole, request_retransmissions, all_codes, "");
    out["total"]["reply_retransmissions"] = statistics.total().reply_retransmissions;
    // The full number of gateways, before the table is cut at table_rows.
    out["total"]["gateways"] = gateways.size();
    out["total"]["controllers"] = controllers.size();
    // Under -Y the page says what its figures count over (the ladder is narrowed, the tables are not).
    if (flow.display_filtered()) out["basis"] = std::string(analysis::display_filter_basis);
    // Pointers into gateways, so that vector must not grow from here on.
    std::vector<const GatewayRow*> gateway_order;
    for (const GatewayRow& row : gateways) gateway_order.push_back(&row);
    Json srt_by_gateway = Json::object();
    out["gateways"] = first_rows(
        std::move(gateway_order), bounds.table_rows,
        [](const GatewayRow* a, const GatewayRow* b) {
            // More failures come first, then the higher p95. An empty optional compares below any
            // value, so among equals a gateway with no response time follows those that have one.
            // The name settles what is left, which keeps the order the same from run to run.
            if (a->failures() != b->failures()) return a->failures() > b->failures();
            if (a->p95 != b->p95) return a->p95 > b->p95;
            return a->name < b->name;
        },
        [&](const GatewayRow* row) {
            std::string names;
            for (const auto& controller : row->counts->controllers)
                names += (names.empty() ? "" : ", ") + endpoint_text(controller);
            // The response times of the gateways shown, for the page narrowed to one.
            Json srt = Json::array();
            for (const auto& [command, counts] : row->counts->by_command) srt.push_back(srt_row(command, counts));
            srt_by_gateway[row->name] = std::move(srt);
            return gateway_json(*row, row->counts->request_retransmissions, row->counts->codes, names);
        });
    // Filled by the row callback above, so it can be moved out only after first_rows() has
    // returned. It therefore holds just the gateways that made it into the table.
    out["srt_by_gateway"] = std::move(srt_by_gateway);

    // Response time by command, with its histogram.
    Json srt = Json::array();
    const auto& by_command = statistics.by_command();
    // by_command is indexed by the value of CommandGroup. Commands without a request get no row.
    for (std::size_t i = 0; i < analysis::command_groups; ++i)
        if (by_command[i].requests) srt.push_back(srt_row(static_cast<analysis::CommandGroup>(i), by_command[i]));
    out["srt"] = std::move(srt);

    // Errors in the order of their codes, as the terminal's table.
    using Error = const std::pair<const std::string, analysis::ErrorRow>*;
    std::vector<Error> errors;
    for (const auto& entry : statistics.errors()) errors.push_back(&entry);
    out["errors"] = first_rows(
        std::move(errors), bounds.table_rows,
        [](Error a, Error b) { return analysis::CodeOrder()(a->first, b->first); },
        [&](Error error) {
            return Json{{"code", error->first},
                        {"meaning", error->second.meaning},
                        {"count", error->second.count},
                        {"first_frame", error->second.first_frame},
                        {"first_time", utc_text(error->second.first_time)}};
        });

    using Pair = std::pair<const analysis::PeerKey*, const analysis::Counts*>;
    std::vector<Pair> pairs;
    for (const auto& [key, counts] : statistics.by_peer()) pairs.emplace_back(&key, &counts);
    out["peers"] = first_rows(
        std::move(pairs), bounds.table_rows,
        [](const Pair& a, const Pair& b) {
            // Same idea as for the gateways: failures first, then the busier pair. The key itself
            // decides between equals.
            const uint64_t fa = a.second->errors + a.second->unanswered, fb = b.second->errors + b.second->unanswered;
            if (fa != fb) return fa > fb;
            if (a.second->requests != b.second->requests) return a.second->requests > b.second->requests;
            return *a.first < *b.first;
        },
        [&](const Pair& pair) {
            const analysis::PeerKey& key = *pair.first;
            Json row{{"requester", endpoint_text(key.requester)},
                     {"responder", endpoint_text(key.responder)},
                     {"transport", key.transport}};
            counts_into(row, *pair.second);
            return row;
        });

    // Calls with an error first: they are what the engineer came for; then
    // by gateway and start. The calls not kept whole are counted.
    const auto call_json = [&](const analysis::Call& call) {
        std::string commands;
        for (const auto& command : call.commands) commands += (commands.empty() ? "" : " ") + command;
        Json row{{"gateway", call.gateway},
                 {"context", call.context},
                 {"first_frame", call.first_frame},
                 {"start", utc_text(call.first)},
                 {"start_s", seconds(call.first)},
                 {"end_s", seconds(call.last)},
                 {"duration_ms", static_cast<double>(call.last - call.first) / 1e6},
                 {"transactions", call.transactions},
                 {"commands", commands},
                 {"terminations", call.terminations},
                 {"codes", call.error_codes},
                 {"ended", call.failure ? fmt::format("{} {}", analysis::call_end_text(call.end), *call.failure)
                                        : std::string(analysis::call_end_text(call.end))}};
        if (call.failure) {
            // The errors are keyed by the code as text, so the number is formatted before the
            // lookup. A code without an entry gets an empty meaning.
            const auto found = statistics.errors().find(fmt::format("{}", *call.failure));
            row["meaning"] = found == statistics.errors().end() ? std::string() : found->second.meaning;
        }
        return row;
    };
    // call_order takes each kept call, failed_order only those that ended failed or unanswered; a
    // call can thus appear in both tables.
    std::vector<std::size_t> call_order(calls.size()), failed_order;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        call_order[i] = i;
        if (calls[i].end == analysis::CallEnd::failed || calls[i].end == analysis::CallEnd::unanswered)
            failed_order.push_back(i);
    }
    out["calls"] = first_rows(
        std::move(call_order), bounds.table_rows,
        [&](std::size_t a, std::size_t b) {
            // Calls with an error code come first, and within each half the index keeps the
            // vector's order. With four calls of which only number 2 has a code, the order is 2,
            // 0, 1, 3.
            const bool ea = !calls[a].error_codes.empty(), eb = !calls[b].error_codes.empty();
            return ea != eb ? ea : a < b;
        },
        [&](std::size_t index) { return call_json(calls[index]); });
    // first_rows() knows only the calls kept whole, so its figure is replaced by one from the full
    // count. With 1500 calls counted, 1000 kept and 200 shown, it would say 800 and this says
    // 1300. The failed attempts and the unanswered requests below are corrected in the same way.
    out["calls"]["more"] = all_calls.calls - out["calls"]["rows"].size();
    // Failed attempts in the order they were made.
    out["failed"] = first_rows(
        std::move(failed_order), bounds.table_rows,
        [&](std::size_t a, std::size_t b) { return calls[a].first_frame < calls[b].first_frame; },
        [&](std::size_t index) { return call_json(calls[index]); });
    out["failed"]["more"] = all_calls.failed - out["failed"]["rows"].size();

    const auto noted_json = [&](const NotedTransaction& noted) {
        return Json{{"frame", noted.frame},
                    {"time", utc_text(noted.time)},
                    {"start_s", seconds(noted.time)},
                    {"requester", endpoint_text(noted.key.peers.requester)},
                    {"responder", endpoint_text(noted.key.peers.responder)},
                    {"gateway", endpoint_text(analysis::gateway_of(noted.key.peers, noted.command))},
                    {"transport", noted.key.peers.transport},
                    {"id", noted.key.id},
                    {"command", std::string(analysis::command_group_name(noted.command))}};
    };
    std::vector<const NotedTransaction*> unanswered;
    for (const auto& noted : digest.unanswered()) unanswered.push_back(&noted);
    // The digest kept the first of them; the rest are counted.
    out["unanswered"] = first_rows(
        std::move(unanswered), bounds.table_rows,
        [](const NotedTransaction* a, const NotedTransaction* b) { return a->frame < b->frame; },
        [&](const NotedTransaction* noted) { return noted_json(*noted); });
    out["unanswered"]["more"] = digest.unanswered_count() - out["unanswered"]["rows"].size();

    // The view over time, every interval from the first to the last: the
    // rows -z megaco,srt,interval= prints for the same width.
    const analysis::IntervalSeries& series = digest.intervals();
    Json interval_rows = Json::array();
    for (const analysis::IntervalRow& row : analysis::interval_rows(series))
        interval_rows.push_back({{"start_s", seconds(row.start)},
                                 {"requests", row.requests},
                                 {"replies", row.replies},
                                 {"errors", row.errors},
                                 {"unanswered", row.unanswered},
                                 {"p50_ms", milliseconds(row.p50)},
                                 {"p90_ms", milliseconds(row.p90)},
                                 {"p95_ms", milliseconds(row.p95)},
                                 {"max_ms", milliseconds(row.max)}});
    out["intervals"] = {{"width_s", static_cast<double>(series.width()) / 1e9}, {"rows", std::move(interval_rows)}};

    // The ladder: lanes of what is drawn, an arrow a transaction.
    std::set<std::string> gateway_names;
    // Built from all the gateway rows, not just those shown in the table, so a lane is marked even
    // if its gateway was cut from it.
    for (const GatewayRow& row : gateways) gateway_names.insert(row.name);
    Json lanes = Json::array();
    for (const auto& lane : flow.lanes())
        lanes.push_back(
            {{"endpoint", lane.endpoint}, {"mid", lane.mid}, {"gateway", gateway_names.count(lane.endpoint) > 0}});
    Json rows = Json::array();
    for (const auto& row : flow.rows()) {
        // Checked once in 4096 rows, first when 4095 have been written, to keep the cost out of
        // the other rounds.
        if (rows.size() % 4096 == 4095) check_interrupt();
        // One string of the row's identifiers, separated by spaces. ID 10003 in context 2000 with
        // termination A4445 gives "10003 2000 A4445".
        std::string keys = row.id + " " + row.context;
        for (const auto& command : row.commands) keys += " " + command.termination;
        // "t" is text with six or nine decimals, while "s" is a number measured from the origin
        // above. "transaction" puts the smaller lane first so that both directions share a key: a
        // request from lane 0 to 2 and its reply from 2 to 0 are both "0-2/10003". A retransmitted
        // request is not marked unanswered; the mark belongs to its first copy.
        rows.push_back(
            {{"frame", row.frame},
             {"t", seconds_text(row.relative, flow.nanosecond_precision() ? 9 : 6)},
             {"s", seconds(row.time)},
             {"from", row.from},
             {"to", row.to},
             {"message", row.message},
             {"kind", kind_name(row.kind)},
             {"label", FlowRecorder::label(row)},
             {"codes", row.error_codes},
             {"retransmission", row.retransmission_of != 0},
             {"unanswered", row.kind == TransactionKind::request && !row.retransmission_of && !row.answered},
             {"transaction", fmt::format("{}-{}/{}", std::min(row.from, row.to), std::max(row.from, row.to), row.id)},
             {"context", row.context},
             {"keys", keys}});
    }
    out["ladder"] = {{"lanes", std::move(lanes)},
                     {"rows", std::move(rows)},
                     {"limit", input.message_limit},
                     {"row_limit", bounds.rows},
                     {"messages_seen", flow.messages_seen()},
                     {"messages_left_out", flow.messages_left_out()},
                     {"rows_left_out", flow.rows_left_out()}};

    // The messages' text and trees, within the page's budget.
    Json messages = Json::array();
    // Counts the bytes as they will stand in the page, after escaping, since escapes can make a
    // text much longer than its raw size. Field names and frame numbers are not counted.
    std::size_t spent = 0;
    std::string scratch;
    for (const auto& message : flow.messages()) {
        scratch.clear();
        append_json_string(scratch, message.text, JsonPlace::html_script);
        append_json_string(scratch, message.detail, JsonPlace::html_script);
        spent += scratch.size();
        // A dropped message still adds to spent, so everything after the first one over the budget
        // is dropped too: with a budget of 1000 and sizes 600, 500 and 100, only the first is
        // kept. An empty entry is written in its place because the rows refer to messages by
        // position, and skipping one would shift the rest.
        if (spent > bounds.message_bytes) {
            messages.push_back({{"frame", message.frame}, {"text", ""}, {"detail", ""}, {"dropped", true}});
            continue;
        }
        messages.push_back(
            {{"frame", message.frame}, {"text", message.text}, {"detail", message.detail}, {"cut", message.cut}});
    }
    out["messages"] = std::move(messages);
    out["bounds"] = {{"table_rows", bounds.table_rows},
                     {"rows", bounds.rows},
                     {"text_bytes", bounds.text_bytes},
                     {"detail_bytes", bounds.detail_bytes},
                     {"message_bytes", bounds.message_bytes}};
    return out;
}

std::string html_report(const ReportInput& input) {
    // A run cut short, what the capture lost: said above everything else,
    // in the page itself.
    std::string notices;
    for (const std::string& notice : input.notices) notices += "<p class=\"note\">" + escaped(notice) + "</p>\n";
    // Each part is escaped for where it lands. The title and the notices are HTML text. The data
    // goes through the html_script form instead, because entities are not decoded inside a script
    // element and would corrupt the JSON. Style and script are the page's own files and go in
    // unchanged.
    return filled_template(page::report_html(), {{"title", escaped(input.capture_name)},
                                                 {"notices", notices},
                                                 {"style", std::string(page::report_css())},
                                                 {"script", std::string(page::report_js())},
                                                 {"data", json_text(report_data(input), -1, JsonPlace::html_script)}});
}

}  // namespace mgdump::report
