#!/usr/bin/env python3
"""Writes the stats_file target's seeds to fuzz/seeds/stats_file: statistics
files mgdump writes for the test captures, alone, and as two files of one
capture point (a rotation's cut through its transactions) with a NUL byte
between them, as the target takes them. Run it again when the file's format
changes (the analysis_stats_file test says so):

    python3 fuzz/make_stats_file_seeds.py build/mgdump
"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
OUT = os.path.join(HERE, "seeds", "stats_file")
sys.path.insert(0, os.path.join(ROOT, "python"))
from tests import captures  # noqa: E402  (the cluster tests' rotated capture)

# The -z each pair of files is written with.
PAIRS = {
    "rotated_every_kind": [],
    "rotated_filtered_intervals": ["-z", "megaco,srt,interval=10", "-z", "megaco,errors,megaco.transid > 1030",
                                   "-z", "megaco,peers"],
}
# Captures of tests/data, each one file.
SINGLE = {
    "udp_traffic": ("traffic_udp2944.pcap", []),
    "sctp": ("ndpi_sctp.cap", ["-z", "megaco,srt", "-z", "megaco,errors"]),
}


def stats(mgdump, folder, capture, options):
    """The statistics file of one capture, its source named relative to folder."""
    out = os.path.join(folder, "out.json")
    subprocess.run([mgdump, "-q", "-r", capture, *options, "--stats-json", out], cwd=folder, check=True, stdout=subprocess.DEVNULL)
    with open(out, "rb") as stream:
        return stream.read()


def main():
    mgdump = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "mgdump"))
    os.makedirs(OUT, exist_ok=True)
    with tempfile.TemporaryDirectory() as folder:
        os.mkdir(os.path.join(folder, "point"))
        # Relative names: the seeds hold no temporary path.
        parts = [os.path.relpath(p, folder) for p in captures.rotated_call_flow().write_cut(
            os.path.join(folder, "point"), [120_000])]
        for name, options in PAIRS.items():
            first, second = (stats(mgdump, folder, part, options) for part in parts)
            with open(os.path.join(OUT, name), "wb") as stream:
                stream.write(first + b"\0" + second)
        for name, (capture, options) in SINGLE.items():
            source = os.path.join(folder, capture)
            with open(os.path.join(ROOT, "tests", "data", "captures", capture), "rb") as original:
                with open(source, "wb") as copy:
                    copy.write(original.read())
            with open(os.path.join(OUT, name), "wb") as stream:
                stream.write(stats(mgdump, folder, capture, options))


if __name__ == "__main__":
    main()
