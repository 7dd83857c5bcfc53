// The transactions one dissected MEGACO message holds, read from the items
// the dissector made: each megaco.transaction item starts one, and the items
// after it up to the next belong to it.
#ifndef MGDUMP_HOST_ANALYSIS_MESSAGE_TRANSACTIONS_H
#define MGDUMP_HOST_ANALYSIS_MESSAGE_TRANSACTIONS_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/objects.h"
#include "host/core/registry.h"

namespace mgdump::analysis {

enum class TransactionKind { request, reply, pending, response_ack, segment_reply, other };

// The first command's name as the statistics group requests.
enum class CommandGroup : uint8_t {
    add, modify, subtract, move, audit_value, audit_capability, notify, service_change, other
};
constexpr std::size_t command_groups = 9;
std::string_view command_group_name(CommandGroup group);
// Long and short forms ("Modify", "MF"), any case; anything else is other.
CommandGroup command_group_of(std::string_view command);

struct ErrorCode {
    std::string code;     // the descriptor's number as written, "430"
    std::string meaning;  // as the dissector shows it; empty when it shows none
};

// One transaction ID, or a range "first-last" of a ResponseAck entry.
struct TransactionIds {
    uint32_t first = 0, last = 0;
    mg_item* item = nullptr;  // its megaco.transid item
};

struct MessageTransaction {
    TransactionKind kind = TransactionKind::other;
    mg_item* transaction = nullptr;  // the megaco.transaction item: generated items take its span
    mg_item* last = nullptr;         // the last item of the transaction among its siblings
    std::vector<TransactionIds> ids; // one for most; an entry each for a ResponseAck
    CommandGroup command = CommandGroup::other;
    std::vector<ErrorCode> errors;
    // A segmented reply that is not its last segment is not yet the final
    // reply. The dissector shows the segment as lines after the ID
    // ("Segment number: 2", "Segmentation complete"); an ID written
    // "id/segment[/END]" is read the same way.
    bool segment_incomplete = false;
};

// The field ids the reading needs, looked up once; absent when no
// dissector registered the MEGACO fields.
struct MegacoFieldIds {
    int protocol = -1, transaction = -1, transid = -1, command = -1, error = -1;
    static std::optional<MegacoFieldIds> find(const Registry& registry);
};

class MessageReader {
public:
    explicit MessageReader(const MegacoFieldIds& ids) : ids_(ids) {}
    // The transactions of the MEGACO protocol item, in order, into the first
    // elements of out (kept from message to message so their vectors are
    // reused); returns how many. IDs that are no number (or out of range)
    // leave a transaction with no ids.
    std::size_t read(mg_item* protocol, std::vector<MessageTransaction>& out) const;
    int protocol_id() const { return ids_.protocol; }

private:
    struct BodyState {
        bool command_seen = false;
        const mg_item* code = nullptr;  // the latest error code item
        std::string text;               // room for an item's value
    };
    // False once nothing more is wanted below: a request needs only its
    // first command, a reply every error descriptor.
    bool read_body(const mg_item* item, MessageTransaction& transaction, BodyState& state) const;
    MegacoFieldIds ids_;
};

// The kind a megaco.transaction item's value names ("Request", "Reply", ...).
TransactionKind transaction_kind_of(std::string_view value);

// "0012" -> 12; "5-9" -> 5..9; "12/3/END" -> 12 with its segment parts.
struct ParsedIds {
    uint32_t first = 0, last = 0;
    bool segmented = false, complete = false;
};
std::optional<ParsedIds> parse_transaction_ids(std::string_view text);

// The value an item shows (text of string items, printable bytes of fields);
// storage holds it when it has to be made.
std::string_view item_text(const mg_item& item, std::string& storage);

}  // namespace mgdump::analysis

#endif
