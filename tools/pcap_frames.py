"""Frames and capture files for the project's generators and tests: IPv4,
IPv6, UDP, TCP, TPKT (RFC 1006), SCTP (RFC 4960) and Ethernet built byte by
byte, and the pcap and pcapng files that hold them. One place for all of
them, so that every generator writes the same, valid, files.

Checksums are real where a pseudo-header is given (a function of the
transport length that returns it, as pseudo4 and pseudo6 make) and zero
otherwise, which IPv4's UDP allows and the host does not check.

    sys.path.insert(0, "<repository>/tools"); import pcap_frames
"""

import struct

# Link types of the pcap header.
LINK_NULL, LINK_ETHERNET, LINK_RAW = 0, 1, 101


def checksum(data):
    """The Internet checksum (RFC 1071)."""
    if len(data) % 2:
        data += b"\0"
    total = sum(struct.unpack("!%dH" % (len(data) // 2), data))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return ~total & 0xFFFF


def crc32c(data):
    """SCTP's checksum (RFC 4960, Appendix B)."""
    crc = 0xFFFFFFFF
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ (0x82F63B78 if crc & 1 else 0)
    return crc ^ 0xFFFFFFFF


def address4(text):
    """"192.0.2.1" as four bytes."""
    return bytes(int(part) for part in text.split("."))


def ipv4_header(src, dst, protocol, payload_length, ident=1, flags_offset=0):
    head = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + payload_length, ident & 0xFFFF, flags_offset, 64, protocol,
                       0, src, dst)
    return head[:10] + struct.pack("!H", checksum(head)) + head[12:]


def ipv4(src, dst, protocol, payload, ident=1, fragment=0, more=False):
    """An IPv4 packet; fragment is the payload's offset in bytes."""
    flags_offset = (0x2000 if more else 0) | (fragment // 8)
    return ipv4_header(src, dst, protocol, len(payload), ident, flags_offset) + payload


def ipv6(src, dst, next_header, payload):
    return struct.pack("!IHBB16s16s", 6 << 28, len(payload), next_header, 64, src, dst) + payload


def pseudo4(src, dst, protocol, length):
    return src + dst + struct.pack("!BBH", 0, protocol, length)


def pseudo6(src, dst, protocol, length):
    return src + dst + struct.pack("!IxxxB", length, protocol)


def udp(src_port, dst_port, payload, pseudo=None):
    """pseudo: length -> pseudo-header, for a real checksum; None leaves it zero."""
    length = 8 + len(payload)
    value = 0
    if pseudo is not None:
        value = checksum(pseudo(length) + struct.pack("!HHHH", src_port, dst_port, length, 0) + payload) or 0xFFFF
    return struct.pack("!HHHH", src_port, dst_port, length, value) + payload


def tcp(src_port, dst_port, seq, ack, flags, payload, pseudo=None):
    head = struct.pack("!HHIIBBHHH", src_port, dst_port, seq, ack, 5 << 4, flags, 65535, 0, 0)
    if pseudo is not None:
        value = checksum(pseudo(len(head) + len(payload)) + head + payload)
        head = head[:16] + struct.pack("!H", value) + head[18:]
    return head + payload


TCP_SYN, TCP_PSH, TCP_ACK = 0x02, 0x08, 0x10


def tpkt(message):
    """One message framed as RFC 1006 frames it."""
    return struct.pack("!BBH", 3, 0, 4 + len(message)) + message


def sctp_data(tsn, stream, ssn, ppid, payload, flags=0x03):
    """A DATA chunk, unpadded (sctp_packet pads it)."""
    return struct.pack("!BBHIHHI", 0, flags, 16 + len(payload), tsn, stream, ssn, ppid) + payload


def sctp_sack(cumulative_tsn):
    return struct.pack("!BBHIIHH", 3, 0, 16, cumulative_tsn, 65536, 0, 0)


def sctp_packet(src_port, dst_port, tag, chunks, with_crc=True):
    body = b""
    for chunk in chunks:
        body += chunk + b"\0" * (-len(chunk) % 4)
    value = crc32c(struct.pack("!HHII", src_port, dst_port, tag, 0) + body) if with_crc else 0
    return struct.pack("!HHI", src_port, dst_port, tag) + struct.pack("<I", value) + body


def ethernet(dst_mac, src_mac, ethertype, payload, vlan=None, pad=True):
    """pad: to the 60 bytes a frame has on the wire before its FCS."""
    tags = b"" if vlan is None else struct.pack("!HH", 0x8100, vlan)
    frame = dst_mac + src_mac + tags + struct.pack("!H", ethertype) + payload
    return frame + b"\0" * max(0, 60 - len(frame)) if pad else frame


def pcap(frames, link_type=LINK_ETHERNET, snap=262144, big=False, nano=False):
    """A pcap file's bytes. frames: (seconds, fraction, frame bytes), the
    fraction in microseconds (nanoseconds with nano); frames longer than snap
    are cut to it, their length on the wire kept."""
    order = ">" if big else "<"
    out = [struct.pack(order + "IHHiIII", 0xA1B23C4D if nano else 0xA1B2C3D4, 2, 4, 0, 0, snap, link_type)]
    for seconds, fraction, frame in frames:
        captured = frame[:snap]
        out.append(struct.pack(order + "IIII", seconds, fraction, len(captured), len(frame)) + captured)
    return b"".join(out)


def write_pcap(path, frames, **options):
    with open(path, "wb") as stream:
        stream.write(pcap(frames, **options))


def pcapng(link_types, packets):
    """A pcapng file's bytes: one section, an interface a link type (microsecond
    resolution), packets as (interface, microseconds since the epoch, frame)."""
    def block(kind, body):
        body += b"\0" * (-len(body) % 4)
        length = 12 + len(body)
        return struct.pack("<II", kind, length) + body + struct.pack("<I", length)
    out = [block(0x0A0D0D0A, struct.pack("<IHHq", 0x1A2B3C4D, 1, 0, -1))]
    for link_type in link_types:
        # if_tsresol 6 (microseconds), then the end of options.
        out.append(block(1, struct.pack("<HHI", link_type, 0, 65535) + struct.pack("<HHB3x", 9, 1, 6) + bytes(4)))
    for interface, stamp, frame in packets:
        out.append(block(6, struct.pack("<IIIII", interface, stamp >> 32, stamp & 0xFFFFFFFF, len(frame), len(frame))
                         + frame))
    return b"".join(out)
