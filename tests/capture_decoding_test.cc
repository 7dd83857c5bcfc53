// The capture pipeline over frames built here: link layers, IP with its
// fragments, UDP, TCP streams and TPKT, SCTP chunks and user messages, and
// the damaged headers each layer must refuse. A recording dissector bound
// like the plug-in ("udp.port"/"tcp.port" 2944, "sctp.ppi" 7) shows exactly
// which bytes each layer hands on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/capture/capture_pipeline.h"
#include "tests/capture_builders.h"

namespace mgdump::capture_test {
namespace {

using capture::CaptureFrame;
using capture::CapturePipeline;
using capture::DropCounts;
using capture::PipelineOptions;

// The two recorders leave their name in the info column, which run() copies to Outcome::handlers.
// That is how a test sees which binding was used; the payload itself is read from the record.
void record_main(mg_buffer*, mg_packet_info* info, mg_tree*) { info->columns->info = "main"; }
void record_second(mg_buffer*, mg_packet_info* info, mg_tree*) { info->columns->info = "second"; }

// Builds one host on first use and gives the same one to all tests here, so the protocol and its
// bindings are registered once. A test that changed a binding would change it for the tests that
// run after it.
Host& decoding_host() {
    static Host host;
    static bool ready = false;
    if (!ready) {
        const int protocol = host.registry().register_protocol("Recorder", "REC", "rec");
        mg_dissector_handle* main = host.new_handle(record_main, protocol);
        mg_dissector_handle* second = host.new_handle(record_second, protocol);
        host.tables().bind("udp.port", 2944, main);
        host.tables().bind("tcp.port", 2944, main);
        host.tables().bind("sctp.ppi", 7, main);
        // Lets an SCTP chunk whose payload protocol is not bound still be claimed by port.
        host.tables().bind("sctp.port", 2905, main);
        // A second handler on another port, so that a frame with both ports bound shows which one
        // was tried first.
        host.tables().bind("udp.port", 3000, second);
        ready = true;
    }
    return host;
}

// Filled by position, as in {bytes, 113} or {bytes, 1, seconds}, so the order of the fields
// matters to the cases below.
struct Frame {
    Bytes data;
    uint32_t link_type = 1;
    // Counted from the fixed start time that capture_frame adds, so 31 means 31 seconds after a
    // frame with 0.
    int64_t seconds = 0;
    int64_t original = -1;  // on the wire; -1: as captured
};

// What came out of a run, copied to strings that open with the frame number, so that one
// comparison checks content, order and the frame under which it came.
struct Outcome {
    std::vector<std::string> messages;  // "frame:payload"
    std::vector<std::string> handlers;  // "frame:handler"
    std::vector<std::string> problems;  // "frame:text"
    std::vector<uint64_t> claimed;      // frames handed to the claimed hook
    std::vector<std::string> columns;   // "frame:protocol:info" of shown records
    DropCounts drops;
    uint64_t messages_dissected = 0;
};

// The result points into f.data and does not own it, so f must stay alive and unchanged while the
// frame is in use.
CaptureFrame capture_frame(const Frame& f, uint64_t number) {
    CaptureFrame frame;
    frame.number = number;
    frame.link_type = f.link_type;
    frame.data = f.data.data();
    frame.captured = static_cast<uint32_t>(f.data.size());
    frame.original = f.original >= 0 ? static_cast<uint32_t>(f.original) : frame.captured;
    frame.time = capture::Timestamp{1700000000 + f.seconds, 0};
    return frame;
}

// Sends the frames through one new pipeline, numbered from 1, so fragments and streams carry over
// from frame to frame but not from run to run. Text and claimed frames arrive through the two
// hooks, messages through the record.
Outcome run(const std::vector<Frame>& frames, PipelineOptions options = {}) {
    Outcome outcome;
    CapturePipeline pipeline(
        decoding_host(), options,
        [&](uint64_t frame, const std::string& text) {
            outcome.problems.push_back(std::to_string(frame) + ":" + text);
        },
        [&](const CaptureFrame& frame) { outcome.claimed.push_back(frame.number); });
    // One record serves all the frames, so anything process() failed to clear would turn up under
    // a later frame.
    PacketRecord record;
    uint64_t number = 0;
    for (const auto& f : frames) {
        const CaptureFrame frame = capture_frame(f, ++number);
        // False means that the frame has nothing to show, for example a fragment whose datagram is
        // not complete yet.
        if (!pipeline.process(frame, record)) continue;
        for (std::size_t i = 0; i < record.count; ++i) {
            const MessageResult& m = record.messages[i];
            const std::string n = std::to_string(frame.number);
            outcome.columns.push_back(n + ":" + m.columns.protocol + ":" + m.columns.info);
            // A row without data is a frame listed for itself and not a message: it counts under
            // columns alone.
            if (!m.data) continue;
            // Copied at once, because the next process() call uses the same record again.
            outcome.messages.push_back(n + ":" + std::string(reinterpret_cast<const char*>(m.data), m.length));
            outcome.handlers.push_back(n + ":" + m.columns.info);
        }
    }
    // Must come before drops(): whatever is still waiting for its missing pieces is counted as
    // incomplete here.
    pipeline.finish();
    outcome.drops = pipeline.drops();
    outcome.messages_dissected = pipeline.messages();
    return outcome;
}

// Frames of the usual shape: Ethernet, IPv4 10.0.0.1 -> 10.0.0.2.
Frame udp4(const Bytes& payload, uint16_t src_port = 40000, uint16_t dst_port = 2944) {
    return {ethernet(ipv4("10.0.0.1", "10.0.0.2", 17, udp(src_port, dst_port, payload)))};
}
// Addresses and ports are fixed, so the segments of one case belong to one direction of one
// connection and seq alone places them.
Frame tcp4(uint32_t seq, const Bytes& payload, uint8_t flags = ACK | PSH, int64_t seconds = 0) {
    return {ethernet(ipv4("10.0.0.1", "10.0.0.2", 6, tcp(40000, 2944, seq, flags, payload))), 1, seconds};
}
// Addresses and tag are fixed, so calls with the same ports add to one association. The default
// source port 2905 is bound in decoding_host too.
Frame sctp4(std::initializer_list<Bytes> chunks, uint16_t src_port = 2905, uint16_t dst_port = 2944) {
    return {ethernet(ipv4("10.0.0.1", "10.0.0.2", 132, sctp(src_port, dst_port, 0x11223344, chunks)))};
}
// The range counts bytes of the datagram with its UDP header, and from must be a multiple of 8.
// The more flag is given apart from the range, so a case can claim a last fragment where the
// datagram goes on.
Frame fragment4(const Bytes& datagram, std::size_t from, std::size_t to, bool more, uint16_t id = 7) {
    Ipv4Options o;
    o.id = id;
    o.fragment_offset = static_cast<uint16_t>(from);
    o.more_fragments = more;
    return {ethernet(ipv4("10.0.0.1", "10.0.0.2", 17, slice(datagram, from, to), o))};
}
// The fragment id is fixed, so all pieces made here belong to one datagram.
Frame fragment6(const Bytes& datagram, std::size_t from, std::size_t to, bool more) {
    return {
        ethernet(ipv6("2001:db8::1", "2001:db8::2", 44,
                      ipv6_fragment_header(17, static_cast<uint16_t>(from), more, 0xabcd) + slice(datagram, from, to)),
                 0x86dd)};
}

const Bytes fragmented_payload = text("0123456789abcdefghijklmnopqrstuv");  // 32 bytes
// With the 8-byte UDP header the length is 40, so cuts at 8, 16, 24 and 32 are all valid offsets.
// Payload byte n is datagram byte n + 8: the first 16 bytes carry "01234567".
const Bytes fragmented = udp(40000, 2944, fragmented_payload);              // 40 bytes

// Input frames and what must come of them. The fields with defaults come last, so a case that just
// hands on messages gives three values.
struct DecodingCase {
    std::string name;
    std::vector<Frame> frames;
    std::vector<std::string> messages;
    std::string problem = {};  // a text some reported problem holds; empty: none reported
    // Names the counter to check; null leaves the drop counts unchecked.
    uint64_t DropCounts::*drop = nullptr;
    uint64_t dropped = 0;
};

// Each case runs in a pipeline of its own. The number before the colon in an expected message is
// the frame that completed it, which for split data is the one that brought the missing piece.
std::vector<DecodingCase> decoding_cases() {
    const Bytes hello = text("hello");
    const Bytes message = text("MEGACO/1 [10.0.0.1]:2944 T=1{}");
    const Bytes unit = tpkt(message);
    std::vector<DecodingCase> cases;

    // Link layers.
    cases.push_back({"ethernet", {udp4(hello)}, {"1:hello"}});
    cases.push_back(
        {"vlan_8021q",
         {{ethernet(ipv4("10.0.0.1", "10.0.0.2", 17, udp(40000, 2944, hello)), 0x0800, {0x81000000u | 100})}},
         {"1:hello"}});
    // Tags are written in list order, so the 802.1ad tag is the outer one. Each takes 4 bytes
    // before the EtherType.
    cases.push_back({"qinq_8021ad_outside_8021q",
                     {{ethernet(ipv4("10.0.0.1", "10.0.0.2", 17, udp(40000, 2944, hello)), 0x0800,
                                {0x88a80000u | 10, 0x81000000u | 20})}},
                     {"1:hello"}});
    cases.push_back({"linux_cooked_v1",
                     {{cooked_v1(ipv4("10.0.0.1", "10.0.0.2", 17, udp(40000, 2944, hello))), 113}},
                     {"1:hello"}});
    cases.push_back({"linux_cooked_v2_ipv6",
                     {{cooked_v2(ipv6("2001:db8::1", "2001:db8::2", 17, udp(40000, 2944, hello))), 276}},
                     {"1:hello"}});
    cases.push_back({"raw_ipv4", {{ipv4("10.0.0.1", "10.0.0.2", 17, udp(40000, 2944, hello)), 101}}, {"1:hello"}});
    // The link type is the same as for raw IPv4, so the first four bits of the packet are all that
    // tells the two apart.
    cases.push_back({"raw_ipv6_by_version_nibble",
                     {{ipv6("2001:db8::1", "2001:db8::2", 17, udp(40000, 2944, hello)), 101}},
                     {"1:hello"}});
    cases.push_back({"null_little_endian_inet",
                     {{null_link(2, true, ipv4("10.0.0.1", "10.0.0.2", 17, udp(40000, 2944, hello))), 0}},
                     {"1:hello"}});
    cases.push_back({"loop_big_endian_inet6_freebsd",
                     {{null_link(28, false, ipv6("2001:db8::1", "2001:db8::2", 17, udp(40000, 2944, hello))), 108}},
                     {"1:hello"}});
    // The frame is padded from 44 to 60 bytes. The IPv4 total length of 30 has to end the packet
    // before those 16 zeros.
    cases.push_back({"ethernet_padding_is_not_payload", {udp4(text("hi"))}, {"1:hi"}});
    // Eight bytes of options make a header of 28 bytes, so a decoder that assumed 20 would read
    // the UDP ports from the options.
    cases.push_back({"ipv4_options",
                     {{ethernet(ipv4("10.0.0.1", "10.0.0.2", 17, udp(40000, 2944, hello),
                                     Ipv4Options{1, false, 0, Bytes{1, 1, 1, 0, 1, 1, 1, 0}}))}},
                     {"1:hello"}});
    {
        // A total length of 0 makes the packet run to the end of the frame. The payload of 1400
        // bytes keeps the frame well above 60, since nothing could then tell padding from data.
        Ipv4Options offload;
        offload.total_length = 0;
        cases.push_back(
            {"ipv4_total_length_0_from_segmentation_offload",
             {tcp4(0, {}, SYN),
              {ethernet(ipv4("10.0.0.1", "10.0.0.2", 6, tcp(40000, 2944, 1, ACK, Bytes(1400, 'o')), offload))}},
             {"2:" + std::string(1400, 'o')}});
    }
    // Neither a message nor a problem is expected: other protocols are normal traffic.
    cases.push_back({"not_ip_is_skipped", {{ethernet(Bytes(28, 0), 0x0806)}}, {}});

    // IPv4 fragments.
    cases.push_back({"ipv4_fragments_in_order",
                     {fragment4(fragmented, 0, 16, true), fragment4(fragmented, 16, 32, true),
                      fragment4(fragmented, 32, 40, false)},
                     {"3:0123456789abcdefghijklmnopqrstuv"}});
    // The last fragment comes first here, so the full length is known before any of the bytes in
    // front of it.
    cases.push_back({"ipv4_fragments_in_reverse",
                     {fragment4(fragmented, 32, 40, false), fragment4(fragmented, 16, 32, true),
                      fragment4(fragmented, 0, 16, true)},
                     {"3:0123456789abcdefghijklmnopqrstuv"}});
    {
        Bytes overlapping = fragmented;
        for (std::size_t i = 8; i < 24; ++i) overlapping[i] = 'X';
        // Bytes 8..16 are held already and win; 16..24 are new and taken.
        cases.push_back({"ipv4_overlapping_fragment_keeps_held_bytes",
                         {fragment4(fragmented, 0, 16, true), fragment4(overlapping, 8, 24, true),
                          fragment4(fragmented, 24, 40, false)},
                         {"3:01234567XXXXXXXXghijklmnopqrstuv"}});
    }
    // The first three pieces leave two holes. The fourth joins its neighbours on both sides while
    // the datagram still has a hole, and the fifth closes that one.
    cases.push_back(
        {"ipv4_fragments_in_comb_order",
         {fragment4(fragmented, 0, 8, true), fragment4(fragmented, 16, 24, true), fragment4(fragmented, 32, 40, false),
          fragment4(fragmented, 24, 32, true), fragment4(fragmented, 8, 16, true)},
         {"5:0123456789abcdefghijklmnopqrstuv"}});
    {
        Bytes overlapping = fragmented;
        // Starts at 8 to leave the UDP header as it is. The fourth fragment says that more follow,
        // but the end at 40 is known from the third. Of its bytes just 8..16 and 24..32 are new,
        // so X appears as payload bytes 0..8 and 16..24.
        for (std::size_t i = 8; i < 40; ++i) overlapping[i] = 'X';
        // One fragment over three held ranges and the two gaps between them.
        cases.push_back({"ipv4_fragment_over_several_held_ranges",
                         {fragment4(fragmented, 0, 8, true), fragment4(fragmented, 16, 24, true),
                          fragment4(fragmented, 32, 40, false), fragment4(overlapping, 0, 40, true)},
                         {"4:XXXXXXXX89abcdefXXXXXXXXopqrstuv"}});
    }
    // The repeated piece adds nothing and must neither complete the datagram nor spoil it.
    cases.push_back(
        {"ipv4_duplicate_fragment",
         {fragment4(fragmented, 0, 16, true), fragment4(fragmented, 0, 16, true), fragment4(fragmented, 16, 40, false)},
         {"3:0123456789abcdefghijklmnopqrstuv"}});
    // Bytes 16..32 never come. The start and the end are one datagram, so it is counted once, when
    // the run finishes.
    cases.push_back({"ipv4_missing_fragment_never_completes",
                     {fragment4(fragmented, 0, 16, true), fragment4(fragmented, 32, 40, false)},
                     {},
                     "",
                     &DropCounts::ip_incomplete,
                     1});
    // Addresses and protocol are the same, so the id alone separates the two. The second to start
    // is the first to be complete.
    cases.push_back({"ipv4_fragments_of_two_datagrams_interleaved",
                     {fragment4(fragmented, 0, 16, true, 1), fragment4(fragmented, 0, 16, true, 2),
                      fragment4(fragmented, 16, 40, false, 2), fragment4(fragmented, 16, 40, false, 1)},
                     {"3:0123456789abcdefghijklmnopqrstuv", "4:0123456789abcdefghijklmnopqrstuv"}});
    {
        Ipv4Options far;
        // The highest offset the field can hold. With 16 bytes of payload the piece would end at
        // 65544, beyond what an IP datagram can be.
        far.fragment_offset = 65528;
        far.more_fragments = true;
        cases.push_back({"ipv4_fragment_past_64k_is_refused",
                         {{ethernet(ipv4("10.0.0.1", "10.0.0.2", 17, Bytes(16, 'a'), far))}},
                         {},
                         "",
                         &DropCounts::ip_invalid,
                         1});
    }
    // The first piece sets the end at 40, the second claims it at 32. Both cannot be true, so the
    // datagram is dropped and counted once, and the start that follows does not bring it back.
    cases.push_back({"ipv4_two_different_last_fragments_spoil_the_datagram",
                     {fragment4(fragmented, 32, 40, false), fragment4(fragmented, 16, 32, false),
                      fragment4(fragmented, 0, 16, true)},
                     {},
                     "",
                     &DropCounts::ip_invalid,
                     1});

    // IPv6.
    cases.push_back({"ipv6_extension_headers",
                     {{ethernet(ipv6("2001:db8::1", "2001:db8::2", 0,
                                     ipv6_option_header(60) + ipv6_option_header(17) + udp(40000, 2944, hello)),
                                0x86dd)}},
                     {"1:hello"}});
    // The piece that comes first has no UDP header, so the ports are not known until the second
    // frame.
    cases.push_back({"ipv6_fragments_out_of_order",
                     {fragment6(fragmented, 16, 40, false), fragment6(fragmented, 0, 16, true)},
                     {"2:0123456789abcdefghijklmnopqrstuv"}});

    // TCP and TPKT.
    cases.push_back({"tpkt_unit_split_across_segments",
                     {tcp4(1000, slice(unit, 0, 9)), tcp4(1009, slice(unit, 9, unit.size()))},
                     {"2:MEGACO/1 [10.0.0.1]:2944 T=1{}"}});
    // Two bytes hold no length yet, so the reader has to wait before it knows how long the unit
    // is.
    cases.push_back({"tpkt_header_split_across_segments",
                     {tcp4(1000, slice(unit, 0, 2)), tcp4(1002, slice(unit, 2, unit.size()))},
                     {"2:MEGACO/1 [10.0.0.1]:2944 T=1{}"}});
    cases.push_back({"two_tpkt_units_in_one_segment",
                     {tcp4(1000, tpkt(text("first")) + tpkt(text("second")))},
                     {"1:first", "1:second"}});
    // The first segment has 7 bytes of the first unit and 5 of the second, 12 in all, so the next
    // one starts at 1012. It ends the second unit and brings a whole third one.
    cases.push_back({"tpkt_units_joined_and_split",
                     {tcp4(1000, tpkt(text("one")) + slice(tpkt(text("two")), 0, 5)),
                      tcp4(1012, slice(tpkt(text("two")), 5, 7) + tpkt(text("three")))},
                     {"1:one", "2:two", "2:three"}});
    // Data that does not open with a TPKT header is handed on segment by segment.
    cases.push_back(
        {"unframed_segments_as_they_arrive", {tcp4(1, text("one")), tcp4(4, text("two"))}, {"1:one", "2:two"}});
    cases.push_back({"tcp_retransmission_dropped",
                     {tcp4(1, text("one")), tcp4(1, text("one")), tcp4(4, text("two"))},
                     {"1:one", "3:two"}});
    // The SYN at 0 fixes the first data byte at 1, so the segment at 4 is known to be early. It is
    // held until the third frame fills 1..3, and both messages then come out under that frame.
    cases.push_back({"tcp_out_of_order_held_until_the_gap_fills",
                     {tcp4(0, {}, SYN), tcp4(4, text("two")), tcp4(1, text("one"))},
                     {"3:one", "3:two"}});
    // The first segment ends at 4, so 5 is expected next. The second starts at 3, and its first
    // two bytes are dropped.
    cases.push_back({"tcp_overlap_trimmed", {tcp4(1, text("abcd")), tcp4(3, text("cdef"))}, {"1:abcd", "2:ef"}});
    cases.push_back({"tcp_syn_takes_one_sequence_number", {tcp4(99, {}, SYN), tcp4(100, text("x"))}, {"2:x"}});
    // Sequence numbers count modulo 2^32: 0xfffffffa plus 10 bytes is 4, which must count as
    // following and not as old data.
    cases.push_back({"tcp_sequence_wrap",
                     {tcp4(0xfffffffa, slice(unit, 0, 10)), tcp4(4, slice(unit, 10, unit.size()))},
                     {"2:MEGACO/1 [10.0.0.1]:2944 T=1{}"}});
    // The first unit takes 1..5 and the seven letters 6..12, so the next segment is in order at
    // 13. The broken data is reported and not handed on, and reading starts afresh with the unit
    // behind it.
    cases.push_back({"tpkt_broken_header_then_next_unit",
                     {tcp4(1, tpkt(text("a"))), tcp4(6, text("garbage")), tcp4(13, tpkt(text("b")))},
                     {"1:a", "3:b"},
                     "TPKT header not valid"});
    // The first segment ends at 3 and the next starts at 10, so the 6 bytes from 4 to 9 are
    // missing. The frame 40 seconds later makes the stream give them up, and it then brings out
    // both the held segment and its own.
    cases.push_back({"tcp_gap_skipped_after_the_time_out",
                     {tcp4(1, text("one")), tcp4(10, text("three")), tcp4(15, text("four!"), ACK, 40)},
                     {"1:one", "3:three", "3:four!"},
                     "",
                     &DropCounts::tcp_gap_bytes,
                     6});

    // SCTP.
    cases.push_back({"sctp_two_data_chunks",
                     {sctp4({sctp_data(1, 0, 7, text("a")), sctp_data(2, 0, 7, text("b"))})},
                     {"1:a", "1:b"}});
    // The length of 19 leaves out the one byte of padding, but the next chunk starts at 20.
    // Padding of 0xff would show if it were taken for payload or for a chunk.
    cases.push_back({"sctp_nonzero_padding_is_not_payload",
                     {sctp4({sctp_data(1, 0, 7, text("odd"), 0x03, 0xff), sctp_data(2, 0, 7, text("next"))})},
                     {"1:odd", "1:next"}});
    // First, last and middle piece arrive in that order; the sequence numbers 10, 12 and 11 put
    // them right. The SACK in front of the middle piece has to be stepped over.
    cases.push_back({"sctp_fragmented_user_message",
                     {sctp4({sctp_data(10, 1, 7, text("par"), 0x02)}), sctp4({sctp_data(12, 1, 7, text("two"), 0x01)}),
                      sctp4({sctp_sack(9), sctp_data(11, 1, 7, text("t-"), 0x00)})},
                     {"3:part-two"}});
    // Neither the payload protocol nor the two ports are bound, so the data is left alone without
    // a complaint.
    cases.push_back(
        {"sctp_other_payload_protocol_ignored", {sctp4({sctp_data(1, 0, 46, text("diameter"))}, 3868, 3868)}, {}});
    // Payload protocol 0 has no binding here, so the ports are tried, and 2905 has one.
    cases.push_back({"sctp_then_by_port", {sctp4({sctp_data(1, 0, 0, text("x"))}, 2905, 3868)}, {"1:x"}});
    cases.push_back({"sctp_sack_only", {sctp4({sctp_sack(1)})}, {}});
    {
        // A chunk of 20 bytes that claims 200. The good chunk before it must still be handed on.
        Bytes lying{0, 3};
        put16(lying, 200);
        lying.resize(20, 0);
        cases.push_back({"sctp_chunk_length_lies_after_a_good_chunk",
                         {sctp4({sctp_data(1, 0, 7, text("a")), lying})},
                         {"1:a"},
                         "more than the"});
    }

    // Headers that lie, and frames cut by the snapshot length.
    {
        // The real packet has 33 bytes and the padded frame holds 46 for it, so 400 cannot be met.
        // The frame was captured whole, so this is reported as a damaged header and not counted as
        // a cut.
        Ipv4Options lie;
        lie.total_length = 400;
        cases.push_back({"ipv4_total_length_lies",
                         {{ethernet(ipv4("10.0.0.1", "10.0.0.2", 17, udp(40000, 2944, hello), lie))}},
                         {},
                         "IPv4 total length 400"});
    }
    // The datagram has 13 bytes, header included, and claims 100.
    cases.push_back({"udp_length_lies",
                     {{ethernet(ipv4("10.0.0.1", "10.0.0.2", 17, udp(40000, 2944, hello, 100)))}},
                     {},
                     "UDP length 100"});
    // Four words are 16 bytes, less than the fixed TCP header of 20.
    cases.push_back({"tcp_data_offset_lies",
                     {{ethernet(ipv4("10.0.0.1", "10.0.0.2", 6, tcp(40000, 2944, 1, ACK, hello, 4)))}},
                     {},
                     "TCP header length 16"});
    cases.push_back({"ethernet_header_cut", {{Bytes(10, 0)}}, {}, "Ethernet"});
    {
        // The full frame is 14 + 20 + 8 + 100 = 142 bytes. Cut at 40, it keeps 6 of the 8 bytes of
        // UDP header. The original length shows that the capture shortened it, so no header is
        // blamed.
        Frame cut = udp4(Bytes(100, 'a'));
        cut.data.resize(40);
        cut.original = 142;
        cases.push_back(
            {"frame_cut_by_snapshot_length_is_counted_not_reported", {cut}, {}, "", &DropCounts::cut_short, 1});
    }
    return cases;
}

void PrintTo(const DecodingCase& c, std::ostream* out) { *out << c.name; }

class Decoding : public ::testing::TestWithParam<DecodingCase> {};

TEST_P(Decoding, HandsOnExactlyThePayloads) {
    const DecodingCase& c = GetParam();
    const Outcome outcome = run(c.frames);
    EXPECT_EQ(outcome.messages, c.messages);
    if (c.problem.empty()) {
        // The text after << is evaluated on failure alone, so front() is not called on an empty
        // list.
        EXPECT_TRUE(outcome.problems.empty()) << outcome.problems.front();
    } else {
        // Has to be an ASSERT: the failure text below calls front().
        ASSERT_FALSE(outcome.problems.empty());
        bool found = false;
        for (const auto& p : outcome.problems) found = found || p.find(c.problem) != std::string::npos;
        EXPECT_TRUE(found) << "no problem mentions '" << c.problem << "'; first: " << outcome.problems.front();
    }
    if (c.drop) {
        // The pointer to member picks the counter that the case named.
        EXPECT_EQ(outcome.drops.*c.drop, c.dropped);
    }
}

// The cases are built for GoogleTest's parameter list, and each name becomes a test name, so names
// must be unique and free of spaces and hyphens.
INSTANTIATE_TEST_SUITE_P(Frames, Decoding, ::testing::ValuesIn(decoding_cases()),
                         [](const auto& info) { return info.param.name; });

TEST(Dispatch, LowerPortFirstThenTheOther) {
    // In frame 1 both ports are bound, and the lower, 2944, wins although it is the destination.
    // Frame 2 finds the second handler at 3000, the lower of its ports. Frame 3 is claimed by its
    // source port. Frame 4 has no bound port and leaves no entry.
    const Outcome outcome = run({udp4(text("a"), 3000, 2944), udp4(text("b"), 40000, 3000),
                                 udp4(text("c"), 2944, 50000), udp4(text("d"), 40000, 50000)});
    EXPECT_EQ(outcome.handlers, (std::vector<std::string>{"1:main", "2:second", "3:main"}));
}

TEST(Dispatch, UnsupportedLinkTypeWarnsOnceAndSkipsItsFrames) {
    // Two frames share the unknown link type, and one problem is expected for both. The Ethernet
    // frame after them must still be decoded.
    const Outcome outcome = run({{Bytes(60, 0), 105}, {Bytes(60, 0), 105}, udp4(text("x"))});
    ASSERT_EQ(outcome.problems.size(), 1u);
    EXPECT_NE(outcome.problems[0].find("link type"), std::string::npos);
    EXPECT_NE(outcome.problems[0].find("105"), std::string::npos);
    EXPECT_EQ(outcome.messages, std::vector<std::string>{"3:x"});
}

TEST(Dispatch, ClaimedFramesIncludeEveryFragmentAndStreamControl) {
    // Frames 1-2: a datagram in two fragments; 3: ARP; 4: a SYN on the
    // bound port; 5: UDP to no bound port.
    const Outcome outcome = run({fragment4(fragmented, 0, 16, true),
                                 fragment4(fragmented, 16, 40, false),
                                 {ethernet(Bytes(28, 0), 0x0806)},
                                 tcp4(1, {}, SYN),
                                 udp4(text("x"), 40000, 50000)});
    // Frame 1 shows nothing by itself but is needed to rebuild the datagram, so it is claimed
    // along with frame 2. The SYN is claimed for its port although it carries no data.
    EXPECT_EQ(outcome.claimed, (std::vector<uint64_t>{1, 2, 4}));
}

TEST(Dispatch, UnclaimedFramesGetTheHostsColumnsWhenListed) {
    PipelineOptions options;
    options.list_unclaimed = true;
    const Outcome outcome = run({{ethernet(Bytes(28, 0), 0x0806)},
                                 udp4(text("x"), 40000, 50000),
                                 tcp4(1, {}, SYN),
                                 fragment4(fragmented, 0, 16, true)},
                                options);
    // Listed frames give one row each. The SYN is on a bound port but has no message, and the
    // fragment stays alone, so both get columns from the host as well.
    EXPECT_EQ(outcome.columns, (std::vector<std::string>{
                                   "1:ARP:EtherType 0x0806",
                                   "2:UDP:Len=1",
                                   "3:TCP:[SYN] Len=0",
                                   "4:IPv4:Fragment of datagram 0x7 (offset 0, more follow)",
                               }));
}

// What a frame shows besides its messages: its description for the detail
// view, its addresses (the link's, for frames without IP) and the host's
// protocol column. One record goes through all of them, as in a capture, so
// nothing may stay from the frame before.
TEST(Dispatch, FrameDescriptionsAndAddresses) {
    PipelineOptions options;
    options.describe_frames = true;
    options.list_unclaimed = true;
    CapturePipeline pipeline(decoding_host(), options, [](uint64_t, const std::string&) {});
    PacketRecord record;
    uint64_t number = 0;
    // Runs the next frame through the shared pipeline and record and checks all four values, empty
    // ones included, so that an address left over from an earlier frame fails. An ASSERT in here
    // leaves the lambda, not the test.
    const auto shows = [&](const Frame& f, const std::string& summary, const std::string& src, const std::string& dst,
                           const std::string& protocol) {
        const CaptureFrame frame = capture_frame(f, ++number);
        SCOPED_TRACE("frame " + std::to_string(number));
        ASSERT_TRUE(pipeline.process(frame, record));
        EXPECT_EQ(record.frame.summary, summary);
        EXPECT_EQ(record.frame.src, src);
        EXPECT_EQ(record.frame.dst, dst);
        EXPECT_EQ(record.messages[0].columns.protocol, protocol);
    };
    const std::string mac1 = "00:00:5e:00:53:01", mac2 = "00:00:5e:00:53:02";
    const Bytes hello = text("hello");
    shows({ethernet(ipv4("10.0.0.1", "10.0.0.2", 17, udp(40000, 50000, hello)), 0x0800, {0x81000000u | 100})},
          "Ethernet, 802.1Q 100, IPv4 10.0.0.1 \xe2\x86\x92 10.0.0.2, UDP 40000 \xe2\x86\x92 50000", "10.0.0.1",
          "10.0.0.2", "UDP");
    // The EtherType has no name here, so the protocol column falls back to the frame's
    // description. Without IP, the addresses are those of the link.
    shows({ethernet(Bytes(30, 0), 0x88b5, {0x88a80000u | 10, 0x81000000u | 20})}, "Ethernet, 802.1ad 10, 802.1Q 20",
          mac1, mac2, "Ethernet, 802.1ad 10, 802.1Q 20");
    shows({ethernet(Bytes(28, 0), 0x0806)}, "Ethernet", mac1, mac2, "ARP");
    // The cooked header has the sender's address alone, so the destination stays empty.
    shows({cooked_v1(Bytes(28, 0), 0x0806), 113}, "Linux cooked", mac1, "", "ARP");
    // The first four bits are 5, neither IPv4 nor IPv6, so nothing beyond the link layer is
    // described.
    shows({Bytes{0x50, 0, 0, 0}, 101}, "Raw IP", "", "", "Raw IP");
    // The second tag is cut: the first still shows.
    shows({slice(ethernet(Bytes(30, 0), 0x8100, {0x81000000u | 5}), 0, 18)}, "Ethernet, 802.1Q 5", "", "", "Frame");
    shows({cooked_v2(ipv6("2001:db8::1", "2001:db8::2", 17, udp(40000, 50000, hello))), 276},
          "Linux cooked v2, IPv6 2001:db8::1 \xe2\x86\x92 2001:db8::2, UDP 40000 \xe2\x86\x92 50000", "2001:db8::1",
          "2001:db8::2", "UDP");
    Frame snapped = udp4(Bytes(100, 'a'), 40000, 50000);
    // 26 bytes of the IPv4 packet are left of the 128 that its header claims. The description
    // stops at Ethernet and gives no addresses, while the protocol column still says IPv4.
    snapped.data.resize(40);
    snapped.original = 142;
    shows(snapped, "captured 40 of 142 bytes, Ethernet", "", "", "IPv4");
}

TEST(Reassembly, MemoryLimitGivesUpTheOldestDatagrams) {
    PipelineOptions options;
    options.limits.max_held_bytes = 64 * 1024;
    std::vector<Frame> frames;
    // 100 datagrams whose first 2000 bytes arrive and whose end never does:
    // only about 32 fit at once.
    for (uint16_t id = 1; id <= 100; ++id) {
        // The datagram has 4008 bytes, so the first 2000 can never be taken for the whole. 2000 is
        // a multiple of 8, as the length of a fragment before the last has to be.
        Bytes big = udp(40000, 2944, Bytes(4000, 'z'));
        frames.push_back(fragment4(big, 0, 2000, true, id));
    }
    // A datagram that completes still gets through.
    frames.push_back(fragment4(fragmented, 0, 16, true, 500));
    frames.push_back(fragment4(fragmented, 16, 40, false, 500));
    const Outcome outcome = run(frames, options);
    EXPECT_EQ(outcome.messages, std::vector<std::string>{"102:0123456789abcdefghijklmnopqrstuv"});
    // About 32 of the 100 can stay, so at least 67 would go; 60 leaves room for how the
    // bookkeeping is charged.
    EXPECT_GE(outcome.drops.ip_memory, 60u);
    // Each unfinished datagram is counted once, either as dropped for memory or as incomplete at
    // the end, and the finished one in neither.
    EXPECT_EQ(outcome.drops.ip_memory + outcome.drops.ip_incomplete, 100u);
}

// Pieces that hold no payload or one byte still cost their bookkeeping: with
// 64 KiB no more than about a thousand of them (64 bytes each at the very
// least) may be held, whatever their payload adds up to.
struct HeldPieceCase {
    std::string name;
    // A plain function pointer: the lambdas below capture nothing, so they convert to it.
    std::vector<Frame> (*frames)(int count);
    uint64_t DropCounts::*drop;
};

void PrintTo(const HeldPieceCase& c, std::ostream* out) { *out << c.name; }

class ChargedPieces : public ::testing::TestWithParam<HeldPieceCase> {};

TEST_P(ChargedPieces, BookkeepingCountsAgainstTheMemoryLimit) {
    // Must be a constant: the braces in uint64_t{count - 1024} would refuse a signed value that is
    // not known at compile time.
    constexpr int count = 4000;
    PipelineOptions options;
    options.limits.max_held_bytes = 64 * 1024;
    const Outcome outcome = run(GetParam().frames(count), options);
    // 65536 / 64 = 1024 pieces can be held at the most, so at least 4000 - 1024 = 2976 must have
    // been dropped.
    EXPECT_GE(outcome.drops.*GetParam().drop, uint64_t{count - 1024});
}

INSTANTIATE_TEST_SUITE_P(Reassembly, ChargedPieces,
                         ::testing::Values(HeldPieceCase{"empty_ipv4_first_fragments",
                                                         [](int count) {
                                                             std::vector<Frame> frames;
                                                             // Each fragment gets its own id and so starts a
                                                             // datagram of its own. All are empty with more to
                                                             // come, so none can complete.
                                                             for (int i = 0; i < count; ++i)
                                                                 frames.push_back(fragment4(fragmented, 0, 0, true,
                                                                                            static_cast<uint16_t>(i)));
                                                             return frames;
                                                         },
                                                         &DropCounts::ip_memory},
                                           HeldPieceCase{"empty_sctp_first_fragments",
                                                         [](int count) {
                                                             std::vector<Frame> frames;
                                                             // The stream number changes with each chunk, which
                                                             // makes every one the first piece of a separate user
                                                             // message.
                                                             for (int i = 0; i < count; ++i)
                                                                 frames.push_back(sctp4({sctp_data(
                                                                     1, static_cast<uint16_t>(i), 7, {}, 0x02)}));
                                                             return frames;
                                                         },
                                                         &DropCounts::sctp_memory},
                                           HeldPieceCase{"one_byte_tcp_segments_out_of_order",
                                                         [](int count) {
                                                             // The first segment is in order and makes 2 the next
                                                             // byte expected. Those after it lie at 3, 5, 7 and
                                                             // so on: one byte is missing before each, so they
                                                             // can be neither handed on nor joined to one
                                                             // another.
                                                             std::vector<Frame> frames{tcp4(1, text("a"))};
                                                             for (int i = 0; i < count; ++i)
                                                                 frames.push_back(
                                                                     tcp4(static_cast<uint32_t>(3 + 2 * i), text("b")));
                                                             return frames;
                                                         },
                                                         &DropCounts::tcp_memory}),
                         [](const auto& info) { return info.param.name; });

TEST(Reassembly, UnframedTcpIsCutInto64KiBMessages) {
    // A frame from a sender with segmentation offload: IPv4 total length 0.
    Ipv4Options offload;
    offload.total_length = 0;
    // 131,170 bytes without a TPKT header, expected as two messages of 65535 bytes and a rest of
    // 100.
    const Bytes payload(2 * 65535 + 100, 'o');
    const Outcome outcome = run(
        {tcp4(0, {}, SYN), {ethernet(ipv4("10.0.0.1", "10.0.0.2", 6, tcp(40000, 2944, 1, ACK, payload), offload))}});
    std::vector<std::size_t> sizes;
    for (const auto& message : outcome.messages) sizes.push_back(message.size() - 2);  // less "2:"
    EXPECT_EQ(sizes, (std::vector<std::size_t>{65535, 65535, 100}));
}

TEST(Reassembly, IncompleteDatagramsExpireAfterTheTimeOut) {
    Frame late = fragment4(fragmented, 16, 40, false);
    // 31 seconds after the start of the datagram, which has been given up by then. The end does
    // not find it and begins a datagram of its own.
    late.seconds = 31;
    const Outcome outcome = run({fragment4(fragmented, 0, 16, true), late});
    EXPECT_TRUE(outcome.messages.empty());
    EXPECT_EQ(outcome.drops.ip_incomplete, 2u);  // the expired start, and the end left at finish
}

TEST(Reassembly, SctpMessageLargerThan64KiBIsRefused) {
    std::vector<Frame> frames;
    // 50 pieces of 1400 bytes make 70,000, more than 65,536. The flags mark the first and the last
    // piece, so the message would be complete but for its size.
    const Bytes piece(1400, 'p');
    for (uint32_t i = 0; i < 50; ++i)
        frames.push_back(sctp4({sctp_data(100 + i, 0, 7, piece, i == 0 ? 0x02 : i == 49 ? 0x01 : 0x00)}));
    const Outcome outcome = run(frames);
    EXPECT_TRUE(outcome.messages.empty());
    // The refused message counts once, not once for each chunk.
    EXPECT_EQ(outcome.drops.sctp_invalid, 1u);
}

// A TCP segment of many TPKT messages is handed on in parts: each holds at
// most the bound, they come in order with nothing lost or repeated, and the
// last is the record process() gives.
TEST(FrameParts, AFrameOfManyMessagesIsHandedOnInBoundedParts) {
    Bytes stream;
    // The stream comes to 10,890 bytes, so the IPv4 total length is true here and the split into
    // parts is due to the number of messages alone.
    constexpr int messages = 1200;
    for (int i = 0; i < messages; ++i) {
        const Bytes message = tpkt(text("T=" + std::to_string(i)));
        stream.insert(stream.end(), message.begin(), message.end());
    }
    const Frame segment{ethernet(ipv4("10.0.0.1", "10.0.0.2", 6, tcp(40000, 2944, 1, PSH | ACK, stream)))};
    const CaptureFrame frame = capture_frame(segment, 1);
    PipelineOptions options;
    options.describe_frames = true;
    // 1200 messages at 500 a part give parts of 500, 500 and 200.
    options.frame_part_messages = 500;
    std::vector<std::string> problems;
    CapturePipeline pipeline(decoding_host(), options, [&](uint64_t number, const std::string& text) {
        problems.push_back(std::to_string(number) + ":" + text);
    });
    std::vector<std::string> parts, texts;
    // Serves as the part hook and is called by hand for the last part, so all parts are noted in
    // the same way. The texts are copied because the record belongs to the pipeline while the hook
    // runs.
    const auto take = [&](const PacketRecord& record) {
        parts.push_back(std::to_string(record.part) + (record.more_parts ? "+" : "") + ":" +
                        std::to_string(record.count) + " " +
                        record.frame.summary.substr(record.frame.summary.find("TCP")));
        for (std::size_t i = 0; i < record.count; ++i)
            texts.emplace_back(reinterpret_cast<const char*>(record.messages[i].data), record.messages[i].length);
    };
    // The hook gets the parts before the last. The last comes back from process(), so the test has
    // to take it itself.
    pipeline.set_part_hook(take);
    PacketRecord record;
    ASSERT_TRUE(pipeline.process(frame, record));
    take(record);
    const std::string tcp = "TCP 40000 \xe2\x86\x92 2944 [PSH, ACK] Seq=1 Len=" + std::to_string(stream.size());
    // part counts from 0, while the text shown counts from 1: the record with part 1 reads "part
    // 2, from message 501". A plus sign stands for more_parts, which the last part must not have.
    EXPECT_EQ(parts, (std::vector<std::string>{"0+:500 " + tcp, "1+:500 " + tcp + ", part 2, from message 501",
                                               "2:200 " + tcp + ", part 3, from message 1001"}));
    // Must hold before the loop, which indexes texts up to the number of messages sent.
    ASSERT_EQ(texts.size(), static_cast<std::size_t>(messages));
    for (int i = 0; i < messages; ++i) EXPECT_EQ(texts[static_cast<std::size_t>(i)], "T=" + std::to_string(i));
    // Said once for the frame, although it was split twice.
    EXPECT_EQ(problems, (std::vector<std::string>{"1:more messages than one record holds (16 MiB of detail or 500 "
                                                  "messages): shown in parts, each under the frame's header"}));
    // The next frame starts whole again.
    const Frame datagram{ethernet(ipv4("10.0.0.1", "10.0.0.2", 17, udp(40000, 2944, text("x"))))};
    // Uses the same record again, so the part number and the flag left by the big frame have to be
    // reset.
    ASSERT_TRUE(pipeline.process(capture_frame(datagram, 2), record));
    EXPECT_EQ(record.part, 0u);
    EXPECT_FALSE(record.more_parts);
}

}  // namespace
}  // namespace mgdump::capture_test
