// Descriptors shown as one item each, and the audit descriptor.
#include "descriptors/descriptors.h"
#include "dissect/scan.h"
#include "plugin/services.h"

void megaco_dissect_modem(mg_buffer*, mg_tree*, int, int) {}
void megaco_dissect_multiplex(mg_buffer*, mg_tree*, int, int) {}
void megaco_dissect_service_change(mg_buffer*, mg_tree*, int, int) {}
void megaco_dissect_statistics(mg_buffer*, mg_tree*, int, int) {}
void megaco_dissect_topology(mg_buffer*, mg_tree*, int, int) {}
void megaco_dissect_digit_map(mg_buffer*, mg_tree*, int, int) {}
void megaco_dissect_audit(mg_buffer*, mg_tree*, mg_packet_info*, int, int, int) {}
