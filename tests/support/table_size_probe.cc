// A plug-in of one protocol and nothing else, built twice: as one written
// before the sized start-up (plugin_init only) and, with
// PROBE_NEEDED_SLOTS, as one that needs more slots than a host may have.
#include "mgdump/service_table.h"

namespace {
void register_probe(const mg_service_fn* table) {
    reinterpret_cast<mg_register_protocol_fn>(table[MG_SLOT_REGISTER_PROTOCOL])("Table Size Probe", "PROBE", "probe");
}
}  // namespace

extern "C" {
extern const char version[];
const char version[] = "0.0.1";
void plugin_reg_handoff() {}

#ifdef PROBE_NEEDED_SLOTS
void plugin_init(const mg_service_fn*) {}
const char* plugin_init_sized(const mg_service_fn* table, int slots) {
    if (slots < PROBE_NEEDED_SLOTS) return "it needs a bigger table\x1b";
    register_probe(table);
    return nullptr;
}
#else
void plugin_init(const mg_service_fn* table) { register_probe(table); }
#endif
}
