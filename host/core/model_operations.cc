/*
 * Builds the model of one message from the calls a dissector makes as it reads. new_model makes an
 * empty model and a cursor over it; a begin call appends an element to its open parent and moves
 * the cursor there, and the set and add calls that follow work on what the cursor points at. Order
 * therefore matters: an element is begun before its details are given, and a call whose parent is
 * not open changes nothing. Positions arrive relative to a buffer and are stored as offsets in the
 * message. install_model_operations makes the operations reachable through the service table.
 */
#include "host/core/model_operations.h"

#include "host/core/host.h"

namespace mgdump {

std::string_view command_name(mg_command_kind command) {
    switch (command) {
        case MG_COMMAND_ADD: return "Add";
        case MG_COMMAND_MODIFY: return "Modify";
        case MG_COMMAND_SUBTRACT: return "Subtract";
        case MG_COMMAND_MOVE: return "Move";
        case MG_COMMAND_AUDIT_VALUE: return "AuditValue";
        case MG_COMMAND_AUDIT_CAPABILITY: return "AuditCapability";
        case MG_COMMAND_NOTIFY: return "Notify";
        case MG_COMMAND_SERVICE_CHANGE: return "ServiceChange";
        case MG_COMMAND_OTHER: break;
    }
    // Reached for MG_COMMAND_OTHER and for a value outside the enumeration. With no default case
    // above, a compiler that checks enum switches can report a command added without a name.
    return "";
}

}  // namespace mgdump

namespace mgdump::ops {

namespace {

// A span is cut to the buffer rather than refused: filling the model must
// never end a dissection, or it would change what is shown. No buffer, or
// a start outside it, is an absent span.
ModelSpan span_of(const mg_buffer* buffer, int start, int length) {
    // A start equal to the buffer's length is accepted and gives a span that is present but empty,
    // which readers can tell from an absent one.
    if (!buffer || start < 0 || start > buffer->length) [[unlikely]]
        return ModelSpan{};
    if (length < 0) length = 0;
    // Compared by subtraction because start + length could overflow an int; start is already known
    // to lie within the buffer, so the difference is not negative. With origin 100 and a 50-byte
    // buffer, start 40 and length 20 become offset 140 and length 10.
    if (length > buffer->length - start) length = buffer->length - start;
    return ModelSpan{buffer->origin + start, length};
}

// Elements live in the active host's arena, so pointers to them, the cursor's included, must not
// be kept once the next packet begins.
template <typename T>
T* make() {
    return Host::active().arena().make<T>();
}

// Without this, a call that follows a new transaction or action could still attach its data to an
// element of the one before.
void close_below_transaction(mg_model* model) {
    model->action = nullptr;
    model->command = nullptr;
    model->sdp = nullptr;
    model->media = nullptr;
    model->error = nullptr;
}

// An action covers each command it holds.
void stretch(ModelSpan& span, const ModelSpan& inner) {
    // Only the end moves, and only outwards. An outer span at 10 of length 5 with an inner one at
    // 20 of length 8 gets length 18, so it ends at 28; an inner span that ends earlier changes
    // nothing.
    if (!span.present() || !inner.present()) return;
    if (inner.end() > span.end()) span.length = inner.end() - span.start;
}

// Callers name the slot's function type as Fn, so an operation whose signature differs from its
// slot's fails to compile; after the cast nothing checks it. The entry must be cast back to that
// same type before it is called.
template <typename Fn>
mg_service_fn slot_entry(Fn function) {
    return reinterpret_cast<mg_service_fn>(function);
}

}  // namespace

mg_model* new_model(Arena& arena, int protocol, const uint8_t* data, int length) {
    MessageModel* message = arena.make<MessageModel>();
    message->protocol = protocol;
    // The pointer is kept, not the bytes: MessageModel::text reads through it, so the message must
    // stay in place as long as the model is read.
    message->data = data;
    message->length = length;
    mg_model* model = arena.make<mg_model>();
    *model = mg_model{message, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return model;
}

// A null result means no model is being built; it can be handed on as it is, since the operations
// ignore a null model.
mg_model* model_of(mg_packet_info* pinfo) { return pinfo ? static_cast<mg_model*>(pinfo->host_private) : nullptr; }

void model_set_version(mg_model* model, mg_buffer* buffer, int start, int length, uint32_t version) {
    const ModelSpan span = span_of(buffer, start, length);
    if (!model) return;
    model->message->version_span = span;
    model->message->version = version;
}

void model_set_mid(mg_model* model, mg_buffer* buffer, int start, int length) {
    const ModelSpan span = span_of(buffer, start, length);
    if (model) model->message->mid = span;
}

void model_set_mid_text(mg_model* model, mg_buffer* buffer, int start, int length, const char* text) {
    const ModelSpan span = span_of(buffer, start, length);
    if (!model) return;
    model->message->mid = span;
    // Copied into the arena so that it lasts as long as the model, whatever the caller does with
    // its string. Once set, mid_shown gives this text instead of the span's bytes.
    if (text) model->message->mid_text = Host::active().arena().copy(text);
}

// No operation ends a transaction: it stays open until the next one begins.
void model_begin_transaction(mg_model* model, mg_buffer* buffer, int start, int length, mg_transaction_kind kind) {
    const ModelSpan span = span_of(buffer, start, length);
    if (!model) return;
    auto* transaction = make<ModelTransaction>();
    transaction->span = span;
    transaction->kind = kind;
    model->message->transactions.append(transaction);
    model->transaction = transaction;
    close_below_transaction(model);
}

void model_set_transaction_id(mg_model* model, mg_buffer* buffer, int start, int length, uint64_t id, int valid) {
    const ModelSpan span = span_of(buffer, start, length);
    if (!model || !model->transaction) return;
    model->transaction->id_span = span;
    model->transaction->id = ModelNumber{id, valid != 0};
}

void model_set_segment(mg_model* model, mg_buffer* buffer, int start, int length, uint32_t number, int last) {
    const ModelSpan span = span_of(buffer, start, length);
    if (!model || !model->transaction) return;
    ModelTransaction& transaction = *model->transaction;
    transaction.segmented = true;
    transaction.segment = number;
    transaction.segment_span = span;
    transaction.last_segment = last != 0;
}

void model_set_transaction_flags(mg_model* model, unsigned flags) {
    if (!model || !model->transaction) return;
    // Assigned rather than added, so a later call without the bit clears the flag again.
    model->transaction->immediate_ack = (flags & MG_TRANSACTION_IMMEDIATE_ACK) != 0;
}

void model_add_acked_range(mg_model* model, mg_buffer* buffer, int start, int length, uint64_t first, uint64_t last,
                           int valid) {
    const ModelSpan span = span_of(buffer, start, length);
    if (!model || !model->transaction) return;
    auto* range = make<ModelAckedRange>();
    range->span = span;
    range->first = first;
    range->last = last;
    // A reversed range, such as 9 to 5, is still listed with its numbers and span but marked
    // invalid, so readers must look at valid before using the bounds.
    range->valid = valid != 0 && first <= last;
    model->transaction->acked.append(range);
}

void model_begin_action(mg_model* model, mg_buffer* buffer, int start, int length, mg_context_kind kind,
                        uint64_t context, int valid) {
    const ModelSpan span = span_of(buffer, start, length);
    if (!model || !model->transaction) return;
    auto* action = make<ModelAction>();
    action->span = span;
    // Both spans start out as the context ID. This one stays so, while span grows as properties
    // and commands are added.
    action->context_span = span;
    action->context = kind;
    // For the other kinds number stays invalid, whatever context and valid were passed.
    if (kind == MG_CONTEXT_NUMBER) action->number = ModelNumber{context, valid != 0};
    model->transaction->actions.append(action);
    // Has to come before the cursor is set, because it clears model->action too.
    close_below_transaction(model);
    model->action = action;
}

void model_add_context_property(mg_model* model, mg_buffer* buffer, int start, int length,
                                mg_context_property property) {
    const ModelSpan span = span_of(buffer, start, length);
    if (!model || !model->action) return;
    auto* added = make<ModelContextProperty>();
    added->span = span;
    added->property = property;
    model->action->properties.append(added);
    stretch(model->action->span, span);
}

void model_begin_command(mg_model* model, mg_buffer* buffer, int start, int length, mg_command_kind command,
                         int name_start, int name_length, unsigned flags) {
    const ModelSpan span = span_of(buffer, start, length);
    const ModelSpan name = span_of(buffer, name_start, name_length);
    if (!model || !model->transaction) return;
    if (!model->action) {
        // A command outside any action: an action of no context holds it.
        auto* action = make<ModelAction>();
        action->span = span;
        model->transaction->actions.append(action);
        // The action stays open, so further commands that come without an action of their own join
        // it instead of each getting a new one.
        model->action = action;
    }
    auto* added = make<ModelCommand>();
    added->span = span;
    added->command = command;
    added->name = name;
    added->optional = (flags & MG_COMMAND_OPTIONAL) != 0;
    added->wildcard_response = (flags & MG_COMMAND_WILDCARD_RESPONSE) != 0;
    model->action->commands.append(added);
    stretch(model->action->span, span);
    model->command = added;
    // Descriptions, media and error texts that follow belong to this command, not to the one
    // before it.
    model->sdp = nullptr;
    model->media = nullptr;
    model->error = nullptr;
}

// The action stays open for its next command, and errors added from here on go to the action. The
// latest error is kept, so its text can still be set after the command has ended.
void model_end_command(mg_model* model) {
    if (!model) return;
    model->command = nullptr;
    model->sdp = nullptr;
    model->media = nullptr;
}

void model_add_termination(mg_model* model, mg_buffer* buffer, int start, int length, const char* text) {
    const ModelSpan span = span_of(buffer, start, length);
    if (!model || !model->command) return;
    auto* termination = make<ModelTermination>();
    termination->span = span;
    if (text) termination->text = Host::active().arena().copy(text);
    model->command->terminations.append(termination);
}

void model_add_descriptor(mg_model* model, mg_descriptor_kind descriptor) {
    // Shifting a 64-bit value by 64 or more is undefined, and the cast turns a negative kind into
    // a large number that the same test refuses.
    if (!model || !model->command || static_cast<unsigned>(descriptor) >= 64) return;
    model->command->descriptors |= uint64_t{1} << descriptor;
}

// The error goes to the innermost open level: command, else action, else transaction, else the
// message itself. One added after model_end_command thus lands on the action, and one added before
// any transaction on the message.
void model_add_error(mg_model* model, mg_buffer* buffer, int start, int length, uint32_t code, const char* meaning) {
    const ModelSpan span = span_of(buffer, start, length);
    if (!model) return;
    auto* error = make<ModelError>();
    error->span = span;
    error->code = code;
    if (meaning) error->meaning = Host::active().arena().copy(meaning);
    if (model->command) {
        model->command->errors.append(error);
        // Marks the descriptor here as well, so holds(MG_DESCRIPTOR_ERROR) is true without a
        // separate model_add_descriptor call.
        model->command->descriptors |= uint64_t{1} << MG_DESCRIPTOR_ERROR;
    } else if (model->action) {
        model->action->errors.append(error);
    } else if (model->transaction) {
        model->transaction->errors.append(error);
    } else {
        model->message->errors.append(error);
    }
    model->error = error;
}

// Applies to the error added last, at whatever level it was put; a second call replaces the text.
void model_set_error_text(mg_model* model, mg_buffer* buffer, int start, int length) {
    const ModelSpan span = span_of(buffer, start, length);
    if (model && model->error) model->error->text = span;
}

void model_begin_sdp(mg_model* model, mg_buffer* buffer, int start, int length, mg_sdp_role role) {
    const ModelSpan span = span_of(buffer, start, length);
    if (!model || !model->command) return;
    auto* sdp = make<ModelSdp>();
    sdp->role = role;
    sdp->span = span;
    model->command->sdp.append(sdp);
    // Any role other than MG_SDP_REMOTE counts as local. The bit is set once however many
    // descriptions of that role the command has; the list keeps each of them.
    model->command->descriptors |= uint64_t{1} << (role == MG_SDP_REMOTE ? MG_DESCRIPTOR_REMOTE : MG_DESCRIPTOR_LOCAL);
    model->sdp = sdp;
    // Payload types are ignored until this description has a media line of its own.
    model->media = nullptr;
}

void model_set_sdp_connection(mg_model* model, mg_buffer* buffer, int start, int length) {
    const ModelSpan span = span_of(buffer, start, length);
    // The session's address comes first; a media section's own does not replace it.
    if (model && model->sdp && !model->sdp->connection.present()) model->sdp->connection = span;
}

void model_add_sdp_media(mg_model* model, mg_buffer* buffer, int start, int length, uint32_t port, int valid) {
    const ModelSpan span = span_of(buffer, start, length);
    if (!model || !model->sdp) return;
    auto* media = make<ModelSdpMedia>();
    media->span = span;
    media->port = ModelNumber{port, valid != 0};
    model->sdp->media.append(media);
    model->media = media;
}

void model_add_sdp_payload_type(mg_model* model, uint32_t payload_type) {
    if (!model || !model->media) return;
    ModelSdpMedia& media = *model->media;
    if (payload_type > 127) return;  // RTP payload types are seven bits
    // Keeps the index inside the array: sixteen types are stored, and a seventeenth only sets the
    // cut flag. Values above 127 were dropped before this test, so they neither take a place nor
    // set the flag.
    if (media.payload_type_count == ModelSdpMedia::max_payload_types) {
        media.payload_types_cut = true;
        return;
    }
    media.payload_types[media.payload_type_count++] = static_cast<uint8_t>(payload_type);
}

// Writes only the model's slots and leaves the other entries as they were. An operation added to
// this file needs its line here too, or its slot keeps what the table held before.
void install_model_operations(std::array<mg_service_fn, MG_SERVICE_SLOTS>& table) {
    table[MG_SLOT_MODEL_OF] = slot_entry<mg_model_of_fn>(model_of);
    table[MG_SLOT_MODEL_SET_VERSION] = slot_entry<mg_model_set_version_fn>(model_set_version);
    table[MG_SLOT_MODEL_SET_MID] = slot_entry<mg_model_set_mid_fn>(model_set_mid);
    table[MG_SLOT_MODEL_BEGIN_TRANSACTION] = slot_entry<mg_model_begin_transaction_fn>(model_begin_transaction);
    table[MG_SLOT_MODEL_SET_TRANSACTION_ID] = slot_entry<mg_model_set_transaction_id_fn>(model_set_transaction_id);
    table[MG_SLOT_MODEL_SET_SEGMENT] = slot_entry<mg_model_set_segment_fn>(model_set_segment);
    table[MG_SLOT_MODEL_SET_TRANSACTION_FLAGS] =
        slot_entry<mg_model_set_transaction_flags_fn>(model_set_transaction_flags);
    table[MG_SLOT_MODEL_ADD_ACKED_RANGE] = slot_entry<mg_model_add_acked_range_fn>(model_add_acked_range);
    table[MG_SLOT_MODEL_BEGIN_ACTION] = slot_entry<mg_model_begin_action_fn>(model_begin_action);
    table[MG_SLOT_MODEL_ADD_CONTEXT_PROPERTY] =
        slot_entry<mg_model_add_context_property_fn>(model_add_context_property);
    table[MG_SLOT_MODEL_BEGIN_COMMAND] = slot_entry<mg_model_begin_command_fn>(model_begin_command);
    table[MG_SLOT_MODEL_END_COMMAND] = slot_entry<mg_model_end_command_fn>(model_end_command);
    table[MG_SLOT_MODEL_ADD_TERMINATION] = slot_entry<mg_model_add_termination_fn>(model_add_termination);
    table[MG_SLOT_MODEL_ADD_DESCRIPTOR] = slot_entry<mg_model_add_descriptor_fn>(model_add_descriptor);
    table[MG_SLOT_MODEL_ADD_ERROR] = slot_entry<mg_model_add_error_fn>(model_add_error);
    table[MG_SLOT_MODEL_SET_ERROR_TEXT] = slot_entry<mg_model_set_error_text_fn>(model_set_error_text);
    table[MG_SLOT_MODEL_BEGIN_SDP] = slot_entry<mg_model_begin_sdp_fn>(model_begin_sdp);
    table[MG_SLOT_MODEL_SET_SDP_CONNECTION] = slot_entry<mg_model_set_sdp_connection_fn>(model_set_sdp_connection);
    table[MG_SLOT_MODEL_ADD_SDP_MEDIA] = slot_entry<mg_model_add_sdp_media_fn>(model_add_sdp_media);
    table[MG_SLOT_MODEL_ADD_SDP_PAYLOAD_TYPE] =
        slot_entry<mg_model_add_sdp_payload_type_fn>(model_add_sdp_payload_type);
    table[MG_SLOT_MODEL_SET_MID_TEXT] = slot_entry<mg_model_set_mid_text_fn>(model_set_mid_text);
}

}  // namespace mgdump::ops
