/*
 * Takes captured frames one at a time down through the link, IP and transport decoders to a
 * dissector, and gathers the resulting messages in a PacketRecord. process() resets the record and
 * starts decode_network(), which leads through decode_transport() to the UDP, TCP or SCTP layer;
 * these meet in dissect(). A frame that yields no message can get a row written by host_columns()
 * instead. FrameState carries what is learnt of a single frame, while the fragment, TCP and SCTP
 * stores live from frame to frame and are given one budget and one set of drop counters. A frame
 * with very many messages leaves in parts through part_, and process() returns with the last of
 * them in the record.
 */
#include "host/capture/capture_pipeline.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "host/capture/transport.h"

namespace mgdump::capture {

namespace {

constexpr const char* arrow = "\xe2\x86\x92";

// A fraction below 1000000000 fits int32_t; the signed type is there for relative_time(), whose
// results can be negative.
FrameTime frame_time(Timestamp time) { return FrameTime{time.seconds, static_cast<int32_t>(time.nanoseconds)}; }

// Seconds and nanoseconds share the sign, so -0.25 s is {0, -250000000}.
FrameTime relative_time(Timestamp first, Timestamp now) {
    // Subtracts the earlier time from the later one whichever came first and puts the sign on at
    // the end, so a single borrow rule covers both directions. Equal times give zero.
    const bool negative = now < first;
    const Timestamp& later = negative ? first : now;
    const Timestamp& earlier = negative ? now : first;
    int64_t seconds = later.seconds - earlier.seconds;
    // Widened before the subtraction: in the unsigned type a smaller value minus a larger one
    // would wrap instead of turning negative.
    int64_t nanoseconds = static_cast<int64_t>(later.nanoseconds) - earlier.nanoseconds;
    // Borrows one second. From {10, 900000000} to {12, 100000000} the differences are 2 and
    // -800000000, which become 1 and 200000000, that is 1.2 s.
    if (nanoseconds < 0) {
        --seconds;
        nanoseconds += 1000000000;
    }
    const auto fraction = static_cast<int32_t>(nanoseconds);
    return negative ? FrameTime{-seconds, -fraction} : FrameTime{seconds, fraction};
}

// Null for a type without a name here; decode_network() then falls back on the link's own name.
const char* ethertype_name(uint16_t ethertype) {
    switch (ethertype) {
        case 0x0806: return "ARP";
        case 0x8035: return "RARP";
        case 0x88cc: return "LLDP";
        case 0x8863:
        case 0x8864: return "PPPoE";
        case 0x8847:
        case 0x8848: return "MPLS";
        default: return nullptr;
    }
}

// Null makes decode_transport() show the network name instead. UDP, TCP and SCTP need no entry, as
// they are sent to their own layers before this is asked.
const char* ip_protocol_name(uint8_t protocol) {
    switch (protocol) {
        case ip_protocol::icmp: return "ICMP";
        case 2: return "IGMP";
        case ip_protocol::icmpv6: return "ICMPv6";
        case 47: return "GRE";
        case 50: return "ESP";
        case 89: return "OSPF";
        default: return nullptr;
    }
}

}  // namespace

// What the decoders learn of one frame on its way down.
struct CapturePipeline::FrameState {
    const CaptureFrame& frame;
    PacketRecord& record;
    std::string_view network_name;  // "IPv4", "IPv6"
    // Points at a local of decode_network(), so it is valid only while that runs.
    // decode_tcp_layer() takes the stream's addresses from it.
    const IpPacket* ip = nullptr;   // the network layer, once decoded
    bool unmatched = false;         // a fragment the capture filter could not judge
    // Set once a dissector is found for the frame, even if no message is complete yet.
    bool claimed = false;
    std::vector<StoredFrame> fragment_frames;  // earlier fragments of a reassembled datagram
    std::size_t messages_before = 0;           // in the parts already handed on
    std::size_t summary_length = 0;            // of the summary without its part's mark
};

// The stores take their limits from the options_ member. The fragment store also learns whether a
// claimed hook exists, since process() passes a datagram's earlier frames to that hook alone; the
// member is tested because the parameter has been moved from.
CapturePipeline::CapturePipeline(Host& host, const PipelineOptions& options, ProblemHook problem, ClaimedHook claimed)
    : host_(host),
      options_(options),
      problem_(std::move(problem)),
      claimed_(std::move(claimed)),
      budget_(options.limits.max_held_bytes),
      ip_(options_.limits, budget_, drops_, static_cast<bool>(claimed_)),
      tcp_(options_.limits, budget_, drops_),
      sctp_(options_.limits, budget_, drops_) {}

// True when the record holds at least one message, dissected or written by the host. False means
// the frame has nothing to show.
bool CapturePipeline::process(const CaptureFrame& frame, PacketRecord& record, bool unmatched) {
    host_.begin_packet();
    record.clear();
    record.part = 0;
    record.more_parts = false;
    // Reset in place: the record's strings keep their storage from frame to frame.
    FrameSummary& summary = record.frame;
    summary.number = frame.number;
    summary.length = frame.original;
    summary.srcport.reset();
    summary.dstport.reset();
    summary.src.clear();
    summary.dst.clear();
    summary.transport.clear();
    summary.summary.clear();
    // The first frame processed is the zero of all relative times, whether or not it yields a
    // message.
    if (!first_time_) first_time_ = frame.time;
    summary.time = frame_time(frame.time);
    summary.relative_time = relative_time(*first_time_, frame.time);
    // Measured from the frame processed just before, shown or not. The first frame is compared
    // with itself and gets zero.
    summary.delta_time = relative_time(previous_time_.value_or(frame.time), frame.time);
    previous_time_ = frame.time;

    // The values follow the order of FrameState's fields, so a field added there needs its place
    // here too.
    FrameState state{frame, record, {}, nullptr, unmatched, false, {}, 0, 0};
    if (frame.cut_short() && options_.describe_frames)
        describe(state, fmt::format("captured {} of {} bytes", frame.captured, frame.original));
    decode_network(state);
    // Runs after all decoding, because only then is it known whether a dissector took the frame.
    // The fragments that came before go first and the frame that completed their datagram last,
    // each with its own bytes.
    if (state.claimed && claimed_) {
        for (const auto& stored : state.fragment_frames) claimed_(stored.frame);
        claimed_(frame);
    }
    return record.count > 0;
}

// A frame leaves here in one of three ways: with a host row, through decode_transport(), or
// silently where the capture filter has not accepted it.
void CapturePipeline::decode_network(FrameState& state) {
    const CaptureFrame& frame = state.frame;
    LinkLayer link;
    std::string problem;
    const DecodeStatus linked = decode_link(frame.link_type, frame.data, frame.captured, link, problem);
    if (linked == DecodeStatus::skipped) {
        // insert() reports true only for a link type not met before, so each type is reported
        // once, under number 0 because it concerns no single frame. Later frames of that type
        // still get their row.
        if (unsupported_links_.insert(frame.link_type).second)
            problem_(0, fmt::format("link type {} is not supported; its frames are skipped",
                                    link_type_description(frame.link_type)));
        host_columns(state, "Frame", fmt::format("link type {} not supported", link_type_description(frame.link_type)));
        return;
    }
    if (!link.name.empty() && options_.describe_frames) describe(state, link_summary(link));
    // Missing bytes can make a link header look damaged, so a frame cut by the capture is counted
    // as cut short and not reported as a problem.
    if (linked == DecodeStatus::damaged) {
        if (frame.cut_short())
            cut_short(state, "Frame");
        else
            damaged(state, "Frame", problem);
        return;
    }
    if (link.network == NetworkProtocol::other) {
        // Only frames without IP show link addresses; IP frames show theirs.
        state.record.frame.src = link.src ? mac_text(link.src) : std::string();
        state.record.frame.dst = link.dst ? mac_text(link.dst) : std::string();
        const char* name = ethertype_name(link.ethertype);
        // Prefers the EtherType's name, then the link's summary, and "Frame" when the link has no
        // name either. EtherType 0x0806 gives "ARP" with "EtherType 0x0806"; an EtherType of 0
        // gives "not IP".
        const std::string link_name = name ? name : link.name.empty() ? "Frame" : link_summary(link);
        host_columns(state, link_name, link.ethertype ? fmt::format("EtherType 0x{:04x}", link.ethertype) : "not IP");
        return;
    }
    const bool v4 = link.network == NetworkProtocol::ipv4;
    state.network_name = v4 ? "IPv4" : "IPv6";
    const uint8_t* data = frame.data + link.offset;
    // Unsigned, so it relies on decode_link() leaving the offset within the captured bytes.
    const std::size_t size = frame.captured - link.offset;
    IpPacket ip;
    state.ip = &ip;
    const DecodeStatus decoded = v4 ? decode_ipv4(data, size, frame.cut_short(), ip, problem)
                                    : decode_ipv6(data, size, frame.cut_short(), ip, problem);
    // Past the filter only as a fragment: nothing of it is told unless its datagram is kept.
    if (state.unmatched && (decoded != DecodeStatus::ok || !ip.fragment)) return;
    // These two return before the addresses are written, so their rows carry none.
    if (decoded == DecodeStatus::damaged) return damaged(state, state.network_name, problem);
    if (decoded == DecodeStatus::cut_short) return cut_short(state, state.network_name);
    // Version 0 stands for no decoded address; the columns then stay blank.
    if (ip.src.version) {
        address_texts_.assign(ip.src, ip.dst, state.record.frame.src, state.record.frame.dst);
    } else {
        state.record.frame.src.clear();
        state.record.frame.dst.clear();
    }
    if (options_.describe_frames)
        describe(state, ip.src.version ? std::string(state.network_name) + " " + state.record.frame.src + " " + arrow +
                                             " " + state.record.frame.dst
                                       : std::string(state.network_name));
    // Tested after the addresses are in place, so a packet whose payload is not decoded still
    // shows where it came from and went.
    if (decoded == DecodeStatus::skipped) {
        host_columns(state, state.network_name, problem.empty() ? "payload not decoded" : problem);
        return;
    }
    if (!ip.fragment) {
        decode_transport(state, ip.protocol, ip.payload, ip.payload_size, frame.cut_short());
        return;
    }
    // False while this frame completes no datagram. A last fragment with identifier 0x1c2 at
    // offset 1480 is then shown as "Fragment of datagram 0x1c2 (offset 1480, the last)".
    if (!ip_.add(ip, frame, state.unmatched)) {
        if (state.unmatched) return;
        if (options_.describe_frames) describe(state, fmt::format("fragment at offset {}", ip.fragment_offset));
        host_columns(state, state.network_name,
                     fmt::format("Fragment of datagram 0x{:x} (offset {}{})", ip.fragment_id, ip.fragment_offset,
                                 ip.more_fragments ? ", more follow" : ", the last"));
        return;
    }
    // With every fragment accepted by the filter there is nothing left to decide. Otherwise the
    // verdict falls on the whole datagram, and a refusal drops this frame without a row even if
    // the filter had accepted it.
    if (!ip_.all_matched() && !keeps_datagram(state, link, ip)) return;
    if (options_.describe_frames) describe(state, "reassembled");
    // Taken only once the datagram is kept; process() hands these frames on if a dissector claims
    // it.
    state.fragment_frames = ip_.take_frames();
    const std::vector<uint8_t>& whole = ip_.payload();
    if (v4) {
        decode_transport(state, ip.protocol, whole.data(), whole.size(), false);
        return;
    }
    // An IPv6 datagram's fragmentable part may begin with more extension headers.
    IpPacket inner = ip;
    // Cleared in the copy so that a flag set after the walk can only come from another fragment
    // header inside the reassembled bytes. The copy keeps the addresses, and state.ip still points
    // at the outer packet, which has the same ones.
    inner.fragment = false;
    const DecodeStatus walked = walk_ipv6_extensions(ip.protocol, whole.data(), whole.size(), inner, problem);
    if (walked == DecodeStatus::damaged) return damaged(state, "IPv6", problem);
    if (walked == DecodeStatus::skipped) return host_columns(state, "IPv6", "payload not decoded");
    if (inner.fragment) return damaged(state, "IPv6", "a fragment inside a reassembled IPv6 datagram");
    decode_transport(state, inner.protocol, inner.payload, inner.payload_size, false);
}

// Asked only when some fragment did not pass the filter. For IPv4 the first fragment decides,
// since it carries the transport header with the ports. For IPv6 the datagram is put together as
// one unfragmented frame and the filter judges that; without such a filter it is kept.
bool CapturePipeline::keeps_datagram(const FrameState& state, const LinkLayer& link, const IpPacket& ip) {
    if (link.network == NetworkProtocol::ipv4) return ip_.first_matched();
    if (!fragment_filter_) return true;
    // The frame's link header and fixed IPv6 header, naming the header
    // after the fragment header and the whole payload's length, then the payload.
    const std::vector<uint8_t>& whole = ip_.payload();
    // The payload length field has 16 bits, so a longer payload cannot be written into the rebuilt
    // header.
    if (whole.size() > 0xffff) return false;
    const CaptureFrame& frame = state.frame;
    rebuilt_.assign(frame.data, frame.data + link.offset + 40);
    // Used only before the insert below, which may move the buffer; the datagram's data pointer is
    // therefore fetched again afterwards.
    uint8_t* header = rebuilt_.data() + link.offset;
    // High byte first: 3000 bytes are 0x0bb8, stored as 0x0b and 0xb8.
    header[4] = static_cast<uint8_t>(whole.size() >> 8);
    header[5] = static_cast<uint8_t>(whole.size());
    header[6] = ip.protocol;
    rebuilt_.insert(rebuilt_.end(), whole.begin(), whole.end());
    CaptureFrame datagram = frame;
    datagram.data = rebuilt_.data();
    // Equal lengths, so the filter sees a complete frame even if the last fragment was cut by the
    // capture.
    datagram.captured = datagram.original = static_cast<uint32_t>(rebuilt_.size());
    std::string problem;
    return fragment_filter_->matches(datagram, problem);
}

// The steps of every frame are declared inline: the host is built
// position-independent, so the compiler calls any function that is not.
inline void CapturePipeline::decode_transport(FrameState& state, uint8_t protocol, const uint8_t* data,
                                              std::size_t size, bool cut) {
    switch (protocol) {
        case ip_protocol::udp: return decode_udp_layer(state, data, size, cut);
        case ip_protocol::tcp: return decode_tcp_layer(state, data, size, cut);
        case ip_protocol::sctp: return decode_sctp_layer(state, data, size);
        default: {
            const char* name = ip_protocol_name(protocol);
            host_columns(state, name ? std::string_view(name) : state.network_name,
                         fmt::format("IP protocol {}", protocol));
        }
    }
}

// Looks the four tables up by name only when the host's generation number has changed, not for
// each packet. The stored pointers hold for one generation, so callers fetch them through here
// every time.
inline const CapturePipeline::ResolvedTables& CapturePipeline::tables() {
    const DissectorTables& all = host_.tables();
    if (tables_.generation != all.generation()) {
        tables_.generation = all.generation();
        tables_.udp_port = all.find_table("udp.port");
        tables_.tcp_port = all.find_table("tcp.port");
        tables_.sctp_port = all.find_table("sctp.port");
        tables_.sctp_ppi = all.find_table("sctp.ppi");
    }
    return tables_;
}

inline mg_dissector_handle* CapturePipeline::by_port(const DissectorTables::Table* table, uint16_t a, uint16_t b) {
    // A controller often sends from another port to the gateway's well-known
    // one, so the lower port is tried first.
    const uint16_t low = std::min(a, b), high = std::max(a, b);
    // For ports 50000 and 5000, in either order, 5000 is looked up first and 50000 only if nothing
    // is bound to it. Equal ports are looked up once.
    if (auto* handle = DissectorTables::lookup(table, low)) return handle;
    return low == high ? nullptr : DissectorTables::lookup(table, high);
}

inline void CapturePipeline::set_transport(FrameState& state, std::string_view transport) {
    state.record.frame.transport.assign(transport);
}

inline void CapturePipeline::decode_udp_layer(FrameState& state, const uint8_t* data, std::size_t size, bool cut) {
    UdpDatagram udp;
    std::string problem;
    const DecodeStatus decoded = decode_udp(data, size, cut, udp, problem);
    if (decoded == DecodeStatus::damaged) return damaged(state, "UDP", problem);
    if (decoded == DecodeStatus::cut_short) return cut_short(state, "UDP");
    FrameSummary& summary = state.record.frame;
    set_transport(state, "udp");
    summary.srcport = udp.src_port;
    summary.dstport = udp.dst_port;
    if (options_.describe_frames) describe(state, fmt::format("UDP {} {} {}", udp.src_port, arrow, udp.dst_port));
    mg_dissector_handle* handle = by_port(tables().udp_port, udp.src_port, udp.dst_port);
    // An empty datagram on a bound port is claimed but not dissected, so it still reaches the
    // claimed hook while its row says "Len=0".
    if (handle) {
        claim(state);
        if (udp.size) dissect(state, handle, udp.payload, udp.size, "UDP");
    }
    if (state.record.count == 0) host_columns(state, "UDP", fmt::format("Len={}", udp.size));
}

void CapturePipeline::decode_tcp_layer(FrameState& state, const uint8_t* data, std::size_t size, bool cut) {
    TcpHeader tcp;
    std::string problem;
    const DecodeStatus decoded = decode_tcp(data, size, cut, tcp, problem);
    if (decoded == DecodeStatus::damaged) return damaged(state, "TCP", problem);
    if (decoded == DecodeStatus::cut_short) return cut_short(state, "TCP");
    FrameSummary& summary = state.record.frame;
    set_transport(state, "tcp");
    summary.srcport = tcp.src_port;
    summary.dstport = tcp.dst_port;
    const std::string flags = tcp_flags_text(tcp.flags);
    if (options_.describe_frames)
        describe(state, fmt::format("TCP {} {} {} [{}] Seq={} Len={}", tcp.src_port, arrow, tcp.dst_port, flags,
                                    tcp.seq, tcp.size));
    // A segment on a bound port is claimed whether or not it completes a message, because later
    // messages may need its bytes.
    if (mg_dissector_handle* handle = by_port(tables().tcp_port, tcp.src_port, tcp.dst_port)) {
        claim(state);
        // Source comes before destination, so each direction of a connection is a stream of its
        // own.
        const TcpStreamKey key{state.ip->src, state.ip->dst, tcp.src_port, tcp.dst_port};
        std::string framing;
        // One segment may complete no message, one or several; the callback runs for each during
        // add(), and so the record's count is meaningful right after it.
        tcp_.add(
            key, TcpSegment{tcp.seq, tcp.flags, tcp.payload, tcp.size}, state.frame.time,
            [&](const uint8_t* message, std::size_t length) { dissect(state, handle, message, length, "TCP"); },
            framing);
        if (!framing.empty()) problem_(state.frame.number, framing);
    }
    if (state.record.count == 0) host_columns(state, "TCP", fmt::format("[{}] Len={}", flags, tcp.size));
}

void CapturePipeline::decode_sctp_layer(FrameState& state, const uint8_t* data, std::size_t size) {
    SctpHeader header;
    std::string chunk_names;
    std::string problem;
    FrameSummary& summary = state.record.frame;
    const DecodeStatus walked = walk_sctp(
        data, size, header,
        [&](const SctpChunk& chunk) {
            // Names are collected for every chunk, with or without data, because they serve both
            // the frame's description and the row shown when no message comes out.
            if (!chunk_names.empty()) chunk_names += ' ';
            chunk_names += sctp_chunk_name(chunk.type);
            if (chunk.type != sctp_chunk_data) return;
            SctpData data_chunk;
            std::string chunk_problem;
            // Leaves only this callback: the walk goes on, and later chunks of the packet are
            // still decoded.
            if (!parse_sctp_data(chunk, data_chunk, chunk_problem)) {
                problem_(state.frame.number, chunk_problem);
                return;
            }
            // The payload protocol identifier says what the data is, so it goes before the ports,
            // which are only a fallback.
            mg_dissector_handle* handle = DissectorTables::lookup(tables().sctp_ppi, data_chunk.ppid);
            if (!handle) handle = by_port(tables().sctp_port, header.src_port, header.dst_port);
            if (!handle) return;
            claim(state);
            // A chunk that both begins and ends its message needs no reassembly and is dissected
            // from where it lies.
            if (data_chunk.begins && data_chunk.ends) {
                if (data_chunk.size) dissect(state, handle, data_chunk.payload, data_chunk.size, "SCTP");
                return;
            }
            // No IP address is in the key, since an SCTP endpoint may use several for one
            // association. The verification tag tells associations and directions apart.
            const SctpStreamKey key{header.src_port, header.dst_port, header.verification_tag, data_chunk.stream};
            if (sctp_.add(key, data_chunk, state.frame.time)) {
                // The dissector bound to the first fragment's identifier gets the message.
                mg_dissector_handle* whole = DissectorTables::lookup(tables().sctp_ppi, sctp_.ppid());
                if (!whole) whole = handle;
                if (!sctp_.message().empty())
                    dissect(state, whole, sctp_.message().data(), sctp_.message().size(), "SCTP");
            }
        },
        problem);
    // The common header takes 12 bytes; with fewer there are no ports to show and the columns stay
    // empty.
    if (size >= 12) {
        set_transport(state, "sctp");
        summary.srcport = header.src_port;
        summary.dstport = header.dst_port;
        if (options_.describe_frames)
            describe(state, fmt::format("SCTP {} {} {} {}", header.src_port, arrow, header.dst_port, chunk_names));
    }
    if (walked == DecodeStatus::damaged) {
        // The chunks before the lying one stand.
        problem_(state.frame.number, problem);
        if (state.record.count == 0) host_columns(state, "SCTP", problem);
        return;
    }
    if (state.record.count == 0) host_columns(state, "SCTP", chunk_names);
}

// Starts a new part before adding a message once the record has reached either limit; a limit of 0
// is off. As the record must already hold a message, no part is empty and one oversized message
// still gets through. With a limit of 1000 messages, the 1001st sends off the first 1000 and opens
// part 2.
inline void CapturePipeline::dissect(FrameState& state, mg_dissector_handle* handle, const uint8_t* data,
                                     std::size_t size, std::string_view transport) {
    // Items point into the bytes until the record is printed. A frame's own
    // bytes last that long; reassembly stores reuse their buffers, so what
    // comes from them is copied into the packet's arena.
    if (part_ && state.record.count &&
        ((options_.frame_part_bytes && host_.arena().bytes_in_use() >= options_.frame_part_bytes) ||
         (options_.frame_part_messages && state.record.count >= options_.frame_part_messages)))
        hand_on_part(state);
    // Compared as integers, since ordering pointers into unrelated buffers is not defined. For a
    // frame at 1000 with 100 captured bytes, 58 bytes at 1042 end at 1100 and count as inside.
    const auto from = reinterpret_cast<std::uintptr_t>(data);
    const auto frame_start = reinterpret_cast<std::uintptr_t>(state.frame.data);
    const bool in_frame = from >= frame_start && from + size <= frame_start + state.frame.captured;
    const uint8_t* bytes = data;
    if (!in_frame) {
        // Allocated after any hand_on_part(), so the copy belongs to the same part as its message.
        auto* copy = static_cast<uint8_t*>(host_.arena().allocate(size, 1));
        std::memcpy(copy, data, size);
        bytes = copy;
    }
    MessageResult& message = state.record.next_message();
    host_.dissect(handle, bytes, static_cast<int>(size), transport, options_.with_tree, message);
    ++messages_;
}

// Gives the filled record to part_ and empties it for the messages that follow. part_ must be done
// with the record and the bytes it points to when it returns, since both are reset right after.
void CapturePipeline::hand_on_part(FrameState& state) {
    PacketRecord& record = state.record;
    std::string& summary = record.frame.summary;
    // True only at a frame's first split, so the problem is reported once and the length kept is
    // that of the summary before any mark.
    if (record.part == 0) {
        state.summary_length = summary.size();
        problem_(state.frame.number,
                 fmt::format("more messages than one record holds ({} MiB of detail or {} messages): shown in "
                             "parts, each under the frame's header",
                             options_.frame_part_bytes >> 20, options_.frame_part_messages));
    }
    record.more_parts = true;
    part_(record);
    state.messages_before += record.count;
    host_.begin_packet();
    record.clear();
    record.more_parts = false;
    ++record.part;
    if (options_.describe_frames) {
        // Removes the previous part's mark so that marks do not pile up. After a first part of
        // 1000 messages the summary ends in "part 2, from message 1001", and that is cut off again
        // before part 3 is marked.
        summary.resize(state.summary_length);
        describe(state, fmt::format("part {}, from message {}", record.part + 1, state.messages_before + 1));
    }
}

// Only sets a mark, so a frame with several claimed chunks is still handed to the hook once, by
// process().
inline void CapturePipeline::claim(FrameState& state) { state.claimed = true; }

// Callers test options_.describe_frames first, which spares building text nobody will see.
void CapturePipeline::describe(FrameState& state, std::string_view part) {
    std::string& summary = state.record.frame.summary;
    if (!summary.empty()) summary += ", ";
    summary += part;
}

// The problem hook is told in any case; the row depends on the conditions in host_columns().
void CapturePipeline::damaged(FrameState& state, std::string_view protocol, const std::string& problem) {
    problem_(state.frame.number, problem);
    host_columns(state, protocol, "[damaged] " + problem);
}

// Only counted, not sent to the problem hook: the bytes are missing because of the capture's
// limit, not because of the frame.
void CapturePipeline::cut_short(FrameState& state, std::string_view protocol) {
    ++drops_.cut_short;
    host_columns(state, protocol, "[cut short by the snapshot length]");
}

// Writes a row only when unclaimed frames are to be listed and the record is still empty, so it
// never stands beside a dissected message and callers need not check first.
void CapturePipeline::host_columns(FrameState& state, std::string_view protocol, std::string info) {
    if (!options_.list_unclaimed || state.record.count > 0) return;
    MessageResult& result = state.record.next_message();
    result.columns.protocol.assign(protocol);
    result.columns.info = std::move(info);
    // The empty fields are written too, so nothing of an earlier message can show through if the
    // slot is reused.
    result.malformed = false;
    result.problem.clear();
    result.tree = nullptr;
    result.data = nullptr;
    result.length = 0;
}

// Tells the three stores that no more frames will come. process() does not call it, so the owner
// must, after the last frame.
void CapturePipeline::finish() {
    ip_.finish();
    tcp_.finish();
    sctp_.finish();
}

}  // namespace mgdump::capture
