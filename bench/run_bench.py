#!/usr/bin/env python3
"""The benchmark driver behind `make bench`: whole-process runs on the
synthetic capture side by side with the bare libpcap read loop and tcpdump,
the plug-in's per-message cost, peak memory and instruction counts, in one
table with each target.

Machines here are shared and noisy, so absolute times are quoted only for
orientation: every comparison runs its commands alternately in the same
round and the table quotes the median of the per-round ratios.
"""
import argparse
import json
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time
from pathlib import Path

FIELDS = ["-T", "fields", "-e", "megaco.transid", "-e", "megaco.command", "-e", "megaco.termid"]
# Transactions matched across messages, their table only.
SRT = ["-z", "megaco,srt", "-q"]
# Display filters: a number compared, a regular expression matched, over every message.
FILTER_TRANSID = ["-Y", "megaco.transid == 1"]
FILTER_MATCHES = ["-Y", 'megaco.termid matches "^A[0-9]+$"']
MIB = 1024 * 1024


class Failure(Exception):
    pass


def run(command, env=None, timeout=900):
    """Runs command with its output to /dev/null; returns its wall seconds."""
    with open(os.devnull, "wb") as null:
        started = time.perf_counter()
        process = subprocess.Popen(command, stdout=null, stderr=subprocess.PIPE, env=env)
        deadline = started + timeout
        while True:
            pid, status, _ = os.wait4(process.pid, os.WNOHANG)
            if pid:
                break
            if time.perf_counter() > deadline:
                process.kill()
                os.wait4(process.pid, 0)
                raise Failure(f"{' '.join(map(str, command))}: still running after {timeout} s")
            time.sleep(0.001)
        wall = time.perf_counter() - started
        process.returncode = os.waitstatus_to_exitcode(status)
        error = process.stderr.read().decode(errors="replace")
        process.stderr.close()
    if process.returncode != 0:
        raise Failure(f"{' '.join(map(str, command))}: exit {process.returncode}: {error.strip()[:300]}")
    return wall


def peak_resident_bytes(peak_rss, command):
    """Peak RSS of command, measured by the small peak_rss program: a child of
    this process would report at least this process's own size."""
    result = subprocess.run([str(peak_rss)] + [str(c) for c in command], capture_output=True, text=True)
    if result.returncode != 0:
        raise Failure(f"{' '.join(map(str, command))}: {result.stderr.strip()[:300]}")
    return int(result.stdout) * 1024


def capture(build, generator, frames):
    path = build / "bench-data" / f"capture-{frames}.pcap"
    path.parent.mkdir(exist_ok=True)
    if not path.exists() or path.stat().st_mtime < generator.stat().st_mtime:
        subprocess.run([str(generator), str(path), str(frames)], check=True)
    return path


def works(command):
    try:
        run(command, timeout=60)
        return True
    except Failure:
        return False


def timed_rounds(commands, rounds, env):
    """Runs every command once per round, in alternating order; returns each one's wall times."""
    for name, command in commands.items():  # warm the page cache and the loader
        run(command, env=env.get(name))
    walls = {name: [] for name in commands}
    names = list(commands)
    for round_index in range(rounds):
        order = names if round_index % 2 == 0 else list(reversed(names))
        for name in order:
            walls[name].append(run(commands[name], env=env.get(name)))
    return walls


def median_ratio(walls, a, b):
    return statistics.median(x / y for x, y in zip(walls[a], walls[b]))


def google_benchmark(binary, repetitions):
    out = subprocess.run([str(binary), "--benchmark_format=json", f"--benchmark_repetitions={repetitions}",
                          "--benchmark_report_aggregates_only=true", "--benchmark_min_time=0.3"],
                         check=True, capture_output=True, text=True).stdout
    medians = {}
    for entry in json.loads(out)["benchmarks"]:
        if entry.get("aggregate_name") == "median":
            medians[entry["run_name"]] = entry
    return medians


def callgrind_instructions(command):
    with tempfile.TemporaryDirectory() as directory:
        out = Path(directory) / "callgrind.out"
        subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}", *command],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for line in out.read_text().splitlines():
            if line.startswith("summary:") or line.startswith("totals:"):
                return int(line.split()[1])
    raise Failure("no instruction total in the callgrind output")


# Hostile captures for the reassembly rows: pieces that hold little or no
# payload, so that bookkeeping is nearly all they cost, and fragments in comb
# order (every other one first), the worst case for keeping covered ranges.
ETHERNET = bytes.fromhex("00005e005302" "00005e005301" "0800")
GATEWAY, CONTROLLER = bytes([192, 0, 2, 1]), bytes([192, 0, 2, 2])


def ipv4_frame(src, ident, flags_offset, protocol, payload):
    header = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(payload), ident & 0xFFFF, flags_offset, 64, protocol, 0,
                         src, CONTROLLER)
    return ETHERNET + header + payload


def empty_ipv4_first_fragments(count):
    for i in range(count):
        yield ipv4_frame(bytes([10, 0, (i >> 24) & 255, (i >> 16) & 255]), i, 0x2000, 17, b"")


def empty_sctp_first_fragments(count):
    for i in range(count):
        chunk = struct.pack("!BBHIHHI", 0, 0x02, 16, 1, i & 0xFFFF, 0, 7)  # DATA, B only, no payload
        yield ipv4_frame(GATEWAY, i, 0, 132, struct.pack("!HHII", 2905, 2944, i >> 16, 0) + chunk)


def one_byte_tcp_segments(count, streams=8):
    for i in range(count):
        stream, k = i % streams, i // streams
        seq = 1 + 2 * k  # every other byte: all but the first are held out of order
        yield ipv4_frame(GATEWAY, i, 0, 6, struct.pack("!HHIIBBHHH", 40000 + stream, 2944, seq, 0, 0x50, 0x18,
                                                       65535, 0, 0) + b"x")


def megaco_datagram(index, size):
    text = b"MEGACO/1 [192.0.2.1]:2944 Transaction = %d { Context = 1 { Notify = t1 { } } }" % index
    return struct.pack("!HHHH", 40000, 2944, size, 0) + text + b" " * (size - 8 - len(text))


def comb_fragments(datagrams, size=65000):
    for i in range(datagrams):
        datagram = megaco_datagram(i, size)
        pieces = list(range(0, size, 8))
        for offset in pieces[0::2] + pieces[1::2]:
            more = 0x2000 if offset + 8 < size else 0
            yield ipv4_frame(GATEWAY, i, more | offset // 8, 17, datagram[offset:offset + 8])


def whole_datagrams(datagrams, size=65000):
    for i in range(datagrams):
        yield ipv4_frame(GATEWAY, i, 0, 17, megaco_datagram(i, size))


def hostile_capture(build, name, frames):
    path = build / "bench-data" / f"hostile-{name}.pcap"
    path.parent.mkdir(exist_ok=True)
    if not path.exists() or path.stat().st_mtime < Path(__file__).stat().st_mtime:
        with open(path, "wb") as out:
            out.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 262144, 1))
            for i, frame in enumerate(frames):
                out.write(struct.pack("<IIII", 1700000000 + i // 1000000, i % 1000000, len(frame), len(frame)))
                out.write(frame)
    return path


def reassembly_rows(table, build, mgdump, peak_rss, rounds, pieces):
    table.section(f"Reassembly under hostile captures ({pieces:,} pieces each)")
    allowance = 16 * MIB
    for key, name, frames in (("ipv4", "empty IPv4 first fragments", empty_ipv4_first_fragments(pieces)),
                              ("sctp", "empty SCTP first fragments", empty_sctp_first_fragments(pieces)),
                              ("tcp", "8 TCP streams, 1-byte segments out of order", one_byte_tcp_segments(pieces))):
        path = hostile_capture(build, key, frames)
        for options, cap, shown in ((["--reassembly-memory", "1M"], MIB, "--reassembly-memory 1M"),
                                    ([], 64 * MIB, "default cap (64M)")):
            rss = peak_resident_bytes(peak_rss, [mgdump, "-r", path, *options])
            table.add(f"peak RSS, {name}, {shown}", f"{rss / MIB:.1f} MiB", f"<= cap + {allowance // MIB} MiB",
                      verdict(rss <= cap + allowance))
    comb = hostile_capture(build, "comb", comb_fragments(40))
    whole = hostile_capture(build, "whole", whole_datagrams(40))
    walls = timed_rounds({"comb": [mgdump, "-r", comb], "whole": [mgdump, "-r", whole]}, rounds, {})
    table.add("IPv4 8-byte fragments in comb order / the same bytes as whole datagrams",
              f"{median_ratio(walls, 'comb', 'whole'):.1f}x ({statistics.median(walls['comb']):.3f} s)")


def tpkt_segment_of_messages(messages):
    """One TCP segment holding `messages` short TPKT-framed messages (RFC 1006), as one frame."""
    payload = b""
    for i in range(messages):
        text = b"!/1 [192.0.2.1] T=%d{C=1{MF=t%d}}" % (1000 + i, i)
        payload += struct.pack("!BBH", 3, 0, 4 + len(text)) + text
    tcp = struct.pack("!HHIIBBHHH", 40000, 2944, 1, 0, 0x50, 0x18, 65535, 0, 0)
    return ipv4_frame(GATEWAY, 1, 0, 6, tcp + payload)


def report_rows(table, build, mgdump, peak_rss):
    """The report's page for one frame of many messages grows with them, not their square."""
    table.section("Report of one TCP segment of many TPKT messages")
    sizes = {}
    for messages in (400, 1600):
        path = hostile_capture(build, f"tpkt-{messages}", [tpkt_segment_of_messages(messages)])
        page = build / "bench-data" / f"report-tpkt-{messages}.html"
        rss = peak_resident_bytes(peak_rss, [mgdump, "-q", "-r", path, "--report", page])
        sizes[messages] = page.stat().st_size
        table.add(f"report: page for {messages:,} messages in one frame", f"{sizes[messages] / MIB:.2f} MiB")
        table.add(f"report: peak RSS, {messages:,} messages in one frame", f"{rss / MIB:.1f} MiB")
    ratio = sizes[1600] / sizes[400]
    table.add("report: page size, 1,600 / 400 messages in one frame", f"{ratio:.2f}x", "<= 4.4x (linear)",
              verdict(ratio <= 4.4))


def call_frames(calls):
    """Each call an Add to $, its reply naming a new context, a Subtract and its reply (UDP both ways)."""
    def between(src, dst, ident, text):
        udp = struct.pack("!HHHH", 2944, 2944, 8 + len(text), 0) + text
        header = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(udp), ident & 0xFFFF, 0, 64, 17, 0, src, dst)
        return ETHERNET + header + udp
    for i in range(calls):
        context, tid = 1000 + i, 2 * i + 1
        yield between(CONTROLLER, GATEWAY, 4 * i, b"!/1 [192.0.2.2] T=%d{C=${A=t%d}}" % (tid, i))
        yield between(GATEWAY, CONTROLLER, 4 * i + 1, b"!/1 [192.0.2.1] P=%d{C=%d{A=t%d}}" % (tid, context, i))
        yield between(CONTROLLER, GATEWAY, 4 * i + 2, b"!/1 [192.0.2.2] T=%d{C=%d{S=t%d}}" % (tid + 1, context, i))
        yield between(GATEWAY, CONTROLLER, 4 * i + 3, b"!/1 [192.0.2.1] P=%d{C=%d{S=t%d}}" % (tid + 1, context, i))


def call_rows(table, build, mgdump, peak_rss):
    """The report keeps the calls it shows; -z megaco,calls, which lists them all, keeps each."""
    table.section("Report of many calls on one gateway")
    rss = {}
    for calls in (20000, 80000):
        path = hostile_capture(build, f"calls-{calls}", call_frames(calls))
        page = build / "bench-data" / f"report-calls-{calls}.html"
        # A short window: the transactions are counted as they go, so what stays is the calls'.
        common = [mgdump, "-q", "-r", path, "--analysis-window", "0.001", "--report", page]
        rss[calls] = peak_resident_bytes(peak_rss, common)
        table.add(f"report: peak RSS, {calls:,} calls", f"{rss[calls] / MIB:.1f} MiB")
        every = peak_resident_bytes(peak_rss, common + ["-z", "megaco,calls"])
        table.add(f"report and -z megaco,calls: peak RSS, {calls:,} calls", f"{every / MIB:.1f} MiB")
    growth = (rss[80000] - rss[20000]) / MIB
    table.add("report: peak RSS growth, 20,000 to 80,000 calls", f"{growth:.1f} MiB", "<= 8 MiB (bounded)",
              verdict(growth <= 8))


def transactions_table_rows(table, build, mgdump, peak_rss, has_valgrind):
    """--transactions over many distinct transactions (the bench capture
    holds a dozen): its cost a packet beside the tracking alone, and its
    memory flat however many rows, as each is written when counted."""
    table.section("Transactions table over calls on one gateway (two answered transactions a call, 1 ms window)")
    base = ["-q", "-z", "megaco,srt", "--analysis-window", "0.001"]
    rows = [*base, "--transactions", build / "bench-data" / "transactions-calls.csv"]
    path = {calls: hostile_capture(build, f"calls-{calls}", call_frames(calls)) for calls in (2000, 20000, 200000)}
    if has_valgrind:
        per_packet = {}
        for shown, options in (("-z megaco,srt -q", base), ("--transactions -z megaco,srt -q", rows)):
            a = callgrind_instructions([mgdump, "-r", path[2000], *options])
            b = callgrind_instructions([mgdump, "-r", path[20000], *options])
            per_packet[shown] = (b - a) / (4 * (20000 - 2000))
            table.add(f"instructions/packet, {shown}", f"{per_packet[shown]:,.0f}")
        ratio = per_packet["--transactions -z megaco,srt -q"] / per_packet["-z megaco,srt -q"]
        table.add("transactions table: instructions/packet, --transactions / -z megaco,srt -q", f"{ratio:.2f}x",
                  "<= 1.2x", verdict(ratio <= 1.2))
    else:
        table.add("transactions table: instructions/packet", "not run", "<= 1.2x", "n/a")
    rss = {calls: peak_resident_bytes(peak_rss, [mgdump, "-r", path[calls], *rows]) for calls in (20000, 200000)}
    for calls, peak in rss.items():
        table.add(f"peak RSS, --transactions, {4 * calls:,} frames ({2 * calls:,} rows)", f"{peak / MIB:.1f} MiB")
    growth = rss[200000] / rss[20000]
    table.add("peak RSS growth, --transactions, 10x the rows", f"{growth:.2f}x", "<= 1.2x (flat)",
              verdict(growth <= 1.2))


def big_segment_capture(build, size):
    """One TCP segment of `size` bytes of short TPKT messages, its IPv4 total
    length 0 as segmentation offload leaves it, in a pcap without a snapshot length."""
    path = build / "bench-data" / f"hostile-segment-{size}.pcap"
    path.parent.mkdir(exist_ok=True)
    if not path.exists() or path.stat().st_mtime < Path(__file__).stat().st_mtime:
        payload = bytearray()
        i = 0
        while len(payload) < size:
            text = b"!/1 [192.0.2.1] T=%d{C=1{MF=t%d}}" % (1000 + i, i)
            payload += struct.pack("!BBH", 3, 0, 4 + len(text)) + text
            i += 1
        tcp = struct.pack("!HHIIBBHHH", 40000, 2944, 1, 0, 0x50, 0x18, 65535, 0, 0)
        header = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 0, 1, 0, 64, 6, 0, GATEWAY, CONTROLLER)
        frame = header + tcp + bytes(payload)
        with open(path, "wb") as out:
            out.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 0, 101))
            out.write(struct.pack("<IIII", 1700000000, 0, len(frame), len(frame)))
            out.write(frame)
    return path


def big_segment_rows(table, build, mgdump, peak_rss):
    """A frame of a few hundred thousand messages is handed on in parts: its
    memory is that of a part, whatever the view."""
    table.section("One 16 MB TCP segment of short TPKT messages (360,425 messages)")
    path = big_segment_capture(build, 16_000_000)
    for shown, options in (("list", []), ("-V", ["-V"]), ("-T json", ["-T", "json"]),
                           ("-T fields", ["-T", "fields", "-e", "megaco.transid"]),
                           ("-Y", ["-Y", "megaco.transid == 5"]), ("-z megaco,srt", ["-q", "-z", "megaco,srt"])):
        rss = peak_resident_bytes(peak_rss, [mgdump, "-r", path, *options])
        table.add(f"peak RSS, one 16 MB segment, {shown}", f"{rss / MIB:.1f} MiB")


def encoding_rows(table, mgdump):
    """Instructions a message of the binary encoding against the text one, over the
    same messages: tests/data/ber_messages are Erlang's re-encodings of tests/data/messages."""
    data = Path(__file__).resolve().parent.parent / "tests" / "data"
    stems = sorted(p.stem for p in (data / "ber_messages").glob("*.ber") if (data / "messages" / f"{p.stem}.txt").exists())
    text = [str(data / "messages" / f"{stem}.txt") for stem in stems]
    binary = [str(data / "ber_messages" / f"{stem}.ber") for stem in stems]
    table.section(f"Binary (BER) against text dissection, the same {len(stems)} messages (callgrind, -m, twice minus once)")
    for mode, options in (("list", []), ("fields", FIELDS), ("JSON", ["-T", "json"]), ("-V", ["-V"])):
        per = {}
        for name, files, extra in (("text", text, []), ("BER", binary, ["--port", "2945"])):
            once = callgrind_instructions([mgdump, *options, *extra, "-m", *files])
            twice = callgrind_instructions([mgdump, *options, *extra, "-m", *files, *files])
            per[name] = (twice - once) / len(files)
            table.add(f"instructions/message, {name}, {mode}", f"{per[name]:,.0f}")
        ratio = per["BER"] / per["text"]
        table.add(f"BER / text instructions, {mode}", f"{ratio:.2f}x", "<= 1x", verdict(ratio <= 1.0))


def encoded_mix():
    """The bench mix's messages that Erlang re-encoded in BER, as pairs: the
    text (tests/data/messages) and its BER re-encoding (tests/data/ber_messages)."""
    tools = Path(__file__).resolve().parent.parent / "tools"
    sys.path.insert(0, str(tools))
    from make_bench_mix import MIX
    sys.path.pop(0)
    data = tools.parent / "tests" / "data"
    pairs = []
    for name, _ in MIX:
        ber = data / "ber_messages" / Path(name).with_suffix(".ber").name
        if ber.exists():
            pairs.append(((data / "messages" / name).read_bytes(), ber.read_bytes()))
    return pairs


def mix_capture(build, frames, encoding):
    """frames cycling through the encoded mix in one encoding ("text" on UDP
    port 2944, "ber" on 2945), a millisecond apart."""
    path = build / "bench-data" / f"mix-{encoding}-{frames}.pcap"
    path.parent.mkdir(parents=True, exist_ok=True)
    if path.exists() and path.stat().st_mtime >= Path(__file__).stat().st_mtime:
        return path
    port = 2945 if encoding == "ber" else 2944
    mix = [ipv4_frame(GATEWAY, 0, 0, 17, struct.pack("!HHHH", port, port, 8 + len(m), 0) + m)
           for m in (pair[encoding == "ber"] for pair in encoded_mix())]
    partial = path.with_suffix(".partial")
    with open(partial, "wb") as out:
        out.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 262144, 1))
        for i in range(frames):
            frame = mix[i % len(mix)]
            out.write(struct.pack("<IIII", 1704067200 + i // 1000, (i % 1000) * 1000, len(frame), len(frame)))
            out.write(frame)
    partial.rename(path)
    return path


def ber_capture_rows(table, build, mgdump, peak_rss, rounds, frames, small_frames):
    """Fields and JSON over a capture of the mix's messages in BER beside the
    same messages in text, and the BER runs' memory, flat from the small
    capture to the big."""
    big = {encoding: mix_capture(build, frames, encoding) for encoding in ("text", "ber")}
    small = mix_capture(build, small_frames, "ber")
    table.section(f"Binary (BER) capture, {frames:,} frames of the {len(encoded_mix())} mix messages Erlang "
                  f"re-encoded, beside the same in text")
    commands = {}
    for mode, options in (("fields", FIELDS), ("JSON", ["-T", "json"])):
        for encoding in ("ber", "text"):
            commands[f"{encoding} {mode}"] = [mgdump, "-r", big[encoding], *options]
    walls = timed_rounds(commands, rounds, {})
    for mode in ("fields", "JSON"):
        table.add(f"wall: BER {mode}", f"{statistics.median(walls[f'ber {mode}']):.3f} s")
        table.add(f"wall: text {mode}", f"{statistics.median(walls[f'text {mode}']):.3f} s")
        ratio = median_ratio(walls, f"ber {mode}", f"text {mode}")
        table.add(f"BER / text wall, {mode}", f"{ratio:.2f}x", "<= 1x", verdict(ratio <= 1.0))
    for mode, options in (("list", []), ("-T json", ["-T", "json"])):
        rss_small = peak_resident_bytes(peak_rss, [mgdump, "-r", small, *options])
        rss_big = peak_resident_bytes(peak_rss, [mgdump, "-r", big["ber"], *options])
        table.add(f"peak RSS, BER {mode}, {frames:,} frames", f"{rss_big / MIB:.1f} MiB")
        growth = rss_big / rss_small
        table.add(f"peak RSS growth, BER {mode}, {small_frames:,} to {frames:,} frames", f"{growth:.2f}x", "<= 1.2x",
                  verdict(growth <= 1.2))


def unanswered_requests(count):
    for i in range(count):
        text = b"MEGACO/1 [192.0.2.1]:2944 Transaction = %d { Context = - { Add = t1 } }" % (i + 1)
        yield ipv4_frame(GATEWAY, i, 0, 17, struct.pack("!HHHH", 40000, 2944, 8 + len(text), 0) + text)


def tracker_rows(table, build, mgdump, peak_rss, requests):
    """The analysis's memory under a flood of requests never answered, all
    within one window: flat at its cap, whatever the flood's size."""
    table.section(f"Transaction tracker under a flood of unanswered requests (in one window)")
    small, large = requests // 4, requests
    paths = {count: hostile_capture(build, f"flood-{count}", unanswered_requests(count)) for count in (small, large)}
    for options, shown in ((["--analysis-memory", "16M"], "--analysis-memory 16M"), ([], "default cap (64M)")):
        peaks = {}
        for count, path in paths.items():
            peaks[count] = peak_resident_bytes(peak_rss, [mgdump, "-r", path, "-q", "-z", "megaco,srt",
                                                          "--stats-json", "/dev/null", *options])
            table.add(f"peak RSS, {count:,} requests, -z megaco,srt --stats-json, {shown}",
                      f"{peaks[count] / MIB:.1f} MiB")
        growth = peaks[large] / peaks[small]
        table.add(f"peak RSS growth, {large // small}x the requests, {shown}", f"{growth:.2f}x", "<= 1.1x (flat)",
                  verdict(growth <= 1.1))


class Table:
    def __init__(self):
        self.rows = []

    def add(self, measure, figure, target="", verdict=""):
        self.rows.append((measure, figure, target, verdict))

    def section(self, title):
        self.rows.append((title, None, None, None))

    def render(self):
        widths = [max(len(row[i]) for row in self.rows if row[1] is not None) for i in range(4)]
        widths = [max(w, len(h)) for w, h in zip(widths, ("Measure", "Figure", "Target", "Result"))]
        line = "-+-".join("-" * w for w in widths)
        out = [" | ".join(h.ljust(w) for h, w in zip(("Measure", "Figure", "Target", "Result"), widths)), line]
        for row in self.rows:
            if row[1] is None:
                out.append(f"-- {row[0]}")
            else:
                out.append(" | ".join(cell.ljust(w) for cell, w in zip(row, widths)).rstrip())
        return "\n".join(out)


def verdict(ok, stretch=None):
    if ok is None:
        return "n/a"
    if not ok:
        return "MISSED"
    return "met (stretch met)" if stretch else "met"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", required=True, type=Path, help="the benchmark build directory")
    parser.add_argument("--frames", type=int, default=1_000_000, help="frames of the timed capture")
    parser.add_argument("--small-frames", type=int, default=10_000, help="frames of the small memory capture")
    parser.add_argument("--rounds", type=int, default=5, help="alternating rounds per comparison")
    parser.add_argument("--hostile-pieces", type=int, default=1_000_000,
                        help="pieces in each hostile reassembly capture")
    parser.add_argument("--callgrind-frames", type=int, nargs=2, default=[2_000, 20_000], metavar=("A", "B"),
                        help="the two capture sizes whose difference gives instructions per packet")
    args = parser.parse_args()

    build = args.build.resolve()
    mgdump, loop, generator, plugin_bench, peak_rss = (
        build / name for name in ("mgdump", "pcap_read_loop", "gen_bench_capture", "plugin_bench", "peak_rss"))
    for binary in (mgdump, loop, generator, plugin_bench, peak_rss):
        if not binary.exists():
            sys.exit(f"run_bench: {binary} is missing; build with -DMGDUMP_BENCH=ON first")

    table = Table()
    notes = []
    big = capture(build, generator, args.frames)
    small = capture(build, generator, args.small_frames)
    probe = capture(build, generator, 100)
    utc = dict(os.environ, TZ="UTC")

    reads_captures = works([mgdump, "-r", probe])
    has_fields = reads_captures and works([mgdump, "-r", probe, *FIELDS])
    has_json = reads_captures and works([mgdump, "-r", probe, "-T", "json"])
    has_srt = reads_captures and works([mgdump, "-r", probe, *SRT])
    has_filter = reads_captures and works([mgdump, "-r", probe, *FILTER_TRANSID])
    # The transactions table's file, each run writing it again.
    TRANSACTIONS = ["--transactions", build / "bench-data" / "transactions.csv"]
    has_transactions = has_srt and works([mgdump, "-r", probe, *SRT, *TRANSACTIONS])
    has_tcpdump = shutil.which("tcpdump") is not None
    has_valgrind = shutil.which("valgrind") is not None
    if not reads_captures:
        notes.append("mgdump cannot read captures yet (-r failed): whole-process, memory and instruction "
                     "figures are not available")

    # Whole-process runs on the big capture.
    table.section(f"Whole process, {args.frames:,} frames, median of {args.rounds} alternating rounds")
    commands = {"read loop": [loop, big]}
    if has_tcpdump:
        commands["tcpdump -nn -q"] = ["tcpdump", "-nn", "-q", "-r", big]
    if reads_captures:
        commands["mgdump -r"] = [mgdump, "-r", big]
        if has_fields:
            commands["mgdump -T fields"] = [mgdump, "-r", big, *FIELDS]
        if has_json:
            commands["mgdump -T json"] = [mgdump, "-r", big, "-T", "json"]
            if works([mgdump, "-r", probe, "-T", "jsonl"]):
                commands["mgdump -T jsonl"] = [mgdump, "-r", big, "-T", "jsonl"]
        commands["mgdump -V"] = [mgdump, "-r", big, "-V"]
        if has_srt:
            commands["mgdump -z megaco,srt -q"] = [mgdump, "-r", big, *SRT]
        if has_filter:
            commands["mgdump -Y transid"] = [mgdump, "-r", big, *FILTER_TRANSID]
            commands["mgdump -Y matches"] = [mgdump, "-r", big, *FILTER_MATCHES]
        report_file = build / "bench-data" / "report.html"
        if has_transactions:
            commands["mgdump --transactions -z megaco,srt -q"] = [mgdump, "-r", big, *SRT, *TRANSACTIONS]
        if has_srt and works([mgdump, "-r", probe, "-q", "--report", report_file]):
            commands["mgdump --report -q"] = [mgdump, "-r", big, "-q", "--report", report_file]
    walls = timed_rounds(commands, args.rounds, {"tcpdump -nn -q": utc})
    for name, times in walls.items():
        table.add(f"wall: {name}", f"{statistics.median(times):.3f} s")

    if "mgdump -r" in walls and has_tcpdump:
        ratio = median_ratio(walls, "mgdump -r", "tcpdump -nn -q")
        table.add("packet list: mgdump -r / tcpdump -nn -q", f"{ratio:.2f}x", "<= 0.50x", verdict(ratio <= 0.5))
    else:
        table.add("packet list: mgdump -r / tcpdump -nn -q", "not run", "<= 0.50x", "n/a")
    if "mgdump -r" in walls:
        table.add("packet list: mgdump -r / read loop", f"{median_ratio(walls, 'mgdump -r', 'read loop'):.2f}x")
    if "mgdump -T fields" in walls:
        ratio = median_ratio(walls, "mgdump -T fields", "read loop")
        table.add("every tree (fields): mgdump / read loop", f"{ratio:.2f}x", "<= 6x (stretch 4x)",
                  verdict(ratio <= 6, ratio <= 4))
    else:
        table.add("every tree (fields): mgdump / read loop", "not run", "<= 6x (stretch 4x)", "n/a")
    if "mgdump -T json" in walls:
        ratio = median_ratio(walls, "mgdump -T json", "read loop")
        rate = args.frames / statistics.median(walls["mgdump -T json"])
        table.add("JSON: mgdump -T json / read loop", f"{ratio:.2f}x")
        table.add("JSON: messages per second of wall time", f"{rate:,.0f}/s", ">= 300,000/s", verdict(rate >= 300_000))
        if "mgdump -T fields" in walls:
            share = 1 - median_ratio(walls, "mgdump -T fields", "mgdump -T json")
            table.add("JSON: share beyond fields mode (formatting, writing)", f"{share:.0%}")
    else:
        table.add("JSON: messages per second of wall time", "not run", ">= 300,000/s", "n/a")
    if "mgdump -T jsonl" in walls:
        ratio = median_ratio(walls, "mgdump -T jsonl", "mgdump -T json")
        table.add("JSON Lines: mgdump -T jsonl / -T json", f"{ratio:.2f}x", "<= 1.05x", verdict(ratio <= 1.05))
    else:
        table.add("JSON Lines: mgdump -T jsonl / -T json", "not run", "<= 1.05x", "n/a")
    if "mgdump -V" in walls:
        table.add("detail: mgdump -V / read loop", f"{median_ratio(walls, 'mgdump -V', 'read loop'):.2f}x")
    if "mgdump -z megaco,srt -q" in walls and "mgdump -T fields" in walls:
        ratio = median_ratio(walls, "mgdump -z megaco,srt -q", "mgdump -T fields")
        table.add("transactions: -z megaco,srt -q / fields mode", f"{ratio:.2f}x", "<= 1.10x", verdict(ratio <= 1.10))
    else:
        table.add("transactions: -z megaco,srt -q / fields mode", "not run", "<= 1.10x", "n/a")
    if "mgdump --transactions -z megaco,srt -q" in walls and "mgdump -z megaco,srt -q" in walls:
        # The bench capture holds a dozen transactions: the targets are over many, below.
        ratio = median_ratio(walls, "mgdump --transactions -z megaco,srt -q", "mgdump -z megaco,srt -q")
        table.add("transactions table: --transactions / -z megaco,srt -q", f"{ratio:.2f}x")
    if "mgdump --report -q" in walls and "mgdump -z megaco,srt -q" in walls:
        ratio = median_ratio(walls, "mgdump --report -q", "mgdump -z megaco,srt -q")
        table.add("report: --report -q / -z megaco,srt -q", f"{ratio:.2f}x", "<= 1.3x", verdict(ratio <= 1.3))
        size = report_file.stat().st_size
        table.add(f"report: file size, {args.frames:,} frames", f"{size / MIB:.1f} MiB", "< 20 MiB",
                  verdict(size < 20 * MIB))
    else:
        table.add("report: --report -q / -z megaco,srt -q", "not run", "<= 1.3x", "n/a")

    for name, shown, limit in (("mgdump -Y transid", "-Y 'megaco.transid == 1'", 1.2),
                               ("mgdump -Y matches", "-Y 'megaco.termid matches \"^A[0-9]+$\"'", 1.3)):
        if name in walls and "mgdump -T fields" in walls:
            ratio = median_ratio(walls, name, "mgdump -T fields")
            table.add(f"display filter: {shown} / fields mode", f"{ratio:.2f}x", f"<= {limit}x",
                      verdict(ratio <= limit))
        else:
            table.add(f"display filter: {shown} / fields mode", "not run", f"<= {limit}x", "n/a")

    # The plug-in alone, through the real host.
    table.section("Plug-in per message over the mix (Google Benchmark, real host, median)")
    medians = google_benchmark(plugin_bench, args.rounds)
    per_message = {}
    for name, label in (("BM_dissect_with_tree", "with tree"), ("BM_dissect_without_tree", "no tree"),
                        ("BM_dissect_and_write_json", "with tree, written as JSON"),
                        ("BM_dissect_and_write_detail", "with tree, written as detail text")):
        entry = medians[name]
        ns = entry["ns_per_message"]
        per_message[name] = ns
        mbps = entry["bytes_per_second"] / 1e6
        target, met = ("<= 1,400 ns", verdict(ns <= 1400)) if name == "BM_dissect_with_tree" else ("", "")
        table.add(f"plug-in {label}", f"{ns:,.0f} ns/msg, {mbps:,.0f} MB/s", target, met)
    share = 1 - per_message["BM_dissect_with_tree"] / per_message["BM_dissect_and_write_json"]
    table.add("JSON: share of formatting and writing per message", f"{share:.0%}")
    # The SDP byte map's wide path stays only while it beats its plain twin.
    plain, wide = (medians[name]["ns_per_description"] for name in ("BM_sdp_byte_map_plain", "BM_sdp_byte_map_wide"))
    table.add("SDP byte map, SSE2 / plain (per description of the mix)",
              f"{wide:,.0f} / {plain:,.0f} ns, {wide / plain:.2f}x", "< 1x", verdict(wide < plain))

    # Memory.
    table.section("Peak resident memory of mgdump -r")
    if reads_captures:
        rss_small = peak_resident_bytes(peak_rss, [mgdump, "-r", small])
        rss_big = peak_resident_bytes(peak_rss, [mgdump, "-r", big])
        table.add(f"peak RSS, {args.small_frames:,} frames", f"{rss_small / MIB:.1f} MiB")
        table.add(f"peak RSS, {args.frames:,} frames", f"{rss_big / MIB:.1f} MiB", "< 32 MiB",
                  verdict(rss_big < 32 * MIB))
        growth = rss_big / rss_small
        table.add("peak RSS growth", f"{growth:.2f}x", "<= 1.2x", verdict(growth <= 1.2))
        rss_json = peak_resident_bytes(peak_rss, [mgdump, "-r", big, "-T", "json"])
        table.add(f"peak RSS, -T json, {args.frames:,} frames", f"{rss_json / MIB:.1f} MiB")
        if has_srt:
            srt_small = peak_resident_bytes(peak_rss, [mgdump, "-r", small, *SRT])
            srt_big = peak_resident_bytes(peak_rss, [mgdump, "-r", big, *SRT])
            table.add(f"peak RSS, -z megaco,srt -q, {args.frames:,} frames", f"{srt_big / MIB:.1f} MiB")
            growth = srt_big / srt_small
            table.add("peak RSS growth, -z megaco,srt -q", f"{growth:.2f}x", "<= 1.2x", verdict(growth <= 1.2))
    else:
        table.add("peak RSS", "not run", "<= 1.2x, < 32 MiB", "n/a")

    if reads_captures and has_fields and has_json:
        ber_capture_rows(table, build, mgdump, peak_rss, args.rounds, args.frames, args.small_frames)
    if reads_captures:
        reassembly_rows(table, build, mgdump, peak_rss, args.rounds, args.hostile_pieces)
        if has_srt:
            report_rows(table, build, mgdump, peak_rss)
            call_rows(table, build, mgdump, peak_rss)
            if has_transactions:
                transactions_table_rows(table, build, mgdump, peak_rss, has_valgrind)
            big_segment_rows(table, build, mgdump, peak_rss)
            tracker_rows(table, build, mgdump, peak_rss, args.hostile_pieces)

    # Instruction counts: the difference of two sizes cancels start-up.
    a, b = args.callgrind_frames
    table.section(f"Instructions per packet (callgrind, {b:,} minus {a:,} frames)")
    if reads_captures and has_valgrind:
        small_a, small_b = capture(build, generator, a), capture(build, generator, b)
        # The floor: the bare read loop over the same frames.
        floor = (callgrind_instructions([loop, small_b]) - callgrind_instructions([loop, small_a])) / (b - a)
        table.add("instructions/packet, bare read loop (the floor)", f"{floor:,.0f}")
        modes = [("list", [], 3300)]
        if has_fields:
            modes.append(("fields", FIELDS, 7000))
        if has_json:
            modes.append(("JSON", ["-T", "json"], 16000))
            modes.append(("-V", ["-V"], None))
        if has_srt:
            modes.append(("-z megaco,srt -q", SRT, None))
        if has_filter:
            modes.append(("-Y transid", FILTER_TRANSID, None))
            modes.append(("-Y matches", FILTER_MATCHES, None))
        for mode, options, limit in modes:
            count_a = callgrind_instructions([mgdump, "-r", small_a, *options])
            count_b = callgrind_instructions([mgdump, "-r", small_b, *options])
            per_packet = (count_b - count_a) / (b - a)
            figure = f"{per_packet:,.0f} ({per_packet / floor:.1f}x the floor)"
            if limit is None:
                table.add(f"instructions/packet, {mode} mode", figure)
            else:
                table.add(f"instructions/packet, {mode} mode", figure, f"<= {limit:,}", verdict(per_packet <= limit))
            table.add(f"instructions at start-up, {mode} mode", f"{count_a - per_packet * a:,.0f}")
    else:
        table.add("instructions/packet", "not run", "<= 3,300 list, <= 7,000 fields, <= 16,000 JSON", "n/a")
    if has_valgrind:
        encoding_rows(table, mgdump)

    # Many files on a local Dask cluster, under Debian's Python where Dask lives.
    table.section("mgdump-cluster: consecutive files of one link on a local Dask cluster")
    cluster = subprocess.run(["/usr/bin/python3", str(Path(__file__).with_name("cluster_bench.py")),
                              "--build", str(build)], capture_output=True, text=True)
    if cluster.returncode == 0:
        for row in json.loads(cluster.stdout.splitlines()[-1]):
            table.add(*row)
    else:
        table.add("cluster", "not run", "", "n/a")
        notes.append(f"cluster_bench.py failed: {cluster.stderr.strip()[-300:]}")

    rendered = table.render()
    print()
    print(rendered)
    for note in notes:
        print(f"note: {note}")
    (build / "bench-results.txt").write_text(rendered + "\n" + "".join(f"note: {n}\n" for n in notes))


if __name__ == "__main__":
    try:
        main()
    except (Failure, subprocess.CalledProcessError) as failure:
        sys.exit(f"run_bench: {failure}")
