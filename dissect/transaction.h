// What the transactions of a message share: the info column they write,
// the message's trees, a segmented ID and the transaction's own items; and
// the transactions without contexts, acknowledgements and segment replies
// (acks.cpp).
#ifndef MEGACO_DISSECT_TRANSACTION_H
#define MEGACO_DISSECT_TRANSACTION_H

#include <cstddef>
#include <cstring>

#include "dissect/scan.h"
#include "plugin/megaco.h"
#include "plugin/model.h"
#include "plugin/services.h"

namespace megaco_message {

// The joined info column of a message of several transactions; a longer
// text is cut.
constexpr int info_size = 512;

// The info column: one transaction's text as it always was, several
// transactions' texts joined by ", ". Written after each transaction's
// header, before its items, so a damaged body keeps the columns.
class info_column {
public:
    explicit info_column(mg_column_set* columns)
        : columns_(columns), enabled_(host_column_is_enabled(columns, MG_COLUMN_INFO)) {}

    bool enabled() const { return enabled_; }

    // The same for the ID written over [start, start + length) of buffer,
    // whose text is the host's printable text of those bytes. A first ID
    // whose every byte shows as itself (0x20..0x7e) is that text already:
    // it is copied here and the column set as one text, without the host
    // making the ID's text and formatting it in. Any other ID, and every
    // later one, goes the host's way.
    void add_span(mg_buffer* buffer, int start, int length, const char* format) {
        if (!enabled_) return;
        // format is "%s" and the kind's plain text.
        const char* kind = format + 2;
        const std::size_t kind_length = std::strlen(kind);
        if (count_ == 0 && length >= 0 && length < id_room && kind_length < kind_room) {
            const mg_byte_view& view = megaco_view_of(buffer);
            if (start >= 0 && start <= view.length && length <= view.length - start &&
                shows_as_itself(view.data + start, length)) {
                const auto id_length = static_cast<std::size_t>(length);
                std::memcpy(first_id_text_, view.data + start, id_length);
                first_id_text_[id_length] = '\0';
                char text[id_room + kind_room];
                std::memcpy(text, first_id_text_, id_length);
                std::memcpy(text + id_length, kind, kind_length + 1);
                count_ = 1;
                first_id_ = first_id_text_;
                first_format_ = format;
                host_column_set_text(columns_, MG_COLUMN_INFO, text);
                return;
            }
        }
        add(megaco_span_text(buffer, start, length), format);
    }

    // format is "%s <kind>" for the ID text id, or a text alone when id is null.
    void add(const char* id, const char* format) {
        if (!enabled_) return;
        if (count_++ == 0) {
            first_id_ = id;
            first_format_ = format;
            if (id)
                host_column_set_formatted(columns_, MG_COLUMN_INFO, format, id);
            else
                host_column_set_formatted(columns_, MG_COLUMN_INFO, format);
            return;
        }
        if (count_ == 2) append(first_id_, first_format_);
        append_text(", ");
        append(id, format);
        host_column_set_text(columns_, MG_COLUMN_INFO, joined_);
    }

private:
    // IDs are short; a longer one goes the host's way.
    static constexpr int id_room = 64;
    static constexpr std::size_t kind_room = 32;
    static bool shows_as_itself(const uint8_t* bytes, int length) {
        for (int i = 0; i < length; ++i)
            if (bytes[i] < 0x20 || bytes[i] > 0x7e) return false;
        return true;
    }

    void append(const char* id, const char* format) {
        if (id) {
            append_text(id);
            format += 2;  // the "%s"
        }
        append_text(format);
    }
    void append_text(const char* text) {
        const std::size_t room = sizeof(joined_) - 1 - used_;
        std::size_t length = std::strlen(text);
        if (length > room) length = room;
        std::memcpy(joined_ + used_, text, length);
        used_ += length;
        joined_[used_] = '\0';
    }

    mg_column_set* columns_;
    bool enabled_;
    int count_ = 0;
    const char* first_id_ = nullptr;
    const char* first_format_ = nullptr;
    char first_id_text_[id_room];  // the first ID when copied here
    char joined_[info_size];       // used only once a second transaction comes
    std::size_t used_ = 0;
};

// What the whole message shares: the trees, the string adder and the form.
struct message_context {
    mg_packet_info* pinfo;
    mg_tree* message_tree;  // null without a tree
    megaco_string_adder adder;
    bool short_form;
};

// A segmented reply's ID 'id/number[/END]' ('&' for END in the short form).
struct segment_parts {
    int id_length = 0;
    int number = -1, number_length = 0;      // -1: no segment number
    int complete = -1, complete_length = 0;  // -1: not the last segment
};

inline segment_parts split_segment(mg_buffer* buffer, int start, int length) {
    segment_parts parts;
    parts.id_length = length;
    const int last = start + length - 1;
    const int slash = megaco_find_within(buffer, start, last, '/');
    if (slash == -1) return parts;
    parts.id_length = slash - start;
    parts.number = slash + 1;
    const int second = megaco_find_within(buffer, parts.number, last, '/');
    parts.number_length = (second == -1 ? last + 1 : second) - parts.number;
    if (second != -1) {
        const int flag = second + 1;
        const int flag_length = last + 1 - flag;
        const uint8_t first = flag_length > 0 ? host_byte_at(buffer, flag) : 0;
        if ((flag_length == 1 && first == '&') ||
            (flag_length == 3 && first == 'E' && host_byte_at(buffer, flag + 1) == 'N' &&
             host_byte_at(buffer, flag + 2) == 'D')) {
            parts.complete = flag;
            parts.complete_length = flag_length;
        }
    }
    return parts;
}

inline void add_segment_lines(mg_buffer* buffer, mg_tree* tree, const segment_parts& parts) {
    if (parts.number == -1) return;
    host_add_text_item(tree, buffer, parts.number, megaco_span_length(parts.number_length), "Segment number: %s",
                       megaco_span_text(buffer, parts.number, parts.number_length));
    if (parts.complete != -1)
        host_add_text_item(tree, buffer, parts.complete, parts.complete_length, "Segmentation complete");
    if (megaco_model) {
        const megaco_number number = megaco_read_number(buffer, parts.number, parts.number_length);
        model_set_segment(buffer, parts.number, parts.number_length,
                          number.valid && number.value <= UINT32_MAX ? static_cast<uint32_t>(number.value) : 0,
                          parts.complete != -1);
    }
}

// The transaction ID's item and its model fact, over the same span.
inline void add_transaction_id(megaco_string_adder adder, mg_tree* tree, mg_buffer* buffer, int start, int length) {
    megaco_add_span_string(adder, tree, megaco_field_transid, buffer, start, length);
    if (megaco_model) model_set_transaction_id(buffer, start, length, megaco_read_number(buffer, start, length));
}

inline void add_transaction_item(megaco_string_adder adder, mg_tree* tree, mg_buffer* buffer, int start, int length,
                                 const char* kind) {
    megaco_add_string_item(adder, tree, megaco_field_transaction, buffer, start, megaco_span_length(length), kind);
}

// A TransactionResponseAck, 'K { 1, 5-7 }': its keyword and its list of
// transaction IDs and ranges, from the first non-blank byte after '{' up to
// one past the last before its '}'.
struct response_ack {
    int keyword, keyword_end;
    int list_start, list_end;
};

response_ack read_response_ack(mg_buffer* buffer, int n, int keyword);
void add_response_ack_info(mg_buffer* buffer, const response_ack& ack, info_column& info);
void dissect_response_ack(mg_buffer* buffer, const message_context& message, const response_ack& ack);

// A segment reply 'Segment = 8101/1[/END]', which has no body.
struct segment_reply {
    int keyword, keyword_length;
    int id, end;  // its 'id/number[/END]'
    segment_parts segment;
};

// One past the last byte of the segment reply whose '=' is at eq.
int segment_reply_end(mg_buffer* buffer, int n, int eq);
segment_reply read_segment_reply(mg_buffer* buffer, int n, int keyword);
void dissect_segment_reply(mg_buffer* buffer, const message_context& message, const segment_reply& reply);

}  // namespace megaco_message

#endif
