/*
 * Keeps a list of settings whose values live in variables the dissectors own: a registration
 * stores the pointer to the variable, and showing or setting a value goes through it, so the
 * variable must outlive its entry here. Text for a setting is looked up by full name, parsed
 * according to its kind and base, and only then written, so a refused text leaves the variable as
 * it was. Checking takes the same path without the write.
 */
#include "host/core/preferences.h"

#include <charconv>

#include "host/core/echoed_text.h"

namespace mgdump {

namespace {
std::string text_or_empty(const char* text) { return text ? std::string(text) : std::string(); }

// The whole text must be digits of the base: from_chars takes no plus sign, space or 0x prefix, so
// in base 16 "1F" gives 31, while "0x1F" stops at the x and is refused. A number past 32 bits,
// such as 4294967296, is refused through the error code.
std::optional<uint32_t> parse_uint(std::string_view text, int base) {
    if (text.empty()) return std::nullopt;
    uint32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<int> parse_bool(std::string_view text) {
    if (text == "TRUE" || text == "true" || text == "1") return 1;
    if (text == "FALSE" || text == "false" || text == "0") return 0;
    return std::nullopt;
}
}  // namespace

std::string Preference::value_text() const {
    if (kind == Kind::boolean) return *bool_value ? "TRUE" : "FALSE";
    if (kind == Kind::string) return string_value;
    return std::to_string(*uint_value);
}

// Each module is allocated on its own, so the returned pointer, which preferences keep, stays good
// as modules_ grows.
mg_pref_module* Preferences::register_module(int protocol, std::string name, mg_apply_fn apply) {
    modules_.push_back(std::make_unique<mg_pref_module>(mg_pref_module{protocol, std::move(name), apply}));
    return modules_.back().get();
}

void Preferences::register_uint(mg_pref_module* module, const char* name, const char* title, const char* description,
                                int base, uint32_t* variable) {
    Preference preference{module, text_or_empty(name), text_or_empty(title), text_or_empty(description),
                          Preference::Kind::uint};
    // Any base but 8 and 16 becomes 10, so from_chars is always given a base it accepts.
    preference.base = (base == 8 || base == 16) ? base : 10;
    preference.uint_value = variable;
    preferences_.push_back(std::move(preference));
}

void Preferences::register_bool(mg_pref_module* module, const char* name, const char* title, const char* description,
                                int* variable) {
    Preference preference{module, text_or_empty(name), text_or_empty(title), text_or_empty(description),
                          Preference::Kind::boolean};
    preference.bool_value = variable;
    preferences_.push_back(std::move(preference));
}

void Preferences::register_string(mg_pref_module* module, const char* name, const char* title, const char* description,
                                  char* variable, int size, int (*accepts)(const char*), const char* expected) {
    Preference preference{module, text_or_empty(name), text_or_empty(title), text_or_empty(description),
                          Preference::Kind::string};
    preference.string_value = variable;
    preference.string_size = size;
    preference.accepts = accepts;
    preference.expected = text_or_empty(expected);
    preferences_.push_back(std::move(preference));
}

// Compares in registration order, so of two preferences with the same full name the first is
// found. The pointer is good only until the next registration or roll-back, which may move or
// remove entries.
const Preference* Preferences::find(std::string_view full_name) const {
    for (const auto& preference : preferences_) {
        if (preference.full_name() == full_name) return &preference;
    }
    return nullptr;
}

namespace {
struct ParsedValue {
    uint32_t uint_value = 0;
    int bool_value = 0;
};

// A port preference ("udp.txt_port", "port") binds a dissector to a port:
// 0 or a number past 65535 would silently bind none.
bool is_port(const Preference& preference) {
    const std::string_view name = preference.name;
    if (name == "port") return true;
    // "udp.txt_port" passes, with '_' before "port"; "transport" has an 's' there and is taken as
    // an ordinary number.
    if (name.size() <= 5 || name.substr(name.size() - 4) != "port") return false;
    const char before = name[name.size() - 5];
    return before == '_' || before == '.';
}

// Returns the error message, or nothing when the value is accepted. For a string, parsed stays
// untouched: set copies the text itself.
std::optional<std::string> parse_value(const Preference& preference, std::string_view value, ParsedValue& parsed) {
    const auto bad = [&](const char* expected) {
        return "bad value '" + echoed_text(value) + "' for " + preference.full_name() + ": expected " + expected;
    };
    if (preference.kind == Preference::Kind::string) {
        // The dissector judges the value; the host keeps it within its buffer.
        const std::string text(value);
        // The terminating NUL needs a byte too, so a buffer of 8 takes at most 7 characters.
        // accepts comes last because it sees a C string and would miss whatever follows an
        // embedded NUL.
        if (text.size() >= static_cast<std::size_t>(preference.string_size) || text.find('\0') != std::string::npos ||
            (preference.accepts && !preference.accepts(text.c_str())))
            return bad(preference.expected.empty() ? "a shorter text" : preference.expected.c_str());
    } else if (preference.kind == Preference::Kind::boolean) {
        auto result = parse_bool(value);
        if (!result) return bad("TRUE or FALSE");
        parsed.bool_value = *result;
    } else if (is_port(preference)) {
        auto result = parse_uint(value, preference.base);
        if (!result || *result == 0 || *result > 65535) return bad("a port number from 1 to 65535");
        parsed.uint_value = *result;
    } else {
        auto result = parse_uint(value, preference.base);
        if (!result) return bad("an unsigned number");
        parsed.uint_value = *result;
    }
    return std::nullopt;
}
}  // namespace

Failure Preferences::check(std::string_view full_name, std::string_view value) const {
    const Preference* preference = find(full_name);
    if (!preference) return "unknown preference '" + echoed_text(full_name) + "'";
    ParsedValue parsed;
    return parse_value(*preference, value, parsed);
}

Failure Preferences::set(std::string_view full_name, std::string_view value) {
    const Preference* preference = find(full_name);
    if (!preference) return "unknown preference '" + echoed_text(full_name) + "'";
    ParsedValue parsed;
    if (auto error = parse_value(*preference, value, parsed)) return error;
    if (preference->kind == Preference::Kind::string) {
        // copy writes no terminator; parse_value has already refused a text that leaves no room
        // for one.
        value.copy(preference->string_value, value.size());
        preference->string_value[value.size()] = '\0';
    } else if (preference->kind == Preference::Kind::boolean)
        *preference->bool_value = parsed.bool_value;
    else
        *preference->uint_value = parsed.uint_value;
    return std::nullopt;
}

std::optional<std::pair<std::string, std::string>> split_preference_setting(std::string_view setting) {
    // module.name:value or module.name=value: names hold neither character,
    // so the first one ends the name and the value may hold both.
    const auto colon = setting.find_first_of(":=");
    if (colon == std::string_view::npos) return std::nullopt;
    // "udp.port:a=b" gives "udp.port" and "a=b". Either part may be empty; an empty name matches
    // no preference, as every full name holds a dot.
    return std::pair{std::string(setting.substr(0, colon)), std::string(setting.substr(colon + 1))};
}

}  // namespace mgdump
