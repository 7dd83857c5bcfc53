// Error descriptors in all three places they stand: the hidden code, the
// descriptor as written, the meaning of known codes, and the end each
// caller hands over.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "tests/support/megaco_fixture.h"

namespace mgdump::testing {
namespace {

// Errors inside a command body come after this command line.
constexpr const char* command_header =
    "string megaco.context [22,1] \"1\"\n"
    "field megaco.command_line [24,4] \"A=t1\"\n"
    "  string megaco.command [24,1] \"Add\"\n"
    "  string megaco.termid [26,2] \"t1\"\n";

struct ErrorCase {
    const char* name;
    const char* message;
    bool malformed;
    bool in_command;    // items follow command_header
    const char* items;  // body_items of the tree, after command_header when in_command
};

const ErrorCase error_cases[] = {
    {"code_text_and_meaning", "!/1 [1.1.1.1]:1 P=1{C=1{A=t1{Error=400{\"Bad\"}}}}", false, true,
     "  string megaco.error [35,3] \"400\" hidden\n"
     "  string megaco.error [29,16] \"Error=400{\"Bad\"}\"\n"
     "  string megaco.error [35,3] \"Bad Request\"\n"},
    {"blanks_after_equals_passed_over", "!/1 [1.1.1.1]:1 P=1{C=1{A=t1{ERROR = 510}}}", false, true,
     "  string megaco.error [37,3] \"510\" hidden\n"
     "  string megaco.error [29,11] \"ERROR = 510\"\n"
     "  string megaco.error [37,3] \"Insufficient resources\"\n"},
    {"last_code_of_the_table", "!/1 [1.1.1.1]:1 P=1{C=1{A=t1{ER=581}}}", false, true,
     "  string megaco.error [32,3] \"581\" hidden\n"
     "  string megaco.error [29,6] \"ER=581\"\n"
     "  string megaco.error [32,3] \"Does Not Exist\"\n"},
    // Unknown codes, a non-digit, a first digit outside 4 and 5, and a
    // two-digit code whose three bytes take in the '}'.
    {"codes_without_meaning", "!/1 [1.1.1.1]:1 P=1{C=1{A=t1{ER=404,ER=511,ER=4a0,ER=600,ER=40}}}}", false, true,
     "  string megaco.error [32,3] \"404\" hidden\n"
     "  string megaco.error [29,6] \"ER=404\"\n"
     "  string megaco.error [39,3] \"511\" hidden\n"
     "  string megaco.error [36,6] \"ER=511\"\n"
     "  string megaco.error [46,3] \"4a0\" hidden\n"
     "  string megaco.error [43,6] \"ER=4a0\"\n"
     "  string megaco.error [53,3] \"600\" hidden\n"
     "  string megaco.error [50,6] \"ER=600\"\n"
     "  string megaco.error [60,3] \"40}\" hidden\n"
     "  string megaco.error [57,5] \"ER=40\"\n"},
    // A carriage return is a blank, like the line feed after it.
    {"carriage_return_before_code", "!/1 [1.1.1.1]:1 P=1{C=1{A=t1{ER=\r\n501}}}", false, true,
     "  string megaco.error [34,3] \"501\" hidden\n"
     "  string megaco.error [29,8] \"ER=\\r\\n501\"\n"
     "  string megaco.error [34,3] \"Not Implemented\"\n"},
    {"no_equals_sign", "!/1 [1.1.1.1]:1 P=1{C=1{A=t1{ER{x}}}}", false, true,
     "  string megaco.error [29,5] \"ER{x}\"\n"},
    // The code would lie after the descriptor's end (on 'TP'): not taken.
    {"equals_sign_last", "!/1 [1.1.1.1]:1 P=1{C=1{A=t1{ER= ,TP}}}", false, true,
     "  string megaco.error [29,3] \"ER=\"\n"
     "  string megaco.topology [34,2] \"TP\"\n"},
    // A ';' comment belongs to the descriptor up to the next '}'; its ',' starts no entry.
    {"comment_after_descriptor", "!/1 [1.1.1.1]:1 P=1{C=1{A=t1{ER=400{\"x\"} ; why, because\n}}}", false, true,
     "  string megaco.error [32,3] \"400\" hidden\n"
     "  string megaco.error [29,26] \"ER=400{\"x\"} ; why, because\"\n"
     "  string megaco.error [32,3] \"Bad Request\"\n"},
    // A comment with no '}' after it: the end lies before the start, so an
    // empty descriptor item.
    {"comment_without_closing_brace", "!/1 [1.1.1.1]:1 P=1{C=1{ER=401{x} ;c", false, false,
     "string megaco.context [22,1] \"1\"\n"
     "field megaco.command_line [24,6] \"ER=401\"\n"
     "  string megaco.error [24,0] \"\"\n"},
    // Transaction-level: the end is the first of the two closing braces...
    {"transaction_level", "!/1 [1.1.1.1]:1 P=1{ER=401{x}}", false, false,
     "string megaco.error [23,3] \"401\" hidden\n"
     "string megaco.error [20,9] \"ER=401{x}\"\n"
     "string megaco.error [23,3] \"Protocol Error\"\n"},
    // ...or the second, with a line feed between them.
    {"transaction_level_line_feed", "!/1 [1.1.1.1]:1 P=1{ER=401{x}\n}", false, false,
     "string megaco.error [23,3] \"401\" hidden\n"
     "string megaco.error [20,11] \"ER=401{x}\\n}\"\n"
     "string megaco.error [23,3] \"Protocol Error\"\n"},
    // Message-level: the descriptor runs to the message's last byte.
    {"message_level", "!/1 [1.1.1.1]:1 ER=400{\"x\"} ", false, false,
     "string megaco.error [19,3] \"400\" hidden\n"
     "string megaco.error [16,12] \"ER=400{\"x\"} \"\n"
     "string megaco.error [19,3] \"Bad Request\"\n"},
    // Codes cut off by the end of the message: the host abandons it and the
    // error adds nothing.
    {"message_level_code_cut_off", "!/1 [1.1.1.1]:1 ER=4{", true, false, ""},
    {"command_code_cut_off", "!/1 [1.1.1.1]:1 P=1{C=1{A=t1{ER=4}", true, true, ""},
};

void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.name; }

class ErrorDescriptorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ErrorDescriptorTest, Items) {
    const ErrorCase& c = GetParam();
    const Dissected d = dissect(c.message);
    EXPECT_EQ(d.malformed, c.malformed) << d.problem;
    const std::string expected = std::string(c.in_command ? command_header : "") + c.items;
    EXPECT_EQ(body_items(d.tree), expected) << d.tree;
}

INSTANTIATE_TEST_SUITE_P(Descriptors, ErrorDescriptorTest, ::testing::ValuesIn(error_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Exactly these 52 of the thousand three-digit codes have a meaning.
TEST(ErrorDescriptorTest, CodeTableHasExactlyTheFiftyTwoCodes) {
    const std::set<std::string> known = {"400", "401", "402", "403", "406", "410", "411", "412", "421", "422", "430",
                                         "431", "432", "433", "440", "441", "442", "443", "444", "445", "446", "447",
                                         "448", "450", "451", "452", "453", "454", "455", "456", "471", "500", "501",
                                         "502", "503", "504", "505", "510", "512", "513", "514", "515", "517", "518",
                                         "519", "520", "521", "526", "529", "530", "531", "581"};
    ASSERT_EQ(known.size(), 52u);
    std::set<std::string> with_meaning;
    for (int value = 0; value < 1000; ++value) {
        char code[4];
        std::snprintf(code, sizeof code, "%03d", value);
        const Dissected d = dissect(std::string("!/1 [1.1.1.1]:1 ER=") + code + "{}");
        ASSERT_FALSE(d.malformed) << code << ": " << d.problem;
        // The meaning is a visible item over the code's three bytes.
        std::istringstream lines(d.tree);
        std::string line;
        while (std::getline(lines, line)) {
            const bool over_code = line.rfind("  string megaco.error [19,3] ", 0) == 0;
            if (over_code && line.size() > 7 && line.compare(line.size() - 7, 7, " hidden") != 0)
                with_meaning.insert(code);
        }
    }
    EXPECT_EQ(with_meaning, known);
}

}  // namespace
}  // namespace mgdump::testing
