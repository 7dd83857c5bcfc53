/*
 * Writes the JSON text of a statistics file, from a tracker (stats_json) or from a StatsFile
 * (stats_file_json). Both build the head of the document as an ordered tree, so members come out
 * in the order they are assigned, and let each statistic kind write its own objects. with_lists
 * then turns the head into text and appends the transaction lists to it, element by element. Names
 * and forms have to agree with what read_stats_file accepts.
 */
#include "host/analysis/stats_json.h"

#include "host/analysis/capture_analysis.h"
#include "host/analysis/stats_json_values.h"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "host/core/interrupt.h"
#include "host/core/time_text.h"
#include "host/output/json_text.h"

namespace mgdump::analysis {

namespace {

using Json = nlohmann::ordered_json;

// The id stands beside the peers in one flat object, which is how key_of reads it back.
Json key_json(const TransactionKey& key) {
    return Json{{"requester", endpoint_json(key.peers.requester)},
                {"responder", endpoint_json(key.peers.responder)},
                {"transport", key.peers.transport},
                {"id", key.id}};
}

// Starts from an explicit array: a default Json is null, and without errors it would stay so,
// which the reader reports as a missing member. Only the code of each error is written.
Json codes_json(const std::vector<ErrorCode>& errors) {
    Json codes = Json::array();
    for (const ErrorCode& error : errors) codes.push_back(error.code);
    return codes;
}

// The reader requires every member here except "reply", which is null for a request without an
// answer.
Json transaction_json(const TransactionRecord& record) {
    Json out;
    out["key"] = key_json(record.key);
    out["command"] = std::string(command_group_name(record.command));
    out["first_frame"] = record.first_frame;
    out["first_time"] = json_time(record.first_time);
    out["last_time"] = json_time(record.last_time);
    out["copies"] = record.copies;
    out["pendings"] = record.pendings;
    if (record.reply) {
        out["reply"] = Json{{"frame", record.reply->frame},
                            {"time", json_time(record.reply->time)},
                            {"copies", record.reply->copies},
                            {"error_codes", codes_json(record.reply->errors)}};
    } else {
        out["reply"] = nullptr;
    }
    return out;
}

// The flag becomes one of the two words that file_of accepts as "kind".
Json unmatched_json(const UnmatchedMessage& message) {
    return Json{{"key", key_json(message.key)},
                {"kind", message.pending ? "pending" : "reply"},
                {"frame", message.frame},
                {"time", json_time(message.time)},
                {"error_codes", codes_json(message.errors)}};
}

// `"name": [...]` at the given depth of two-space indents, as a whole
// object's dump(2) writes it, each element made by to_json in turn.
template <class Items, class ToJson>
void append_array(std::string& text, std::string_view name, int depth, const Items& items, ToJson to_json) {
    // At depth 1 the name is indented by 2 spaces and the elements by 4, at depth 2 by 4 and 6.
    const std::string indent(static_cast<std::size_t>(2 * depth), ' ');
    text += indent + "\"" + std::string(name) + "\": [";
    // An empty list closes on the same line, as dump writes it.
    if (items.empty()) {
        text += ']';
        return;
    }
    bool first = true;
    std::size_t written = 0;
    for (const auto& item : items) {
        // Long lists can take a while to write, so an interrupt is looked for at each 4096th
        // element; shorter lists do not ask at all.
        if (++written % 4096 == 0) check_interrupt();
        text += first ? "\n" : ",\n";
        first = false;
        // Texts from the capture are not trusted to be UTF-8.
        const std::string element = json_text(to_json(item), 2);
        // The element was laid out as if it stood at the margin, so each of its lines is moved in.
        // JSON escapes line breaks inside strings, so a '\n' met here is always one of the layout.
        text += indent + "  ";
        for (const char c : element) {
            text += c;
            if (c == '\n') text += indent + "  ";
        }
    }
    text += "\n" + indent + "]";
}

// Counts, objects and nulls, two levels deep: within what loss_of lets through when the file is
// read back.
Json loss_json(const CaptureLoss& loss) {
    Json out;
    out["kernel"] = loss.kernel ? Json{{"received", loss.kernel->received},
                                       {"dropped", loss.kernel->dropped},
                                       {"interface_dropped", loss.kernel->interface_dropped}}
                                : Json(nullptr);
    out["not_dissected"] = loss.not_dissected;
    // Made an object at once, so that a capture without reassembly counts gives {} and not null.
    Json reassembly = Json::object();
    for (const auto& [name, count] : loss.reassembly) reassembly[name] = count;
    out["reassembly"] = std::move(reassembly);
    return out;
}

// Shared by both writers. file_of requires all five names once "tracking" is there.
Json tracking_json(const TrackingLoss& tracking, uint64_t memory_limit_bytes) {
    return Json{{"memory_limit_bytes", memory_limit_bytes},
                {"forgotten_early", tracking.forgotten_early},
                {"first_window_dropped", tracking.first_window_dropped},
                {"forward_dropped", tracking.forward_dropped},
                {"invalid_ids", tracking.invalid_ids}};
}

// The document's head and then its lists, which grow with the transactions
// held: each element is made and written on its own, so that no tree of
// them all is held at once.
std::string with_lists(const Json& head, const std::vector<TransactionRecord>& held,
                       const std::vector<TransactionRecord>& first_requests,
                       const std::vector<UnmatchedMessage>& first_unmatched) {
    // Opens the finished head again: "{\n  \"a\": 1\n}" loses its brace, its last newline turns
    // into a comma and a new one follows, ready for the next member. This needs a head with at
    // least one member and no newline after the brace.
    std::string text = json_text(head, 2);
    text.pop_back();  // the closing brace, after a newline
    text.back() = ',';
    text += '\n';
    append_array(text, "held", 1, held, transaction_json);
    // From here the braces, commas and indents are written by hand: "first_window" is closed at
    // depth 1 and then the document itself.
    text += ",\n  \"first_window\": {\n";
    append_array(text, "requests", 2, first_requests, transaction_json);
    text += ",\n";
    append_array(text, "unmatched", 2, first_unmatched, unmatched_json);
    text += "\n  }\n}\n";
    return text;
}

}  // namespace

// One sign for the whole: a time before 1970 reads back as the number it is.
std::string json_time(Nanoseconds time) { return seconds_text(time, 9); }

// Writes the form of a merge: "sources" and "interrupted" are lists, and "files" says how many
// files went in. read_stats_file takes this form too, so a merge can be merged again.
std::string stats_file_json(const StatsFile& file) {
    Json out;
    out["version"] = stats_file_version;
    out["sources"] = file.sources;
    out["files"] = file.files;
    Json capture;
    capture["first_time"] = file.first_time ? Json(json_time(*file.first_time)) : Json(nullptr);
    capture["last_time"] = file.last_time ? Json(json_time(*file.last_time)) : Json(nullptr);
    capture["frames"] = file.frames;
    // Written as null when unknown, which the reader treats like an absent member; a 0 would claim
    // that no frame was read.
    capture["frames_read"] = file.frames_read ? Json(*file.frames_read) : Json(nullptr);
    capture["nanosecond_precision"] = file.nanosecond_precision;
    out["capture"] = std::move(capture);
    out["interrupted"] = file.interrupted.empty() ? Json(nullptr) : Json(file.interrupted);
    out["loss"] = file.loss;
    out["tracking"] = tracking_json(file.tracking, file.memory_limit_bytes);
    out["window_seconds"] = seconds_json(file.window);
    out["histogram"] = Json{{"unit", "ns"}, {"sub_buckets", Histogram::sub_buckets}};
    for (const StatisticKindEntry& entry : statistic_kinds()) {
        if (!entry.in_stats_file) continue;
        Json objects = Json::array();
        // Kinds are matched by address, so request.kind has to point at the entry in
        // statistic_kinds() itself. A statistic that points at a copy would match no entry and be
        // left out.
        for (const StatisticObject& object : file.statistics)
            if (object.request.kind == &entry) objects.push_back(entry.write_json(object.request, object.statistics));
        if (objects.empty()) continue;
        // One object stands alone and several form a list, the two forms objects_of reads.
        out[std::string(entry.name)] = objects.size() == 1 ? objects[0] : objects;
    }
    return with_lists(out, file.held, file.first_window_requests, file.first_window_unmatched);
}

// Writes the form of a single capture: one "source", and "interrupted" as one text or null. loss
// may be null; a default CaptureLoss, which lives until the return, then takes its place.
std::string stats_json(const std::vector<StatisticRequest>& requests, const TransactionTracker& tracker,
                       const std::string& source, std::optional<uint64_t> frames_read, const CaptureLoss* loss) {
    const CaptureLoss none;
    if (!loss) loss = &none;
    Json out;
    out["version"] = stats_file_version;
    out["source"] = source;
    out["interrupted"] = loss->interrupted.empty() ? Json(nullptr) : Json(loss->interrupted);
    Json capture;
    capture["first_time"] = tracker.first_time() ? Json(json_time(*tracker.first_time())) : Json(nullptr);
    capture["last_time"] = tracker.last_time() ? Json(json_time(*tracker.last_time())) : Json(nullptr);
    capture["frames"] = tracker.frames();
    // Frame numbers of the next file of the same link count on from this.
    if (frames_read) capture["frames_read"] = *frames_read;
    capture["nanosecond_precision"] = tracker.nanosecond_precision();
    out["capture"] = std::move(capture);
    out["loss"] = loss_json(*loss);
    out["tracking"] = tracking_json(tracker.loss(), tracker.max_held_bytes());
    out["window_seconds"] = seconds_json(tracker.window());
    out["histogram"] = Json{{"unit", "ns"}, {"sub_buckets", Histogram::sub_buckets}};

    // Without a -z of these kinds the file still holds every table,
    // unfiltered: what a merge of many files reads.
    const bool any_table = std::any_of(requests.begin(), requests.end(),
                                       [](const StatisticRequest& request) { return request.kind->in_stats_file; });
    // Filled only when no request is of a kind the file holds. A single such request is enough to
    // leave out the tables not asked for.
    std::vector<StatisticRequest> every_table;
    if (!any_table) {
        for (const StatisticKindEntry& entry : statistic_kinds()) {
            if (!entry.in_stats_file) continue;
            StatisticRequest request;
            request.kind = &entry;
            every_table.push_back(std::move(request));
        }
    }
    // The outer loop sets the order of the kinds, the inner one keeps requests of the same kind in
    // the order they were given. Requests of kinds outside the file are passed over.
    for (const StatisticKindEntry& entry : statistic_kinds()) {
        if (!entry.in_stats_file) continue;
        Json objects = Json::array();
        for (const StatisticRequest& request : any_table ? requests : every_table) {
            if (request.kind != &entry) continue;
            objects.push_back(entry.write_json(request, statistics_of(request, tracker)));
        }
        // A kind nobody asked for gets no member at all, which objects_of reads as no statistics
        // of that kind.
        if (objects.empty()) continue;
        out[std::string(entry.name)] = objects.size() == 1 ? objects[0] : objects;
    }

    // The lists come straight from the tracker, whatever the requests and their filters are.
    return with_lists(out, tracker.held(), tracker.first_window_requests(), tracker.first_window_unmatched());
}

}  // namespace mgdump::analysis
