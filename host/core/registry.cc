/*
 * Keeps protocols and fields in one vector, where an entry's id is its index, with a map from
 * filter name to id beside it; both grow together, and a mark taken before a registration lets
 * roll_back cut them to their earlier state.
 */
#include "host/core/registry.h"

namespace mgdump {

namespace {
std::string text_or_empty(const char* text) { return text ? std::string(text) : std::string(); }
}  // namespace

int Registry::register_protocol(std::string_view name, std::string_view short_name, std::string_view filter) {
    for (const auto& entry : entries_) {
        if (entry.is_protocol && (entry.filter == filter || entry.name == name))
            throw DuplicateProtocol(
                "protocol '" + std::string(filter) + "' (" + std::string(name) + ") is already registered", entry.id);
    }
    const int id = static_cast<int>(entries_.size());
    FieldInfo info;
    info.id = id;
    info.protocol = id;
    info.is_protocol = true;
    info.name = std::string(name);
    info.filter = std::string(filter);
    info.short_name = std::string(short_name);
    entries_.push_back(std::move(info));
    by_filter_.emplace(std::string(filter), id);
    return id;
}

void Registry::register_fields(int protocol, mg_field_record* records, int count) {
    for (int i = 0; i < count; ++i) {
        mg_field_record& record = records[i];
        const int id = static_cast<int>(entries_.size());
        FieldInfo info;
        info.id = id;
        info.protocol = protocol;
        info.is_protocol = false;
        info.name = text_or_empty(record.display_name);
        info.filter = text_or_empty(record.filter_name);
        info.description = text_or_empty(record.description);
        info.type = record.type;
        info.display = record.display;
        // emplace keeps a key that is already there, so of two fields with one filter name find
        // gives the first. It must run before the move below empties info.
        by_filter_.emplace(info.filter, id);
        entries_.push_back(std::move(info));
        if (record.id) *record.id = id;
    }
}

void Registry::register_subtrees(int* const* ids, int count) {
    for (int i = 0; i < count; ++i) {
        // A null slot still uses up a number, so the ids after it do not shift.
        if (ids[i]) *ids[i] = subtrees_;
        ++subtrees_;
    }
}

void Registry::roll_back(const Mark& mark) {
    // With mark.entries at 5, ids 5 and up are erased and 0 to 4 stay. Registration does not
    // replace an older id in the map, so this restores the names as they were at the mark.
    for (auto entry = by_filter_.begin(); entry != by_filter_.end();) {
        if (static_cast<std::size_t>(entry->second) >= mark.entries)
            entry = by_filter_.erase(entry);
        else
            ++entry;
    }
    entries_.resize(mark.entries);
    subtrees_ = mark.subtrees;
}

int Registry::find(std::string_view filter) const {
    auto found = by_filter_.find(std::string(filter));
    return found == by_filter_.end() ? -1 : found->second;
}

}  // namespace mgdump
