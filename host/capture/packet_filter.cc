/*
 * Runs a libpcap expression over frames in user space. Each link type gets its own compiled
 * program, made when its first frame arrives and kept in programs_ for later ones. The free
 * functions at the end deal with fragments: one widens an expression for the kernel, the other
 * decodes a frame to spot them.
 */
#include "host/capture/packet_filter.h"

#include <pcap/pcap.h>

#include <fmt/format.h>

#include "host/capture/ip.h"
#include "host/capture/link.h"

namespace mgdump::capture {

namespace {

// libpcap compiles for its own link-type numbers.
int dlt_for(uint32_t link_type) {
    if (link_type == link_type::raw) return DLT_RAW;
    return static_cast<int>(link_type);
}

// Compiles for one link type; an error message on failure.
std::optional<std::string> compile(const std::string& expression, uint32_t link_type, bpf_program& program) {
    pcap_t* dead = pcap_open_dead(dlt_for(link_type), 262144);
    if (!dead) return std::string("libpcap cannot compile filters");
    std::optional<std::string> error;
    // pcap_geterr points into the handle, so the text is copied before pcap_close; the compiled
    // program has its own memory and outlives the handle.
    if (pcap_compile(dead, &program, expression.c_str(), 1, PCAP_NETMASK_UNKNOWN) != 0)
        error = std::string(pcap_geterr(dead));
    pcap_close(dead);
    return error;
}

}  // namespace

struct PacketFilter::Program {
    bpf_program code{};
    ~Program() { pcap_freecode(&code); }
};

PacketFilter::PacketFilter(std::string expression) : expression_(std::move(expression)) {}
// Defined here because destroying programs_ needs the complete Program.
PacketFilter::~PacketFilter() = default;

Failure PacketFilter::check() const {
    bpf_program program{};
    auto error = compile(expression_, link_type::ethernet, program);
    if (!error) pcap_freecode(&program);
    return error;
}

bool PacketFilter::matches(const CaptureFrame& frame, std::string& problem) {
    auto found = programs_.find(frame.link_type);
    if (found == programs_.end()) {
        auto program = std::make_unique<Program>();
        if (auto error = compile(expression_, frame.link_type, program->code)) {
            problem = fmt::format("the capture filter does not apply to link type {} ({}); its frames are skipped",
                                  frame.link_type, *error);
            // The null is stored as well, so later frames of this link type return false without
            // another compile and leave problem untouched.
            program.reset();
        }
        found = programs_.emplace(frame.link_type, std::move(program)).first;
    }
    if (!found->second) return false;
    pcap_pkthdr header{};
    header.ts.tv_sec = static_cast<time_t>(frame.time.seconds);
    header.ts.tv_usec = static_cast<suseconds_t>(frame.time.nanoseconds / 1000);
    header.caplen = frame.captured;
    header.len = frame.original;
    return pcap_offline_filter(&found->second->code, &header, frame.data) != 0;
}

}  // namespace mgdump::capture

namespace mgdump::capture {

// Written as the kernel's BPF can run it: no loop over IPv6 extension
// headers, so only a fragment header right after the fixed one is seen.
std::string with_fragments(const std::string& expression) {
    // The mask keeps the 13-bit offset and drops the flags: 0x2000, a first fragment, gives 0,
    // while 0x20b9 gives 185, which is byte 1480. The expression must not be empty, as "()" does
    // not compile.
    return "(" + expression + ") or (ip[6:2] & 0x1fff != 0) or (ip6[6] == 44)";
}

bool fragment_filters_cannot_judge(const CaptureFrame& frame) {
    LinkLayer link;
    std::string problem;
    if (decode_link(frame.link_type, frame.data, frame.captured, link, problem) != DecodeStatus::ok) return false;
    const uint8_t* ip = frame.data + link.offset;
    const std::size_t size = frame.captured - link.offset;
    if (link.network == NetworkProtocol::ipv4) return size >= 20 && (be16(ip + 6) & 0x1fff) != 0;
    if (link.network != NetworkProtocol::ipv6 || size < 40) return false;
    // The cheap case, a fragment header right after the fixed one; behind other extension headers
    // it is left to decode_ipv6.
    if (ip[6] == 44) return true;
    IpPacket packet;
    return decode_ipv6(ip, size, frame.cut_short(), packet, problem) == DecodeStatus::ok && packet.fragment;
}

}  // namespace mgdump::capture
