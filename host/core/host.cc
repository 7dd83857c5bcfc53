/*
 * Ties the registry, preferences, dissector tables, plug-ins and arena together and runs
 * dissectors over messages. load_plugins starts plug-ins in two passes, registration and then
 * hand-off; apply_preferences and the wanted-field calls set state that plug-ins work from.
 * dissect then builds one message's tree and model in the arena and turns an abandoned dissection
 * into a malformed result. Only one Host can be active at a time.
 */
#include "host/core/host.h"

#include <algorithm>
#include <stdexcept>

#include "host/core/echoed_text.h"
#include "host/core/errors.h"
#include "host/core/model_operations.h"
#include "host/core/operations.h"

namespace mgdump {

Host::Host() : service_table_(ops::make_service_table()) {
    // Throwing here means this object's destructor never runs, so the host that was already active
    // stays so.
    if (active_) throw std::logic_error("only one host may be active at a time");
    active_ = this;
}

Host::~Host() {
    if (active_ == this) active_ = nullptr;
}

void Host::no_active_host() { throw std::logic_error("no active host"); }

mg_dissector_handle* Host::new_handle(mg_dissect_fn dissect, int protocol, std::string name) {
    // Each handle is a heap object of its own, so the pointer returned stays valid as handles_
    // grows.
    handles_.push_back(std::make_unique<mg_dissector_handle>(mg_dissector_handle{dissect, protocol, std::move(name)}));
    return handles_.back().get();
}

mg_dissector_handle* Host::register_named_dissector(std::string name, mg_dissect_fn dissect, int protocol) {
    mg_dissector_handle* handle = new_handle(dissect, protocol, name);
    // The name can be moved only now, after the handle took its copy. Registering a name again
    // redirects find_dissector, while the older handle lives on in handles_.
    named_[std::move(name)] = handle;
    return handle;
}

mg_dissector_handle* Host::find_dissector(std::string_view name) const {
    auto found = named_.find(name);
    return found == named_.end() ? nullptr : found->second;
}

std::string Host::protocol_owner(int protocol) const {
    const auto owner = protocol_owners_.find(protocol);
    return owner == protocol_owners_.end() ? std::string("mgdump itself") : owner->second;
}

void Host::load_plugins(const std::vector<PluginDirectory>& directories, std::vector<std::string>& warnings) {
    // Plug-ins from earlier calls lie below this index and are not started a second time.
    const std::size_t before = plugins_.loaded().size();
    for (const auto& directory : directories) plugins_.load_directory(directory, warnings);
    const auto& loaded = plugins_.loaded();
    // All plug-ins register before any hands off, so each hand-off can find
    // what the others registered. One whose start-up fails is undone and
    // set aside: a half-registered module would be configured and used
    // half.
    for (std::size_t i = before; i < loaded.size();) {
        // Taken afresh for each plug-in, so undoing one keeps what those before it registered.
        const Registry::Mark registered = registry_.mark();
        const Preferences::Mark preferred = preferences_.mark();
        const DissectorTables tables = tables_;
        std::string refused;
        try {
            // The sized form also receives the number of service slots and may decline by
            // returning a reason; null means it accepted. The reason is plug-in text, hence
            // echoed_text.
            if (!loaded[i].init_sized) {
                loaded[i].init(service_table());
            } else if (const char* declined = loaded[i].init_sized(service_table(), MG_SERVICE_SLOTS)) {
                refused = "refusing " + loaded[i].path + ": " + echoed_text(declined, 200);
            }
        } catch (const DuplicateProtocol& duplicate) {
            refused =
                "refusing " + loaded[i].path + ": " + duplicate.what() + " by " + protocol_owner(duplicate.existing());
        } catch (const DissectionAbandoned& problem) {
            refused = loaded[i].path + ": start-up failed: " + problem.what();
        }
        // An empty refused stands for success. Protocols with ids from the mark onwards came from
        // this plug-in and are recorded under its path, which a later duplicate's message can then
        // name.
        if (refused.empty()) {
            for (std::size_t id = registered.entries; id < registry_.entries().size(); ++id)
                if (registry_.entry(static_cast<int>(id)).is_protocol)
                    protocol_owners_.emplace(static_cast<int>(id), loaded[i].path);
            ++i;
            continue;
        }
        warnings.push_back(refused);
        registry_.roll_back(registered);
        preferences_.roll_back(preferred);
        tables_ = tables;
        // i is not advanced: setting aside takes the plug-in out of the loaded list, so the next
        // one now stands at i.
        plugins_.set_aside(i);
    }
    for (std::size_t i = before; i < loaded.size(); ++i) {
        try {
            // A failure here is only reported; the plug-in stays loaded with what it has
            // registered, and the remaining hand-offs still run.
            loaded[i].reg_handoff();
        } catch (const DissectionAbandoned& problem) {
            warnings.push_back(loaded[i].path + ": hand-off failed: " + problem.what());
        }
    }
}

// Works in three steps: check every setting, store them all, then let each affected module apply
// its values. An error in the first step leaves the preferences unchanged.
Failure Host::apply_preferences(const std::vector<std::string>& settings) {
    std::vector<std::pair<std::string, std::string>> pending;
    for (const auto& setting : settings) {
        auto split = split_preference_setting(setting);
        if (!split)
            return "bad preference setting '" + echoed_text(setting) +
                   "': expected module.name:value or module.name=value";
        // Every value is checked before any is stored, so a bad one changes nothing.
        if (auto error = preferences_.check(split->first, split->second)) return error;
        pending.push_back(std::move(*split));
    }
    std::vector<mg_pref_module*> touched;
    for (const auto& [name, value] : pending) {
        preferences_.set(name, value);
        mg_pref_module* module = preferences_.find(name)->module;
        // A module with several changed settings is listed once, so its apply runs once, after all
        // values are stored.
        if (std::find(touched.begin(), touched.end(), module) == touched.end()) touched.push_back(module);
    }
    for (auto* module : touched) {
        if (!module->apply) continue;
        try {
            module->apply();
        } catch (const DissectionAbandoned& problem) {
            // Stops at the first failure: modules later in the list are not applied, though their
            // values are already stored.
            return "applying the " + module->name + " preferences failed: " + problem.what();
        }
    }
    return std::nullopt;
}

void Host::set_wanted_fields(const std::vector<int>& ids) {
    every_field_wanted_ = false;
    // Every registered id has a byte, so the plug-in can read its own.
    wanted_.assign(registry_.entries().size() + 1, 0);
    // The extra element keeps both vectors non-empty even with no ids registered.
    wanted_protocols_.assign(registry_.entries().size() + 1, 0);
    for (const int id : ids) {
        if (!registry_.valid(id)) continue;
        wanted_[static_cast<std::size_t>(id)] = 1;
        // The field's protocol is marked too, so one lookup tells whether anything in that
        // protocol is wanted.
        wanted_protocols_[static_cast<std::size_t>(registry_.entry(id).protocol)] = 1;
    }
}

void Host::want_every_field() {
    every_field_wanted_ = true;
    wanted_.clear();
    wanted_protocols_.clear();
}

// A null pointer with count 0 means every field is wanted; wanting none gives an array of zeros
// instead. The array is valid until the wanted set is next changed.
const uint8_t* Host::wanted_fields(int& count) const {
    if (every_field_wanted_) {
        count = 0;
        return nullptr;
    }
    count = static_cast<int>(wanted_.size());
    return wanted_.data();
}

// Overwrites whatever result held before. The tree and model it receives live in the arena, and
// data is kept as a pointer, so result is usable only until the arena is reset or those bytes go
// away.
void Host::dissect(mg_dissector_handle* handle, const uint8_t* data, int length, std::string_view transport,
                   bool with_tree, MessageResult& result) {
    result.columns.protocol.assign(transport);
    result.columns.info.clear();
    result.malformed = false;
    result.problem.clear();
    result.data = data;
    result.length = length;
    result.tree = nullptr;
    result.model = nullptr;
    mg_buffer* buffer = arena_.make<mg_buffer>(mg_buffer{data, length, length, 0});
    mg_tree* tree = nullptr;
    if (with_tree) {
        result.tree = arena_.make<mg_item>();
        result.tree->kind = mg_item_kind::root;
        result.tree->field = -1;
        // The root's tree handle refers back to the root item itself, so items added through it
        // hang directly below the root.
        result.tree->tree = mg_tree{result.tree, -1};
        tree = &result.tree->tree;
    }
    // The packet information's host part is the model being built.
    mg_model* model = nullptr;
    if (model_wanted_) {
        model = ops::new_model(arena_, handle->protocol, data, length);
        // Stored before the dissector runs, so a model built halfway is still reachable after a
        // failure.
        result.model = model->message;
    }
    // Lives on the stack for this one call, so a dissector must not keep its address. Null columns
    // tell it that no column text is needed.
    mg_packet_info info{model, columns_shown_ ? &result.columns : nullptr};
    try {
        handle->dissect(buffer, &info, tree);
    } catch (const DissectionAbandoned& problem) {
        // Whatever the dissector put into the tree, columns and model before giving up is kept.
        // Exceptions of other types pass through to the caller.
        result.malformed = true;
        result.problem = problem.what();
    }
}

}  // namespace mgdump
