/*
 * Registers the eight fields the analysis adds under the megaco protocol and returns their ids.
 * Called again on the same registry, it finds the first field by name and works out the other ids
 * from it. The name array, the id array and the description list are matched by index, so a field
 * must hold the same place in all three.
 */
#include "host/analysis/generated_fields.h"

#include "mgdump/service_table.h"

namespace mgdump::analysis {

const std::string_view generated_field_names[8] = {
    "megaco.request_in", "megaco.response_time", "megaco.retransmission", "megaco.error_code",
    "megaco.reply_in",   "megaco.pending_in",    "megaco.ack_in",         "megaco.unanswered",
};

std::optional<GeneratedFields> GeneratedFields::register_in(Registry& registry) {
    const int protocol = registry.find("megaco");
    // The entry is looked up only once the id is known not to be negative.
    if (protocol < 0 || !registry.entry(protocol).is_protocol) return std::nullopt;
    GeneratedFields fields;
    if (const int first = registry.find(generated_field_names[0]); first >= 0) {
        // Registered together, so numbered one after the other.
        int* ids[] = {&fields.request_in, &fields.response_time, &fields.retransmission, &fields.error_code,
                      &fields.reply_in,   &fields.pending_in,    &fields.ack_in,         &fields.unanswered};
        // With the first field at id 40, error_code, at index 3, gets 43 and unanswered gets 47.
        for (int i = 0; i < 8; ++i) *ids[i] = first + i;
        return fields;
    }
    struct Field {
        // Points into the fields object that is returned, so registration fills in the ids in
        // place.
        int* id;
        const char* name;
        const char* description;
    };
    const Field list[] = {
        {&fields.request_in, "Request in frame", "Frame of the first copy of this transaction's request"},
        {&fields.response_time, "Response time", "Seconds from the first copy of the request to this response"},
        {&fields.retransmission, "Retransmission of frame", "Frame of the first copy of this request or reply"},
        {&fields.error_code, "Error code", "Code of an error descriptor in this reply"},
        {&fields.reply_in, "Reply in frame", "Frame of this request's final reply (needs -2)"},
        {&fields.pending_in, "Pending in frame", "Frame of this request's first Pending (needs -2)"},
        {&fields.ack_in, "Acknowledged in frame", "Frame of the ResponseAck for this reply (needs -2)"},
        {&fields.unanswered, "Unanswered", "This request never got its final reply (needs -2)"},
    };
    // Zeroed first, so members not set below are zero.
    mg_field_record records[8] = {};
    for (int i = 0; i < 8; ++i) {
        records[i].id = list[i].id;
        records[i].display_name = list[i].name;
        // The view's data serves as a C string because each name is a whole literal, which ends in
        // a NUL.
        records[i].filter_name = generated_field_names[i].data();
        records[i].type = MG_FIELD_TYPE_STRING;
        records[i].display = MG_FIELD_DISPLAY_DEFAULT;
        records[i].description = list[i].description;
    }
    registry.register_fields(protocol, records, 8);
    // Must follow register_fields, since response_time has no registered id before it.
    registry.set_unit(fields.response_time, "seconds");
    return fields;
}

}  // namespace mgdump::analysis
