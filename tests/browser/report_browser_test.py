#!/usr/bin/python3
"""Opens mgdump's HTML report in headless Chromium and checks what a person
would see: it loads cleanly and offline, the ladder has one arrow per
transaction, clicking an arrow shows its message, the narrowing box narrows,
text from the capture never runs, and the page is not blank.

Two reports: the sample capture, and a capture written here with requests,
replies, a pending, an error reply and a message carrying markup meant to run.

Drives the browser through the DevTools protocol (python3-websocket). Every
wait is bounded; the browser and the temporary directories go in all cases.

  /usr/bin/python3 tests/browser/report_browser_test.py --mgdump build/mgdump \
      --screenshot build/report-sample.png

Prints one line per check and ends with 'N passed, N failed'; exits 1 when a
check failed or the browser could not be driven.
"""

import argparse
import base64
import json
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib

import websocket

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
SAMPLE = os.path.join(REPO, "samples", "megaco_sample.pcap")
sys.path.insert(0, os.path.join(REPO, "tools"))
import pcap_frames  # noqa: E402  (the project's one builder of frames and captures)

STEP_TIMEOUT = 30  # seconds for any one wait: a launch, a command, a page load
WHOLE_RUN_TIMEOUT = 300
VIEWPORT = (1280, 900)


class Failure(Exception):
    pass


class OutOfTime(BaseException):
    """The whole run's bound: not caught by a single check."""


# ---------------------------------------------------------------- capture

def udp_frame(src, dst, payload, ident):
    """Ethernet, IPv4 and UDP around one message."""
    (src_ip, src_port), (dst_ip, dst_port) = src, dst
    packet = pcap_frames.ipv4(bytes(src_ip), bytes(dst_ip), 17, pcap_frames.udp(src_port, dst_port, payload), ident)
    return pcap_frames.ethernet(bytes.fromhex("00005e005301"), bytes.fromhex("00005e00530a"), 0x0800, packet)


# What a message of the built capture carries to try to run in the page.
INJECTED = "</script><img src=x onerror=alert(1)>"
INJECTED_FLAG = "</script><img src=x onerror=window.mgdumpInjected=1><script>window.mgdumpInjected=2</script>"

MGC = ([10, 0, 0, 1], 2944)
MG1 = ([10, 0, 0, 11], 2944)
MG2 = ([10, 0, 0, 12], 2944)
MG3 = ([10, 0, 0, 13], 2944)


def endpoint(side):
    return "%s:%d" % (".".join(map(str, side[0])), side[1])


def request(sender, tid, body):
    return "MEGACO/1 [%s]:%d Transaction=%d{%s}" % (".".join(map(str, sender[0])), sender[1], tid, body)


def reply(sender, tid, body):
    return "MEGACO/1 [%s]:%d Reply=%d{%s}" % (".".join(map(str, sender[0])), sender[1], tid, body)


CAFE = "caf\u00e9/1"  # a termination ID beyond ASCII, sent as UTF-8

# (seconds from the start, sender, receiver, message text): three gateways
# and one controller. MG2 fails most: two Adds answered with an error (failed
# call attempts), an error in its call, two requests never answered. MG1
# has one error and an Add never answered (a failed attempt too), MG3 none;
# two frames are captured out of order.
BUILT_MESSAGES = [
    (0.00, MGC, MG1, request(MGC, 1, "Context=${Add=line/1}")),
    (0.02, MG1, MGC, reply(MG1, 1, "Context=100{Add=line/1}")),
    (1.00, MGC, MG1, request(MGC, 2, "Context=100{Modify=line/1}")),
    (1.03, MG1, MGC, reply(MG1, 2, 'Context=100{Modify=line/1{Error=430{"' + INJECTED + '"}}}')),
    (2.00, MGC, MG2, request(MGC, 3, "Context=${Add=line/2}")),
    (2.05, MG2, MGC, reply(MG2, 3, 'Error=500{"Internal"}')),
    (3.00, MGC, MG2, request(MGC, 4, "Context=${Add=line/3}")),
    (3.10, MG2, MGC, reply(MG2, 4, 'Context=-{Add=line/3{Error=510{"No resources"}}}')),
    (4.00, MGC, MG2, request(MGC, 5, "Context=${Add=line/4}")),
    (4.02, MG2, MGC, reply(MG2, 5, "Context=200{Add=line/4}")),
    (5.00, MGC, MG2, request(MGC, 6, "Context=200{Modify=line/4}")),
    (5.10, MG2, MGC, reply(MG2, 6, "Context=200{Modify=line/4{Error=430}}")),
    (30.0, MGC, MG2, request(MGC, 7, "Context=200{Modify=line/4}")),
    (31.0, MGC, MG2, request(MGC, 8, "Context=200{Subtract=line/4}")),
    (40.0, MGC, MG3, request(MGC, 9, "Context=${Add=" + CAFE + "}")),
    (40.01, MG3, MGC, reply(MG3, 9, "Context=300{Add=" + CAFE + "}")),
    (41.0, MG3, MGC, request(MG3, 20, "Context=300{Notify=" + CAFE + "}")),
    (41.005, MGC, MG3, reply(MGC, 20, "Context=300{Notify=" + CAFE + "}")),
    (42.0, MGC, MG3, request(MGC, 10, "Context=300{Subtract=" + CAFE + "}")),
    (42.01, MG3, MGC, reply(MG3, 10, "Context=300{Subtract=" + CAFE + "}")),
    (50.0, MG3, MGC, reply(MG3, 99, 'Error=400{"' + INJECTED_FLAG + '"}')),
    (-0.25, MGC, MG3, request(MGC, 11, "Context=-{AuditValue=root{Audit{}}}")),
    (-0.24, MG3, MGC, reply(MG3, 11, "Context=-{AuditValue=root}")),
    (45.0, MGC, MG1, request(MGC, 12, "Context=${Add=line/9}")),
]
BUILT_ROWS = len(BUILT_MESSAGES)  # one transaction a message
# Narrowing by a transaction ID keeps its request and reply.
BUILT_NARROW = ("4", 2)
# Frames (1 = first) of the requests never answered.
BUILT_UNANSWERED = [13, 14, 24]
# Rows of the ladder that touch each gateway.
BUILT_LANE_ROWS = {endpoint(MG1): 5, endpoint(MG2): 10, endpoint(MG3): 9}


def write_built_capture(path):
    frames = []
    start = 1767225600 * 1000000  # 2026-01-01 00:00 UTC, in microseconds
    for index, (at, src, dst, text) in enumerate(BUILT_MESSAGES):
        micros = start + int(round(at * 1000000))
        frames.append((micros // 1000000, micros % 1000000, udp_frame(src, dst, text.encode(), 0x100 + index)))
    pcap_frames.write_pcap(path, frames)


# ------------------------------------------------------------ the browser

class Browser:
    """Headless Chromium in a fresh profile, driven over one DevTools socket."""

    def __init__(self, executable):
        self.profile = tempfile.mkdtemp(prefix="mgdump-browser-")
        args = [executable, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--remote-debugging-port=0", "--user-data-dir=" + self.profile,
                "--window-size=%d,%d" % VIEWPORT]
        # Chromium's sandbox cannot start as root; anyone else keeps it.
        if os.geteuid() == 0:
            args.append("--no-sandbox")
        self.log = open(os.path.join(self.profile, "chromium.log"), "wb")
        self.process = subprocess.Popen(args + ["about:blank"], stdin=subprocess.DEVNULL,
                                        stdout=self.log, stderr=subprocess.STDOUT,
                                        start_new_session=True)
        self.socket = None
        self.next_id = 0
        self.events = []
        try:
            self.socket = websocket.create_connection(self._endpoint(), timeout=STEP_TIMEOUT,
                                                      suppress_origin=True)
        except BaseException:
            self.close()
            raise

    def _endpoint(self):
        port_file = os.path.join(self.profile, "DevToolsActivePort")
        deadline = time.monotonic() + STEP_TIMEOUT
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise Failure("chromium exited with status %d before it listened:\n%s"
                              % (self.process.returncode, self._log_tail()))
            try:
                with open(port_file) as f:
                    lines = f.read().split("\n")
                if len(lines) >= 2 and lines[0].isdigit() and lines[1]:
                    return "ws://127.0.0.1:%s%s" % (lines[0], lines[1])
            except FileNotFoundError:
                pass
            time.sleep(0.05)
        raise Failure("chromium wrote no DevToolsActivePort within %d s:\n%s"
                      % (STEP_TIMEOUT, self._log_tail()))

    def _log_tail(self):
        self.log.flush()
        with open(self.log.name, "rb") as f:
            return f.read()[-2000:].decode(errors="replace")

    def _receive(self):
        try:
            return json.loads(self.socket.recv())
        except websocket.WebSocketTimeoutException:
            raise Failure("no word from chromium within %d s" % STEP_TIMEOUT) from None

    def _command(self, method, params, session):
        self.next_id += 1
        command = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            command["sessionId"] = session
        self.socket.send(json.dumps(command))
        return self.next_id

    def _keep(self, event):
        self.events.append(event)
        # A dialog stops the page's script until someone answers it: dismiss
        # it at once (the check on dialogs still sees the event).
        if event["method"] == "Page.javascriptDialogOpening":
            self._command("Page.handleJavaScriptDialog", {"accept": False}, event.get("sessionId"))

    def send(self, method, params=None, session=None):
        """One command; events that arrive meanwhile are kept for later."""
        wanted = self._command(method, params, session)
        deadline = time.monotonic() + STEP_TIMEOUT
        while time.monotonic() < deadline:
            message = self._receive()
            if message.get("id") == wanted:
                if "error" in message:
                    raise Failure("%s: %s" % (method, message["error"].get("message")))
                return message.get("result", {})
            if "method" in message:
                self._keep(message)
        raise Failure("%s: no answer within %d s" % (method, STEP_TIMEOUT))

    def wait_for_event(self, method, session):
        deadline = time.monotonic() + STEP_TIMEOUT
        while True:
            for event in self.events:
                if event["method"] == method and event.get("sessionId") == session:
                    return event
            if time.monotonic() >= deadline:
                raise Failure("no %s within %d s" % (method, STEP_TIMEOUT))
            message = self._receive()
            if "method" in message:
                self._keep(message)

    def close(self):
        try:
            if self.socket:
                try:
                    self.socket.settimeout(5)
                    self.socket.send(json.dumps({"id": 0, "method": "Browser.close"}))
                except Exception:
                    pass
                self.socket.close()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                pass
        finally:
            # The browser's own process group: its renderers and helpers go too.
            try:
                os.killpg(self.process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            if self.process.poll() is None:
                self.process.wait(timeout=10)
            self.log.close()
            shutil.rmtree(self.profile, ignore_errors=True)


class Page:
    """One tab, attached with its own session."""

    def __init__(self, browser, width=VIEWPORT[0]):
        self.browser = browser
        target = browser.send("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.session = browser.send("Target.attachToTarget",
                                    {"targetId": target, "flatten": True})["sessionId"]
        for domain in ("Page", "Runtime", "Log", "Network"):
            self.send(domain + ".enable")
        self.send("Emulation.setDeviceMetricsOverride",
                  {"width": width, "height": VIEWPORT[1], "deviceScaleFactor": 1, "mobile": False})

    def send(self, method, params=None):
        return self.browser.send(method, params, self.session)

    def events(self, *methods):
        return [e for e in self.browser.events
                if e.get("sessionId") == self.session and e["method"] in methods]

    def load(self, url):
        result = self.send("Page.navigate", {"url": url})
        if result.get("errorText"):
            raise Failure("navigating to %s: %s" % (url, result["errorText"]))
        self.browser.wait_for_event("Page.loadEventFired", self.session)

    def evaluate(self, expression):
        result = self.send("Runtime.evaluate", {"expression": expression, "returnByValue": True})
        if "exceptionDetails" in result:
            details = result["exceptionDetails"]
            raise Failure("page script threw %s" % details.get("exception", {}).get("description", details.get("text")))
        return result["result"].get("value")

    def click(self, x, y):
        for kind in ("mouseMoved", "mousePressed", "mouseReleased"):
            self.send("Input.dispatchMouseEvent",
                      {"type": kind, "x": x, "y": y, "button": "left" if kind != "mouseMoved" else "none",
                       "clickCount": 1 if kind != "mouseMoved" else 0})


# ------------------------------------------------------------- screenshot

def png_pixels(data):
    """(width, height, channels, raw rows unfiltered) of an 8-bit RGB/RGBA PNG."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise Failure("the screenshot is not a PNG")
    pos, idat, header = 8, [], None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat.append(body)
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise Failure("unexpected PNG form: depth %d colour type %d interlace %d" % (depth, colour, interlace))
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(b"".join(idat))
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        if kind == 1:
            for i in range(channels, stride):
                line[i] = (line[i] + line[i - channels]) & 0xFF
        elif kind == 2:
            line = bytearray((a + b) & 0xFF for a, b in zip(line, previous))
        elif kind == 3:
            for i in range(stride):
                left = line[i - channels] if i >= channels else 0
                line[i] = (line[i] + ((left + previous[i]) >> 1)) & 0xFF
        elif kind == 4:
            for i in range(stride):
                a = line[i - channels] if i >= channels else 0
                b = previous[i]
                c = previous[i - channels] if i >= channels else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        elif kind != 0:
            raise Failure("PNG row %d has filter type %d" % (y, kind))
        rows.append(bytes(line))
        previous = line
    return width, height, channels, rows


def screenshot_varies(data):
    """None when the picture has real content, else why it looks blank."""
    width, height, channels, rows = png_pixels(data)
    counts = {}
    for line in rows:
        for x in range(0, len(line), channels):
            pixel = line[x:x + 3]
            counts[pixel] = counts.get(pixel, 0) + 1
    most = max(counts.values())
    if len(counts) < 16 or most > 0.995 * width * height:
        return "%dx%d PNG with %d colours, the commonest on %.1f%% of it" % (
            width, height, len(counts), 100.0 * most / (width * height))
    return None


# ----------------------------------------------------------------- checks

class Results:
    def __init__(self):
        self.passed = self.failed = 0

    def check(self, name, problem):
        """problem: None when the check held, else what went wrong."""
        if problem is None:
            self.passed += 1
            print("ok   %s" % name)
        else:
            self.failed += 1
            print("FAIL %s: %s" % (name, problem))
        sys.stdout.flush()

    def run(self, name, step):
        """step() returns the problem or None; a Failure it raises is the problem."""
        try:
            problem = step()
        except Failure as error:
            problem = str(error)
        self.check(name, problem)


ROW_BOXES = """(function(){
  return Array.prototype.map.call(document.querySelectorAll('#ladder .row'), function(row){
    var box = row.getBoundingClientRect();
    return {shown: row.style.display !== 'none' && box.height > 0};
  });
})()"""


def hit_box(page, index):
    """Scrolls row `index` into view; the centre of its click area in the viewport."""
    return page.evaluate("""(function(){
      var hit = document.querySelectorAll('#ladder .row')[%d].querySelector('.hit');
      hit.scrollIntoView({block: 'center', inline: 'center'});
      var box = hit.getBoundingClientRect();
      return {x: box.left + box.width / 2, y: box.top + box.height / 2};
    })()""" % index)


def flow_rows(mgdump, capture):
    """Transaction rows of `-z megaco,flow`: its lines that carry a timestamp (after the frame number) and an arrow."""
    out = subprocess.run([mgdump, "-q", "-z", "megaco,flow", "-r", capture], capture_output=True,
                         timeout=STEP_TIMEOUT, check=True, text=True).stdout
    return sum(1 for line in out.splitlines()
               if re.match(r"\s*(\d+\s+)?-?\d+\.\d+\s", line) and re.search(r"[<>]", line))


def srt_rows(mgdump, capture, statistic):
    """The rows of a -z megaco,srt table, counts and times side by side, its Total left out."""
    out = subprocess.run([mgdump, "-q", "-z", statistic, "-r", capture], capture_output=True,
                         timeout=STEP_TIMEOUT, check=True, text=True).stdout
    rows, table = {}, 0
    for line in out.splitlines():
        words = line.split()
        if words[:1] in (["Command"], ["Time"]):
            table += 1
        elif table and len(words) > 1 and words[0] != "Total":
            rows.setdefault(words[0], [words[0]]).extend(words[1:])
    return list(rows.values())


def console_problems(page):
    found = ["%s: %s" % (e["params"]["type"], " ".join(str(a.get("value", a.get("description", "")))
                                                     for a in e["params"].get("args", [])))
             for e in page.events("Runtime.consoleAPICalled")
             if e["params"]["type"] in ("error", "assert", "warning")]
    found += ["exception: %s %s" % (e["params"]["exceptionDetails"].get("text", ""),
                                    e["params"]["exceptionDetails"].get("exception", {}).get("description", ""))
              for e in page.events("Runtime.exceptionThrown")]
    found += ["log %s: %s" % (e["params"]["entry"]["level"], e["params"]["entry"]["text"])
              for e in page.events("Log.entryAdded") if e["params"]["entry"]["level"] in ("error", "warning")]
    return "; ".join(found) if found else None


def open_report(browser, mgdump, capture, report, width, options=()):
    subprocess.run([mgdump, "-q", "-r", capture, "--report", report] + list(options), check=True,
                   timeout=STEP_TIMEOUT, stdout=subprocess.DEVNULL)
    url = "file://" + os.path.abspath(report)
    page = Page(browser, width)
    page.load(url)
    # Let timers and late errors surface before judging the console.
    page.evaluate("new Promise(function(done){ setTimeout(done, 200); })")
    return page, url


def screenshot(page, width, path):
    """The whole page at its width; None when it has content, else why it looks blank."""
    page.evaluate("window.scrollTo(0, 0); document.getElementById('ladder-box').scrollTo(0, 0)")
    size = page.send("Page.getLayoutMetrics")["cssContentSize"]
    height = min(int(size["height"]) + 1, 9000)
    png = base64.b64decode(page.send("Page.captureScreenshot", {
        "format": "png", "captureBeyondViewport": True,
        "clip": {"x": 0, "y": 0, "width": width, "height": height, "scale": 1}})["data"])
    if path:
        with open(path, "wb") as f:
            f.write(png)
    return screenshot_varies(png)


# Every table and chart inside the window: none reaches past its right edge
# (the ladder scrolls inside its own box, which must fit).
CUT_OFF = """(function(){
  var width = document.documentElement.clientWidth, cut = [];
  document.querySelectorAll('table, #ladder-box, #time-chart svg, #histograms svg, #narrowing').forEach(function(node){
    var box = node.getBoundingClientRect();
    if (box.width && (box.left < 0 || box.right > width + 0.5))
      cut.push((node.id || node.tagName) + ' spans ' + Math.round(box.left) + '..' + Math.round(box.right));
  });
  if (document.documentElement.scrollWidth > width)
    cut.push('the page scrolls sideways: ' + document.documentElement.scrollWidth + ' px');
  return cut.join('; ');
})()"""


def check_common(results, page, url, mgdump, capture, name, expect):
    """What every report must do: load cleanly and offline, one arrow a
    transaction, an arrow's click shows its message, the narrowing box
    narrows, nothing from the capture runs."""
    results.run(name + ": loads with no console error or exception", lambda: console_problems(page))

    def network():
        others = [e["params"]["request"]["url"] for e in page.events("Network.requestWillBeSent")
                  if e["params"]["request"]["url"] != url]
        return ", ".join(others) if others else None
    results.run(name + ": asks the network for nothing but the page", network)

    def arrows():
        rows = page.evaluate(ROW_BOXES)
        summary = page.evaluate("document.getElementById('shown').textContent")
        flow = flow_rows(mgdump, capture)
        if not (len(rows) == expect["rows"] == flow == int(summary)):
            return "%d arrows on the ladder, %s said above it, %d rows in -z megaco,flow, %d expected" % (
                len(rows), summary, flow, expect["rows"])
        if not all(row["shown"] for row in rows):
            return "%d of the arrows are not drawn" % sum(1 for row in rows if not row["shown"])
        return None
    results.run(name + ": one arrow per transaction", arrows)

    def click(index, text):
        point = hit_box(page, index)
        page.click(point["x"], point["y"])
        shown = page.evaluate("document.getElementById('message-text').textContent")
        if text is None:
            text = page.evaluate("JSON.parse(document.getElementById('report-data').textContent).messages"
                                 "[Number(document.querySelectorAll('#ladder .row')[%d]"
                                 ".getAttribute('data-message'))].text" % index)
        if shown != text:
            return "clicked at (%.0f, %.0f); the message box shows %r, wanted %r" % (
                point["x"], point["y"], shown[:200], text[:200])
        return None
    for index, text in expect["texts"].items():
        results.run(name + ": clicking arrow %d shows its message" % index, lambda: click(index, text))

    def narrow():
        word, left = expect["narrow"]
        page.evaluate("document.getElementById('narrow').focus()")
        page.send("Input.insertText", {"text": word})
        shown = sum(1 for row in page.evaluate(ROW_BOXES) if row["shown"])
        counted = page.evaluate("document.getElementById('shown').textContent")
        page.evaluate("var box = document.getElementById('narrow'); box.value = '';"
                      "box.dispatchEvent(new Event('input'))")
        if shown != left or counted != str(left):
            return "typing %r leaves %d arrows drawn and says %s, wanted %d" % (word, shown, counted, left)
        return None
    results.run(name + ": the narrowing box narrows the ladder", narrow)

    def injection():
        dialogs = page.events("Page.javascriptDialogOpening")
        injected = page.evaluate("[typeof window.mgdumpInjected, document.getElementsByTagName('img').length]")
        if dialogs or injected != ["undefined", 0]:
            return "%d dialogs opened, window.mgdumpInjected is %s, %d <img> elements" % (
                len(dialogs), injected[0], injected[1])
        return None
    results.run(name + ": markup from the capture never runs", injection)


def table_column(page, table, column):
    """The texts of one column of a table's body (its whole-capture line left out), in the DOM's order."""
    return page.evaluate("""Array.prototype.map.call(document.querySelectorAll('#%s tbody tr:not(.total)'),
        function(tr){ return tr.cells[%d].textContent; })""" % (table, column))


def click_element(page, selector, index=0):
    point = page.evaluate("""(function(){
      var node = document.querySelectorAll(%s)[%d];
      node.scrollIntoView({block: 'center'});
      var box = node.getBoundingClientRect();
      return {x: box.left + box.width / 2, y: box.top + box.height / 2};
    })()""" % (json.dumps(selector), index))
    page.click(point["x"], point["y"])


def shown_rows(page):
    """Indexes of the ladder's rows drawn now."""
    return page.evaluate("""Array.prototype.filter.call(document.querySelectorAll('#ladder .row'),
        function(row){ return row.style.display !== 'none'; }).map(function(row){
          return Number(row.getAttribute('data-index')); })""")


def check_dashboard(results, page, name, mgdump, capture):
    """The first screen, sorting, the click-throughs, and what the pictures
    must show, on the capture built here."""
    data = page.evaluate("JSON.parse(document.getElementById('report-data').textContent)")
    rows = data["ladder"]["rows"]
    lanes = [lane["endpoint"] for lane in data["ladder"]["lanes"]]

    def worst_first():
        order = table_column(page, "gateways-data", 0)
        wanted = [endpoint(MG2), endpoint(MG1), endpoint(MG3)]
        return None if order == wanted else "gateways listed %s, wanted %s" % (order, wanted)
    results.run(name + ": the gateway with the most failures comes first", worst_first)

    def sorting():
        column = 2  # Transactions
        click_element(page, "#gateways-data thead th", column)
        first = [int(v.replace(",", "")) for v in table_column(page, "gateways-data", column)]
        click_element(page, "#gateways-data thead th", column)
        second = [int(v.replace(",", "")) for v in table_column(page, "gateways-data", column)]
        if first != sorted(first, reverse=True) or second != sorted(second) or first == second:
            return "after one click %s, after two %s" % (first, second)
        return None
    results.run(name + ": a click on a column header sorts it", sorting)

    def gateway_narrows():
        problems = []
        for gateway, count in BUILT_LANE_ROWS.items():
            index = table_column(page, "gateways-data", 0).index(gateway)
            click_element(page, "#gateways-data tbody tr:not(.total)", index)
            shown = shown_rows(page)
            lane = lanes.index(gateway)
            others = [i for i in shown if lane not in (rows[i]["from"], rows[i]["to"])]
            if len(shown) != count or others:
                problems.append("%s: %d arrows shown, %d wanted, %d of another gateway" % (
                    gateway, len(shown), count, len(others)))
            click_element(page, "#narrowing-clear")
        return "; ".join(problems) or None
    results.run(name + ": a click on a gateway narrows the ladder to its lanes", gateway_narrows)

    def interval_narrows():
        intervals = data["intervals"]
        index = next(i for i, r in enumerate(intervals["rows"])
                     if r["start_s"] <= 40.0 < r["start_s"] + intervals["width_s"])
        click_element(page, "#time-chart rect.interval", index)
        calls = table_column(page, "calls-data", 2)
        unanswered = table_column(page, "unanswered-data", 0)
        banner = page.evaluate("document.getElementById('narrowing').hidden")
        # The bar names what a time narrows and what it leaves whole.
        said = page.evaluate("document.getElementById('narrowing-text').textContent")
        click_element(page, "#narrowing-clear")
        after = table_column(page, "calls-data", 2)
        if calls != ["300"] or unanswered or banner or sorted(after) != ["$", "$", "$", "100", "200", "300"]:
            return "calls %s, unanswered %s, narrowing hidden: %s; after undoing, calls %s" % (
                calls, unanswered, banner, after)
        if not said.endswith("; the errors, the peers and the response times stay the whole capture's."):
            return "the bar says %r" % said
        return None
    results.run(name + ": a click on an interval narrows the calls", interval_narrows)

    def srt_narrows():
        # The page's response times, narrowed to a gateway or not, are the
        # terminal table's for the same transactions.
        problems = []
        for gateway in [None] + list(BUILT_LANE_ROWS):
            if gateway:
                click_element(page, "#gateways-data tbody tr:not(.total)",
                              table_column(page, "gateways-data", 0).index(gateway))
            shown = page.evaluate("""Array.prototype.map.call(document.querySelectorAll('#srt-data tbody tr'),
                function(tr){ return Array.prototype.map.call(tr.cells, function(td){ return td.textContent; }); })""")
            captions = page.evaluate("""Array.prototype.map.call(document.querySelectorAll('#histograms figcaption'),
                function(t){ return t.textContent.split(' ')[0]; })""")
            statistic = "megaco,srt" + (",ip.addr==" + gateway.split(":")[0] if gateway else "")
            wanted = srt_rows(mgdump, capture, statistic)
            replied = [row[0] for row in wanted if row[2] != "0"]
            if shown != wanted or captions != replied:
                problems.append("%s: the page shows %s with histograms of %s; -z %s gives %s" % (
                    gateway or "whole capture", shown, captions, statistic, wanted))
            if gateway:
                click_element(page, "#narrowing-clear")
        return "; ".join(problems) or None
    results.run(name + ": a gateway's response times are its -z megaco,srt table", srt_narrows)

    def intervals_agree():
        # The chart's intervals are the rows -z megaco,srt,interval= prints for its width.
        intervals = data["intervals"]
        width = "%g" % intervals["width_s"]
        out = subprocess.run([mgdump, "-q", "-z", "megaco,srt,interval=" + width, "-r", capture], capture_output=True,
                             timeout=STEP_TIMEOUT, check=True, text=True).stdout
        lines = out.split("\n\n", 1)[1].splitlines()[1:]
        wanted = []
        for line in lines:
            words = line.split()
            if words and re.fullmatch(r"[0-9]{4}-[0-9]{2}-[0-9]{2}", words[0]):
                words = words[1:]  # the date, written when the capture spans two days
            if words[1:3] == ["no", "requests"]:  # a gap of empty intervals, one line
                wanted += [["0", "0", "0", "0", "-", "-", "-"]] * int(words[4])
            elif words:
                wanted.append(words[1:])

        def text(value):
            return "-" if value is None else "%.3f" % value
        shown = [[str(r["requests"]), str(r["replies"]), str(r["errors"]), str(r["unanswered"]),
                  text(r["p50_ms"]), text(r["p90_ms"]), text(r["max_ms"])] for r in intervals["rows"]]
        label = "-z megaco,srt,interval=" + width
        axis = page.evaluate("document.getElementById('time-chart').textContent")
        if shown != wanted or label not in axis:
            return "the chart (%s; axis names it: %s) holds %s; %s prints %s" % (
                width, label in axis, shown, label, wanted)
        return None
    results.run(name + ": the chart's intervals are the rows of -z megaco,srt,interval=", intervals_agree)

    def unanswered():
        frames = [int(v) for v in table_column(page, "unanswered-data", 0)]
        return None if frames == BUILT_UNANSWERED else "the list holds frames %s, wanted %s" % (frames, BUILT_UNANSWERED)
    results.run(name + ": the unanswered list holds exactly the unanswered requests", unanswered)

    def error_narrows():
        codes = table_column(page, "errors-data", 0)
        click_element(page, "#errors-data tbody tr", codes.index("430"))
        shown = sorted(rows[i]["frame"] for i in shown_rows(page))
        click_element(page, "#narrowing-clear")
        return None if shown == [3, 4, 11, 12] else "error 430 leaves the frames %s" % shown
    results.run(name + ": a click on an error code narrows to its transactions", error_narrows)

    def call_narrows():
        contexts = table_column(page, "calls-data", 2)
        click_element(page, "#calls-data tbody tr", contexts.index("300"))
        shown = sorted(rows[i]["frame"] for i in shown_rows(page))
        click_element(page, "#narrowing-clear")
        wanted = [15, 16, 17, 18, 19, 20]
        return None if shown == wanted else "call 300 leaves the frames %s, wanted %s" % (shown, wanted)
    results.run(name + ": a click on a call shows its transactions", call_narrows)

    def failed_first():
        codes = table_column(page, "failed-data", 0)
        calls = table_column(page, "calls-data", 0)
        if codes != ["500", "510", "unanswered"] or not calls or calls[0] != "430":
            return "failed attempts with errors %s; calls' error column %s" % (codes, calls)
        return None
    results.run(name + ": failed attempts listed, calls with errors first", failed_first)

    def axes():
        texts = page.evaluate("""Array.prototype.map.call(document.querySelectorAll('#time-chart text, #histograms text'),
            function(t){ return t.textContent; }).join('|')""")
        titles = page.evaluate("""Array.prototype.map.call(document.querySelectorAll('#histograms rect.bar title'),
            function(t){ return t.textContent; })""")
        captions = page.evaluate("""Array.prototype.map.call(document.querySelectorAll('#histograms figcaption'),
            function(t){ return t.textContent; })""")
        wanted = ["response time (ms, log scale)", "replies", "transactions per interval", "response time (ms)",
                  "p50 ", "p95 "]
        missing = [w for w in wanted if w not in texts]
        if missing or not titles or not all(re.match(r"[\d.]+ to [\d.]+ ms: \d+ repl", t) for t in titles):
            return "axis texts missing %s; bar titles %s" % (missing, titles[:3])
        if "Notify (1 reply)" not in captions:
            return "histogram captions %s" % captions
        return None
    results.run(name + ": charts have axes, units, bucket ranges", axes)

    def header_in_view():
        box = page.evaluate("""(function(){
          var box = document.getElementById('ladder-box');
          box.style.maxHeight = '200px';
          box.scrollTop = box.scrollHeight;
          var head = document.getElementById('ladder-head').getBoundingClientRect();
          var frame = box.getBoundingClientRect();
          var r = {head: head.top, box: frame.top, scrolled: box.scrollTop, width: frame.width,
                   window: document.documentElement.clientWidth};
          box.style.maxHeight = ''; box.scrollTop = 0;
          return r;
        })()""")
        if not box["scrolled"] or abs(box["head"] - box["box"]) > 2:
            return "after scrolling %d px the lane header is at %d, the box at %d" % (
                box["scrolled"], box["head"], box["box"])
        if box["width"] < box["window"] - 40:
            return "the ladder is %d px wide in a window of %d" % (box["width"], box["window"])
        return None
    results.run(name + ": the ladder uses the width and keeps its lane header in view", header_in_view)

    def text_beyond_ascii():
        index = next(i for i, row in enumerate(rows) if row["frame"] == 15)
        point = hit_box(page, index)
        page.click(point["x"], point["y"])
        text = page.evaluate("document.getElementById('message-text').textContent")
        return None if CAFE in text else "the message box shows %r" % text
    results.run(name + ": a termination ID beyond ASCII shows as sent", text_beyond_ascii)

    def out_of_order():
        times = page.evaluate("""Array.prototype.map.call(document.querySelectorAll('#ladder .row > text:first-child'),
            function(t){ return t.textContent; })""")
        return None if "-0.250000" in times else "ladder times %s" % times[-3:]
    results.run(name + ": a frame out of order shows a negative time", out_of_order)

    def summary():
        text = page.evaluate("document.getElementById('summary-table').textContent")
        return None if "3 gateways, 1 controller;" in text else "the summary says %r" % text
    results.run(name + ": the summary names each endpoint once", summary)


BASIS = "Basis: statistics over every frame; the ladder shows what the display filter passes"

# The basis line at the top, and the one over each table (every heading of a section).
BASIS_SHOWN = """(function(){
  var top = document.getElementById('basis');
  var headings = document.querySelectorAll('section > h2');
  var under = Array.prototype.filter.call(headings, function(h){
    return h.nextElementSibling && h.nextElementSibling.className === 'basis' && h.nextElementSibling.textContent === %s;
  });
  return {top: top.hidden ? null : top.textContent, headings: headings.length, under: under.length,
          summary: document.getElementById('summary-table').textContent};
})()""" % json.dumps(BASIS)


def check_basis(results, browser, mgdump, capture, report, unfiltered):
    """Under -Y the page says what its figures count, at the top and over each table; without it, nothing."""
    plain = unfiltered.evaluate(BASIS_SHOWN)
    results.run("built: no basis line without -Y", lambda: None if plain["top"] is None and not plain["under"]
                else "the page says %r, %d lines over its tables" % (plain["top"], plain["under"]))
    page, _ = open_report(browser, mgdump, capture, report, VIEWPORT[0], ["-Y", "ip.addr==" + endpoint(MG1).split(":")[0]])

    def filtered():
        shown = page.evaluate(BASIS_SHOWN)
        gateways = table_column(page, "gateways-data", 0)
        arrows = len(page.evaluate(ROW_BOXES))
        if shown["top"] != BASIS or shown["under"] != shown["headings"] or shown["headings"] < 8:
            return "top line %r; %d of %d headings have the basis under them" % (
                shown["top"], shown["under"], shown["headings"])
        if "passing the display filter" not in shown["summary"] or "Frames with messages%d" % len(BUILT_MESSAGES) not in shown["summary"]:
            return "the summary says %r" % shown["summary"]
        # The tables count every frame; the ladder only what -Y passes.
        if len(gateways) != 3 or arrows != BUILT_LANE_ROWS[endpoint(MG1)]:
            return "gateways %s, %d arrows on the ladder" % (gateways, arrows)
        return console_problems(page)
    results.run("built with -Y: the page says its basis at the top and over each table", filtered)


def check_widths(results, browser, mgdump, capture, report, name, shots):
    """At each width: the screenshot is not blank and no table or chart is cut off."""
    for width, path in shots:
        page, _ = open_report(browser, mgdump, capture, report, width)
        results.run("%s at %d px: no table or chart is cut off" % (name, width), lambda: page.evaluate(CUT_OFF) or None)
        results.run("%s at %d px: the screenshot is not blank" % (name, width), lambda: screenshot(page, width, path))
        results.run("%s at %d px: no console error" % (name, width), lambda: console_problems(page))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--mgdump", required=True, help="the mgdump program to test")
    parser.add_argument("--screenshot", required=True, help="where to keep the PNG of the sample's report")
    parser.add_argument("--chromium", default=os.environ.get("CHROMIUM", "chromium"),
                        help="the browser (default: $CHROMIUM or chromium)")
    args = parser.parse_args()
    mgdump = os.path.abspath(args.mgdump)
    executable = shutil.which(args.chromium)
    if not executable:
        print("report_browser_test: %s not found (make test-browser installs it)" % args.chromium)
        return 1

    def out_of_time(signum, frame):
        raise OutOfTime("the run took longer than %d s" % WHOLE_RUN_TIMEOUT)

    def stopped(signum, frame):
        raise OutOfTime("stopped by signal %d" % signum)

    signal.signal(signal.SIGALRM, out_of_time)
    signal.signal(signal.SIGTERM, stopped)
    signal.alarm(WHOLE_RUN_TIMEOUT)
    results = Results()
    work = tempfile.mkdtemp(prefix="mgdump-report-")
    try:
        browser = Browser(executable)
        try:
            sample = os.path.join(work, "sample.html")
            page, url = open_report(browser, mgdump, SAMPLE, sample, VIEWPORT[0])
            check_common(results, page, url, mgdump, SAMPLE, "sample", {
                "rows": 14, "narrow": ("A4444", 8), "texts": {0: None, 13: None}})
            results.run("sample: the screenshot is not blank", lambda: screenshot(page, VIEWPORT[0], args.screenshot))
            built = os.path.join(work, "built.pcap")
            write_built_capture(built)
            report = os.path.join(work, "built.html")
            page, url = open_report(browser, mgdump, built, report, VIEWPORT[0])
            texts = {i: BUILT_MESSAGES[i][3] for i in (0, 1, 3, 20)}
            check_common(results, page, url, mgdump, built, "built", {
                "rows": BUILT_ROWS, "narrow": BUILT_NARROW, "texts": texts})
            check_dashboard(results, page, "built", mgdump, built)
            check_basis(results, browser, mgdump, built, os.path.join(work, "filtered.html"), page)
            stem = os.path.splitext(args.screenshot)[0]
            check_widths(results, browser, mgdump, built, report, "built",
                         [(1400, stem + "-built-1400.png"), (800, stem + "-built-800.png")])
        finally:
            browser.close()
    except (Failure, OutOfTime, subprocess.SubprocessError, OSError, websocket.WebSocketException) as error:
        results.check("the browser run", str(error))
    finally:
        signal.alarm(0)
        shutil.rmtree(work, ignore_errors=True)
    print("%d passed, %d failed" % (results.passed, results.failed))
    return 1 if results.failed else 0


if __name__ == "__main__":
    sys.exit(main())
