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
    using Table = std::map<uint32_t, mg_dissector_handle*>;

    // Binding the same key again replaces what it held.
    void bind(std::string_view table, uint32_t key, mg_dissector_handle* handle);
    // Removes the binding only when the key holds this very handle.
    void unbind(std::string_view table, uint32_t key, mg_dissector_handle* handle);
    mg_dissector_handle* lookup(std::string_view table, uint32_t key) const;
    // For lookups per packet: a table found once by name (null while it has
    // no bindings), valid as long as generation() stays the same.
    const Table* find_table(std::string_view table) const;
    static mg_dissector_handle* lookup(const Table* table, uint32_t key) {
        if (!table) return nullptr;
        auto entry = table->find(key);
        return entry == table->end() ? nullptr : entry->second;
    }
    uint64_t generation() const { return generation_; }
    // Every binding, sorted by table then key.
    std::vector<Binding> bindings() const;

private:
    std::map<std::string, Table, std::less<>> tables_;
    uint64_t generation_ = 0;  // counts the tables made
};

}  // namespace mgdump

#endif
