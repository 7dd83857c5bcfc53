"""Which capture files a command line names.

Files are taken as named; directories are walked for files that start with
a pcap or pcapng magic number (rotated captures share a folder with other
things); words with glob characters that the shell left alone are expanded
here, so a quoted pattern works on a cluster's shared storage too.
"""
import glob
import os
from typing import List, Sequence

CAPTURE_MAGICS = {
    bytes.fromhex("d4c3b2a1"), bytes.fromhex("a1b2c3d4"),  # pcap, microseconds
    bytes.fromhex("4d3cb2a1"), bytes.fromhex("a1b23c4d"),  # pcap, nanoseconds
    bytes.fromhex("0a0d0d0a"),                            # pcapng section header
}


class InputError(Exception):
    pass


def looks_like_capture(path: str) -> bool:
    try:
        with open(path, "rb") as stream:
            return stream.read(4) in CAPTURE_MAGICS
    except OSError:
        return False


def _directory_captures(directory: str) -> List[str]:
    found: List[str] = []
    for root, folders, files in os.walk(directory):
        folders.sort()
        for name in sorted(files):
            path = os.path.join(root, name)
            if os.path.isfile(path) and looks_like_capture(path):
                found.append(path)
    return found


def capture_files(words: Sequence[str]) -> List[str]:
    """Every capture file the words name, each once, in the order given."""
    paths: List[str] = []
    for word in words:
        if os.path.isdir(word):
            paths.extend(_directory_captures(word))
        elif os.path.exists(word):
            paths.append(word)
        elif glob.has_magic(word):
            matches = sorted(glob.glob(word, recursive=True))
            if not matches:
                raise InputError(f"{word}: no file matches")
            for match in matches:
                paths.extend(_directory_captures(match) if os.path.isdir(match) else [match])
        else:
            raise InputError(f"{word}: no such file or directory")
    seen = set()
    unique: List[str] = []
    for path in paths:
        key = os.path.realpath(path)
        if key not in seen:
            seen.add(key)
            unique.append(os.path.abspath(path))
    if not unique:
        raise InputError("no capture files found")
    return unique


def capture_point(path: str) -> str:
    """Files of one capture point are the ones a rotation wrote: one folder."""
    return os.path.dirname(os.path.realpath(path))
