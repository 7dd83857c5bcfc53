// Preferences registered by dissectors: the host keeps where each value
// lives, edits it and runs the module's apply routine after a change.
#ifndef MGDUMP_HOST_CORE_PREFERENCES_H
#define MGDUMP_HOST_CORE_PREFERENCES_H

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/expected.h"
#include "host/core/objects.h"

namespace mgdump {

struct Preference {
    enum class Kind { uint, boolean, string };
    mg_pref_module* module;
    std::string name;  // within the module, e.g. "udp.txt_port"
    std::string title;
    std::string description;
    Kind kind;
    int base = 10;
    uint32_t* uint_value = nullptr;
    int* bool_value = nullptr;
    // A string: the dissector's buffer of string_size bytes, and its test of
    // a value; expected says what it takes.
    char* string_value = nullptr;
    int string_size = 0;
    int (*accepts)(const char* value) = nullptr;
    std::string expected = {};

    std::string full_name() const { return module->name + "." + name; }
    std::string value_text() const;
};

class Preferences {
public:
    mg_pref_module* register_module(int protocol, std::string name, mg_apply_fn apply);
    void register_uint(mg_pref_module* module, const char* name, const char* title, const char* description, int base,
                       uint32_t* variable);
    void register_bool(mg_pref_module* module, const char* name, const char* title, const char* description,
                       int* variable);
    void register_string(mg_pref_module* module, const char* name, const char* title, const char* description,
                         char* variable, int size, int (*accepts)(const char*), const char* expected);

    const std::vector<Preference>& all() const { return preferences_; }

    // What was registered up to now, to undo what a refused plug-in added.
    struct Mark {
        std::size_t modules;
        std::size_t preferences;
    };
    Mark mark() const { return {modules_.size(), preferences_.size()}; }
    void roll_back(const Mark& mark) {
        preferences_.erase(preferences_.begin() + static_cast<std::ptrdiff_t>(mark.preferences), preferences_.end());
        modules_.erase(modules_.begin() + static_cast<std::ptrdiff_t>(mark.modules), modules_.end());
    }
    const Preference* find(std::string_view full_name) const;

    // Whether the value would be accepted; the error message when not.
    Failure check(std::string_view full_name, std::string_view value) const;
    // Parses and stores a value without running the apply routine; returns
    // an error message, or nothing on success.
    Failure set(std::string_view full_name, std::string_view value);

private:
    std::vector<std::unique_ptr<mg_pref_module>> modules_;
    std::vector<Preference> preferences_;
};

// "module.name:value" or "module.name=value" split at the first of the two; nothing when there is neither.
std::optional<std::pair<std::string, std::string>> split_preference_setting(std::string_view setting);

}  // namespace mgdump

#endif
