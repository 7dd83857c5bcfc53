// Descriptors shown as one item each, and the audit descriptor.
#include "descriptors/descriptors.h"
#include "dissect/scan.h"
#include "plugin/services.h"

namespace {

// The descriptor's own text, keyword and body included.
void add_whole_descriptor(mg_buffer* buffer, mg_tree* tree, int field, int start, int length) {
    megaco_add_span_string(&host_add_string_item, tree, field, buffer, start, length);
}

}  // namespace

// The end is the descriptor's last byte, so a start of 10 and an end of 14 give 5 bytes.
void megaco_dissect_modem(mg_buffer* buffer, mg_tree* tree, int end, int start) {
    add_whole_descriptor(buffer, tree, megaco_field_modem, start, end - start + 1);
}

void megaco_dissect_multiplex(mg_buffer* buffer, mg_tree* tree, int end, int start) {
    add_whole_descriptor(buffer, tree, megaco_field_multiplex, start, end - start + 1);
}

void megaco_dissect_service_change(mg_buffer* buffer, mg_tree* tree, int end, int start) {
    add_whole_descriptor(buffer, tree, megaco_field_servicechange, start, end - start + 1);
}

// Also called by the media walk for a stream's own statistics, with the closing '}' as end.
void megaco_dissect_statistics(mg_buffer* buffer, mg_tree* tree, int end, int start) {
    add_whole_descriptor(buffer, tree, megaco_field_statistics, start, end - start + 1);
}

void megaco_dissect_topology(mg_buffer* buffer, mg_tree* tree, int end, int start) {
    add_whole_descriptor(buffer, tree, megaco_field_topology, start, end - start + 1);
}

// No + 1 here, as this end is exclusive: 10 to 14 gives 4 bytes.
void megaco_dissect_digit_map(mg_buffer* buffer, mg_tree* tree, int end, int start) {
    add_whole_descriptor(buffer, tree, megaco_field_digitmap, start, end - start);
}

// The depth is that of the walk that met this descriptor; the nested walk gets one more.
void megaco_dissect_audit(mg_buffer* buffer, mg_tree* tree, mg_packet_info* pinfo, int end, int start, int depth) {
    // Added before the depth check, so an audit met at depth 16 still shows its item but not its
    // contents.
    mg_item* audit = host_add_field_item(tree, megaco_field_audit, buffer, start, megaco_span_length(end - start + 1));
    mg_tree* audit_tree = host_open_subtree(audit, subtree_audit);
    // The nested walk is the plug-in's only recursion; its depth is bounded
    // so a message cannot exhaust the stack.
    if (depth + 1 > megaco_max_descriptor_depth) return;
    const int brace = megaco_find_byte_within(buffer, start, end, '{');
    // An audit without braces has nothing to walk.
    if (brace == -1) return;
    // Only blanks lie between the '{' and the closing '}' at end.
    if (skip_blanks_forward(buffer, brace + 1) == end) return;
    // The '{' itself is the start, because the walk looks for its first entry after that position.
    megaco_dissect_descriptors_at_depth(buffer, audit_tree, pinfo, brace, end, depth + 1);
}
