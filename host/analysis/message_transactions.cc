/*
 * Translates a message's model into the flat records the analysis works on. read_transactions
 * walks the model's transactions and fills one record for each, taking its IDs from read_ids, its
 * command group from the first command and its error codes from for_each_error. The records point
 * back into the model, so it must outlive their use, while the vector holding them is reused
 * between messages.
 */
#include "host/analysis/message_transactions.h"

#include <array>

#include <fmt/format.h>

namespace mgdump::analysis {

TransactionKind transaction_kind(mg_transaction_kind kind) {
    switch (kind) {
        case MG_TRANSACTION_REQUEST: return TransactionKind::request;
        case MG_TRANSACTION_REPLY: return TransactionKind::reply;
        case MG_TRANSACTION_PENDING: return TransactionKind::pending;
        case MG_TRANSACTION_RESPONSE_ACK: return TransactionKind::response_ack;
        case MG_TRANSACTION_SEGMENT_REPLY: return TransactionKind::segment_reply;
    }
    return TransactionKind::other;
}

std::string_view command_group_name(CommandGroup group) {
    // Indexed by the enum's value, so the names must stay in the order of CommandGroup.
    static constexpr std::array<std::string_view, command_groups> names = {
        "Add", "Modify", "Subtract", "Move", "AuditValue", "AuditCapability", "Notify", "ServiceChange", "other"};
    return names[static_cast<std::size_t>(group)];
}

CommandGroup command_group(mg_command_kind command) {
    switch (command) {
        case MG_COMMAND_ADD: return CommandGroup::add;
        case MG_COMMAND_MODIFY: return CommandGroup::modify;
        case MG_COMMAND_SUBTRACT: return CommandGroup::subtract;
        case MG_COMMAND_MOVE: return CommandGroup::move;
        case MG_COMMAND_AUDIT_VALUE: return CommandGroup::audit_value;
        case MG_COMMAND_AUDIT_CAPABILITY: return CommandGroup::audit_capability;
        case MG_COMMAND_NOTIFY: return CommandGroup::notify;
        case MG_COMMAND_SERVICE_CHANGE: return CommandGroup::service_change;
        case MG_COMMAND_OTHER: break;
    }
    return CommandGroup::other;
}

bool claimed(const MessageModel& model) { return model.version_span.present() || !model.transactions.empty(); }

namespace {

// Passes over actions without commands; null when no action has one. The result points into the
// model.
const ModelCommand* first_command(const ModelTransaction& transaction) {
    for (const ModelAction& action : transaction.actions)
        if (action.commands.first) return action.commands.first;
    return nullptr;
}

void read_ids(const ModelTransaction& transaction, MessageTransaction& out) {
    if (transaction.kind == MG_TRANSACTION_RESPONSE_ACK) {
        // Ranges that are invalid or end beyond 32 bits are dropped one by one; the others of the
        // same ResponseAck are kept.
        for (const ModelAckedRange& range : transaction.acked)
            if (range.valid && range.last <= UINT32_MAX)
                out.ids.push_back(
                    TransactionIds{static_cast<uint32_t>(range.first), static_cast<uint32_t>(range.last), range.span});
        return;
    }
    // An ID that doesn't fit leaves ids empty, but the transaction still gets its record and is
    // counted.
    if (transaction.id.fits_32_bits()) {
        const auto id = static_cast<uint32_t>(transaction.id.value);
        out.ids.push_back(TransactionIds{id, id, transaction.id_span});
    }
}

}  // namespace

std::size_t read_transactions(const MessageModel& model, std::vector<MessageTransaction>& out, std::size_t from) {
    std::size_t count = 0;
    for (const ModelTransaction& transaction : model.transactions) {
        // The vector grows but does not shrink here. If a message of five transactions is followed
        // by one of two, elements 2 to 4 still hold old data, so callers must go by the returned
        // count. Growing may move the elements, so the reference is taken afterwards.
        if (from + count >= out.size()) out.resize(from + count + 1);
        MessageTransaction& read = out[from + count++];
        read.model = &transaction;
        read.kind = transaction_kind(transaction.kind);
        // Elements are reused, so each field is set anew; clearing keeps the vector's memory.
        read.ids.clear();
        read_ids(transaction, read);
        const ModelCommand* command = first_command(transaction);
        // A transaction without commands is grouped as other.
        read.command = command ? command_group(command->command) : CommandGroup::other;
        read.errors.clear();
        // Errors answer: only a reply's are read.
        if (read.kind == TransactionKind::reply)
            for_each_error(transaction, [&](const ModelError& error) {
                // Descriptors without a code are left out, so errors may be shorter than the list
                // in the model.
                if (error.has_code())
                    read.errors.push_back(ErrorCode{fmt::format("{}", error.code), error.meaning ? error.meaning : ""});
            });
        read.segment_incomplete = transaction.segment_incomplete();
    }
    return count;
}

}  // namespace mgdump::analysis
