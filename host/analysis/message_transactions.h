// The transactions one message holds, as the analysis reads them from the
// message's model (host/core/message_model.h): the one reading that the
// tracker, the call flow and the calls share.
#ifndef MGDUMP_HOST_ANALYSIS_MESSAGE_TRANSACTIONS_H
#define MGDUMP_HOST_ANALYSIS_MESSAGE_TRANSACTIONS_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/message_model.h"

namespace mgdump::analysis {

enum class TransactionKind { request, reply, pending, response_ack, segment_reply, other };
TransactionKind transaction_kind(mg_transaction_kind kind);

// The first command's name as the statistics group requests.
enum class CommandGroup : uint8_t {
    add,
    modify,
    subtract,
    move,
    audit_value,
    audit_capability,
    notify,
    service_change,
    other
};
constexpr std::size_t command_groups = 9;
std::string_view command_group_name(CommandGroup group);
CommandGroup command_group(mg_command_kind command);

struct ErrorCode {
    std::string code;     // the descriptor's number, "430"
    std::string meaning;  // the dissector's name for it; empty when it gives none
};

// One transaction ID, or a range "first-last" of a ResponseAck entry.
struct TransactionIds {
    uint32_t first = 0, last = 0;
    ModelSpan span;  // as written
};

struct MessageTransaction {
    const ModelTransaction* model = nullptr;
    TransactionKind kind = TransactionKind::other;
    // One for most; an entry each for a ResponseAck. None when the ID is no
    // number or lies beyond 32 bits, as transaction IDs never do.
    std::vector<TransactionIds> ids;
    CommandGroup command = CommandGroup::other;  // the first command's
    std::vector<ErrorCode> errors;               // every error descriptor, in order
    // A segmented reply that is not its last segment is not yet the final reply.
    bool segment_incomplete = false;
};

// The transactions of a model, in order, into the elements of out from
// `from` on (kept from message to message so their vectors are reused);
// returns how many.
std::size_t read_transactions(const MessageModel& model, std::vector<MessageTransaction>& out, std::size_t from = 0);

// A message a dissector claimed: it has a version or a transaction.
bool claimed(const MessageModel& model);

// Every error descriptor of a transaction in the order written, command
// errors before the error of the action that holds them.
template <typename Visit>
void for_each_error(const ModelTransaction& transaction, Visit&& visit) {
    for (const ModelError& error : transaction.errors) visit(error);
    for (const ModelAction& action : transaction.actions) {
        for (const ModelCommand& command : action.commands)
            for (const ModelError& error : command.errors) visit(error);
        for (const ModelError& error : action.errors) visit(error);
    }
}

}  // namespace mgdump::analysis

#endif
