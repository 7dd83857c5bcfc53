// Output formats through the real binary: JSON Lines, and fields quoted as
// CSV so that a CSV reader gets every row as wide as the header.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/run_program.h"

namespace mgdump::testing {
namespace {

const std::string traffic = corpus_path("captures/traffic_udp2944.pcap");
const std::string sample = std::string(MGDUMP_TEST_SOURCE_DIR) + "/samples/megaco_sample.pcap";

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(JsonLines, TheArraysObjectsOneALine) {
    for (const auto& capture : {traffic, sample}) {
        const auto array = run_mgdump({"-r", capture, "-T", "json"});
        const auto lines = run_mgdump({"-r", capture, "-T", "jsonl"});
        ASSERT_EQ(array.exit_code, 0) << array.err;
        ASSERT_EQ(lines.exit_code, 0) << lines.err;
        ASSERT_FALSE(lines.out.empty());
        EXPECT_EQ(lines.out.back(), '\n');
        const auto objects = nlohmann::json::parse(array.out);
        const auto each = lines_of(lines.out);
        ASSERT_EQ(each.size(), objects.size()) << capture;
        for (std::size_t i = 0; i < each.size(); ++i) EXPECT_EQ(nlohmann::json::parse(each[i]), objects[i]);
    }
    // No frame shown: no line at all, where an array is [].
    const auto none = run_mgdump({"-r", sample, "-T", "jsonl", "udp port 9"});
    EXPECT_EQ(none.exit_code, 0) << none.err;
    EXPECT_EQ(none.out, "");
}

// Rows of RFC 4180 text with `quote` as the quote character; a quoted
// value may hold the separator, doubled quotes and line ends.
std::vector<std::vector<std::string>> read_csv(const std::string& text, char separator, char quote) {
    std::vector<std::vector<std::string>> rows(1);
    std::string value;
    bool quoted = false, was_quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c != quote) {
                value += c;
            } else if (i + 1 < text.size() && text[i + 1] == quote) {
                value += quote;
                ++i;
            } else {
                quoted = false;
            }
        } else if (c == quote && value.empty() && !was_quoted) {
            quoted = was_quoted = true;
        } else if (c == separator || c == '\n') {
            rows.back().push_back(value);
            value.clear();
            was_quoted = false;
            if (c == '\n') rows.emplace_back();
        } else {
            EXPECT_FALSE(was_quoted) << "text after a closing quote in row " << rows.size();
            value += c;
        }
    }
    EXPECT_FALSE(quoted) << "a quote left open";
    if (rows.back().empty()) rows.pop_back();
    return rows;
}

TEST(FieldsQuoting, ACsvReaderGetsEveryRowAsWideAsTheHeader) {
    // Service change and error descriptors hold commas and quotes, several
    // commands a message are joined by the occurrence separator.
    const std::vector<std::string> fields = {"frame.number", "megaco.command", "megaco.termid", "megaco.servicechange",
                                             "megaco.error"};
    std::vector<std::string> arguments = {"-r", traffic, "-T", "fields", "-E", "header=y"};
    for (const auto& field : fields) arguments.insert(arguments.end(), {"-e", field});
    // The values themselves, from the tab-separated output none of them holds a tab in.
    const auto plain = run_mgdump(arguments);
    ASSERT_EQ(plain.exit_code, 0) << plain.err;
    const auto expected = read_csv(plain.out, '\t', '\0');

    struct Case {
        std::string quote;
        char quote_char;
        std::string separator;
        char separator_char;
    };
    for (const Case& c :
         {Case{"d", '"', ",", ','}, Case{"s", '\'', ",", ','}, Case{"d", '"', "=", '='}, Case{"d", '"', "/t", '\t'}}) {
        auto quoted = arguments;
        quoted.insert(quoted.end(), {"-E", "quote=" + c.quote, "-E", "separator=" + c.separator});
        const auto result = run_mgdump(quoted);
        ASSERT_EQ(result.exit_code, 0) << result.err;
        const auto rows = read_csv(result.out, c.separator_char, c.quote_char);
        ASSERT_EQ(rows.size(), expected.size()) << "quote=" << c.quote << " separator=" << c.separator;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            ASSERT_EQ(rows[i].size(), fields.size()) << "row " << i << " quote=" << c.quote;
            EXPECT_EQ(rows[i], expected[i]) << "row " << i << " quote=" << c.quote;
        }
    }
    // Without quoting, commas inside values break the rows apart.
    auto unquoted = arguments;
    unquoted.insert(unquoted.end(), {"-E", "separator=,"});
    const auto broken = read_csv(run_mgdump(unquoted).out, ',', '\0');
    std::size_t wrong = 0;
    for (const auto& row : broken) wrong += row.size() != fields.size();
    EXPECT_GT(wrong, 0u);
}

TEST(FieldsQuoting, BadQuoteSettingIsRefused) {
    const auto result = run_mgdump({"-r", sample, "-T", "fields", "-e", "frame.number", "-E", "quote=x"});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err, "mgdump: bad -E quote value 'x': expected d, s or n\n");
    EXPECT_EQ(result.out, "");
}

}  // namespace
}  // namespace mgdump::testing
