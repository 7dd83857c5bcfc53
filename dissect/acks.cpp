// The transactions without contexts: a TransactionResponseAck's list of
// acknowledged IDs and a segment reply's ID.
#include "dissect/scan.h"
#include "dissect/transaction.h"
#include "plugin/model.h"
#include "plugin/services.h"

namespace megaco_message {
namespace {

// One entry of the list, "5" or "5-9", blanks around each number allowed.
void add_acked_range(mg_buffer* buffer, int start, int length) {
    // An empty entry gives zero or less: in "5, ,6" the backward blank skip passes the entry's own
    // start and the length comes out as -1. Such an entry adds no range.
    if (length <= 0) return;
    const int last = start + length - 1;
    const int dash = megaco_find_within(buffer, start, last, '-');
    const auto number = [buffer](int from, int to) {  // [from, to]
        // Each half is trimmed by itself, so "5 - 9" reads as 5 and 9 although the blanks stand
        // inside the entry.
        from = skip_blanks_forward(buffer, from);
        while (to >= from && megaco_is_blank(host_byte_at(buffer, to))) --to;
        return megaco_read_number(buffer, from, to - from + 1);
    };
    const megaco_number first = number(start, dash == -1 ? last : dash - 1);
    // A lone number is a range with equal ends: "5" is passed on as 5 to 5, "5-9" as 5 to 9.
    model_add_acked_range(buffer, start, length, first, dash == -1 ? first : number(dash + 1, last));
}

}  // namespace

// Fixes the bounds that both the info column and the tree use. The list is [list_start, list_end),
// and the end never lies before the start.
response_ack read_response_ack(mg_buffer* buffer, int n, int keyword) {
    response_ack ack;
    ack.keyword = keyword;
    // The short form is the single byte 'K'; 22 is the length of "TransactionResponseAck".
    ack.keyword_end = keyword + (host_byte_at(buffer, keyword) == 'K' ? 1 : 22);
    const int brace = host_find_byte(buffer, ack.keyword_end, n, '{');
    // Without its '{' the text is no acknowledgement: the read before the
    // message ends the dissection, as for any transaction without its brace.
    if (brace == -1) host_byte_at(buffer, brace);
    int close = megaco_transaction_close(buffer, brace);
    // Without a closing brace the list runs to the end of the message.
    if (close == -1) close = n;
    ack.list_start = skip_blanks_forward(buffer, brace + 1);
    ack.list_end = skip_blanks_backward(buffer, close - 1);
    // In "K{ }" the forward skip stops at 3 and the backward one at 2; raising the end to 3 makes
    // the list empty.
    if (ack.list_end < ack.list_start) ack.list_end = ack.list_start;
    return ack;
}

void add_response_ack_info(mg_buffer* buffer, const response_ack& ack, info_column& info) {
    if (!info.enabled()) return;
    if (ack.list_end > ack.list_start)
        info.add(host_printable_text(buffer, ack.list_start, ack.list_end - ack.list_start), "%s ResponseAck");
    else
        info.add(nullptr, "ResponseAck");
}

void dissect_response_ack(mg_buffer* buffer, const message_context& message, const response_ack& ack) {
    mg_tree* tree = message.message_tree;
    add_transaction_item(message.adder, tree, buffer, ack.keyword, ack.keyword_end - ack.keyword, "ResponseAck");
    if (megaco_model)
        model_begin_transaction(buffer, ack.keyword, host_buffer_length(buffer) - ack.keyword,
                                MG_TRANSACTION_RESPONSE_ACK);
    int entry = ack.list_start;
    while (entry < ack.list_end) {
        int comma = megaco_find_within(buffer, entry, ack.list_end - 1, ',');
        // The last entry ends at list_end, so the next start lies beyond it and the loop stops.
        if (comma == -1) comma = ack.list_end;
        const int length = skip_blanks_backward(buffer, comma - 1) - entry;
        megaco_add_span_string(message.adder, tree, megaco_field_transid, buffer, entry, length);
        if (megaco_model) add_acked_range(buffer, entry, length);
        entry = skip_blanks_forward(buffer, comma + 1);
    }
}

// Returns one past the ID's last byte: the first blank, brace or ';' after the '=', or n when none
// follows.
int segment_reply_end(mg_buffer* buffer, int n, int eq) {
    int end = skip_blanks_forward(buffer, eq + 1);
    while (end < n) {
        const uint8_t byte = host_byte_at(buffer, end);
        if (megaco_is_blank(byte) || byte == '{' || byte == '}' || byte == ';') break;
        ++end;
    }
    return end;
}

segment_reply read_segment_reply(mg_buffer* buffer, int n, int keyword) {
    segment_reply reply;
    reply.keyword = keyword;
    const int eq = host_find_byte(buffer, keyword, n, '=');
    reply.keyword_length = eq - keyword;
    // A space before the '=' is kept out of the keyword's span.
    if (host_byte_at(buffer, eq - 1) == ' ') --reply.keyword_length;
    reply.id = skip_blanks_forward(buffer, eq + 1);
    reply.end = segment_reply_end(buffer, n, eq);
    reply.segment = split_segment(buffer, reply.id, reply.end - reply.id);
    return reply;
}

void dissect_segment_reply(mg_buffer* buffer, const message_context& message, const segment_reply& reply) {
    mg_tree* tree = message.message_tree;
    add_transaction_item(message.adder, tree, buffer, reply.keyword, reply.keyword_length, "SegmentReply");
    model_begin_transaction(buffer, reply.keyword, reply.end - reply.keyword, MG_TRANSACTION_SEGMENT_REPLY);
    // The ID item covers only the ID part that split_segment found, while the model's span above
    // runs to the end of the whole value.
    add_transaction_id(message.adder, tree, buffer, reply.id, reply.segment.id_length);
    add_segment_lines(buffer, tree, reply.segment);
}

}  // namespace megaco_message
