// The descriptor walk: how a command body is cut into entries, which routine
// each entry goes to, the single-item descriptors and the audit descriptor
// with its nested walk and nesting limit.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "tests/support/megaco_fixture.h"

namespace mgdump::testing {
namespace {

// Every body below is that of the first command of this message, so its
// first entry starts at 29.
std::string in_command(const std::string& body) { return "!/1 [1.1.1.1]:1 T=1{C=1{A=t1{" + body + "}}}"; }

constexpr const char* command_header =
    "field megaco.command_line [24,4] \"A=t1\"\n"
    "  string megaco.command [24,1] \"Add\"\n"
    "  string megaco.termid [26,2] \"t1\"\n";

struct WalkCase {
    const char* name;
    const char* body;
    const char* entries;  // the command line's subtree after its name and termination ID
};

const WalkCase walk_cases[] = {
    {"single_item_descriptors_cover_the_whole_entry", "DigitMap=dmap1,DM{(0|1)x},Modem[V18]{a=b},Mux=H221{t1,t2}",
     "  string megaco.digitmap [29,14] \"DigitMap=dmap1\"\n"
     "  string megaco.digitmap [44,10] \"DM{(0|1)x}\"\n"
     "  string megaco.modem [55,15] \"Modem[V18]{a=b}\"\n"
     "  string megaco.multiplex [71,15] \"Mux=H221{t1,t2}\"\n"},
    // First letter, and after 'M' and 'S' the second, choose the routine;
    // 'SV' (short-form Services) is a service change like 'Se' and 'SC'.
    {"dispatch_by_first_two_letters",
     "media{x,y},SI{z},SA{s},SC{m},SV{MT=RS,RE=\"901\"},Services{Method=Restart},Statistics{a=1},"
     "Topology{t1,t2,isolate},TP{a},MD,Mo,MX,Mu,xyz,7,\"q\"",
     "  string megaco.error_frame [29,10] \"No Descriptor detectable !\"\n"
     "  string megaco.error_frame [40,5] \"No Descriptor detectable !\"\n"
     "  string megaco.statistics [46,5] \"SA{s}\"\n"
     "  string megaco.servicechange [52,5] \"SC{m}\"\n"
     "  string megaco.servicechange [58,18] \"SV{MT=RS,RE=\"901\"}\"\n"
     "  string megaco.servicechange [77,24] \"Services{Method=Restart}\"\n"
     "  string megaco.statistics [102,15] \"Statistics{a=1}\"\n"
     "  string megaco.topology [118,23] \"Topology{t1,t2,isolate}\"\n"
     "  string megaco.topology [142,5] \"TP{a}\"\n"
     "  string megaco.modem [148,2] \"MD\"\n"
     "  string megaco.modem [151,2] \"Mo\"\n"
     "  string megaco.multiplex [154,2] \"MX\"\n"
     "  string megaco.multiplex [157,2] \"Mu\"\n"
     "  string megaco.error_frame [160,3] \"No Descriptor detectable !\"\n"
     "  string megaco.error_frame [164,1] \"No Descriptor detectable !\"\n"
     "  string megaco.error_frame [166,3] \"No Descriptor detectable !\"\n"},
    {"audit_bodies", "Audit{ },AT{},AT{TP,MD},AT",
     "  field megaco.audit [29,8] \"Audit{ }\"\n"
     "  field megaco.audit [38,4] \"AT{}\"\n"
     "  field megaco.audit [43,9] \"AT{TP,MD}\"\n"
     "    string megaco.topology [46,2] \"TP\"\n"
     "    string megaco.modem [49,2] \"MD\"\n"
     "  field megaco.audit [53,2] \"AT\"\n"},
    // Empty entries get an empty unrecognised item at their start, and the
    // walk moves on past them.
    {"doubled_comma", "Modem,, Mux",
     "  string megaco.modem [29,5] \"Modem\"\n"
     "  string megaco.error_frame [35,0] \"No Descriptor detectable !\"\n"
     "  string megaco.multiplex [37,3] \"Mux\"\n"},
    {"blank_between_commas", "Modem, , Mux",
     "  string megaco.modem [29,5] \"Modem\"\n"
     "  string megaco.error_frame [36,0] \"No Descriptor detectable !\"\n"
     "  string megaco.multiplex [38,3] \"Mux\"\n"},
    {"trailing_comma_and_blank", "Modem, Mux, ",
     "  string megaco.modem [29,5] \"Modem\"\n"
     "  string megaco.multiplex [36,3] \"Mux\"\n"
     "  string megaco.error_frame [41,0] \"No Descriptor detectable !\"\n"},
};

void PrintTo(const WalkCase& c, std::ostream* out) { *out << c.name; }

class DescriptorWalkTest : public ::testing::TestWithParam<WalkCase> {};

TEST_P(DescriptorWalkTest, CommandSubtree) {
    const WalkCase& c = GetParam();
    const Dissected d = dissect(in_command(c.body));
    EXPECT_FALSE(d.malformed) << d.problem;
    EXPECT_EQ(render_subtree(d, "megaco.command_line"), std::string(command_header) + c.entries) << d.tree;
}

INSTANTIATE_TEST_SUITE_P(Bodies, DescriptorWalkTest, ::testing::ValuesIn(walk_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The lines of a rendering down to a given depth: what the walk itself
// decides, whatever the routines it calls add beneath.
std::string down_to_depth(const std::string& rendering, std::size_t depth) {
    std::istringstream lines(rendering);
    std::string line, out;
    while (std::getline(lines, line)) {
        if (line.find_first_not_of(' ') <= depth * 2) out += line + "\n";
    }
    return out;
}

// Media, events, observed events, signals and packages get the whole entry,
// keyword to closing brace, and each adds its own item over it.
TEST(DescriptorWalkTest, ListAndMediaRoutinesGetTheWholeEntry) {
    const Dissected d = dissect(
        in_command("M{x},Media{y},E=1{al/on},EB{x},OE=2{a},PG=3{x},Packages{y},SG{s},Signals{t},ObservedEvents=4{o},"
                   "Events=5{e},AT{Media, Events}"));
    EXPECT_FALSE(d.malformed) << d.problem;
    EXPECT_EQ(down_to_depth(render_subtree(d, "megaco.command_line"), 1),
              std::string(command_header) +
                  "  field megaco.media [29,4] \"M{x}\"\n"
                  "  field megaco.media [34,8] \"Media{y}\"\n"
                  "  field megaco.events [43,10] \"E=1{al/on}\"\n"
                  "  field megaco.events [54,5] \"EB{x}\"\n"
                  "  field megaco.observedevents [60,7] \"OE=2{a}\"\n"
                  "  field megaco.packagesdescriptor [68,7] \"PG=3{x}\"\n"
                  "  field megaco.packagesdescriptor [76,11] \"Packages{y}\"\n"
                  "  field megaco.signal [88,5] \"SG{s}\"\n"
                  "  field megaco.signal [94,10] \"Signals{t}\"\n"
                  "  field megaco.observedevents [105,19] \"ObservedEvents=4{o}\"\n"
                  "  field megaco.events [125,11] \"Events=5{e}\"\n"
                  "  field megaco.audit [137,17] \"AT{Media, Events}\"\n")
        << d.tree;
    EXPECT_EQ(down_to_depth(render_subtree(d, "megaco.audit"), 1),
              "field megaco.audit [137,17] \"AT{Media, Events}\"\n"
              "  field megaco.media [140,5] \"Media\"\n"
              "  field megaco.events [147,6] \"Events\"\n")
        << d.tree;
}

// levels audit descriptors, each inside the one before, a topology item in
// the innermost.
std::string nested_audits(int levels) {
    std::string body;
    for (int i = 0; i < levels; ++i) body += "AT{";
    body += "TP";
    body.append(static_cast<std::size_t>(levels), '}');
    return in_command(body);
}

int count_of(const std::string& text, const std::string& what) {
    int count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

// The command body is walk 1; the audit descriptor found in walk 15 starts
// walk 16, the last one, whose audit descriptors get their item only.
TEST(DescriptorWalkTest, AuditNestingStopsAfterSixteenWalks) {
    const Dissected fits = dissect(nested_audits(15));
    EXPECT_FALSE(fits.malformed) << fits.problem;
    EXPECT_EQ(count_of(fits.tree, "megaco.audit ["), 15);
    EXPECT_NE(fits.tree.find(std::string(34, ' ') + "string megaco.topology [74,2] \"TP\"\n"), std::string::npos)
        << fits.tree;

    const Dissected cut = dissect(nested_audits(16));
    EXPECT_FALSE(cut.malformed) << cut.problem;
    EXPECT_EQ(count_of(cut.tree, "megaco.audit ["), 16);
    EXPECT_EQ(cut.tree.find("megaco.topology"), std::string::npos) << cut.tree;
    // The sixteenth is the last line: nothing beneath it.
    EXPECT_EQ(cut.tree.substr(cut.tree.rfind('\n', cut.tree.size() - 2) + 1),
              std::string(34, ' ') + "field megaco.audit [74,6] \"AT{TP}\"\n");

    const Dissected deep = dissect(nested_audits(100000));
    EXPECT_FALSE(deep.malformed) << deep.problem;
    EXPECT_EQ(count_of(deep.tree, "megaco.audit ["), 16);
}

// An error descriptor standing in place of a command and followed only by
// blanks to the end of the message: the ';' test reads past the end and the
// host abandons the message, keeping the command line.
TEST(DescriptorWalkTest, ReadPastTheMessageEndAbandonsIt) {
    const Dissected d = dissect("!/1 [1.1.1.1]:1 P=1{C=1{ER=401{x} ");
    EXPECT_TRUE(d.malformed);
    EXPECT_EQ(render_subtree(d, "megaco.command_line"), "field megaco.command_line [24,6] \"ER=401\"\n") << d.tree;
}

}  // namespace
}  // namespace mgdump::testing
