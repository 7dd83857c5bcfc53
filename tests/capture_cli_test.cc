// mgdump's capture options end to end: -w and what it keeps, -c, -f on
// files (fragments judged by their datagram), --reassembly-memory, -r -,
// -T fields with -E, pcapng with mixed link types, and the combinations it
// refuses.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/capture_builders.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_path.h"

namespace mgdump::capture_test {
namespace {

using testing::run_mgdump;
using testing::TempPath;

// Must stay above the usage cases that name it: objects with dynamic initialisation in one file
// are set up in the order of their definitions.
const std::string sample = std::string(MGDUMP_TEST_SOURCE_DIR) + "/samples/megaco_sample.pcap";

// A final newline adds no empty line: "1\n2\n" gives two. Empty text gives an empty vector, so a
// caller using front() or back() relies on there being output.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

TEST(CaptureCli, WrittenCaptureHoldsTheMegacoTrafficAndReadsBackAlike) {
    TempPath out;
    const auto written = run_mgdump({"-r", sample, "-w", out.path()});
    ASSERT_EQ(written.exit_code, 0) << written.err;
    EXPECT_EQ(written.out, "") << "-w prints nothing without -P";

    // Compares times and transaction ids, not frame numbers: leaving a frame out of the written
    // file renumbers those after it.
    const auto original = run_mgdump({"-r", sample, "-T", "fields", "-e", "frame.time", "-e", "megaco.transid"});
    const auto reread = run_mgdump({"-r", out.path(), "-T", "fields", "-e", "frame.time", "-e", "megaco.transid"});
    ASSERT_EQ(reread.exit_code, 0) << reread.err;
    EXPECT_EQ(reread.out, original.out);
    // The ARP frame is gone; both fragments, the TCP handshake and its ACKs stay.
    const auto all = run_mgdump({"-r", out.path(), "--all", "-T", "fields", "-e", "frame.number"});
    // --all lists frames without a message too, so this counts what is in the file and not what is
    // dissected from it.
    EXPECT_EQ(lines(all.out).size(), 19u) << all.out;
}

TEST(CaptureCli, PrintWhileWriting) {
    TempPath out;
    // -c has to bound both outputs alike: two lines printed here, and two messages when the
    // written file is read back.
    const auto both = run_mgdump({"-r", sample, "-w", out.path(), "-P", "-c", "2"});
    ASSERT_EQ(both.exit_code, 0) << both.err;
    EXPECT_EQ(lines(both.out).size(), 2u);
    EXPECT_EQ(lines(run_mgdump({"-r", out.path()}).out).size(), 2u);
}

TEST(CaptureCli, WriteToStandardOutput) {
    // The capture itself goes to standard output, so anything else printed there would spoil it.
    // The next call feeds those bytes to the program's standard input; std::string keeps the zero
    // bytes among them.
    const auto piped = run_mgdump({"-r", sample, "-w", "-", "-f", "sctp"});
    ASSERT_EQ(piped.exit_code, 0) << piped.err;
    const auto reread = run_mgdump({"-r", "-"}, piped.out);
    EXPECT_EQ(reread.exit_code, 0) << reread.err;
    EXPECT_EQ(lines(reread.out).size(), 2u) << reread.out;
}

TEST(CaptureCli, CountStopsAfterThatManyFramesAndKeepsEachWhole) {
    // The tenth frame shown carries the tenth and eleventh messages: both stay.
    const auto ten = run_mgdump({"-r", sample, "-c", "10", "-T", "fields", "-e", "megaco.transid"});
    ASSERT_EQ(ten.exit_code, 0) << ten.err;
    EXPECT_EQ(lines(ten.out).size(), 10u);
    // One line per frame, with the frame's two transaction ids joined by a comma. Ten lines
    // therefore hold eleven ids: -c counts frames here, not messages.
    EXPECT_EQ(lines(ten.out).back(), "50009,10002");
    const auto nine = run_mgdump({"-r", sample, "-c", "9", "-T", "fields", "-e", "megaco.transid"});
    EXPECT_EQ(lines(nine.out).size(), 9u);
    // The ninth frame has one message, with the same id 50009 that opens the tenth. The pair of
    // runs shows that the limit falls between frames.
    EXPECT_EQ(lines(nine.out).back(), "50009");
    // With --all every frame listed counts, claimed or not.
    const auto all = run_mgdump({"-r", sample, "--all", "-c", "1", "-T", "fields", "-e", "frame.number"});
    EXPECT_EQ(all.out, "1\n");
}

TEST(CaptureCli, FilterAppliesToFiles) {
    const auto result = run_mgdump({"-r", sample, "-f", "ip6", "-T", "fields", "-e", "ip.src", "-e", "megaco.transid"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out, "2001:db8::ade\t10000\n2001:db8::4\t10000\n");
}

// A later IPv4 fragment carries no ports, and libpcap's filters do not look
// past an IPv6 fragment header: the datagrams are judged whole instead, and
// those the filter would not take show nothing, not even as incomplete.
TEST(CaptureCli, FilterKeepsTheFragmentsOfTheDatagramsItMatches) {
    // The UDP datagram is 53 bytes for a one-digit id: 8 of header and 45 of text. Cut at 24 it
    // gives pieces of 24 and 29 bytes, and the ports are in the first alone.
    const auto megaco = [](int id) {
        return udp(40000, 2944, text("MEGACO/1 [192.0.2.1]:2944 Transaction = " + std::to_string(id) + " { }"));
    };
    // 48 bytes between ports that are not MEGACO's, so even a filter that takes this datagram has
    // no message to show.
    const Bytes other = udp(5000, 6000, Bytes(40, 'o'));
    const auto v4 = [](const Bytes& datagram, uint16_t id, std::size_t from, std::size_t to) {
        Ipv4Options o;
        o.id = id;
        o.fragment_offset = static_cast<uint16_t>(from);
        // A piece that reaches the end of the datagram is the last one. The cuts used below, 16
        // and 24, are multiples of 8, as a fragment offset must be.
        o.more_fragments = to < datagram.size();
        return Record{ethernet(ipv4("192.0.2.1", "192.0.2.2", 17, slice(datagram, from, to), o))};
    };
    const auto v6 = [](const Bytes& datagram, uint32_t id, std::size_t from, std::size_t to) {
        const Bytes header = ipv6_fragment_header(17, static_cast<uint16_t>(from), to < datagram.size(), id);
        // The fixed header names 44, the fragment header, and the fragment header in turn names 17
        // for UDP.
        return Record{ethernet(ipv6("2001:db8::1", "2001:db8::2", 44, header + slice(datagram, from, to)), 0x86dd)};
    };
    const Bytes one = megaco(1), two = megaco(2);
    // Frames 1 and 3 make the first message and frames 2 and 4 the other IPv4 datagram,
    // interleaved. Frames 5 and 6 make the second message, and 7 and 8 the other datagram over
    // IPv6.
    TempPath file(pcap_file({v4(one, 1, 0, 24), v4(other, 2, 0, 16), v4(one, 1, 24, one.size()),
                             v4(other, 2, 16, other.size()), v6(two, 3, 0, 24), v6(two, 3, 24, two.size()),
                             v6(other, 4, 0, 16), v6(other, 4, 16, other.size())}));
    for (const char* filter : {"udp port 2944", "udp port 2944 and ip6", "udp port 5000"}) {
        SCOPED_TRACE(filter);
        const auto result =
            run_mgdump({"-r", file.path(), "-f", filter, "-T", "fields", "-e", "frame.number", "-e", "megaco.transid"});
        ASSERT_EQ(result.exit_code, 0) << result.err;
        // A message is shown under the frame that completes its datagram, hence 3 and 6. Port 5000
        // matches the other datagrams, which hold no MEGACO, so the output is empty and yet not an
        // error.
        const std::string expected = std::string(filter) == "udp port 2944"           ? "3\t1\n6\t2\n"
                                     : std::string(filter) == "udp port 2944 and ip6" ? "6\t2\n"
                                                                                      : "";
        EXPECT_EQ(result.out, expected);
        // Pieces of datagrams the filter turns down must not be reported as incomplete either.
        EXPECT_EQ(result.err, "");
    }
}

// 3000 datagrams are begun by a fragment with no payload and none is finished, so the payload held
// is zero bytes. 65536 / 3000 is under 22 bytes, so the limit is met as soon as each piece is
// charged more than that for its bookkeeping.
TEST(CaptureCli, ReassemblyMemoryCountsWhatEmptyFragmentsHold) {
    std::vector<Record> records;
    for (uint16_t id = 1; id <= 3000; ++id) {
        Ipv4Options o;
        // A new id for each fragment keeps them from being taken as pieces of one datagram.
        o.id = id;
        o.more_fragments = true;
        records.push_back({ethernet(ipv4("192.0.2.1", "192.0.2.2", 17, {}, o))});
    }
    TempPath file(pcap_file(records));
    const auto result = run_mgdump({"-r", file.path(), "--reassembly-memory", "64k"});
    EXPECT_EQ(result.exit_code, 0);
    // Dropping at the limit is reported but is no failure: the exit code stays 0.
    EXPECT_NE(result.err.find("IP datagrams dropped at the memory limit"), std::string::npos) << result.err;
}

TEST(CaptureCli, FieldsSeparatorOccurrenceAndHeader) {
    // occurrence=/s puts a space between several values of one field, so that they stay apart from
    // the comma now used between fields. Frame 16, with two messages, shows both: "50009 10002"
    // and "Reply Request".
    const auto result =
        run_mgdump({"-r", sample, "-f", "tcp", "-T", "fields", "-E", "header=y", "-E", "separator=,", "-E",
                    "occurrence=/s", "-e", "frame.number", "-e", "megaco.transid", "-e", "megaco.transaction"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out,
              "frame.number,megaco.transid,megaco.transaction\n"
              "15,50009,Request\n"
              "16,50009 10002,Reply Request\n"
              "17,10002,Reply\n");
}

TEST(CaptureCli, PcapngWithInterfacesOfDifferentLinkTypes) {
    const Bytes message = text("MEGACO/1 [10.0.0.1]:2944 Transaction = 5 { }");
    const Bytes over_ethernet = ethernet(ipv4("10.0.0.1", "10.0.0.2", 17, udp(40000, 2944, message)));
    const Bytes over_raw_ip = ipv4("10.0.0.3", "10.0.0.4", 17, udp(2944, 40000, message));
    // Packets name an interface by the order of the interface blocks: 0 is Ethernet (link type 1),
    // 1 is raw IP (101). The interface blocks must therefore come before the packets that use
    // them.
    TempPath file(pcapng_section() + pcapng_interface({1, 0, -1}) + pcapng_interface({101, 0, -1}) +
                  pcapng_packet(0, 1700000000000000ull, over_ethernet) +
                  pcapng_packet(1, 1700000000500000ull, over_raw_ip));
    const auto result = run_mgdump({"-r", file.path(), "-T", "fields", "-e", "frame.time_relative", "-e", "ip.src"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // The times are 500000 microseconds apart. Relative time runs from the first frame of the
    // file, also for a frame of another interface.
    EXPECT_EQ(result.out, "0.000000\t10.0.0.1\n0.500000\t10.0.0.3\n");
    // One pcap holds one link type: the other interface's frames are named and left out.
    TempPath out;
    const auto written = run_mgdump({"-r", file.path(), "-w", out.path()});
    // Leaving out the frames of another link type is a warning: the file is still written and the
    // exit code is 0.
    EXPECT_EQ(written.exit_code, 0);
    EXPECT_NE(written.err.find("cannot join the link type"), std::string::npos) << written.err;
    EXPECT_EQ(lines(run_mgdump({"-r", out.path()}).out).size(), 1u);
}

TEST(CaptureCli, WrittenRecordsFitWhatReadersAccept) {
    // Plain TCP with IPv4 total length 0 takes the whole frame: 300,000 bytes.
    const Bytes message = text("MEGACO/1 [10.0.0.1]:2944 Transaction = 5 { }");
    // Spaces fill the payload up after the message. With 20 bytes each of IPv4 and TCP header the
    // frame comes to 300,040 bytes.
    const Bytes payload = message + Bytes(300000 - message.size(), ' ');
    Ipv4Options whole_frame;
    // The true length does not fit the 16-bit field: 300040 would wrap to 37896 and cut the packet
    // there.
    whole_frame.total_length = 0;
    const Bytes big = ipv4("10.0.0.1", "10.0.0.2", 6, tcp(40000, 2944, 1, 0x18, payload), whole_frame);
    const Bytes small = ipv4("10.0.0.1", "10.0.0.2", 17, udp(40000, 2944, text("MEGACO/1 [10.0.0.1]:2944 T=6{}")));
    PcapOptions raw_ip;
    // The input's own header states a snapshot length of 0, and records longer than 262144 bytes
    // must still be read from it.
    raw_ip.snapshot = 0;
    raw_ip.link_type = 101;
    // The second value of a record is its time. 0xffffffff is the last second that a pcap header
    // can hold, so this frame must still be written.
    TempPath in(pcap_file({{big}, {big}, {small, 0xffffffffu}, {small, 1700000001}}, raw_ip));
    TempPath out;
    const auto written = run_mgdump({"-r", in.path(), "-w", out.path()});
    EXPECT_EQ(written.exit_code, 0);
    // Two frames are cut but one notice is given, naming the first. The whole of stderr is
    // compared, so a second notice would fail the test.
    EXPECT_EQ(written.err, "mgdump: " + in.path() +
                               ", frame 1: frames longer than 262144 bytes are cut to that "
                               "length in " +
                               out.path() + " (their original length is kept)\n");
    const auto reread = run_mgdump({"-r", out.path(), "--all", "-T", "fields", "-e", "frame.len", "-e", "frame.time"});
    EXPECT_EQ(reread.exit_code, 0) << reread.err;
    EXPECT_EQ(lines(reread.out).size(), 4u) << reread.out << reread.err;
    // frame.len is the length on the wire, which the cut must leave alone: 20 + 20 + 300000. The
    // seven characters compared include the tab, so a longer number would not pass.
    EXPECT_EQ(lines(reread.out).front().substr(0, 7), "300040\t");

    // Seconds past 2106 or before 1970 (pcapng's 64-bit time) have no pcap form.
    const Bytes frame = ethernet(small);
    // The times are in microseconds: 5000000000000000 is 5,000,000,000 seconds, past the
    // 4,294,967,295 that 32 bits hold. Frames 2 and 3 are both refused, with one notice for the
    // first of them.
    TempPath late(pcapng_section() + pcapng_interface({1, 0, -1}) + pcapng_packet(0, 1700000000000000ull, frame) +
                  pcapng_packet(0, 5000000000000000ull, frame) + pcapng_packet(0, 5000000000000001ull, frame));
    const auto untimely = run_mgdump({"-r", late.path(), "-w", out.path()});
    EXPECT_EQ(untimely.exit_code, 0);
    EXPECT_EQ(untimely.err, "mgdump: " + late.path() +
                                ", frame 2: frames whose time lies outside 1970 to 2106 "
                                "cannot be written to a pcap file; not written\n");
    // The same output path was used above, so a single line also shows that the second write
    // replaced the four frames of the first.
    EXPECT_EQ(lines(run_mgdump({"-r", out.path()}).out).size(), 1u);
}

TEST(CaptureCli, TimesBefore1970AreKept) {
    // An interface whose clock is 6 s behind 1970: times before it, shown signed.
    const Bytes frame =
        ethernet(ipv4("10.0.0.1", "10.0.0.2", 17, udp(2944, 2944, text("MEGACO/1 [10.0.0.1]:2944 T=1{}"))));
    PcapngInterface behind;
    // Added to the time of each packet on this interface: 0 microseconds becomes -6 s, and 500000
    // becomes -5.5 s, not -6.5.
    behind.tsoffset = -6;
    TempPath early(pcapng_section() + pcapng_interface(behind) + pcapng_packet(0, 0, frame) +
                   pcapng_packet(0, 500000, frame));
    const auto epoch = run_mgdump({"-r", early.path(), "-T", "fields", "-e", "frame.time_epoch", "-e", "frame.time"});
    ASSERT_EQ(epoch.exit_code, 0) << epoch.err;
    EXPECT_EQ(epoch.out, "-6.000000\t1969-12-31T23:59:54.000000Z\n-5.500000\t1969-12-31T23:59:54.500000Z\n");
    // 32 characters take in the frame number, padded to five places, and the time, and leave the
    // rest of the line out of the comparison.
    EXPECT_EQ(lines(run_mgdump({"-r", early.path(), "-t", "ud"}).out).front().substr(0, 32),
              "    1 1969-12-31 23:59:54.000000");
    // A pcap file holds no time before 1970: refused, and said; pcapng
    // keeps them, counted from an offset.
    TempPath out;
    const auto written = run_mgdump({"-r", early.path(), "-w", out.path()});
    EXPECT_EQ(written.err, "mgdump: " + early.path() +
                               ", frame 1: frames whose time lies outside 1970 to 2106 "
                               "cannot be written to a pcap file; not written\n");
    testing::TempDirectory dir;
    // The output name is all that differs from the write before: with a name ending in .pcapng the
    // same frames are kept and nothing is said on stderr.
    const std::string pcapng = dir / "early.pcapng";
    const auto kept = run_mgdump({"-r", early.path(), "-w", pcapng});
    EXPECT_EQ(kept.err, "");
    EXPECT_EQ(run_mgdump({"-r", pcapng, "-T", "fields", "-e", "frame.time_epoch"}).out, "-6.000000\n-5.500000\n");
}

TEST(CaptureCli, PortPreferenceMovesTheBinding) {
    // With the text port moved to 3000, the sample's UDP messages are no longer claimed, and
    // nothing is printed. The filter is needed because the sample also has messages over TCP and
    // SCTP, which would still show.
    const auto moved = run_mgdump({"-r", sample, "-o", "megaco.udp.txt_port:3000", "-f", "udp"});
    ASSERT_EQ(moved.exit_code, 0) << moved.err;
    EXPECT_EQ(moved.out, "");
}

// One refused command line. The error text is looked for as a part of the line, so it need not
// repeat the program name or the whole wording.
struct UsageCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores and
    // must differ from the other cases.
    std::string name;
    std::vector<std::string> arguments;
    std::string error;  // what the first line of stderr holds
};

// GoogleTest finds this through the type's namespace and prints the name in place of the object's
// raw bytes.
void PrintTo(const UsageCase& c, std::ostream* out) { *out << c.name; }

class CaptureUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(CaptureUsage, RefusedWithExitTwo) {
    const UsageCase& c = GetParam();
    const auto result = run_mgdump(c.arguments);
    EXPECT_EQ(result.exit_code, 2) << result.out << result.err;
    // The message must be on the first line, before any usage help. front() relies on a refusal
    // having printed something.
    EXPECT_NE(lines(result.err).front().find(c.error), std::string::npos) << result.err;
}

INSTANTIATE_TEST_SUITE_P(
    Options, CaptureUsage,
    ::testing::ValuesIn(std::vector<UsageCase>{
        {"read_and_message", {"-r", sample, "-m", sample}, "give only one of -m, -r and -i"},
        {"fields_without_e", {"-r", sample, "-T", "fields"}, "-T fields needs at least one -e FIELD"},
        {"e_without_fields", {"-r", sample, "-e", "ip.src"}, "-e and -E need -T fields"},
        {"unknown_field", {"-r", sample, "-T", "fields", "-e", "megaco.nothing"}, "unknown field 'megaco.nothing'"},
        {"bad_fields_setting", {"-r", sample, "-T", "fields", "-e", "ip.src", "-E", "colour=y"}, "unknown -E setting"},
        {"bad_filter", {"-r", sample, "-f", "udp port banana"}, "bad capture filter 'udp port banana'"},
        {"filter_without_capture", {"-m", sample, "-f", "udp"}, "-f applies to captures"},
        {"write_over_the_input", {"-r", sample, "-w", sample}, "-w would overwrite the file being read"},
        {"duration_on_a_file", {"-r", sample, "--duration", "1"}, "--duration applies to a live capture"},
        {"print_without_write", {"-r", sample, "-P"}, "-P applies with -w only"},
        {"small_reassembly_memory", {"-r", sample, "--reassembly-memory", "1k"}, "bad --reassembly-memory '1k'"},
        {"zero_count", {"-r", sample, "-c", "0"}, "-c"},
    }),
    [](const auto& info) { return info.param.name; });

TEST(CaptureCli, HelpTellsThatChecksumsAreNotVerified) {
    const auto help = run_mgdump({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    // Looked for in two pieces, so that a line break between the words in the help text does not
    // matter.
    EXPECT_NE(help.out.find("Checksums are not"), std::string::npos);
    EXPECT_NE(help.out.find("verified"), std::string::npos);
}

TEST(CaptureCli, MessageModeIsUnchanged) {
    const auto message = testing::corpus_path("messages/traffic_01_request_servicechange.txt");
    const auto result = run_mgdump({"-m", message});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out, "    1 " + message + " MEGACO 510100 Request\n");
}

// One TCP segment of `messages` TPKT messages, past 64 KiB as a capture with
// segmentation offload holds it (its IPv4 total length 0).
Bytes segment_of_messages(int messages) {
    Bytes stream;
    for (int i = 0; i < messages; ++i) {
        // The ids run from 1000 up without repeats, so 1005 is the sixth message. 20000 messages
        // take 751,000 bytes: 9000 of 37 bytes, and 11000 of 38 once the id has five digits.
        const Bytes message = tpkt(text("!/1 [192.0.2.1] T=" + std::to_string(1000 + i) + "{C=1{MF=t}}"));
        // Appended in place: with operator+ the whole stream would be copied for each message.
        stream.insert(stream.end(), message.begin(), message.end());
    }
    Bytes packet = ipv4("192.0.2.1", "192.0.2.2", 6, tcp(40000, 2944, 1, PSH | ACK, stream));
    // Bytes 2 and 3 are the IPv4 total length, where ipv4() has put a wrapped value. Zero makes
    // the packet run to the end of the frame.
    packet[2] = packet[3] = 0;
    return pcap_file({{ethernet(packet)}}, PcapOptions{false, false, 0, 1});
}

// Moves on one character after a match, so overlapping matches count as well: "aa" is found twice
// in "aaa".
std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
    return count;
}

// -V shows every message of a big segment, in parts whose memory is
// bounded, and says so once; -Y with -w keeps the frame when only a
// message of its first part passes.
TEST(FrameParts, ASegmentOfManyMessagesIsShownWholeInParts) {
    // 20000 messages are below the bound of 65536, so here it is the amount of detail that splits
    // the frame.
    TempPath detailed(segment_of_messages(20000));
    const auto detail = run_mgdump({"-r", detailed.path(), "-V"});
    ASSERT_EQ(detail.exit_code, 0) << detail.err;
    EXPECT_EQ(occurrences(detail.out, "Transaction ID: "), 20000u);
    // The frame's header is repeated above each part. The number of parts depends on how much
    // memory the detail takes, so just the least is fixed.
    EXPECT_GE(occurrences(detail.out, "Frame 1: "), 2u);
    EXPECT_EQ(occurrences(detail.out, ", part 2, from message "), 1u);
    EXPECT_EQ(detail.err, "mgdump: " + detailed.path() +
                              ", frame 1: more messages than one record holds (16 MiB of detail or 65536 messages): "
                              "shown in parts, each under the frame's header\n");

    // 66000 messages pass the bound of 65536 by 464, so this frame is split by count, without -V.
    // The message asked for is in the first part and none in the last matches: the verdict on the
    // frame has to cover its parts together.
    TempPath counted(segment_of_messages(66000));
    TempPath written;
    const auto kept = run_mgdump({"-r", counted.path(), "-Y", "megaco.transid == 1005", "-w", written.path()});
    ASSERT_EQ(kept.exit_code, 0) << kept.err;
    // The frame is kept (cut to the pcap writer's snapshot length, as it says).
    const auto reread =
        run_mgdump({"-r", written.path(), "-T", "fields", "-e", "frame.number", "-Y", "megaco.transid == 1005"});
    // The written frame is cut at 262144 bytes, but the sixth message lies within the first few
    // hundred, so it can still be found.
    EXPECT_EQ(reread.out, "1\n") << reread.err;
}

}  // namespace
}  // namespace mgdump::capture_test
