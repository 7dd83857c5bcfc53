"""Adds up the statistics JSON of many mgdump runs exactly (docs/stats-json.md).

Files of different capture points add count by count. Files of one capture
point are folded in capture order, and what the earlier file still held at
its end is matched against the later file's first window, so that a
transaction cut by a file rotation counts once, with its right response time.

Cross-file matching applies to the statistics without a display filter of
their own: a filtered statistic counts only what passed its filter, which the
held transactions do not record, so filtered statistics add count by count.
"""
import copy

from .histogram import Histogram

COMMANDS = ("Add", "Modify", "Subtract", "Move", "AuditValue", "AuditCapability", "Notify",
            "ServiceChange", "other")
COUNTS = ("requests", "replies", "errors", "unanswered", "retransmissions", "pendings")
KINDS = ("srt", "errors", "peers")


class MergeError(Exception):
    pass


def parse_time(text):
    """A time stamp string as integer nanoseconds (exact)."""
    if text is None:
        return None
    seconds, _, fraction = str(text).partition(".")
    fraction = (fraction + "000000000")[:9]
    sign = -1 if seconds.startswith("-") else 1
    return int(seconds) * 1_000_000_000 + sign * int(fraction)


def format_time(ns):
    if ns is None:
        return None
    # One sign for the whole, as mgdump writes it and parse_time reads it.
    seconds, fraction = divmod(abs(ns), 1_000_000_000)
    return f"{'-' if ns < 0 else ''}{seconds}.{fraction:09d}"


def endpoint_key(endpoint):
    return (endpoint["address"], int(endpoint["port"]))


def transaction_key(key):
    return (endpoint_key(key["requester"]), endpoint_key(key["responder"]), key["transport"], int(key["id"]))


def peer_key(requester, responder, transport):
    return (endpoint_key(requester), endpoint_key(responder), transport)


class Row:
    """One line of counts with its response-time histogram."""

    def __init__(self, data=None):
        data = data or {}
        self.counts = {name: int(data.get(name, 0)) for name in COUNTS}
        self.histogram = Histogram.from_json(data.get("response_time", {}))

    def add(self, other):
        for name in COUNTS:
            self.counts[name] += other.counts[name]
        self.histogram.merge(other.histogram)

    def empty(self):
        return not any(self.counts.values()) and not self.histogram.count

    def to_json(self):
        data = dict(self.counts)
        data["response_time"] = self.histogram.to_json()
        return data


class Statistic:
    """One -z statistic (with its filter) of one file or of a merge."""

    def __init__(self, kind, data, source):
        self.kind = kind
        self.filter = data.get("filter")
        self.rows = {}
        self.unmatched = {"replies": 0, "pendings": 0}
        for row in data.get("rows", []):
            if kind == "srt":
                self.rows[row["command"]] = Row(row)
            elif kind == "peers":
                key = peer_key(row["requester"], row["responder"], row["transport"])
                self.rows[key] = Row(row)
            else:
                self.rows[str(row["code"])] = {
                    "code": str(row["code"]), "meaning": row.get("meaning", ""), "count": int(row["count"]),
                    "first_frame": row.get("first_frame"), "first_time": parse_time(row.get("first_time")),
                    "first_source": source, "source_frame": row.get("first_frame")}
        if kind == "peers":
            unmatched = data.get("unmatched", {})
            self.unmatched = {"replies": int(unmatched.get("replies", 0)),
                              "pendings": int(unmatched.get("pendings", 0))}

    def add(self, other):
        if other.filter != self.filter:
            raise MergeError(f"-z {self.kind} was given different filters in different files")
        for key, row in other.rows.items():
            if self.kind == "errors":
                mine = self.rows.get(key)
                if mine is None:
                    self.rows[key] = dict(row)
                    continue
                mine["count"] += row["count"]
                mine["meaning"] = mine["meaning"] or row["meaning"]
                if row["first_time"] is not None and (mine["first_time"] is None or row["first_time"] < mine["first_time"]):
                    mine.update(first_frame=row["first_frame"], first_time=row["first_time"],
                                first_source=row["first_source"], source_frame=row["source_frame"])
            elif key in self.rows:
                self.rows[key].add(row)
            else:
                self.rows[key] = copy.deepcopy(row)
        for name in self.unmatched:
            self.unmatched[name] += other.unmatched[name]

    def to_json(self):
        data = {"filter": self.filter}
        if self.kind == "srt":
            rows = [dict(command=name, **self.rows[name].to_json())
                    for name in COMMANDS if name in self.rows and not self.rows[name].empty()]
            data["rows"] = rows
            data["total"] = self.total().to_json()
        elif self.kind == "peers":
            rows = []
            for key in sorted(self.rows):
                if self.rows[key].empty():
                    continue
                (requester, responder, transport) = key
                rows.append(dict(requester={"address": requester[0], "port": requester[1]},
                                 responder={"address": responder[0], "port": responder[1]},
                                 transport=transport, **self.rows[key].to_json()))
            data["rows"] = rows
            data["unmatched"] = dict(self.unmatched)
        else:
            data["rows"] = [{"code": row["code"], "meaning": row["meaning"], "count": row["count"],
                             "first_frame": row["first_frame"], "first_time": format_time(row["first_time"]),
                             "first_source": row["first_source"], "first_frame_in_source": row["source_frame"]}
                            for _, row in sorted(self.rows.items(), key=lambda item: _code_order(item[0]))
                            if row["count"] > 0]
        return data

    def total(self):
        total = Row()
        for name in COMMANDS:
            if name in self.rows:
                total.add(self.rows[name])
        return total


def _code_order(code):
    return (0, int(code), code) if code.isdigit() else (1, 0, code)


class Held:
    """A transaction a file still remembered at its end (or one of its first window)."""

    def __init__(self, data):
        self.key = transaction_key(data["key"])
        self.key_json = data["key"]
        self.command = data.get("command", "other")
        self.first_frame = data.get("first_frame")
        self.first_time = parse_time(data["first_time"])
        self.last_time = parse_time(data.get("last_time", data["first_time"]))
        self.copies = int(data.get("copies", 1))
        self.pendings = int(data.get("pendings", 0))
        reply = data.get("reply")
        self.reply = None if reply is None else {
            "frame": reply.get("frame"), "time": parse_time(reply["time"]),
            "copies": int(reply.get("copies", 1)), "error_codes": [str(c) for c in reply.get("error_codes", [])]}

    def to_json(self):
        data = {"key": self.key_json, "command": self.command, "first_frame": self.first_frame,
                "first_time": format_time(self.first_time), "last_time": format_time(self.last_time),
                "copies": self.copies, "pendings": self.pendings, "reply": None}
        if self.reply:
            data["reply"] = dict(self.reply, time=format_time(self.reply["time"]))
        return data


class FileStatistics:
    """The statistics of one file, or of several merged, in a form that merges."""

    def __init__(self, data, source):
        self.sources = [source]
        capture = data.get("capture", {})
        self.first_time = parse_time(capture.get("first_time"))
        self.last_time = parse_time(capture.get("last_time"))
        self.frames = int(capture.get("frames", 0))
        # Every frame of the file, messages or not: frame numbers of a later
        # file of the same link count on from it. Unknown in older files.
        self.frames_read = capture.get("frames_read")
        self.nanosecond = bool(capture.get("nanosecond_precision", False))
        self.window_ns = int(round(float(data.get("window_seconds", 30)) * 1_000_000_000))
        self.window_seconds = data.get("window_seconds", 30)
        self.statistics = {}
        for kind in KINDS:
            if kind in data:
                objects = data[kind] if isinstance(data[kind], list) else [data[kind]]
                self.statistics[kind] = [Statistic(kind, obj, source) for obj in objects]
        self.held = [Held(item) for item in data.get("held", [])]
        window = data.get("first_window", {})
        self.first_requests = [Held(item) for item in window.get("requests", [])]
        self.first_unmatched = [dict(item, key=transaction_key(item["key"]), time=parse_time(item["time"]),
                                     error_codes=[str(c) for c in item.get("error_codes", [])])
                                for item in window.get("unmatched", [])]

    def unfiltered(self, kind):
        for statistic in self.statistics.get(kind, []):
            if statistic.filter is None:
                return statistic
        return None

    def to_json(self):
        data = {
            "version": 1,
            "sources": list(self.sources),
            "capture": {"first_time": format_time(self.first_time), "last_time": format_time(self.last_time),
                        "frames": self.frames, "frames_read": self.frames_read,
                        "nanosecond_precision": self.nanosecond},
            "window_seconds": self.window_seconds,
            "histogram": {"unit": "ns", "sub_buckets": 128},
        }
        for kind in KINDS:
            if kind in self.statistics:
                objects = [statistic.to_json() for statistic in self.statistics[kind]]
                data[kind] = objects[0] if len(objects) == 1 else objects
        data["held"] = [held.to_json() for held in self.held]
        return data


def _check_same_shape(a, b):
    if a.window_ns != b.window_ns:
        raise MergeError("files analysed with different --analysis-window values cannot be merged")
    for kind in KINDS:
        mine = [s.filter for s in a.statistics.get(kind, [])]
        theirs = [s.filter for s in b.statistics.get(kind, [])]
        if mine != theirs:
            raise MergeError("files hold different statistics (-z options); give every file the same ones")


def _add_plainly(a, b):
    _check_same_shape(a, b)
    for kind, objects in b.statistics.items():
        for mine, theirs in zip(a.statistics[kind], objects):
            mine.add(theirs)
    a.frames += b.frames
    a.nanosecond = a.nanosecond or b.nanosecond
    a.sources += b.sources
    if b.first_time is not None and (a.first_time is None or b.first_time < a.first_time):
        a.first_time = b.first_time
    if b.last_time is not None and (a.last_time is None or b.last_time > a.last_time):
        a.last_time = b.last_time


class _Extremes:
    """Min and max of one histogram while a merge moves samples about."""

    def __init__(self):
        self.low = {}
        self.high = {}

    def note(self, row_id, low, high):
        if low is not None:
            self.low[row_id] = low if row_id not in self.low else min(self.low[row_id], low)
        if high is not None:
            self.high[row_id] = high if row_id not in self.high else max(self.high[row_id], high)


def _follow(a, b):
    """Folds b, the next file of a's capture point, into a (docs/stats-json.md)."""
    srt_a, srt_b = a.unfiltered("srt"), b.unfiltered("srt")
    peers_a, peers_b = a.unfiltered("peers"), b.unfiltered("peers")
    errors_a, errors_b = a.unfiltered("errors"), b.unfiltered("errors")
    window = a.window_ns

    # Extremes the merge keeps: everything of a, b's settled samples; the
    # samples of b's first window are added back below unless absorbed.
    extremes = _Extremes()
    for statistic, other in ((srt_a, srt_b), (peers_a, peers_b)):
        if statistic is None:
            continue
        for key, row in statistic.rows.items():
            extremes.note((statistic.kind, key), row.histogram.min_ns, row.histogram.max_ns)
        for key, row in other.rows.items():
            extremes.note((other.kind, key), row.histogram.settled_min_ns, row.histogram.settled_max_ns)

    # Frame numbers of b count on from a's, as in one capture of the link.
    counted = a.frames_read is not None and b.frames_read is not None
    offset = a.frames_read if counted else 0
    if errors_b is not None:
        for row in errors_b.rows.values():
            if row["first_frame"] is not None:
                row["first_frame"] += offset

    _add_plainly(a, b)
    a.frames_read = a.frames_read + b.frames_read if counted else None
    codes_meaning = {}
    if errors_a is not None:
        codes_meaning = {code: row["meaning"] for code, row in errors_a.rows.items()}

    def rows_of(command, key):
        found = []
        if srt_a is not None:
            found.append((("srt", command), srt_a.rows.setdefault(command, Row())))
        if peers_a is not None:
            found.append((("peers", key[:3]), peers_a.rows.setdefault(key[:3], Row())))
        return found

    def change_errors(codes, delta, frame=None, time=None, source=None):
        if errors_a is None:
            return
        for code in codes:
            row = errors_a.rows.get(code)
            if row is None:
                row = errors_a.rows[code] = {"code": code, "meaning": codes_meaning.get(code, ""), "count": 0,
                                             "first_frame": None, "first_time": None, "first_source": None,
                                             "source_frame": None}
            row["count"] += delta
            if delta > 0 and time is not None and (row["first_time"] is None or time < row["first_time"]):
                row.update(first_frame=frame + offset if frame is not None else None, first_time=time,
                           first_source=source, source_frame=frame)

    def give_reply(transaction, reply, source):
        for row_id, row in rows_of(transaction.command, transaction.key):
            row.counts["unanswered"] -= 1
            row.counts["replies"] += 1
            sample = reply["time"] - transaction.first_time
            row.histogram.add(sample, settled=False)
            extremes.note(row_id, sample, sample)
            if reply["error_codes"]:
                row.counts["errors"] += 1
            row.counts["retransmissions"] += reply["copies"] - 1
        change_errors(reply["error_codes"], +1, reply["frame"], reply["time"], source)
        transaction.reply = dict(reply)

    held = {transaction.key: transaction for transaction in a.held}
    source_b = b.sources[0]
    events = [(r.first_time, 0, i, r) for i, r in enumerate(b.first_requests)]
    events += [(u["time"], 1, i, u) for i, u in enumerate(b.first_unmatched)]
    events.sort(key=lambda event: event[:3])
    absorbed = {}
    for time, kind, _, event in events:
        transaction = held.get(event.key if kind == 0 else event["key"])
        if transaction is None or time - transaction.last_time > window:
            if kind == 0 and event.reply:
                sample = event.reply["time"] - event.first_time
                for row_id, _ in rows_of(event.command, event.key):
                    extremes.note(row_id, sample, sample)
            continue
        if kind == 0:
            request = event
            # The later file counted the copy as a transaction of its own.
            for row_id, row in rows_of(request.command, request.key):
                row.counts["requests"] -= 1
                row.counts["retransmissions"] -= request.copies - 1
                row.counts["pendings"] -= request.pendings
                if request.reply:
                    row.counts["replies"] -= 1
                    row.histogram.remove(request.reply["time"] - request.first_time)
                    row.counts["errors"] -= 1 if request.reply["error_codes"] else 0
                    row.counts["retransmissions"] -= request.reply["copies"] - 1
                else:
                    row.counts["unanswered"] -= 1
            if request.reply:
                change_errors(request.reply["error_codes"], -1)
            # ... and it belongs to the transaction the earlier file held.
            for _, row in rows_of(transaction.command, transaction.key):
                row.counts["retransmissions"] += request.copies
                row.counts["pendings"] += request.pendings
                if request.reply and transaction.reply:
                    row.counts["retransmissions"] += request.reply["copies"]
            if request.reply and not transaction.reply:
                give_reply(transaction, request.reply, source_b)
            elif request.reply:
                transaction.reply["copies"] += request.reply["copies"]
            transaction.copies += request.copies
            transaction.pendings += request.pendings
            transaction.last_time = max(transaction.last_time, request.last_time)
            absorbed[(request.key, request.first_frame)] = transaction
        elif event["kind"] == "reply":
            if peers_a is not None:
                peers_a.unmatched["replies"] -= 1
            if transaction.reply is None:
                give_reply(transaction, {"frame": event.get("frame"), "time": time, "copies": 1,
                                         "error_codes": event["error_codes"]}, source_b)
            else:
                transaction.reply["copies"] += 1
                for _, row in rows_of(transaction.command, transaction.key):
                    row.counts["retransmissions"] += 1
            transaction.last_time = time
        else:
            if peers_a is not None:
                peers_a.unmatched["pendings"] -= 1
            for _, row in rows_of(transaction.command, transaction.key):
                row.counts["pendings"] += 1
            transaction.pendings += 1
            transaction.last_time = time

    for statistic in (srt_a, peers_a):
        if statistic is None:
            continue
        for key, row in statistic.rows.items():
            row_id = (statistic.kind, key)
            row.histogram.min_ns = extremes.low.get(row_id) if row.histogram.count else None
            row.histogram.max_ns = extremes.high.get(row_id) if row.histogram.count else None
            row.histogram.settled_min_ns = row.histogram.min_ns
            row.histogram.settled_max_ns = row.histogram.max_ns

    merged_held = [absorbed.get((t.key, t.first_frame), t) for t in b.held]
    in_b = {t.key for t in merged_held}
    carried = [t for t in a.held if t.key not in in_b and b.last_time is not None
               and b.last_time - t.last_time <= window]
    a.held = sorted(carried + merged_held, key=lambda t: t.first_time)


def merge_files(files):
    """files: (capture point, source name, statistics JSON) triples; the merge as JSON."""
    points = {}
    for point, source, data in files:
        points.setdefault(point, []).append(FileStatistics(data, source))
    merged = None
    for point in sorted(points):
        chain = sorted(points[point], key=lambda f: (f.first_time is None, f.first_time or 0, f.sources[0]))
        folded = chain[0]
        for following in chain[1:]:
            _check_same_shape(folded, following)
            if following.first_time is None or folded.last_time is None:
                _add_plainly(folded, following)
                if folded.last_time is None:
                    folded.held = following.held
            else:
                _follow(folded, following)
        if merged is None:
            merged = folded
        else:
            _add_plainly(merged, folded)
            merged.held += folded.held
    if merged is None:
        return {"version": 1, "sources": [], "capture": {"first_time": None, "last_time": None, "frames": 0}}
    result = merged.to_json()
    result["files"] = len(files)
    return result
