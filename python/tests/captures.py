"""Small pcap files for the tests: MEGACO over Ethernet/IPv4/UDP, and the
same capture cut by time into several files, as a rotation would write it."""
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tools"))
import pcap_frames  # noqa: E402  (the project's one builder of frames and captures)

START = 1_767_225_600  # 2026-01-01T00:00:00Z
# A pcap file's header alone, for files cut short on purpose.
PCAP_HEADER = pcap_frames.pcap([])


def frame(source, destination, payload, ident=1):
    """An Ethernet/IPv4/UDP frame; addresses as ("192.0.2.1", port)."""
    (src, sport), (dst, dport) = source, destination
    packet = pcap_frames.ipv4(pcap_frames.address4(src), pcap_frames.address4(dst), 17,
                              pcap_frames.udp(sport, dport, payload), ident)
    return pcap_frames.ethernet(bytes.fromhex("020000000002"), bytes.fromhex("020000000001"), 0x0800, packet,
                                pad=False)


class Traffic:
    """Messages in time order: (time in microseconds from START, frame bytes)."""

    def __init__(self):
        self.messages = []

    def send(self, at_ms, source, destination, text):
        ident = len(self.messages) + 1
        self.messages.append((int(at_ms * 1000), frame(source, destination, text.encode(), ident)))

    def records(self, messages=None):
        return [(START + at // 1_000_000, at % 1_000_000, data) for at, data in (messages or self.messages)]

    def write(self, path):
        pcap_frames.write_pcap(path, self.records())

    def write_cut(self, folder, cuts_ms):
        """One file per span between the cut times; returns the paths."""
        edges = [float("-inf")] + [cut * 1000 for cut in cuts_ms] + [float("inf")]
        paths = []
        for index in range(len(edges) - 1):
            part = [(at, data) for at, data in self.messages if edges[index] <= at < edges[index + 1]]
            path = f"{folder}/part-{index:02d}.pcap"
            pcap_frames.write_pcap(path, self.records(part))
            paths.append(path)
        return paths


CONTROLLER = ("192.0.2.10", 2944)
GATEWAYS = [("198.51.100.20", 2944), ("198.51.100.21", 2944), ("203.0.113.5", 2944)]


def request(transaction, command, termination, mid="[192.0.2.10]:2944"):
    return f"MEGACO/1 {mid}\nTransaction = {transaction} {{\n  Context = - {{\n    {command} = {termination}\n  }}\n}}\n"


def reply(transaction, command, termination, mid="[198.51.100.20]:2944", error=None):
    body = f"{command} = {termination}"
    if error:
        body += f" {{ Error = {error} {{ \"failed\" }} }}"
    return f"MEGACO/1 {mid}\nReply = {transaction} {{\n  Context = - {{\n    {body}\n  }}\n}}\n"


def pending(transaction, mid="[198.51.100.20]:2944"):
    return f"MEGACO/1 {mid}\nPending = {transaction} {{ }}\n"


def rotated_call_flow():
    """Transactions every few seconds between a controller and three
    gateways over four minutes, with requests, replies, pendings,
    retransmissions and errors on both sides of any cut."""
    traffic = Traffic()
    commands = ["Add", "Modify", "Subtract", "Notify", "AuditValue", "ServiceChange", "Move"]
    transaction = 1000
    at = 0.0
    # A reply to a request the capture never saw.
    traffic.send(at, GATEWAYS[0], CONTROLLER, reply(999, "Modify", "A1"))
    for step in range(96):
        at = 300.0 + step * 2500.0
        gateway = GATEWAYS[step % 3]
        command = commands[step % len(commands)]
        termination = f"A{100 + step}"
        transaction += 1
        sender, receiver = CONTROLLER, gateway
        mid = f"[{gateway[0]}]:{gateway[1]}"
        if step % 11 == 4:
            # The gateway asks the controller (the same ID space, the other side).
            sender, receiver = gateway, CONTROLLER
        traffic.send(at, sender, receiver, request(transaction, command, termination))
        delay = 40.0 + (step * 37) % 900
        if step % 9 == 3:
            # Sent again before the answer came.
            traffic.send(at + 1200.0, sender, receiver, request(transaction, command, termination))
            delay = 1800.0
        if step % 8 == 5:
            traffic.send(at + delay / 2, receiver, sender, pending(transaction, mid))
        if step % 13 == 7:
            continue  # never answered
        error = 430 if step % 10 == 6 else (431 if step % 17 == 2 else None)
        if step == 70:
            error = 432  # first seen in a later file: its frame counts on from the earlier files
        traffic.send(at + delay, receiver, sender, reply(transaction, command, termination, mid, error))
        if step % 12 == 1:
            traffic.send(at + delay + 1500.0, receiver, sender, reply(transaction, command, termination, mid, error))
    traffic.messages.sort(key=lambda item: item[0])
    return traffic
