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

STEP_TIMEOUT = 30  # seconds for any one wait: a launch, a command, a page load
WHOLE_RUN_TIMEOUT = 300
VIEWPORT = (1280, 900)


class Failure(Exception):
    pass


class OutOfTime(BaseException):
    """The whole run's bound: not caught by a single check."""


# ---------------------------------------------------------------- capture

def ip_checksum(data):
    if len(data) % 2:
        data += b"\0"
    total = sum(struct.unpack("!%dH" % (len(data) // 2), data))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return ~total & 0xFFFF


def udp_frame(src, dst, payload, ident):
    """Ethernet, IPv4 and UDP around one message (UDP checksum left out, as IPv4 allows)."""
    (src_ip, src_port), (dst_ip, dst_port) = src, dst
    udp = struct.pack("!HHHH", src_port, dst_port, 8 + len(payload), 0) + payload
    head = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(udp), ident, 0, 64, 17, 0,
                       bytes(src_ip), bytes(dst_ip))
    head = head[:10] + struct.pack("!H", ip_checksum(head)) + head[12:]
    return bytes.fromhex("00005e005301" "00005e00530a") + b"\x08\x00" + head + udp


def write_pcap(path, frames):
    """frames: (seconds, microseconds, frame bytes); microsecond little-endian pcap."""
    with open(path, "wb") as out:
        out.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, 1))
        for seconds, micros, frame in frames:
            out.write(struct.pack("<IIII", seconds, micros, len(frame), len(frame)) + frame)


# What a message of the built capture carries to try to run in the page.
INJECTED = "</script><img src=x onerror=alert(1)>"
INJECTED_FLAG = "</script><img src=x onerror=window.mgdumpInjected=1><script>window.mgdumpInjected=2</script>"

MG = ([10, 0, 0, 2], 2944)
MGC = ([10, 0, 0, 1], 2944)

# (sender, receiver, message text). Ten transactions in eight messages.
BUILT_MESSAGES = [
    (MGC, MG, 'MEGACO/1 [10.0.0.1]:2944 Transaction=101{Context=${Add=line/1,Add=$}}'),
    (MG, MGC, 'MEGACO/1 [10.0.0.2]:2944 Pending=101{}'),
    (MG, MGC, 'MEGACO/1 [10.0.0.2]:2944 Reply=101{Context=2000{Add=line/1,Add=rtp/7}}'),
    (MGC, MG, 'MEGACO/1 [10.0.0.1]:2944 Transaction=102{Context=2000{Modify=line/9}}'),
    (MG, MGC, 'MEGACO/1 [10.0.0.2]:2944 Reply=102{Context=2000{Modify=line/9{Error=430{"'
     + INJECTED + '"}}}}'),
    (MGC, MG, 'MEGACO/1 [10.0.0.1]:2944 Transaction=103{Context=2000{Subtract=line/1}}'
     'Transaction=104{Context=-{AuditValue=line/2{Audit{}}}}'),
    (MG, MGC, 'MEGACO/1 [10.0.0.2]:2944 Reply=103{Context=2000{Subtract=line/1}}'
     'Reply=104{Context=-{AuditValue=line/2}}'),
    (MG, MGC, 'MEGACO/1 [10.0.0.2]:2944 Reply=105{Error=400{"' + INJECTED_FLAG + '"}}'),
]
BUILT_ROWS = 10
# Narrowing by a transaction ID keeps its request, pending and reply.
BUILT_NARROW = ("101", 3)


def write_built_capture(path):
    frames = []
    for index, (src, dst, text) in enumerate(BUILT_MESSAGES):
        micros = index * 1250000  # a message every 1.25 s from 2026-01-01 00:00 UTC
        frames.append((1767225600 + micros // 1000000, micros % 1000000,
                       udp_frame(src, dst, text.encode(), 0x100 + index)))
    write_pcap(path, frames)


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

    def __init__(self, browser):
        self.browser = browser
        target = browser.send("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.session = browser.send("Target.attachToTarget",
                                    {"targetId": target, "flatten": True})["sessionId"]
        for domain in ("Page", "Runtime", "Log", "Network"):
            self.send(domain + ".enable")
        self.send("Emulation.setDeviceMetricsOverride",
                  {"width": VIEWPORT[0], "height": VIEWPORT[1], "deviceScaleFactor": 1, "mobile": False})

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
    """Transaction rows of `-z megaco,flow`: its lines that carry a timestamp and an arrow."""
    out = subprocess.run([mgdump, "-q", "-z", "megaco,flow", "-r", capture], capture_output=True,
                         timeout=STEP_TIMEOUT, check=True, text=True).stdout
    return sum(1 for line in out.splitlines()
               if re.match(r"\s*\d+\.\d+\s", line) and re.search(r"[<>]", line))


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


def check_report(results, browser, mgdump, capture, report, name, expect):
    """expect: rows, narrow (word, rows left), texts (row index -> message text,
    or None for the text the page holds for that row), screenshot (path or None)."""
    subprocess.run([mgdump, "-q", "-r", capture, "--report", report], check=True, timeout=STEP_TIMEOUT,
                   stdout=subprocess.DEVNULL)
    url = "file://" + os.path.abspath(report)
    page = Page(browser)
    page.load(url)
    # Let timers and late errors surface before judging the console.
    page.evaluate("new Promise(function(done){ setTimeout(done, 200); })")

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
            text = page.evaluate("JSON.parse(document.getElementById('messages').textContent)"
                                 "[Number(document.querySelectorAll('#ladder .row')[%d]"
                                 ".getAttribute('data-message'))].text" % index)
        if shown != text:
            return "clicked at (%.0f, %.0f); the message box shows %r, wanted %r" % (
                point["x"], point["y"], shown[:200], text[:200])
        return None
    for index, text in expect["texts"].items():
        results.run(name + ": clicking arrow %d shows its message" % index, lambda: click(index, text))

    def screenshot():
        # The whole page with the last arrow's message open and the ladder
        # scrolled back to its start, so a person sees every part.
        page.evaluate("window.scrollTo(0, 0); document.getElementById('ladder-box').scrollTo(0, 0)")
        size = page.send("Page.getLayoutMetrics")["cssContentSize"]
        height = min(int(size["height"]) + 1, 6000)
        png = base64.b64decode(page.send("Page.captureScreenshot", {
            "format": "png", "captureBeyondViewport": True,
            "clip": {"x": 0, "y": 0, "width": VIEWPORT[0], "height": height, "scale": 1}})["data"])
        if expect.get("screenshot"):
            with open(expect["screenshot"], "wb") as f:
                f.write(png)
        return screenshot_varies(png)
    results.run(name + ": the screenshot is not blank", screenshot)

    def narrow():
        word, left = expect["narrow"]
        page.evaluate("document.getElementById('narrow').focus()")
        page.send("Input.insertText", {"text": word})
        shown = sum(1 for row in page.evaluate(ROW_BOXES) if row["shown"])
        counted = page.evaluate("document.getElementById('shown').textContent")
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
            check_report(results, browser, mgdump, SAMPLE, os.path.join(work, "sample.html"), "sample", {
                "rows": 14, "narrow": ("A4444", 8),
                "texts": {0: None, 13: None}, "screenshot": args.screenshot})
            built = os.path.join(work, "built.pcap")
            write_built_capture(built)
            texts = {i: BUILT_MESSAGES[m][2] for i, m in ((0, 0), (1, 1), (4, 4), (9, 7))}
            check_report(results, browser, mgdump, built, os.path.join(work, "built.html"), "built", {
                "rows": BUILT_ROWS, "narrow": BUILT_NARROW, "texts": texts})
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
