/*
 * Folds request and reply pairs into calls, one per life of a context on a gateway. call_facts
 * first reduces a parsed transaction to plain values. CallTracker::exchange then pairs request and
 * reply actions by position, finds or begins the call each one belongs to, and closes it through
 * ended when its context empties. calls_, alive_ and held_ share one call index, so they have to
 * change together. finish belongs after the last exchange, because only then do the calls still
 * alive go through ended and its limit on kept calls.
 */
#include "host/analysis/calls.h"

#include <algorithm>

#include <fmt/format.h>

#include "host/core/endpoint_text.h"

namespace mgdump::analysis {

namespace {

// Errors without a code are passed over rather than ending the search.
std::optional<uint32_t> first_code(const ModelList<ModelError>& errors) {
    for (const ModelError& error : errors)
        if (error.has_code()) return error.code;
    return std::nullopt;
}

bool is_wildcard(const std::string& termination) {
    return termination.find('*') != std::string::npos || termination.find('$') != std::string::npos;
}

// The linear search keeps the list in first-seen order, which a sorted set would lose.
void add_once(std::vector<std::string>& list, const std::string& value) {
    if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

// The first command found decides, and actions without commands are skipped. A request with no
// command at all gives false, which makes the responder the gateway.
bool gateway_asks(const CallFacts& request) {
    for (const CallAction& action : request.actions)
        for (const CallCommand& command : action.commands) return requester_is_gateway(command_group(command.command));
    return false;
}

// A call that holds an error is what the engineer came for: kept first.
bool has_error(const Call& call) { return !call.error_codes.empty(); }

bool holds(const CallAction& action, mg_command_kind kind) {
    return std::any_of(action.commands.begin(), action.commands.end(),
                       [kind](const CallCommand& command) { return command.command == kind; });
}

}  // namespace

// The transaction's own error is kept apart from those of its actions, so that exchange can fall
// back on it for an action that has none.
CallFacts call_facts(const MessageModel& model, const ModelTransaction& transaction) {
    CallFacts facts;
    facts.error = first_code(transaction.errors);
    for (const ModelAction& action : transaction.actions) {
        CallAction& out = facts.actions.emplace_back();
        out.context = action.context;
        out.number = action.number.value;
        // Without a valid number, the value must not be followed as a context: as MG_CONTEXT_NONE
        // the action belongs to no call.
        if (action.context == MG_CONTEXT_NUMBER && !action.number.valid) out.context = MG_CONTEXT_NONE;
        out.error = first_code(action.errors);
        for (const ModelCommand& command : action.commands) {
            CallCommand& kept = out.commands.emplace_back();
            kept.command = command.command;
            for (const ModelTermination& termination : command.terminations)
                kept.terminations.emplace_back(termination.text ? std::string(termination.text)
                                                                : std::string(model.text(termination.span)));
            // An error of the action itself wins over those of its commands, and among the
            // commands the first with a code wins.
            if (!out.error) out.error = first_code(command.errors);
        }
    }
    return facts;
}

bool requester_is_gateway(CommandGroup first_command) {
    return first_command == CommandGroup::notify || first_command == CommandGroup::service_change;
}

// The result refers into peers, so it is good only as long as peers is.
const Endpoint& gateway_of(const PeerKey& peers, CommandGroup first_command) {
    return requester_is_gateway(first_command) ? peers.requester : peers.responder;
}

std::string_view call_end_text(CallEnd end) {
    switch (end) {
        case CallEnd::subtracted: return "subtracted";
        case CallEnd::failed: return "failed";
        case CallEnd::unanswered: return "unanswered";
        case CallEnd::open: return "still open";
    }
    // Reached only by a value that is none of the enumerators.
    return "";
}

// The new call gets the index next_ holds on entry, so a caller that needs the index reads next_
// first. The reference stays good while other calls are added, since a map does not move its
// elements, but not past an ended that erases the call. Counting here is what lets counts_ include
// calls later left out.
Call& CallTracker::begin(const std::string& gateway, const std::string& context, uint64_t frame, Nanoseconds time) {
    Call& call = calls_[next_++];
    ++counts_[gateway].calls;
    call.gateway = gateway;
    call.context = context;
    call.first_frame = frame;
    call.first = call.last = time;
    return call;
}

// Settles whether a finished call is kept whole. It reads end and error_codes, so both must be
// final, and it may erase the call, so no reference to it may be used afterwards. The index must
// be in calls_.
void CallTracker::ended(uint64_t index) {
    const auto found = calls_.find(index);
    const Call& call = found->second;
    if (call.end == CallEnd::failed || call.end == CallEnd::unanswered) ++counts_[call.gateway].failed;
    if (!kept_) return;
    // Calls with errors and calls without have separate room. With kept_ at 2, the third call to
    // end without an error is erased, while one with an error can still be kept.
    uint64_t& kept = has_error(call) ? kept_with_errors_ : kept_without_;
    if (kept < kept_) {
        ++kept;
        return;
    }
    ++left_out_;
    calls_.erase(found);
}

void CallTracker::exchange(const Exchange& exchange) {
    const CallFacts& request = *exchange.request;
    const Endpoint& gateway_end = gateway_asks(request) ? exchange.requester : exchange.responder;
    const std::string gateway = endpoint_text(gateway_end.address, gateway_end.port);
    // An unanswered transaction ends, for its calls, at its request.
    const Nanoseconds end_time = exchange.reply ? exchange.reply_time : exchange.request_time;
    std::vector<uint64_t> counted;  // calls this transaction already counts in
    for (std::size_t i = 0; i < request.actions.size(); ++i) {
        const CallAction& asked = request.actions[i];
        // Null when there is no reply or the reply has fewer actions than the request.
        const CallAction* answered =
            exchange.reply && i < exchange.reply->actions.size() ? &exchange.reply->actions[i] : nullptr;
        // The action's own error comes first; a transaction-level one applies to each action
        // without its own. No reply means no error, so unanswered has to be told by the null
        // reply.
        const std::optional<uint32_t> error =
            exchange.reply ? (answered && answered->error ? answered->error : exchange.reply->error) : std::nullopt;
        uint64_t index = 0;
        if (asked.context == MG_CONTEXT_CHOOSE) {
            // An attempt: the reply assigns the context, or the attempt failed.
            if (!exchange.reply || error) {
                // Read before begin moves next_ on, because ended needs this index.
                const uint64_t attempt = next_;
                Call& call = begin(gateway, "$", exchange.request_frame, exchange.request_time);
                call.transactions = 1;
                call.last = end_time;
                call.end = exchange.reply ? CallEnd::failed : CallEnd::unanswered;
                call.failure = error;
                if (error) call.error_codes.push_back(fmt::format("{}", *error));
                // A failed attempt is over at once: its lists come from the request alone and it
                // never enters alive_ or held_.
                for (const CallCommand& command : asked.commands) {
                    add_once(call.commands, std::string(command_name(command.command)));
                    for (const auto& termination : command.terminations)
                        if (!is_wildcard(termination)) add_once(call.terminations, termination);
                }
                ended(attempt);
                continue;
            }
        }
        // The context the transaction names, or the one its reply assigns:
        // a call that is not alive begins there.
        uint64_t number = 0, frame = 0;
        Nanoseconds time = 0;
        // A context named in the request begins its call at the request, an assigned one at the
        // reply. An Add to $ asked in frame 10 and answered in frame 12 with context 5 begins call
        // 5 at frame 12.
        if (asked.context == MG_CONTEXT_NUMBER) {
            number = asked.number;
            frame = exchange.request_frame;
            time = exchange.request_time;
        } else if (answered && answered->context == MG_CONTEXT_NUMBER) {
            number = answered->number;
            frame = exchange.reply_frame;
            time = exchange.reply_time;
        } else {
            continue;  // NULL, ALL, or nothing assigned: no call's
        }
        // The gateway is part of the key, since two gateways may use the same context number at
        // once.
        const auto key = std::pair{gateway, number};
        if (const auto alive = alive_.find(key); alive != alive_.end()) {
            index = alive->second;
        } else {
            index = next_;
            begin(gateway, std::to_string(number), frame, time);
            alive_[key] = index;
        }
        Call& call = calls_[index];
        // Two actions on context 5 in one transaction add 1 to its transactions, not 2.
        if (std::find(counted.begin(), counted.end(), index) == counted.end()) {
            ++call.transactions;
            counted.push_back(index);
        }
        // An exchange that ended earlier than one already seen must not move the call's end back.
        call.last = std::max(call.last, end_time);
        if (error) add_once(call.error_codes, fmt::format("{}", *error));
        std::vector<std::string>& held = held_[index];
        // The reply names what an Add to $ was given.
        const CallAction& named = answered && asked.context != MG_CONTEXT_NUMBER ? *answered : asked;
        for (std::size_t c = 0; c < asked.commands.size(); ++c) {
            const CallCommand& command = asked.commands[c];
            const std::string name(command_name(command.command));
            // Only neighbouring repeats fold: Add, Add, Modify, Add is kept as Add, Modify, Add.
            if (call.commands.empty() || call.commands.back() != name) call.commands.push_back(name);
            // Commands pair by position too; past the end of the reply's list the request's own
            // names serve.
            const CallCommand& written = c < named.commands.size() ? named.commands[c] : command;
            for (const auto& termination : written.terminations) {
                if (!is_wildcard(termination)) add_once(call.terminations, termination);
                // A Modify or an audit names a termination without putting it in the context, so
                // only Add and Move extend held.
                if (command.command == MG_COMMAND_ADD || command.command == MG_COMMAND_MOVE) {
                    if (!is_wildcard(termination)) add_once(held, termination);
                }
            }
        }
        // A Subtract that succeeds empties the context when it takes the
        // last termination it holds, or all of them.
        if (holds(asked, MG_COMMAND_SUBTRACT) && exchange.reply && !error) {
            bool all = false;
            for (const CallCommand& command : asked.commands) {
                if (command.command != MG_COMMAND_SUBTRACT) continue;
                for (const auto& termination : command.terminations) {
                    if (termination.find('*') != std::string::npos) all = true;
                    held.erase(std::remove(held.begin(), held.end(), termination), held.end());
                }
            }
            // With t1 and t2 held, subtracting t1 leaves the call alive and subtracting t2 then
            // ends it. held is also empty when no Add or Move was seen, as for a call already
            // running when the capture began, and a Subtract then ends it.
            if (all || held.empty()) {
                // The order matters: end is set before ended reads it, and held and call are not
                // used once their entries may be gone. With the key erased, the next transaction
                // naming this context begins a new call.
                call.end = CallEnd::subtracted;
                alive_.erase(key);
                held_.erase(index);
                ended(index);
            }
        }
    }
}

void CallTracker::finish() {
    std::vector<uint64_t> open;
    for (const auto& [key, index] : alive_) open.push_back(index);
    // alive_ is ordered by gateway and context. Sorting by index gives the remaining room to the
    // calls that began first.
    std::sort(open.begin(), open.end());
    // These calls still have the default end, CallEnd::open, so they do not count as failed.
    for (const uint64_t index : open) ended(index);
    alive_.clear();
    held_.clear();
}

std::vector<Call> CallTracker::calls() const {
    std::vector<Call> calls;
    calls.reserve(calls_.size());
    for (const auto& [index, call] : calls_) calls.push_back(call);
    std::stable_sort(calls.begin(), calls.end(), [](const Call& a, const Call& b) {
        return a.gateway != b.gateway ? a.gateway < b.gateway : a.first < b.first;
    });
    return calls;
}

}  // namespace mgdump::analysis
