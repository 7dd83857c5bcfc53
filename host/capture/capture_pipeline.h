// The capture pipeline: one frame in, through link, IP (with reassembly) and
// transport (UDP; TCP streams and TPKT; SCTP chunks and user messages), to
// the dissectors bound in "udp.port", "tcp.port" and "sctp.ppi"; one packet
// record out.
#ifndef MGDUMP_HOST_CAPTURE_CAPTURE_PIPELINE_H
#define MGDUMP_HOST_CAPTURE_CAPTURE_PIPELINE_H

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "host/capture/frame.h"
#include "host/capture/ip_reassembly.h"
#include "host/capture/link.h"
#include "host/capture/packet_filter.h"
#include "host/capture/reassembly.h"
#include "host/capture/sctp.h"
#include "host/capture/tcp_reassembly.h"
#include "host/core/host.h"
#include "host/core/packet.h"

namespace mgdump::capture {

struct PipelineOptions {
    ReassemblyLimits limits;
    bool with_tree = false;
    // Give frames no dissector claimed a record too, with the host's own columns.
    bool list_unclaimed = false;
    // Build each frame's one-line description of its layers (FrameSummary's
    // summary). Only the detail view shows it, and it costs more than the rest.
    bool describe_frames = true;
    // A frame's messages are handed on in parts (PacketRecord::part) once
    // their items and models pass this much of the packet's memory, or
    // this many messages: one segment of TPKT messages would otherwise
    // hold the whole frame's trees at once. 0: no bound.
    std::size_t frame_part_bytes = std::size_t{16} << 20;
    std::size_t frame_part_messages = 65536;
};

class CapturePipeline {
public:
    // A frame whose headers are damaged, or a note about the capture as a
    // whole (frame_number 0). One line of text, without the source's name.
    using ProblemHook = std::function<void(uint64_t frame_number, const std::string& text)>;
    // Each frame that reached a dissector, and every earlier frame a
    // reassembled message came from, in the order they should be written.
    using ClaimedHook = std::function<void(const CaptureFrame& frame)>;
    // A part of a frame's messages, before the rest are dissected; its
    // memory is reused once the hook returns. Without it a frame is whole.
    using PartHook = std::function<void(const PacketRecord& part)>;

    CapturePipeline(Host& host, const PipelineOptions& options, ProblemHook problem, ClaimedHook claimed = {});
    CapturePipeline(const CapturePipeline&) = delete;
    CapturePipeline& operator=(const CapturePipeline&) = delete;

    // Decodes one frame into record (cleared first). True when the record is
    // to be shown: a message was dissected, or unclaimed frames are listed.
    // The record's bytes last until the next call, and no longer than the
    // frame's bytes. unmatched: a fragment that passed the capture filter
    // only as a fragment (packet_filter.h); it shows nothing of its own.
    bool process(const CaptureFrame& frame, PacketRecord& record, bool unmatched = false);

    // The capture filter, for judging IPv6 datagrams reassembled from
    // unmatched fragments; null keeps every datagram.
    void set_fragment_filter(PacketFilter* filter) { fragment_filter_ = filter; }
    void set_part_hook(PartHook hook) { part_ = std::move(hook); }

    uint64_t messages() const { return messages_; }

    // The capture ended: whatever still waits in reassembly counts as dropped.
    void finish();
    const DropCounts& drops() const { return drops_; }

private:
    struct FrameState;

    void decode_network(FrameState& state);
    // Whether a datagram reassembled from unmatched fragments is kept.
    bool keeps_datagram(const FrameState& state, const LinkLayer& link, const IpPacket& ip);
    void decode_transport(FrameState& state, uint8_t protocol, const uint8_t* data, std::size_t size, bool cut);
    void decode_udp_layer(FrameState& state, const uint8_t* data, std::size_t size, bool cut);
    void decode_tcp_layer(FrameState& state, const uint8_t* data, std::size_t size, bool cut);
    void decode_sctp_layer(FrameState& state, const uint8_t* data, std::size_t size);
    // The tables a frame's transport is looked up in, found by name again
    // only when a table has been made since.
    struct ResolvedTables {
        uint64_t generation = ~uint64_t{0};
        const DissectorTables::Table* udp_port = nullptr;
        const DissectorTables::Table* tcp_port = nullptr;
        const DissectorTables::Table* sctp_port = nullptr;
        const DissectorTables::Table* sctp_ppi = nullptr;
    };
    const ResolvedTables& tables();
    // The dissector bound to the lower port, else to the other one.
    static mg_dissector_handle* by_port(const DissectorTables::Table* table, uint16_t a, uint16_t b);
    void dissect(FrameState& state, mg_dissector_handle* handle, const uint8_t* data, std::size_t size,
                 std::string_view transport);
    void hand_on_part(FrameState& state);
    void claim(FrameState& state);
    // One more part of the frame's description, for the detail view.
    void describe(FrameState& state, std::string_view part);
    void set_transport(FrameState& state, std::string_view transport);
    void damaged(FrameState& state, std::string_view protocol, const std::string& problem);
    void cut_short(FrameState& state, std::string_view protocol);
    void host_columns(FrameState& state, std::string_view protocol, std::string info);

    Host& host_;
    PipelineOptions options_;
    ProblemHook problem_;
    PartHook part_;
    ClaimedHook claimed_;
    MemoryBudget budget_;
    DropCounts drops_;
    IpReassembler ip_;
    TcpReassembler tcp_;
    SctpReassembler sctp_;
    uint64_t messages_ = 0;
    std::optional<Timestamp> first_time_;
    std::optional<Timestamp> previous_time_;
    std::set<uint32_t> unsupported_links_;
    IpAddressTexts address_texts_;
    ResolvedTables tables_;
    PacketFilter* fragment_filter_ = nullptr;
    std::vector<uint8_t> rebuilt_;  // an IPv6 datagram made whole for the capture filter
};

}  // namespace mgdump::capture

#endif
