// Media descriptors: stream IDs, termination state, local control and the
// Local and Remote descriptors with their session descriptions, shown as
// whole subtrees of a command body.
#include <gtest/gtest.h>

#include "tests/descriptor_body.h"

namespace mgdump::testing {
namespace {

// Shared by both tables below, which feed the same test. Long bodies and trees are split over
// adjacent literals that the compiler joins, so the comma between body and tree matters: without
// it the two would become one string and tree would be null.
struct MediaCase {
    // Has to be unique within its own table only, since each table is instantiated under a prefix
    // of its own.
    const char* name;
    // Line breaks are real bytes here, one each, whereas tree spells them as a backslash and an n.
    // In the multi-line row v=0 starts at 9 and takes four bytes with its newline; three blanks
    // later, c= stands at 16.
    const char* body;  // a command body
    // A stream ID is a sibling of the descriptors of its stream, not their parent. With two
    // streams, only the order of the lines tells that the Local descriptor at 51 belongs to the ID
    // at 43.
    const char* tree;  // everything it shows, offsets from the body
};

// A descriptor's item covers the text inside its braces without the blanks at either end, and a
// recognised parameter's item covers only the value after '='. In M{TS{SI=OS,E=ON}} the state is
// [5,10], OS is [8,2] and ON is [13,2]. Recognised names get a field of their own in the long or
// the short spelling, Mode or MO; others, such as tdmc/gain=2, are shown whole as text. Session
// description lines differ: v=0 is covered in full, with length 3, though the value shown is 0.
const MediaCase media_cases[] = {
    {"long_form_stream",
     "Media { Stream = 1 { LocalControl { Mode = SendOnly, ReservedValue = ON, ReservedGroup = OFF, tdmc/gain=2 }, "
     "Local { v=0 }, Remote { v=0 } } }",
     "field megaco.media [0,142] \"Media { Stream = 1 { LocalControl { Mode = SendOnly, ReservedValue = ON, "
     "ReservedGroup = OFF, tdmc/gain=2 }, Local { v=0 }, Remote { v=0 } } }\"\n"
     "  string megaco.streamid [17,1] \"1\"\n"
     "  field megaco.localcontroldescriptor [36,69] \"Mode = SendOnly, ReservedValue = ON, ReservedGroup = OFF, "
     "tdmc/gain=2\"\n"
     "    string megaco.mode [43,8] \"SendOnly\"\n"
     "    string megaco.reservevalue [69,2] \"ON\"\n"
     "    string megaco.reservegroup [89,3] \"OFF\"\n"
     "    text [94,11] \"tdmc/gain=2\"\n"
     "  field megaco.localdescriptor [117,3] \"v=0\"\n"
     "    protocol sdp [117,3]\n"
     "      string sdp.version [117,3] \"0\"\n"
     "  field megaco.remotedescriptor [133,3] \"v=0\"\n"
     "    protocol sdp [133,3]\n"
     "      string sdp.version [133,3] \"0\"\n"},
    {"short_form_stream", "M { ST = 2 { O { MO = RO, RV = OFF, RG = ON }, L { v=0 }, R { v=0 } } }",
     "field megaco.media [0,71] \"M { ST = 2 { O { MO = RO, RV = OFF, RG = ON }, L { v=0 }, R { v=0 } } }\"\n"
     "  string megaco.streamid [9,1] \"2\"\n"
     "  field megaco.localcontroldescriptor [17,26] \"MO = RO, RV = OFF, RG = ON\"\n"
     "    string megaco.mode [22,2] \"RO\"\n"
     "    string megaco.reservevalue [31,3] \"OFF\"\n"
     "    string megaco.reservegroup [41,2] \"ON\"\n"
     "  field megaco.localdescriptor [51,3] \"v=0\"\n"
     "    protocol sdp [51,3]\n"
     "      string sdp.version [51,3] \"0\"\n"
     "  field megaco.remotedescriptor [62,3] \"v=0\"\n"
     "    protocol sdp [62,3]\n"
     "      string sdp.version [62,3] \"0\"\n"},
    {"stream_without_blanks", "M{Stream=12{L{v=0}}}",
     "field megaco.media [0,20] \"M{Stream=12{L{v=0}}}\"\n"
     "  string megaco.streamid [9,2] \"12\"\n"
     "  field megaco.localdescriptor [14,3] \"v=0\"\n"
     "    protocol sdp [14,3]\n"
     "      string sdp.version [14,3] \"0\"\n"},
    // The stream after a termination state is found by the stream test.
    {"termination_state_before_stream",
     "Media { TerminationState { ServiceStates = InService, Buffer = OFF, x/y=1 }, Stream = 1 { LocalControl { Mode = "
     "SendOnly }, Local { v=0 } } }",
     "field megaco.media [0,141] \"Media { TerminationState { ServiceStates = InService, Buffer = OFF, x/y=1 }, Stream "
     "= 1 { LocalControl { Mode = SendOnly }, Local { v=0 } } }\"\n"
     "  field megaco.terminationstate [27,46] \"ServiceStates = InService, Buffer = OFF, x/y=1\"\n"
     "    string megaco.servicestates [43,9] \"InService\"\n"
     "    string megaco.eventbuffercontrol [63,3] \"OFF\"\n"
     "    text [68,5] \"x/y=1\"\n"
     "  string megaco.streamid [86,1] \"1\"\n"
     "  field megaco.localcontroldescriptor [105,15] \"Mode = SendOnly\"\n"
     "    string megaco.mode [112,8] \"SendOnly\"\n"
     "  field megaco.localdescriptor [132,3] \"v=0\"\n"
     "    protocol sdp [132,3]\n"
     "      string sdp.version [132,3] \"0\"\n"},
    {"short_termination_state", "M{TS{SI=OS,E=ON}}",
     "field megaco.media [0,17] \"M{TS{SI=OS,E=ON}}\"\n"
     "  field megaco.terminationstate [5,10] \"SI=OS,E=ON\"\n"
     "    string megaco.servicestates [8,2] \"OS\"\n"
     "    string megaco.eventbuffercontrol [13,2] \"ON\"\n"},
    {"two_streams", "Media { Stream = 1 { L { v=0 } }, Stream = 2 { L { v=0 } } }",
     "field megaco.media [0,60] \"Media { Stream = 1 { L { v=0 } }, Stream = 2 { L { v=0 } } }\"\n"
     "  string megaco.streamid [17,1] \"1\"\n"
     "  field megaco.localdescriptor [25,3] \"v=0\"\n"
     "    protocol sdp [25,3]\n"
     "      string sdp.version [25,3] \"0\"\n"
     "  string megaco.streamid [43,1] \"2\"\n"
     "  field megaco.localdescriptor [51,3] \"v=0\"\n"
     "    protocol sdp [51,3]\n"
     "      string sdp.version [51,3] \"0\"\n"},
    {"single_stream_without_keyword", "Media { LocalControl { Mode = SendOnly }, Local { v=0 }, Remote { v=0 } }",
     "field megaco.media [0,73] \"Media { LocalControl { Mode = SendOnly }, Local { v=0 }, Remote { v=0 } }\"\n"
     "  field megaco.localcontroldescriptor [23,15] \"Mode = SendOnly\"\n"
     "    string megaco.mode [30,8] \"SendOnly\"\n"
     "  field megaco.localdescriptor [50,3] \"v=0\"\n"
     "    protocol sdp [50,3]\n"
     "      string sdp.version [50,3] \"0\"\n"
     "  field megaco.remotedescriptor [66,3] \"v=0\"\n"
     "    protocol sdp [66,3]\n"
     "      string sdp.version [66,3] \"0\"\n"},
    // A value runs up to the ',' and keeps the blank before it.
    {"trailing_blank_in_mode", "M{O{Mode = SendOnly , ReservedValue = ON}}",
     "field megaco.media [0,42] \"M{O{Mode = SendOnly , ReservedValue = ON}}\"\n"
     "  field megaco.localcontroldescriptor [4,36] \"Mode = SendOnly , ReservedValue = ON\"\n"
     "    string megaco.mode [11,9] \"SendOnly \"\n"
     "    string megaco.reservevalue [38,2] \"ON\"\n"},
    // Flagged from its keyword's last letter to the media end; the walk goes on.
    {"unrecognised_brace_in_stream", "Media { Stream = 1 { Statistic { a=1 }, L { v=0 } } }",
     "field megaco.media [0,53] \"Media { Stream = 1 { Statistic { a=1 }, L { v=0 } } }\"\n"
     "  string megaco.streamid [17,1] \"1\"\n"
     "  string megaco.error_frame [29,24] \"No Descriptor detectable !\"\n"
     "  field megaco.localdescriptor [44,3] \"v=0\"\n"
     "    protocol sdp [44,3]\n"
     "      string sdp.version [44,3] \"0\"\n"},
    // Empty bodies and values: an empty item at the start, and no SDP dissection.
    {"empty_bodies_and_value", "M{L { }, TS { }, R{}, O{MO=}}",
     "field megaco.media [0,29] \"M{L { }, TS { }, R{}, O{MO=}}\"\n"
     "  field megaco.localdescriptor [6,0] \"\"\n"
     "  field megaco.terminationstate [14,0] \"\"\n"
     "  field megaco.remotedescriptor [19,0] \"\"\n"
     "  field megaco.localcontroldescriptor [24,3] \"MO=\"\n"
     "    string megaco.mode [27,0] \"\"\n"},
    {"empty_stream_id", "M{ST={L{v=0}}}",
     "field megaco.media [0,14] \"M{ST={L{v=0}}}\"\n"
     "  string megaco.streamid [5,0] \"\"\n"
     "  field megaco.localdescriptor [8,3] \"v=0\"\n"
     "    protocol sdp [8,3]\n"
     "      string sdp.version [8,3] \"0\"\n"},
    // A parameter without '=' lends its name to the next one's value.
    {"parameter_without_equals", "M{O{Mode, RV=ON}}",
     "field megaco.media [0,17] \"M{O{Mode, RV=ON}}\"\n"
     "  field megaco.localcontroldescriptor [4,11] \"Mode, RV=ON\"\n"
     "    string megaco.mode [13,2] \"ON\"\n"},
    // The SDP dissector gets the body from its first to its last non-blank byte.
    {"multi_line_session_description", "M{ST=1{L{v=0\n   c=IN IP4 $\n}}}",
     "field megaco.media [0,30] \"M{ST=1{L{v=0\\n   c=IN IP4 $\\n}}}\"\n"
     "  string megaco.streamid [5,1] \"1\"\n"
     "  field megaco.localdescriptor [9,17] \"v=0\\n   c=IN IP4 $\"\n"
     "    protocol sdp [9,17]\n"
     "      string sdp.version [9,3] \"0\"\n"
     "      string sdp.connection_info [16,10] \"IN IP4 $\"\n"
     "        string sdp.connection_info.network_type [18,2] \"IN\"\n"
     "        string sdp.connection_info.address_type [21,3] \"IP4\"\n"
     "        string sdp.connection_info.address [25,1] \"$\"\n"},
    // A bare Media in an audit: only its item, whatever braces follow.
    {"bare_media_in_audit", "AT{M}, E=1{al/on}",
     "field megaco.audit [0,5] \"AT{M}\"\n"
     "  field megaco.media [3,1] \"M\"\n"
     "field megaco.events [7,10] \"E=1{al/on}\"\n"
     "  string megaco.requestid [9,1] \"1\"\n"
     "  field megaco.pkgdname [11,5] \"al/on\"\n"},
};

// The fixture is tied to the row type and not to a table, which lets the one TEST_P below serve
// several instantiations.
class MediaDescriptor : public ::testing::TestWithParam<MediaCase> {};

// Runs for the rows of both tables. Another kind of descriptor inside Media needs new rows, not
// another test, as long as what it shows can be written as a tree.
TEST_P(MediaDescriptor, ShowsWholeSubtree) {
    // The result is kept in a local, so the problem text and the tree that are checked come from
    // one and the same run.
    const BodyDissection dissected = dissect_command_body(GetParam().body);
    // Holds even for the row with an unrecognised brace: that is reported inside the tree, as a
    // megaco.error_frame item, and the Local descriptor after it is still dissected, so the body
    // as a whole does not count as malformed.
    EXPECT_FALSE(dissected.malformed) << dissected.problem;
    // An exact match also proves absences: that empty Local and Remote bodies have no sdp line
    // below them, or that a bare Media in an audit has no children. Searching for single items
    // would miss such extras.
    EXPECT_EQ(dissected.tree, GetParam().tree);
}

// Yields names such as Media/MediaDescriptor.ShowsWholeSubtree/two_streams. The lambda builds a
// std::string because GoogleTest expects that type from a name generator.
INSTANTIATE_TEST_SUITE_P(Media, MediaDescriptor, ::testing::ValuesIn(media_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A stream's Statistics descriptor is one item over its text, as at command level.
const MediaCase stream_statistics[] = {
    // otp_v3_pretty_otp5803_msg1: long form, then the stream's other descriptors.
    {"long_form_in_stream", "Media { Stream = 1 { Statistics { rtp/ps=1, nt/os=2 }, L { v=0 } } }",
     "field megaco.media [0,68] \"Media { Stream = 1 { Statistics { rtp/ps=1, nt/os=2 }, L { v=0 } } }\"\n"
     "  string megaco.streamid [17,1] \"1\"\n"
     "  string megaco.statistics [21,32] \"Statistics { rtp/ps=1, nt/os=2 }\"\n"
     "  field megaco.localdescriptor [59,3] \"v=0\"\n"
     "    protocol sdp [59,3]\n"
     "      string sdp.version [59,3] \"0\"\n"},
    // otp25enc_compact_msg73b01: short form.
    {"short_form_in_stream", "M{ST=1{O{MO=SR},SA{nt/dur}}}",
     "field megaco.media [0,28] \"M{ST=1{O{MO=SR},SA{nt/dur}}}\"\n"
     "  string megaco.streamid [5,1] \"1\"\n"
     "  field megaco.localcontroldescriptor [9,5] \"MO=SR\"\n"
     "    string megaco.mode [12,2] \"SR\"\n"
     "  string megaco.statistics [16,10] \"SA{nt/dur}\"\n"},
    // otpmeas_pretty_msg73b01: in a media descriptor without a stream.
    {"without_stream", "Media { Statistics { nt/dur } }",
     "field megaco.media [0,31] \"Media { Statistics { nt/dur } }\"\n"
     "  string megaco.statistics [8,21] \"Statistics { nt/dur }\"\n"},
};

// The prefix has to differ from Media above, or the two instantiations of MediaDescriptor would
// clash. In these rows the statistics item spans keyword and braces, unlike the item of a Local
// descriptor: in M{ST=1{O{MO=SR},SA{nt/dur}}} it is [16,10], from SA to its closing brace, and the
// parameters inside get no items of their own.
INSTANTIATE_TEST_SUITE_P(StreamStatistics, MediaDescriptor, ::testing::ValuesIn(stream_statistics),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mgdump::testing
