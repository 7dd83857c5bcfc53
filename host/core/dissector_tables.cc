/*
 * Maps a table name and a numeric key to a handle, through a map of maps. Callers either look up
 * by name each time or keep the pointer from find_table and compare generation() to learn when to
 * fetch it again. The handles are only pointed to, not owned.
 */
#include "host/core/dissector_tables.h"

namespace mgdump {

void DissectorTables::bind(std::string_view table, uint32_t key, mg_dissector_handle* handle) {
    auto found = tables_.find(table);
    if (found == tables_.end()) {
        found = tables_.emplace(std::string(table), Table{}).first;
        // Only a new table counts, since that is when a null from find_table goes stale. Map nodes
        // do not move, so a kept pointer sees later key changes by itself.
        ++generation_;
    }
    found->second[key] = handle;
}

void DissectorTables::unbind(std::string_view table, uint32_t key, mg_dissector_handle* handle) {
    auto found = tables_.find(table);
    if (found == tables_.end()) return;
    auto entry = found->second.find(key);
    // The table stays even when its last key goes, so pointers from find_table remain valid.
    if (entry != found->second.end() && entry->second == handle) found->second.erase(entry);
}

mg_dissector_handle* DissectorTables::lookup(std::string_view table, uint32_t key) const {
    auto found = tables_.find(table);
    if (found == tables_.end()) return nullptr;
    auto entry = found->second.find(key);
    return entry == found->second.end() ? nullptr : entry->second;
}

const DissectorTables::Table* DissectorTables::find_table(std::string_view table) const {
    auto found = tables_.find(table);
    return found == tables_.end() ? nullptr : &found->second;
}

std::vector<Binding> DissectorTables::bindings() const {
    std::vector<Binding> all;
    for (const auto& [table, keys] : tables_) {
        for (const auto& [key, handle] : keys) all.push_back(Binding{table, key, handle});
    }
    return all;
}

}  // namespace mgdump
