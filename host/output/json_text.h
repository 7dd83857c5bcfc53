// JSON as the project writes it everywhere (-T json, -T jsonl, the
// statistics file, the report's data): one rule for a string's bytes, which
// may come from a capture and need not be UTF-8. Valid UTF-8 passes whole;
// quotes and backslashes are escaped; every control byte, DEL and every byte
// that is not part of valid UTF-8 becomes \u00NN, the character of the
// byte's value (so an invalid byte is kept, not replaced). The packet
// sinks reach the same rule through write_json_string (byte_output.h).
#ifndef MGDUMP_HOST_OUTPUT_JSON_TEXT_H
#define MGDUMP_HOST_OUTPUT_JSON_TEXT_H

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace mgdump {

// Where the JSON goes. Inside an HTML <script> element '<', '>' and '&'
// are written as \u003c, \u003e and \u0026 as well, so no string can end
// the element or open a comment in it.
enum class JsonPlace { document, html_script };

// The body of a JSON string (no quotes around it).
void append_json_string(std::string& out, std::string_view text, JsonPlace place = JsonPlace::document);

// A whole document: indent 2 lays it out as nlohmann's dump(2) does
// (numbers are written by it), a negative indent writes it on one line with
// no blanks. Strings and keys follow the rule above.
std::string json_text(const nlohmann::ordered_json& value, int indent, JsonPlace place = JsonPlace::document);

}  // namespace mgdump

#endif
