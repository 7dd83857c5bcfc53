// When a run reads only some fields, the items of the others are not made
// (what they would hold goes to their parents, in the same order), and SDP
// is dissected only when one of its fields is read; a run that may read
// anything gets everything as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "host/output/record_sink.h"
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

// What the whole tree becomes when only `kept` is read: each item outside
// SDP not of a kept field, text lines included, is left out and what it held
// moves up to its parent, in the same order; the SDP subtree, made by the
// host's own dissector, stays whole with `sdp` and goes without.
std::string expected_tree(const std::string& whole, const std::vector<std::string>& kept, bool sdp) {
    struct open_line {
        std::size_t indent;
        bool left_out, in_sdp;
    };
    std::vector<open_line> above;  // the lines the current one may be under
    std::istringstream lines(whole);
    std::string line, out;
    const std::regex item(R"(^ *(protocol|field|string|text) ?(\S*) \[)");
    while (std::getline(lines, line)) {
        const std::size_t indent = line.find_first_not_of(' ');
        while (!above.empty() && above.back().indent >= indent) above.pop_back();
        std::size_t dedent = 0;
        for (const open_line& parent : above) dedent += parent.left_out ? 2 : 0;
        const bool in_sdp = (!above.empty() && above.back().in_sdp) || line.compare(indent, 13, "protocol sdp ") == 0;
        bool left_out = in_sdp && !sdp;
        std::smatch parts;
        if (!in_sdp && std::regex_search(line, parts, item))
            left_out = std::find(kept.begin(), kept.end(), parts[2].str()) == kept.end();
        above.push_back({indent, left_out, in_sdp});
        if (!left_out) out += line.substr(dedent) + "\n";
    }
    return out;
}

TEST(WantedFields, OnlyTheItemsReadAreMadeAndSdpOnlyWhenRead) {
    Host& host = megaco_host();
    const std::string message = corpus_message("h248v2draft04_11_request_add.txt");
    const std::string whole = dissect(message).tree;
    ASSERT_NE(whole.find("protocol sdp "), std::string::npos);
    ASSERT_NE(whole.find("text "), std::string::npos);
    ASSERT_NE(whole.find("field megaco.command_line "), std::string::npos);

    const std::vector<std::string> megaco_only{"megaco.termid", "megaco.transid", "megaco.mode"};
    host.set_wanted_fields(ids_of(megaco_only));
    EXPECT_EQ(dissect(message).tree, expected_tree(whole, megaco_only, false));

    const std::vector<std::string> with_sdp{"megaco.termid", "sdp.media"};
    host.set_wanted_fields(ids_of(with_sdp));
    EXPECT_EQ(dissect(message).tree, expected_tree(whole, with_sdp, true));

    host.want_every_field();
    EXPECT_EQ(dissect(message).tree, whole);
}

// A descriptor walk whose fields nobody reads waits, in a run shown no
// columns, until something after it is made; left waiting at the message's
// end it never runs. The items are the same either way, and a run that reads
// whether the message was abandoned is shown columns, so its walks all run.
TEST(WantedFields, WalksNobodyReadsKeepTheItemsAndTheAbandonmentOfThoseWhoReadIt) {
    Host& host = megaco_host();
    const std::vector<std::string> kept{"megaco.termid", "megaco.transid", "megaco.command"};
    struct Case {
        const char* name;
        std::string message;
        bool abandoned;
    };
    const Case cases[] = {
        {"descriptors before later commands and transactions",
         "MEGACO/1 [10.0.0.1]:2944\nTransaction = 7 {\n  Context = 1 {\n"
         "    Modify = A1 { Media { LocalControl { Mode = SendReceive }, Remote { } } },\n"
         "    Modify = A2 { Events = 1 { al/on } }, Add = A3 { Signals { cg/rt } }\n  }\n}\n"
         "Transaction = 8 { Context = 2 { AuditValue = A4 { Audit { Media, Events } }, Subtract = A5 } }\n",
         false},
        {"the last walk reads past the message",
         "MEGACO/1 [1.1.1.1]:2944\nReply = 1 {\n  Context = 1 {\n    Add = A1, Error = 502 {  }\n", true},
        {"a corpus message", corpus_message("h248v2draft04_11_request_add.txt"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Dissected whole = dissect(c.message);
        ASSERT_EQ(whole.malformed, c.abandoned);

        host.set_wanted_fields(ids_of(kept));
        host.set_columns_shown(false);
        EXPECT_EQ(dissect(c.message).tree, expected_tree(whole.tree, kept, false));

        DissectionNeeds needs;
        needs.tree = needs.malformed = true;
        needs.fields = ids_of(kept);
        needs.apply_to(host);
        const Dissected reading = dissect(c.message);
        EXPECT_EQ(reading.tree, expected_tree(whole.tree, kept, false));
        EXPECT_EQ(reading.malformed, whole.malformed);
        EXPECT_EQ(reading.problem, whole.problem);
        EXPECT_EQ(reading.info, whole.info);

        host.want_every_field();
        host.set_columns_shown(true);
    }
}

}  // namespace
}  // namespace mgdump::testing
