// Protocols, fields and subtrees registered by dissectors. Protocols and
// fields share one id space, so an item can carry either.
#ifndef MGDUMP_HOST_CORE_REGISTRY_H
#define MGDUMP_HOST_CORE_REGISTRY_H

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "mgdump/service_table.h"

namespace mgdump {

struct FieldInfo {
    int id;
    int protocol;       // the owning protocol's id (its own id for a protocol)
    bool is_protocol;
    std::string name;   // display name; for a protocol, its name
    std::string filter; // filter name
    std::string description;
    std::string short_name;  // protocols only
    int type = 0;
    int display = 0;
};

class Registry {
public:
    int register_protocol(std::string_view name, std::string_view short_name, std::string_view filter);
    void register_fields(int protocol, mg_field_record* records, int count);
    void register_subtrees(int* const* ids, int count);

    bool valid(int id) const { return id >= 0 && static_cast<std::size_t>(id) < entries_.size(); }
    const FieldInfo& entry(int id) const { return entries_[static_cast<std::size_t>(id)]; }
    const std::vector<FieldInfo>& entries() const { return entries_; }
    // -1 when no field or protocol has that filter name.
    int find(std::string_view filter) const;
    int subtree_count() const { return subtrees_; }

private:
    std::vector<FieldInfo> entries_;
    std::unordered_map<std::string, int> by_filter_;
    int subtrees_ = 0;
};

}  // namespace mgdump

#endif
