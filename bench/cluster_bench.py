#!/usr/bin/env python3
"""mgdump-cluster's rows of `make bench`: 16 consecutive capture files of one
capture point on a local Dask cluster of 1, 2, 4 and 8 workers (as many as
the machine has cores), throughput as a ratio to one worker, and the merged
statistics against one mgdump over the same frames as one file.

The files are the benchmark capture with its times moved on, file after
file, so that they read as one link rotated 16 times. The cluster is started
before the clock starts: what is timed is the work, not Dask's start-up.
Runs under Debian's Python (python3-distributed).
"""
import argparse
import json
import os
import re
import struct
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "python"))

from mgdump_cluster import cli  # noqa: E402
from mgdump_cluster.progress import Progress  # noqa: E402

STATISTICS = ["-z", "megaco,srt", "-z", "megaco,errors", "-z", "megaco,peers"]
PCAP_HEADER_SIZE = 24
RECORD_HEADER = struct.Struct("<IIII")


def shifted_records(capture, seconds):
    """The records of a little-endian microsecond pcap, times moved by seconds."""
    data = bytearray(capture[PCAP_HEADER_SIZE:])
    at = 0
    while at < len(data):
        ts, us, included, original = RECORD_HEADER.unpack_from(data, at)
        RECORD_HEADER.pack_into(data, at, ts + seconds, us, included, original)
        at += RECORD_HEADER.size + included
    return bytes(data)


def make_files(build, frames, count):
    """count files of frames each in one folder, and the same frames as one file."""
    folder = build / "bench-data" / f"cluster-{count}x{frames}"
    whole = build / "bench-data" / f"cluster-whole-{count}x{frames}.pcap"
    generator = build / "gen_bench_capture"
    if whole.exists() and whole.stat().st_mtime > generator.stat().st_mtime:
        return folder, whole
    folder.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory() as scratch:
        one = Path(scratch) / "one.pcap"
        subprocess.run([str(generator), str(one), str(frames)], check=True)
        capture = one.read_bytes()
    span = frames // 1000 + 1  # a frame every millisecond
    partial = whole.with_suffix(".partial")
    with open(partial, "wb") as joined:
        joined.write(capture[:PCAP_HEADER_SIZE])
        for index in range(count):
            records = shifted_records(capture, index * span)
            (folder / f"link-{index:02d}.pcap").write_bytes(capture[:PCAP_HEADER_SIZE] + records)
            joined.write(records)
    partial.replace(whole)
    return folder, whole


def run_cluster(mgdump, files, workers):
    from distributed import Client, LocalCluster
    import logging

    cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, dashboard_address=None,
                           silence_logs=logging.ERROR)
    client = Client(cluster)
    try:
        client.run(len, [])  # every worker is up
        started = time.perf_counter()
        results = cli.gather_statistics(client, str(mgdump), files, STATISTICS, Progress(len(files), enabled=False))
        failed = [r for r in results if "error" in r]
        if failed:
            raise RuntimeError(f"{failed[0]['file']}: {failed[0]['error']}")
        # The merge is part of the work: mgdump --merge-stats, as the tool runs it.
        status, merged = cli.merge(str(mgdump), results, STATISTICS, as_json=False)
        if status != 0:
            raise RuntimeError(f"mgdump --merge-stats exited {status}")
        wall = time.perf_counter() - started
    finally:
        client.close()
        cluster.close()
    return wall, merged


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", required=True, type=Path)
    parser.add_argument("--files", type=int, default=16)
    parser.add_argument("--frames", type=int, default=250_000, help="frames a file")
    args = parser.parse_args()
    build = args.build.resolve()
    mgdump = build / "mgdump"
    folder, whole = make_files(build, args.frames, args.files)
    files = sorted(str(path) for path in folder.glob("link-*.pcap"))

    cores = os.cpu_count() or 1
    rows = []
    rates = {}
    merged = None
    for workers in (1, 2, 4, 8):
        if workers > cores:
            rows.append((f"cluster: {workers} workers", f"not run ({cores} cores)", "", ""))
            continue
        wall, merged = run_cluster(mgdump, files, workers)
        rates[workers] = args.files * args.frames / wall
        ratio = rates[workers] / rates[1]
        target = "" if workers == 1 else f">= {0.8 * workers:.1f}x"
        verdict = "" if workers == 1 else ("met" if ratio >= 0.8 * workers else "MISSED")
        rows.append((f"cluster: {workers} workers, {args.files} files x {args.frames:,} frames",
                     f"{wall:.2f} s, {rates[workers]:,.0f} frames/s, {ratio:.2f}x one worker", target, verdict))

    with tempfile.TemporaryDirectory() as scratch:
        stats = Path(scratch) / "whole.json"
        one_run = subprocess.run([str(mgdump), "-q", "-r", str(whole), *STATISTICS, "--stats-json", str(stats)],
                                 check=True, capture_output=True, text=True).stdout
    # A merge's errors table names the file of each first frame; one run has no such column.
    same = re.sub(r"  (File|/\S+)$", "", merged, flags=re.MULTILINE) == one_run
    rows.append(("cluster: merged tables equal one mgdump over the same frames", "yes" if same else "NO",
                 "equal", "met" if same else "MISSED"))
    print(json.dumps(rows))


if __name__ == "__main__":
    main()
