// The plug-in's side of the message model: the model of the message being
// dissected and one call per model slot. Each call does nothing when the
// host reads no model (megaco_model is null), so a run that analyses
// nothing pays one test a fact. Spans follow the items' rule: never a
// negative length.
#ifndef MEGACO_PLUGIN_MODEL_H
#define MEGACO_PLUGIN_MODEL_H

#include <stdint.h>

#include "plugin/services.h"

// Set by megaco_dissect_message for the message it dissects.
extern mg_model* megaco_model;

// Call this before any other model call for a message. It has no null test of its own because its
// result decides whether the others act: it overwrites the pointer even with null, so facts of a
// new message cannot land in the model of the one before.
inline void megaco_model_begin(mg_packet_info* pinfo) {
    megaco_model = megaco_service<mg_model_of_fn>(MG_SLOT_MODEL_OF)(pinfo);
}

// Decimal digits as a number; valid false when the span is empty, holds
// anything else or passes 64 bits.
struct megaco_number {
    // Zero when megaco_read_number fails, which is also what the text "0" gives; only valid tells
    // the two apart.
    uint64_t value;
    bool valid;
};
megaco_number megaco_read_number(mg_buffer* buffer, int start, int length);

// A command's name, long or short form, any case: "Add", "a", "MF".
mg_command_kind megaco_command_kind(mg_buffer* buffer, int start, int length);

// Turns a length of -1 into 0, an empty span at the same start. The start itself is passed on
// unchanged by the calls below.
inline int megaco_model_length(int length) { return length < 0 ? 0 : length; }

inline void model_set_version(mg_buffer* buffer, int start, int length, uint32_t version) {
    // The service is looked up only after the test, so a null model costs no lookup. Arguments are
    // still evaluated by the caller: a megaco_read_number written inside a call runs even when
    // there is no model. In each of these calls the function type and the slot number are paired
    // by hand and must be changed together.
    if (megaco_model)
        megaco_service<mg_model_set_version_fn>(MG_SLOT_MODEL_SET_VERSION)(megaco_model, buffer, start,
                                                                           megaco_model_length(length), version);
}
inline void model_set_mid(mg_buffer* buffer, int start, int length) {
    if (megaco_model)
        megaco_service<mg_model_set_mid_fn>(MG_SLOT_MODEL_SET_MID)(megaco_model, buffer, start,
                                                                   megaco_model_length(length));
}
// Passes a text next to the span, for a caller that has its own wording of the bytes;
// model_set_mid gives the span alone.
inline void model_set_mid_text(mg_buffer* buffer, int start, int length, const char* text) {
    if (megaco_model)
        megaco_service<mg_model_set_mid_text_fn>(MG_SLOT_MODEL_SET_MID_TEXT)(megaco_model, buffer, start,
                                                                             megaco_model_length(length), text);
}
inline void model_begin_transaction(mg_buffer* buffer, int start, int length, mg_transaction_kind kind) {
    if (megaco_model)
        megaco_service<mg_model_begin_transaction_fn>(MG_SLOT_MODEL_BEGIN_TRANSACTION)(
            megaco_model, buffer, start, megaco_model_length(length), kind);
}
// An id that could not be read is still reported, with its span and valid false, so the host can
// tell a bad id from one never given.
inline void model_set_transaction_id(mg_buffer* buffer, int start, int length, megaco_number id) {
    if (megaco_model)
        megaco_service<mg_model_set_transaction_id_fn>(MG_SLOT_MODEL_SET_TRANSACTION_ID)(
            megaco_model, buffer, start, megaco_model_length(length), id.value, id.valid);
}
// Unlike the transaction id, the number has no valid flag, so the caller must have a usable one
// before calling.
inline void model_set_segment(mg_buffer* buffer, int start, int length, uint32_t number, bool last) {
    if (megaco_model)
        megaco_service<mg_model_set_segment_fn>(MG_SLOT_MODEL_SET_SEGMENT)(megaco_model, buffer, start,
                                                                           megaco_model_length(length), number, last);
}
// Names no transaction and no span: only the model and the flags go across, so what they apply to
// depends on where the call stands among the others.
inline void model_set_transaction_flags(unsigned flags) {
    if (megaco_model)
        megaco_service<mg_model_set_transaction_flags_fn>(MG_SLOT_MODEL_SET_TRANSACTION_FLAGS)(megaco_model, flags);
}
// The range counts as valid only if both ends were read. For "5-x" the host gets 5, 0 and false.
// The order of the ends is not checked here, so 9 to 5 goes through as given.
inline void model_add_acked_range(mg_buffer* buffer, int start, int length, megaco_number first, megaco_number last) {
    if (megaco_model)
        megaco_service<mg_model_add_acked_range_fn>(MG_SLOT_MODEL_ADD_ACKED_RANGE)(
            megaco_model, buffer, start, megaco_model_length(length), first.value, last.value,
            first.valid && last.valid);
}
// The kind travels beside the number, so a context can be described by kind even when its number
// is not valid.
inline void model_begin_action(mg_buffer* buffer, int start, int length, mg_context_kind kind, megaco_number context) {
    if (megaco_model)
        megaco_service<mg_model_begin_action_fn>(MG_SLOT_MODEL_BEGIN_ACTION)(
            megaco_model, buffer, start, megaco_model_length(length), kind, context.value, context.valid);
}
inline void model_add_context_property(mg_buffer* buffer, int start, int length, mg_context_property property) {
    if (megaco_model)
        megaco_service<mg_model_add_context_property_fn>(MG_SLOT_MODEL_ADD_CONTEXT_PROPERTY)(
            megaco_model, buffer, start, megaco_model_length(length), property);
}
// Takes two spans, the command's and its name's, and clamps both lengths. With the name's span the
// host can still find the wording of a command whose kind is MG_COMMAND_OTHER.
inline void model_begin_command(mg_buffer* buffer, int start, int length, mg_command_kind command, int name_start,
                                int name_length, unsigned flags) {
    if (megaco_model)
        megaco_service<mg_model_begin_command_fn>(MG_SLOT_MODEL_BEGIN_COMMAND)(
            megaco_model, buffer, start, megaco_model_length(length), command, name_start,
            megaco_model_length(name_length), flags);
}
// Commands are the one level here with an explicit end; transactions, actions and SDP have only a
// begin call. A path that leaves a command early has to make this call too if the command is to be
// closed.
inline void model_end_command() {
    if (megaco_model) megaco_service<mg_model_end_command_fn>(MG_SLOT_MODEL_END_COMMAND)(megaco_model);
}
// Leaving out text hands the host a null pointer, so just the span describes the termination.
inline void model_add_termination(mg_buffer* buffer, int start, int length, const char* text = nullptr) {
    if (megaco_model)
        megaco_service<mg_model_add_termination_fn>(MG_SLOT_MODEL_ADD_TERMINATION)(megaco_model, buffer, start,
                                                                                   megaco_model_length(length), text);
}
// Reports just the kind of descriptor, with no span and no owner, so the order of calls has to
// show where it belongs.
inline void model_add_descriptor(mg_descriptor_kind descriptor) {
    if (megaco_model)
        megaco_service<mg_model_add_descriptor_fn>(MG_SLOT_MODEL_ADD_DESCRIPTOR)(megaco_model, descriptor);
}
inline void model_add_error(mg_buffer* buffer, int start, int length, uint32_t code, const char* meaning) {
    if (megaco_model)
        megaco_service<mg_model_add_error_fn>(MG_SLOT_MODEL_ADD_ERROR)(megaco_model, buffer, start,
                                                                       megaco_model_length(length), code, meaning);
}
// Carries no error code, so nothing in the call itself ties the text to a particular
// model_add_error.
inline void model_set_error_text(mg_buffer* buffer, int start, int length) {
    if (megaco_model)
        megaco_service<mg_model_set_error_text_fn>(MG_SLOT_MODEL_SET_ERROR_TEXT)(megaco_model, buffer, start,
                                                                                 megaco_model_length(length));
}
inline void model_begin_sdp(mg_buffer* buffer, int start, int length, mg_sdp_role role) {
    if (megaco_model)
        megaco_service<mg_model_begin_sdp_fn>(MG_SLOT_MODEL_BEGIN_SDP)(megaco_model, buffer, start,
                                                                       megaco_model_length(length), role);
}
// A dissector that reads SDP its own way (the binary encoding's Local and
// Remote) gives its facts itself.
inline void model_set_sdp_connection(mg_buffer* buffer, int start, int length) {
    if (megaco_model)
        megaco_service<mg_model_set_sdp_connection_fn>(MG_SLOT_MODEL_SET_SDP_CONNECTION)(megaco_model, buffer, start,
                                                                                         megaco_model_length(length));
}
// The port comes as 32 bits with its own flag, not as a megaco_number. A caller that read it with
// megaco_read_number must check the 64-bit value before narrowing it: 4294967297 would otherwise
// arrive as 1.
inline void model_add_sdp_media(mg_buffer* buffer, int start, int length, uint32_t port, bool valid) {
    if (megaco_model)
        megaco_service<mg_model_add_sdp_media_fn>(MG_SLOT_MODEL_ADD_SDP_MEDIA)(
            megaco_model, buffer, start, megaco_model_length(length), port, valid);
}
// Takes one payload type per call and names no media, so a list needs a call for each entry,
// placed with the media it belongs to.
inline void model_add_sdp_payload_type(uint32_t payload_type) {
    if (megaco_model)
        megaco_service<mg_model_add_sdp_payload_type_fn>(MG_SLOT_MODEL_ADD_SDP_PAYLOAD_TYPE)(megaco_model,
                                                                                             payload_type);
}

#endif
