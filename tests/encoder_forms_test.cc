// What real encoders write that the walk once showed wrongly, each form
// mended as an obvious fault (M13 to M19): a context audit in a reply, an
// MTP message identifier, an immediate-ack flag before a transaction error,
// a modem's type list, property alternatives inside Media, termination IDs
// beginning with 'E', and braces and commas inside quoted strings. Each case
// is a whole message as Erlang/OTP's megaco encoders write it, short and
// long form; tests/text_differential_test.cc holds the walk to those
// encoders at large.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/message_case.h"

namespace mgdump::testing {
namespace {

// Empty fixture that carries one MessageCase as its parameter, so a single test body serves seven
// tables. Rows are filled by position: a name, the whole message, the summary text such as "5
// Request", a flag, and the expected tree rendering with its line breaks. A new encoder form needs
// only a row, or a new table with its own INSTANTIATE_TEST_SUITE_P whose prefix no other
// instantiation of this fixture uses.
class EncoderFormTest : public ::testing::TestWithParam<MessageCase> {};

// Runs once per row, under a name such as
// ContextAudits/EncoderFormTest.ColumnsAndTree/context_audit_wildcard. The prefix picks the table
// and the suffix the row, so a filter on either reruns just that part. The checks sit in the
// shared helper, so a failure is traced to its message by the test name.
TEST_P(EncoderFormTest, ColumnsAndTree) { expect_message(GetParam()); }

// GoogleTest appends this to the test's name in place of the row's index, so inserting a row
// renames none of the others. It accepts only letters, digits and underscores here, and a name may
// not occur twice within one table; breaking either rule stops the test program while it registers
// its tests.
std::string case_name(const ::testing::TestParamInfo<MessageCase>& info) { return info.param.name; }

// M13: an audit that returns what a context holds ('AV=C{t1,t2}') lists
// the context's terminations, or the error in their place; 'C' is never a
// termination ID there.
const MessageCase context_audits[] = {
    {"context_audit_wildcard", "!/2 [203.0.113.78]:2944\nP=3140892{C=${AV=C{*}}}", "3140892 Reply", false,
     "protocol megaco [0,0]\n"
     "  string megaco.version [2,1] \"2\"\n"
     "  string megaco.transaction [24,1] \"Reply\"\n"
     "  string megaco.transid [26,7] \"3140892\"\n"
     "  string megaco.context [36,1] \"Choose one\"\n"
     "  field megaco.command_line [38,4] \"AV=C\"\n"
     "    string megaco.command [38,2] \"AuditValue\"\n"
     "    string megaco.termid [43,1] \"WildCard all\"\n"},
    {"context_audit_terminations_of_a_segment", "!/3 [198.51.100.147]:2945\nP=4451/8{C=9136{AV=C{tdm_17,line19}}}",
     "4451 Reply", false,
     "protocol megaco [0,0]\n"
     "  string megaco.version [2,1] \"3\"\n"
     "  string megaco.transaction [26,1] \"Reply\"\n"
     "  string megaco.transid [28,4] \"4451\"\n"
     "  text [33,1] \"Segment number: 8\"\n"
     "  string megaco.context [37,4] \"9136\"\n"
     "  field megaco.command_line [42,4] \"AV=C\"\n"
     "    string megaco.command [42,2] \"AuditValue\"\n"
     "    string megaco.termid [47,6] \"tdm_17\"\n"
     "    string megaco.termid [54,6] \"line19\"\n"},
    {"context_audit_error_after_immediate_ack", "!/2 [192.0.2.104]:2944\nP=4861{IA,C=8816{AC=C{ER=411{}}}}",
     "4861 Reply", false,
     "protocol megaco [0,0]\n"
     "  string megaco.version [2,1] \"2\"\n"
     "  string megaco.transaction [23,1] \"Reply\"\n"
     "  string megaco.transid [25,4] \"4861\"\n"
     "  string megaco.context [35,4] \"8816\"\n"
     "  field megaco.command_line [40,4] \"AC=C\"\n"
     "    string megaco.command [40,2] \"AuditCapability\"\n"
     "    string megaco.error [48,3] \"411\" hidden\n"
     "    string megaco.error [45,8] \"ER=411{}\"\n"
     "    string megaco.error [48,3] \"The Transaction refers to an unkown ContextID\"\n"},
    {"context_audit_long_form_terminations_and_error",
     "MEGACO/2 [192.0.2.104]:2944\nReply = 12 {\n\tContext = 5 {\n\t\tAuditValue = Context "
     "{\n\t\t\tline19,\n\t\tRoot\n\t\t},\n\t\tAuditCapability = Context {\n\t\t\tError = 411 { \"Unknown {context}\" } "
     "\n\t\t}\n\t}\n}",
     "12 Reply", false,
     "protocol megaco [0,0]\n"
     "  string megaco.version [7,1] \"2\"\n"
     "  string megaco.transaction [28,5] \"Reply\"\n"
     "  string megaco.transid [36,2] \"12\"\n"
     "  string megaco.context [52,1] \"5\"\n"
     "  field megaco.command_line [58,20] \"AuditValue = Context\"\n"
     "    string megaco.command [58,10] \"AuditValue\"\n"
     "    string megaco.termid [84,6] \"line19\"\n"
     "    string megaco.termid [94,4] \"Root\"\n"
     "  field megaco.command_line [106,25] \"AuditCapability = Context\"\n"
     "    string megaco.command [106,15] \"AuditCapability\"\n"
     "    string megaco.error [145,3] \"411\" hidden\n"
     "    string megaco.error [137,35] \"Error = 411 { \"Unknown {context}\" }\"\n"
     "    string megaco.error [145,3] \"The Transaction refers to an unkown ContextID\"\n"},
    {"context_audit_only_by_the_keyword", "!/2 [192.0.2.104]:2944\nT=4{C=1{AV=C1{AT{M}},A=C}}", "4 Request", false,
     "protocol megaco [0,0]\n"
     "  string megaco.version [2,1] \"2\"\n"
     "  string megaco.transaction [23,1] \"Request\"\n"
     "  string megaco.transid [25,1] \"4\"\n"
     "  string megaco.context [29,1] \"1\"\n"
     "  field megaco.command_line [31,5] \"AV=C1\"\n"
     "    string megaco.command [31,2] \"AuditValue\"\n"
     "    string megaco.termid [34,2] \"C1\"\n"
     "    field megaco.audit [37,5] \"AT{M}\"\n"
     "      field megaco.media [40,1] \"M\"\n"
     "  field megaco.command_line [44,3] \"A=C\"\n"
     "    string megaco.command [44,1] \"Add\"\n"
     "    string megaco.termid [46,1] \"C\"\n"},
};

// In the wildcard row 'AV=C' spans 38 to 41, yet the termination ID is the '*' at 43: it comes
// from inside the braces, not from after the '='. Several terminations give one termid item each,
// and an error gives its three error items and no termid. The last row marks the rule's edges:
// 'C1' after AV= is an ordinary termination ID with an audit descriptor beneath it, and a bare 'C'
// after A= is one too, since Add is no audit command.
INSTANTIATE_TEST_SUITE_P(ContextAudits, EncoderFormTest, ::testing::ValuesIn(context_audits), case_name);

// M14: an MTP address 'MTP{0A1B}' ends at its '}', so its 'T' and 'P' are
// never the transaction keyword.
const MessageCase mtp_identifiers[] = {
    {"mtp_pending", "!/1 MTP{0A1B}\nPN=36{}", "36 Pending", false,
     "protocol megaco [0,0]\n"
     "  string megaco.version [2,1] \"1\"\n"
     "  string megaco.transaction [14,2] \"Pending\"\n"
     "  string megaco.transid [17,2] \"36\"\n"},
    {"mtp_request", "!/1 MTP{00FF}\nT=4733067{C=-{N=tdm_17}}", "4733067 Request", false,
     "protocol megaco [0,0]\n"
     "  string megaco.version [2,1] \"1\"\n"
     "  string megaco.transaction [14,1] \"Request\"\n"
     "  string megaco.transid [16,7] \"4733067\"\n"
     "  text [26,1] \"Context: NULL\"\n"
     "  field megaco.command_line [28,8] \"N=tdm_17\"\n"
     "    string megaco.command [28,1] \"Notify\"\n"
     "    string megaco.termid [30,6] \"tdm_17\"\n"},
    {"mtp_long_form_ack_and_pending",
     "MEGACO/1 MTP { 00FF } \nTransactionResponseAck {\n\t8321609,\n11-14\n}Pending = 54 {\n\t\n}",
     "8321609,\\n11-14 ResponseAck, 54 Pending", false,
     "protocol megaco [0,0]\n"
     "  string megaco.version [7,1] \"1\"\n"
     "  string megaco.transaction [23,22] \"ResponseAck\"\n"
     "  string megaco.transid [49,7] \"8321609\"\n"
     "  string megaco.transid [58,5] \"11-14\"\n"
     "  string megaco.transaction [65,7] \"Pending\"\n"
     "  string megaco.transid [75,2] \"54\"\n"},
};

// In the pending row the address closes at 12 and a newline follows, so the keyword is found at
// 14; the 'T' at 5 and the 'P' at 6 would otherwise pass for a Request or a Reply. The long-form
// row also puts two transactions in one message with nothing between '}' and Pending. Its summary
// keeps the line break inside the acknowledgement list as an escape, while the transid items leave
// it out: 49 + 7 = 56 is the comma, 57 the newline, and the next item starts at 58.
INSTANTIATE_TEST_SUITE_P(MtpIdentifiers, EncoderFormTest, ::testing::ValuesIn(mtp_identifiers), case_name);

// M15: 'IA,' or 'ImmAckRequired,' before an error in place of a reply's
// body.
const MessageCase immediate_acks[] = {
    {"immediate_ack_then_error", "!/3 <gw-12.operator.example>\nP=33{IA,ER=452{}}", "33 Reply", false,
     "protocol megaco [0,0]\n"
     "  string megaco.version [2,1] \"3\"\n"
     "  string megaco.transaction [29,1] \"Reply\"\n"
     "  string megaco.transid [31,2] \"33\"\n"
     "  string megaco.error [40,3] \"452\" hidden\n"
     "  string megaco.error [37,8] \"ER=452{}\"\n"
     "  string megaco.error [40,3] \"No such signal in this package\"\n"},
    {"immediate_ack_then_error_with_text",
     "!/3 <gw-12.operator.example>\nP=7360{IA,ER=441{\"Missing Remote or Local Descriptor\"}}", "7360 Reply", false,
     "protocol megaco [0,0]\n"
     "  string megaco.version [2,1] \"3\"\n"
     "  string megaco.transaction [29,1] \"Reply\"\n"
     "  string megaco.transid [31,4] \"7360\"\n"
     "  string megaco.error [42,3] \"441\" hidden\n"
     "  string megaco.error [39,44] \"ER=441{\"Missing Remote or Local Descriptor\"}\"\n"
     "  string megaco.error [42,3] \"Missing RemoteDascriptor\"\n"},
    {"immediate_ack_then_error_long_form_then_segment",
     "MEGACO/3 [192.0.2.7]:2944\nReply = 8176 {\n\tImmAckRequired,\n\tError = 406 { \"Version Not Supported "
     "{internal}\" } \n}Segment = 714643508/1/END",
     "8176 Reply, 714643508 SegmentReply", false,
     "protocol megaco [0,0]\n"
     "  string megaco.version [7,1] \"3\"\n"
     "  string megaco.transaction [26,5] \"Reply\"\n"
     "  string megaco.transid [34,4] \"8176\"\n"
     "  string megaco.error [67,3] \"406\" hidden\n"
     "  string megaco.error [59,53] \"Error = 406 { \"Version Not Supported {internal}\" } \\n}\"\n"
     "  string megaco.error [67,3] \"Version Not Supported\"\n"
     "  string megaco.transaction [112,7] \"SegmentReply\"\n"
     "  string megaco.transid [122,9] \"714643508\"\n"
     "  text [132,1] \"Segment number: 1\"\n"
     "  text [134,3] \"Segmentation complete\"\n"},
};

// The flag gets no item of its own: in the first row IA lies at 34 and the tree goes from the
// transaction ID at 31 to the error at 37. With no context around it, the error hangs directly
// under the protocol rather than under a command line. An error makes three items: the hidden
// code, the descriptor's text, and the code's meaning placed on the same three digits. The last
// row checks that the walk still finds the Segment that follows the reply's '}' at once, with its
// number and its END mark.
INSTANTIATE_TEST_SUITE_P(ImmediateAcks, EncoderFormTest, ::testing::ValuesIn(immediate_acks), case_name);

// M16: a modem's type list holds commas of its own.
const MessageCase modem_lists[] = {
    {"modem_list_with_body", "!/1 [192.0.2.1]:2944\nT=5{C=1{MF=t1{MD[V22,V32b]{mp/rate=2400},E=3{al/on}}}}",
     "5 Request", false,
     "protocol megaco [0,0]\n"
     "  string megaco.version [2,1] \"1\"\n"
     "  string megaco.transaction [21,1] \"Request\"\n"
     "  string megaco.transid [23,1] \"5\"\n"
     "  string megaco.context [27,1] \"1\"\n"
     "  field megaco.command_line [29,5] \"MF=t1\"\n"
     "    string megaco.command [29,2] \"Modify\"\n"
     "    string megaco.termid [32,2] \"t1\"\n"
     "    string megaco.modem [35,26] \"MD[V22,V32b]{mp/rate=2400}\"\n"
     "    field megaco.events [62,10] \"E=3{al/on}\"\n"
     "      string megaco.requestid [64,1] \"3\"\n"
     "      field megaco.pkgdname [66,5] \"al/on\"\n"},
    {"modem_list_then_mux", "!/1 [192.0.2.1]:2944\nT=5{C=1{MF=t1{MD[V18,V32],MX=H221{t2,t3}}}}", "5 Request", false,
     "protocol megaco [0,0]\n"
     "  string megaco.version [2,1] \"1\"\n"
     "  string megaco.transaction [21,1] \"Request\"\n"
     "  string megaco.transid [23,1] \"5\"\n"
     "  string megaco.context [27,1] \"1\"\n"
     "  field megaco.command_line [29,5] \"MF=t1\"\n"
     "    string megaco.command [29,2] \"Modify\"\n"
     "    string megaco.termid [32,2] \"t1\"\n"
     "    string megaco.modem [35,11] \"MD[V18,V32]\"\n"
     "    string megaco.multiplex [47,14] \"MX=H221{t2,t3}\"\n"},
    {"modem_list_long_form",
     "MEGACO/1 [192.0.2.1]:2944\nTransaction = 5 {\n\tContext = 1 {\n\t\tModify = t1 "
     "{\n\t\t\tModem[V90,\n\t\t\tSynchISDN],\n\t\t\tMux = H223 {\n\t\t\t\tt2\n\t\t\t}\n\t\t}\n\t}\n}",
     "5 Request", false,
     "protocol megaco [0,0]\n"
     "  string megaco.version [7,1] \"1\"\n"
     "  string megaco.transaction [26,11] \"Request\"\n"
     "  string megaco.transid [40,1] \"5\"\n"
     "  string megaco.context [55,1] \"1\"\n"
     "  field megaco.command_line [61,11] \"Modify = t1\"\n"
     "    string megaco.command [61,6] \"Modify\"\n"
     "    string megaco.termid [70,2] \"t1\"\n"
     "    string megaco.modem [78,24] \"Modem[V90,\\n\\t\\t\\tSynchISDN]\"\n"
     "    string megaco.multiplex [107,24] \"Mux = H223 {\\n\\t\\t\\t\\tt2\\n\\t\\t\\t}\"\n"},
};

// A comma ends an entry only outside brackets and braces. In the first row the list's comma is at
// 41; cutting there would leave 'MD[V22' as the modem and 'V32b]...' as an entry of no known kind.
// The whole entry runs from 35 for 26 characters to the separating comma at 61, so events starts
// at 62. The second row has a list with no body after it, where the ']' at 45 is followed directly
// by the separator. The long form shows that line breaks within the list stay in the item.
INSTANTIATE_TEST_SUITE_P(ModemLists, EncoderFormTest, ::testing::ValuesIn(modem_lists), case_name);

// M17: property alternatives '{on,g165}' and lists '[on,off]' inside a
// termination state or local control are one parameter each.
const MessageCase property_alternatives[] = {
    {"alternatives_in_state_and_control",
     "!/2 [192.0.2.1]:2944\nT=5{C=1{MF=t1{M{TS{tdmc/ec={on,g165},SI=OS},O{MO=SR,tdmc/ec={on,g165}},L{v=0}}}}}",
     "5 Request", false,
     "protocol megaco [0,0]\n"
     "  string megaco.version [2,1] \"2\"\n"
     "  string megaco.transaction [21,1] \"Request\"\n"
     "  string megaco.transid [23,1] \"5\"\n"
     "  string megaco.context [27,1] \"1\"\n"
     "  field megaco.command_line [29,5] \"MF=t1\"\n"
     "    string megaco.command [29,2] \"Modify\"\n"
     "    string megaco.termid [32,2] \"t1\"\n"
     "    field megaco.media [35,64] \"M{TS{tdmc/ec={on,g165},SI=OS},O{MO=SR,tdmc/ec={on,g165}},L{v=0}}\"\n"
     "      field megaco.terminationstate [40,23] \"tdmc/ec={on,g165},SI=OS\"\n"
     "        text [40,17] \"tdmc/ec={on,g165}\"\n"
     "        string megaco.servicestates [61,2] \"OS\"\n"
     "      field megaco.localcontroldescriptor [67,23] \"MO=SR,tdmc/ec={on,g165}\"\n"
     "        string megaco.mode [70,2] \"SR\"\n"
     "        text [73,17] \"tdmc/ec={on,g165}\"\n"
     "      field megaco.localdescriptor [94,3] \"v=0\"\n"
     "        protocol sdp [94,3]\n"
     "          string sdp.version [94,3] \"0\"\n"},
    {"lists_and_ranges_in_control",
     "!/2 [192.0.2.1]:2944\nT=5{C=1{MF=t1{M{O{MO=SR,tdmc/gain=[on,off,g168],ds/dsp=[10:20]}}}}}", "5 Request", false,
     "protocol megaco [0,0]\n"
     "  string megaco.version [2,1] \"2\"\n"
     "  string megaco.transaction [21,1] \"Request\"\n"
     "  string megaco.transid [23,1] \"5\"\n"
     "  string megaco.context [27,1] \"1\"\n"
     "  field megaco.command_line [29,5] \"MF=t1\"\n"
     "    string megaco.command [29,2] \"Modify\"\n"
     "    string megaco.termid [32,2] \"t1\"\n"
     "    field megaco.media [35,50] \"M{O{MO=SR,tdmc/gain=[on,off,g168],ds/dsp=[10:20]}}\"\n"
     "      field megaco.localcontroldescriptor [39,44] \"MO=SR,tdmc/gain=[on,off,g168],ds/dsp=[10:20]\"\n"
     "        string megaco.mode [42,2] \"SR\"\n"
     "        text [45,23] \"tdmc/gain=[on,off,g168]\"\n"
     "        text [69,14] \"ds/dsp=[10:20]\"\n"},
    {"alternatives_long_form_over_lines",
     "MEGACO/2 [192.0.2.1]:2944\nTransaction = 5 {\n\tContext = 1 {\n\t\tModify = t1 {\n\t\t\tMedia {\n\t\t\t\tStream "
     "= 1 {\n\t\t\t\t\tLocalControl {\n\t\t\t\t\t\tMode = SendReceive,\n\t\t\t\t\t\tds/dsp= { on,\n\t\t\t\t\t\tg165 } "
     "\n\t\t\t\t\t},\n\t\t\t\t\tLocal { \nv=0\r\n\n\t\t\t\t\t}\n\t\t\t\t}\n\t\t\t}\n\t\t}\n\t}\n}",
     "5 Request", false,
     "protocol megaco [0,0]\n"
     "  string megaco.version [7,1] \"2\"\n"
     "  string megaco.transaction [26,11] \"Request\"\n"
     "  string megaco.transid [40,1] \"5\"\n"
     "  string megaco.context [55,1] \"1\"\n"
     "  field megaco.command_line [61,11] \"Modify = t1\"\n"
     "    string megaco.command [61,6] \"Modify\"\n"
     "    string megaco.termid [70,2] \"t1\"\n"
     "    field megaco.media [78,150] \"Media {\\n\\t\\t\\t\\tStream = 1 {\\n\\t\\t\\t\\t\\tLocalControl "
     "{\\n\\t\\t\\t\\t\\t\\tMode = SendReceive,\\n\\t\\t\\t\\t\\t\\tds/dsp= { on,\\n\\t\\t\\t\\t\\t\\tg165 } "
     "\\n\\t\\t\\t\\t\\t},\\n\\t\\t\\t\\t\\tLocal { \\nv=0\\r\\n\\n\\t\\t\\t\\t\\t}\\n\\t\\t\\t\\t}\\n\\t\\t\\t}\"\n"
     "      string megaco.streamid [99,1] \"1\"\n"
     "      field megaco.localcontroldescriptor [129,52] \"Mode = SendReceive,\\n\\t\\t\\t\\t\\t\\tds/dsp= { "
     "on,\\n\\t\\t\\t\\t\\t\\tg165 }\"\n"
     "        string megaco.mode [136,11] \"SendReceive\"\n"
     "        text [155,26] \"ds/dsp= { on,\\n\\t\\t\\t\\t\\t\\tg165 }\"\n"
     "      field megaco.localdescriptor [205,3] \"v=0\"\n"
     "        protocol sdp [205,3]\n"
     "          string sdp.version [205,3] \"0\"\n"},
};

// In the first row 'tdmc/ec={on,g165}' covers 40 to 56 and has a comma at 51; a cut there would
// give two broken parameters, 'tdmc/ec={on' and 'g165}'. The next parameter must start after the
// comma at 57, which is how SI's value is found at 61. Mode and service state get items over their
// value alone, the package properties a text item over the whole parameter. In the long form the
// blanks and line breaks around a group's content are left out of its span, but those within a
// property are kept.
INSTANTIATE_TEST_SUITE_P(PropertyAlternatives, EncoderFormTest, ::testing::ValuesIn(property_alternatives), case_name);

// M18: a termination ID beginning with 'E' is shown as written, whole.
const MessageCase e_termination_ids[] = {
    {"e_termination_ids_short_form",
     "!/2 [192.0.2.1]:2944\nT=7{C=5{A=EPHEMERAL_253{M{O{MO=SR}}},MF=E1/1/1,S=EabcdefghijklmnopqrstuvwxyzABCDEFG}}",
     "7 Request", false,
     "protocol megaco [0,0]\n"
     "  string megaco.version [2,1] \"2\"\n"
     "  string megaco.transaction [21,1] \"Request\"\n"
     "  string megaco.transid [23,1] \"7\"\n"
     "  string megaco.context [27,1] \"5\"\n"
     "  field megaco.command_line [29,15] \"A=EPHEMERAL_253\"\n"
     "    string megaco.command [29,1] \"Add\"\n"
     "    string megaco.termid [31,13] \"EPHEMERAL_253\"\n"
     "    field megaco.media [45,11] \"M{O{MO=SR}}\"\n"
     "      field megaco.localcontroldescriptor [49,5] \"MO=SR\"\n"
     "        string megaco.mode [52,2] \"SR\"\n"
     "  field megaco.command_line [58,9] \"MF=E1/1/1\"\n"
     "    string megaco.command [58,2] \"Modify\"\n"
     "    string megaco.termid [61,6] \"E1/1/1\"\n"
     "  field megaco.command_line [68,36] \"S=EabcdefghijklmnopqrstuvwxyzABCDEFG\"\n"
     "    string megaco.command [68,1] \"Subtract\"\n"
     "    string megaco.termid [70,34] \"EabcdefghijklmnopqrstuvwxyzABCDEFG\"\n"},
    {"e_termination_ids_long_form",
     "MEGACO/2 [192.0.2.1]:2944\nTransaction = 7 {\n\tContext = 5 {\n\t\tAdd = EPHEMERAL_253,\n\t\tModify = "
     "E1/1/1\n\t}\n}",
     "7 Request", false,
     "protocol megaco [0,0]\n"
     "  string megaco.version [7,1] \"2\"\n"
     "  string megaco.transaction [26,11] \"Request\"\n"
     "  string megaco.transid [40,1] \"7\"\n"
     "  string megaco.context [55,1] \"5\"\n"
     "  field megaco.command_line [61,19] \"Add = EPHEMERAL_253\"\n"
     "    string megaco.command [61,3] \"Add\"\n"
     "    string megaco.termid [67,13] \"EPHEMERAL_253\"\n"
     "  field megaco.command_line [84,15] \"Modify = E1/1/1\"\n"
     "    string megaco.command [84,6] \"Modify\"\n"
     "    string megaco.termid [93,6] \"E1/1/1\"\n"},
};

// 'E' also opens events and error descriptors, so these IDs share their first letter with other
// syntax. The rows vary what ends the ID: a '{' that opens the command's body, a ',' before the
// next command, the context's '}', and a line break. Slashes belong to the ID, and the
// 34-character one must come out at full length: [70,34] within a command line of 36, the two
// extra being 'S='.
INSTANTIATE_TEST_SUITE_P(ETerminationIds, EncoderFormTest, ::testing::ValuesIn(e_termination_ids), case_name);

// M19: a '{', '}' or ',' inside a quoted string is text wherever the walk
// looks for braces and commas; an acknowledgement without its list is not
// one.
const MessageCase quoted_strings[] = {
    {"quoted_brace_and_comma_in_error_long_form",
     "MEGACO/2 [192.0.2.1]:2944\nReply = 5 {\n\tContext = 1 {\n\t\tAdd = t1 {\n\t\t\tError = 430 { \"Bad } here, "
     "Media\" },\n\t\t\tMedia { Stream = 1 { LocalControl { Mode = SendOnly } } }\n\t\t}\n\t}\n}",
     "5 Reply", false,
     "protocol megaco [0,0]\n"
     "  string megaco.version [7,1] \"2\"\n"
     "  string megaco.transaction [26,5] \"Reply\"\n"
     "  string megaco.transid [34,1] \"5\"\n"
     "  string megaco.context [49,1] \"1\"\n"
     "  field megaco.command_line [55,8] \"Add = t1\"\n"
     "    string megaco.command [55,3] \"Add\"\n"
     "    string megaco.termid [61,2] \"t1\"\n"
     "    string megaco.error [77,3] \"430\" hidden\n"
     "    string megaco.error [69,35] \"Error = 430 { \"Bad } here, Media\" }\"\n"
     "    string megaco.error [77,3] \"Unknown TerminationID\"\n"
     "    field megaco.media [109,57] \"Media { Stream = 1 { LocalControl { Mode = SendOnly } } }\"\n"
     "      string megaco.streamid [126,1] \"1\"\n"
     "      field megaco.localcontroldescriptor [145,15] \"Mode = SendOnly\"\n"
     "        string megaco.mode [152,8] \"SendOnly\"\n"},
    {"quoted_brace_in_context_error", "!/2 [192.0.2.1]:2944\nP=5{C=-{ER=500{\"Bad } here, Media\"}},C=2{A=t2}}",
     "5 Reply", false,
     "protocol megaco [0,0]\n"
     "  string megaco.version [2,1] \"2\"\n"
     "  string megaco.transaction [21,1] \"Reply\"\n"
     "  string megaco.transid [23,1] \"5\"\n"
     "  text [27,1] \"Context: NULL\"\n"
     "  field megaco.command_line [29,6] \"ER=500\"\n"
     "    string megaco.error [32,3] \"500\" hidden\n"
     "    string megaco.error [29,27] \"ER=500{\"Bad } here, Media\"}\"\n"
     "    string megaco.error [32,3] \"Internal Gateway Error\"\n"
     "  string megaco.context [60,1] \"2\"\n"
     "  field megaco.command_line [62,4] \"A=t2\"\n"
     "    string megaco.command [62,1] \"Add\"\n"
     "    string megaco.termid [64,2] \"t2\"\n"},
    {"quoted_marks_in_reason_and_parameter",
     "!/2 [192.0.2.1]:2944\nT=5{C=1{SC=t1{SV{MT=RS,RE=\"901 Cold {Boot}, again\"}},N=t2{OE=3{al/of{ds=\"1,2}\"}}}}}",
     "5 Request", false,
     "protocol megaco [0,0]\n"
     "  string megaco.version [2,1] \"2\"\n"
     "  string megaco.transaction [21,1] \"Request\"\n"
     "  string megaco.transid [23,1] \"5\"\n"
     "  string megaco.context [27,1] \"1\"\n"
     "  field megaco.command_line [29,5] \"SC=t1\"\n"
     "    string megaco.command [29,2] \"ServiceChange\"\n"
     "    string megaco.termid [32,2] \"t1\"\n"
     "    string megaco.servicechange [35,37] \"SV{MT=RS,RE=\"901 Cold {Boot}, again\"}\"\n"
     "  field megaco.command_line [74,4] \"N=t2\"\n"
     "    string megaco.command [74,1] \"Notify\"\n"
     "    string megaco.termid [76,2] \"t2\"\n"
     "    field megaco.observedevents [79,22] \"OE=3{al/of{ds=\"1,2}\"}}\"\n"
     "      string megaco.requestid [82,1] \"3\"\n"
     "      field megaco.pkgdname [84,5] \"al/of\"\n"
     "        text [90,9] \"ds=\"1,2}\"\"\n"},
    {"ack_without_list_long_form", "MEGACO/1 [192.0.2.1]:2944\nTransactionResponseAck = 10003 }", "", true, ""},
    {"ack_without_list_short_form", "!/1 [192.0.2.1]:2944 K = 10003 }", "", true, ""},
};

// In the context error the quoted '}' is at 41 and the quoted comma at 47. Stopping at either
// would cut the descriptor short, and what follows the comma begins with 'Media', which would pass
// for a media descriptor. Read as text, the descriptor is 27 characters long and ends at 55, so
// the context closes at 56 and the next one's ID is at 60. The two acknowledgement rows have a '}'
// but no '{' before the number, and are the only rows in these tables with the flag set to true.
INSTANTIATE_TEST_SUITE_P(QuotedStrings, EncoderFormTest, ::testing::ValuesIn(quoted_strings), case_name);

// The strings of a message are noted up to a limit; those beyond it are
// paired as the walk reaches them, with the same result.
TEST(QuotedStrings, AsManyAsAMessageHolds) {
    // The counts step across 128 one at a time, with 1 and 400 as a small and a large case. The
    // error's text adds one more quoted string, so a message holds 2, 128, 129, 130 or 401 in all,
    // and that text is always the last. If the number of noted strings is changed, choose counts
    // on both sides of the new limit.
    for (int strings : {1, 127, 128, 129, 400}) {
        // Adds the count to each failure message, as five messages share the same expectations and
        // the loop goes on after one fails.
        SCOPED_TRACE(strings);
        std::string reasons;
        // Each round appends a piece like RE="{0},", with a brace pair and a comma inside the
        // quotes and a separating comma outside them. That last comma lets MT=RS follow directly.
        // The quoted braces balance, so these pieces only use up strings; they would not upset a
        // plain count of braces.
        for (int i = 0; i < strings; ++i) reasons += "RE=\"{" + std::to_string(i) + "},\",";
        // The order matters. The numbered strings come first, so that the error's string is the
        // one furthest along, and its lone '}' is what shows whether it was still taken as text.
        // Counted as a real brace, it would close every later level one step early and leave A=t3
        // outside the context.
        const std::string message =
            "!/2 [192.0.2.1]:2944\nP=5{C=1{SC=t1{SV{" + reasons + "MT=RS}},A=t2{ER=430{\"Bad } here, Media\"}},A=t3}}";
        const Dissected d = dissect(message);
        EXPECT_FALSE(d.malformed) << d.problem;
        // Offsets are looked up because they move with the count. For one string 'ER=430' is at
        // 61, giving [61,27]; the 27 is fixed, being the code, both braces and the whole quoted
        // text. The search finds the right place since the numbered pieces contain 'RE=' but never
        // 'ER='.
        const std::string error =
            "string megaco.error [" + std::to_string(message.find("ER=430")) + ",27] \"ER=430{\"Bad } here, Media\"}\"";
        // This command stands after the error, at 90 when there is one string, and appears as its
        // own command line only if the walk left the error and the command around it at the right
        // braces.
        const std::string last = "field megaco.command_line [" + std::to_string(message.find("A=t3")) + ",4] \"A=t3\"";
        // Looks for the line anywhere in the tree and without its indentation, so depth and order
        // are not checked here; the table rows above compare those.
        EXPECT_NE(d.tree.find(error), std::string::npos) << d.tree;
        EXPECT_NE(d.tree.find(last), std::string::npos) << d.tree;
    }
}

}  // namespace
}  // namespace mgdump::testing
