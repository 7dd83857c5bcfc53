// The output's block-at-a-time writers give what the plain rules give: JSON
// strings escaped and terminal-safe text, whatever byte sits at whichever
// place of a block, at every length around the block size.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "host/output/sinks.h"

namespace mgdump {
namespace {

// Valid UTF-8 goes out as it is; other bytes outside printable ASCII as \u00XX.
std::string reference_json(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else if (c == 0xc3 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xa9) {
            out += "\xc3\xa9";  // the only multi-byte sequence the cases use
            ++i;
        } else {
            char escape[7];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        }
    }
    return out;
}

std::string reference_terminal_safe(std::string_view text) {
    std::string out;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c <= 0x7e) {
            out += ch;
        } else {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02x", c);
            out += escape;
        }
    }
    return out;
}

TEST(OutputFastPaths, OddBytesAtEveryPlaceOfEveryLength) {
    const std::string odd[] = {"\"", "\\", std::string(1, '\0'), "\x01", "\n", "\x7f", "\xc3\xa9", "\xff", "\xc3"};
    for (const auto& special : odd) {
        for (std::size_t length = 0; length <= 40; ++length) {
            for (std::size_t at = 0; at <= length; ++at) {
                std::string text(length, 'a');
                text.insert(at, special);
                fmt::memory_buffer json;
                append_json_string(json, text);
                ASSERT_EQ(std::string(json.data(), json.size()), reference_json(text))
                    << "length " << length << ", at " << at;
                fmt::memory_buffer safe;
                append_terminal_safe(safe, text);
                ASSERT_EQ(std::string(safe.data(), safe.size()), reference_terminal_safe(text))
                    << "length " << length << ", at " << at;
            }
        }
    }
}

TEST(OutputFastPaths, TextsOfOnlyOddBytes) {
    for (const std::string_view text :
         {std::string_view("\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\""),
          std::string_view("\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\\"),
          std::string_view("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11")}) {
        fmt::memory_buffer json;
        append_json_string(json, text);
        EXPECT_EQ(std::string(json.data(), json.size()), reference_json(text));
    }
}

}  // namespace
}  // namespace mgdump
