// Display filters over a capture built here and over the sample capture:
// which frames each filter selects, and the whole message for each kind of
// bad filter.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/capture/capture_run.h"
#include "host/filter/display_filter.h"
#include "host/filter/values.h"
#include "tests/capture_builders.h"
#include "tests/support/megaco_fixture.h"

namespace mgdump::capture_test {
namespace {

using filter::DisplayFilter;
using filter::FilterError;

// Six frames: five MEGACO messages over UDP/IPv4, UDP/IPv6 and TCP, and a
// UDP datagram no dissector claims (frame 4).
Bytes small_capture() {
    // Wraps the text from the inside out: UDP, then IPv4 with protocol 17, then Ethernet. The
    // ethernet() call names no type here, while the IPv6 frame has to pass its own.
    const auto udp4 = [](const char* src, const char* dst, uint16_t sport, uint16_t dport, std::string_view body) {
        return ethernet(ipv4(src, dst, 17, udp(sport, dport, text(body))));
    };
    // Frame numbers in the expected lists are positions in this vector, counted from 1. Add new
    // frames at the end, or every list after the insertion shifts.
    std::vector<Record> records;
    // The one message with ObservedEvents, so megaco.requestid exists in frame 1 alone. That makes
    // it the field for testing that != holds where a field is absent.
    records.push_back({udp4("10.1.1.1", "10.2.2.2", 2944, 2944,
                            "MEGACO/1 [10.1.1.1]:2944\nTransaction = 39 {\n Context = 1 {\n"
                            "  Notify = A4444 {ObservedEvents = 1 {al/of}}\n }\n}\n"),
                       1700000000, 0});
    // The leading zero is deliberate: 039 equals 39 as a number but not as quoted text, so frames
    // 1 and 2 tell the two comparisons apart.
    records.push_back({udp4("10.2.2.2", "10.1.1.1", 2944, 2944,
                            "MEGACO/1 [10.2.2.2]:2944\nReply = 039 {\n Context = 1 {\n  Notify = A4444\n }\n}\n"),
                       1700000000, 100000});
    // Two Add commands give megaco.termid two values in one message, A1 and A2, which the rules
    // for several occurrences rely on. 0x86dd is the EtherType of IPv6.
    records.push_back({ethernet(ipv6("2001:db8::1", "2001:db8:1::2", 17,
                                     udp(2944, 2944,
                                         text("MEGACO/1 [2001:db8::1]:2944\nTransaction = 40 {\n Context = $ {\n"
                                              "  Add = A1 {Media {Stream = 1 {LocalControl {Mode = SendReceive}}}},\n"
                                              "  Add = A2\n }\n}\n"))),
                                0x86dd),
                       1700000000, 200000});
    records.push_back({udp4("10.1.1.1", "10.2.2.2", 5000, 5001, "not megaco"), 1700000000, 300000});
    // The one TCP frame and the one with an Error descriptor. Its two ports differ, so tests of
    // srcport, dstport and tcp.port can be told apart. TPKT puts a length in front of the message,
    // since a TCP stream keeps no message boundaries.
    records.push_back({ethernet(ipv4("10.2.2.2", "10.1.1.1", 6,
                                     tcp(2944, 40000, 1000, PSH | ACK,
                                         tpkt(text("MEGACO/1 [10.2.2.2]:2944\nReply = 40 {\n Context = 2 {\n"
                                                   "  Subtract = A1 {Error = 430 {\"Unknown TerminationID\"}}\n"
                                                   " }\n}\n"))))),
                       1700000000, 400000});
    // Sent 2.5 s after frame 1 and 2.1 s after frame 5. It is thus the one frame to pass
    // frame.time_relative >= 2.5 and frame.time_delta > 1.
    records.push_back({udp4("192.168.7.9", "10.2.2.2", 2944, 2944,
                            "MEGACO/1 [192.168.7.9]:2944\nTransaction = 100 {\n Context = - {\n  Modify = B7\n }\n}\n"),
                       1700000002, 500000});
    return pcap_file(records);
}

Bytes sample_capture() {
    // The directory comes from the build, so the test does not depend on where it is started.
    // Binary mode keeps the bytes as they are on platforms that translate line ends. A file that
    // cannot be opened gives empty Bytes.
    std::ifstream in(std::string(MGDUMP_TEST_SOURCE_DIR) + "/samples/megaco_sample.pcap", std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// For filters expected to compile. A failure is recorded with the filter and its message, and the
// caller gets a null pointer. The streamed text is evaluated only when the expectation fails, so
// error() is not called on a success.
std::unique_ptr<DisplayFilter> compile(const std::string& text) {
    auto compiled = DisplayFilter::compile(text, testing::megaco_host().registry());
    EXPECT_TRUE(compiled) << text << ": " << compiled.error().what;
    return compiled ? std::move(*compiled) : nullptr;
}

// The numbers of the frames that pass, as "1 2 5"; undecided: how many of
// them the filter could not decide.
std::string passing(const Bytes& capture, const std::string& text, uint64_t* undecided = nullptr) {
    auto compiled = compile(text);
    // The text in parentheses can equal no list of frames, so the caller's comparison fails too
    // and the test goes on to its next case.
    if (!compiled) return "(no filter)";
    Host& host = testing::megaco_host();
    auto opened = capture::open_capture_bytes(capture.data(), capture.size(), "test");
    EXPECT_TRUE(opened) << opened.error();
    if (!opened) return "(no capture)";
    auto& source = *opened;
    // The tree is asked for whatever the filter is; models are made on demand, by the switch set
    // just before the run.
    capture::CaptureRunOptions options;
    options.pipeline.with_tree = true;
    std::string frames;
    capture::CaptureRunHooks hooks;
    // The hook holds references to compiled and frames, so both must outlive run_capture below. It
    // adds numbers in the order records arrive, which is why the expected lists are in ascending
    // order.
    hooks.record = [&](const PacketRecord& record) {
        if (!compiled->passes(record)) return;
        if (!frames.empty()) frames += ' ';
        frames += std::to_string(record.frame.number);
    };
    // As mgdump does: a filter of a model field has models made.
    host.set_model_wanted(compiled->reads_model());
    capture::run_capture(host, *source, options, hooks);
    // The host is not owned here and outlives this call, so the switch is put back. Otherwise a
    // later filter with no model field would run with models still being made.
    host.set_model_wanted(false);
    // Read after the run, because the count grows as passes() is called on the records.
    if (undecided) *undecided = compiled->undecided();
    return frames;
}

// frames is written as passing() returns it: numbers with one space between them, and "" when
// nothing passes.
struct Case {
    const char* filter;
    const char* frames;
};

TEST(DisplayFilter, SelectsTheFramesOfTheBuiltCapture) {
    const Case cases[] = {
        // Presence, absence and negation.
        {"megaco", "1 2 3 5 6"},
        {"megaco.error", "5"},
        {"!megaco.error", "1 2 3 6"},
        {"not megaco.error", "1 2 3 6"},
        {"sdp", ""},
        // Numbers compare as numbers (039 is 39) unless quoted.
        {"megaco.transid == 39", "1 2"},
        {"megaco.transid eq 39.0", "1 2"},
        {"megaco.transid == \"39\"", "1"},
        {"megaco.transid == \"039\"", "2"},
        {"megaco.transid != 39", "3 5 6"},
        {"megaco.transid ne 39", "3 5 6"},
        {"megaco.transid < 40", "1 2"},
        {"megaco.transid lt 40", "1 2"},
        {"megaco.transid <= 40", "1 2 3 5"},
        {"megaco.transid le 40", "1 2 3 5"},
        {"megaco.transid > 40", "6"},
        {"megaco.transid gt 40", "6"},
        {"megaco.transid >= 40", "3 5 6"},
        {"megaco.transid ge 100", "6"},
        // Text compares by bytes.
        {"megaco.command == Notify", "1 2"},
        {"megaco.command > Notify", "5"},
        {"megaco.command contains odi", "6"},
        {"megaco.command contains \"ify\"", "1 2 6"},
        // Several occurrences: any one for ==, in, contains, matches and
        // the orderings; none for !=.
        {"megaco.termid == A2", "3"},
        {"megaco.termid != A1", "1 2 6"},
        {"megaco.command != Add", "1 2 5 6"},
        {"megaco.termid > A1", "1 2 3 6"},
        {"megaco.command in {Add Subtract}", "3 5"},
        {"megaco.command in {Add, Modify}", "3 6"},
        {"megaco.termid matches \"^A[0-9]$\"", "3 5"},
        {"megaco.command matches \"(?i)^NOTIFY$\"", "1 2"},
        {"megaco.command matches \"^NOTIFY$\"", ""},
        // An absent field equals nothing, so != holds.
        {"megaco.requestid == 1", "1"},
        {"megaco.requestid != 1", "2 3 5 6"},
        // Addresses, with and without prefixes, in either notation.
        {"ip.src == 10.1.1.1", "1"},
        {"ip.dst == 10.1.1.1", "2 5"},
        {"ip.addr == 10.1.1.1", "1 2 5"},
        {"ip.addr != 10.1.1.1", "3 6"},
        {"ip.addr == 10.0.0.0/8", "1 2 5 6"},
        {"ip.src == 10.0.0.0/8", "1 2 5"},
        {"ip.src == 192.168.7.0/25", "6"},
        {"ip.src == 192.168.7.128/25", ""},
        {"ip.addr == 2001:db8::/32", "3"},
        {"ip.addr == 2001:db8:1::/48", "3"},
        {"ip.src == 2001:db8:1::/48", ""},
        {"ip.src == 2001:0db8:0::1", "3"},
        {"ip.addr in {192.168.0.0/16 2001:db8::1}", "3 6"},
        {"ip.src > 10.1.1.1", "2 5 6"},
        {"ip.addr == 0.0.0.0/0", "1 2 5 6"},
        // Ports and transports.
        {"transport == tcp", "5"},
        {"tcp.port == 40000", "5"},
        {"udp.port == 40000", ""},
        {"udp.port == 2944", "1 2 3 6"},
        {"sctp.port", ""},
        {"dstport == 40000", "5"},
        {"srcport == 2944 && dstport == 2944", "1 2 3 6"},
        // Frame numbers, lengths and times.
        {"frame.number >= 3 && frame.number <= 5", "3 5"},
        {"frame.number in {1 6}", "1 6"},
        {"frame.time_relative >= 2.5", "6"},
        {"frame.time_relative == 0.1", "2"},
        {"frame.time_delta > 1", "6"},
        {"frame.time_epoch < 1700000000.2", "1 2"},
        {"frame.len > 200", "3"},
        // And, or, not and parentheses, in words and in symbols.
        {"(megaco.transid == 39 || megaco.error) and not ip.src == 10.2.2.2", "1"},
        {"megaco.transid == 39 || megaco.error && ip.src == 10.2.2.2", "1 2 5"},
        {"(megaco.transid == 39 || megaco.error) && ip.src == 10.2.2.2", "2 5"},
        {"!(megaco.command == Notify) and megaco", "3 5 6"},
        {"!!megaco.error", "5"},
    };
    // Built once for all cases. passing() opens the bytes anew for each filter, so frame numbers
    // and relative times start over.
    const Bytes capture = small_capture();
    for (const auto& c : cases) EXPECT_EQ(passing(capture, c.filter), c.frames) << c.filter;
}

TEST(DisplayFilter, ModelFieldsTestWhatTheTreeShowsAsTextOnly) {
    // The MID and a NULL context are lines of text in the tree, read from
    // the message's model; a context is also its symbol and its word.
    const Case cases[] = {
        {"megaco.context == \"-\"", "6"},
        {"megaco.context == NULL", "6"},
        {"megaco.context == \"$\"", "3"},
        {"megaco.context == \"Choose one\"", "3"},
        {"megaco.context == 2", "5"},
        {"megaco.context in {1 2}", "1 2 5"},
        {"megaco.context != \"-\"", "1 2 3 5"},
        {"megaco.context", "1 2 3 5 6"},
        {"megaco.mid == \"[10.2.2.2]:2944\"", "2 5"},
        {"megaco.mid contains \"2001:db8\"", "3"},
        {"megaco.mid matches \"^\\\\[192\"", "6"},
        {"megaco.mid && megaco.context == \"-\" && ip.src == 192.168.7.9", "6"},
    };
    const Bytes capture = small_capture();
    for (const auto& c : cases) EXPECT_EQ(passing(capture, c.filter), c.frames) << c.filter;
    // passing() hands reads_model() to the host, so a wrong false would leave model fields without
    // values.
    EXPECT_FALSE(compile("megaco.transid == 39")->reads_model());
    // One model field anywhere is enough, here in the second half of an ||.
    EXPECT_TRUE(compile("megaco.transid == 39 || megaco.mid")->reads_model());
}

TEST(DisplayFilter, AFramePassesWhenAnyOfItsMessagesDoes) {
    // Frame 16 of the sample holds the reply to 50009 and the request 10002.
    const Bytes capture = sample_capture();
    // != is judged message by message, so over whole frames it is not the opposite of ==. Frame 16
    // is in both the == 50009 and the != 50009 list, because its other message is 10002; frame 15
    // is in the first alone.
    const Case cases[] = {
        {"megaco.transid == 50009", "15 16"},
        {"megaco.transid == 10002", "16 17"},
        {"megaco.transid != 50009", "2 3 4 5 6 7 9 10 16 17 19 20"},
        // Both tests hold only in different messages of frame 16.
        {"megaco.transid == 50009 && megaco.command == Notify", ""},
        {"megaco.transid == 10002 && megaco.command == Notify", "16 17"},
        {"megaco.command == Add && frame.len > 500", "10"},
        {"ip.addr == 2001:db8::ade", "6 7"},
    };
    for (const auto& c : cases) EXPECT_EQ(passing(capture, c.filter), c.frames) << c.filter;
}

// In the message's literal the x after \x01 is not a hexadecimal digit, so the escape ends there
// and the termination is three bytes: T, 0x01 and x.
TEST(DisplayFilter, ValuesMatchTheirOccurrencesExactly) {
    // Text bytes outside 0x20..0x7e are compared in their shown form, and
    // strings take C escapes.
    const Bytes capture = pcap_file({{ethernet(
        ipv4("10.1.1.1", "10.2.2.2", 17,
             udp(2944, 2944,
                 text("MEGACO/1 [10.1.1.1]:2944\nTransaction = 7 {\n Context = - {\n  Notify = T\x01x\n }\n}\n"))))}});
    EXPECT_EQ(passing(capture, "megaco.termid == \"T\\\\x01x\""), "1");
    // Here the filter's escape yields the raw byte 0x01. The occurrence is compared in its shown
    // form, so the two differ.
    EXPECT_EQ(passing(capture, "megaco.termid == \"T\\x01x\""), "");
    // \x5c is a backslash, which is in the shown form though not in the bytes of the message.
    EXPECT_EQ(passing(capture, "megaco.termid contains \"\\x5c\""), "1");
}

TEST(DisplayFilter, InSetsOfManyValuesAnswerAsFewDo) {
    // Padded past the size from which a set is looked up instead of walked,
    // with values of every kind that match nothing here.
    const std::string padding = " never 7777 \"also never\" 10.9.9.9 10.8.0.0/16 2001:db8:ffff::9 -12.5 x";
    // Each padding begins with a space, so it can follow the last value of a set directly.
    const std::string numbers = " 7777 8888 -12.5 0.5 99999 123456 424242";  // frame fields take only numbers
    const std::string addresses = " 10.9.9.9 10.8.0.0/16 2001:db8:ffff::9 192.0.2.1 192.0.2.2 192.0.2.3 ::1";
    // Every entry must end in '}', because the loop cuts off the last character to make room for
    // the padding.
    const char* const sets[] = {
        "megaco.transid in {39}",
        "megaco.transid in {39.0 100}",
        "megaco.transid in {\"039\"}",
        "megaco.transid in {-0 40}",
        "megaco.command in {Add Subtract}",
        "megaco.command in {add}",
        "ip.src in {2001:0db8:0::1}",
        "ip.addr in {192.168.0.0/16 2001:db8::1}",
        "ip.src in {\"10.1.1.1\"}",
        "ip.dst in {[2001:db8:1::2]}",
        "frame.number in {1 6}",
        "frame.len in {96 118.0}",
        "megaco.termid in {A1 B7}",
    };
    const Bytes capture = small_capture();
    // The copy into a std::string is needed for substr and rfind.
    for (const std::string set : sets) {
        // rfind(prefix, 0) == 0 tests whether the set starts with the prefix. The field decides
        // the padding, since a value of the wrong kind would be refused when the filter is
        // compiled. "frame.number in {1 6}" becomes "frame.number in {1 6 7777 8888 -12.5 0.5
        // 99999 123456 424242}".
        const std::string padded = set.substr(0, set.size() - 1) +
                                   (set.rfind("frame.", 0) == 0 ? numbers
                                    : set.rfind("ip.", 0) == 0  ? addresses
                                                                : padding) +
                                   "}";
        EXPECT_EQ(passing(capture, padded), passing(capture, set)) << set;
    }
    // The loop shows only that long and short sets agree, which two equally wrong answers would
    // also do. This fixes one answer outright, and shows that 039 is still found as the number 39
    // in a long set.
    EXPECT_EQ(passing(capture, std::string("megaco.transid in {39") + padding + "}"), "1 2");
}

// A regular expression that backtracks without end on one value.
TEST(DisplayFilter, AMatchPcreCannotFinishIsNeitherTrueNorFalse) {
    const auto frame = [](const std::string& terminations) {
        return Record{ethernet(ipv4(
            "10.1.1.1", "10.2.2.2", 17,
            udp(2944, 2944,
                text("MEGACO/1 [10.1.1.1]:2944\nTransaction = 7 {\n Context = - {\n" + terminations + "\n }\n}\n"))))};
    };
    // (a+)+$ can split 40 letters a in 2^39 ways, and each fails at the b that follows. PCRE gives
    // up before it reaches the |b alternative that would match.
    const std::string runaway = std::string(40, 'a') + "b";
    // Frame 1 has the runaway value alone, 2 a plain match, 3 no match, 4 the runaway next to a
    // value that matches, and 5 a value so long that even ^(a|aa)+b$ is given up on.
    const Bytes capture =
        pcap_file({frame("Add = " + runaway), frame("Add = b"), frame("Add = xyz"),
                   frame("Add = " + runaway + ", Add = b"), frame("Add = " + std::string(30000, 'a') + "b")});
    // undecided counts the passing frames on which the filter reached no answer, so it is a part
    // of frames and not an addition to it.
    struct Undecided {
        const char* filter;
        const char* frames;
        uint64_t undecided;
    };
    // An undecided frame passes, with or without a negation: 1 and 5 are in the first list and in
    // the negated one. Frame 4 is decided, because its second value b matches. With &&
    // frame.number > 1, frame 1 is plainly false and 5 stays undecided, hence a count of 1. With
    // && termid == xyz both are false and the count is 0.
    const Undecided cases[] = {
        {"megaco.termid matches \"(a+)+$|b\"", "1 2 4 5", 2},
        {"megaco.termid matches \"b\"", "1 2 4 5", 0},
        {"!(megaco.termid matches \"(a+)+$|b\")", "1 3 5", 2},
        // One side that decides decides the whole.
        {"megaco.termid matches \"(a+)+$|b\" && frame.number > 1", "2 4 5", 1},
        {"megaco.termid matches \"(a+)+$|b\" || frame.number == 1", "1 2 4 5", 1},
        {"megaco.termid matches \"(a+)+$|b\" && megaco.termid == xyz", "", 0},
        {"megaco.termid matches \"^(a|aa)+b$\"", "1 4 5", 1},
    };
    for (const auto& c : cases) {
        // Set afresh for each case, since passing() leaves it alone when it returns early.
        uint64_t undecided = 0;
        // Has to come before the check of undecided, which this call fills in.
        EXPECT_EQ(passing(capture, c.filter, &undecided), c.frames) << c.filter;
        EXPECT_EQ(undecided, c.undecided) << c.filter;
    }
}

// The reverse of compile(): success is the failure here. A filter that compiles gives an empty
// string, which differs from every expected message, and error() is not asked of a success. The
// text is passed again because the message echoes it above the caret.
std::string error_of(const std::string& text) {
    auto compiled = DisplayFilter::compile(text, testing::megaco_host().registry());
    EXPECT_FALSE(compiled) << text;
    return compiled ? std::string() : filter::describe_filter_error(text, compiled.error());
}

TEST(DisplayFilter, BadFiltersAreReportedWithACaretUnderThePlace) {
    // The caret stands two columns of indent plus the byte offset in: the '=' of "megaco.transid =
    // 5" is at offset 15, so 17 spaces. A missing value is marked at the end, but an unclosed
    // bracket or string at its opening. With two unknown fields the first is reported. In "A(\\d"
    // PCRE counts offset 4 in the unescaped pattern, while the caret counts the escape as typed,
    // five bytes on, and lands on the closing quote.
    const struct {
        const char* filter;
        const char* message;
    } cases[] = {
        {"megaco.trnsid == 1",
         "bad display filter: unknown field 'megaco.trnsid' (did you mean megaco.transid?)\n"
         "  megaco.trnsid == 1\n"
         "  ^"},
        {"frame.nmber > 2 && nothing.like.it",
         "bad display filter: unknown field 'frame.nmber' (did you mean frame.number?)\n"
         "  frame.nmber > 2 && nothing.like.it\n"
         "  ^"},
        {"megaco && nothing.like.it",
         "bad display filter: unknown field 'nothing.like.it' (see mgdump -G fields)\n"
         "  megaco && nothing.like.it\n"
         "            ^"},
        {"megaco.transid ==",
         "bad display filter: expected a value after '=='\n"
         "  megaco.transid ==\n"
         "                   ^"},
        {"megaco.transid ge )",
         "bad display filter: expected a value after 'ge'\n"
         "  megaco.transid ge )\n"
         "                    ^"},
        {"megaco.termid matches \"A(\\\\d\"",
         "bad display filter: invalid regular expression: missing closing parenthesis at offset 4\n"
         "  megaco.termid matches \"A(\\\\d\"\n"
         "                              ^"},
        {"megaco.termid matches \"[a\"",
         "bad display filter: invalid regular expression: missing terminating ] for character class at offset 2\n"
         "  megaco.termid matches \"[a\"\n"
         "                           ^"},
        {"", "bad display filter: expected a field name: the filter is empty\n  \n  ^"},
        {"(megaco.error",
         "bad display filter: expected ')' to close this '('\n"
         "  (megaco.error\n"
         "  ^"},
        {"megaco.error)",
         "bad display filter: unexpected ')' with no '(' before it\n"
         "  megaco.error)\n"
         "              ^"},
        {"megaco.error &&",
         "bad display filter: expected a test after '&&'\n"
         "  megaco.error &&\n"
         "                 ^"},
        {"megaco.error & megaco",
         "bad display filter: unexpected '&': did you mean '&&'?\n"
         "  megaco.error & megaco\n"
         "               ^"},
        {"megaco.transid = 5",
         "bad display filter: unexpected '=': comparisons are written '=='\n"
         "  megaco.transid = 5\n"
         "                 ^"},
        {"megaco.transid 5",
         "bad display filter: expected a comparison ('==', '!=', '<', '<=', '>', '>=', contains, matches or in), "
         "'&&', '||' or the end of the filter\n"
         "  megaco.transid 5\n"
         "                 ^"},
        {"megaco.command in Add",
         "bad display filter: expected '{' after 'in'\n"
         "  megaco.command in Add\n"
         "                    ^"},
        {"megaco.command in {Add",
         "bad display filter: expected '}' to close this set\n"
         "  megaco.command in {Add\n"
         "                    ^"},
        {"megaco.command in {}",
         "bad display filter: expected a value: the set is empty\n"
         "  megaco.command in {}\n"
         "                     ^"},
        {"megaco.command == \"Add",
         "bad display filter: expected '\"' to close this string\n"
         "  megaco.command == \"Add\n"
         "                    ^"},
        {"megaco.command == \"A\\qd\"",
         "bad display filter: unknown escape 'q' after '\\' in a string\n"
         "  megaco.command == \"A\\qd\"\n"
         "                      ^"},
        {"ip.addr == 10.0.0.0/33",
         "bad display filter: expected an address prefix of /0 to /32\n"
         "  ip.addr == 10.0.0.0/33\n"
         "             ^"},
        {"ip.addr > 2001:db8::/32",
         "bad display filter: an address with a /prefix is compared with ==, != or in only\n"
         "  ip.addr > 2001:db8::/32\n"
         "            ^"},
        {"frame.number == one",
         "bad display filter: expected a number for frame.number\n"
         "  frame.number == one\n"
         "                  ^"},
        {"== 5",
         "bad display filter: expected a field name, '!' or '('\n"
         "  == 5\n"
         "  ^"},
        // What the user typed is shown terminal-safe; the caret stays under its byte.
        {"megaco.command == \x1b[2J x",
         "bad display filter: unexpected byte 0x1b\n"
         "  megaco.command == \\x1b[2J x\n"
         "                    ^"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.filter), c.message) << c.filter;
}

TEST(DisplayFilter, NestingIsBounded) {
    // 1000 parentheses are well past the limit of 200. They are balanced, so depth is the one
    // thing to complain about.
    const std::string deep = std::string(1000, '(') + "megaco" + std::string(1000, ')');
    // Looks for the phrase alone, since the full message would echo the whole filter.
    EXPECT_NE(error_of(deep).find("the filter nests deeper than 200 levels"), std::string::npos);
    // A long chain is one level, however long.
    std::string chain = "megaco";
    // 20000 tests joined by || pass where 1000 parentheses do not, so the limit must count nesting
    // and not operators.
    for (int i = 0; i < 20000; ++i) chain += " || megaco.transid == " + std::to_string(i);
    const auto compiled = DisplayFilter::compile(chain, testing::megaco_host().registry());
    EXPECT_TRUE(compiled) << compiled.error().what;
}

TEST(FilterValues, DecimalsCompareExactlyAtAnyLength) {
    // Gives the sign of the comparison as -1, 0 or 1. Both texts must be readable decimals,
    // because the results of read_decimal are dereferenced unchecked.
    const auto order = [](const char* a, const char* b) {
        return filter::compare(*filter::read_decimal(a), *filter::read_decimal(b));
    };
    EXPECT_EQ(order("039", "39"), 0);
    EXPECT_EQ(order("1.50", "1.5"), 0);
    // Zero has no sign here, which the set {-0 40} in the test above also uses.
    EXPECT_EQ(order("-0", "0"), 0);
    // -2 is the greater although its digits are fewer: for two negatives the order of the
    // magnitudes is turned round.
    EXPECT_EQ(order("-2", "-10"), 1);
    // Fractions compare digit by digit from the point, 2 against 3, and not as the whole numbers
    // 25 and 3.
    EXPECT_EQ(order("0.25", "0.3"), -1);
    // Thirty digits that differ in the last. A double keeps about 16, so a comparison through
    // floating point would call them equal.
    EXPECT_EQ(order("123456789012345678901234567890", "123456789012345678901234567891"), -1);
    // A decimal needs digits on both sides of its point, and the whole text must be used up: "1e3"
    // and "12a" are refused, not read as 1 and 12. In a filter such values are left to be text.
    for (const char* not_a_number : {"", "-", "1.", ".5", "1e3", "0x10", "1.2.3", "12a"})
        EXPECT_FALSE(filter::read_decimal(not_a_number)) << not_a_number;
}

}  // namespace
}  // namespace mgdump::capture_test
