// The message header and transaction: recognition, the two columns, and the
// version, transaction and transaction ID items, through the real host.
#include <gtest/gtest.h>

#include "tests/support/megaco_fixture.h"

namespace mgdump::testing {
namespace {

struct HeaderCase {
    const char* name;
    const char* message;
    const char* protocol;
    const char* info;
    bool malformed;
    const char* tree;  // the whole tree
};

const HeaderCase header_cases[] = {
    {"long_form_request", "MEGACO/1 [10.0.0.1]:2944\nTransaction = 42 { }", "MEGACO", "42 Request", false,
     "protocol megaco [0,0]\n"
     "  string megaco.version [7,1] \"1\"\n"
     "  string megaco.transaction [25,11] \"Request\"\n"
     "  string megaco.transid [39,2] \"42\"\n"},
    {"short_form_reply", "!/1 [10.0.0.1]:2944 P=1{}", "MEGACO", "1 Reply", false,
     "protocol megaco [0,0]\n"
     "  string megaco.version [2,1] \"1\"\n"
     "  string megaco.transaction [20,1] \"Reply\"\n"
     "  string megaco.transid [22,1] \"1\"\n"},
    {"short_form_pending", "!/1 [10.0.0.1]:2944 PN=1{C=1{A=t1}}", "MEGACO", "1 Pending", false,
     "protocol megaco [0,0]\n"
     "  string megaco.version [2,1] \"1\"\n"
     "  string megaco.transaction [20,2] \"Pending\"\n"
     "  string megaco.transid [23,1] \"1\"\n"},
    {"long_form_pending", "MEGACO/1 [10.0.0.1]:2944\nPending = 1 {C=1{A=t1}}", "MEGACO", "1 Pending", false,
     "protocol megaco [0,0]\n"
     "  string megaco.version [7,1] \"1\"\n"
     "  string megaco.transaction [25,7] \"Pending\"\n"
     "  string megaco.transid [35,1] \"1\"\n"},
    // The info column's Pending test holds for 'Pe', the tree's (K3 'n') does not.
    {"pe_keyword_pending_in_info_only", "MEGACO/1 [1.1.1.1]:1 Pe=5{C=1{A=t1}}", "MEGACO", "5 Pending", false,
     "protocol megaco [0,0]\n"
     "  string megaco.version [7,1] \"1\"\n"
     "  string megaco.transid [24,1] \"5\"\n"},
    {"lower_case_megaco", "megaco/1 [1.1.1.1]:1 T=7{}", "MEGACO", "7 Request", false,
     "protocol megaco [0,0]\n"
     "  string megaco.version [7,1] \"1\"\n"
     "  string megaco.transaction [21,1] \"Request\"\n"
     "  string megaco.transid [23,1] \"7\"\n"},
    {"not_megaco", "HELLO/1 T=1{}", "UDP", "", false, ""},
    {"empty_message", "", "UDP", "", false, ""},
    {"one_space_dropped_before_brace", "!/1 [1.1.1.1]:1 T=1  {}", "MEGACO", "1  Request", false,
     "protocol megaco [0,0]\n"
     "  string megaco.version [2,1] \"1\"\n"
     "  string megaco.transaction [16,1] \"Request\"\n"
     "  string megaco.transid [18,2] \"1 \"\n"},
    // 'T= {': the ID's length is -1, so an empty item at its start.
    {"empty_transaction_id", "!/1 [1.1.1.1]:1 T= {}", "MEGACO", " Request", false,
     "protocol megaco [0,0]\n"
     "  string megaco.version [2,1] \"1\"\n"
     "  string megaco.transaction [16,1] \"Request\"\n"
     "  string megaco.transid [19,0] \"\"\n"},
    // An mId without a port has no ':'; the keyword is still found.
    {"mid_without_port", "!/1 [10.0.55.41] P=12{}", "MEGACO", "12 Reply", false,
     "protocol megaco [0,0]\n"
     "  string megaco.version [2,1] \"1\"\n"
     "  string megaco.transaction [17,1] \"Reply\"\n"
     "  string megaco.transid [19,2] \"12\"\n"},
    // The version ends where its digits end.
    {"no_space_after_version", "!/1\nT=1{}", "MEGACO", "1 Request", false,
     "protocol megaco [0,0]\n"
     "  string megaco.version [2,1] \"1\"\n"
     "  string megaco.transaction [4,1] \"Request\"\n"
     "  string megaco.transid [6,1] \"1\"\n"},
    {"message_level_error", "!/1 [10.0.0.1]:2944 ER=400{}", "MEGACO", "Error", false, nullptr},
    // Abandoned messages keep what was added before the bad offset.
    {"no_equals_sign", "MEGACO/1 [1.1.1.1]:1 {x}", "MEGACO", "", true,
     "protocol megaco [0,0]\n"
     "  string megaco.version [7,1] \"1\"\n"},
    {"no_brace_after_equals", "MEGACO/1 [1.1.1.1]:1 T=1", "MEGACO", "", true, ""},
    // The keyword is sought after the mId, here the 'T': none is found.
    {"keyword_letter_before_mid", "!/1 T [1.1.1.1]:1 =1{}", "MEGACO", "", false,
     "protocol megaco [0,0]\n"
     "  string megaco.version [2,1] \"1\"\n"
     "  string megaco.transid [19,1] \"1\"\n"},
    {"bare_bang", "!", "MEGACO", "", true, ""},
};

void PrintTo(const HeaderCase& c, std::ostream* out) { *out << c.name; }

class HeaderTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderTest, ColumnsAndTree) {
    const HeaderCase& c = GetParam();
    const Dissected d = dissect(c.message);
    EXPECT_EQ(d.protocol, c.protocol);
    EXPECT_EQ(d.info, c.info);
    EXPECT_EQ(d.malformed, c.malformed) << d.problem;
    if (c.tree) {
        EXPECT_EQ(d.tree, c.tree);
    }
}

INSTANTIATE_TEST_SUITE_P(Messages, HeaderTest, ::testing::ValuesIn(header_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The info column shows the transaction ID as the host prints it: bytes
// from 0x20 to 0x7e as they are (copied in place), any other as the host
// writes it, as do a long ID and every ID after the first.
TEST(HeaderTest, InfoShowsTheIdAsTheHostPrintsIt) {
    const std::string long_id(70, '7');
    const struct {
        std::string message, info;
    } cases[] = {
        {"!/1 [10.0.0.1]:2944 T=42{}", "42 Request"},
        {"!/1 [10.0.0.1]:2944 P=a\\b\"c{}", "a\\b\"c Reply"},
        {"!/1 [10.0.0.1]:2944 PN=7{}", "7 Pending"},
        {"!/1 [10.0.0.1]:2944 T=1\t2{}", "1\\t2 Request"},
        {"!/1 [10.0.0.1]:2944 T=1\xe9"
         "2{}",
         "1\\xe92 Request"},
        {"!/1 [10.0.0.1]:2944 T=" + long_id + "{}", long_id + " Request"},
        {"!/1 [10.0.0.1]:2944 T=5{} P=6\x01{} T=7{}", "5 Request, 6\\x01 Reply, 7 Request"},
        {"MEGACO/1 [10.0.0.1]:2944\nSegment = 9/2", "9 SegmentReply"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(dissect(c.message).info, c.info);
    }
}

TEST(HeaderTest, MessageLevelErrorHasNoTransactionId) {
    const Dissected d = dissect("!/1 [10.0.0.1]:2944 ER=400{}");
    EXPECT_EQ(d.tree.find("megaco.transid"), std::string::npos);
    EXPECT_NE(d.tree.find("  string megaco.transaction [20,2] \"Error\"\n"), std::string::npos) << d.tree;
}

TEST(HeaderTest, WithoutTreeOnlyColumnsAreWritten) {
    const Dissected d = dissect("!/1 [10.0.0.1]:2944 P=1{}", false);
    EXPECT_EQ(d.protocol, "MEGACO");
    EXPECT_EQ(d.info, "1 Reply");
    EXPECT_EQ(d.tree, "");
}

TEST(HeaderTest, ColumnsNobodyShowsAreLeftAloneAndTheTreeIsTheSame) {
    // A request, a reply, a pending and an error each write the info column their own way.
    for (const char* message : {"MEGACO/1 [1.1.1.1]:1 T=7{C=1{A=t1{M{L{v=0}}}}}", "!/1 [10.0.0.1]:2944 P=1{}",
                                "MEGACO/1 [1.1.1.1]:1 Pe=5{C=1{A=t1}}", "!/1 [10.0.0.1]:2944 ER=400{}"}) {
        SCOPED_TRACE(message);
        const Dissected shown = dissect(message);
        megaco_host().set_columns_shown(false);
        const Dissected unshown = dissect(message);
        megaco_host().set_columns_shown(true);
        EXPECT_EQ(unshown.protocol, "UDP");
        EXPECT_EQ(unshown.info, "");
        EXPECT_EQ(unshown.malformed, shown.malformed);
        EXPECT_EQ(unshown.tree, shown.tree);
        EXPECT_NE(shown.info, "");
    }
}

TEST(HeaderTest, DissectTreeOffHidesHeaderItemsButNotProtocol) {
    Host& host = megaco_host();
    ASSERT_FALSE(host.apply_preferences({"megaco.display_dissect_tree:FALSE"}));
    const Dissected d = dissect("!/1 [10.0.0.1]:2944 P=1{}");
    ASSERT_FALSE(host.apply_preferences({"megaco.display_dissect_tree:TRUE"}));
    EXPECT_EQ(d.tree,
              "protocol megaco [0,0]\n"
              "  string megaco.version [2,1] \"1\" hidden\n"
              "  string megaco.transaction [20,1] \"Reply\" hidden\n"
              "  string megaco.transid [22,1] \"1\" hidden\n");
}

}  // namespace
}  // namespace mgdump::testing
