"""The merged statistics as mgdump prints its -z tables: the same titles,
columns, widths and rounding, so that a merge over many files reads like one
mgdump run over all of them."""
import time

from .histogram import Histogram
from .merge import COMMANDS, parse_time

LINE_WIDTH = 80


def terminal_safe(text):
    """Bytes outside printable ASCII from a capture reach the terminal as \\xHH."""
    out = []
    for byte in text.encode("utf-8", "surrogateescape"):
        out.append(chr(byte) if 0x20 <= byte < 0x7f else f"\\x{byte:02x}")
    return "".join(out)


def milliseconds_text(ns):
    micro = ns // 1000 + (1 if ns % 1000 >= 500 else 0)
    return f"{micro // 1000}.{micro % 1000:03d}"


def optional_ms(ns):
    return "-" if ns is None else milliseconds_text(ns)


def mean_ms(histogram):
    if not histogram.count:
        return "-"
    return milliseconds_text((histogram.sum_ns + histogram.count // 2) // histogram.count)


def capture_time_text(ns):
    seconds, fraction = divmod(ns, 1_000_000_000)
    parts = time.gmtime(seconds)
    return (f"{parts.tm_year:04d}-{parts.tm_mon:02d}-{parts.tm_mday:02d} "
            f"{parts.tm_hour:02d}:{parts.tm_min:02d}:{parts.tm_sec:02d}.{fraction // 1_000_000:03d}")


def span_text(capture):
    first, last = parse_time(capture.get("first_time")), parse_time(capture.get("last_time"))
    if first is None:
        return "no messages"
    first_text, last_text = capture_time_text(first), capture_time_text(last)
    if first_text[:10] == last_text[:10]:
        last_text = last_text[11:]
    return f"{first_text} to {last_text} UTC"


class Table:
    """Columns sized to their widest cell; the first `left` of them
    left-aligned (labels), the rest right (numbers); a line of its own takes
    no part in the widths."""

    def __init__(self, header, left=1):
        self.rows = [(list(header), False)]
        self.left = left
        self.left_last = False  # the last column left-aligned too

    def add(self, cells):
        self.rows.append((list(cells), False))

    def add_line(self, text):
        self.rows.append(([text], True))

    def render(self):
        widths = [0] * len(self.rows[0][0])
        for cells, whole in self.rows:
            if not whole:
                for i, cell in enumerate(cells):
                    widths[i] = max(widths[i], len(cell))
        lines = []
        for cells, whole in self.rows:
            line = ""
            for i, cell in enumerate(cells):
                if i:
                    line += "  "
                if whole:
                    line += cell
                elif i < self.left or (self.left_last and i == len(cells) - 1):
                    line += cell.ljust(widths[i])
                else:
                    line += cell.rjust(widths[i])
            lines.append(line.rstrip(" ") + "\n")
        return "".join(lines)


def _title(what, statistic, capture):
    text = f"MEGACO {what}, {span_text(capture)}\n"
    if statistic.get("filter"):
        text += "Filter: " + terminal_safe(statistic["filter"]) + "\n"
    return text


def _histogram(row):
    return Histogram.from_json(row.get("response_time", {}))


def render_srt(statistic, capture):
    total = statistic["total"]
    text = _title("service response time", statistic, capture)
    text += f"{total['requests']} requests (first copies); time from a request's first copy to its final reply\n\n"
    counts = Table(["Command", "Requests", "Replies", "Errors", "Unanswered", "Retrans", "Pendings"])
    times = Table(["Time (ms)", "Min", "Mean", "p50", "p90", "p99", "Max"])
    rows = [(row["command"], row) for row in statistic["rows"] if row["requests"]]
    rows.sort(key=lambda item: COMMANDS.index(item[0]) if item[0] in COMMANDS else len(COMMANDS))
    for name, row in rows + [("Total", total)]:
        counts.add([name] + [str(row[key]) for key in
                             ("requests", "replies", "errors", "unanswered", "retransmissions", "pendings")])
        h = _histogram(row)
        times.add([name, optional_ms(h.min_ns), mean_ms(h), optional_ms(h.percentile_ns(50)),
                   optional_ms(h.percentile_ns(90)), optional_ms(h.percentile_ns(99)), optional_ms(h.max_ns)])
    return text + counts.render() + "\n" + times.render()


def render_errors(statistic, capture):
    text = _title("errors", statistic, capture)
    text += "Error transactions by the codes of their final replies\n\n"
    rows = statistic["rows"]
    if not rows:
        return text + "No error replies.\n"
    # Frame numbers are each file's own; the file comes last, so that a long
    # path widens the line rather than squeezing the meaning.
    code_width = max([4] + [len(row["code"]) for row in rows])
    frame_width = max([11] + [len(str(row.get("first_frame_in_source", row["first_frame"]))) for row in rows])
    other = code_width + 2 + 2 + 5 + 2 + frame_width + 2 + 4
    meaning_width = LINE_WIDTH - other if LINE_WIDTH > other + 20 else 20
    table = Table(["Code", "Meaning", "Count", "First frame", "File"], left=2)
    table.left_last = True
    for row in rows:
        meaning = terminal_safe(row.get("meaning") or "-")
        if len(meaning) > meaning_width:
            meaning = meaning[:meaning_width - 3] + "..."
        first = str(row.get("first_frame_in_source", row["first_frame"]))
        table.add([terminal_safe(row["code"]), meaning, str(row["count"]), first,
                   terminal_safe(str(row.get("first_source") or "-"))])
    return text + table.render()


def endpoint_text(endpoint):
    address, port = endpoint["address"], endpoint["port"]
    return terminal_safe(f"[{address}]:{port}" if ":" in address else f"{address}:{port}")


PEER_ENDPOINT_WIDTH = 30


def short_endpoint_text(endpoint):
    text = endpoint_text(endpoint)
    if len(text) <= PEER_ENDPOINT_WIDTH:
        return text
    return "\u2026" + text[len(text) - (PEER_ENDPOINT_WIDTH - 1):]


def render_peers(statistic, capture):
    text = _title("peers", statistic, capture)
    text += ("Transactions by requester and responder; Retrans counts repeated requests and replies; "
             "times in ms\n\n")
    table = Table(["Requester -> Responder", "Transport", "Requests", "Replies", "Errors", "Unanswered", "Retrans",
                   "Pendings", "Mean", "p90", "p99", "Max"], left=2)
    for row in statistic["rows"]:
        h = _histogram(row)
        table.add([f"{short_endpoint_text(row['requester'])} -> {short_endpoint_text(row['responder'])}",
                   terminal_safe(row["transport"]), str(row["requests"]), str(row["replies"]), str(row["errors"]),
                   str(row["unanswered"]), str(row["retransmissions"]), str(row["pendings"]), mean_ms(h),
                   optional_ms(h.percentile_ns(90)), optional_ms(h.percentile_ns(99)), optional_ms(h.max_ns)])
    unmatched = statistic.get("unmatched", {})
    return (text + table.render() +
            f"Unmatched (no request seen): {unmatched.get('replies', 0)} replies, {unmatched.get('pendings', 0)} pendings\n")


RENDERERS = {"srt": render_srt, "errors": render_errors, "peers": render_peers}


def render(merged, order=None):
    """Every statistic of the merge, in the order given (kind names, as -z
    named them), separated by blank lines as mgdump separates its tables."""
    parts = []
    capture = merged.get("capture", {})
    for kind, index in order or [(kind, None) for kind in ("srt", "errors", "peers")]:
        objects = merged.get(kind)
        if objects is None:
            continue
        objects = objects if isinstance(objects, list) else [objects]
        for position, statistic in enumerate(objects):
            if index is None or index == position:
                parts.append(RENDERERS[kind](statistic, capture))
    return "\n".join(parts)
