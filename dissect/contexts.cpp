// The walk over the contexts and commands of one transaction body.
#include "descriptors/descriptors.h"
#include "dissect/dissect.h"
#include "dissect/scan.h"
#include "plugin/services.h"

void megaco_dissect_contexts(mg_buffer* buffer, mg_packet_info* pinfo, mg_tree* message_tree,
                             megaco_string_adder string_adder, int position) {
    (void)buffer;
    (void)pinfo;
    (void)message_tree;
    (void)string_adder;
    (void)position;
}
