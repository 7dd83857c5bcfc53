// The binary encoding of MEGACO: BER of the MegacoMessage module, versions
// 1 to 3. A second protocol of this plug-in beside the text one: it shares
// the plug-in's service table, preference module and the fields both
// encodings carry (megaco.transid, megaco.command, ...), and adds its own
// under megaco.ber.
#ifndef MEGACO_BER_BER_H
#define MEGACO_BER_BER_H

#include <stdint.h>

#include "mgdump/service_table.h"

extern int megaco_ber_protocol;
extern int megaco_ber_field_mid;        // megaco.ber.mid
extern int megaco_ber_field_name;       // megaco.ber.name: a package item by name
extern int megaco_ber_field_sdp;        // megaco.ber.sdp: a Local or Remote property as its SDP line
extern int megaco_ber_field_unknown;    // megaco.ber.unknown: an extension addition this module does not know
extern int megaco_ber_field_malformed;  // megaco.ber.malformed
extern int subtree_ber;

extern uint32_t megaco_ber_udp_port;
extern uint32_t megaco_ber_tcp_port;
extern char megaco_ber_termid_levels[32];  // "8/8/8"

// Registers the protocol and its fields, and the port preferences on the
// plug-in's preference module.
void megaco_ber_register(mg_pref_module* module);
// Takes the preferences' values into use; part of the plug-in's hand-off.
void megaco_ber_apply_preferences();
void megaco_ber_dissect_message(mg_buffer* buffer, mg_packet_info* pinfo, mg_tree* tree);

// Whether a message is MEGACO text: "MEGACO" or '!' after optional blanks,
// ';' comment lines and an authentication header ("AU=..."). Reads at most up
// to the first byte that decides.
bool megaco_message_is_text(mg_buffer* buffer);

#endif
