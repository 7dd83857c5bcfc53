// Recognition of a MEGACO text message, its two columns, and the header and
// transaction items; each transaction body is handed to the context walk or,
// for an error, to the error routine.
//
// A message may hold several transactions (a Reply and the
// TransactionResponseAck of an earlier one, say). Each runs from its keyword
// through the '}' matching its '{', and is dissected over a view of the
// message that ends there, so no search of one transaction reads into the
// next. The first keeps the message header's steps; each later one starts
// at its own keyword. With one transaction the view is the whole message.
#include <cstring>

#include "descriptors/descriptors.h"
#include "dissect/dissect.h"
#include "dissect/scan.h"
#include "dissect/transaction.h"
#include "plugin/megaco.h"
#include "plugin/model.h"
#include "plugin/services.h"

using namespace megaco_message;

namespace {

constexpr int header_size = 7;
constexpr int keyword_size = 32;

bool header_says_megaco(const char* header) {
    static const char megaco[] = "MEGACO";
    for (int i = 0; i < 6; ++i) {
        char c = header[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != megaco[i]) return false;
    }
    return true;
}

bool is_digit(uint8_t byte) { return byte >= '0' && byte <= '9'; }
bool is_letter(uint8_t byte) { return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z'); }

// First position at or after position holding no blank and starting no ';'
// comment (which runs to the end of its line); n when there is none.
int skip_blanks_and_comments(mg_buffer* buffer, int n, int position) {
    for (;;) {
        position = skip_blanks_forward(buffer, position);
        if (position >= n || host_byte_at(buffer, position) != ';') return position;
        position = host_find_byte(buffer, position, n, '\n');
        if (position == -1) return n;
    }
}

// One past the last byte of a run of non-blank bytes starting at position.
int end_of_word(mg_buffer* buffer, int n, int position) {
    while (position < n && !megaco_is_blank(host_byte_at(buffer, position))) ++position;
    return position;
}

// Where the header really starts, and the authentication header before it.
struct message_start {
    int header = 0;           // the 'M' of "MEGACO" or the '!'
    bool short_form = false;  // it is the '!'
    int authentication = -1;  // the 'A' of "AU=", or -1
    int authentication_end = -1;
};

// Blanks, ';' comment lines and an authentication header ("AU=0x...:0x...:0x...")
// may come before "MEGACO" or '!'. False when the message is not MEGACO text.
bool locate_start(mg_buffer* buffer, int n, message_start& start) {
    char header[header_size] = {};
    if (host_copy_string(buffer, 0, header_size, header) == 0) return false;
    if (header_says_megaco(header)) return true;
    if (header[0] == '!') {
        start.short_form = true;
        return true;
    }

    int position = skip_blanks_and_comments(buffer, n, 0);
    if (megaco_text_at(buffer, n, position, "AU") || megaco_text_at(buffer, n, position, "Authentication")) {
        // 'AU = 0x...:0x...:0x...': the keyword, '=', and the value up to a blank.
        int end = position + (host_byte_at(buffer, position + 1) == 'U' ? 2 : 14);
        end = skip_blanks_forward(buffer, end);
        if (end >= n || host_byte_at(buffer, end) != '=') return false;
        start.authentication = position;
        start.authentication_end = end_of_word(buffer, n, skip_blanks_forward(buffer, end + 1));
        position = skip_blanks_and_comments(buffer, n, start.authentication_end);
    }
    if (position == 0 || position >= n) return false;
    char moved[header_size] = {};
    if (host_copy_string(buffer, position, header_size, moved) == 0) return false;
    if (!header_says_megaco(moved) && moved[0] != '!') return false;
    start.header = position;
    start.short_form = moved[0] == '!';
    return true;
}

// The version: the digits after the first '/'.
struct version_span {
    int start, end;
};

version_span locate_version(mg_buffer* buffer, int n, int header) {
    version_span version;
    version.start = host_find_byte(buffer, header, n, '/') + 1;
    version.end = version.start;
    while (version.end < n && is_digit(host_byte_at(buffer, version.end))) ++version.end;
    return version;
}

// The message identifier starts at the first non-blank byte after the
// version and ends after its closing ']' or '>' with a ':' and port digits
// that follow, or at the first blank. The transaction keyword is sought after
// it, so capitals inside a name or an IPv6 address never count.
struct mid_span {
    int close;  // one past its ']' or '>', or its end when it has neither
    int end;    // one past its port digits
};

mid_span locate_mid(mg_buffer* buffer, int n, int version_end) {
    const int mid = skip_blanks_forward(buffer, version_end);
    if (mid >= n) return {mid, mid};
    const uint8_t first = host_byte_at(buffer, mid);
    int close = first == '['   ? host_find_byte(buffer, mid, n, ']')
                : first == '<' ? host_find_byte(buffer, mid, n, '>')
                               : -1;
    // An MTP address 'MTP{0A1B}' ends at its '}': its 'T' and 'P' are no
    // transaction keyword.
    if (first == 'M' && megaco_text_at(buffer, n, mid, "MTP")) {
        const int brace = skip_blanks_forward(buffer, mid + 3);
        if (brace < n && host_byte_at(buffer, brace) == '{') close = host_find_byte(buffer, brace, n, '}');
    }
    if (close != -1) return {close + 1, -1};
    // A word that holds '=' or '{' is the transaction itself: the mId is missing.
    int end = mid;
    while (end < n) {
        const uint8_t byte = host_byte_at(buffer, end);
        if (megaco_is_blank(byte)) break;
        if (byte == '=' || byte == '{') return {mid, mid};
        ++end;
    }
    return {end, end};
}

// One past the port digits after the mId's ']' or '>'; the port holds no
// letter, so the keyword searches need not wait for it.
int mid_end(mg_buffer* buffer, int n, mid_span mid) {
    if (mid.end != -1) return mid.end;
    int end = mid.close;
    if (end < n && host_byte_at(buffer, end) == ':') {
        ++end;
        while (end < n && is_digit(host_byte_at(buffer, end))) ++end;
    }
    return end;
}

// Whether an mId can end with byte: not with a brace, a comma or a sign of
// the transaction syntax.
bool mid_may_end_with(uint8_t byte) {
    return byte != '}' && byte != '{' && byte != ',' && byte != '=' && byte != ';' && byte != '"';
}

// Letters of the transaction keyword; a letter past its end is absent.
struct keyword_letters {
    char k1, k2, k3;  // K1, K2, K3: its first three letters, all that is ever tested
};

bool is_request(keyword_letters k) { return k.k1 == 'T'; }
bool is_reply(keyword_letters k) { return k.k1 == 'R' || (k.k1 == 'P' && k.k2 != 'e' && k.k2 != 'N'); }
bool is_pending_for_info(keyword_letters k) { return k.k2 == 'N' || (k.k1 == 'P' && k.k2 == 'e'); }
bool is_pending_for_tree(keyword_letters k) { return k.k2 == 'N' || (k.k1 == 'P' && k.k3 == 'n'); }
bool is_error(keyword_letters k) { return k.k1 == 'E'; }

// The keyword's text runs from its start up to the first '=' after it.
keyword_letters read_keyword(mg_buffer* buffer, int keyword_start, int eq) {
    char keyword[keyword_size] = {};
    if (eq != -1) {
        int size = eq - keyword_start + 1;
        if (size > keyword_size) size = keyword_size;
        host_copy_string(buffer, keyword_start, size, keyword);
    }
    return {keyword[0], keyword[0] ? keyword[1] : '\0', keyword[0] && keyword[1] ? keyword[2] : '\0'};
}

// The transaction ID runs from the first non-blank byte after '=' to the
// next '{', less the one space just before it.
struct transaction_id {
    int start, brace, length;
};

transaction_id locate_transaction_id(mg_buffer* buffer, int n, int eq) {
    transaction_id id;
    id.start = skip_blanks_forward(buffer, eq + 1);
    id.brace = host_find_byte(buffer, id.start, n, '{');
    id.length = id.brace - id.start;
    if (host_byte_at(buffer, id.brace - 1) == ' ') --id.length;
    return id;
}

// What a transaction keyword says, told by its letters.
enum class transaction_kind { by_letters, response_ack, segment_reply };

// The kind of the keyword at position, one of Transaction/T, Reply/P,
// Pending/PN, TransactionResponseAck/K or Segment/SM, followed by '=' or
// '{'; false when no keyword begins there.
bool keyword_begins(mg_buffer* buffer, int n, int position, transaction_kind& kind) {
    if (position >= n) return false;
    const uint8_t first = host_byte_at(buffer, position);
    if (first != 'T' && first != 'P' && first != 'R' && first != 'K' && first != 'S') return false;
    int end = position + 1;
    while (end < n && is_letter(host_byte_at(buffer, end))) ++end;
    const int after = skip_blanks_forward(buffer, end);
    if (after >= n) return false;
    const uint8_t next = host_byte_at(buffer, after);
    if (next != '=' && next != '{') return false;
    const int length = end - position;
    if (first == 'K' || (first == 'T' && length == 22 && megaco_text_at(buffer, n, position, "TransactionResponseAck")))
        kind = transaction_kind::response_ack;
    else if (first == 'S')
        kind = transaction_kind::segment_reply;
    else
        kind = transaction_kind::by_letters;
    return true;
}

// The header of one Request, Reply, Pending or message-level Error, told by
// the letters of its keyword.
struct lettered_transaction {
    keyword_letters k;
    int transaction_start;  // where its item begins
    int eq;                 // the '=' after its keyword
    int error_start;        // where a message-level error begins
    transaction_id id;
    segment_parts segment;
};

// keyword_start is where the keyword's letters are read; may end the
// dissection through the host when no '{' follows the '='.
lettered_transaction read_lettered(mg_buffer* buffer, int n, int keyword_start, int transaction_start, int eq,
                                   int error_start) {
    lettered_transaction t;
    t.k = read_keyword(buffer, keyword_start, eq);
    t.transaction_start = t.k.k1 == '\0' ? -1 : transaction_start;
    t.eq = eq;
    t.error_start = error_start;
    t.id = locate_transaction_id(buffer, n, eq);
    t.segment.id_length = t.id.length;
    if (is_reply(t.k)) t.segment = split_segment(buffer, t.id.start, t.id.length);
    return t;
}

void add_lettered_info(mg_buffer* buffer, const lettered_transaction& t, info_column& info) {
    if (!info.enabled()) return;
    // Where several kinds hold, the last one's text stays.
    const char* format = nullptr;
    if (is_request(t.k)) format = "%s Request";
    if (is_reply(t.k)) format = "%s Reply";
    if (is_pending_for_info(t.k)) format = "%s Pending";
    if (is_error(t.k))
        info.add(nullptr, "Error");
    else if (format)
        info.add_span(buffer, t.id.start, t.segment.id_length, format);
}

// Whether a reply's body begins with ImmAckRequired (IA), any case. The
// walk passes over it; only the model records it.
bool immediate_ack_at(mg_buffer* buffer, int n, int position) {
    static const char long_form[] = "immackrequired";
    int length = 0;
    while (position + length < n && is_letter(host_byte_at(buffer, position + length)) && length < 15) ++length;
    if (length != 2 && length != 14) return false;
    const char* word = length == 2 ? "ia" : long_form;
    for (int i = 0; i < length; ++i) {
        uint8_t byte = host_byte_at(buffer, position + i);
        if (byte >= 'A' && byte <= 'Z') byte = static_cast<uint8_t>(byte - 'A' + 'a');
        if (byte != static_cast<uint8_t>(word[i])) return false;
    }
    return true;
}

// Where what follows the ImmAckRequired at position and its ',' begins; n
// when no ',' follows it.
int immediate_ack_end(mg_buffer* buffer, int n, int position) {
    int end = position;
    while (end < n && is_letter(host_byte_at(buffer, end))) ++end;
    end = skip_blanks_forward(buffer, end);
    if (end >= n || host_byte_at(buffer, end) != ',') return n;
    return skip_blanks_forward(buffer, end + 1);
}

// The body of a Request, Reply or Pending: a transaction-level error or the
// context walk.
void dissect_body(mg_buffer* buffer, int n, const message_context& message, int brace) {
    int body = skip_blanks_forward(buffer, brace + 1);
    const uint8_t first = host_byte_at(buffer, body);
    if ((first == 'I' || first == 'i') && immediate_ack_at(buffer, n, body)) {
        if (megaco_model) model_set_transaction_flags(MG_TRANSACTION_IMMEDIATE_ACK);
        // An error may follow the flag ('IA,ER=...'); before contexts the
        // context walk passes over it.
        const int after_ack = immediate_ack_end(buffer, n, body);
        if (after_ack < n && host_byte_at(buffer, after_ack) == 'E') body = after_ack;
    }
    if (host_byte_at(buffer, body) == 'E') {
        // In well-formed text the first '}' closes the error descriptor and
        // the second the transaction.
        const int close1 = megaco_find_mark(buffer, body, n, '}');
        const int close2 = megaco_find_mark(buffer, close1 + 1, n, '}');
        const int end = skip_blanks_forward(buffer, close2 - 1);
        megaco_dissect_error(buffer, message.message_tree, end, body);
        return;
    }
    megaco_dissect_contexts(buffer, message.pinfo, message.message_tree, message.adder, message.short_form, body);
}

void dissect_lettered(mg_buffer* buffer, int n, const message_context& message, const lettered_transaction& t) {
    mg_tree* tree = message.message_tree;
    int length = t.eq - t.transaction_start;
    if (host_byte_at(buffer, t.eq - 1) == ' ') --length;
    // The model gets a transaction for each item, so the two always agree.
    const int whole = n - t.transaction_start;
    if (is_request(t.k)) {
        add_transaction_item(message.adder, tree, buffer, t.transaction_start, length, "Request");
        model_begin_transaction(buffer, t.transaction_start, whole, MG_TRANSACTION_REQUEST);
    }
    if (is_reply(t.k)) {
        add_transaction_item(message.adder, tree, buffer, t.transaction_start, length, "Reply");
        model_begin_transaction(buffer, t.transaction_start, whole, MG_TRANSACTION_REPLY);
    }
    if (is_pending_for_tree(t.k)) {
        add_transaction_item(message.adder, tree, buffer, t.transaction_start, length, "Pending");
        model_begin_transaction(buffer, t.transaction_start, whole, MG_TRANSACTION_PENDING);
    }
    if (is_error(t.k)) {
        add_transaction_item(message.adder, tree, buffer, t.transaction_start, length, "Error");
        megaco_dissect_error(buffer, tree, n - 1, t.error_start);
        return;
    }
    add_transaction_id(message.adder, tree, buffer, t.id.start, t.segment.id_length);
    add_segment_lines(buffer, tree, t.segment);
    if (t.k.k1 == 'P' && (t.k.k2 == 'e' || t.k.k2 == 'N')) return;
    dissect_body(buffer, n, message, t.id.brace);
}

// One past the last byte of the transaction whose keyword is at keyword and
// whose own '{' is at brace (-1: none): its '}' matching that '{', or n.
int transaction_end(mg_buffer* buffer, int n, transaction_kind kind, int keyword, int brace) {
    if (kind == transaction_kind::segment_reply) {
        const int eq = host_find_byte(buffer, keyword, n, '=');
        return eq == -1 ? n : segment_reply_end(buffer, n, eq);
    }
    if (brace == -1) return n;
    const int close = megaco_transaction_close(buffer, brace);
    return close == -1 ? n : close + 1;
}

// The '{' of the transaction whose keyword is at keyword and whose '=' is at
// eq (-1: none): the first after its ID, or after the keyword of an ack.
int transaction_brace(mg_buffer* buffer, int n, transaction_kind kind, int keyword, int eq) {
    if (kind == transaction_kind::response_ack) return host_find_byte(buffer, keyword, n, '{');
    if (kind == transaction_kind::segment_reply || eq == -1) return -1;
    return host_find_byte(buffer, skip_blanks_forward(buffer, eq + 1), n, '{');
}

// Where the transaction after the one ending at end begins, and its kind;
// n when none follows, the last transaction then running to the message's
// end.
int next_transaction(mg_buffer* buffer, int n, int& end, transaction_kind& kind) {
    if (end < n) {
        const int next = skip_blanks_and_comments(buffer, n, end);
        if (keyword_begins(buffer, n, next, kind)) return next;
    }
    end = n;
    return n;
}

// The view of the message that ends at end: the message itself when it
// ends there.
mg_buffer* view_ending_at(mg_buffer* buffer, int n, int end) {
    return end >= n ? buffer : host_buffer_subset(buffer, 0, end, end);
}

// Dissects a transaction after the first over the view that ends with it.
void dissect_later_transaction(mg_buffer* view, const message_context& message, info_column& info,
                               transaction_kind kind, int keyword) {
    const int n = host_buffer_length(view);
    switch (kind) {
        case transaction_kind::response_ack: {
            const response_ack ack = read_response_ack(view, n, keyword);
            add_response_ack_info(view, ack, info);
            if (message.message_tree) dissect_response_ack(view, message, ack);
            break;
        }
        case transaction_kind::segment_reply: {
            const segment_reply reply = read_segment_reply(view, n, keyword);
            info.add_span(view, reply.id, reply.segment.id_length, "%s SegmentReply");
            if (message.message_tree) dissect_segment_reply(view, message, reply);
            break;
        }
        case transaction_kind::by_letters: {
            const int eq = host_find_byte(view, keyword, n, '=');
            const lettered_transaction t = read_lettered(view, n, keyword, keyword, eq, keyword);
            // A later transaction is never a message-level error.
            if (is_error(t.k)) return;
            add_lettered_info(view, t, info);
            if (message.message_tree) dissect_lettered(view, n, message, t);
            break;
        }
    }
}

}  // namespace

void megaco_dissect_message(mg_buffer* buffer, mg_packet_info* pinfo, mg_tree* tree) {
    megaco_model_begin(pinfo);
    megaco_forget_quoted_strings();
    const int n = host_buffer_length(buffer);
    message_start start;
    if (!locate_start(buffer, n, start)) return;

    mg_column_set* columns = pinfo->columns;
    if (host_column_is_enabled(columns, MG_COLUMN_PROTOCOL))
        host_column_set_text(columns, MG_COLUMN_PROTOCOL, "MEGACO");

    const version_span version = locate_version(buffer, n, start.header);
    const mid_span mid = locate_mid(buffer, n, version.end);

    // The keyword starts at the last of these letters found after the mId
    // and before the first '='.
    const int eq = host_find_byte(buffer, start.header, n, '=');
    int keyword_start = start.header;
    if (eq > mid.close) {
        const int searched = eq - mid.close;
        const int candidates[] = {
            host_find_byte(buffer, mid.close, searched, 'T'),
            host_find_byte(buffer, mid.close, searched, 'R'),
            host_find_byte(buffer, mid.close, searched, 'P'),
            host_find_byte(buffer, mid.close, searched, 'E'),
        };
        for (int candidate : candidates) {
            if (candidate != -1) keyword_start = candidate;
        }
    }

    // An acknowledgement or a segment reply is told by its keyword; any
    // other first transaction by the letters found. Those letters begin a
    // word after the mId's last byte and blanks unless the first transaction
    // is one of the two.
    transaction_kind first_kind = transaction_kind::by_letters;
    int first_keyword = keyword_start;
    const bool letters_begin_a_word =
        keyword_start != start.header && megaco_is_blank(host_byte_at(buffer, keyword_start - 1)) &&
        mid_may_end_with(host_byte_at(buffer, skip_blanks_backward(buffer, keyword_start - 1) - 1));
    if (!letters_begin_a_word) {
        first_keyword = skip_blanks_and_comments(buffer, n, mid_end(buffer, n, mid));
        transaction_kind kind;
        if (keyword_begins(buffer, n, first_keyword, kind) && kind != transaction_kind::by_letters) first_kind = kind;
    }

    // A message-level error runs to the end of the message; any other first
    // transaction through the '}' matching its '{'.
    const bool first_is_error =
        first_kind == transaction_kind::by_letters && keyword_start < eq && host_byte_at(buffer, keyword_start) == 'E';
    // The ID and its '{' lie before the first transaction's end, so they are
    // read over the whole message.
    lettered_transaction lettered{};
    int brace = -1;
    if (first_kind == transaction_kind::by_letters) {
        // The transaction item and a message-level error start at the
        // keyword's first letter as first found after the mId: the keyword's
        // start, since each letter was sought from there. When none was found
        // the keyword is the header's, of no kind.
        lettered = read_lettered(buffer, n, keyword_start, keyword_start, eq, keyword_start);
        brace = lettered.id.brace;
    } else {
        brace = transaction_brace(buffer, n, first_kind, first_keyword, eq);
    }
    int end = n;
    if (!first_is_error) {
        if (first_kind == transaction_kind::segment_reply ||
            (brace != -1 && megaco_close_may_precede_transaction(buffer, brace)))
            end = transaction_end(buffer, n, first_kind, first_keyword, brace);
    }
    transaction_kind next_kind = transaction_kind::by_letters;
    int next = next_transaction(buffer, n, end, next_kind);
    mg_buffer* view = view_ending_at(buffer, n, end);
    const int view_length = end;

    info_column info(columns);
    message_context message{pinfo, nullptr, nullptr, start.short_form};
    response_ack ack{};
    segment_reply reply{};
    switch (first_kind) {
        case transaction_kind::response_ack:
            ack = read_response_ack(view, view_length, first_keyword);
            add_response_ack_info(view, ack, info);
            break;
        case transaction_kind::segment_reply:
            reply = read_segment_reply(view, view_length, first_keyword);
            info.add_span(view, reply.id, reply.segment.id_length, "%s SegmentReply");
            break;
        case transaction_kind::by_letters: add_lettered_info(view, lettered, info); break;
    }

    if (tree != nullptr) {
        megaco_walks_may_wait = megaco_descriptor_walks_may_wait(pinfo);
        megaco_note_quoted_strings(buffer);
        mg_item* protocol_item = host_add_field_item(tree, megaco_protocol, buffer, 0, 0);
        message.message_tree = host_open_subtree(protocol_item, subtree_megaco);
        message.adder = megaco_service<mg_add_string_item_fn>(
            megaco_display_dissect_tree ? MG_SLOT_ADD_STRING_ITEM : MG_SLOT_ADD_HIDDEN_STRING_ITEM);
        if (start.authentication != -1)
            megaco_add_span_text_line(message.message_tree, buffer, start.authentication,
                                      start.authentication_end - start.authentication);
        megaco_add_span_string(message.adder, message.message_tree, megaco_field_version, buffer, version.start,
                               version.end - version.start);
        if (megaco_model) {
            const megaco_number number = megaco_read_number(buffer, version.start, version.end - version.start);
            model_set_version(buffer, version.start, version.end - version.start,
                              number.valid && number.value <= UINT32_MAX ? static_cast<uint32_t>(number.value) : 0);
            const int mid_start = skip_blanks_forward(buffer, version.end);
            model_set_mid(buffer, mid_start, mid_end(buffer, n, mid) - mid_start);
        }
        switch (first_kind) {
            case transaction_kind::response_ack: dissect_response_ack(view, message, ack); break;
            case transaction_kind::segment_reply: dissect_segment_reply(view, message, reply); break;
            case transaction_kind::by_letters: dissect_lettered(view, view_length, message, lettered); break;
        }
    }

    // Each later transaction over the view that ends with it; a bounds
    // failure in one ends the message there, keeping what came before.
    while (next < n) {
        const int keyword = next;
        const transaction_kind kind = next_kind;
        const int next_eq = kind == transaction_kind::by_letters ? host_find_byte(buffer, keyword, n, '=') : -1;
        end = transaction_end(buffer, n, kind, keyword, transaction_brace(buffer, n, kind, keyword, next_eq));
        next = next_transaction(buffer, n, end, next_kind);
        dissect_later_transaction(view_ending_at(buffer, n, end), message, info, kind, keyword);
    }
}
