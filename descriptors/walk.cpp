// The walk over a descriptor list and the dispatch of each entry.
#include "descriptors/descriptors.h"
#include "dissect/scan.h"
#include "plugin/services.h"

void megaco_dissect_descriptors(mg_buffer* buffer, mg_tree* tree, mg_packet_info* pinfo, int start, int end) {
    megaco_dissect_descriptors_at_depth(buffer, tree, pinfo, start, end, 1);
}

void megaco_dissect_descriptors_at_depth(mg_buffer* buffer, mg_tree* tree, mg_packet_info* pinfo, int start, int end,
                                         int depth) {
    (void)buffer;
    (void)tree;
    (void)pinfo;
    (void)start;
    (void)end;
    (void)depth;
}
