// Registration results and preferences of the MEGACO plug-in: written at
// start-up and by the host's preference handling, read by the dissection.
#ifndef MEGACO_PLUGIN_MEGACO_H
#define MEGACO_PLUGIN_MEGACO_H

#include <stdint.h>

#include "mgdump/service_table.h"

extern int megaco_protocol;

// Field ids, one per filter field, in registration order.
extern int megaco_field_audit;                   // megaco.audit
extern int megaco_field_command_line;            // megaco.command_line
extern int megaco_field_command;                 // megaco.command
extern int megaco_field_context;                 // megaco.context
extern int megaco_field_digitmap;                // megaco.digitmap
extern int megaco_field_error;                   // megaco.error
extern int megaco_field_error_frame;             // megaco.error_frame
extern int megaco_field_eventbuffercontrol;      // megaco.eventbuffercontrol
extern int megaco_field_events;                  // megaco.events
extern int megaco_field_localdescriptor;         // megaco.localdescriptor
extern int megaco_field_localcontroldescriptor;  // megaco.localcontroldescriptor
extern int megaco_field_media;                   // megaco.media
extern int megaco_field_modem;                   // megaco.modem
extern int megaco_field_mode;                    // megaco.mode
extern int megaco_field_multiplex;               // megaco.multiplex
extern int megaco_field_observedevents;          // megaco.observedevents
extern int megaco_field_packagesdescriptor;      // megaco.packagesdescriptor
extern int megaco_field_pkgdname;                // megaco.pkgdname
extern int megaco_field_remotedescriptor;        // megaco.remotedescriptor
extern int megaco_field_reservegroup;            // megaco.reservegroup
extern int megaco_field_reservevalue;            // megaco.reservevalue
extern int megaco_field_requestid;               // megaco.requestid
extern int megaco_field_servicechange;           // megaco.servicechange
extern int megaco_field_servicestates;           // megaco.servicestates
extern int megaco_field_signal;                  // megaco.signal
extern int megaco_field_statistics;              // megaco.statistics
extern int megaco_field_streamid;                // megaco.streamid
extern int megaco_field_termid;                  // megaco.termid
extern int megaco_field_terminationstate;        // megaco.terminationstate
extern int megaco_field_topology;                // megaco.topology
extern int megaco_field_transaction;             // megaco.transaction
extern int megaco_field_transid;                 // megaco.transid
extern int megaco_field_version;                 // megaco.version

extern int subtree_megaco;
extern int subtree_command_line;
extern int subtree_media;
extern int subtree_termination_state;
extern int subtree_remote;
extern int subtree_local;
extern int subtree_local_control;
extern int subtree_audit;
extern int subtree_events;
extern int subtree_observed_events;
extern int subtree_observed_event;
extern int subtree_packages;
extern int subtree_requested_event;
extern int subtree_signals;
extern int subtree_signal;

extern uint32_t megaco_tcp_txt_port;
extern uint32_t megaco_udp_txt_port;
extern int megaco_display_raw_text;
extern int megaco_display_dissect_tree;

// The host's SDP dissector, or null when the host has none.
extern mg_dissector_handle* megaco_sdp_handle;

// add_string_item or add_hidden_string_item, chosen once per message.
typedef mg_add_string_item_fn megaco_string_adder;

// One entry of a field catalogue: every field the plug-in registers, of
// either encoding, is a string shown as it is.
#define MEGACO_FIELD(id, name, filter, description) \
    { &id, name, filter, MG_FIELD_TYPE_STRING, MG_FIELD_DISPLAY_DEFAULT, 0, 0, description, 0, 0, 0, 0, 0 }

// Registers a protocol, its field catalogue and its subtrees; returns the
// protocol's id. Both encodings register through it.
int megaco_register_protocol(const char* name, const char* short_name, const char* filter_name, mg_field_record* fields,
                             int field_count, int* const* subtrees, int subtree_count);

void megaco_register();
void megaco_handoff();
void megaco_dissect_message(mg_buffer* buffer, mg_packet_info* pinfo, mg_tree* tree);

#endif
