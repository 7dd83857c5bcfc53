"""mgdump-cluster on a local Dask cluster of two workers, against one mgdump
run over the whole capture."""
import contextlib
import io
import json
import os
import subprocess
import tempfile
import unittest

from mgdump_cluster import cli

from . import captures

MGDUMP = os.environ.get("MGDUMP", "mgdump")
STATISTICS = ["-z", "megaco,srt", "-z", "megaco,errors", "-z", "megaco,peers"]


def mgdump(*arguments):
    return subprocess.run([MGDUMP, *arguments], capture_output=True, text=True, check=True).stdout


def cluster(*arguments):
    out, err = io.StringIO(), io.StringIO()
    with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
        status = cli.main(["--workers", "2", "--mgdump", MGDUMP, "--progress", "never", *arguments])
    return status, out.getvalue(), err.getvalue()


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
            damaged = os.path.join(folder, "damaged.pcap")
            with open(damaged, "wb") as stream:
                stream.write(captures.PCAP_HEADER + b"\x01\x00\x00\x00 not a record")
            status, out, err = cluster("-z", "megaco,srt", os.path.join(folder, "good.pcap"), damaged)
        self.assertEqual(status, 1)
        self.assertIn(f"mgdump-cluster: {damaged}: ", err)
        self.assertIn("1 of 2 files failed", err)
        self.assertIn("\nAdd ", out)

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
