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
};

struct FrameFieldInfo {
    FrameField field;
    const char* name;         // as -e and -Y take it
    const char* title;        // as -G fields shows it
    const char* description;
    bool numeric;             // its values read as numbers
    bool address;             // its values are IPv4 or IPv6 addresses
};

const std::vector<FrameFieldInfo>& frame_fields();
// Null when no frame field has that name.
const FrameFieldInfo* find_frame_field(std::string_view name);

// Seconds and microseconds (of the span's nanoseconds) with one sign: -0.250000.
void append_seconds(fmt::memory_buffer& out, const FrameTime& time);

// Hands each value the frame has of the field (none, one, or two for
// ip.addr and the ports) to each(std::string_view), made in scratch. The
// values are plain text: numbers, addresses, the transport.
template <typename Each>
void for_each_frame_field_value(FrameField field, const FrameSummary& frame, fmt::memory_buffer& scratch,
                                Each&& each) {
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
    }
}

}  // namespace mgdump

#endif
