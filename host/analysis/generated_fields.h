// The fields the transaction tracker adds to messages: registered under the
// MEGACO protocol after the dissector's own, so -e, -G fields and display
// filters find them like any other.
#ifndef MGDUMP_HOST_ANALYSIS_GENERATED_FIELDS_H
#define MGDUMP_HOST_ANALYSIS_GENERATED_FIELDS_H

#include <optional>
#include <string_view>

#include "host/core/registry.h"

namespace mgdump::analysis {

struct GeneratedFields {
    // Backward: known when the message is seen.
    int request_in = -1;      // frame of the request's first copy
    int response_time = -1;   // seconds since the request's first copy
    int retransmission = -1;  // frame of the first copy of a repeated request or reply
    int error_code = -1;      // each error descriptor's code in a reply
    // Forward: known only once the whole input has been read (-2).
    int reply_in = -1;    // frame of a request's final reply
    int pending_in = -1;  // frame of a request's first Pending
    int ack_in = -1;      // frame of the ResponseAck that acknowledged a reply
    int unanswered = -1;  // a request that never got its final reply

    // Registers the fields under the "megaco" protocol (once: a second call
    // finds them); nothing when no dissector registered that protocol.
    static std::optional<GeneratedFields> register_in(Registry& registry);

    bool is_generated(int field) const { return field >= request_in && field <= unanswered && request_in >= 0; }
    bool is_forward(int field) const { return field >= reply_in && field <= unanswered && reply_in >= 0; }
};

// The filter names of the generated fields, in registration order.
extern const std::string_view generated_field_names[8];

}  // namespace mgdump::analysis

#endif
