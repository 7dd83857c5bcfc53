#include "host/analysis/message_transactions.h"

#include <array>
#include <cctype>

#include "host/output/sinks.h"

namespace mgdump::analysis {

namespace {

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool all_digits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

std::optional<uint32_t> parse_number(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    if (!all_digits(text)) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        value = value * 10 + static_cast<uint64_t>(c - '0');
        if (value > UINT32_MAX) return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

}  // namespace

std::string_view command_group_name(CommandGroup group) {
    static constexpr std::array<std::string_view, command_groups> names = {
        "Add", "Modify", "Subtract", "Move", "AuditValue", "AuditCapability", "Notify", "ServiceChange", "other"};
    return names[static_cast<std::size_t>(group)];
}

CommandGroup command_group_of(std::string_view command) {
    // Optional and wildcard-response markers do not change the command.
    if (command.size() > 2 && command[1] == '-' && (command[0] == 'O' || command[0] == 'W' || command[0] == 'o' ||
                                                    command[0] == 'w'))
        command.remove_prefix(2);
    struct Name {
        std::string_view long_form, short_form;
        CommandGroup group;
    };
    static constexpr Name names[] = {
        {"Add", "A", CommandGroup::add},
        {"Modify", "MF", CommandGroup::modify},
        {"Subtract", "S", CommandGroup::subtract},
        {"Move", "MV", CommandGroup::move},
        {"AuditValue", "AV", CommandGroup::audit_value},
        {"AuditCapability", "AC", CommandGroup::audit_capability},
        {"Notify", "N", CommandGroup::notify},
        {"ServiceChange", "SC", CommandGroup::service_change},
    };
    // The dissector shows the long form as written; exact matches come first.
    for (const Name& name : names)
        if (command == name.long_form) return name.group;
    for (const Name& name : names)
        if (equal_ignoring_case(command, name.long_form) || equal_ignoring_case(command, name.short_form))
            return name.group;
    return CommandGroup::other;
}

std::optional<MegacoFieldIds> MegacoFieldIds::find(const Registry& registry) {
    MegacoFieldIds ids;
    ids.protocol = registry.find("megaco");
    ids.transaction = registry.find("megaco.transaction");
    ids.transid = registry.find("megaco.transid");
    ids.command = registry.find("megaco.command");
    ids.error = registry.find("megaco.error");
    if (ids.protocol < 0 || ids.transaction < 0 || ids.transid < 0) return std::nullopt;
    return ids;
}

std::string_view item_text(const mg_item& item, std::string& storage) {
    if (item.kind == mg_item_kind::string || item.kind == mg_item_kind::text || item.kind == mg_item_kind::generated)
        return item.text ? std::string_view(item.text) : std::string_view();
    storage.clear();
    append_item_value(storage, item);
    return storage;
}

TransactionKind transaction_kind_of(std::string_view value) {
    if (value == "Request") return TransactionKind::request;
    if (value == "Reply") return TransactionKind::reply;
    if (value == "Pending") return TransactionKind::pending;
    if (value == "ResponseAck") return TransactionKind::response_ack;
    if (value == "SegmentReply") return TransactionKind::segment_reply;
    return TransactionKind::other;
}

std::optional<ParsedIds> parse_transaction_ids(std::string_view text) {
    ParsedIds parsed;
    const auto slash = text.find('/');
    if (slash != std::string_view::npos) {
        // id/segment[/END]
        std::string_view rest = text.substr(slash + 1);
        const auto second = rest.find('/');
        const std::string_view segment = rest.substr(0, second);
        if (!parse_number(segment)) return std::nullopt;
        parsed.segmented = true;
        if (second != std::string_view::npos) {
            if (!equal_ignoring_case(rest.substr(second + 1), "END")) return std::nullopt;
            parsed.complete = true;
        }
        text = text.substr(0, slash);
    }
    const auto dash = text.find('-');
    const auto first = parse_number(text.substr(0, dash));
    if (!first) return std::nullopt;
    parsed.first = parsed.last = *first;
    if (dash != std::string_view::npos) {
        if (parsed.segmented) return std::nullopt;
        const auto last = parse_number(text.substr(dash + 1));
        if (!last || *last < *first) return std::nullopt;
        parsed.last = *last;
    }
    return parsed;
}

std::size_t MessageReader::read(mg_item* protocol, std::vector<MessageTransaction>& out) const {
    std::size_t count = 0;
    MessageTransaction* current = nullptr;
    BodyState state;
    bool wanted = false;  // whether the current transaction still wants its body read
    for (mg_item* item = protocol->first_child; item; item = item->next) {
        if (item->field == ids_.transaction && item->kind != mg_item_kind::text) {
            if (count == out.size()) out.emplace_back();
            current = &out[count++];
            current->kind = transaction_kind_of(item_text(*item, state.text));
            current->transaction = item;
            current->last = item;
            current->ids.clear();
            current->command = CommandGroup::other;
            current->errors.clear();
            current->segment_incomplete = false;
            state.command_seen = false;
            state.code = nullptr;
            wanted = current->kind == TransactionKind::request || current->kind == TransactionKind::reply;
            continue;
        }
        if (!current) continue;
        current->last = item;
        if (item->kind == mg_item_kind::text && item->text) {
            // A segmented reply shows its segment number, and on its last
            // segment the completion, as lines after the ID.
            const std::string_view line(item->text);
            if (line.substr(0, 16) == "Segment number: ") {
                current->segment_incomplete = true;
                continue;
            }
            if (line == "Segmentation complete") {
                current->segment_incomplete = false;
                continue;
            }
        }
        if (item->field == ids_.transid && item->kind != mg_item_kind::text) {
            const auto parsed = parse_transaction_ids(item_text(*item, state.text));
            if (!parsed) continue;
            // Only a ResponseAck lists several IDs, and only it takes ranges.
            if (current->kind != TransactionKind::response_ack && (!current->ids.empty() || parsed->first != parsed->last))
                continue;
            current->ids.push_back(TransactionIds{parsed->first, parsed->last, item});
            if (parsed->segmented && !parsed->complete) current->segment_incomplete = true;
            continue;
        }
        if (wanted) wanted = read_body(item, *current, state);
    }
    return count;
}

bool MessageReader::read_body(const mg_item* item, MessageTransaction& transaction, BodyState& state) const {
    const bool request = transaction.kind == TransactionKind::request;
    if (item->kind != mg_item_kind::text) {
        if (item->field == ids_.command && !state.command_seen) {
            state.command_seen = true;
            transaction.command = command_group_of(item_text(*item, state.text));
            if (request) return false;
        } else if (item->field == ids_.error && !request) {
            // An error descriptor shows its code (digits), itself, and the
            // code's meaning over the code's span.
            const std::string_view value = item_text(*item, state.text);
            if (value.size() <= 4 && all_digits(value)) {
                transaction.errors.push_back(ErrorCode{std::string(value), {}});
                state.code = item;
            } else if (state.code && item->start == state.code->start && item->length == state.code->length &&
                       transaction.errors.back().meaning.empty()) {
                transaction.errors.back().meaning = std::string(value);
            }
        }
    }
    // Depth is the dissector's nesting of descriptors, a handful of levels.
    for (const mg_item* child = item->first_child; child; child = child->next)
        if (!read_body(child, transaction, state)) return false;
    return true;
}

}  // namespace mgdump::analysis
