// Protocols, fields and subtrees registered by dissectors. Protocols and
// fields share one id space, so an item can carry either.
#ifndef MGDUMP_HOST_CORE_REGISTRY_H
#define MGDUMP_HOST_CORE_REGISTRY_H

#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "mgdump/service_table.h"

namespace mgdump {

struct FieldInfo {
    int id;
    int protocol;  // the owning protocol's id (its own id for a protocol)
    bool is_protocol;
    std::string name;    // display name; for a protocol, its name
    std::string filter;  // filter name
    std::string description;
    std::string short_name;  // protocols only
    int type = 0;
    int display = 0;
    // What its number counts, for the host's own fields ("seconds"): the
    // detail tree says it after the value, and -Y takes a literal in any
    // unit of it (500ms).
    std::string unit;
};

// A protocol whose name or filter name is taken: a second copy of a
// plug-in would otherwise register everything twice.
class DuplicateProtocol : public std::runtime_error {
public:
    DuplicateProtocol(const std::string& what, int existing) : std::runtime_error(what), existing_(existing) {}
    int existing() const { return existing_; }

private:
    int existing_;
};

class Registry {
public:
    // Throws DuplicateProtocol when a protocol of that name or filter name exists.
    int register_protocol(std::string_view name, std::string_view short_name, std::string_view filter);
    void register_fields(int protocol, mg_field_record* records, int count);
    void register_subtrees(int* const* ids, int count);

    bool valid(int id) const { return id >= 0 && static_cast<std::size_t>(id) < entries_.size(); }
    const FieldInfo& entry(int id) const { return entries_[static_cast<std::size_t>(id)]; }
    void set_unit(int id, std::string unit) { entries_[static_cast<std::size_t>(id)].unit = std::move(unit); }
    const std::vector<FieldInfo>& entries() const { return entries_; }
    // -1 when no field or protocol has that filter name.
    int find(std::string_view filter) const;

    // What was registered up to now, to undo what a refused plug-in added.
    struct Mark {
        std::size_t entries;
        int subtrees;
    };
    Mark mark() const { return {entries_.size(), subtrees_}; }
    void roll_back(const Mark& mark);

private:
    std::vector<FieldInfo> entries_;
    std::unordered_map<std::string, int> by_filter_;
    int subtrees_ = 0;
};

}  // namespace mgdump

#endif
