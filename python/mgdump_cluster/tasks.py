"""What runs on a worker: one mgdump process over one capture file.

Each task is a plain function of plain arguments so that Dask can ship it to
any worker; it never raises for a bad capture, it returns the error, so that
one damaged file does not cost the statistics of the others.
"""
import json
import os
import shutil
import socket
import subprocess
import tempfile
from typing import List, Optional, TypedDict

# mgdump's own exit status for a usage error: the options are wrong for every
# file, so the caller stops rather than reporting each file.
EXIT_USAGE = 2


class WorkerCheck(TypedDict, total=False):
    ok: bool
    host: str
    error: str
    path: str
    version: str


class FileResult(TypedDict, total=False):
    file: str
    text: str          # the statistics file mgdump wrote, as it wrote it
    frames: int        # frames with a message, for the progress line
    cut: str           # why mgdump stopped early; its statistics count what it read
    error: str         # why there are no statistics
    usage: bool
    warnings: List[str]


def find_mgdump(program: str) -> Optional[str]:
    """The mgdump executable: an explicit path, or the name looked up on PATH."""
    if os.sep in program:
        return program if os.access(program, os.X_OK) else None
    return shutil.which(program)


def check_worker(program: str) -> WorkerCheck:
    """Runs on each worker before any file: where mgdump is and its version,
    or why it cannot be run there."""
    host = socket.gethostname()
    path = find_mgdump(program)
    if not path:
        return {"ok": False, "host": host, "error": f"{program}: not found"}
    try:
        result = subprocess.run([path, "--version"], capture_output=True, text=True, timeout=60)
    except (OSError, subprocess.TimeoutExpired) as problem:
        return {"ok": False, "host": host, "error": f"{path}: {problem}"}
    if result.returncode != 0:
        return {"ok": False, "host": host, "error": f"{path} --version: exit {result.returncode}"}
    return {"ok": True, "host": host, "path": path, "version": result.stdout.strip()}


def _frames(text: str) -> int:
    try:
        frames = json.loads(text).get("capture", {}).get("frames", 0)
    except (ValueError, AttributeError):
        return 0
    return frames if isinstance(frames, int) and not isinstance(frames, bool) else 0


def statistics_of_file(program: str, path: str, mgdump_arguments: List[str]) -> FileResult:
    """mgdump over one capture, its statistics file as text.

    Returns {"file", "text", "frames"} on success, with "cut" when mgdump
    stopped early but wrote the statistics of what it read (a capture that
    ends inside a record), and {"file", "error", "usage"} when it wrote none.
    stderr lines of a run that still wrote its statistics are kept as "warnings".
    """
    executable = find_mgdump(program)
    if not executable:
        return {"file": path, "error": f"{program}: not found on {socket.gethostname()}", "usage": False}
    with tempfile.TemporaryDirectory(prefix="mgdump-cluster-") as scratch:
        output = os.path.join(scratch, "stats.json")
        command = [executable, "-q", "-r", path, *mgdump_arguments, "--stats-json", output]
        try:
            result = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE, text=True, errors="replace")
        except OSError as problem:
            return {"file": path, "error": f"{executable}: {problem}", "usage": False}
        lines = [line for line in result.stderr.splitlines() if line.strip()]
        last = lines[-1] if lines else f"mgdump exited with status {result.returncode}"
        reason = last[len("mgdump: "):] if last.startswith("mgdump: ") else last
        if result.returncode == EXIT_USAGE:
            return {"file": path, "error": reason, "usage": True}
        try:
            with open(output, encoding="utf-8", errors="surrogateescape") as stream:
                text = stream.read()
        except OSError as problem:
            if result.returncode != 0:
                return {"file": path, "error": reason, "usage": False}
            return {"file": path, "error": f"mgdump wrote no statistics: {problem}", "usage": False}
    found: FileResult = {"file": path, "text": text, "frames": _frames(text), "warnings": lines[:20]}
    if result.returncode != 0:
        found["cut"] = reason
    return found
