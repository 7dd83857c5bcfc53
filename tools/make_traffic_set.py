#!/usr/bin/env python3
"""Writes the project's own traffic-shaped message set and its capture:

    tests/data/messages/traffic_NN_<what>.txt   one message a file, bytes exact
    tests/data/captures/traffic_udp2944.pcap    the same messages as UDP frames

The messages are written for this project and are shaped like what real
gateways and controllers send, not like the textbook call flows of the other
sets:

  - an access gateway speaks long form on single lines with no final line
    end; its controller answers in short form with an mId without a port;
  - the controller's ServiceChange reply moves it to source port 11000
    (SV{AD=11000}), and its later requests come from there;
  - several transactions in one message: a Reply followed by a
    TransactionResponseAck, and a request followed by its own ack (K{...});
  - runs of error replies for terminations the gateway does not have;
  - a second gateway with CRLF line ends and an AU= authentication header,
    over IPv6.

Addresses are from the documentation ranges (192.0.2.0/24 controller,
198.51.100.0/24 and 203.0.113.0/24 gateways, 2001:db8::/32). Run from
anywhere:  python3 tools/make_traffic_set.py [--out-dir DIR]
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_sample_capture import ipv4_frame, ipv6_frame, pseudo4, pseudo6, udp, write_pcap  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
DEFAULT_DATA = os.path.join(REPO, "tests", "data")

MAC_GW = bytes.fromhex("00005e005314")
MAC_MGC = bytes.fromhex("00005e005329")
MAC_GW2 = bytes.fromhex("00005e00531e")
GW4 = bytes([198, 51, 100, 20])
MGC4 = bytes([192, 0, 2, 10])
GW2_6 = bytes.fromhex("20010db8000000000000000000000030")
MGC6 = bytes.fromhex("20010db8000000000000000000000010")

START = 1798272000  # 2026-12-21 08:00:00 UTC

GW = "MEGACO/1 [198.51.100.20]:2944 "
MGC = "!/1 [192.0.2.10] "

# (file name, sender, source port, destination port, milliseconds after the
# previous message, text). Senders: "gw", "mgc", "gw2", "mgc6".
FLOW = [
    # Registration of the whole gateway, and the controller's move to 11000.
    ("request_servicechange", "gw", 2944, 2944, 0,
     GW + 'Transaction=510100{Context=-{ServiceChange=ROOT{Services{Method=Restart,Reason="901 Cold Boot",'
     'ServiceChangeAddress=2944,Profile=ResGW/1,Version=2,20261221T08000001}}}}'),
    ("reply_servicechange", "mgc", 2944, 2944, 1,
     MGC + "P=510100{C=-{SC=ROOT{SV{AD=11000,V=1}}}}"),
    ("request_auditvalue", "mgc", 11000, 2944, 3,
     MGC + "T=70000001{C=-{O-AV=ROOT{AT{ }}}}"),
    ("reply_auditvalue", "gw", 2944, 11000, 1,
     GW + "Reply=70000001{Context=-{AuditValue=ROOT}}"),
    ("request_modify_root", "mgc", 11000, 2944, 2,
     MGC + "T=70000002{C=-{MF=ROOT{E=1{it/ito{mit=60}}}}}"),
    ("reply_ack", "gw", 2944, 11000, 1,
     GW + "Reply=70000002{Context=-{Modify=ROOT}}TransactionResponseAck{510100}"),
]

# Four analogue lines restored; the controller arms twelve (events with an
# embedded signal, events and digit map), and lines 5 to 12 are not equipped.
for line in range(1, 5):
    FLOW.append(("request_servicechange_ln%d" % line, "gw", 2944, 2944, 4,
                 GW + 'Transaction=%d{Context=-{ServiceChange=LN%d{Services{Method=Restart,'
                 'Reason="900 Service Restored",20261221T080001%02d}}}}' % (510100 + line, line, line)))
for line in range(1, 13):
    FLOW.append(("request_modify_ln%d" % line, "mgc", 11000, 2944, 1,
                 MGC + "T=%d{C=-{MF=LN%d{E=589829{al/of{strict=exact,EM{SG{cg/dt},E=393217{dd/ce{ DM=dialplan0},"
                 "al/on{strict=exact},g/sc}}},al/on{strict=exact}}}}}" % (70000002 + line, line)))
for line in range(1, 13):
    if line <= 4:
        text = GW + "Reply=%d{Context=-{Modify=LN%d}}" % (70000002 + line, line)
        name = "reply_modify_ln%d" % line
    else:
        text = GW + 'Reply=%d{Context=-{Modify=LN%d{Error=430{"Unknown TerminationID"}}}}' % (70000002 + line, line)
        name = "reply_error_ln%d" % line
    FLOW.append((name, "gw", 2944, 11000, 1, text))

FLOW += [
    # The restored lines acknowledged at once, with the replies' ack in the
    # same message; then their state audited in two contexts.
    ("reply_servicechange_lines", "mgc", 2944, 2944, 2,
     MGC + "P=510101{C=-{SC=LN1}}P=510102{C=-{SC=LN2}}P=510103{C=-{SC=LN3}}P=510104{C=-{SC=LN4}}"),
    ("request_auditvalue_ack", "mgc", 11000, 2944, 5,
     MGC + "T=70000015{C=-{O-AV=LN1{AT{M }},O-AV=LN2{AT{M }},O-AV=LN3{AT{M }},O-AV=LN4{AT{M }}},"
     "C=*{O-AV=LN1{AT{M }},O-AV=LN2{AT{M }},O-AV=LN3{AT{M }},O-AV=LN4{AT{M }}}}K{510101-510104}"),
    ("reply_auditvalue_lines", "gw", 2944, 11000, 2,
     GW + "Reply=70000015{Context=-{AuditValue=LN1{Media{TerminationState{ServiceStates=InService}}},"
     "AuditValue=LN2{Media{TerminationState{ServiceStates=InService}}},AuditValue=LN3,AuditValue=LN4},"
     "Context=*{AuditValue=LN1,AuditValue=LN2,AuditValue=LN3,AuditValue=LN4}}"),
    # A call: off-hook, dial tone, digits, a context with an RTP termination.
    ("request_notify_offhook", "gw", 2944, 11000, 1500,
     GW + "Transaction=510105{Context=-{Notify=LN1{ObservedEvents=589829{20261221T08000301:al/of{init=False}}}}}"),
    ("reply_notify_offhook", "mgc", 11000, 2944, 2,
     MGC + "P=510105{C=-{N=LN1}}"),
    ("request_notify_digits", "gw", 2944, 11000, 2400,
     GW + 'Transaction=510106{Context=-{Notify=LN1{ObservedEvents=393217{20261221T08000542:dd/ce{ds="5550123",'
     "Meth=FM}}}}}"),
    ("reply_notify_digits", "mgc", 11000, 2944, 2,
     MGC + "P=510106{C=-{N=LN1}}"),
    ("request_add", "mgc", 11000, 2944, 40,
     MGC + "T=70000016{C=${A=LN1{M{O{MO=SR}},E=589830{al/on{strict=exact}}},A=${M{O{MO=RC},"
     "L{\nv=0\nc=IN IP4 $\nm=audio $ RTP/AVP 8 0\na=ptime:20\n}}}}}"),
    ("reply_pending", "gw", 2944, 11000, 1,
     GW + "Pending=70000016{}"),
    ("reply_add", "gw", 2944, 11000, 30,
     GW + "Reply=70000016{Context=5001{Add=LN1,Add=RTP/00017{Media{Stream=1{Local{\nv=0\n"
     "o=- 1 1 IN IP4 198.51.100.20\ns=-\nc=IN IP4 198.51.100.20\nt=0 0\nm=audio 40034 RTP/AVP 8\n"
     "a=ptime:20\n}}}}}}"),
    ("request_modify_remote", "mgc", 11000, 2944, 120,
     MGC + "T=70000017{C=5001{MF=RTP/00017{M{O{MO=SR},R{\nv=0\nc=IN IP4 203.0.113.77\n"
     "m=audio 17000 RTP/AVP 8\na=ptime:20\n}}}}}"),
    ("reply_modify_remote", "gw", 2944, 11000, 3,
     GW + "Reply=70000017{Context=5001{Modify=RTP/00017}}"),
    ("request_notify_onhook", "gw", 2944, 11000, 61000,
     GW + "Transaction=510107{Context=5001{Notify=LN1{ObservedEvents=589830{20261221T08010648:al/on{init=False}}}}}"),
    ("reply_notify_onhook", "mgc", 11000, 2944, 2,
     MGC + "P=510107{C=5001{N=LN1}}"),
    ("request_subtract", "mgc", 11000, 2944, 20,
     MGC + "T=70000018{C=5001{S=LN1,S=RTP/00017}}"),
    ("reply_subtract_ack", "gw", 2944, 11000, 4,
     GW + "Reply=70000018{Context=5001{Subtract=LN1,Subtract=RTP/00017{Statistics{rtp/ps=3042,rtp/pr=3039,"
     "rtp/pl=0,rtp/jit=2,rtp/delay=31}}}}TransactionResponseAck{510105-510107}"),
    # An unknown package: the error in the reply to the whole transaction.
    ("request_modify_unknown", "mgc", 11000, 2944, 500,
     MGC + "T=70000019{C=-{MF=LN2{E=589831{xyz/abc}}}}"),
    ("reply_error_transaction", "gw", 2944, 11000, 1,
     GW + 'Reply=70000019{Error=501{"Not Implemented"}}'),
    # A second gateway: CRLF line ends, an AU= header, over IPv6.
    ("request_servicechange_crlf_au", "gw2", 2944, 2944, 800,
     "AU=0x0000a001:0x00000001:0x5f3c2a9e01d4b7c86e2f0a13\r\n!/1 [203.0.113.30]:2944\r\nT=1{\r\nC=-{\r\n"
     'SC=ROOT{\r\nSV{MT=RS,RE="901",AD=2944,PF=ResGW/1,V=3,20261221T08011500}}}}\r\n'),
    ("reply_servicechange_crlf", "mgc6", 2944, 2944, 2,
     "!/1 [192.0.2.10]:2944\r\nP=1{\r\nC=-{\r\nSC=ROOT{\r\nSV{V=2}}}}\r\n"),
    ("reply_error_message_crlf", "gw2", 2944, 2944, 9,
     '!/1 [203.0.113.30]:2944\r\nER=403{"Syntax error in TransactionRequest"}\r\n'),
]


def file_names():
    return ["traffic_%02d_%s" % (index + 1, entry[0]) for index, entry in enumerate(FLOW)]


def frames():
    out = []
    clock = 0
    for entry in FLOW:
        _, sender, src_port, dst_port, step_ms, text = entry
        clock += step_ms * 1000
        payload = text.encode()
        if sender == "gw":
            frame = ipv4_frame(MAC_GW, MAC_MGC, GW4, MGC4, 17,
                               udp(src_port, dst_port, payload, lambda n: pseudo4(GW4, MGC4, 17, n)))
        elif sender == "mgc":
            frame = ipv4_frame(MAC_MGC, MAC_GW, MGC4, GW4, 17,
                               udp(src_port, dst_port, payload, lambda n: pseudo4(MGC4, GW4, 17, n)))
        elif sender == "gw2":
            frame = ipv6_frame(MAC_GW2, MAC_MGC, GW2_6, MGC6, 17,
                               udp(src_port, dst_port, payload, lambda n: pseudo6(GW2_6, MGC6, 17, n)))
        else:
            frame = ipv6_frame(MAC_MGC, MAC_GW2, MGC6, GW2_6, 17,
                               udp(src_port, dst_port, payload, lambda n: pseudo6(MGC6, GW2_6, 17, n)))
        out.append((START + clock // 1000000, clock % 1000000, frame))
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out-dir", default=DEFAULT_DATA, help="directory holding messages/ and captures/")
    options = parser.parse_args()
    messages = os.path.join(options.out_dir, "messages")
    captures = os.path.join(options.out_dir, "captures")
    try:
        os.makedirs(messages, exist_ok=True)
        os.makedirs(captures, exist_ok=True)
        for name, entry in zip(file_names(), FLOW):
            with open(os.path.join(messages, name + ".txt"), "wb") as out:
                out.write(entry[5].encode())
        write_pcap(os.path.join(captures, "traffic_udp2944.pcap"), frames())
    except OSError as error:
        sys.exit("make_traffic_set: %s" % error)
    print("wrote %d messages and their capture under %s" % (len(FLOW), options.out_dir))


if __name__ == "__main__":
    main()
