#!/usr/bin/env python3
"""Writes the capture target's seeds to fuzz/seeds/capture: one small capture
per link type the host decodes, each carrying MEGACO over UDP (and TCP with
TPKT, SCTP, IPv4 fragments in order and in comb order, and IPv6 on
Ethernet), in pcap of both byte orders
and time resolutions and in pcapng. Run it again only to change the seeds:

    python3 fuzz/make_capture_seeds.py
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import pcap_frames as frames  # noqa: E402

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds", "capture")
MESSAGE = b"MEGACO/1 [10.0.0.1]:2944\nTransaction = 7 { Context = - { Notify = t1 { ObservedEvents = 1 { al/of } } } }\n"
SHORT = b"!/1 [10.0.0.2]:2944 P=7{C=-{N=t1}}"


SOURCE4, DESTINATION4 = bytes([10, 0, 0, 1]), bytes([10, 0, 0, 2])
SOURCE6, DESTINATION6 = bytes(15) + b"\1", bytes(15) + b"\2"


# The seeds' own shorthands over the shared builders: one pair of hosts,
# checksums left zero, frames unpadded, the n-th frame at 1700000000 + n s.
def ipv4(protocol, payload, ident=1, fragment=0, more=False):
    return frames.ipv4(SOURCE4, DESTINATION4, protocol, payload, ident, fragment, more)


def ipv6(next_header, payload):
    return frames.ipv6(SOURCE6, DESTINATION6, next_header, payload)


def udp(payload, source=40000, destination=2944):
    return frames.udp(source, destination, payload)


def tcp(payload, sequence, source=40001, destination=2944):
    return frames.tcp(source, destination, sequence, 0, frames.TCP_PSH | frames.TCP_ACK, payload)


def sctp_data(message, tsn=1, ppi=7):
    return frames.sctp_packet(40002, 2944, 1, [frames.sctp_data(tsn, 0, 0, ppi, message)], with_crc=False)


def ethernet(network, ethertype=0x0800, vlan=None):
    return frames.ethernet(bytes(6), b"\0\1\2\3\4\5", ethertype, network, vlan=vlan, pad=False)


def pcap(link_type, packets, big=False, nano=False, snap=65535):
    return frames.pcap([(1700000000 + i, 1000 * i, frame) for i, frame in enumerate(packets)], link_type, snap, big,
                       nano)


def pcapng(interfaces, packets):
    """interfaces: link types; packets: (interface, frame)."""
    return frames.pcapng(interfaces, [(interface, (1700000000 + i) * 1000000, frame)
                                      for i, (interface, frame) in enumerate(packets)])


def main():
    os.makedirs(OUT, exist_ok=True)
    udp4 = ipv4(17, udp(MESSAGE))
    udp6 = ipv6(17, udp(SHORT))
    halves = udp(MESSAGE)
    cut = 48
    fragments = [ipv4(17, halves[:cut], ident=9, more=True), ipv4(17, halves[cut:], ident=9, fragment=cut)]
    segments = frames.tpkt(MESSAGE) + frames.tpkt(SHORT)
    tcp_frames = [ipv4(6, tcp(segments[:30], 1000)), ipv4(6, tcp(segments[30:], 1030))]
    # 8-byte fragments in comb order (every other one first), then one over
    # several held ranges, and an empty first fragment of another datagram.
    offsets = list(range(0, len(halves), 8))
    comb = [ipv4(17, halves[o:o + 8], ident=11, fragment=o, more=o + 8 < len(halves))
            for o in offsets[0::2] + offsets[1::2][:-1]]
    comb += [ipv4(17, halves[8:offsets[-1]], ident=11, fragment=8, more=True), ipv4(17, b"", ident=12, more=True)]
    seeds = {
        "ipv4_comb_fragments.pcap": pcap(1, [ethernet(f) for f in comb]),
        "ethernet_mixed.pcap": pcap(1, [ethernet(udp4), ethernet(udp6, 0x86DD), ethernet(udp4, vlan=5)]
                                    + [ethernet(f) for f in fragments] + [ethernet(f) for f in tcp_frames]
                                    + [ethernet(ipv4(132, sctp_data(SHORT)))]),
        "ethernet_big_nano.pcap": pcap(1, [ethernet(udp4), ethernet(udp6, 0x86DD)], big=True, nano=True),
        "ethernet_snapped.pcap": pcap(1, [ethernet(udp4)], snap=80),
        "null_little.pcap": pcap(0, [struct.pack("<I", 2) + udp4, struct.pack("<I", 30) + udp6]),
        "null_big.pcap": pcap(0, [struct.pack(">I", 2) + udp4], big=True),
        "loop.pcap": pcap(108, [struct.pack(">I", 2) + udp4, struct.pack(">I", 24) + udp6]),
        "linux_sll.pcap": pcap(113, [struct.pack("!HHH8sH", 0, 1, 6, bytes(8), 0x0800) + udp4,
                                     struct.pack("!HHH8sH", 4, 1, 6, bytes(8), 0x86DD) + udp6]),
        "linux_sll2.pcap": pcap(276, [struct.pack("!HHIHBB8s", 0x0800, 0, 2, 1, 0, 6, bytes(8)) + udp4,
                                      struct.pack("!HHIHBB8s", 0x86DD, 0, 2, 1, 4, 6, bytes(8)) + udp6]),
        "raw_101.pcap": pcap(101, [udp4, udp6]),
        "raw_12.pcap": pcap(12, [udp4, udp6]),
        "raw_14.pcap": pcap(14, [udp4]),
        "ipv4_228.pcap": pcap(228, [udp4] + fragments),
        "ipv6_229.pcap": pcap(229, [udp6]),
        "unsupported_link.pcap": pcap(147, [udp4]),
        "two_interfaces.pcapng": pcapng([1, 101], [(0, ethernet(udp4)), (1, udp6), (0, ethernet(tcp_frames[0])),
                                                  (0, ethernet(tcp_frames[1]))]),
    }
    for name, data in seeds.items():
        with open(os.path.join(OUT, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
