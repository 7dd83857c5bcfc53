// The host's SDP dissector: line items and their parts for the session
// descriptions H.248 carries, and odd text flagged rather than abandoned.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/megaco_fixture.h"

namespace mgdump::testing {
namespace {

// What one run leaves for comparison. malformed is the host's verdict on the whole run; odd SDP
// text shows up as sdp.malformed items in tree and leaves it false. tree is the rendered text,
// empty when no tree was asked for.
struct SdpResult {
    bool malformed = false;
    std::string problem;
    std::string tree;
};

// Runs the "sdp" dissector alone over body, as the plug-in would hand it.
SdpResult dissect_sdp(std::string_view body) {
    Host& host = megaco_host();
    mg_dissector_handle* handle = host.find_dissector("sdp");
    // A missing dissector is reported through the result, so that a test fails with the reason
    // instead of calling the host with a null handle.
    if (!handle) return {true, "no sdp dissector", ""};
    host.begin_packet();
    MessageResult result;
    // The last flag asks for a tree; SdpWithoutTree passes false in its place. The size is given
    // explicitly, so a body with a zero byte in it goes through whole.
    host.dissect(handle, reinterpret_cast<const uint8_t*>(body.data()), static_cast<int>(body.size()), "UDP", true,
                 result);
    return {result.malformed, result.problem, render_tree(result.tree)};
}

TEST(SdpRegistration, FoundByNameAsSessionDescriptionProtocol) {
    Host& host = megaco_host();
    mg_dissector_handle* handle = host.find_dissector("sdp");
    ASSERT_NE(handle, nullptr);
    const FieldInfo& protocol = host.registry().entry(handle->protocol);
    EXPECT_TRUE(protocol.is_protocol);
    EXPECT_EQ(protocol.name, "Session Description Protocol");
    EXPECT_EQ(protocol.short_name, "SDP");
    EXPECT_EQ(protocol.filter, "sdp");
}

struct SdpCase {
    // Becomes part of the test's name through the generator at each instantiation, so it is
    // limited to letters, digits and underscores and must be unique within its table; GoogleTest
    // rejects other names.
    const char* name;
    // A std::string and not a char pointer because a body may hold a zero byte: control_bytes is
    // built with an explicit length of 5, where a plain literal would end after three bytes.
    std::string body;
    // One line an item, indented two blanks a level: kind, field, [offset,length] in the body,
    // then the value in quotes with control and non-ASCII bytes escaped. The protocol line has no
    // value.
    std::string tree;
};

// Offsets count from the start of the body, and a line's item takes in its letter and "=", though
// the value shown does not. In the first case "v=0" and its newline fill bytes 0 to 3, so the
// owner starts at 4; its 39 characters of value make a length of 41, and the username, its first
// part, is at 4 + 2 = 6. Line ends count in the protocol's span but in no line's item.
const SdpCase sdp_cases[] = {
    {"gateway_offer_with_codecs",
     "v=0\no=- 2890844526 2890842807 IN IP4 10.0.0.1\ns=-\nt=0 0\nc=IN IP4 10.0.0.1\n"
     "m=audio 49170 RTP/AVP 0 101\na=rtpmap:101 telephone-event/8000\na=fmtp:101 0-15\na=ptime:20",
     "protocol sdp [0,162]\n"
     "  string sdp.version [0,3] \"0\"\n"
     "  string sdp.owner [4,41] \"- 2890844526 2890842807 IN IP4 10.0.0.1\"\n"
     "    string sdp.owner.username [6,1] \"-\"\n"
     "    string sdp.owner.sessionid [8,10] \"2890844526\"\n"
     "    string sdp.owner.version [19,10] \"2890842807\"\n"
     "    string sdp.owner.network_type [30,2] \"IN\"\n"
     "    string sdp.owner.address_type [33,3] \"IP4\"\n"
     "    string sdp.owner.address [37,8] \"10.0.0.1\"\n"
     "  string sdp.session_name [46,3] \"-\"\n"
     "  string sdp.time [50,5] \"0 0\"\n"
     "  string sdp.connection_info [56,17] \"IN IP4 10.0.0.1\"\n"
     "    string sdp.connection_info.network_type [58,2] \"IN\"\n"
     "    string sdp.connection_info.address_type [61,3] \"IP4\"\n"
     "    string sdp.connection_info.address [65,8] \"10.0.0.1\"\n"
     "  string sdp.media [74,27] \"audio 49170 RTP/AVP 0 101\"\n"
     "    string sdp.media.media [76,5] \"audio\"\n"
     "    string sdp.media.port [82,5] \"49170\"\n"
     "    string sdp.media.proto [88,7] \"RTP/AVP\"\n"
     "    string sdp.media.format [96,1] \"0\"\n"
     "    string sdp.media.format [98,3] \"101\"\n"
     "  string sdp.media_attr [102,33] \"rtpmap:101 telephone-event/8000\"\n"
     "    string sdp.attribute.name [104,6] \"rtpmap\"\n"
     "    string sdp.rtpmap.payload_type [111,3] \"101\"\n"
     "    string sdp.rtpmap.encoding_name [115,15] \"telephone-event\"\n"
     "    string sdp.rtpmap.clock_rate [131,4] \"8000\"\n"
     "  string sdp.media_attr [136,15] \"fmtp:101 0-15\"\n"
     "    string sdp.attribute.name [138,4] \"fmtp\"\n"
     "    string sdp.fmtp.format [143,3] \"101\"\n"
     "    string sdp.fmtp.parameter [147,4] \"0-15\"\n"
     "  string sdp.media_attr [152,10] \"ptime:20\"\n"
     "    string sdp.attribute.name [154,5] \"ptime\"\n"
     "    string sdp.ptime [160,2] \"20\"\n"},
    // What a controller sends to let the gateway choose: '$' for address and
    // port, no v= line, CRLF ends, indentation, a blank line.
    {"wildcards_crlf_indentation_no_version", "c=IN IP4 $\r\n\r\n   m=audio $ RTP/AVP 4\r\n\ta=ptime:30 \r\n",
     "protocol sdp [0,52]\n"
     "  string sdp.connection_info [0,10] \"IN IP4 $\"\n"
     "    string sdp.connection_info.network_type [2,2] \"IN\"\n"
     "    string sdp.connection_info.address_type [5,3] \"IP4\"\n"
     "    string sdp.connection_info.address [9,1] \"$\"\n"
     "  string sdp.media [17,19] \"audio $ RTP/AVP 4\"\n"
     "    string sdp.media.media [19,5] \"audio\"\n"
     "    string sdp.media.port [25,1] \"$\"\n"
     "    string sdp.media.proto [27,7] \"RTP/AVP\"\n"
     "    string sdp.media.format [35,1] \"4\"\n"
     "  string sdp.media_attr [39,10] \"ptime:30\"\n"
     "    string sdp.attribute.name [41,5] \"ptime\"\n"
     "    string sdp.ptime [47,2] \"30\"\n"},
    // Attributes before the first m= belong to the session; each m= opens a
    // media section of its own.
    {"two_media_sections",
     "v=0\na=sendrecv\nm=audio - RTP/AVP 0\na=rtpmap:0 PCMU/8000/1\nm=video 5004/2 RTP/AVP 31\na=recvonly",
     "protocol sdp [0,94]\n"
     "  string sdp.version [0,3] \"0\"\n"
     "  string sdp.session_attr [4,10] \"sendrecv\"\n"
     "    string sdp.attribute.name [6,8] \"sendrecv\"\n"
     "  string sdp.media [15,19] \"audio - RTP/AVP 0\"\n"
     "    string sdp.media.media [17,5] \"audio\"\n"
     "    string sdp.media.port [23,1] \"-\"\n"
     "    string sdp.media.proto [25,7] \"RTP/AVP\"\n"
     "    string sdp.media.format [33,1] \"0\"\n"
     "  string sdp.media_attr [35,22] \"rtpmap:0 PCMU/8000/1\"\n"
     "    string sdp.attribute.name [37,6] \"rtpmap\"\n"
     "    string sdp.rtpmap.payload_type [44,1] \"0\"\n"
     "    string sdp.rtpmap.encoding_name [46,4] \"PCMU\"\n"
     "    string sdp.rtpmap.clock_rate [51,4] \"8000\"\n"
     "    string sdp.rtpmap.channels [56,1] \"1\"\n"
     "  string sdp.media [58,25] \"video 5004/2 RTP/AVP 31\"\n"
     "    string sdp.media.media [60,5] \"video\"\n"
     "    string sdp.media.port [66,6] \"5004/2\"\n"
     "    string sdp.media.proto [73,7] \"RTP/AVP\"\n"
     "    string sdp.media.format [81,2] \"31\"\n"
     "  string sdp.media_attr [84,10] \"recvonly\"\n"
     "    string sdp.attribute.name [86,8] \"recvonly\"\n"},
    // H.248 offers alternatives as several descriptions in one body.
    {"alternatives_each_with_session_level",
     "v=0\nm=audio $ RTP/AVP 4\na=ptime:30\nv=0\na=recvonly\nm=audio $ RTP/AVP 0",
     "protocol sdp [0,69]\n"
     "  string sdp.version [0,3] \"0\"\n"
     "  string sdp.media [4,19] \"audio $ RTP/AVP 4\"\n"
     "    string sdp.media.media [6,5] \"audio\"\n"
     "    string sdp.media.port [12,1] \"$\"\n"
     "    string sdp.media.proto [14,7] \"RTP/AVP\"\n"
     "    string sdp.media.format [22,1] \"4\"\n"
     "  string sdp.media_attr [24,10] \"ptime:30\"\n"
     "    string sdp.attribute.name [26,5] \"ptime\"\n"
     "    string sdp.ptime [32,2] \"30\"\n"
     "  string sdp.version [35,3] \"0\"\n"
     "  string sdp.session_attr [39,10] \"recvonly\"\n"
     "    string sdp.attribute.name [41,8] \"recvonly\"\n"
     "  string sdp.media [50,19] \"audio $ RTP/AVP 0\"\n"
     "    string sdp.media.media [52,5] \"audio\"\n"
     "    string sdp.media.port [58,1] \"$\"\n"
     "    string sdp.media.proto [60,7] \"RTP/AVP\"\n"
     "    string sdp.media.format [68,1] \"0\"\n"},
    {"remaining_line_types_plain",
     "s=call\ni=info\nu=http://x\ne=a@b\np=+1 555\nb=AS:64\nr=604800 3600 0\nz=0 -1h\nk=clear:x\n",
     "protocol sdp [0,82]\n"
     "  string sdp.session_name [0,6] \"call\"\n"
     "  string sdp.information [7,6] \"info\"\n"
     "  string sdp.uri [14,10] \"http://x\"\n"
     "  string sdp.email [25,5] \"a@b\"\n"
     "  string sdp.phone [31,8] \"+1 555\"\n"
     "  string sdp.bandwidth [40,7] \"AS:64\"\n"
     "  string sdp.repeat_time [48,15] \"604800 3600 0\"\n"
     "  string sdp.timezone [64,7] \"0 -1h\"\n"
     "  string sdp.encryption_key [72,9] \"clear:x\"\n"},
};

class SdpBodies : public ::testing::TestWithParam<SdpCase> {};

// The cases also pin where a section ends. An "a=" line is the session's until an "m=" opens a
// media section, and another "v=" closes that again: in alternatives_each_with_session_level
// "a=ptime:30" is sdp.media_attr, while "a=recvonly" after the second "v=0" is sdp.session_attr.
TEST_P(SdpBodies, ShowsEveryLineWithItsParts) {
    const SdpResult result = dissect_sdp(GetParam().body);
    EXPECT_FALSE(result.malformed) << result.problem;
    // Compared whole, so an item missing, added, out of order or one byte off fails. In
    // wildcards_crlf_indentation_no_version "m=" is at 17: the 10 bytes of the "c=" line, two
    // CRLFs and three blanks. That indentation stays outside the item, as does the blank after
    // "ptime:30".
    EXPECT_EQ(result.tree, GetParam().tree);
}

// Names read like Sdp/SdpBodies.ShowsEveryLineWithItsParts/gateway_offer_with_codecs. Without the
// generator the cases would be numbered, and a failure would not say which body it was.
INSTANTIATE_TEST_SUITE_P(Sdp, SdpBodies, ::testing::ValuesIn(sdp_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Text that is not SDP is shown as written with an sdp.malformed item
// saying why; the message carrying it is never abandoned.
const SdpCase odd_cases[] = {
    {"not_a_type_value_line", "hello world",
     "protocol sdp [0,11]\n"
     "  string sdp.invalid_line [0,11] \"hello world\"\n"
     "    string sdp.malformed [0,11] \"not a <type>=<value> line\"\n"},
    {"unknown_type_and_upper_case", "x=1\nV=0",
     "protocol sdp [0,7]\n"
     "  string sdp.invalid_line [0,3] \"x=1\"\n"
     "    string sdp.malformed [0,3] \"unknown line type\"\n"
     "  string sdp.invalid_line [4,3] \"V=0\"\n"
     "    string sdp.malformed [4,3] \"not a <type>=<value> line\"\n"},
    {"lone_letter_and_lone_equals", "v\n=",
     "protocol sdp [0,3]\n"
     "  string sdp.invalid_line [0,1] \"v\"\n"
     "    string sdp.malformed [0,1] \"not a <type>=<value> line\"\n"
     "  string sdp.invalid_line [2,1] \"=\"\n"
     "    string sdp.malformed [2,1] \"not a <type>=<value> line\"\n"},
    // SDP written on one line: the rest of the line is the version's value.
    {"description_on_one_line", "v=0 c=IN IP4 $",
     "protocol sdp [0,14]\n"
     "  string sdp.version [0,14] \"0 c=IN IP4 $\"\n"
     "    string sdp.malformed [0,14] \"the version is not a number\"\n"},
    {"short_owner_and_connection", "o=- 1 2 IN IP4\nc=IN IP4",
     "protocol sdp [0,23]\n"
     "  string sdp.owner [0,14] \"- 1 2 IN IP4\"\n"
     "    string sdp.owner.username [2,1] \"-\"\n"
     "    string sdp.owner.sessionid [4,1] \"1\"\n"
     "    string sdp.owner.version [6,1] \"2\"\n"
     "    string sdp.owner.network_type [8,2] \"IN\"\n"
     "    string sdp.owner.address_type [11,3] \"IP4\"\n"
     "    string sdp.malformed [0,14] \"expected 6 parts: username, session ID, session version, network type, "
     "address type, address\"\n"
     "  string sdp.connection_info [15,8] \"IN IP4\"\n"
     "    string sdp.connection_info.network_type [17,2] \"IN\"\n"
     "    string sdp.connection_info.address_type [20,3] \"IP4\"\n"
     "    string sdp.malformed [15,8] \"expected 3 parts: network type, address type, address\"\n"},
    {"bad_port_and_missing_format", "m=audio 12ab RTP/AVP",
     "protocol sdp [0,20]\n"
     "  string sdp.media [0,20] \"audio 12ab RTP/AVP\"\n"
     "    string sdp.media.media [2,5] \"audio\"\n"
     "    string sdp.media.port [8,4] \"12ab\"\n"
     "    string sdp.malformed [8,4] \"the port is not a number, a number/count, '$' or '-'\"\n"
     "    string sdp.media.proto [13,7] \"RTP/AVP\"\n"
     "    string sdp.malformed [0,20] \"expected at least 4 parts: media, port, protocol, format\"\n"},
    {"bad_attributes", "a=\na=rtpmap:8\na=ptime:x\na=a=b:1",
     "protocol sdp [0,31]\n"
     "  string sdp.session_attr [0,2] \"\"\n"
     "    string sdp.malformed [0,2] \"the attribute has no name\"\n"
     "  string sdp.session_attr [3,10] \"rtpmap:8\"\n"
     "    string sdp.attribute.name [5,6] \"rtpmap\"\n"
     "    string sdp.rtpmap.payload_type [12,1] \"8\"\n"
     "    string sdp.malformed [3,10] \"expected <payload type> <encoding name>/<clock rate>[/<channels>]\"\n"
     "  string sdp.session_attr [14,9] \"ptime:x\"\n"
     "    string sdp.attribute.name [16,5] \"ptime\"\n"
     "    string sdp.ptime [22,1] \"x\"\n"
     "    string sdp.malformed [22,1] \"the packet time is not a number\"\n"
     "  string sdp.session_attr [24,7] \"a=b:1\"\n"
     "    string sdp.attribute.name [26,3] \"a=b\"\n"
     "    string sdp.malformed [26,3] \"the attribute name holds characters a name may not\"\n"
     "    string sdp.attribute.value [30,1] \"1\"\n"},
    {"control_bytes", std::string("v=\x01\x00\xff", 5),
     "protocol sdp [0,5]\n"
     "  string sdp.version [0,5] \"\\x01\\x00\\xff\"\n"
     "    string sdp.malformed [0,5] \"the version is not a number\"\n"},
    {"only_line_ends", "\r\n\n \t\r\n", "protocol sdp [0,7]\n"},
};

// A fixture of its own for the same parameter type, since the tests of a fixture run on every
// table instantiated for it. The checks are the same, but a failure here names odd text.
class SdpOddText : public ::testing::TestWithParam<SdpCase> {};

// A malformed item points at the part at fault where there is one. In "m=audio 12ab RTP/AVP" the
// bad port is marked at [8,4], its own four bytes, while the missing format has no bytes to point
// at and marks the whole line, [0,20]. The parts that are there are still shown.
TEST_P(SdpOddText, IsFlaggedAndNeverAbandoned) {
    const SdpResult result = dissect_sdp(GetParam().body);
    // False although the trees hold sdp.malformed items: such an item is a remark on the text,
    // while this flag would mean that the dissection itself had failed. A body of line ends alone
    // gives just the protocol item.
    EXPECT_FALSE(result.malformed) << result.problem;
    EXPECT_EQ(result.tree, GetParam().tree);
}

INSTANTIATE_TEST_SUITE_P(Sdp, SdpOddText, ::testing::ValuesIn(odd_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Long descriptions: runs of blanks, words and line ends on both sides of
// the 64th and 128th byte, and a body ending there; lines with bytes shown
// escaped among plain ones, whose parts are shown escaped too.
const SdpCase long_and_mixed_cases[] = {
    {"blanks_and_words_across_64_bytes",
     "c=IN" + std::string(70, ' ') + "IP4\t\t\t $" + std::string(60, ' ') + "\na=sendrecv",
     "protocol sdp [0,153]\n"
     "  string sdp.connection_info [0,82] \"IN" +
         std::string(70, ' ') +
         "IP4\\t\\t\\t $\"\n"
         "    string sdp.connection_info.network_type [2,2] \"IN\"\n"
         "    string sdp.connection_info.address_type [74,3] \"IP4\"\n"
         "    string sdp.connection_info.address [81,1] \"$\"\n"
         "  string sdp.session_attr [143,10] \"sendrecv\"\n"
         "    string sdp.attribute.name [145,8] \"sendrecv\"\n"},
    {"line_ends_around_64_and_128", "s=" + std::string(61, 'a') + "\ni=" + std::string(60, 'b') + "\n\nu=z",
     "protocol sdp [0,131]\n"
     "  string sdp.session_name [0,63] \"" +
         std::string(61, 'a') +
         "\"\n"
         "  string sdp.information [64,62] \"" +
         std::string(60, 'b') +
         "\"\n"
         "  string sdp.uri [128,3] \"z\"\n"},
    {"body_of_128_bytes_ending_in_blanks",
     "m=audio 1 RTP/AVP" + std::string(46, ' ') + "0 8" + std::string(60, '\t') + " \n",
     "protocol sdp [0,128]\n"
     "  string sdp.media [0,66] \"audio 1 RTP/AVP" +
         std::string(46, ' ') +
         "0 8\"\n"
         "    string sdp.media.media [2,5] \"audio\"\n"
         "    string sdp.media.port [8,1] \"1\"\n"
         "    string sdp.media.proto [10,7] \"RTP/AVP\"\n"
         "    string sdp.media.format [63,1] \"0\"\n"
         "    string sdp.media.format [65,1] \"8\"\n"},
    {"escaped_line_among_plain_ones",
     "c=IN IP4 a\x01"
     "b\na=rtpmap:0 P\x7f/8000\r\nm=audio $ RTP/AVP 0\r\r\na=x:\xc3\xa9 \n",
     "protocol sdp [0,63]\n"
     "  string sdp.connection_info [0,12] \"IN IP4 a\\x01b\"\n"
     "    string sdp.connection_info.network_type [2,2] \"IN\"\n"
     "    string sdp.connection_info.address_type [5,3] \"IP4\"\n"
     "    string sdp.connection_info.address [9,3] \"a\\x01b\"\n"
     "  string sdp.session_attr [13,18] \"rtpmap:0 P\\x7f/8000\"\n"
     "    string sdp.attribute.name [15,6] \"rtpmap\"\n"
     "    string sdp.rtpmap.payload_type [22,1] \"0\"\n"
     "    string sdp.rtpmap.encoding_name [24,2] \"P\\x7f\"\n"
     "    string sdp.rtpmap.clock_rate [27,4] \"8000\"\n"
     "  string sdp.media [33,20] \"audio $ RTP/AVP 0\\r\"\n"
     "    string sdp.media.media [35,5] \"audio\"\n"
     "    string sdp.media.port [41,1] \"$\"\n"
     "    string sdp.media.proto [43,7] \"RTP/AVP\"\n"
     "    string sdp.media.format [51,2] \"0\\r\"\n"
     "  string sdp.media_attr [55,6] \"x:\\xc3\\xa9\"\n"
     "    string sdp.attribute.name [57,1] \"x\"\n"
     "    string sdp.attribute.value [59,2] \"\\xc3\\xa9\"\n"},
    {"empty_parts_between_separators", "a=rtpmap:0 //\na=fmtp:1 ;a=1 ;;\tb ;\na=ptime:.5",
     "protocol sdp [0,45]\n"
     "  string sdp.session_attr [0,13] \"rtpmap:0 //\"\n"
     "    string sdp.attribute.name [2,6] \"rtpmap\"\n"
     "    string sdp.rtpmap.payload_type [9,1] \"0\"\n"
     "    string sdp.rtpmap.encoding_name [11,0] \"\"\n"
     "    string sdp.rtpmap.clock_rate [12,0] \"\"\n"
     "    string sdp.rtpmap.channels [13,0] \"\"\n"
     "  string sdp.session_attr [14,20] \"fmtp:1 ;a=1 ;;\\tb ;\"\n"
     "    string sdp.attribute.name [16,4] \"fmtp\"\n"
     "    string sdp.fmtp.format [21,1] \"1\"\n"
     "    string sdp.fmtp.parameter [24,3] \"a=1\"\n"
     "    string sdp.fmtp.parameter [31,1] \"b\"\n"
     "  string sdp.session_attr [35,10] \"ptime:.5\"\n"
     "    string sdp.attribute.name [37,5] \"ptime\"\n"
     "    string sdp.ptime [43,2] \".5\"\n"
     "    string sdp.malformed [43,2] \"the packet time is not a number\"\n"},
};

// A second table for SdpBodies needs a prefix other than "Sdp". In its first case "c=IN" and 70
// blanks put "IP4" at 74, three tabs and a blank put "$" at 81, and the item ends at 82; 60 blanks
// and the newline then lead to "a=" at 143. In the last, "rtpmap:0 //" yields three items of
// length 0, at 11, 12 and 13, while empty fmtp parameters between ";" yield none.
INSTANTIATE_TEST_SUITE_P(SdpLongAndMixed, SdpBodies, ::testing::ValuesIn(long_and_mixed_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The packet list asks for no tree; nothing is added and nothing fails.
TEST(SdpWithoutTree, AddsNothing) {
    Host& host = megaco_host();
    const std::string body = "v=0\nm=audio $ RTP/AVP 0";
    host.begin_packet();
    MessageResult result;
    host.dissect(host.find_dissector("sdp"), reinterpret_cast<const uint8_t*>(body.data()),
                 static_cast<int>(body.size()), "UDP", false, result);
    EXPECT_FALSE(result.malformed) << result.problem;
    EXPECT_EQ(result.tree, nullptr);
    // The same from inside a whole message, with the SDP in a Local descriptor ("L" within "M",
    // Media). The info text must still come out, as the packet list shows it without a tree.
    const Dissected message = dissect("!/1 [1.1.1.1]:1 T=1{C=-{A=t1{M{L{v=0}}}}}", false);
    EXPECT_FALSE(message.malformed) << message.problem;
    EXPECT_EQ(message.info, "1 Request");
}

// Inside a message the items carry message offsets, beneath the Local item.
TEST(SdpInMessage, ItemsMapBackToMessageOffsets) {
    // The description has a line break before "v=0" and another after "$", to show that neither
    // becomes part of an item.
    const std::string message = "!/1 [1.1.1.1]:1 T=1{C=-{A=t1{M{L{\nv=0\r\nc=IN IP4 $\r\n}}}}}";
    const Dissected dissected = dissect(message);
    EXPECT_FALSE(dissected.malformed) << dissected.problem;
    // Looked up and not counted by hand, so the expected offsets hold if the text before the
    // description changes.
    const std::size_t body = message.find("v=0");
    // The span of 15 is "v=0" with 3 bytes, CRLF with 2 and "c=IN IP4 $" with 10. The "c=" line
    // thus starts at body + 5 and its parts at body + 7, + 10 and + 14. The Local item shows the
    // inner line break escaped.
    EXPECT_EQ(render_subtree(dissected, "megaco.localdescriptor"),
              "field megaco.localdescriptor [" + std::to_string(body) + ",15] \"v=0\\r\\nc=IN IP4 $\"\n" +
                  "  protocol sdp [" + std::to_string(body) + ",15]\n" + "    string sdp.version [" +
                  std::to_string(body) + ",3] \"0\"\n" + "    string sdp.connection_info [" + std::to_string(body + 5) +
                  ",10] \"IN IP4 $\"\n" + "      string sdp.connection_info.network_type [" + std::to_string(body + 7) +
                  ",2] \"IN\"\n" + "      string sdp.connection_info.address_type [" + std::to_string(body + 10) +
                  ",3] \"IP4\"\n" + "      string sdp.connection_info.address [" + std::to_string(body + 14) +
                  ",1] \"$\"\n");
}

// A description rebuilt line by line, as the binary encoding's Local and
// Remote are: the lines a test dissector hands over through the service
// table, each with the span of the element it came from.
struct RebuiltLine {
    // The bytes of the buffer that the line stands for. They need not hold its text; they give the
    // items a position.
    int start, length;
    std::string text;
};
// Passed through a global because a dissector's signature has no room for a test's data.
// dissect_rebuilt_lines() must fill it before the host calls dissect_rebuilt(), which reads it.
std::vector<RebuiltLine> rebuilt_lines;

void dissect_rebuilt(mg_buffer* buffer, mg_packet_info*, mg_tree* tree) {
    // The table holds function pointers of one general type, so each has to be cast to the type
    // that belongs to its slot. A wrong pairing would compile all the same and be undefined when
    // called.
    const mg_service_fn* table = megaco_host().service_table();
    const auto begin = reinterpret_cast<mg_begin_sdp_lines_fn>(table[MG_SLOT_BEGIN_SDP_LINES]);
    const auto add = reinterpret_cast<mg_add_sdp_line_fn>(table[MG_SLOT_ADD_SDP_LINE]);
    // Begins the description over the whole buffer, which gives the protocol item its [0,10]
    // below. The value returned goes to add() unchecked, also in the runs where no tree is asked
    // for or sdp is not wanted.
    mg_sdp_lines* lines = begin(tree, buffer, 0, buffer->length);
    // Handed over in order, because an "a=" line belongs to the section that the lines before it
    // opened. Each text goes with its length, so it need not end in a zero byte.
    for (const RebuiltLine& line : rebuilt_lines)
        add(lines, buffer, line.start, line.length, line.text.data(), static_cast<int>(line.text.size()));
}

SdpResult dissect_rebuilt_lines(std::vector<RebuiltLine> lines, bool with_tree = true) {
    Host& host = megaco_host();
    // Static, so the handle is made on the first call and reused by later ones, which relies on
    // megaco_host() giving the same host each time. It is made for sdp's own protocol.
    static mg_dissector_handle* handle = host.new_handle(dissect_rebuilt, host.find_dissector("sdp")->protocol);
    rebuilt_lines = std::move(lines);
    // The lines' text does not come from these bytes. What counts is that there are 10, the limit
    // the spans are checked against.
    const std::string bytes(10, '\x30');
    host.begin_packet();
    MessageResult result;
    host.dissect(handle, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()), "UDP",
                 with_tree, result);
    return {result.malformed, result.problem, render_tree(result.tree)};
}

TEST(SdpRebuiltLines, EachItemSpansTheElementItsLineCameFrom) {
    // The spans cover the buffer without a gap: bytes 0 to 3, 4 to 6 and 7 to 9. Each part takes
    // its line's whole span, so "audio" and "4000" are both [4,3]: text that is not in the buffer
    // as written has no finer offsets to give.
    const SdpResult shown =
        dissect_rebuilt_lines({{0, 4, "v=0"}, {4, 3, "m=audio 4000 RTP/AVP 0"}, {7, 3, "a=ptime:20"}});
    EXPECT_FALSE(shown.malformed) << shown.problem;
    // The a= line is the media section's: a section stays open across lines.
    EXPECT_EQ(shown.tree,
              "protocol sdp [0,10]\n"
              "  string sdp.version [0,4] \"0\"\n"
              "  string sdp.media [4,3] \"audio 4000 RTP/AVP 0\"\n"
              "    string sdp.media.media [4,3] \"audio\"\n"
              "    string sdp.media.port [4,3] \"4000\"\n"
              "    string sdp.media.proto [4,3] \"RTP/AVP\"\n"
              "    string sdp.media.format [4,3] \"0\"\n"
              "  string sdp.media_attr [7,3] \"ptime:20\"\n"
              "    string sdp.attribute.name [7,3] \"ptime\"\n"
              "    string sdp.ptime [7,3] \"20\"\n");

    // The second line would end at 8 + 5 = 13, past the 10 bytes; the first is within them.
    const SdpResult outside = dissect_rebuilt_lines({{0, 4, "v=0"}, {8, 5, "s=-"}});
    // A wrong span is an error of the calling dissector and not odd text, so here the run itself
    // is marked malformed, and the problem names the service and the numbers.
    EXPECT_TRUE(outside.malformed);
    EXPECT_EQ(outside.problem, "add_sdp_line: offset 8, length 5 outside a buffer of 10 bytes");

    EXPECT_EQ(dissect_rebuilt_lines({{0, 4, "v=0"}}, false).tree, "");
}

TEST(SdpRebuiltLines, NothingIsBegunWhenNoOutputReadsSdp) {
    Host& host = megaco_host();
    // Narrows what the host has to produce to one Megaco field. A tree is still asked for below,
    // but nothing wanted lies in sdp.
    host.set_wanted_fields({host.registry().find("megaco.transid")});
    const SdpResult unread = dissect_rebuilt_lines({{0, 4, "v=0"}});
    // Put back before the checks: the tests share this host, and a narrowed set of fields would
    // leave the SDP trees of later ones empty.
    host.want_every_field();
    EXPECT_FALSE(unread.malformed) << unread.problem;
    EXPECT_EQ(unread.tree, "");
}

}  // namespace
}  // namespace mgdump::testing
