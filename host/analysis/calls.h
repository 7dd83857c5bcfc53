// Calls: one context's life on one gateway. A call begins with the reply
// that assigns its context (an Add to $), or with the first transaction
// naming a context not alive on that gateway, and ends with the Subtract
// that empties it; one still alive when the input ends ends at its last
// transaction, still open. A context used again after its call ended
// begins a new call. An Add to $ answered with an error, or never
// answered, is a call too, failed.
//
// The gateway is the MG side of the association, known by role: it
// answers Add, Modify, Subtract, Move and the audits, and it sends Notify
// and ServiceChange requests.
#ifndef MGDUMP_HOST_ANALYSIS_CALLS_H
#define MGDUMP_HOST_ANALYSIS_CALLS_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/analysis/message_transactions.h"
#include "host/analysis/statistics.h"

namespace mgdump::analysis {

// What the calls need of one action of a request or reply, kept past its
// packet.
struct CallCommand {
    mg_command_kind command = MG_COMMAND_OTHER;
    std::vector<std::string> terminations;  // as written
};
struct CallAction {
    mg_context_kind context = MG_CONTEXT_NONE;
    uint64_t number = 0;  // for MG_CONTEXT_NUMBER
    std::vector<CallCommand> commands;
    std::optional<uint32_t> error;  // the first error code of the action or its commands
};
// The actions of a transaction, and a transaction-level error.
struct CallFacts {
    std::vector<CallAction> actions;
    std::optional<uint32_t> error;
};
CallFacts call_facts(const MessageModel& model, const ModelTransaction& transaction);

enum class CallEnd { subtracted, failed, unanswered, open };

struct Call {
    std::string gateway;  // "192.0.2.7:2944"
    std::string context;  // the number, or "$" for a failed attempt
    uint64_t first_frame = 0;
    Nanoseconds first = 0, last = 0;  // its start, and its last transaction or the Subtract's reply
    uint64_t transactions = 0;
    std::vector<std::string> commands;      // in order, repeats folded
    std::vector<std::string> terminations;  // every one it held, in order
    std::vector<std::string> error_codes;   // of its replies, each once
    CallEnd end = CallEnd::open;
    std::optional<uint32_t> failure;  // the code of a failed attempt
};

// Whether a transaction's requester is its gateway, by the request's
// first command: the MG asks with Notify and ServiceChange and is asked
// the rest. Everything that names a transaction's gateway asks this.
bool requester_is_gateway(CommandGroup first_command);
const Endpoint& gateway_of(const PeerKey& peers, CommandGroup first_command);

// Calls of one gateway, counted whether kept whole or not.
struct CallCounts {
    uint64_t calls = 0;   // failed attempts included
    uint64_t failed = 0;  // attempts that ended failed or unanswered
};

class CallTracker {
public:
    // kept: the calls that ended kept whole at most, those with an error
    // and those without each (0: every one); the rest are only counted. A
    // call alive is kept until it ends: those are bounded by the contexts
    // a gateway holds at once, not by the length of the capture.
    explicit CallTracker(std::size_t kept = 0) : kept_(kept) {}

    // A transaction, once its final reply came (reply) or it was given up
    // as unanswered (no reply).
    struct Exchange {
        Endpoint requester, responder;
        uint64_t request_frame = 0;
        Nanoseconds request_time = 0;
        uint64_t reply_frame = 0;
        Nanoseconds reply_time = 0;
        const CallFacts* request = nullptr;
        const CallFacts* reply = nullptr;  // null: unanswered
    };
    void exchange(const Exchange& exchange);
    // The input ended: calls still alive end open.
    void finish();
    // Every call kept, by gateway and then start.
    std::vector<Call> calls() const;
    // Every call, kept or not, by gateway; and those not kept.
    const std::map<std::string, CallCounts>& counts() const { return counts_; }
    uint64_t left_out() const { return left_out_; }

private:
    Call& begin(const std::string& gateway, const std::string& context, uint64_t frame, Nanoseconds time);
    void ended(uint64_t call);

    std::size_t kept_;
    uint64_t next_ = 0;
    std::map<uint64_t, Call> calls_;                              // by the order they began
    std::map<std::pair<std::string, uint64_t>, uint64_t> alive_;  // (gateway, context) -> call
    std::map<uint64_t, std::vector<std::string>> held_;           // call -> terminations it holds now
    std::map<std::string, CallCounts> counts_;
    uint64_t kept_with_errors_ = 0, kept_without_ = 0, left_out_ = 0;
};

std::string_view call_end_text(CallEnd end);

}  // namespace mgdump::analysis

#endif
