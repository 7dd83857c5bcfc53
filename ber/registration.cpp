// The binary encoding's protocol, fields and preferences.
#include "ber/ber.h"
#include "ber/names.h"
#include "plugin/megaco.h"
#include "plugin/services.h"

// The IDs stay at -1 until megaco_ber_register runs, and the walk hands them to the host with its
// items, so registration has to come first.
int megaco_ber_protocol = -1;
int megaco_ber_field_mid = -1;
int megaco_ber_field_name = -1;
int megaco_ber_field_sdp = -1;
int megaco_ber_field_unknown = -1;
int megaco_ber_field_malformed = -1;
int subtree_ber = -1;

uint32_t megaco_ber_udp_port = 2945;
uint32_t megaco_ber_tcp_port = 2945;
// The default splits an ID into three levels of 8 bits, 24 in all. The host is given this array's
// address and size, so the text has to fit in 32 bytes with its terminating null.
char megaco_ber_termid_levels[32] = "8/8/8";

namespace {

// The row count is taken with sizeof at registration, so a new row needs only its ID variable.
mg_field_record ber_fields[] = {
    MEGACO_FIELD(megaco_ber_field_mid, "Message ID", "megaco.ber.mid",
                 "The sender's mId, as the text encoding writes it"),
    MEGACO_FIELD(megaco_ber_field_name, "Package item", "megaco.ber.name",
                 "A package's property, event, signal or statistic, by name"),
    MEGACO_FIELD(megaco_ber_field_sdp, "SDP line", "megaco.ber.sdp",
                 "A Local or Remote property as the SDP line it stands for"),
    MEGACO_FIELD(megaco_ber_field_unknown, "Unknown extension addition", "megaco.ber.unknown",
                 "An element a later version of the module added"),
    MEGACO_FIELD(megaco_ber_field_malformed, "Malformed", "megaco.ber.malformed",
                 "Why the message cannot be read further"),
};

// The count of entries is passed to megaco_register_protocol as a plain 1, so a second subtree
// here needs that argument changed too.
int* const ber_subtrees[] = {&subtree_ber};

// Parses into a scratch array that is then dropped: this only judges the text, and
// megaco_ber_apply_preferences puts it to use.
int accepts_levels(const char* text) {
    int levels[megaco_max_levels];
    return megaco_parse_termid_levels(text, levels) > 0;
}

}  // namespace

// The preferences are registered by the address of their variables, which therefore have to
// outlive this call.
void megaco_ber_register(mg_pref_module* module) {
    megaco_ber_protocol =
        megaco_register_protocol("MEGACO binary encoding (BER)", "MEGACO/BER", "megaco.ber", ber_fields,
                                 sizeof ber_fields / sizeof ber_fields[0], ber_subtrees, 1);
    auto register_uint = megaco_service<mg_register_uint_preference_fn>(MG_SLOT_REGISTER_UINT_PREFERENCE);
    register_uint(module, "tcp.bin_port", "MEGACO Binary TCP Port", "Set the TCP port for MEGACO binary (BER) messages",
                  10, &megaco_ber_tcp_port);
    register_uint(module, "udp.bin_port", "MEGACO Binary UDP Port", "Set the UDP port for MEGACO binary (BER) messages",
                  10, &megaco_ber_udp_port);
    megaco_service<mg_register_string_preference_fn>(MG_SLOT_REGISTER_STRING_PREFERENCE)(
        module, "bin_termid_levels", "MEGACO Binary Termination ID Levels",
        "The bits of each level of a binary termination ID, most significant first", megaco_ber_termid_levels,
        sizeof megaco_ber_termid_levels, accepts_levels, "bits per level such as 8/8/8 (1 to 8 levels, 64 bits)");
}

// Needed after the text changes, since a new text in the buffer does not itself reach
// megaco_set_termid_levels.
void megaco_ber_apply_preferences() { megaco_set_termid_levels(megaco_ber_termid_levels); }
