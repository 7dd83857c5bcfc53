/*
 * Holds the table that ties each frame field's name to its enum value, its texts and the kind of
 * value it has, and looks fields up in it by name. The values themselves are made elsewhere, by
 * for_each_frame_field_value(), which switches on the enum value found here. A new field therefore
 * needs an enumerator, a row in this table and a case in that switch; without the row its name is
 * not found.
 */
#include "host/output/frame_fields.h"

namespace mgdump {

const std::vector<FrameFieldInfo>& frame_fields() {
    using V = FrameValue;
    // Built on the first call and kept for the rest of the run, so references and pointers to its
    // rows stay valid. The rows are not in enum order (ip_proto stands after ip_addr here but
    // after the ports in the enum), so a row must be found by its field or name and never by using
    // the enum value as an index. The last member also decides numeric(): frame.time and
    // frame.time_epoch come from the same timestamp, but only the second counts as a number.
    static const std::vector<FrameFieldInfo> table = {
        {FrameField::number, "frame.number", "Frame Number", "Number of the frame in the capture, from 1", V::number},
        {FrameField::time, "frame.time", "Arrival Time",
         "Capture time, ISO 8601 in UTC; -Y compares it with a time such as \"2025-12-21 08:01:00\"", V::time},
        {FrameField::time_relative, "frame.time_relative", "Time since first frame",
         "Seconds since the first frame of the capture", V::seconds},
        {FrameField::time_epoch, "frame.time_epoch", "Epoch Time", "Seconds since 1970-01-01 00:00:00 UTC", V::seconds},
        {FrameField::time_delta, "frame.time_delta", "Time delta from previous frame",
         "Seconds since the frame read before it", V::seconds},
        {FrameField::length, "frame.len", "Frame length on the wire", "Bytes of the frame on the wire", V::number},
        {FrameField::ip_src, "ip.src", "Source Address", "IPv4 or IPv6 source address", V::address},
        {FrameField::ip_dst, "ip.dst", "Destination Address", "IPv4 or IPv6 destination address", V::address},
        {FrameField::ip_addr, "ip.addr", "Source or Destination Address",
         "IPv4 or IPv6 address, source and destination as two occurrences", V::address},
        {FrameField::ip_proto, "ip.proto", "Protocol", "IP protocol number of the transport: 17, 6 or 132", V::number},
        {FrameField::srcport, "srcport", "Source Port", "UDP, TCP or SCTP source port", V::number},
        {FrameField::dstport, "dstport", "Destination Port", "UDP, TCP or SCTP destination port", V::number},
        {FrameField::udp_port, "udp.port", "UDP Source or Destination Port",
         "Both ports of a UDP frame, as two occurrences", V::number},
        {FrameField::udp_srcport, "udp.srcport", "UDP Source Port", "Source port of a UDP frame", V::number},
        {FrameField::udp_dstport, "udp.dstport", "UDP Destination Port", "Destination port of a UDP frame", V::number},
        {FrameField::tcp_port, "tcp.port", "TCP Source or Destination Port",
         "Both ports of a TCP frame, as two occurrences", V::number},
        {FrameField::tcp_srcport, "tcp.srcport", "TCP Source Port", "Source port of a TCP frame", V::number},
        {FrameField::tcp_dstport, "tcp.dstport", "TCP Destination Port", "Destination port of a TCP frame", V::number},
        {FrameField::sctp_port, "sctp.port", "SCTP Source or Destination Port",
         "Both ports of an SCTP packet, as two occurrences", V::number},
        {FrameField::sctp_srcport, "sctp.srcport", "SCTP Source Port", "Source port of an SCTP packet", V::number},
        {FrameField::sctp_dstport, "sctp.dstport", "SCTP Destination Port", "Destination port of an SCTP packet",
         V::number},
        {FrameField::transport, "transport", "Transport", "udp, tcp or sctp", V::text},
        {FrameField::proto_ip, "ip", "IPv4", "The frame was carried in IPv4", V::protocol},
        {FrameField::proto_ipv6, "ipv6", "IPv6", "The frame was carried in IPv6", V::protocol},
        {FrameField::proto_udp, "udp", "UDP", "The frame was carried in UDP", V::protocol},
        {FrameField::proto_tcp, "tcp", "TCP", "The frame was carried in TCP", V::protocol},
        {FrameField::proto_sctp, "sctp", "SCTP", "The frame was carried in SCTP", V::protocol},
    };
    return table;
}

// Compares whole names, case included, so "ip" finds the protocol row and not "ip.src", and "IP"
// finds nothing. The scan is linear, which suits resolving names once at setup, as FieldsSink
// does, rather than for each packet.
const FrameFieldInfo* find_frame_field(std::string_view name) {
    for (const auto& info : frame_fields())
        if (name == info.name) return &info;
    // Not an error in itself: FieldsSink goes on to ask the registry for the name.
    return nullptr;
}

}  // namespace mgdump
