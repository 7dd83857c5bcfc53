// Recognition of a MEGACO text message, its two columns, and the header and
// transaction items; the body is handed to the context walk or, for an
// error, to the error routine.
#include "descriptors/descriptors.h"
#include "dissect/dissect.h"
#include "dissect/scan.h"
#include "plugin/megaco.h"
#include "plugin/services.h"

namespace {

constexpr int header_size = 7;
constexpr int keyword_size = 32;

bool header_says_megaco(const char* header) {
    static const char megaco[] = "MEGACO";
    for (int i = 0; i < 6; ++i) {
        char c = header[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != megaco[i]) return false;
        if (c == '\0') return false;
    }
    return true;
}

// Where the searches that take their bearings from the first ':' begin. An
// mId without a port holds no ':'; those searches then begin just after the
// version number instead of at -1, which would lose the whole message.
int colon_or_after_version(mg_buffer* buffer, int n) {
    const int colon = host_find_byte(buffer, 0, n, ':');
    if (colon != -1) return colon;
    int position = host_find_byte(buffer, 0, n, '/') + 1;
    while (position < n) {
        const uint8_t byte = host_byte_at(buffer, position);
        if (byte < '0' || byte > '9') break;
        ++position;
    }
    return position;
}

// Letters of the transaction keyword; a letter past its end is absent.
struct keyword_letters {
    char k1, k2, k3;
};

bool is_request(keyword_letters k) { return k.k1 == 'T'; }
bool is_reply(keyword_letters k) { return k.k1 == 'R' || (k.k1 == 'P' && k.k2 != 'e' && k.k2 != 'N'); }
bool is_pending_for_info(keyword_letters k) { return k.k2 == 'N' || (k.k1 == 'P' && k.k2 == 'e'); }
bool is_pending_for_tree(keyword_letters k) { return k.k2 == 'N' || (k.k1 == 'P' && k.k3 == 'n'); }
bool is_error(keyword_letters k) { return k.k1 == 'E'; }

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

void write_info_column(mg_buffer* buffer, mg_column_set* columns, transaction_id id, const char* format) {
    if (!host_column_is_enabled(columns, MG_COLUMN_INFO)) return;
    host_column_set_formatted(columns, MG_COLUMN_INFO, format, megaco_span_text(buffer, id.start, id.length));
}

void add_transaction_item(megaco_string_adder adder, mg_tree* tree, mg_buffer* buffer, int start, int length,
                          const char* kind) {
    adder(tree, megaco_field_transaction, buffer, start, megaco_span_length(length), kind);
}

}  // namespace

void megaco_dissect_message(mg_buffer* buffer, mg_packet_info* pinfo, mg_tree* tree) {
    const int n = host_buffer_length(buffer);

    char header[header_size] = {};
    if (host_copy_string(buffer, 0, header_size, header) == 0) return;
    if (!header_says_megaco(header) && host_byte_at(buffer, 0) != '!') return;

    mg_column_set* columns = pinfo->columns;
    if (host_column_is_enabled(columns, MG_COLUMN_PROTOCOL)) host_column_set_text(columns, MG_COLUMN_PROTOCOL, "MEGACO");

    // The keyword starts at the last of these letters found before the
    // first '='; 'E' is sought only after the mId so that "MEGACO" never counts.
    const int eq = host_find_byte(buffer, 0, n, '=');
    const int after_mid = colon_or_after_version(buffer, n);
    int keyword_start = 0;
    const int candidates[] = {
        host_find_byte(buffer, 0, n, 'T'),
        host_find_byte(buffer, 0, n, 'R'),
        host_find_byte(buffer, 0, n, 'P'),
        host_find_byte(buffer, after_mid, n, 'E'),
    };
    for (int candidate : candidates) {
        if (candidate != -1 && candidate < eq) keyword_start = candidate;
    }
    char keyword[keyword_size] = {};
    if (eq != -1) {
        int size = eq - keyword_start + 1;
        if (size > keyword_size) size = keyword_size;
        host_copy_string(buffer, keyword_start, size, keyword);
    }
    keyword_letters k{keyword[0], keyword[0] ? keyword[1] : '\0', keyword[0] && keyword[1] ? keyword[2] : '\0'};

    const transaction_id id = locate_transaction_id(buffer, n, eq);
    if (is_request(k)) write_info_column(buffer, columns, id, "%s Request");
    if (is_reply(k)) write_info_column(buffer, columns, id, "%s Reply");
    if (is_pending_for_info(k)) write_info_column(buffer, columns, id, "%s Pending");
    if (is_error(k) && host_column_is_enabled(columns, MG_COLUMN_INFO))
        host_column_set_formatted(columns, MG_COLUMN_INFO, "Error");

    if (tree == nullptr) return;

    mg_item* protocol_item = host_add_field_item(tree, megaco_protocol, buffer, 0, 0);
    mg_tree* message_tree = host_open_subtree(protocol_item, subtree_megaco);
    const megaco_string_adder adder = megaco_service<mg_add_string_item_fn>(
        megaco_display_dissect_tree ? MG_SLOT_ADD_STRING_ITEM : MG_SLOT_ADD_HIDDEN_STRING_ITEM);

    const int version_start = host_find_byte(buffer, 0, n, '/') + 1;
    const int version_end = host_find_byte(buffer, version_start, n, ' ');
    megaco_add_span_string(adder, message_tree, megaco_field_version, buffer, version_start,
                           version_end - version_start);

    const int eq_again = host_find_byte(buffer, 0, n, '=');
    const int transaction_start =
        k.k1 == '\0' ? -1 : host_find_byte(buffer, colon_or_after_version(buffer, n), n, static_cast<uint8_t>(k.k1));
    int transaction_length = eq_again - transaction_start;
    if (host_byte_at(buffer, eq_again - 1) == ' ') --transaction_length;
    if (is_request(k)) add_transaction_item(adder, message_tree, buffer, transaction_start, transaction_length, "Request");
    if (is_reply(k)) add_transaction_item(adder, message_tree, buffer, transaction_start, transaction_length, "Reply");
    if (is_pending_for_tree(k))
        add_transaction_item(adder, message_tree, buffer, transaction_start, transaction_length, "Pending");
    if (is_error(k)) {
        add_transaction_item(adder, message_tree, buffer, transaction_start, transaction_length, "Error");
        const int slash = host_find_byte(buffer, 0, n, '/');
        const int error_start = host_find_byte(buffer, slash, n, 'E');
        megaco_dissect_error(buffer, message_tree, n - 1, error_start);
        return;
    }

    const transaction_id id_again = locate_transaction_id(buffer, n, eq_again);
    megaco_add_span_string(adder, message_tree, megaco_field_transid, buffer, id_again.start, id_again.length);

    if (k.k1 == 'P' && (k.k2 == 'e' || k.k2 == 'N')) return;

    const int body = skip_blanks_forward(buffer, id_again.brace + 1);
    if (host_byte_at(buffer, body) == 'E') {
        // In well-formed text the first '}' closes the error descriptor and
        // the second the transaction.
        const int close1 = host_find_byte(buffer, body, n, '}');
        const int close2 = host_find_byte(buffer, close1 + 1, n, '}');
        const int end = skip_blanks_forward(buffer, close2 - 1);
        megaco_dissect_error(buffer, message_tree, end, body);
        return;
    }
    megaco_dissect_contexts(buffer, pinfo, message_tree, adder, body);
}
