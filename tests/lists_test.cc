// Events, observed events, signals and packages: request IDs, entries with
// their parameters or digit maps, and the empty and doubled entries of
// careless writers, shown as whole subtrees of a command body.
#include <gtest/gtest.h>

#include "tests/descriptor_body.h"

namespace mgdump::testing {
namespace {

// One row of the table: the text to dissect and the complete rendering expected from it. The
// members point at string literals, so GoogleTest can copy a row into its parameters without
// leaving anything dangling.
struct ListCase {
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores and must not occur twice in the table; GoogleTest rejects a repeated or
    // ill-formed name when it registers the tests.
    const char* name;
    // Inserting even one blank here shifts the offsets of the items behind it and the lengths of
    // those around it, so both have to be counted again in tree.
    const char* body;  // a command body
    // Each line gives the item's kind, its name unless it is plain text, [offset,length] and the
    // quoted text, two spaces deeper per level. Quotes inside the text are not escaped: ds = "123"
    // has length 10 and shows as it stands. The last line ends in a newline too.
    const char* tree;  // everything it shows, offsets from the body
};

// Entries are cut at commas outside inner braces, and an item leaves out the blanks around its
// text. In E=1{a, ,b} a sits at 4, the blank entry becomes a zero-length item at the comma that
// ends it, 7, and b follows at 8. An entry's parameters hang below it: as one text for events and
// signals, as one per comma for observed events, so OE=1{a{x=1,y=2}} has texts at 7 and 11.
// Packages keep their braces: root-1{x,y} is one text line.
const ListCase list_cases[] = {
    {"events_with_parameters_and_digit_map", "E = 12 { al/on, al/of { x=1, y=2 }, dd/ce { DM = dmap1 } }",
     "field megaco.events [0,58] \"E = 12 { al/on, al/of { x=1, y=2 }, dd/ce { DM = dmap1 } }\"\n"
     "  string megaco.requestid [4,2] \"12\"\n"
     "  field megaco.pkgdname [9,5] \"al/on\"\n"
     "  field megaco.pkgdname [16,5] \"al/of\"\n"
     "    text [24,8] \"x=1, y=2\"\n"
     "  field megaco.pkgdname [36,5] \"dd/ce\"\n"
     "    string megaco.digitmap [44,10] \"DM = dmap1\"\n"},
    // Commas inside nested braces stay in their entry.
    {"nested_braces_in_parameters", "E=2{x/y{a=1,b={v}},al/on}",
     "field megaco.events [0,25] \"E=2{x/y{a=1,b={v}},al/on}\"\n"
     "  string megaco.requestid [2,1] \"2\"\n"
     "  field megaco.pkgdname [4,3] \"x/y\"\n"
     "    text [8,9] \"a=1,b={v}\"\n"
     "  field megaco.pkgdname [19,5] \"al/on\"\n"},
    // A digit map is told by its first byte only, upper case.
    {"digit_map_by_first_byte", "E=1{dd/ce{Dur=5}}",
     "field megaco.events [0,17] \"E=1{dd/ce{Dur=5}}\"\n"
     "  string megaco.requestid [2,1] \"1\"\n"
     "  field megaco.pkgdname [4,5] \"dd/ce\"\n"
     "    string megaco.digitmap [10,5] \"Dur=5\"\n"},
    {"lower_case_is_no_digit_map", "E=1{dd/ce{dur=5}}",
     "field megaco.events [0,17] \"E=1{dd/ce{dur=5}}\"\n"
     "  string megaco.requestid [2,1] \"1\"\n"
     "  field megaco.pkgdname [4,5] \"dd/ce\"\n"
     "    text [10,5] \"dur=5\"\n"},
    {"empty_request_id", "E={al/on}",
     "field megaco.events [0,9] \"E={al/on}\"\n"
     "  string megaco.requestid [2,0] \"\"\n"
     "  field megaco.pkgdname [3,5] \"al/on\"\n"},
    {"blank_request_id", "E= {al/on}",
     "field megaco.events [0,10] \"E= {al/on}\"\n"
     "  string megaco.requestid [3,0] \"\"\n"
     "  field megaco.pkgdname [4,5] \"al/on\"\n"},
    // Empty lists: one empty entry at the closing brace, none for signals.
    {"empty_events", "E=1{}",
     "field megaco.events [0,5] \"E=1{}\"\n"
     "  string megaco.requestid [2,1] \"1\"\n"
     "  field megaco.pkgdname [4,0] \"\"\n"},
    {"blank_events", "E=1{ }",
     "field megaco.events [0,6] \"E=1{ }\"\n"
     "  string megaco.requestid [2,1] \"1\"\n"
     "  field megaco.pkgdname [5,0] \"\"\n"},
    {"empty_observed_events", "OE=1{}",
     "field megaco.observedevents [0,6] \"OE=1{}\"\n"
     "  string megaco.requestid [3,1] \"1\"\n"
     "  field megaco.pkgdname [5,0] \"\"\n"},
    {"empty_signals", "SG{}", "field megaco.signal [0,4] \"SG{}\"\n"},
    {"blank_signals", "SG{ }", "field megaco.signal [0,5] \"SG{ }\"\n"},
    {"empty_packages", "PG=1{}",
     "field megaco.packagesdescriptor [0,6] \"PG=1{}\"\n"
     "  string megaco.requestid [3,1] \"1\"\n"
     "  text [5,0] \"\"\n"},
    // Doubled, blank, trailing and leading commas: empty entries, and the walk moves on.
    {"doubled_comma", "E=1{a,,b}",
     "field megaco.events [0,9] \"E=1{a,,b}\"\n"
     "  string megaco.requestid [2,1] \"1\"\n"
     "  field megaco.pkgdname [4,1] \"a\"\n"
     "  field megaco.pkgdname [6,0] \"\"\n"
     "  field megaco.pkgdname [7,1] \"b\"\n"},
    {"blank_entry", "E=1{a, ,b}",
     "field megaco.events [0,10] \"E=1{a, ,b}\"\n"
     "  string megaco.requestid [2,1] \"1\"\n"
     "  field megaco.pkgdname [4,1] \"a\"\n"
     "  field megaco.pkgdname [7,0] \"\"\n"
     "  field megaco.pkgdname [8,1] \"b\"\n"},
    {"trailing_comma", "E=1{a,}",
     "field megaco.events [0,7] \"E=1{a,}\"\n"
     "  string megaco.requestid [2,1] \"1\"\n"
     "  field megaco.pkgdname [4,1] \"a\"\n"
     "  field megaco.pkgdname [6,0] \"\"\n"},
    {"leading_comma", "E=1{,a}",
     "field megaco.events [0,7] \"E=1{,a}\"\n"
     "  string megaco.requestid [2,1] \"1\"\n"
     "  field megaco.pkgdname [4,0] \"\"\n"
     "  field megaco.pkgdname [5,1] \"a\"\n"},
    // Without both '=' and '{' only the descriptor item.
    {"request_id_without_list", "E=1", "field megaco.events [0,3] \"E=1\"\n"},
    {"bare_events", "Events", "field megaco.events [0,6] \"Events\"\n"},
    {"event_buffer_without_equals", "EB{al/on}", "field megaco.events [0,9] \"EB{al/on}\"\n"},
    // The first '=' lies inside the list: the request ID is empty at its start.
    {"event_buffer_with_parameters", "EB{al/on{Stream=1}}",
     "field megaco.events [0,19] \"EB{al/on{Stream=1}}\"\n"
     "  string megaco.requestid [16,0] \"\"\n"
     "  field megaco.pkgdname [3,5] \"al/on\"\n"
     "    text [9,8] \"Stream=1\"\n"},
    {"signals_with_parameters", "Signals { cg/rt, al/ri { SignalType = TimeOut, Duration = 10 } }",
     "field megaco.signal [0,64] \"Signals { cg/rt, al/ri { SignalType = TimeOut, Duration = 10 } }\"\n"
     "  field megaco.pkgdname [10,5] \"cg/rt\"\n"
     "  field megaco.pkgdname [17,5] \"al/ri\"\n"
     "    text [25,35] \"SignalType = TimeOut, Duration = 10\"\n"},
    {"signal_with_empty_parameters", "SG{a{}}",
     "field megaco.signal [0,7] \"SG{a{}}\"\n"
     "  field megaco.pkgdname [3,1] \"a\"\n"
     "    text [5,0] \"\"\n"},
    {"signal_with_blank_parameters", "SG{a{ }}",
     "field megaco.signal [0,8] \"SG{a{ }}\"\n"
     "  field megaco.pkgdname [3,1] \"a\"\n"
     "    text [6,0] \"\"\n"},
    // Observed events keep their time stamps and get one line per parameter.
    {"observed_events_with_time_stamp",
     "ObservedEvents = 3 { 20230101T10000000:al/of, dd/ce { ds = \"123\", Meth = UN } }",
     "field megaco.observedevents [0,79] \"ObservedEvents = 3 { 20230101T10000000:al/of, dd/ce { ds = \"123\", Meth = "
     "UN } }\"\n"
     "  string megaco.requestid [17,1] \"3\"\n"
     "  field megaco.pkgdname [21,23] \"20230101T10000000:al/of\"\n"
     "  field megaco.pkgdname [46,5] \"dd/ce\"\n"
     "    text [54,10] \"ds = \"123\"\"\n"
     "    text [66,9] \"Meth = UN\"\n"},
    {"observed_parameters_split", "OE=1{a{x=1,y=2}}",
     "field megaco.observedevents [0,16] \"OE=1{a{x=1,y=2}}\"\n"
     "  string megaco.requestid [3,1] \"1\"\n"
     "  field megaco.pkgdname [5,1] \"a\"\n"
     "    text [7,3] \"x=1\"\n"
     "    text [11,3] \"y=2\"\n"},
    {"observed_empty_parameter", "OE=1{a{,x}}",
     "field megaco.observedevents [0,11] \"OE=1{a{,x}}\"\n"
     "  string megaco.requestid [3,1] \"1\"\n"
     "  field megaco.pkgdname [5,1] \"a\"\n"
     "    text [7,0] \"\"\n"
     "    text [8,1] \"x\"\n"},
    // Blanks before a ',' are not part of the line.
    {"observed_blank_before_comma", "OE=1{a{x=1 ,y=2}}",
     "field megaco.observedevents [0,17] \"OE=1{a{x=1 ,y=2}}\"\n"
     "  string megaco.requestid [3,1] \"1\"\n"
     "  field megaco.pkgdname [5,1] \"a\"\n"
     "    text [7,3] \"x=1\"\n"
     "    text [12,3] \"y=2\"\n"},
    // The split does not look at braces.
    {"observed_comma_in_braces", "OE=1{a{x={1,2}}}",
     "field megaco.observedevents [0,16] \"OE=1{a{x={1,2}}}\"\n"
     "  string megaco.requestid [3,1] \"1\"\n"
     "  field megaco.pkgdname [5,1] \"a\"\n"
     "    text [7,4] \"x={1\"\n"
     "    text [12,2] \"2}\"\n"},
    {"packages_as_text_lines", "PG = 5 { g-1, root-1{x,y} , nt-1 }",
     "field megaco.packagesdescriptor [0,34] \"PG = 5 { g-1, root-1{x,y} , nt-1 }\"\n"
     "  string megaco.requestid [5,1] \"5\"\n"
     "  text [9,3] \"g-1\"\n"
     "  text [14,11] \"root-1{x,y}\"\n"
     "  text [28,4] \"nt-1\"\n"},
    {"packages_without_equals", "Packages { g-1, root-1 }",
     "field megaco.packagesdescriptor [0,24] \"Packages { g-1, root-1 }\"\n"},
};

// Adds no state of its own; it gives the suite its name and fixes the parameter type, so that the
// test body below runs once for each row, with GetParam() returning that row.
class ListDescriptor : public ::testing::TestWithParam<ListCase> {};

TEST_P(ListDescriptor, ShowsWholeSubtree) {
    const BodyDissection dissected = dissect_command_body(GetParam().body);
    // Even the rows with doubled commas, missing IDs or no list at all must count as well-formed:
    // sloppy lists show up as empty items. The check does not stop the test, so a failure here
    // still lets the trees be compared.
    EXPECT_FALSE(dissected.malformed) << dissected.problem;
    // Compares the whole text, so an extra, missing, reordered or differently indented item fails
    // as surely as a wrong offset.
    EXPECT_EQ(dissected.tree, GetParam().tree);
}

// ValuesIn takes every row, so a new case needs only a new entry in the table. The lambda replaces
// the default running number with the row's name:
// Lists/ListDescriptor.ShowsWholeSubtree/empty_events can be picked with --gtest_filter.
INSTANTIATE_TEST_SUITE_P(Lists, ListDescriptor, ::testing::ValuesIn(list_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mgdump::testing
