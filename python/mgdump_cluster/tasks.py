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

# mgdump's own exit status for a usage error: the options are wrong for every
# file, so the caller stops rather than reporting each file.
EXIT_USAGE = 2


def find_mgdump(program):
    """The mgdump executable: an explicit path, or the name looked up on PATH."""
    if os.sep in program:
        return program if os.access(program, os.X_OK) else None
    return shutil.which(program)


def check_worker(program):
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


def statistics_of_file(program, path, mgdump_arguments):
    """mgdump over one capture, its statistics as a dict.

    Returns {"file", "stats"} on success, {"file", "error", "usage"} when
    mgdump failed; stderr lines that mgdump wrote about damaged frames of a
    file that still completed are kept as "warnings".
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
        if result.returncode != 0:
            reason = lines[-1] if lines else f"mgdump exited with status {result.returncode}"
            return {"file": path, "error": reason, "usage": result.returncode == EXIT_USAGE}
        try:
            with open(output, encoding="utf-8") as stream:
                stats = json.load(stream)
        except (OSError, ValueError) as problem:
            return {"file": path, "error": f"mgdump wrote no readable statistics: {problem}", "usage": False}
    return {"file": path, "stats": stats, "warnings": lines[:20]}
