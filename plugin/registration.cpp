// Entry points, the one-time registration and the port hand-off.
#include <cstdio>

#include "ber/ber.h"
#include "plugin/megaco.h"
#include "plugin/services.h"

// Stays -1 until megaco_register stores the host's id. plugin_init_sized tests for that value, so
// a second start refreshes the service table without registering everything again.
int megaco_protocol = -1;

// Field ids hold -1 until registration. Cast to unsigned, -1 exceeds any count, so
// megaco_field_wanted treats an unregistered field as unread whenever the host names the fields it
// wants.
int megaco_field_audit = -1;
int megaco_field_command_line = -1;
int megaco_field_command = -1;
int megaco_field_context = -1;
int megaco_field_digitmap = -1;
int megaco_field_error = -1;
int megaco_field_error_frame = -1;
int megaco_field_eventbuffercontrol = -1;
int megaco_field_events = -1;
int megaco_field_localdescriptor = -1;
int megaco_field_localcontroldescriptor = -1;
int megaco_field_media = -1;
int megaco_field_modem = -1;
int megaco_field_mode = -1;
int megaco_field_multiplex = -1;
int megaco_field_observedevents = -1;
int megaco_field_packagesdescriptor = -1;
int megaco_field_pkgdname = -1;
int megaco_field_remotedescriptor = -1;
int megaco_field_reservegroup = -1;
int megaco_field_reservevalue = -1;
int megaco_field_requestid = -1;
int megaco_field_servicechange = -1;
int megaco_field_servicestates = -1;
int megaco_field_signal = -1;
int megaco_field_statistics = -1;
int megaco_field_streamid = -1;
int megaco_field_termid = -1;
int megaco_field_terminationstate = -1;
int megaco_field_topology = -1;
int megaco_field_transaction = -1;
int megaco_field_transid = -1;
int megaco_field_version = -1;

// The host receives the addresses of these ids through subtree_catalogue, so a new one needs an
// entry there and a higher count in the static_assert below it.
int subtree_megaco = -1;
int subtree_command_line = -1;
int subtree_media = -1;
int subtree_termination_state = -1;
int subtree_remote = -1;
int subtree_local = -1;
int subtree_local_control = -1;
int subtree_audit = -1;
int subtree_events = -1;
int subtree_observed_events = -1;
int subtree_observed_event = -1;
int subtree_packages = -1;
int subtree_requested_event = -1;
int subtree_signals = -1;
int subtree_signal = -1;

// Registered as preferences by address, so the host can change them in place. A new port takes
// effect only when megaco_handoff next runs; until then the bound_ copies tell which ports are
// really in use.
uint32_t megaco_tcp_txt_port = 2944;
uint32_t megaco_udp_txt_port = 2944;
// Two independent switches, both on by default: turning one off does not turn the other on.
int megaco_display_raw_text = 1;
int megaco_display_dissect_tree = 1;

// Null until the first hand-off that is not declined, then looked up again at every later one.
mg_dissector_handle* megaco_sdp_handle = nullptr;

namespace {

// The text ports' handle and the binary ports' (and SCTP's, which both
// encodings share): each hands a message to the dissector of its encoding.
// On a text port only what cannot be text and begins as every MegacoMessage
// does (a SEQUENCE tag, which is the character '0') is binary, so text as it
// always was, damaged or not, stays with the text dissector.
mg_dissector_handle* message_handle = nullptr;
// Differs from shared_handle only in the protocol it is made for; both run dissect_on_binary_port.
mg_dissector_handle* binary_handle = nullptr;
mg_dissector_handle* shared_handle = nullptr;  // SCTP's: the text protocol's by name, as it always was
// The ports bound by the last hand-off, kept apart from the preferences because those may already
// hold new values when the old ports must be released. They are 0 before the first hand-off, which
// unbinds nothing.
uint32_t bound_tcp_port = 0;
uint32_t bound_udp_port = 0;
uint32_t bound_tcp_bin_port = 0;
uint32_t bound_udp_bin_port = 0;
int handoff_done = 0;

// Each message starts with no view of the previous one's buffers, and
// learns what the run reads.
void dissect_on_text_port(mg_buffer* buffer, mg_packet_info* pinfo, mg_tree* tree) {
    // Has to come before the first read of the buffer. Views are matched by buffer address, and
    // the host reuses memory, so a stale view could otherwise answer for this message. A null tree
    // also skips asking the host which fields are wanted.
    megaco_begin_message(tree != nullptr);
    // The length test comes first so that an empty message never asks for byte 0, which the host's
    // checked read would have to handle; it goes to the text dissector. A message opening with
    // "MEGACO/1" starts with 0x4D and is text, while one starting with 0x30 goes to the BER
    // dissector.
    if (host_buffer_length(buffer) > 0 && host_byte_at(buffer, 0) == 0x30)
        megaco_ber_dissect_message(buffer, pinfo, tree);
    else
        megaco_dissect_message(buffer, pinfo, tree);
}

// The default is the reverse of the text port's: whatever megaco_message_is_text does not accept
// goes to the BER dissector. Both binary_handle and shared_handle lead here.
void dissect_on_binary_port(mg_buffer* buffer, mg_packet_info* pinfo, mg_tree* tree) {
    megaco_begin_message(tree != nullptr);
    if (megaco_message_is_text(buffer))
        megaco_dissect_message(buffer, pinfo, tree);
    else
        megaco_ber_dissect_message(buffer, pinfo, tree);
}

// Descriptions are kept exactly as users have always seen them, trailing
// blanks and spellings included: filters and scripts match on them.
mg_field_record field_catalogue[] = {
    MEGACO_FIELD(megaco_field_audit, "Audit Descriptor", "megaco.audit", "Audit Descriptor of the megaco Command "),
    MEGACO_FIELD(megaco_field_command_line, "Command line", "megaco.command_line", "Commands of this message "),
    MEGACO_FIELD(megaco_field_command, "Command", "megaco.command", "Command of this message "),
    MEGACO_FIELD(megaco_field_context, "Context", "megaco.context", "Context ID of this massage "),
    MEGACO_FIELD(megaco_field_digitmap, "DigitMap Descriptor", "megaco.digitmap",
                 "DigitMap Descriptor of the megaco Command "),
    MEGACO_FIELD(megaco_field_error, "ERROR Descriptor", "megaco.error", "Error Descriptor of the megaco Command "),
    MEGACO_FIELD(megaco_field_error_frame, "ERROR frame", "megaco.error_frame", "Syntax error "),
    MEGACO_FIELD(megaco_field_eventbuffercontrol, "Event Buffer Control", "megaco.eventbuffercontrol",
                 "Event Buffer Control in Termination State Descriptor"),
    MEGACO_FIELD(megaco_field_events, "Events Descriptor", "megaco.events", "Events Descriptor of the megaco Command "),
    MEGACO_FIELD(megaco_field_localdescriptor, "Local Descriptor", "megaco.localdescriptor",
                 "Local Descriptor in Media Descriptor "),
    MEGACO_FIELD(megaco_field_localcontroldescriptor, "Local Control Descriptor", "megaco.localcontroldescriptor",
                 "Local Control Descriptor in Media Descriptor "),
    MEGACO_FIELD(megaco_field_media, "Media Descriptor", "megaco.media", "Media Descriptor of the megaco Command "),
    MEGACO_FIELD(megaco_field_modem, "Modem Descriptor", "megaco.modem", "Modem Descriptor of the megaco Command "),
    MEGACO_FIELD(megaco_field_mode, "Mode", "megaco.mode", "Mode  sendonly/receiveonly/inactive/loopback"),
    MEGACO_FIELD(megaco_field_multiplex, "Multiplex Descriptor", "megaco.multiplex",
                 "Multiplex Descriptor of the megaco Command "),
    MEGACO_FIELD(megaco_field_observedevents, "Observed Events Descriptor", "megaco.observedevents",
                 "Observed Events Descriptor of the megaco Command "),
    MEGACO_FIELD(megaco_field_packagesdescriptor, "Packages Descriptor", "megaco.packagesdescriptor",
                 "Packages Descriptor"),
    MEGACO_FIELD(megaco_field_pkgdname, "pkgdName", "megaco.pkgdname", "PackageName SLASH ItemID"),
    MEGACO_FIELD(megaco_field_remotedescriptor, "Remote Descriptor", "megaco.remotedescriptor",
                 "Remote Descriptor in Media Descriptor "),
    MEGACO_FIELD(megaco_field_reservegroup, "Reserve Group", "megaco.reservegroup", "Reserve Group on or off"),
    MEGACO_FIELD(megaco_field_reservevalue, "Reserve Value", "megaco.reservevalue", "Reserve Value on or off"),
    MEGACO_FIELD(megaco_field_requestid, "RequestID", "megaco.requestid",
                 "RequestID in Events or Observedevents Descriptor "),
    MEGACO_FIELD(megaco_field_servicechange, "Service Chnage Descriptor", "megaco.servicechange",
                 "Service Change Descriptor of the megaco Command "),
    MEGACO_FIELD(megaco_field_servicestates, "Service State", "megaco.servicestates",
                 "Service States in Termination State Descriptor"),
    MEGACO_FIELD(megaco_field_signal, "Signal Descriptor", "megaco.signal", "Signal Descriptor of the megaco Command "),
    MEGACO_FIELD(megaco_field_statistics, "Statistics Descriptor", "megaco.statistics",
                 "Statistics Descriptor of the megaco Command "),
    MEGACO_FIELD(megaco_field_streamid, "StreamID", "megaco.streamid", "StreamID in the Media Descriptor "),
    MEGACO_FIELD(megaco_field_termid, "Termination ID", "megaco.termid", "Termination ID of this Command "),
    MEGACO_FIELD(megaco_field_terminationstate, "Termination State Descriptor", "megaco.terminationstate",
                 "Termination State Descriptor in Media Descriptor "),
    MEGACO_FIELD(megaco_field_topology, "Topology Descriptor", "megaco.topology",
                 "Topology Descriptor of the megaco Command "),
    MEGACO_FIELD(megaco_field_transaction, "Transaction", "megaco.transaction", "Message Originator"),
    MEGACO_FIELD(megaco_field_transid, "Transaction ID", "megaco.transid", "Transaction ID of this message"),
    MEGACO_FIELD(megaco_field_version, "Version", "megaco.version", "Version"),
};

// The pointers are constant but the ints they point to are not, so the host can store an id
// through each entry.
int* const subtree_catalogue[] = {
    &subtree_megaco,          &subtree_command_line,    &subtree_media,          &subtree_termination_state,
    &subtree_remote,          &subtree_local,           &subtree_local_control,  &subtree_audit,
    &subtree_events,          &subtree_observed_events, &subtree_observed_event, &subtree_packages,
    &subtree_requested_event, &subtree_signals,         &subtree_signal,
};

constexpr int field_count = sizeof field_catalogue / sizeof field_catalogue[0];
constexpr int subtree_count = sizeof subtree_catalogue / sizeof subtree_catalogue[0];
// Stops the build when an id is added or dropped without its catalogue entry being counted again.
// An entry listed twice in place of another keeps the total at 33 and passes, so check the names
// as well.
static_assert(field_count == 33);
static_assert(subtree_count == 15);

// Set when a host's table lacks slots this plug-in calls: it then registers
// and binds nothing.
bool declined = false;

void bind(const char* table, uint32_t key, mg_dissector_handle* handle) {
    megaco_service<mg_bind_handle_fn>(MG_SLOT_BIND_HANDLE)(table, key, handle);
}

// Takes the key and handle of an earlier bind, which is why megaco_handoff passes the remembered
// ports here and not the current preferences.
void unbind(const char* table, uint32_t key, mg_dissector_handle* handle) {
    megaco_service<mg_unbind_handle_fn>(MG_SLOT_UNBIND_HANDLE)(table, key, handle);
}

}  // namespace

// The protocol comes first because its id is needed to register the fields; subtrees belong to no
// protocol. The parameters field_count and subtree_count hide the constants of the same names
// above, so the counts used here are the caller's.
int megaco_register_protocol(const char* name, const char* short_name, const char* filter_name, mg_field_record* fields,
                             int field_count, int* const* subtrees, int subtree_count) {
    const int protocol =
        megaco_service<mg_register_protocol_fn>(MG_SLOT_REGISTER_PROTOCOL)(name, short_name, filter_name);
    megaco_service<mg_register_fields_fn>(MG_SLOT_REGISTER_FIELDS)(protocol, fields, field_count);
    megaco_service<mg_register_subtrees_fn>(MG_SLOT_REGISTER_SUBTREES)(subtrees, subtree_count);
    return protocol;
}

// Calls the host through megaco_services, so the table must be copied before this runs. Each step
// feeds the next: the protocol id makes the preference module, and the module takes the
// preferences, including those of megaco_ber_register.
void megaco_register() {
    megaco_protocol = megaco_register_protocol("MEGACO", "MEGACO", "megaco", field_catalogue, field_count,
                                               subtree_catalogue, subtree_count);
    // The host is given megaco_handoff here as well as reaching it through plugin_reg_handoff, so
    // that function has to bear being run repeatedly.
    mg_pref_module* module = megaco_service<mg_register_preference_module_fn>(MG_SLOT_REGISTER_PREFERENCE_MODULE)(
        megaco_protocol, megaco_handoff);
    auto register_uint = megaco_service<mg_register_uint_preference_fn>(MG_SLOT_REGISTER_UINT_PREFERENCE);
    auto register_bool = megaco_service<mg_register_bool_preference_fn>(MG_SLOT_REGISTER_BOOL_PREFERENCE);
    register_uint(module, "tcp.txt_port", "MEGACO Text TCP Port", "Set the TCP port for MEGACO text messages", 10,
                  &megaco_tcp_txt_port);
    register_uint(module, "udp.txt_port", "MEGACO Text UDP Port", "Set the UDP port for MEGACO text messages", 10,
                  &megaco_udp_txt_port);
    register_bool(module, "display_raw_text", "Display raw text for MEGACO message",
                  "Specifies that the raw text of the MEGACO message should be displayed instead of (or in "
                  "addition to) the dissection tree",
                  &megaco_display_raw_text);
    register_bool(module, "display_dissect_tree", "Display tree dissection for MEGACO message",
                  "Specifies that the dissection tree of the MEGACO message should be displayed instead of (or in "
                  "addition to) the raw text",
                  &megaco_display_dissect_tree);
    megaco_ber_register(module);
}

// Brings the host's port tables in line with the preferences. The first run makes the handles;
// later runs release the old ports before binding the new. If the text TCP port goes from 2944 to
// 3000, bound_tcp_port still says 2944, so that is unbound, 3000 is remembered and then bound.
void megaco_handoff() {
    // After a refused start the copied table may still be all null pointers, and every call below
    // goes through it.
    if (declined) return;
    megaco_sdp_handle = megaco_service<mg_lookup_dissector_fn>(MG_SLOT_LOOKUP_DISSECTOR)("sdp");
    megaco_ber_apply_preferences();
    auto new_handle = megaco_service<mg_new_dissector_handle_fn>(MG_SLOT_NEW_DISSECTOR_HANDLE);
    // Handles are made once and reused, so an unbind on a later run names the very handle that was
    // bound.
    if (handoff_done == 0) {
        message_handle = new_handle(dissect_on_text_port, megaco_protocol);
        binary_handle = new_handle(dissect_on_binary_port, megaco_ber_protocol);
        shared_handle = new_handle(dissect_on_binary_port, megaco_protocol);
        handoff_done = 1;
    } else {
        // These must run before the bound_ variables are overwritten below, or the new ports would
        // be unbound and the old ones left in place.
        unbind("tcp.port", bound_tcp_bin_port, binary_handle);
        unbind("udp.port", bound_udp_bin_port, binary_handle);
        unbind("tcp.port", bound_tcp_port, message_handle);
        unbind("udp.port", bound_udp_port, message_handle);
    }
    // Remembered for the next hand-off's unbind calls. All four are set even when a port has not
    // changed, since each is unbound and bound again on every run.
    bound_tcp_port = megaco_tcp_txt_port;
    bound_udp_port = megaco_udp_txt_port;
    bound_tcp_bin_port = megaco_ber_tcp_port;
    bound_udp_bin_port = megaco_ber_udp_port;
    // The binary ports first: a text port set to the same number keeps its
    // text dissector, which still hands a binary message on.
    bind("tcp.port", megaco_ber_tcp_port, binary_handle);
    bind("udp.port", megaco_ber_udp_port, binary_handle);
    bind("tcp.port", megaco_tcp_txt_port, message_handle);
    bind("udp.port", megaco_udp_txt_port, message_handle);
    // The key is a constant and no preference moves it, so it has no remembered value and no
    // unbind; later runs repeat the same binding with the same handle.
    bind("sctp.ppi", 7, shared_handle);
}

extern "C" {

// A const at namespace scope has internal linkage in C++; the explicit extern is what lets the
// host find this symbol in the loaded library.
__attribute__((visibility("default"))) extern const char version[] = "0.0.2";

// A host that calls this says nothing of its table's size: it predates the
// sized start-up, and with it the slots this plug-in reads through. Reading
// them would run past its table, so the plug-in declines, in one line.
__attribute__((visibility("default"))) void plugin_init(const mg_service_fn*) {
    // Keeps a later plugin_reg_handoff from calling through a table that was never copied.
    declined = true;
    std::fputs(
        "megaco.so: not started: this host does not say how many service slots it has; this plug-in needs "
        "a host that does\n",
        stderr);
}

// Returns null when the plug-in has started, otherwise the reason it did not. A host with more
// slots than needed is accepted and the extra ones are ignored; one with fewer is refused before
// its table is read.
__attribute__((visibility("default"))) const char* plugin_init_sized(const mg_service_fn* table, int slots) {
    // Static so the returned pointer stays valid after the call; another refusal overwrites the
    // text. Both numbers at their longest still fit in 128 bytes.
    static char refusal[128];
    if (slots < MG_SERVICE_SLOTS) {
        declined = true;
        std::snprintf(refusal, sizeof refusal, "it needs a service table of %d slots, this host's has %d",
                      MG_SERVICE_SLOTS, slots);
        return refusal;
    }
    // Undoes an earlier refusal, so that megaco_handoff works again once a sufficient table is
    // given.
    declined = false;
    // Copied slot by slot, so later calls do not depend on the host keeping its array. This has to
    // precede megaco_register, which already calls through the copy.
    for (int slot = 0; slot < MG_SERVICE_SLOTS; ++slot) megaco_services[slot] = table[slot];
    if (megaco_protocol == -1) megaco_register();
    return nullptr;
}

// Expects plugin_init_sized to have succeeded first, because the handles carry protocol ids and
// are made through the copied table. After a refused start it does nothing.
__attribute__((visibility("default"))) void plugin_reg_handoff() { megaco_handoff(); }
}
