"""mgdump --transactions read back as data tools read it: Python's csv,
json, and pandas, against what the capture was built to hold."""
import csv
import json
import os
import subprocess
import tempfile
import unittest

from . import captures

MGDUMP = os.environ.get("MGDUMP", "mgdump")
CONTROLLER, GATEWAY = captures.CONTROLLER, captures.GATEWAYS[0]
START = captures.START


def request(transaction, command, termination, context):
    return captures.request(transaction, command, termination).replace("Context = -", f"Context = {context}")


def exchange():
    """An answered Add sent twice and answered twice, a Modify answered with
    an error after a Pending, and a Notify never answered."""
    traffic = captures.Traffic()
    traffic.send(0, CONTROLLER, GATEWAY, request(1, "Add", "A1", "$"))
    traffic.send(500, CONTROLLER, GATEWAY, request(1, "Add", "A1", "$"))
    traffic.send(812.5, GATEWAY, CONTROLLER, captures.reply(1, "Add", "A1"))
    traffic.send(900, GATEWAY, CONTROLLER, captures.reply(1, "Add", "A1"))
    traffic.send(1000, CONTROLLER, GATEWAY, request(2, "Modify", "A1", "5001"))
    traffic.send(1100, GATEWAY, CONTROLLER, captures.pending(2))
    traffic.send(1250, GATEWAY, CONTROLLER, captures.reply(2, "Modify", "A1", error=430))
    traffic.send(2000, CONTROLLER, GATEWAY, request(3, "Notify", "A2", "5001"))
    return traffic


def row(transaction_id, commands, contexts, terminations, request_frame, request_ms, reply_frame, reply_ms, pendings,
        request_retransmissions, reply_retransmissions, codes, result):
    seconds = lambda ms: None if ms is None else f"{START + ms / 1000:.6f}"
    return {
        "requester_address": CONTROLLER[0], "requester_port": CONTROLLER[1], "requester_mid": "[192.0.2.10]:2944",
        "responder_address": GATEWAY[0], "responder_port": GATEWAY[1],
        "responder_mid": "[198.51.100.20]:2944" if reply_frame else "",
        "transport": "udp", "transaction_id": transaction_id, "commands": commands, "contexts": contexts,
        "termination_ids": terminations, "request_frame": request_frame, "request_time": seconds(request_ms),
        "reply_frame": reply_frame, "reply_time": seconds(reply_ms),
        "response_time": None if reply_ms is None else f"{(reply_ms - request_ms) / 1000:.6f}",
        "pendings": pendings, "request_retransmissions": request_retransmissions,
        "reply_retransmissions": reply_retransmissions, "error_codes": codes, "result": result}


EXPECTED = [
    row(1, ["Add"], ["$"], ["A1"], 1, 0, 3, 812.5, 0, 1, 1, [], "answered"),
    row(2, ["Modify"], ["5001"], ["A1"], 5, 1000, 7, 1250, 1, 0, 0, ["430"], "error"),
    row(3, ["Notify"], ["5001"], ["A2"], 8, 2000, None, None, 0, 0, 0, [], "unanswered"),
]
LISTS = ("commands", "contexts", "termination_ids", "error_codes")
NUMBERS = ("requester_port", "responder_port", "transaction_id", "request_frame", "reply_frame", "pendings",
           "request_retransmissions", "reply_retransmissions")


class TransactionsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory(prefix="mgdump-transactions-test-")
        cls.capture = os.path.join(cls.folder.name, "exchange.pcap")
        exchange().write(cls.capture)

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def written(self, name, *extra):
        path = os.path.join(self.folder.name, name)
        subprocess.run([MGDUMP, "-q", "-r", self.capture, "--transactions", path, *extra], check=True)
        return path

    def test_csv_reads_back_as_the_transactions_of_the_capture(self):
        with open(self.written("t.csv"), newline="") as stream:
            rows = list(csv.DictReader(stream))
        self.assertEqual(list(rows[0]), list(EXPECTED[0]))
        decoded = []
        for r in rows:
            item = {}
            for name, value in r.items():
                if name in LISTS:
                    item[name] = value.split(" ") if value else []
                elif name in NUMBERS:
                    item[name] = int(value) if value else None
                else:
                    item[name] = value or (None if name.endswith("_time") else "")
            decoded.append(item)
        self.assertEqual(decoded, EXPECTED)

    def test_json_lines_hold_the_same_rows_with_types(self):
        with open(self.written("t.jsonl")) as stream:
            rows = [json.loads(line) for line in stream]
        for r in rows:
            for name in ("request_time", "reply_time", "response_time"):
                r[name] = None if r[name] is None else f"{r[name]:.6f}"
        self.assertEqual(rows, EXPECTED)

    def test_the_rows_add_up_to_the_statistics_file(self):
        stats = os.path.join(self.folder.name, "stats.json")
        table = self.written("u.csv", "--stats-json", stats)
        with open(stats) as stream:
            total = json.load(stream)["srt"]["total"]
        import pandas

        frame = pandas.read_csv(table)
        self.assertEqual(len(frame), total["requests"])
        self.assertEqual(int(frame["reply_frame"].notna().sum()), total["replies"])
        self.assertEqual(int((frame["result"] == "error").sum()), total["errors"])
        self.assertEqual(int((frame["result"] == "unanswered").sum()), total["unanswered"])
        self.assertEqual(int(frame["pendings"].sum()), total["pendings"])
        for column in ("request_retransmissions", "reply_retransmissions"):
            self.assertEqual(int(frame[column].sum()), total[column])
        self.assertEqual(int(round(frame["response_time"].sum() * 1e9)), total["response_time"]["sum_ns"])


if __name__ == "__main__":
    unittest.main()
