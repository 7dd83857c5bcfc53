// When a run reads only some fields, the items of the others are still made
// where they were, with no text, and SDP is dissected only when one of its
// fields is read; a run that may read anything gets everything as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/build_host.h"
#include "tests/support/megaco_fixture.h"

namespace mgdump::testing {
namespace {

std::string corpus_message(const std::string& name) {
    std::ifstream in(std::string(MGDUMP_TEST_CORPUS) + "/messages/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<int> ids_of(const std::vector<std::string>& names) {
    std::vector<int> ids;
    for (const auto& name : names) ids.push_back(megaco_host().registry().find(name));
    return ids;
}

// What the whole tree becomes when only `kept` is read: each string and text
// line outside SDP not of a kept field loses its value; the SDP subtree,
// made by the host's own dissector, stays whole with `sdp` and goes without.
std::string expected_tree(const std::string& whole, const std::vector<std::string>& kept, bool sdp) {
    std::istringstream lines(whole);
    std::string line, out;
    std::size_t sdp_indent = std::string::npos;
    const std::regex item(R"(^( *)(string|text) ?(\S*) (\[[0-9]+,[0-9]+\]) ".*"( hidden)?$)");
    while (std::getline(lines, line)) {
        const std::size_t indent = line.find_first_not_of(' ');
        if (sdp_indent != std::string::npos && indent > sdp_indent) {
            if (sdp) out += line + "\n";
            continue;
        }
        sdp_indent = std::string::npos;
        if (line.compare(indent, 13, "protocol sdp ") == 0) {
            sdp_indent = indent;
            if (sdp) out += line + "\n";
            continue;
        }
        std::smatch parts;
        if (std::regex_match(line, parts, item) && std::find(kept.begin(), kept.end(), parts[3].str()) == kept.end())
            line = parts[1].str() + parts[2].str() + (parts[3].length() ? " " + parts[3].str() : "") + " " +
                   parts[4].str() + " \"\"" + parts[5].str();
        out += line + "\n";
    }
    return out;
}

TEST(WantedFields, OnlyTheTextsReadAreMadeAndSdpOnlyWhenRead) {
    Host& host = megaco_host();
    const std::string message = corpus_message("h248v2draft04_11_request_add.txt");
    const std::string whole = dissect(message).tree;
    ASSERT_NE(whole.find("protocol sdp "), std::string::npos);
    ASSERT_NE(whole.find("text "), std::string::npos);

    const std::vector<std::string> megaco_only{"megaco.termid", "megaco.transid", "megaco.mode"};
    host.set_wanted_fields(ids_of(megaco_only));
    EXPECT_EQ(dissect(message).tree, expected_tree(whole, megaco_only, false));

    const std::vector<std::string> with_sdp{"megaco.termid", "sdp.media"};
    host.set_wanted_fields(ids_of(with_sdp));
    EXPECT_EQ(dissect(message).tree, expected_tree(whole, with_sdp, true));

    host.want_every_field();
    EXPECT_EQ(dissect(message).tree, whole);
}

}  // namespace
}  // namespace mgdump::testing
