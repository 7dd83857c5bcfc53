// The descriptor walk and one routine per descriptor kind. Every routine
// takes (buffer, tree, [packet information,] end, start): the end comes
// before the start. Ends are inclusive except where noted.
#ifndef MEGACO_DESCRIPTORS_DESCRIPTORS_H
#define MEGACO_DESCRIPTORS_DESCRIPTORS_H

#include "plugin/megaco.h"
#include "plugin/model.h"
#include "plugin/services.h"

// Audit descriptors nest by recursion of the walk; a command body is depth 1
// and no walk deeper than this is started.
constexpr int megaco_max_descriptor_depth = 16;

// Walks one descriptor list: the first entry begins at the first non-blank
// byte after start; end is the list's last position (its closing '}').
void megaco_dissect_descriptors(mg_buffer* buffer, mg_tree* tree, mg_packet_info* pinfo, int start, int end);

// Whether this message's descriptor walks may wait (see walk.cpp): asked
// once its model is known.
bool megaco_only_fields_outside_walks_wanted();
inline bool megaco_descriptor_walks_may_wait(const mg_packet_info* pinfo) {
    return !megaco_every_field_wanted() && pinfo->columns == nullptr && megaco_model == nullptr &&
           megaco_only_fields_outside_walks_wanted();
}

// walk.cpp: the same walk at a given nesting depth (the command body is 1).
void megaco_dissect_descriptors_at_depth(mg_buffer* buffer, mg_tree* tree, mg_packet_info* pinfo, int start, int end,
                                         int depth);

// single_value.cpp
void megaco_dissect_modem(mg_buffer* buffer, mg_tree* tree, int end, int start);
void megaco_dissect_multiplex(mg_buffer* buffer, mg_tree* tree, int end, int start);
void megaco_dissect_service_change(mg_buffer* buffer, mg_tree* tree, int end, int start);
void megaco_dissect_statistics(mg_buffer* buffer, mg_tree* tree, int end, int start);
void megaco_dissect_topology(mg_buffer* buffer, mg_tree* tree, int end, int start);
// end is exclusive: one past the last byte shown.
void megaco_dissect_digit_map(mg_buffer* buffer, mg_tree* tree, int end, int start);
void megaco_dissect_audit(mg_buffer* buffer, mg_tree* tree, mg_packet_info* pinfo, int end, int start, int depth);

// error.cpp
void megaco_dissect_error(mg_buffer* buffer, mg_tree* tree, int end, int start);

// media.cpp
void megaco_dissect_media(mg_buffer* buffer, mg_tree* tree, mg_packet_info* pinfo, int end, int start);
// The four sub-descriptor routines take the content's exclusive end.
void megaco_dissect_termination_state(mg_buffer* buffer, mg_tree* tree, int end, int start);
void megaco_dissect_local_control(mg_buffer* buffer, mg_tree* tree, int end, int start);
void megaco_dissect_local(mg_buffer* buffer, mg_tree* tree, mg_packet_info* pinfo, int end, int start);
void megaco_dissect_remote(mg_buffer* buffer, mg_tree* tree, mg_packet_info* pinfo, int end, int start);

// lists.cpp
void megaco_dissect_events(mg_buffer* buffer, mg_tree* tree, int end, int start);
void megaco_dissect_observed_events(mg_buffer* buffer, mg_tree* tree, int end, int start);
void megaco_dissect_signals(mg_buffer* buffer, mg_tree* tree, int end, int start);
void megaco_dissect_packages(mg_buffer* buffer, mg_tree* tree, int end, int start);

#endif
