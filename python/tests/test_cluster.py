"""mgdump-cluster on a local Dask cluster of two workers, against one mgdump
run over the whole capture."""
import contextlib
import io
import json
import os
import shutil
import subprocess
import tempfile
import unittest

from mgdump_cluster import cli

from . import captures

MGDUMP = os.environ.get("MGDUMP", "mgdump")
STATISTICS = ["-z", "megaco,srt", "-z", "megaco,errors", "-z", "megaco,peers"]


def mgdump(*arguments):
    return subprocess.run([MGDUMP, *arguments], capture_output=True, text=True, check=True).stdout


def mgdump_status(*arguments):
    return subprocess.run([MGDUMP, *arguments], capture_output=True, text=True)


def said(text):
    """What mgdump-cluster said, without what Dask's warnings add."""
    return "".join(line for line in text.splitlines(keepends=True) if line.startswith("mgdump-cluster: "))


def cluster(*arguments, program=MGDUMP):
    out, err = io.StringIO(), io.StringIO()
    with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
        status = cli.main(["--workers", "2", "--mgdump", program, "--progress", "never", *arguments])
    return status, out.getvalue(), said(err.getvalue())


def without_settled(rows):
    """Rows as one run over everything would give them: the extremes kept
    apart for a later merge are not part of the statistics."""
    return [dict(row, response_time={k: v for k, v in row["response_time"].items() if not k.startswith("settled_")})
            for row in rows]


class ClusterTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="mgdump-cluster-test-")
        cls.traffic = captures.rotated_call_flow()
        cls.whole = os.path.join(cls.folder.name, "whole.pcap")
        cls.traffic.write(cls.whole)
        cls.parts = os.path.join(cls.folder.name, "gateway-link")
        os.mkdir(cls.parts)
        # Cut every 30 s: requests, pendings and replies fall on both sides.
        cls.files = cls.traffic.write_cut(cls.parts, [30_000 * i + 1_100 for i in range(1, 8)])

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def test_eight_rotated_files_give_the_statistics_of_the_whole_capture(self):
        expected = mgdump("-q", "-r", self.whole, *STATISTICS)
        status, out, err = cluster(*STATISTICS, self.parts)
        self.assertEqual(status, 0, err)
        # The errors table names each code's file and its own frame there;
        # the rest reads as one run over the whole capture.
        errors_at = out.index("MEGACO errors,"), expected.index("MEGACO errors,")
        peers_at = out.index("MEGACO peers,"), expected.index("MEGACO peers,")
        self.assertEqual(out[:errors_at[0]], expected[:errors_at[1]])
        self.assertEqual(out[peers_at[0]:], expected[peers_at[1]:])
        part = lambda n: os.path.join(self.parts, f"part-{n:02d}.pcap")
        self.assertEqual(out[errors_at[0]:peers_at[0]].splitlines()[3:], [
            "Code  Meaning                                           Count  First frame  File",
            f"430   Unknown TerminationID                                 8           18  {part(0)}",
            f"431   No TertminationID matched a Wildcard                  4            8  {part(0)}",
            f"432   Out of TerminationIDs or no TerminationID ava...      1           24  {part(5)}",
            ""])
        # And it is what mgdump --merge-stats prints over the files' statistics.
        with tempfile.TemporaryDirectory() as folder:
            stats = []
            for index, capture in enumerate(self.files):
                stats.append(os.path.join(folder, f"{index}.json"))
                mgdump("-q", "-r", capture, *STATISTICS, "--stats-json", stats[-1])
            self.assertEqual(out, mgdump("--merge-stats", *stats, *STATISTICS))

    def test_the_json_merge_counts_what_one_run_counts(self):
        with tempfile.TemporaryDirectory() as folder:
            stats = os.path.join(folder, "whole.json")
            mgdump("-q", "-r", self.whole, *STATISTICS, "--stats-json", stats)
            with open(stats) as stream:
                whole = json.load(stream)
        # The files given in a scrambled order are still put in capture order.
        status, out, err = cluster("--json", *reversed(self.files))
        self.assertEqual(status, 0, err)
        merged = json.loads(out)
        self.assertEqual(without_settled(merged["srt"]["rows"]), without_settled(whole["srt"]["rows"]))
        self.assertEqual(without_settled(merged["peers"]["rows"]), without_settled(whole["peers"]["rows"]))
        self.assertEqual(merged["peers"]["unmatched"], whole["peers"]["unmatched"])
        self.assertEqual([(r["code"], r["count"]) for r in merged["errors"]["rows"]],
                         [(r["code"], r["count"]) for r in whole["errors"]["rows"]])

    def test_a_damaged_file_is_reported_and_the_others_still_count(self):
        with tempfile.TemporaryDirectory() as folder:
            good = captures.Traffic()
            good.send(0, captures.CONTROLLER, captures.GATEWAYS[0], captures.request(5, "Add", "A1"))
            good.send(12, captures.GATEWAYS[0], captures.CONTROLLER, captures.reply(5, "Add", "A1"))
            good.write(os.path.join(folder, "good.pcap"))
            # Not a capture at all: mgdump reads nothing and writes no statistics.
            damaged = os.path.join(folder, "damaged.pcap")
            with open(damaged, "wb") as stream:
                stream.write(b"not a capture, though named like one\n")
            status, out, err = cluster("-z", "megaco,srt", os.path.join(folder, "good.pcap"), damaged)
        self.assertEqual(status, 1)
        self.assertIn(f"mgdump-cluster: {damaged}: ", err)
        self.assertIn("1 of 2 files failed", err)
        self.assertIn("\nAdd ", out)

    def test_a_capture_cut_short_counts_what_was_read_and_is_named(self):
        with tempfile.TemporaryDirectory() as folder:
            whole = os.path.join(folder, "whole.pcap")
            self.traffic.write(whole)
            with open(whole, "rb") as stream:
                data = stream.read()
            cut = os.path.join(folder, "cut.pcap")
            with open(cut, "wb") as stream:
                stream.write(data[:len(data) // 2 + 7])
            read = mgdump_status("-q", "-r", cut, "-z", "megaco,srt")
            status, out, err = cluster("-z", "megaco,srt", cut)
        self.assertEqual(status, 1)
        self.assertEqual(out, read.stdout)
        self.assertIn("Total ", out)
        self.assertEqual(err, f"mgdump-cluster: {cut}: {read.stderr.splitlines()[-1][len('mgdump: '):]}; its "
                              "statistics count what was read before that\n"
                              "mgdump-cluster: 1 of 1 files were cut short\n")

    def test_a_copy_of_a_rotated_file_is_named_and_counted_once(self):
        with tempfile.TemporaryDirectory() as folder:
            files = self.traffic.write_cut(folder, [30_000 * i + 1_100 for i in range(1, 8)])
            copy = os.path.join(folder, "zz-copy-of-part-03.pcap")  # read after the original
            shutil.copyfile(files[3], copy)
            status, out, err = cluster(*STATISTICS, folder)
        self.assertEqual(status, 0, err)
        self.assertEqual(err, f"mgdump-cluster: {copy}: the same statistics as {files[3]} (a copy of the same "
                              "capture?); counted once\n")
        expected = mgdump("-q", "-r", self.whole, *STATISTICS)
        self.assertEqual(out[:out.index("MEGACO errors,")], expected[:expected.index("MEGACO errors,")])

    def test_a_tampered_statistics_file_is_refused_by_name_and_the_others_count(self):
        with tempfile.TemporaryDirectory() as folder:
            # An mgdump whose statistics of one capture say version 99.
            wrapper = os.path.join(folder, "mgdump")
            with open(wrapper, "w") as stream:
                stream.write(f"#!/bin/sh\n{MGDUMP} \"$@\" || exit $?\n"
                             "case \"$*\" in *part-02*) for last; do :; done; "
                             "sed -i 's/\"version\": 2/\"version\": 99/' \"$last\";; esac\n")
            os.chmod(wrapper, 0o755)
            status, out, err = cluster("-z", "megaco,srt", self.parts, program=wrapper)
        self.assertEqual(status, 1)
        self.assertEqual(err,
                         f"mgdump-cluster: {self.files[2]}: version: unsupported version 99 (this mgdump reads "
                         "version 2); not counted\n"
                         "mgdump-cluster: 1 of 8 files not counted; the statistics cover the other 7\n")
        self.assertIn("\nTotal ", out)

    def test_an_existing_cluster_is_used_when_named(self):
        import logging
        from distributed import LocalCluster

        with LocalCluster(n_workers=1, threads_per_worker=1, processes=True, dashboard_address=None,
                          silence_logs=logging.ERROR) as existing:
            out, err = io.StringIO(), io.StringIO()
            with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
                status = cli.main(["--scheduler", existing.scheduler_address, "--mgdump", MGDUMP,
                                   "--progress", "never", "-z", "megaco,srt", self.whole])
        self.assertEqual(status, 0, err.getvalue())
        self.assertEqual(out.getvalue(), mgdump("-q", "-r", self.whole, "-z", "megaco,srt"))

    def test_a_worker_without_mgdump_is_named_before_any_file_is_read(self):
        status, out, err = cluster("--mgdump", "/nonexistent/mgdump", self.whole)
        self.assertEqual(status, 1)
        self.assertRegex(err, r"worker tcp://[0-9.:]+ cannot run mgdump: .*/nonexistent/mgdump: not found")
        self.assertEqual(out, "")


if __name__ == "__main__":
    unittest.main()
