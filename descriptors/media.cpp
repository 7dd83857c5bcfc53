// Media descriptors: streams, termination state, local control, and the
// Local and Remote session descriptions handed to the host's SDP dissector.
#include "descriptors/descriptors.h"
#include "dissect/scan.h"
#include "plugin/services.h"

void megaco_dissect_media(mg_buffer*, mg_tree*, mg_packet_info*, int, int) {}
void megaco_dissect_termination_state(mg_buffer*, mg_tree*, int, int) {}
void megaco_dissect_local_control(mg_buffer*, mg_tree*, int, int) {}
void megaco_dissect_local(mg_buffer*, mg_tree*, mg_packet_info*, int, int) {}
void megaco_dissect_remote(mg_buffer*, mg_tree*, mg_packet_info*, int, int) {}
