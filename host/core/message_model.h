// The message model as the host's readers see it: what one message says,
// whatever its encoding, built in the packet's arena by the dissector
// through the model operations of the service table (model_operations.h).
// The analysis (the transaction tracker, the -z tables, the call flow and
// the report) reads this and never the display tree's texts.
//
// Elements are kept in document order as singly linked lists; every element
// keeps its span in the message. Nothing here has a destructor: the arena
// drops it all when the next packet begins.
#ifndef MGDUMP_HOST_CORE_MESSAGE_MODEL_H
#define MGDUMP_HOST_CORE_MESSAGE_MODEL_H

#include <cstdint>
#include <string_view>

#include "mgdump/service_table.h"

namespace mgdump {

// Offsets in the message that reached the dissector; start < 0: absent.
struct ModelSpan {
    int start = -1;
    int length = 0;
    bool present() const { return start >= 0; }
    int end() const { return start + length; }  // exclusive
    bool contains(int offset) const { return offset >= start && offset < end(); }
};

// A list the arena holds: appended to at its end, read from its start.
template <typename T>
struct ModelList {
    T* first = nullptr;
    T* last = nullptr;
    uint32_t size = 0;

    void append(T* element) {
        if (last)
            last->next = element;
        else
            first = element;
        last = element;
        ++size;
    }
    bool empty() const { return !first; }

    struct Iterator {
        const T* at;
        const T& operator*() const { return *at; }
        const T* operator->() const { return at; }
        Iterator& operator++() {
            at = at->next;
            return *this;
        }
        bool operator!=(const Iterator& other) const { return at != other.at; }
    };
    Iterator begin() const { return {first}; }
    Iterator end() const { return {nullptr}; }
};

// A number as the dissector read it; valid false when it was no number
// (or ran past 64 bits). An ID beyond 32 bits stays valid and is seen by
// its value.
struct ModelNumber {
    uint64_t value = 0;
    bool valid = false;
    bool fits_32_bits() const { return valid && value <= UINT32_MAX; }
};

struct ModelError {
    ModelSpan span;                          // the descriptor
    uint32_t code = MG_MODEL_NO_ERROR_CODE;  // none read
    const char* meaning = nullptr;           // the dissector's name for the code; null: none
    ModelSpan text;                          // the text it carries, as written
    ModelError* next = nullptr;
    bool has_code() const { return code != MG_MODEL_NO_ERROR_CODE; }
};

struct ModelSdpMedia {
    ModelSpan span;  // the m= line
    ModelNumber port;
    static constexpr int max_payload_types = 16;
    uint8_t payload_type_count = 0;
    bool payload_types_cut = false;  // more than max_payload_types were listed
    uint8_t payload_types[max_payload_types] = {};
    ModelSdpMedia* next = nullptr;
};

// Filled only when the host's SDP dissector shows the description, that
// is when an output reads an SDP field: no reader of the model needs it.
struct ModelSdp {
    mg_sdp_role role = MG_SDP_LOCAL;
    ModelSpan span;        // the session description
    ModelSpan connection;  // the c= address as written
    ModelList<ModelSdpMedia> media;
    ModelSdp* next = nullptr;
};

struct ModelTermination {
    ModelSpan span;              // as written
    const char* text = nullptr;  // the dissector's text when the span is not its written form
    ModelTermination* next = nullptr;
};

struct ModelCommand {
    ModelSpan span;  // its header: prefixes, name and termination IDs
    mg_command_kind command = MG_COMMAND_OTHER;
    ModelSpan name;  // as written, after O- and W-
    bool optional = false, wildcard_response = false;
    uint64_t descriptors = 0;  // bit (1 << mg_descriptor_kind)
    ModelList<ModelTermination> terminations;
    ModelList<ModelError> errors;
    ModelList<ModelSdp> sdp;
    ModelCommand* next = nullptr;
    bool holds(mg_descriptor_kind descriptor) const { return descriptors >> descriptor & 1; }
};

struct ModelContextProperty {
    ModelSpan span;
    mg_context_property property = MG_CONTEXT_PROPERTY_OTHER;
    ModelContextProperty* next = nullptr;
};

struct ModelAction {
    ModelSpan span;  // from the context ID to the end of its last command's header
    mg_context_kind context = MG_CONTEXT_NONE;
    ModelNumber number;      // for MG_CONTEXT_NUMBER
    ModelSpan context_span;  // the context ID as written
    ModelList<ModelContextProperty> properties;
    ModelList<ModelCommand> commands;
    ModelList<ModelError> errors;
    ModelAction* next = nullptr;
};

struct ModelAckedRange {
    ModelSpan span;
    uint64_t first = 0, last = 0;
    bool valid = false;
    ModelAckedRange* next = nullptr;
};

struct ModelTransaction {
    ModelSpan span;  // keyword to closing brace
    mg_transaction_kind kind = MG_TRANSACTION_REQUEST;
    ModelSpan id_span;
    ModelNumber id;
    bool immediate_ack = false;  // ImmAckRequired
    bool segmented = false;      // a segment number was given
    bool last_segment = false;   // ... and it is the last (END)
    uint32_t segment = 0;
    ModelSpan segment_span;
    ModelList<ModelAckedRange> acked;  // a ResponseAck's entries
    ModelList<ModelAction> actions;
    ModelList<ModelError> errors;  // transaction-level
    ModelTransaction* next = nullptr;
    // A segmented reply that is not its last segment answers only in part.
    bool segment_incomplete() const { return segmented && !last_segment; }
};

struct MessageModel {
    int protocol = -1;  // the dissector's protocol id, that of the top item its tree has
    ModelSpan version_span;
    uint32_t version = 0;
    ModelSpan mid;
    const char* mid_text = nullptr;  // the dissector's text when the span is not its written form
    ModelList<ModelError> errors;    // message-level
    ModelList<ModelTransaction> transactions;
    const uint8_t* data = nullptr;  // the message's bytes, for the spans
    int length = 0;

    // The sender's mId as the text encoding writes it; empty when there is none.
    std::string_view mid_shown() const { return mid_text ? std::string_view(mid_text) : text(mid); }

    // A span's bytes; empty when absent or outside the message.
    std::string_view text(ModelSpan span) const {
        if (!span.present() || span.length < 0 || span.start > length || span.length > length - span.start) return {};
        return {reinterpret_cast<const char*>(data) + span.start, static_cast<std::size_t>(span.length)};
    }
};

// The long name of a command ("Modify"); "" for MG_COMMAND_OTHER.
std::string_view command_name(mg_command_kind command);

}  // namespace mgdump

#endif
