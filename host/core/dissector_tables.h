// Dissector tables ("udp.port", "tcp.port", "sctp.ppi", ...): a key names the
// one handle that gets the payload.
#ifndef MGDUMP_HOST_CORE_DISSECTOR_TABLES_H
#define MGDUMP_HOST_CORE_DISSECTOR_TABLES_H

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/objects.h"

namespace mgdump {

struct Binding {
    std::string table;
    uint32_t key;
    mg_dissector_handle* handle;
};

class DissectorTables {
public:
    // Binding the same key again replaces what it held.
    void bind(std::string_view table, uint32_t key, mg_dissector_handle* handle);
    // Removes the binding only when the key holds this very handle.
    void unbind(std::string_view table, uint32_t key, mg_dissector_handle* handle);
    mg_dissector_handle* lookup(std::string_view table, uint32_t key) const;
    // Every binding, sorted by table then key.
    std::vector<Binding> bindings() const;

private:
    std::map<std::string, std::map<uint32_t, mg_dissector_handle*>, std::less<>> tables_;
};

}  // namespace mgdump

#endif
