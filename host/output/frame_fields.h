// The fields every frame has beside what dissectors register: its number,
// times, length, addresses, ports and transport. -e prints them, -Y tests
// them and -G fields lists them.
#ifndef MGDUMP_HOST_OUTPUT_FRAME_FIELDS_H
#define MGDUMP_HOST_OUTPUT_FRAME_FIELDS_H

#include <iterator>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "host/core/packet.h"
#include "host/core/time_text.h"
#include "host/output/byte_output.h"
#include "host/output/iso_time.h"

namespace mgdump {

enum class FrameField {
    number,
    time,
    time_relative,
    time_epoch,
    time_delta,
    length,
    ip_src,
    ip_dst,
    ip_addr,
    srcport,
    dstport,
    udp_port,
    tcp_port,
    sctp_port,
    transport,
    udp_srcport,
    udp_dstport,
    tcp_srcport,
    tcp_dstport,
    sctp_srcport,
    sctp_dstport,
    ip_proto,
    // The protocols a frame was carried in: present or not, as -Y udp tests.
    proto_ip,
    proto_ipv6,
    proto_udp,
    proto_tcp,
    proto_sctp,
};

// What a frame field's values are, so -Y knows what a literal must be.
enum class FrameValue {
    text,
    number,
    seconds,   // a span in seconds: takes a unit (500ms)
    time,      // an absolute time, ISO 8601 UTC
    address,   // IPv4 or IPv6
    protocol,  // its own name when the frame was carried in it; tested for presence only
};

struct FrameFieldInfo {
    FrameField field;
    const char* name;   // as -e and -Y take it
    const char* title;  // as -G fields shows it
    const char* description;
    FrameValue value;
    bool numeric() const { return value == FrameValue::number || value == FrameValue::seconds; }
};

const std::vector<FrameFieldInfo>& frame_fields();
// Null when no frame field has that name.
const FrameFieldInfo* find_frame_field(std::string_view name);

// Hands each value the frame has of the field (none, one, or two for
// ip.addr and the ports) to each(std::string_view), made in scratch. The
// values are plain text: numbers, addresses, the transport.
template <typename Each>
void for_each_frame_field_value(FrameField field, const FrameSummary& frame, fmt::memory_buffer& scratch, Each&& each) {
    auto put = std::back_inserter(scratch);
    const auto done = [&] {
        each(std::string_view(scratch.data(), scratch.size()));
        scratch.clear();
    };
    scratch.clear();
    const auto text = [&](const std::string& value) {
        if (value.empty()) return;
        scratch.append(value.data(), value.data() + value.size());
        done();
    };
    const auto port = [&](const std::optional<uint16_t>& value) {
        if (!value) return;
        fmt::format_to(put, "{}", *value);
        done();
    };
    const auto ports_of = [&](std::string_view transport) {
        if (frame.transport != transport) return;
        port(frame.srcport);
        port(frame.dstport);
    };
    const auto port_of = [&](std::string_view transport, const std::optional<uint16_t>& value) {
        if (frame.transport == transport) port(value);
    };
    // A frame read from a capture has its addresses; -m messages have none.
    const bool ip = !frame.src.empty();
    const bool ipv6 = ip && frame.src.find(':') != std::string::npos;
    const auto carried_in = [&](bool carried, std::string_view name) {
        if (!carried) return;
        scratch.append(name.data(), name.data() + name.size());
        done();
    };
    const auto seconds = [&](const std::optional<FrameTime>& value) {
        if (!value) return;
        append_seconds(scratch, *value);
        done();
    };
    switch (field) {
        case FrameField::number:
            fmt::format_to(put, "{}", frame.number);
            done();
            break;
        case FrameField::time:
            if (frame.time) {
                append(scratch, piece::iso_time(*frame.time));
                done();
            }
            break;
        case FrameField::time_relative: seconds(frame.relative_time); break;
        case FrameField::time_epoch: seconds(frame.time); break;
        case FrameField::time_delta: seconds(frame.delta_time); break;
        case FrameField::length:
            fmt::format_to(put, "{}", frame.length);
            done();
            break;
        case FrameField::ip_src: text(frame.src); break;
        case FrameField::ip_dst: text(frame.dst); break;
        case FrameField::ip_addr:
            text(frame.src);
            text(frame.dst);
            break;
        case FrameField::srcport: port(frame.srcport); break;
        case FrameField::dstport: port(frame.dstport); break;
        case FrameField::udp_port: ports_of("udp"); break;
        case FrameField::tcp_port: ports_of("tcp"); break;
        case FrameField::sctp_port: ports_of("sctp"); break;
        case FrameField::transport: text(frame.transport); break;
        case FrameField::udp_srcport: port_of("udp", frame.srcport); break;
        case FrameField::udp_dstport: port_of("udp", frame.dstport); break;
        case FrameField::tcp_srcport: port_of("tcp", frame.srcport); break;
        case FrameField::tcp_dstport: port_of("tcp", frame.dstport); break;
        case FrameField::sctp_srcport: port_of("sctp", frame.srcport); break;
        case FrameField::sctp_dstport: port_of("sctp", frame.dstport); break;
        case FrameField::ip_proto:
            if (ip) {
                fmt::format_to(put, "{}", frame.transport == "tcp" ? 6 : frame.transport == "sctp" ? 132 : 17);
                done();
            }
            break;
        case FrameField::proto_ip: carried_in(ip && !ipv6, "ip"); break;
        case FrameField::proto_ipv6: carried_in(ipv6, "ipv6"); break;
        case FrameField::proto_udp: carried_in(ip && frame.transport == "udp", "udp"); break;
        case FrameField::proto_tcp: carried_in(ip && frame.transport == "tcp", "tcp"); break;
        case FrameField::proto_sctp: carried_in(ip && frame.transport == "sctp", "sctp"); break;
    }
}

}  // namespace mgdump

#endif
