/*
 * Folds several statistics files into one, correcting the places where a plain sum would count one
 * transaction twice. merge_stats groups the files by capture point, sorts each group by time and
 * folds it file by file through follow, then adds the groups together with add_plainly. follow
 * first adds the later file's counts whole, then replays its first-window requests and unmatched
 * messages against the transactions the earlier file still held, moving counts for each match.
 * Statistics are paired by position, so files must have passed merge_mismatch first. Filtered
 * statistics are added but not corrected.
 */
#include "host/analysis/stats_merge.h"

#include <algorithm>
#include <functional>
#include <map>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

namespace mgdump::analysis {

namespace {

// Counts a file took for its own that a merge gives back to an earlier
// file's transaction; never below zero, whatever a file says.
void take(uint64_t& value, uint64_t amount) { value = value > amount ? value - amount : 0; }

// A reply stamped before its request gives 0, as the histogram takes unsigned samples and a
// negative difference would wrap to a huge one.
Nanoseconds sample_of(Nanoseconds reply, Nanoseconds request) { return std::max<Nanoseconds>(0, reply - request); }

// Every count adds; what one side does not say, the other does.
void add_loss(nlohmann::ordered_json& mine, const nlohmann::ordered_json& theirs) {
    if (theirs.is_null()) return;
    if (mine.is_null()) {
        mine = theirs;
        return;
    }
    // Merges name by name: {"a": 3} and {"a": 4, "b": 1} give {"a": 7, "b": 1}. Nested objects
    // recurse; where both sides hold some other kind of value, such as text, mine stays.
    for (const auto& [name, value] : theirs.items()) {
        if (!mine.contains(name) || mine[name].is_null())
            mine[name] = value;
        else if (value.is_object())
            add_loss(mine[name], value);
        else if (value.is_number_unsigned() && mine[name].is_number_unsigned())
            mine[name] = mine[name].get<uint64_t>() + value.get<uint64_t>();
    }
}

// The sum without any matching of transactions. held and frames_read are left alone, so each
// caller settles them itself. b must hold the same statistics in the same order as a.
void add_plainly(StatsFile& a, const StatsFile& b) {
    add_loss(a.loss, b.loss);
    a.tracking.forgotten_early += b.tracking.forgotten_early;
    a.tracking.first_window_dropped += b.tracking.first_window_dropped;
    a.tracking.forward_dropped += b.tracking.forward_dropped;
    a.tracking.invalid_ids += b.tracking.invalid_ids;
    // A sum would mean nothing for a limit; the merge reports the smallest one its files ran with.
    a.memory_limit_bytes = std::min(a.memory_limit_bytes, b.memory_limit_bytes);
    a.interrupted.insert(a.interrupted.end(), b.interrupted.begin(), b.interrupted.end());
    for (std::size_t i = 0; i < a.statistics.size(); ++i) {
        StatisticObject& mine = a.statistics[i];
        const StatisticObject& theirs = b.statistics[i];
        // Indexing rows() by number creates an interval row that only b has, so it starts empty
        // and receives b's counts.
        mine.statistics.add(theirs.statistics);
        if (mine.request.series && theirs.request.series)
            for (const auto& [number, counts] : theirs.request.series->rows())
                mine.request.series->rows()[number].add(counts);
    }
    a.frames += b.frames;
    a.nanosecond_precision = a.nanosecond_precision || b.nanosecond_precision;
    a.sources.insert(a.sources.end(), b.sources.begin(), b.sources.end());
    a.files += b.files;
    if (b.first_time && (!a.first_time || *b.first_time < *a.first_time)) a.first_time = b.first_time;
    if (b.last_time && (!a.last_time || *b.last_time > *a.last_time)) a.last_time = b.last_time;
}

// Min and max of each row while a merge moves samples between files.
class Extremes {
public:
    // A missing bound leaves the one noted so far unchanged. Rows are known by address, so a row
    // has to stay where it is from its first note until apply.
    void note(const Counts* row, std::optional<uint64_t> low, std::optional<uint64_t> high) {
        auto& [min, max] = rows_[row];
        if (low) min = min ? std::min(*min, *low) : *low;
        if (high) max = max ? std::max(*max, *high) : *high;
    }
    void note(const Counts* row, uint64_t sample) { note(row, sample, sample); }
    void apply(Counts& row) const {
        const auto found = rows_.find(&row);
        // A row whose samples were all taken away, or for which nothing was noted, loses its
        // extremes so that no stale minimum or maximum remains.
        if (!row.response_time.count() || found == rows_.end()) {
            row.response_time.set_extremes(std::nullopt, std::nullopt);
            return;
        }
        row.response_time.set_extremes(found->second.first, found->second.second);
    }

private:
    std::map<const Counts*, std::pair<std::optional<uint64_t>, std::optional<uint64_t>>> rows_;
};

// Where one row lives in a file: its object, and the row as its kind names it.
struct RowKey {
    // An index and a kind's own row name rather than a pointer, because a row found in b must be
    // looked up again in a once the two are added.
    std::size_t index;
    MergeRow row;
};

// Only the unfiltered statistics take part: a filter's test cannot be
// run again on a transaction that moves between files.
template <typename Visit>
void for_each_unfiltered(StatsFile& file, Visit visit) {
    for (StatisticObject& object : file.statistics)
        if (object.request.filter.empty()) visit(*object.request.kind, object);
}

void for_each_row(StatsFile& file, const std::function<void(const RowKey&, Counts&)>& visit) {
    for (std::size_t i = 0; i < file.statistics.size(); ++i) {
        StatisticObject& object = file.statistics[i];
        if (!object.request.filter.empty()) continue;
        // The statistic's kind knows how its rows are laid out; this only adds the position of the
        // object so that row_at can find the same row later.
        object.request.kind->for_each_row(object, [&](const MergeRow& row, Counts& counts) {
            visit(RowKey{i, row}, counts);
        });
    }
}

Counts& row_at(StatsFile& file, const RowKey& key) {
    StatisticObject& object = file.statistics[key.index];
    return object.request.kind->row_at(object, key.row);
}

// b, the next file of a's capture point, folded into a (docs/stats-json.md).
void follow(StatsFile& a, StatsFile& b) {
    // Order matters throughout: extremes are gathered while a and b are still apart, then the
    // counts are added, then single transactions are moved, and the extremes are written back
    // last.
    const Nanoseconds window = a.window;
    // The extremes a merge keeps: every sample of a, b's settled ones; b's
    // first-window samples come back below unless a transaction of a takes them.
    std::vector<std::tuple<RowKey, std::optional<uint64_t>, std::optional<uint64_t>>> kept;
    for_each_row(a, [&](const RowKey& key, Counts& row) {
        kept.emplace_back(key, row.response_time.min(), row.response_time.max());
    });
    for_each_row(b, [&](const RowKey& key, Counts& row) {
        kept.emplace_back(key, row.response_time.settled_min(), row.response_time.settled_max());
    });
    // Frame numbers of b count on from a's, as in one capture of the link.
    const bool counted = a.frames_read && b.frames_read;
    // With 1000 frames read in a, an error first seen in frame 12 of b becomes frame 1012. If
    // either file does not know its frame count, the numbers stay as they are and the merged count
    // is unknown.
    const uint64_t offset = counted ? *a.frames_read : 0;
    for (StatisticObject& object : b.statistics)
        for (auto& [code, row] : object.statistics.errors()) row.first_frame += offset;

    // From here on a's rows hold the counts of both files, so every correction below is made to a
    // and b serves only as the list of events.
    add_plainly(a, b);
    a.frames_read = counted ? std::optional(*a.frames_read + *b.frames_read) : std::nullopt;
    Extremes extremes;
    for (const auto& [key, low, high] : kept) extremes.note(&row_at(a, key), low, high);

    // The rows of the merged statistics in which one transaction is counted. A transaction can
    // stand in several, so each correction loops over all that come back.
    const auto rows_of = [&](CommandGroup command, const TransactionKey& key, Nanoseconds first_time) {
        std::vector<Counts*> rows;
        for_each_unfiltered(a, [&](const StatisticKindEntry& kind, StatisticObject& object) {
            kind.transaction_rows(object, command, key, first_time, rows);
        });
        return rows;
    };
    const auto unmatched = [&](bool pending) {
        for_each_unfiltered(
            a, [&](const StatisticKindEntry& kind, StatisticObject& object) { kind.take_unmatched(object, pending); });
    };
    // Adding passes the reply along with the codes; removing passes null in its place.
    const auto change_errors = [&](const std::vector<ErrorCode>& codes, bool add, const ReplyInfo* reply,
                                   const std::string& source) {
        for_each_unfiltered(a, [&](const StatisticKindEntry& kind, StatisticObject& object) {
            kind.change_error_codes(object, codes, add ? reply : nullptr, offset, source);
        });
    };
    const std::string& source_b = b.sources.front();
    // Answers a transaction that had been counted as unanswered. A request at 100.0 s with its
    // reply at 100.25 s adds a sample of 250'000'000 ns. The first copy is the reply itself, so 3
    // copies add 2 retransmissions. Call it only while the transaction has no reply.
    const auto give_reply = [&](TransactionRecord& transaction, const ReplyInfo& reply) {
        const auto sample = static_cast<uint64_t>(sample_of(reply.time, transaction.first_time));
        for (Counts* row : rows_of(transaction.command, transaction.key, transaction.first_time)) {
            take(row->unanswered, 1);
            ++row->replies;
            row->response_time.add(sample, false);
            extremes.note(row, sample);
            if (!reply.errors.empty()) ++row->errors;
            row->reply_retransmissions += reply.copies - 1;
        }
        change_errors(reply.errors, true, &reply, source_b);
        transaction.reply = reply;
    };

    std::unordered_map<TransactionKey, TransactionRecord*, TransactionKeyHash> held;
    // Where a key occurs twice in the list, the later entry wins. The pointers lead into a.held,
    // which must not grow or be replaced until the events are done.
    for (TransactionRecord& transaction : a.held) held[transaction.key] = &transaction;
    // b's first-window events in time order; ties in list order, requests first.
    struct Event {
        Nanoseconds time;
        int kind;  // 0 a request, 1 an unmatched message
        std::size_t index;
    };
    std::vector<Event> events;
    for (std::size_t i = 0; i < b.first_window_requests.size(); ++i)
        events.push_back(Event{b.first_window_requests[i].first_time, 0, i});
    for (std::size_t i = 0; i < b.first_window_unmatched.size(); ++i)
        events.push_back(Event{b.first_window_unmatched[i].time, 1, i});
    // Time order matters because each match moves the transaction's last_time, and the next event
    // is measured against that.
    std::stable_sort(events.begin(), events.end(), [](const Event& x, const Event& y) {
        return std::tie(x.time, x.kind, x.index) < std::tie(y.time, y.kind, y.index);
    });
    // b's requests taken by a's transactions: (b's request, a's transaction).
    std::vector<std::pair<const TransactionRecord*, TransactionRecord*>> absorbed;
    for (const Event& event : events) {
        const TransactionKey& key =
            event.kind == 0 ? b.first_window_requests[event.index].key : b.first_window_unmatched[event.index].key;
        const auto found = held.find(key);
        TransactionRecord* transaction = found == held.end() ? nullptr : found->second;
        // The window runs from the last message, not the first. With a window of 30 s and a last
        // message at 100 s, an event at 130 s still belongs to the transaction and one at 131 s
        // does not.
        if (!transaction || event.time - transaction->last_time > window) {
            // This request remains a transaction of its own and its counts already stand. Only its
            // sample has to be noted, since just the settled extremes of b were kept above.
            if (event.kind == 0 && b.first_window_requests[event.index].reply) {
                const TransactionRecord& request = b.first_window_requests[event.index];
                const auto sample = static_cast<uint64_t>(sample_of(request.reply->time, request.first_time));
                for (Counts* row : rows_of(request.command, request.key, request.first_time))
                    extremes.note(row, sample);
            }
            continue;
        }
        if (event.kind == 0) {
            const TransactionRecord& request = b.first_window_requests[event.index];
            // The later file counted the copy as a transaction of its own ...
            for (Counts* row : rows_of(request.command, request.key, request.first_time)) {
                // Undoes exactly what the request added. With 3 copies it had counted 1 request
                // and 2 retransmissions; both go here, and all 3 copies come back below as
                // retransmissions of the earlier request.
                take(row->requests, 1);
                take(row->request_retransmissions, request.copies - 1);
                take(row->pendings, request.pendings);
                if (request.reply) {
                    take(row->replies, 1);
                    row->response_time.remove(
                        static_cast<uint64_t>(sample_of(request.reply->time, request.first_time)));
                    if (!request.reply->errors.empty()) take(row->errors, 1);
                    take(row->reply_retransmissions, request.reply->copies - 1);
                } else {
                    take(row->unanswered, 1);
                }
            }
            if (request.reply) change_errors(request.reply->errors, false, nullptr, source_b);
            // ... and it belongs to the transaction the earlier file held.
            for (Counts* row : rows_of(transaction->command, transaction->key, transaction->first_time)) {
                // Runs before give_reply, while transaction->reply still tells whether the earlier
                // file had an answer. If it had, every reply copy in b is a retransmission; if
                // not, give_reply counts the first copy as the reply and only the rest as
                // retransmissions.
                row->request_retransmissions += request.copies;
                row->pendings += request.pendings;
                if (request.reply && transaction->reply) row->reply_retransmissions += request.reply->copies;
            }
            if (request.reply && !transaction->reply)
                give_reply(*transaction, *request.reply);
            else if (request.reply)
                transaction->reply->copies += request.reply->copies;
            transaction->copies += request.copies;
            transaction->pendings += request.pendings;
            transaction->last_time = std::max(transaction->last_time, request.last_time);
            // Remembered so that b's held record of this request can be replaced by the joined
            // transaction below.
            absorbed.emplace_back(&request, transaction);
        } else {
            const UnmatchedMessage& message = b.first_window_unmatched[event.index];
            // b's unmatched messages were added to a with the other counts, so one that finds its
            // transaction is taken out again before it is counted there.
            unmatched(message.pending);
            if (message.pending) {
                for (Counts* row : rows_of(transaction->command, transaction->key, transaction->first_time))
                    ++row->pendings;
                ++transaction->pendings;
            } else if (!transaction->reply) {
                // An unmatched message stands for a single copy, hence the 1; further copies
                // arrive as events of their own and take the branch below.
                give_reply(*transaction, ReplyInfo{message.frame, message.time, 1, message.errors});
            } else {
                ++transaction->reply->copies;
                for (Counts* row : rows_of(transaction->command, transaction->key, transaction->first_time))
                    ++row->reply_retransmissions;
            }
            transaction->last_time = message.time;
        }
    }
    // Has to follow the last event, as any of them may still note a sample or empty a row.
    for_each_row(a, [&](const RowKey&, Counts& row) { extremes.apply(row); });

    std::vector<TransactionRecord> merged_held;
    std::unordered_set<TransactionKey, TransactionKeyHash> in_b;
    for (const TransactionRecord& transaction : b.held) {
        // The key alone is not enough, since an ID can be used again within one file; the first
        // frame tells which use was absorbed.
        const auto found = std::find_if(absorbed.begin(), absorbed.end(), [&](const auto& pair) {
            return pair.first->key == transaction.key && pair.first->first_frame == transaction.first_frame;
        });
        merged_held.push_back(found != absorbed.end() ? *found->second : transaction);
        in_b.insert(transaction.key);
    }
    // What the next file may still match. A transaction of a stays if b holds none with its key
    // and b ended within the window of its last message; otherwise nothing later could join it.
    std::vector<TransactionRecord> next;
    for (const TransactionRecord& transaction : a.held)
        if (!in_b.count(transaction.key) && b.last_time && *b.last_time - transaction.last_time <= window)
            next.push_back(transaction);
    next.insert(next.end(), merged_held.begin(), merged_held.end());
    // Ordered by first message, so that when the next fold indexes the list by key, the newest
    // transaction with a repeated key is the one found.
    std::stable_sort(next.begin(), next.end(), [](const TransactionRecord& x, const TransactionRecord& y) {
        return x.first_time < y.first_time;
    });
    // Done last, because held and absorbed point into the old list.
    a.held = std::move(next);
}

}  // namespace

std::string capture_point(const StatsFile& file) {
    // "site/one.pcap" gives "site", while a bare "one.pcap" or a file without sources gives ".". A
    // merged file is placed by its first source.
    const std::string& source = file.sources.empty() ? std::string() : file.sources.front();
    const auto slash = source.rfind('/');
    return slash == std::string::npos ? std::string(".") : source.substr(0, slash);
}

std::optional<std::string> merge_mismatch(const StatsFile& first, const StatsFile& file) {
    if (file.window != first.window) return "analysed with a different --analysis-window";
    // Kind, filter text and interval of each statistic in order. The same statistics in another
    // order do not match, because the merge pairs them by position.
    const auto shape = [](const StatsFile& f) {
        std::vector<std::tuple<const StatisticKindEntry*, std::string, std::optional<Nanoseconds>>> out;
        for (const StatisticObject& object : f.statistics)
            out.emplace_back(object.request.kind, object.request.filter, object.request.interval);
        return out;
    };
    if (shape(file) != shape(first)) return "holds different statistics (-z options)";
    return std::nullopt;
}

StatsFile merge_stats(std::vector<StatsFile> files) {
    // A file's error rows name it, with its own frame numbers.
    for (StatsFile& file : files)
        for (StatisticObject& object : file.statistics)
            for (auto& [code, row] : object.statistics.errors())
                if (row.source.empty()) {
                    // Must come before any fold, as follow shifts first_frame. Rows that already
                    // name a source come from an earlier merge and keep their own frame number.
                    row.source = file.sources.empty() ? std::string() : file.sources.front();
                    row.source_frame = row.first_frame;
                }
    std::map<std::string, std::vector<StatsFile*>> points;
    // The chains point into files, which must not be resized from here on.
    for (StatsFile& file : files) points[capture_point(file)].push_back(&file);
    std::optional<StatsFile> merged;
    for (auto& [point, chain] : points) {
        std::stable_sort(chain.begin(), chain.end(), [](const StatsFile* x, const StatsFile* y) {
            // false sorts before true, so files without a first time go to the end of the chain.
            // Equal times fall back to the source names.
            return std::make_tuple(!x->first_time, x->first_time.value_or(0), x->sources) <
                   std::make_tuple(!y->first_time, y->first_time.value_or(0), y->sources);
        });
        StatsFile folded = std::move(*chain.front());
        for (std::size_t i = 1; i < chain.size(); ++i) {
            StatsFile& following = *chain[i];
            // Without times on both sides there is no cut to match across. If nothing came before,
            // the later file's open transactions are carried on; otherwise the folded ones stay.
            if (!following.first_time || !folded.last_time) {
                const bool empty = !folded.last_time;
                add_plainly(folded, following);
                if (empty) folded.held = following.held;
            } else {
                follow(folded, following);
            }
        }
        if (!merged) {
            merged = std::move(folded);
        } else {
            // Transactions are not matched between capture points, so the open ones of each are
            // simply listed together.
            add_plainly(*merged, folded);
            merged->held.insert(merged->held.end(), folded.held.begin(), folded.held.end());
        }
    }
    if (!merged) {
        StatsFile empty;
        empty.files = 0;
        // 30 seconds in nanoseconds, so that even an empty merge has a window.
        empty.window = 30'000'000'000;
        return empty;
    }
    return std::move(*merged);
}

}  // namespace mgdump::analysis
