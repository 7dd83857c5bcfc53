// The operations that build a message's model (message_model.h), behind
// slots 210 to 229 of the service table and callable directly by the
// host's own dissectors (the SDP dissector fills the SDP facts). Each takes
// a null model and does nothing; none throws (spans outside the buffer are
// cut to it, see the service table's header).
#ifndef MGDUMP_HOST_CORE_MODEL_OPERATIONS_H
#define MGDUMP_HOST_CORE_MODEL_OPERATIONS_H

#include <array>

#include "host/core/arena.h"
#include "host/core/message_model.h"
#include "host/core/objects.h"

// The cursor over a model being built: the innermost open element of each
// level (null: none open).
struct mg_model {
    mgdump::MessageModel* message;
    mgdump::ModelTransaction* transaction;
    mgdump::ModelAction* action;
    mgdump::ModelCommand* command;
    mgdump::ModelSdp* sdp;
    mgdump::ModelSdpMedia* media;
    mgdump::ModelError* error;  // the latest, for its text
};

namespace mgdump::ops {

// A model for one message in arena, over the message's bytes.
mg_model* new_model(Arena& arena, int protocol, const uint8_t* data, int length);

mg_model* model_of(mg_packet_info* pinfo);
void model_set_version(mg_model* model, mg_buffer* buffer, int start, int length, uint32_t version);
void model_set_mid(mg_model* model, mg_buffer* buffer, int start, int length);
void model_set_mid_text(mg_model* model, mg_buffer* buffer, int start, int length, const char* text);
void model_begin_transaction(mg_model* model, mg_buffer* buffer, int start, int length, mg_transaction_kind kind);
void model_set_transaction_id(mg_model* model, mg_buffer* buffer, int start, int length, uint64_t id, int valid);
void model_set_segment(mg_model* model, mg_buffer* buffer, int start, int length, uint32_t number, int last);
void model_set_transaction_flags(mg_model* model, unsigned flags);
void model_add_acked_range(mg_model* model, mg_buffer* buffer, int start, int length, uint64_t first, uint64_t last,
                           int valid);
void model_begin_action(mg_model* model, mg_buffer* buffer, int start, int length, mg_context_kind kind,
                        uint64_t context, int valid);
void model_add_context_property(mg_model* model, mg_buffer* buffer, int start, int length,
                                mg_context_property property);
void model_begin_command(mg_model* model, mg_buffer* buffer, int start, int length, mg_command_kind command,
                         int name_start, int name_length, unsigned flags);
void model_end_command(mg_model* model);
void model_add_termination(mg_model* model, mg_buffer* buffer, int start, int length, const char* text);
void model_add_descriptor(mg_model* model, mg_descriptor_kind descriptor);
void model_add_error(mg_model* model, mg_buffer* buffer, int start, int length, uint32_t code, const char* meaning);
void model_set_error_text(mg_model* model, mg_buffer* buffer, int start, int length);
void model_begin_sdp(mg_model* model, mg_buffer* buffer, int start, int length, mg_sdp_role role);
void model_set_sdp_connection(mg_model* model, mg_buffer* buffer, int start, int length);
void model_add_sdp_media(mg_model* model, mg_buffer* buffer, int start, int length, uint32_t port, int valid);
void model_add_sdp_payload_type(mg_model* model, uint32_t payload_type);

// Puts the operations above into their slots.
void install_model_operations(std::array<mg_service_fn, MG_SERVICE_SLOTS>& table);

}  // namespace mgdump::ops

#endif
