/*
 * Turns an ordered_json value into text by walking it recursively and appending to a single
 * string. json_text starts the walk at depth 0, write_value handles layout and brackets, and keys
 * and strings go through append_json_string, so the byte rule and the place hold at every depth.
 * Other scalars are left to nlohmann's dump.
 */
#include "host/output/json_text.h"

#include "host/output/byte_output.h"

namespace mgdump {

void append_json_string(std::string& out, std::string_view text, JsonPlace place) {
    const std::size_t at = out.size();
    // Room for the longest result is made first, the encoder writes into it in place, and the
    // second resize cuts the string back to the end it returns.
    out.resize(at + json_string_room(text.size()));
    char* end = write_json_string(out.data() + at, bytes_of(text), text.size());
    out.resize(static_cast<std::size_t>(end - out.data()));
    if (place != JsonPlace::html_script) return;
    // The encoder passes these three only as themselves, never inside an
    // escape or a multi-byte sequence, so they can be replaced afterwards.
    if (out.find_first_of("<>&", at) == std::string::npos) return;
    std::string safe = out.substr(at);
    out.resize(at);
    for (const char c : safe) {
        if (c == '<')
            out += "\\u003c";
        else if (c == '>')
            out += "\\u003e";
        else if (c == '&')
            out += "\\u0026";
        else
            out += c;
    }
}

namespace {

void write_value(std::string& out, const nlohmann::ordered_json& value, int indent, int depth, JsonPlace place) {
    const bool open = indent >= 0;
    const auto newline = [&](int level) {
        if (!open) return;
        out += '\n';
        out.append(static_cast<std::size_t>(indent * level), ' ');
    };
    if (value.is_object()) {
        // An empty object returns before any newline, so it stays {} in an indented document too.
        if (value.empty()) {
            out += "{}";
            return;
        }
        out += '{';
        bool first = true;
        for (const auto& [key, member] : value.items()) {
            if (!first) out += ',';
            first = false;
            newline(depth + 1);
            out += '"';
            append_json_string(out, key, place);
            out += open ? "\": " : "\":";
            write_value(out, member, indent, depth + 1, place);
        }
        // The closing brace goes one level back from the members: at depth 1 with indent 2 they
        // get four blanks and the brace two.
        newline(depth);
        out += '}';
    } else if (value.is_array()) {
        if (value.empty()) {
            out += "[]";
            return;
        }
        out += '[';
        bool first = true;
        for (const auto& element : value) {
            if (!first) out += ',';
            first = false;
            newline(depth + 1);
            write_value(out, element, indent, depth + 1, place);
        }
        newline(depth);
        out += ']';
    } else if (value.is_string()) {
        out += '"';
        append_json_string(out, value.get_ref<const std::string&>(), place);
        out += '"';
    } else {
        // Numbers, booleans and null hold nothing from a capture.
        out += value.dump();
    }
}

}  // namespace

std::string json_text(const nlohmann::ordered_json& value, int indent, JsonPlace place) {
    std::string out;
    write_value(out, value, indent, 0, place);
    return out;
}

}  // namespace mgdump
