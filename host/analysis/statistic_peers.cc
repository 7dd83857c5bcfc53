// megaco,peers: transactions by requester and responder.
#include "host/analysis/statistic_kinds.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "host/analysis/stats_file.h"
#include "host/analysis/stats_file_values.h"
#include "host/analysis/stats_json.h"
#include "host/analysis/stats_json_values.h"
#include "host/analysis/stats_table_text.h"
#include "host/core/endpoint_text.h"
#include "host/core/time_text.h"
#include "host/output/sinks.h"

namespace mgdump::analysis {

namespace {

using Json = nlohmann::ordered_json;

// The table prints this text, so it goes through terminal_safe_text first. The call is qualified
// because this one-argument function hides the two-argument mgdump::endpoint_text of the outer
// namespace.
std::string endpoint_text(const Endpoint& endpoint) {
    return terminal_safe_text(mgdump::endpoint_text(endpoint.address, endpoint.port));
}

// An endpoint of at most peer_endpoint_width columns: a longer one keeps its
// distinguishing end, the tail of the address and the port, after '…'.
constexpr std::size_t peer_endpoint_width = 30;
// Sizes are in bytes, which equal columns as long as the text is single-byte characters. The '…'
// is three bytes but one column, so 29 bytes of the text go with it: a text of 40 loses its first
// 11 and shows 30 columns.
std::string short_endpoint_text(const Endpoint& endpoint) {
    const std::string text = endpoint_text(endpoint);
    if (text.size() <= peer_endpoint_width) return text;
    return "\xe2\x80\xa6" + text.substr(text.size() - (peer_endpoint_width - 1));
}

void write_peers(const Statistics& statistics, const TableSpan& span, const StatisticRequest& request,
                 OutputWriter& writer) {
    write_table_title(writer, "peers", request, span);
    writer.write(fmt::format("Transactions by requester and responder; times in ms\n{}\n\n", retransmissions_legend));
    // One line a pair, its numbers beside it, so a search for an address finds them.
    TextTable table({"Requester -> Responder", "Transport", "Requests", "Replies", "Errors", "Unanswered", "Req rtx",
                     "Rep rtx", "Pendings", "Mean", "p90", "p99", "Max"},
                    2);
    for (const auto& [peers, row] : statistics.by_peer()) {
        const Histogram& h = row.response_time;
        table.add({short_endpoint_text(peers.requester) + " -> " + short_endpoint_text(peers.responder),
                   terminal_safe_text(peers.transport), std::to_string(row.requests), std::to_string(row.replies),
                   std::to_string(row.errors), std::to_string(row.unanswered),
                   std::to_string(row.request_retransmissions), std::to_string(row.reply_retransmissions),
                   std::to_string(row.pendings), mean_ms(h), optional_ms(h.percentile(90)),
                   optional_ms(h.percentile(99)), optional_ms(h.max())});
    }
    table.write(writer);
    if (statistics.peers_left_out())
        writer.write(fmt::format("Not in a row (past {} pairs): {} transactions, in every other count\n",
                                 Statistics::max_peer_rows, statistics.peers_left_out()));
    writer.write(fmt::format("Unmatched (no request seen): {} replies, {} pendings\n", statistics.unmatched_replies(),
                             statistics.unmatched_pendings()));
}

class PeersStatistic final : public StatisticKindEntry {
public:
    PeersStatistic() : StatisticKindEntry("peers", true, false, true, "by requester and responder") {}

    void write_table(const StatisticRequest& request, const Statistics& statistics, const TableSpan& span,
                     OutputWriter& writer) const override {
        write_peers(statistics, span, request, writer);
    }

    Json write_json(const StatisticRequest& request, const Statistics& statistics) const override {
        Json out;
        out["filter"] = filter_json(request);
        Json rows = Json::array();
        for (const auto& [peers, counts] : statistics.by_peer()) {
            Json row;
            row["requester"] = endpoint_json(peers.requester);
            row["responder"] = endpoint_json(peers.responder);
            row["transport"] = peers.transport;
            counts_into(row, counts);
            rows.push_back(std::move(row));
        }
        out["rows"] = std::move(rows);
        out["unmatched"] =
            Json{{"replies", statistics.unmatched_replies()}, {"pendings", statistics.unmatched_pendings()}};
        // Written even when nothing was left out. read_json takes back transactions alone;
        // row_limit says which bound that number was counted past.
        out["left_out"] = Json{{"row_limit", Statistics::max_peer_rows}, {"transactions", statistics.peers_left_out()}};
        return out;
    }

    // Fills the statistics through their mutable accessors, not by counting, as the file holds
    // sums and no transactions. where is the path of this object in the file, extended at each
    // step so that a failure names its place.
    StatisticObject read_json(const file_values::Json& object, const std::string& where) const override {
        using namespace file_values;
        StatisticObject out;
        out.request.kind = this;
        out.request.filter = filter_of(object, where);
        const std::string rows_at = at(where, "rows");
        const file_values::Json& rows = array(member(object, where, "rows"), rows_at);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const std::string row_at = at(rows_at, i);
            const PeerKey key = peers_of(rows[i], row_at);
            // Checked before the row is stored, since operator[] would replace the first row's
            // counts without a word. Transport is part of the key: the same two endpoints over udp
            // and over sctp make two rows, not a duplicate.
            if (out.statistics.by_peer().count(key)) fail(row_at, "a second row of one requester and responder");
            out.statistics.by_peer()[key] = counts_of(rows[i], row_at);
        }
        const std::string unmatched_at = at(where, "unmatched");
        const file_values::Json& unmatched = member(object, where, "unmatched");
        out.statistics.unmatched_replies() = count_of(unmatched, unmatched_at, "replies");
        out.statistics.unmatched_pendings() = count_of(unmatched, unmatched_at, "pendings");
        // Files written before the rows were bounded have none.
        if (const file_values::Json* left_out = optional_member(object, where, "left_out"))
            out.statistics.peers_left_out() = count_of(*left_out, at(where, "left_out"), "transactions");
        return out;
    }

    // The pair alone names a row here, so group and number stay 0 and row_at ignores them. The
    // visitor gets the counts by reference and changes the object itself; it must not erase the
    // row it is given, as the loop still stands on it.
    void for_each_row(StatisticObject& object, const RowVisitor& visit) const override {
        for (auto& [peers, counts] : object.statistics.by_peer()) visit(MergeRow{0, peers, 0}, counts);
    }
    // An object may lack the pair; operator[] then adds it with zero counts, so a lookup can grow
    // the table.
    Counts& row_at(StatisticObject& object, const MergeRow& row) const override {
        return object.statistics.by_peer()[row.peers];
    }
    void transaction_rows(StatisticObject& object, CommandGroup, const TransactionKey& key, Nanoseconds,
                          std::vector<Counts*>& rows) const override {
        // The pair has one row whatever the command or the time. Adding to a std::map leaves its
        // other elements in place, so the pointer stays good until this row is erased or the
        // object goes.
        rows.push_back(&object.statistics.by_peer()[key.peers]);
    }
    void take_unmatched(StatisticObject& object, bool pending) const override {
        uint64_t& count = pending ? object.statistics.unmatched_pendings() : object.statistics.unmatched_replies();
        // Stays at 0 instead of wrapping: 0 - 1 in a uint64_t is 18446744073709551615.
        count = count ? count - 1 : 0;
    }
};

}  // namespace

// Built at the first call, so the list of kinds can ask for it at any point of start-up. The
// reference is to the same object each time, which comparing kinds by address relies on.
const StatisticKindEntry& peers_statistic() {
    static const PeersStatistic kind;
    return kind;
}

}  // namespace mgdump::analysis
