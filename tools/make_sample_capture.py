#!/usr/bin/env python3
"""Builds samples/megaco_sample.pcap from the message files in tests/data.

A short call flow between a residential gateway (MG, 124.124.124.222, port
2944) and its controller (MGC, 123.123.123.4, port 55555), with the ways
MEGACO text travels in real networks:

  UDP over IPv4   registration (ServiceChange) and its reply, a Modify with
                  events, signals and a digit map
  UDP over IPv6   a Notify with observed events and its reply
  IPv4 fragments  an Add with media and SDP, sent in two fragments
  TCP with TPKT   a Subtract split across two segments; its reply and a
                  Notify joined in one segment; a reply
  SCTP (PPI 7)    a short-form Modify from another controller and the error
                  reply of its gateway (the access-gateway pair of the
                  traffic set, tools/make_traffic_set.py)

Ethernet frames, microsecond little-endian pcap, real checksums. Run from
anywhere:  python3 tools/make_sample_capture.py [--messages DIR] [--out FILE]
"""

import argparse
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pcap_frames import (ethernet, ipv4_header, ipv6, pseudo4, pseudo6, sctp_data, sctp_packet,  # noqa: E402,F401
                         sctp_sack, tcp, tpkt, udp, write_pcap)

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
DEFAULT_MESSAGES = os.path.join(REPO, "tests", "data", "messages")
DEFAULT_OUT = os.path.join(REPO, "samples", "megaco_sample.pcap")

MAC_MG = bytes.fromhex("00005e00530a")
MAC_MGC = bytes.fromhex("00005e005301")
MG4 = bytes([124, 124, 124, 222])
MGC4 = bytes([123, 123, 123, 4])
MG6 = bytes.fromhex("20010db8000000000000000000000ade")
MGC6 = bytes.fromhex("20010db8000000000000000000000004")
AGW4 = bytes([198, 51, 100, 20])
SOFTSWITCH4 = bytes([192, 0, 2, 10])
MAC_AGW = bytes.fromhex("00005e005314")
MAC_SOFTSWITCH = bytes.fromhex("00005e005329")

START = 1709632800  # 2024-03-05 10:00:00 UTC


class Ipv4:
    next_id = 0x3a00

    @classmethod
    def header(cls, src, dst, protocol, payload_length, flags_offset=0, ident=None):
        if ident is None:
            ident = cls.next_id
            cls.next_id += 1
        return ipv4_header(src, dst, protocol, payload_length, ident, flags_offset)


def ipv4_frame(src_mac, dst_mac, src, dst, protocol, transport):
    return ethernet(dst_mac, src_mac, 0x0800, Ipv4.header(src, dst, protocol, len(transport)) + transport)


def ipv6_frame(src_mac, dst_mac, src, dst, protocol, transport):
    return ethernet(dst_mac, src_mac, 0x86DD, ipv6(src, dst, protocol, transport))


def arp_request(src_mac, src, target):
    body = struct.pack("!HHBBH6s4s6s4s", 1, 0x0800, 6, 4, 1, src_mac, src, b"\0" * 6, target)
    return ethernet(b"\xff" * 6, src_mac, 0x0806, body)


def build(messages_dir):
    def message(name):
        with open(os.path.join(messages_dir, name + ".txt"), "rb") as f:
            return f.read()

    frames = []
    clock = [0]

    def add(frame, step_ms):
        clock[0] += step_ms * 1000
        frames.append((START + clock[0] // 1000000, clock[0] % 1000000, frame))

    p4_mg_mgc = lambda proto: (lambda n: pseudo4(MG4, MGC4, proto, n))
    p4_mgc_mg = lambda proto: (lambda n: pseudo4(MGC4, MG4, proto, n))

    add(arp_request(MAC_MG, MG4, MGC4), 0)
    # Registration over UDP.
    add(ipv4_frame(MAC_MG, MAC_MGC, MG4, MGC4, 17,
                   udp(2944, 55555, message("h248v2draft04_01_request_servicechange"), p4_mg_mgc(17))), 1)
    add(ipv4_frame(MAC_MGC, MAC_MG, MGC4, MG4, 17,
                   udp(55555, 2944, message("h248v2draft04_02_reply_servicechange"), p4_mgc_mg(17))), 12)
    add(ipv4_frame(MAC_MGC, MAC_MG, MGC4, MG4, 17,
                   udp(55555, 2944, message("h248v2draft04_07_request_modify"), p4_mgc_mg(17))), 40)
    add(ipv4_frame(MAC_MG, MAC_MGC, MG4, MGC4, 17,
                   udp(2944, 55555, message("h248v2draft04_08_reply_modify"), p4_mg_mgc(17))), 9)
    # Observed events, over the gateway's IPv6 address.
    add(ipv6_frame(MAC_MG, MAC_MGC, MG6, MGC6, 17,
                   udp(2944, 55555, message("h248v2draft04_05_request_notify"),
                       lambda n: pseudo6(MG6, MGC6, 17, n))), 1500)
    add(ipv6_frame(MAC_MGC, MAC_MG, MGC6, MG6, 17,
                   udp(55555, 2944, message("h248v2draft04_06_reply_notify"),
                       lambda n: pseudo6(MGC6, MG6, 17, n))), 8)
    # The Add with SDP crosses a link of small MTU: two IPv4 fragments.
    datagram = udp(55555, 2944, message("h248v2draft04_11_request_add"), p4_mgc_mg(17))
    split = 256
    ident = 0x5a5a
    first = Ipv4.header(MGC4, MG4, 17, split, 0x2000, ident) + datagram[:split]
    second = Ipv4.header(MGC4, MG4, 17, len(datagram) - split, split // 8, ident) + datagram[split:]
    add(ethernet(MAC_MG, MAC_MGC, 0x0800, first), 30)
    add(ethernet(MAC_MG, MAC_MGC, 0x0800, second), 0)
    add(ipv4_frame(MAC_MG, MAC_MGC, MG4, MGC4, 17,
                   udp(2944, 55555, message("h248v2draft04_12_reply_add"), p4_mg_mgc(17))), 20)

    # The controller moves to TCP, each message framed by TPKT.
    mgc_seq, mg_seq = 1000000, 5000000
    SYN, ACK, PSH = 0x02, 0x10, 0x08
    t_mgc = lambda payload, flags: ipv4_frame(MAC_MGC, MAC_MG, MGC4, MG4, 6,
                                              tcp(40001, 2944, mgc_seq, mg_seq, flags, payload, p4_mgc_mg(6)))
    t_mg = lambda payload, flags: ipv4_frame(MAC_MG, MAC_MGC, MG4, MGC4, 6,
                                             tcp(2944, 40001, mg_seq, mgc_seq, flags, payload, p4_mg_mgc(6)))
    add(ipv4_frame(MAC_MGC, MAC_MG, MGC4, MG4, 6, tcp(40001, 2944, mgc_seq - 1, 0, SYN, b"", p4_mgc_mg(6))), 2000)
    add(ipv4_frame(MAC_MG, MAC_MGC, MG4, MGC4, 6,
                   tcp(2944, 40001, mg_seq - 1, mgc_seq, SYN | ACK, b"", p4_mg_mgc(6))), 1)
    add(t_mgc(b"", ACK), 1)
    subtract = tpkt(message("h248v2draft04_27_request_subtract"))
    add(t_mgc(subtract[:100], ACK | PSH), 5)
    mgc_seq += 100
    add(t_mgc(subtract[100:], ACK | PSH), 1)
    mgc_seq += len(subtract) - 100
    joined = tpkt(message("h248v2draft04_28_reply_subtract")) + tpkt(message("h248v2draft04_09_request_notify"))
    add(t_mg(joined, ACK | PSH), 35)
    mg_seq += len(joined)
    reply = tpkt(message("h248v2draft04_10_reply_notify"))
    add(t_mgc(reply, ACK | PSH), 11)
    mgc_seq += len(reply)
    add(t_mg(b"", ACK), 40)

    # Another gateway and its controller, over SCTP with payload protocol 7.
    agw_tag, softswitch_tag = 0x1c9b2e01, 0x77a10c42
    add(ipv4_frame(MAC_SOFTSWITCH, MAC_AGW, SOFTSWITCH4, AGW4, 132,
                   sctp_packet(2944, 2944, agw_tag, [sctp_data(7001, 0, 12, 7, message("traffic_15_request_modify_ln5"))])),
        900)
    add(ipv4_frame(MAC_AGW, MAC_SOFTSWITCH, AGW4, SOFTSWITCH4, 132,
                   sctp_packet(2944, 2944, softswitch_tag,
                               [sctp_sack(7001), sctp_data(3001, 0, 9, 7, message("traffic_27_reply_error_ln5"))])),
        4)
    return frames


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--messages", default=DEFAULT_MESSAGES, help="directory of the message files")
    parser.add_argument("--out", default=DEFAULT_OUT, help="capture file to write")
    options = parser.parse_args()
    try:
        frames = build(options.messages)
    except OSError as error:
        sys.exit("make_sample_capture: %s" % error)
    write_pcap(options.out, frames)
    print("wrote %d frames to %s" % (len(frames), options.out))


if __name__ == "__main__":
    main()
