// Message-level dissection: the header and transaction, then the walk over
// contexts and commands.
#ifndef MEGACO_DISSECT_DISSECT_H
#define MEGACO_DISSECT_DISSECT_H

#include "plugin/megaco.h"

// Walks the contexts of one transaction body from position, the first
// non-blank byte after the transaction's '{'. short_form: the message
// header begins with '!', which decides how command names are shown.
void megaco_dissect_contexts(mg_buffer* buffer, mg_packet_info* pinfo, mg_tree* message_tree,
                             megaco_string_adder string_adder, bool short_form, int position);

#endif
