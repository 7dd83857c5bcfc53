/*
 * Sorts each transaction as it is counted into its gateway's figures, the unanswered list and the
 * interval series, in one call and without keeping the record itself.
 */
#include "host/report/report_data.h"

#include <algorithm>
#include <array>

#include "host/analysis/calls.h"

namespace mgdump::report {

TransactionDigest::TransactionDigest(std::size_t list_limit, std::size_t intervals)
    : list_limit_(list_limit), intervals_(1'000'000, std::max<std::size_t>(intervals, 1)) {}

analysis::Counts GatewayCounts::total() const {
    analysis::Counts total;
    for (const auto& [command, counts] : by_command) total.add(counts);
    return total;
}

void TransactionDigest::count(const analysis::TransactionRecord& record) {
    const analysis::PeerKey& peers = record.key.peers;
    const analysis::Endpoint& gateway = analysis::gateway_of(peers, record.command);
    GatewayCounts& counts = gateways_[gateway];
    counts.by_command[record.command].count(record, true);
    // copies includes the first sending: 3 copies are 2 retransmissions. The test for 0 keeps the
    // unsigned subtraction from wrapping.
    counts.request_retransmissions += record.copies ? record.copies - 1 : 0;
    // The other side is found by comparing addresses, so gateway must be a reference into peers,
    // not a copy.
    const analysis::Endpoint& controller = &gateway == &peers.responder ? peers.requester : peers.responder;
    if (counts.controllers.size() < 8 &&
        std::find(counts.controllers.begin(), counts.controllers.end(), controller) == counts.controllers.end())
        counts.controllers.push_back(controller);
    const bool error = record.reply && !record.reply->errors.empty();
    if (error) {
        // A code given twice in one reply still makes one error transaction.
        std::vector<const std::string*> counted;
        for (const auto& code : record.reply->errors) {
            if (std::any_of(counted.begin(), counted.end(), [&](const std::string* c) { return *c == code.code; }))
                continue;
            counted.push_back(&code.code);
            ++counts.codes[code.code];
        }
    }
    if (!record.reply) {
        // The list stops at its limit but the count goes on: with a limit of 500, 501 unanswered
        // requests leave 500 entries and a count of 501.
        if (unanswered_.size() < list_limit_)
            unanswered_.push_back({record.key, record.command, record.first_frame, record.first_time});
        ++unanswered_count_;
    }

    intervals_.add(record, true);
}

}  // namespace mgdump::report
