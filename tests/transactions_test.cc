// What a message holds around and beside its transaction: several
// transactions in one message, acknowledgements, segments, the message
// identifier, what may come before the header, the version's end and
// carriage returns. Each case names the kind of corpus message it stands
// for; the corpus itself is not read here.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/megaco_fixture.h"
#include "tests/support/message_case.h"

namespace mgdump::testing {
namespace {

class MessageTest : public ::testing::TestWithParam<MessageCase> {};

// Runs once for each row of each table instantiated below, so a new message needs a new row and no
// new code. The comparison itself is in expect_message, which gets the whole row. GoogleTest joins
// prefix, suite, test and row name, as in
// SeveralTransactions/MessageTest.ColumnsAndTree/reply_then_ack, which is the name to filter on
// when one row fails.
TEST_P(MessageTest, ColumnsAndTree) { expect_message(GetParam()); }

// Several transactions in one message: each over its own span, each with its
// own transaction item, the info column joining their texts.
const MessageCase several_transactions[] = {
    // agw2012_f0082_reply_ack: a Reply and the ack of an earlier request.
    {"reply_then_ack",
     "MEGACO/1 [192.0.2.1]:2944 Reply=39997541{Context=-{Modify=ROOT}}TransactionResponseAck{410951-410952}",
     "39997541 Reply, 410951-410952 ResponseAck", false,
     "protocol megaco [0,0]\n"
     "  string megaco.version [7,1] \"1\"\n"
     "  string megaco.transaction [26,5] \"Reply\"\n"
     "  string megaco.transid [32,8] \"39997541\"\n"
     "  text [49,1] \"Context: NULL\"\n"
     "  field megaco.command_line [51,11] \"Modify=ROOT\"\n"
     "    string megaco.command [51,6] \"Modify\"\n"
     "    string megaco.termid [58,4] \"ROOT\"\n"
     "  string megaco.transaction [64,22] \"ResponseAck\"\n"
     "  string megaco.transid [87,13] \"410951-410952\"\n"},
    // otp25enc_compact_msg23c: two requests; no search of the first reaches the second.
    {"two_requests", "!/1 [1.1.1.1]:1 T=1{C=1{A=t1}}T=2{C=2{A=t2}}", "1 Request, 2 Request", false,
     "protocol megaco [0,0]\n"
     "  string megaco.version [2,1] \"1\"\n"
     "  string megaco.transaction [16,1] \"Request\"\n"
     "  string megaco.transid [18,1] \"1\"\n"
     "  string megaco.context [22,1] \"1\"\n"
     "  field megaco.command_line [24,4] \"A=t1\"\n"
     "    string megaco.command [24,1] \"Add\"\n"
     "    string megaco.termid [26,2] \"t1\"\n"
     "  string megaco.transaction [30,1] \"Request\"\n"
     "  string megaco.transid [32,1] \"2\"\n"
     "  string megaco.context [36,1] \"2\"\n"
     "  field megaco.command_line [38,4] \"A=t2\"\n"
     "    string megaco.command [38,1] \"Add\"\n"
     "    string megaco.termid [40,2] \"t2\"\n"},
    // otpmeas_pretty_msg23c: long form, blanks and a comment between them.
    {"blanks_and_comment_between",
     "MEGACO/1 [1.1.1.1]:1\nTransaction = 1 {\n Context = 1 { Add = t1 }\n}\n; next\nTransaction = 2 {\n Context = 2 { "
     "Add = t2 }\n}\n",
     "1 Request, 2 Request", false,
     "protocol megaco [0,0]\n"
     "  string megaco.version [7,1] \"1\"\n"
     "  string megaco.transaction [21,11] \"Request\"\n"
     "  string megaco.transid [35,1] \"1\"\n"
     "  string megaco.context [50,1] \"1\"\n"
     "  field megaco.command_line [54,8] \"Add = t1\"\n"
     "    string megaco.command [54,3] \"Add\"\n"
     "    string megaco.termid [60,2] \"t1\"\n"
     "  string megaco.transaction [74,11] \"Request\"\n"
     "  string megaco.transid [88,1] \"2\"\n"
     "  string megaco.context [103,1] \"2\"\n"
     "  field megaco.command_line [107,8] \"Add = t2\"\n"
     "    string megaco.command [107,3] \"Add\"\n"
     "    string megaco.termid [113,2] \"t2\"\n"},
    // A '}' inside a quoted string ends neither the first transaction nor
    // its error descriptor (M19).
    {"quoted_brace_inside", "!/1 [1.1.1.1]:1 P=1{C=1{A=t1{ER=401{\"a}b\"}}}}K{7}", "1 Reply, 7 ResponseAck", false,
     "protocol megaco [0,0]\n"
     "  string megaco.version [2,1] \"1\"\n"
     "  string megaco.transaction [16,1] \"Reply\"\n"
     "  string megaco.transid [18,1] \"1\"\n"
     "  string megaco.context [22,1] \"1\"\n"
     "  field megaco.command_line [24,4] \"A=t1\"\n"
     "    string megaco.command [24,1] \"Add\"\n"
     "    string megaco.termid [26,2] \"t1\"\n"
     "    string megaco.error [32,3] \"401\" hidden\n"
     "    string megaco.error [29,13] \"ER=401{\"a}b\"}\"\n"
     "    string megaco.error [32,3] \"Protocol Error\"\n"
     "  string megaco.transaction [45,1] \"ResponseAck\"\n"
     "  string megaco.transid [47,1] \"7\"\n"},
    {"pending_then_reply", "!/1 [1.1.1.1]:1 PN=1{}P=1{C=1{A=t1}}", "1 Pending, 1 Reply", false,
     "protocol megaco [0,0]\n"
     "  string megaco.version [2,1] \"1\"\n"
     "  string megaco.transaction [16,2] \"Pending\"\n"
     "  string megaco.transid [19,1] \"1\"\n"
     "  string megaco.transaction [22,1] \"Reply\"\n"
     "  string megaco.transid [24,1] \"1\"\n"
     "  string megaco.context [28,1] \"1\"\n"
     "  field megaco.command_line [30,4] \"A=t1\"\n"
     "    string megaco.command [30,1] \"Add\"\n"
     "    string megaco.termid [32,2] \"t1\"\n"},
    // Text after the last '}' that begins no keyword stays part of the one transaction.
    {"trailing_text_is_no_transaction", "!/1 [1.1.1.1]:1 T=1{C=1{A=t1}} x", "1 Request", false,
     "protocol megaco [0,0]\n"
     "  string megaco.version [2,1] \"1\"\n"
     "  string megaco.transaction [16,1] \"Request\"\n"
     "  string megaco.transid [18,1] \"1\"\n"
     "  string megaco.context [22,1] \"1\"\n"
     "  field megaco.command_line [24,4] \"A=t1\"\n"
     "    string megaco.command [24,1] \"Add\"\n"
     "    string megaco.termid [26,2] \"t1\"\n"},
    // A damaged later transaction ends the message there, keeping the first.
    {"damaged_second_transaction", "!/1 [1.1.1.1]:1 T=1{C=1{A=t1}}T=2{C=2", "1 Request, 2 Request", true,
     "protocol megaco [0,0]\n"
     "  string megaco.version [2,1] \"1\"\n"
     "  string megaco.transaction [16,1] \"Request\"\n"
     "  string megaco.transid [18,1] \"1\"\n"
     "  string megaco.context [22,1] \"1\"\n"
     "  field megaco.command_line [24,4] \"A=t1\"\n"
     "    string megaco.command [24,1] \"Add\"\n"
     "    string megaco.termid [26,2] \"t1\"\n"
     "  string megaco.transaction [30,1] \"Request\"\n"
     "  string megaco.transid [32,1] \"2\"\n"},
};

// Row names become test names, so they must be unique in the table and hold nothing but letters,
// digits and underscores. In quoted_brace_inside the quoted '}' is at 38 and the real ones at 41
// to 44: counting the quoted one would end the error item at 38 instead of 41, and the Reply at
// 43, leaving a stray '}' before the K at 45. In damaged_second_transaction the '{' at 33 has no
// partner, so the tree stops at the transaction ID at 32 and shows no second context, while the
// info column still names "2 Request".
INSTANTIATE_TEST_SUITE_P(SeveralTransactions, MessageTest, ::testing::ValuesIn(several_transactions),
                         [](const auto& info) { return std::string(info.param.name); });

// The end of the first transaction is found wherever it falls in the message:
// across the blocks it is read in, after a NUL, past comments after a '}'.
TEST(SeveralTransactions, FoundAcrossBlocksNulsAndComments) {
    // The text up to the 'x' run is 37 bytes long and opens five braces, so the five that close
    // them start at offset 37 + pad, from 517 to 1091. The step of 7 equals the length of
    // "}}}}}K{", so wherever a block ends between those offsets, one pad puts that run across it;
    // with pad 984 the braces lie at 1021 to 1025. A larger step would leave gaps. The NUL is
    // added as a std::string of length 1, since a literal would end at it. In the last message the
    // first '}' leaves four open, "R{" makes it five again and the next five close the request;
    // the 'T' in the comment must not count as a keyword.
    for (int pad = 480; pad < 1060; pad += 7) {
        SCOPED_TRACE(pad);
        const std::string head = "!/1 [1.1.1.1]:1 T=1{C=1{A=t1{M{L{v=0\n" + std::string(pad, 'x');
        EXPECT_EQ(dissect(head + "}}}}}K{9}").info, "1 Request, 9 ResponseAck");
        EXPECT_EQ(dissect(head + "}}}}} ;c\n\nK{9}").info, "1 Request, 9 ResponseAck");
        EXPECT_EQ(dissect(head + std::string(1, '\0') + "}}}}}P=2{C=2{A=t2}}").info, "1 Request, 2 Reply");
        // Comments and the last '}' followed by what begins no transaction.
        EXPECT_EQ(dissect(head + "} ;T\n,R{v=0}}}}} x").info, "1 Request");
    }
}

// TransactionResponseAck: one transaction ID item per entry of its list.
const MessageCase response_acks[] = {
    // otpmeas_pretty_msg30a: alone, long form, over several lines.
    {"long_form_alone", "MEGACO/1 [125.125.125.111]:55555\nTransactionResponseAck {\n\t9\n}", "9 ResponseAck", false,

     "protocol megaco [0,0]\n"
     "  string megaco.version [7,1] \"1\"\n"
     "  string megaco.transaction [33,22] \"ResponseAck\"\n"
     "  string megaco.transid [59,1] \"9\"\n"},
    // otp25enc_compact_msg30c: a list of IDs and ranges, blanks around the entries.
    {"short_form_list", "!/1 [1.1.1.1]:1 K{9-13, 15 ,17}", "9-13, 15 ,17 ResponseAck", false,
     "protocol megaco [0,0]\n"
     "  string megaco.version [2,1] \"1\"\n"
     "  string megaco.transaction [16,1] \"ResponseAck\"\n"
     "  string megaco.transid [18,4] \"9-13\"\n"
     "  string megaco.transid [24,2] \"15\"\n"
     "  string megaco.transid [28,2] \"17\"\n"},
    {"empty_list", "!/1 [1.1.1.1]:1 K{ }", "ResponseAck", false,
     "protocol megaco [0,0]\n"
     "  string megaco.version [2,1] \"1\"\n"
     "  string megaco.transaction [16,1] \"ResponseAck\"\n"},
    // An ack first, then a request.
    {"ack_then_request", "!/1 [1.1.1.1]:1 K{3}T=4{C=-{A=t1}}", "3 ResponseAck, 4 Request", false,
     "protocol megaco [0,0]\n"
     "  string megaco.version [2,1] \"1\"\n"
     "  string megaco.transaction [16,1] \"ResponseAck\"\n"
     "  string megaco.transid [18,1] \"3\"\n"
     "  string megaco.transaction [20,1] \"Request\"\n"
     "  string megaco.transid [22,1] \"4\"\n"
     "  text [26,1] \"Context: NULL\"\n"
     "  field megaco.command_line [28,4] \"A=t1\"\n"
     "    string megaco.command [28,1] \"Add\"\n"
     "    string megaco.termid [30,2] \"t1\"\n"},
};

// The info column keeps the list as written, inner blanks and commas included, while the tree
// trims each entry: in short_form_list the entries are at 18, 24 and 28, and the blanks at 23 and
// 26 belong to none. A range such as 9-13 stays one item and is not expanded. An empty list gives
// no ID item, and the info text is then "ResponseAck" with no blank before it. In ack_then_request
// the '}' at 19 ends the ack, so the request's keyword is taken right behind it at 20.
INSTANTIATE_TEST_SUITE_P(ResponseAcks, MessageTest, ::testing::ValuesIn(response_acks),
                         [](const auto& info) { return std::string(info.param.name); });

// Segment replies and segmented replies (version 3).
const MessageCase segments[] = {
    // otpmeas_pretty_msg81a01
    {"segment_reply_long_form", "MEGACO/3 [124.124.124.222]:55555\nSegment = 8101/1", "8101 SegmentReply", false,

     "protocol megaco [0,0]\n"
     "  string megaco.version [7,1] \"3\"\n"
     "  string megaco.transaction [33,7] \"SegmentReply\"\n"
     "  string megaco.transid [43,4] \"8101\"\n"
     "  text [48,1] \"Segment number: 1\"\n"},
    // otp25enc_compact_msg81b03: the last segment, '&' for END.
    {"segment_reply_short_form_complete", "!/3 [1.1.1.1]:1 SM=8102/65535/&", "8102 SegmentReply", false,
     "protocol megaco [0,0]\n"
     "  string megaco.version [2,1] \"3\"\n"
     "  string megaco.transaction [16,2] \"SegmentReply\"\n"
     "  string megaco.transid [19,4] \"8102\"\n"
     "  text [24,5] \"Segment number: 65535\"\n"
     "  text [30,1] \"Segmentation complete\"\n"},
    {"segment_reply_end", "MEGACO/3 [1.1.1.1]:1 Segment = 8102/2/END", "8102 SegmentReply", false,
     "protocol megaco [0,0]\n"
     "  string megaco.version [7,1] \"3\"\n"
     "  string megaco.transaction [21,7] \"SegmentReply\"\n"
     "  string megaco.transid [31,4] \"8102\"\n"
     "  text [36,1] \"Segment number: 2\"\n"
     "  text [38,3] \"Segmentation complete\"\n"},
    // otpmeas_pretty_msg80a01: a reply that is one segment of several.
    {"segmented_reply", "MEGACO/3 [1.1.1.1]:1\nReply = 8000/1 {\n\tContext = 80 { Modify = t1 }\n}", "8000 Reply",
     false,
     "protocol megaco [0,0]\n"
     "  string megaco.version [7,1] \"3\"\n"
     "  string megaco.transaction [21,5] \"Reply\"\n"
     "  string megaco.transid [29,4] \"8000\"\n"
     "  text [34,1] \"Segment number: 1\"\n"
     "  string megaco.context [49,2] \"80\"\n"
     "  field megaco.command_line [54,11] \"Modify = t1\"\n"
     "    string megaco.command [54,6] \"Modify\"\n"
     "    string megaco.termid [63,2] \"t1\"\n"},
    // otp25enc_compact_msg80b03
    {"segmented_reply_complete", "!/3 [1.1.1.1]:1 P=8989/65535/&{C=80{MF=t1}}", "8989 Reply", false,
     "protocol megaco [0,0]\n"
     "  string megaco.version [2,1] \"3\"\n"
     "  string megaco.transaction [16,1] \"Reply\"\n"
     "  string megaco.transid [18,4] \"8989\"\n"
     "  text [23,5] \"Segment number: 65535\"\n"
     "  text [29,1] \"Segmentation complete\"\n"
     "  string megaco.context [33,2] \"80\"\n"
     "  field megaco.command_line [36,5] \"MF=t1\"\n"
     "    string megaco.command [36,2] \"Modify\"\n"
     "    string megaco.termid [39,2] \"t1\"\n"},
};

// The transaction ID must stop at the first '/', or the info column would read "8989/65535/&
// Reply" instead of "8989 Reply". In segmented_reply_complete the ID is at 18 to 21, the segment
// number at 23 to 27 and the '&' at 29, all before the '{' at 30 that opens the body. Both
// spellings of the end mark give the same text, but the span follows what was sent: one byte for
// '&', three for "END". A Segment message has no braces at all, so its end cannot be found by
// matching them.
INSTANTIATE_TEST_SUITE_P(Segments, MessageTest, ::testing::ValuesIn(segments),
                         [](const auto& info) { return std::string(info.param.name); });

// The transaction keyword is sought after the message identifier.
const MessageCase message_identifiers[] = {
    // otp_v1_pretty_otp5042_msg1: capitals inside an angle-bracket name.
    {"name_in_angle_brackets", "MEGACO/1 <CATAPULT>:2944\nTransaction = 1 {\n Context = - { Add = t1 }\n}", "1 Request",
     false,
     "protocol megaco [0,0]\n"
     "  string megaco.version [7,1] \"1\"\n"
     "  string megaco.transaction [25,11] \"Request\"\n"
     "  string megaco.transid [39,1] \"1\"\n"
     "  text [54,1] \"Context: NULL\"\n"
     "  field megaco.command_line [58,8] \"Add = t1\"\n"
     "    string megaco.command [58,3] \"Add\"\n"
     "    string megaco.termid [64,2] \"t1\"\n"},
    // otp_v2_pretty_otp7249_msg01: 'T' and 'P' inside the name.
    {"name_with_t_and_p", "MEGACO/2 <AGW95_DCT_2_DPNSS>\nTransaction = 2 {\n Context = - { Add = t1 }\n}", "2 Request",
     false,
     "protocol megaco [0,0]\n"
     "  string megaco.version [7,1] \"2\"\n"
     "  string megaco.transaction [29,11] \"Request\"\n"
     "  string megaco.transid [43,1] \"2\"\n"
     "  text [58,1] \"Context: NULL\"\n"
     "  field megaco.command_line [62,8] \"Add = t1\"\n"
     "    string megaco.command [62,3] \"Add\"\n"
     "    string megaco.termid [68,2] \"t1\"\n"},
    // otp_v1_compact_otp4920_msg12: an IPv6 mId with an 'E' after its first ':'.
    {"ipv6_with_e", "!/1 [2031:FFEE::876A]\nT=121{C=${A=${M{O{MO=SR}}}}}", "121 Request", false,
     "protocol megaco [0,0]\n"
     "  string megaco.version [2,1] \"1\"\n"
     "  string megaco.transaction [22,1] \"Request\"\n"
     "  string megaco.transid [24,3] \"121\"\n"
     "  string megaco.context [30,1] \"Choose one\"\n"
     "  field megaco.command_line [32,3] \"A=$\"\n"
     "    string megaco.command [32,1] \"Add\"\n"
     "    string megaco.termid [34,1] \"WildCard any\"\n"
     "    field megaco.media [36,11] \"M{O{MO=SR}}\"\n"
     "      field megaco.localcontroldescriptor [40,5] \"MO=SR\"\n"
     "        string megaco.mode [43,2] \"SR\"\n"},
    // otp_v1_compact_otp4085_msg2: a name without port; a ':' later in the body.
    {"name_without_port", "!/1 ML T=11223342{C=-{A=t1{M{L{a=eecid:$}}}}}", "11223342 Request", false,
     "protocol megaco [0,0]\n"
     "  string megaco.version [2,1] \"1\"\n"
     "  string megaco.transaction [7,1] \"Request\"\n"
     "  string megaco.transid [9,8] \"11223342\"\n"
     "  text [20,1] \"Context: NULL\"\n"
     "  field megaco.command_line [22,4] \"A=t1\"\n"
     "    string megaco.command [22,1] \"Add\"\n"
     "    string megaco.termid [24,2] \"t1\"\n"
     "    field megaco.media [27,15] \"M{L{a=eecid:$}}\"\n"
     "      field megaco.localdescriptor [31,9] \"a=eecid:$\"\n"
     "        protocol sdp [31,9]\n"
     "          string sdp.session_attr [31,9] \"eecid:$\"\n"
     "            string sdp.attribute.name [33,5] \"eecid\"\n"
     "            string sdp.attribute.value [39,1] \"$\"\n"},
};

// Each identifier here holds something that a plain search could take for its end or for a
// keyword. In name_with_t_and_p the 'T' at 18 and the 'P' at 23 are inside the brackets, and the
// real keyword is at 29. In ipv6_with_e the first ':' at 9 starts no port, and the keyword comes
// after the ']' at 20, at 22. In name_without_port the first ':' of the message is at 38, inside
// the SDP line, so a search for a port that did not stop at the blank at 6 would run past the
// keyword at 7.
INSTANTIATE_TEST_SUITE_P(MessageIdentifiers, MessageTest, ::testing::ValuesIn(message_identifiers),
                         [](const auto& info) { return std::string(info.param.name); });

// Blanks, comment lines and an authentication header before the header.
const MessageCase before_the_header[] = {
    // otp_v1_compact_otp4299_msg
    {"comment_lines", ";KALLE\n;more\n!/1 mg58_1 P=5{C=1{A=t1}}", "5 Reply", false,
     "protocol megaco [0,0]\n"
     "  string megaco.version [15,1] \"1\"\n"
     "  string megaco.transaction [24,1] \"Reply\"\n"
     "  string megaco.transid [26,1] \"5\"\n"
     "  string megaco.context [30,1] \"1\"\n"
     "  field megaco.command_line [32,4] \"A=t1\"\n"
     "    string megaco.command [32,1] \"Add\"\n"
     "    string megaco.termid [34,2] \"t1\"\n"},
    // vendor_juniper_junos94_sc_authheader, CRLF line ends.
    {"authentication_header",
     "AU=0x00000000:0x00000000:0x000000000000000000000000\r\n!/1 "
     "[10.50.40.100]:2944\r\nT=1{\r\nC=-{\r\nSC=ROOT{\r\nSV{MT=RS}}}}\r\n",
     "1 Request", false,
     "protocol megaco [0,0]\n"
     "  text [0,51] \"AU=0x00000000:0x00000000:0x000000000000000000000000\"\n"
     "  string megaco.version [55,1] \"1\"\n"
     "  string megaco.transaction [78,1] \"Request\"\n"
     "  string megaco.transid [80,1] \"1\"\n"
     "  text [86,1] \"Context: NULL\"\n"
     "  field megaco.command_line [90,7] \"SC=ROOT\"\n"
     "    string megaco.command [90,2] \"ServiceChange\"\n"
     "    string megaco.termid [93,4] \"ROOT\"\n"
     "    string megaco.servicechange [100,9] \"SV{MT=RS}\"\n"},
    {"leading_blanks", " \n\tMEGACO/1 [1.1.1.1]:1 T=1{}", "1 Request", false,
     "protocol megaco [0,0]\n"
     "  string megaco.version [10,1] \"1\"\n"
     "  string megaco.transaction [24,1] \"Request\"\n"
     "  string megaco.transid [26,1] \"1\"\n"},
};

// Offsets count from the first byte of the message and not from its header: the two comment lines
// of comment_lines take 7 and 6 bytes, so '!' is at 13 and the version at 15. Comments and blanks
// leave no item in the tree, but the authentication header does: its text covers bytes 0 to 50 and
// leaves out the CR LF at 51 and 52, and the version follows at 55. In leading_blanks the empty
// body is valid and ends the tree after the transaction ID.
INSTANTIATE_TEST_SUITE_P(BeforeTheHeader, MessageTest, ::testing::ValuesIn(before_the_header),
                         [](const auto& info) { return std::string(info.param.name); });

// Counterpart of the table above: skipping what may come first must not by itself make a message
// Megaco. Both the flag and the tree are checked, because items added while skipping, such as the
// authentication text, must not remain when the message is turned down.
TEST(BeforeTheHeader, SomethingElseIsStillNotClaimed) {
    // In the first message the skip ends at "HELLO/1", which is no header, and the well-formed
    // "T=1{}" behind it must not rescue it. The other three run out before any header: after an
    // authentication line, after blanks alone, and inside a comment that has no line end, where
    // the skip has to stop at the end of the data. The trace names the message, as the
    // expectations do not stop the loop.
    for (const char* message : {";comment\nHELLO/1 T=1{}", "AU=0x1:0x2:0x3\n", "  \n", ";only a comment"}) {
        SCOPED_TRACE(message);
        const Dissected d = dissect(message);
        EXPECT_FALSE(d.recognised);
        EXPECT_EQ(d.tree, "");
    }
}

// The version ends where its digits end; a carriage return is a blank.
const MessageCase versions_and_line_ends[] = {
    // otp_v2_compact_otp7576_msg01: no blank between the version and the mId.
    {"version_before_bracket", "!/2[130.100.144.37]:2944\nT=10032{C=${A=t1}}", "10032 Request", false,
     "protocol megaco [0,0]\n"
     "  string megaco.version [2,1] \"2\"\n"
     "  string megaco.transaction [25,1] \"Request\"\n"
     "  string megaco.transid [27,5] \"10032\"\n"
     "  string megaco.context [35,1] \"Choose one\"\n"
     "  field megaco.command_line [37,4] \"A=t1\"\n"
     "    string megaco.command [37,1] \"Add\"\n"
     "    string megaco.termid [39,2] \"t1\"\n"},
    // A short-form body with CRLF line ends keeps every command.
    {"crlf_short_form_body", "!/1 [1.1.1.1]:1\r\nT=1{\r\nC=1{\r\nA=t1,\r\nA=t2}}\r\n", "1 Request", false,
     "protocol megaco [0,0]\n"
     "  string megaco.version [2,1] \"1\"\n"
     "  string megaco.transaction [17,1] \"Request\"\n"
     "  string megaco.transid [19,1] \"1\"\n"
     "  string megaco.context [25,1] \"1\"\n"
     "  field megaco.command_line [29,4] \"A=t1\"\n"
     "    string megaco.command [29,1] \"Add\"\n"
     "    string megaco.termid [31,2] \"t1\"\n"
     "  field megaco.command_line [36,4] \"A=t2\"\n"
     "    string megaco.command [36,1] \"Add\"\n"
     "    string megaco.termid [38,2] \"t2\"\n"},
};

// In version_before_bracket the version is one byte at 2 and the '[' follows at 3; reading on to
// the next blank would take the 22 bytes up to the line end at 24 as the version. In
// crlf_short_form_body the comma at 33 is followed by CR and LF at 34 and 35, and the second
// command must start at 36, at its 'A': if CR were not skipped like LF, the keyword would not be
// met there. The CR LF after the last '}' starts no further transaction.
INSTANTIATE_TEST_SUITE_P(VersionsAndLineEnds, MessageTest, ::testing::ValuesIn(versions_and_line_ends),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mgdump::testing
