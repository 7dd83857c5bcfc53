"""The merge without a cluster: histograms, and transactions cut by a file rotation."""
import random
import unittest

from mgdump_cluster import merge
from mgdump_cluster.histogram import Histogram, bounds, index_of

MS = 1_000_000


class HistogramTest(unittest.TestCase):
    def test_every_value_lies_in_its_bucket_within_one_percent(self):
        for value in [0, 1, 127, 128, 255, 256, 257, 1000, 12_345_678, 2**40 + 12345]:
            lower, width = bounds(index_of(value))
            self.assertLessEqual(lower, value)
            self.assertLess(value, lower + width)
            self.assertLessEqual(width - 1, max(lower, 1) / 128)

    def test_two_halves_add_up_to_the_whole(self):
        values = [random.Random(7).randrange(1, 5_000 * MS) for _ in range(2000)]
        whole, first, second = Histogram(), Histogram(), Histogram()
        for i, value in enumerate(values):
            whole.add(value)
            (first if i % 3 else second).add(value)
        first.merge(second)
        self.assertEqual(first.to_json(), whole.to_json())
        for percent in (50, 90, 99):
            self.assertEqual(first.percentile_ns(percent), whole.percentile_ns(percent))
            exact = sorted(values)[max(1, -(-percent * len(values) // 100)) - 1]
            self.assertLess(abs(whole.percentile_ns(percent) - exact), exact / 100)

    def test_a_sample_taken_out_leaves_the_histogram_without_it(self):
        histogram = Histogram()
        for value in (5 * MS, 7 * MS, 9 * MS):
            histogram.add(value)
        histogram.remove(7 * MS)
        expected = Histogram()
        for value in (5 * MS, 9 * MS):
            expected.add(value)
        self.assertEqual(histogram.buckets, expected.buckets)
        self.assertEqual((histogram.count, histogram.sum_ns), (2, 14 * MS))
        with self.assertRaises(ValueError):
            histogram.remove(7 * MS)


def endpoint(address, port=2944):
    return {"address": address, "port": port}


KEY = {"requester": endpoint("192.0.2.10"), "responder": endpoint("198.51.100.20"), "transport": "udp", "id": 7}


def t(seconds):
    return f"{1_767_225_600 + seconds:.9f}"


def histogram(*values_ms):
    h = Histogram()
    for value in values_ms:
        h.add(int(value * MS))
    return h.to_json()


def row(requests=0, replies=0, errors=0, unanswered=0, retransmissions=0, pendings=0, times=()):
    return {"requests": requests, "replies": replies, "errors": errors, "unanswered": unanswered,
            "retransmissions": retransmissions, "pendings": pendings, "response_time": histogram(*times)}


def file_stats(first, last, srt_rows, peers_rows, unmatched, held=(), window_requests=(), window_unmatched=(),
               error_rows=()):
    total = merge.Row()
    for r in srt_rows:
        total.add(merge.Row(r))
    return {
        "version": 1, "source": "x.pcap", "window_seconds": 30,
        "capture": {"first_time": t(first), "last_time": t(last), "frames": 1, "nanosecond_precision": False},
        "srt": {"filter": None, "rows": list(srt_rows), "total": total.to_json()},
        "errors": {"filter": None, "rows": list(error_rows)},
        "peers": {"filter": None,
                  "rows": [dict(requester=KEY["requester"], responder=KEY["responder"], transport="udp", **r)
                           for r in peers_rows],
                  "unmatched": unmatched},
        "held": list(held), "first_window": {"requests": list(window_requests), "unmatched": list(window_unmatched)},
    }


def held(first, last, command="Add", copies=1, reply=None):
    return {"key": KEY, "command": command, "first_frame": 1, "first_time": t(first), "last_time": t(last),
            "copies": copies, "pendings": 0, "reply": reply}


class RotationTest(unittest.TestCase):
    def merged(self, a, b):
        return merge.merge_files([("point", "a.pcap", a), ("point", "b.pcap", b)])

    def test_a_reply_in_the_next_file_answers_the_request_held_open(self):
        a = file_stats(0, 10, [dict(command="Add", **row(requests=1, unanswered=1))], [row(requests=1, unanswered=1)],
                       {"replies": 0, "pendings": 0}, held=[held(9.5, 9.5)])
        b = file_stats(10.2, 12, [], [], {"replies": 1, "pendings": 1},
                       window_unmatched=[{"key": KEY, "kind": "pending", "frame": 1, "time": t(10.2), "error_codes": []},
                                         {"key": KEY, "kind": "reply", "frame": 2, "time": t(10.5),
                                          "error_codes": ["430"]}])
        result = self.merged(a, b)
        (add,) = result["srt"]["rows"]
        self.assertEqual({k: add[k] for k in merge.COUNTS},
                         {"requests": 1, "replies": 1, "errors": 1, "unanswered": 0, "retransmissions": 0,
                          "pendings": 1})
        self.assertEqual(add["response_time"]["sum_ns"], 1000 * MS)
        self.assertEqual(add["response_time"]["min_ns"], 1000 * MS)
        self.assertEqual(result["peers"]["unmatched"], {"replies": 0, "pendings": 0})
        self.assertEqual([(r["code"], r["count"]) for r in result["errors"]["rows"]], [("430", 1)])

    def test_a_copy_in_the_next_file_is_a_retransmission_timed_from_the_first_copy(self):
        a = file_stats(0, 10, [dict(command="Modify", **row(requests=1, unanswered=1))],
                       [row(requests=1, unanswered=1)], {"replies": 0, "pendings": 0}, held=[held(9, 9, "Modify")])
        copy = held(11, 12, "Modify", reply={"frame": 2, "time": t(12), "copies": 1, "error_codes": []})
        b = file_stats(11, 12, [dict(command="Modify", **row(requests=1, replies=1, times=[1000]))],
                       [row(requests=1, replies=1, times=[1000])], {"replies": 0, "pendings": 0},
                       held=[copy], window_requests=[copy])
        result = self.merged(a, b)
        (modify,) = result["srt"]["rows"]
        self.assertEqual((modify["requests"], modify["replies"], modify["unanswered"], modify["retransmissions"]),
                         (1, 1, 0, 1))
        self.assertEqual((modify["response_time"]["count"], modify["response_time"]["max_ns"]), (1, 3000 * MS))
        self.assertEqual([h["first_time"] for h in result["held"]], [t(9)])

    def test_a_request_older_than_the_window_stays_unanswered(self):
        a = file_stats(0, 10, [dict(command="Add", **row(requests=1, unanswered=1))], [row(requests=1, unanswered=1)],
                       {"replies": 0, "pendings": 0}, held=[held(1, 1)])
        b = file_stats(40, 41, [], [], {"replies": 1, "pendings": 0},
                       window_unmatched=[{"key": KEY, "kind": "reply", "frame": 1, "time": t(40), "error_codes": []}])
        result = self.merged(a, b)
        self.assertEqual(result["srt"]["rows"][0]["unanswered"], 1)
        self.assertEqual(result["peers"]["unmatched"]["replies"], 1)

    def test_different_windows_are_refused(self):
        a = file_stats(0, 1, [], [], {"replies": 0, "pendings": 0})
        b = dict(file_stats(2, 3, [], [], {"replies": 0, "pendings": 0}), window_seconds=10)
        with self.assertRaisesRegex(merge.MergeError, "analysis-window"):
            self.merged(a, b)


if __name__ == "__main__":
    unittest.main()
