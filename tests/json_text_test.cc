#include "host/output/json_text.h"

#include <gtest/gtest.h>

#include <string>

namespace mgdump {
namespace {

using Json = nlohmann::ordered_json;

// The one rule for text from a capture, in a document and inside the
// report's script element.
TEST(JsonText, OneRuleForCaptureText) {
    struct Case {
        std::string text, document, script;
    } cases[] = {
        {"Add=A4444", "Add=A4444", "Add=A4444"},
        {"a\"b\\c", "a\\\"b\\\\c", "a\\\"b\\\\c"},
        {"l1\r\n\t\x7f", "l1\\u000d\\u000a\\u0009\\u007f", "l1\\u000d\\u000a\\u0009\\u007f"},
        {"caf\xc3\xa9", "caf\xc3\xa9", "caf\xc3\xa9"},
        // A byte that is no part of valid UTF-8 is kept as the character of its value.
        {"caf\xe9!", "caf\\u00e9!", "caf\\u00e9!"},
        {"\xe2\x80\xa8", "\xe2\x80\xa8", "\xe2\x80\xa8"},
        {"</script><!--&", "</script><!--&", "\\u003c/script\\u003e\\u003c!--\\u0026"},
    };
    for (const auto& c : cases) {
        std::string document, script;
        append_json_string(document, c.text);
        append_json_string(script, c.text, JsonPlace::html_script);
        EXPECT_EQ(document, c.document) << c.text;
        EXPECT_EQ(script, c.script) << c.text;
    }
}

// The statistics file kept its layout when it moved to this writer: on
// valid, printable text the two agree byte for byte.
TEST(JsonText, LaysOutAsTheLibraryDoes) {
    Json document = {{"version", 1},
                     {"source", "caf\xc3\xa9.pcap"},
                     {"window_seconds", 0.25},
                     {"big", 18446744073709551615ull},
                     {"negative", -3},
                     {"flags", {true, false, nullptr}},
                     {"empty_object", Json::object()},
                     {"empty_array", Json::array()},
                     {"rows", {{{"command", "Add"}, {"buckets", {{3, 7}, {4, 1}}}}, Json::object()}}};
    EXPECT_EQ(json_text(document, 2), document.dump(2));
    EXPECT_EQ(json_text(document, -1), document.dump());
}

TEST(JsonText, InvalidUtf8IsKeptNotReplaced) {
    const Json document = {{"id", "x\xff"}};
    EXPECT_EQ(json_text(document, -1), "{\"id\":\"x\\u00ff\"}");
    EXPECT_EQ(Json::parse(json_text(document, -1))["id"], "x\xc3\xbf");
}

}  // namespace
}  // namespace mgdump
