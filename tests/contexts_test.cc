// The walk over contexts and commands: context IDs, command lines with
// their prefixes, names and termination IDs, and the body each command hands
// to the descriptor walk (shown here through single-item descriptors, whose
// items cover exactly the span they are given).
#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/megaco_fixture.h"

namespace mgdump::testing {
namespace {

struct ContextCase {
    const char* name;
    const char* message;
    bool malformed;
    const char* items;  // body_items of the tree
};

// Short-form messages start with this 16-byte header, so the transaction
// keyword is at 16.
const ContextCase context_cases[] = {
    {"short_form_two_contexts", "!/1 [10.0.0.1]:2944 T=1{C=1{A=t1{MD{O{MO=SR}}},A=t2},C=2{MF=t3{SA{al/on}}}}", false,
     "string megaco.context [26,1] \"1\"\n"
     "field megaco.command_line [28,4] \"A=t1\"\n"
     "  string megaco.command [28,1] \"Add\"\n"
     "  string megaco.termid [30,2] \"t1\"\n"
     "  string megaco.modem [33,12] \"MD{O{MO=SR}}\"\n"
     "field megaco.command_line [47,4] \"A=t2\"\n"
     "  string megaco.command [47,1] \"Add\"\n"
     "  string megaco.termid [49,2] \"t2\"\n"
     "string megaco.context [55,1] \"2\"\n"
     "field megaco.command_line [57,5] \"MF=t3\"\n"
     "  string megaco.command [57,2] \"Modify\"\n"
     "  string megaco.termid [60,2] \"t3\"\n"
     "  string megaco.statistics [63,9] \"SA{al/on}\"\n"},
    // The comma inside the body splits nothing; the long-form name is the text itself.
    {"long_form_null_context",
     "MEGACO/1 [10.0.0.1]:2944\nTransaction = 9 {\n Context = - {\n"
     "  ServiceChange = ROOT {Services {Method=Restart, Version=1}}\n }\n}",
     false,
     "text [54,1] \"Context: NULL\"\n"
     "field megaco.command_line [60,20] \"ServiceChange = ROOT\"\n"
     "  string megaco.command [60,13] \"ServiceChange\"\n"
     "  string megaco.termid [76,4] \"ROOT\"\n"
     "  string megaco.servicechange [82,36] \"Services {Method=Restart, Version=1}\"\n"},
    {"choose_one_wildcarded_audit_value", "!/1 [1.1.1.1]:1 T=2{C=${W-AV=*{AT{TP}}}}", false,
     "string megaco.context [22,1] \"Choose one\"\n"
     "field megaco.command_line [24,6] \"W-AV=*\"\n"
     "  text [24,2] \"W- indicates a wildcarded response to a command\"\n"
     "  string megaco.command [26,2] \"AuditValue\"\n"
     "  string megaco.termid [29,1] \"WildCard all\"\n"
     "  field megaco.audit [31,6] \"AT{TP}\"\n"
     "    string megaco.topology [34,2] \"TP\"\n"},
    {"all_optional_e_termination_id", "!/1 [1.1.1.1]:1 T=3{C=*{O-A=Et1{TP}}}", false,
     "string megaco.context [22,1] \"All\"\n"
     "field megaco.command_line [24,7] \"O-A=Et1\"\n"
     "  text [24,2] \"O- indicates an optional command\"\n"
     "  string megaco.command [26,1] \"Add\"\n"
     "  string megaco.termid [28,3] \"Et1\"\n"
     "  string megaco.topology [32,2] \"TP\"\n"},
    // The walk starts at the context's '{' so that the 'E' is its first entry.
    {"error_in_place_of_command", "!/1 [1.1.1.1]:1 P=4{C=1{ER=401{\"x\"}}}", false,
     "string megaco.context [22,1] \"1\"\n"
     "field megaco.command_line [24,6] \"ER=401\"\n"
     "  string megaco.error [27,3] \"401\" hidden\n"
     "  string megaco.error [24,11] \"ER=401{\"x\"}\"\n"
     "  string megaco.error [27,3] \"Protocol Error\"\n"},
    // Every short-form name, both prefixes on one command, and a 34-byte
    // 'E' termination ID shown whole, as written (M18).
    {"short_form_names_and_long_e_termination_id",
     "!/1 [1.1.1.1]:1 T=10{C=1{O-W-S=$,SC=ROOT,N=t9,AC=t2,MV=t3,A=EabcdefghijklmnopqrstuvwxyzABCDEFG}}", false,
     "string megaco.context [23,1] \"1\"\n"
     "field megaco.command_line [25,7] \"O-W-S=$\"\n"
     "  text [25,2] \"O- indicates an optional command\"\n"
     "  text [27,2] \"W- indicates a wildcarded response to a command\"\n"
     "  string megaco.command [29,1] \"Subtract\"\n"
     "  string megaco.termid [31,1] \"WildCard any\"\n"
     "field megaco.command_line [33,7] \"SC=ROOT\"\n"
     "  string megaco.command [33,2] \"ServiceChange\"\n"
     "  string megaco.termid [36,4] \"ROOT\"\n"
     "field megaco.command_line [41,4] \"N=t9\"\n"
     "  string megaco.command [41,1] \"Notify\"\n"
     "  string megaco.termid [43,2] \"t9\"\n"
     "field megaco.command_line [46,5] \"AC=t2\"\n"
     "  string megaco.command [46,2] \"AuditCapability\"\n"
     "  string megaco.termid [49,2] \"t2\"\n"
     "field megaco.command_line [52,5] \"MV=t3\"\n"
     "  string megaco.command [52,2] \"Move\"\n"
     "  string megaco.termid [55,2] \"t3\"\n"
     "field megaco.command_line [58,36] \"A=EabcdefghijklmnopqrstuvwxyzABCDEFG\"\n"
     "  string megaco.command [58,1] \"Add\"\n"
     "  string megaco.termid [60,34] \"EabcdefghijklmnopqrstuvwxyzABCDEFG\"\n"},
    // Commands without body; 'S' alone is Subtract; a context after a comma
    // that follows a command's body.
    {"bodies_and_contexts_after_commas", "!/1 [1.1.1.1]:1 T=19{C=1{A=t1{MD,MX},A=t2{TP}},C=2{S=t3}}", false,
     "string megaco.context [23,1] \"1\"\n"
     "field megaco.command_line [25,4] \"A=t1\"\n"
     "  string megaco.command [25,1] \"Add\"\n"
     "  string megaco.termid [27,2] \"t1\"\n"
     "  string megaco.modem [30,2] \"MD\"\n"
     "  string megaco.multiplex [33,2] \"MX\"\n"
     "field megaco.command_line [37,4] \"A=t2\"\n"
     "  string megaco.command [37,1] \"Add\"\n"
     "  string megaco.termid [39,2] \"t2\"\n"
     "  string megaco.topology [42,2] \"TP\"\n"
     "string megaco.context [49,1] \"2\"\n"
     "field megaco.command_line [51,4] \"S=t3\"\n"
     "  string megaco.command [51,1] \"Subtract\"\n"
     "  string megaco.termid [53,2] \"t3\"\n"},
    {"m_without_f_or_v_has_no_name", "!/1 [1.1.1.1]:1 T=7{C=1{MX=t1{TP}}}", false,
     "string megaco.context [22,1] \"1\"\n"
     "field megaco.command_line [24,5] \"MX=t1\"\n"
     "  string megaco.termid [27,2] \"t1\"\n"
     "  string megaco.topology [30,2] \"TP\"\n"},
    // The long form shows any name as written.
    {"long_form_unknown_name_as_written", "MEGACO/1 [1.1.1.1]:1 Transaction=17{Context=5{Foo = t1 {TP}}}", false,
     "string megaco.context [44,1] \"5\"\n"
     "field megaco.command_line [46,8] \"Foo = t1\"\n"
     "  string megaco.command [46,3] \"Foo\"\n"
     "  string megaco.termid [52,2] \"t1\"\n"
     "  string megaco.topology [56,2] \"TP\"\n"},
    // The unrecognised command runs from the context ID through the last '}'
    // counted for it: here the body's, the context's and the transaction's.
    {"unrecognised_command_with_body", "!/1 [1.1.1.1]:1 T=5{C=1{X=t1{MD}}}", false,
     "string megaco.context [22,1] \"1\"\n"
     "field megaco.command_line [24,4] \"X=t1\"\n"
     "string megaco.error_frame [22,12] \"No Command detectable !\"\n"},
    // No '}' is counted for a command without body: the span ends at its 'X'.
    {"unrecognised_command_without_body", "!/1 [1.1.1.1]:1 T=6{C=1{A=t1,X=t2}}", false,
     "string megaco.context [22,1] \"1\"\n"
     "field megaco.command_line [24,4] \"A=t1\"\n"
     "  string megaco.command [24,1] \"Add\"\n"
     "  string megaco.termid [26,2] \"t1\"\n"
     "field megaco.command_line [29,4] \"X=t2\"\n"
     "string megaco.error_frame [22,8] \"No Command detectable !\"\n"},
    {"empty_context_is_no_command", "!/1 [1.1.1.1]:1 P=18{C=-{}}", false,
     "text [23,1] \"Context: NULL\"\n"
     "field megaco.command_line [25,0] \"\"\n"
     "string megaco.error_frame [23,3] \"No Command detectable !\"\n"},
    {"missing_closing_braces_leave_the_context_only", "!/1 [1.1.1.1]:1 T=8{C=1{A=t1{MD{O{MO=SR}}", false,
     "string megaco.context [22,1] \"1\"\n"},
    {"body_without_equals_sign", "!/1 [1.1.1.1]:1 T=9{}", false, ""},
    {"lone_context_keyword", "!/1 [1.1.1.1]:1 T=16{C}", false, ""},
    // Negative lengths become empty items at the span's start; fixed texts stay.
    // 'C= {': the context ID would be -1 bytes long.
    {"empty_context_id", "!/1 [1.1.1.1]:1 T=14{C= {A=t1}}", false,
     "string megaco.context [24,0] \"\"\n"
     "field megaco.command_line [25,4] \"A=t1\"\n"
     "  string megaco.command [25,1] \"Add\"\n"
     "  string megaco.termid [27,2] \"t1\"\n"},
    // 'A' has its header end at the comma but its '=' in the next command:
    // the name spans 'A,A', the termination ID is empty.
    {"equals_sign_beyond_header_end", "!/1 [1.1.1.1]:1 T=13{C=1{A,A=Ex}}", false,
     "string megaco.context [23,1] \"1\"\n"
     "field megaco.command_line [25,1] \"A\"\n"
     "  string megaco.command [25,3] \"Add\"\n"
     "  string megaco.termid [29,0] \"\"\n"
     "field megaco.command_line [27,4] \"A=Ex\"\n"
     "  string megaco.command [27,1] \"Add\"\n"
     "  string megaco.termid [29,2] \"Ex\"\n"},
    // No '=' after the command: an empty name, and the termination ID
    // search fails to position 0.
    {"command_without_equals_short_form", "!/1 [1.1.1.1]:1 T=11{C=1{A=t1,N}}", false,
     "string megaco.context [23,1] \"1\"\n"
     "field megaco.command_line [25,4] \"A=t1\"\n"
     "  string megaco.command [25,1] \"Add\"\n"
     "  string megaco.termid [27,2] \"t1\"\n"
     "field megaco.command_line [30,1] \"N\"\n"
     "  string megaco.command [30,0] \"Notify\"\n"
     "  string megaco.termid [0,31] \"!/1 [1.1.1.1]:1 T=11{C=1{A=t1,N\"\n"},
    {"command_without_equals_long_form", "MEGACO/1 [1.1.1.1]:1 Transaction=12{Context=1{Notify}}", false,
     "string megaco.context [44,1] \"1\"\n"
     "field megaco.command_line [46,6] \"Notify\"\n"
     "  string megaco.command [46,0] \"\"\n"
     "  string megaco.termid [0,52] \"MEGACO/1 [1.1.1.1]:1 Transaction=12{Context=1{Notify\"\n"},
    // No '{' after a context ID: the walk reads before the message and the
    // host abandons it, keeping the header.
    {"context_id_without_brace", "!/1 [1.1.1.1]:1 T=15{C=1", true, ""},
    // A command body ending the message at '{': the next comma is sought
    // past the end.
    {"message_ends_at_context_brace", "!/1 [1.1.1.1]:1 T=15{C=1{", true, "string megaco.context [23,1] \"1\"\n"},
};

void PrintTo(const ContextCase& c, std::ostream* out) { *out << c.name; }

class ContextWalkTest : public ::testing::TestWithParam<ContextCase> {};

TEST_P(ContextWalkTest, ItemsUnderTheMessage) {
    const ContextCase& c = GetParam();
    const Dissected d = dissect(c.message);
    EXPECT_EQ(d.malformed, c.malformed) << d.problem;
    EXPECT_EQ(body_items(d.tree), c.items) << d.tree;
}

INSTANTIATE_TEST_SUITE_P(Transactions, ContextWalkTest, ::testing::ValuesIn(context_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Context properties and the context audit stand where a command may: each
// is shown as written (Topology as a topology item) and the walk goes on.
const ContextCase context_properties[] = {
    // otp25enc_compact_msg61a: short form, lost everything after PR before.
    {"short_form_priority_and_emergency_off", "!/2 [1.1.1.1]:1 T=9898{C=1{PR=15,EGO,N=t1{OE=2222{al/of}}}}", false,

     "string megaco.context [25,1] \"1\"\n"
     "text [27,5] \"PR=15\"\n"
     "text [33,3] \"EGO\"\n"
     "field megaco.command_line [37,4] \"N=t1\"\n"
     "  string megaco.command [37,1] \"Notify\"\n"
     "  string megaco.termid [39,2] \"t1\"\n"
     "  field megaco.observedevents [42,14] \"OE=2222{al/of}\"\n"
     "    string megaco.requestid [45,4] \"2222\"\n"
     "    field megaco.pkgdname [50,5] \"al/of\"\n"},
    // otpmeas_pretty_msg61b: long form, shown as false command lines before.
    {"long_form_priority_and_emergency",
     "MEGACO/2 [1.1.1.1]:1\nTransaction = 9 {\n Context = 1 {\n  Priority = 15, Emergency,\n  Add = t1\n }\n}", false,

     "string megaco.context [50,1] \"1\"\n"
     "text [56,13] \"Priority = 15\"\n"
     "text [71,9] \"Emergency\"\n"
     "field megaco.command_line [84,8] \"Add = t1\"\n"
     "  string megaco.command [84,3] \"Add\"\n"
     "  string megaco.termid [90,2] \"t1\"\n"},
    // otp25enc_compact_msg71c01: a topology with commas in its braces, IEPS and an attribute.
    {"topology_ieps_and_attribute", "!/3 [1.1.1.1]:1 T=1{C=1{TP{t1,t2,isolate},IEPS,CT{a/b=1},A=t1}}", false,

     "string megaco.context [22,1] \"1\"\n"
     "string megaco.topology [24,17] \"TP{t1,t2,isolate}\"\n"
     "text [42,4] \"IEPS\"\n"
     "text [47,9] \"CT{a/b=1}\"\n"
     "field megaco.command_line [57,4] \"A=t1\"\n"
     "  string megaco.command [57,1] \"Add\"\n"
     "  string megaco.termid [59,2] \"t1\"\n"},
    // otpmeas_pretty_msg71b04: a context audit, taken for the next context before.
    {"context_audit_long_form",
     "MEGACO/3 [1.1.1.1]:1 Transaction = 2 { Context = 1 { ContextAudit { Topology, Priority }, Add = t1 } }", false,

     "string megaco.context [49,1] \"1\"\n"
     "text [53,35] \"ContextAudit { Topology, Priority }\"\n"
     "field megaco.command_line [90,8] \"Add = t1\"\n"
     "  string megaco.command [90,3] \"Add\"\n"
     "  string megaco.termid [96,2] \"t1\"\n"},
    {"emergency_off_token_then_context", "!/2 [1.1.1.1]:1 T=3{C=1{EmergencyOffToken},C=2{A=t2}}", false,
     "string megaco.context [22,1] \"1\"\n"
     "text [24,17] \"EmergencyOffToken\"\n"
     "string megaco.context [45,1] \"2\"\n"
     "field megaco.command_line [47,4] \"A=t2\"\n"
     "  string megaco.command [47,1] \"Add\"\n"
     "  string megaco.termid [49,2] \"t2\"\n"},
};

INSTANTIATE_TEST_SUITE_P(ContextProperties, ContextWalkTest, ::testing::ValuesIn(context_properties),
                         [](const auto& info) { return std::string(info.param.name); });

// A termination ID list '[t1,t2]': one termination ID, its commas cut nothing.
const ContextCase termination_id_lists[] = {
    // otpmeas_pretty_msg79a01
    {"list_before_a_body",
     "MEGACO/3 [1.1.1.1]:1 Reply = 7931 { Context = 7921 { AuditValue = [ t1, t2,\n t3 ] { Media } } }", false,

     "string megaco.context [46,4] \"7921\"\n"
     "field megaco.command_line [53,28] \"AuditValue = [ t1, t2,\\n t3 ]\"\n"
     "  string megaco.command [53,10] \"AuditValue\"\n"
     "  string megaco.termid [66,15] \"[ t1, t2,\\n t3 ]\"\n"
     "  field megaco.media [84,5] \"Media\"\n"},
    {"list_without_body_then_command", "!/3 [1.1.1.1]:1 T=1{C=1{MF=[t1,t2],A=t3}}", false,
     "string megaco.context [22,1] \"1\"\n"
     "field megaco.command_line [24,10] \"MF=[t1,t2]\"\n"
     "  string megaco.command [24,2] \"Modify\"\n"
     "  string megaco.termid [27,7] \"[t1,t2]\"\n"
     "field megaco.command_line [35,4] \"A=t3\"\n"
     "  string megaco.command [35,1] \"Add\"\n"
     "  string megaco.termid [37,2] \"t3\"\n"},
};

INSTANTIATE_TEST_SUITE_P(TerminationIdLists, ContextWalkTest, ::testing::ValuesIn(termination_id_lists),
                         [](const auto& info) { return std::string(info.param.name); });

// Only context ID, command name and termination ID follow the preference;
// command lines, text lines and the unrecognised-command item stay visible.
TEST(ContextWalkTest, DissectTreeOffHidesOnlyTheStringAdderItems) {
    Host& host = megaco_host();
    ASSERT_FALSE(host.apply_preferences({"megaco.display_dissect_tree:FALSE"}));
    const Dissected d = dissect("!/1 [1.1.1.1]:1 T=1{C=-{O-A=t1{TP}},C=2{X}}");
    ASSERT_FALSE(host.apply_preferences({"megaco.display_dissect_tree:TRUE"}));
    EXPECT_EQ(body_items(d.tree),
              "text [22,1] \"Context: NULL\"\n"
              "field megaco.command_line [24,6] \"O-A=t1\"\n"
              "  text [24,2] \"O- indicates an optional command\"\n"
              "  string megaco.command [26,1] \"Add\" hidden\n"
              "  string megaco.termid [28,2] \"t1\" hidden\n"
              "  string megaco.topology [31,2] \"TP\"\n"
              "string megaco.context [38,1] \"2\" hidden\n"
              "field megaco.command_line [40,1] \"X\"\n"
              "string megaco.error_frame [38,3] \"No Command detectable !\"\n")
        << d.tree;
}

}  // namespace
}  // namespace mgdump::testing
