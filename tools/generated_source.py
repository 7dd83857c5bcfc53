"""The tail every generator of a checked-in source shares: write the file,
or with --check compare it with what it would be and fail when they differ,
so that a test holds the file to its script.

    sys.path.insert(0, "<repository>/tools"); import generated_source
"""
import os
import sys


def write_or_check(path, text, script, check):
    """Returns the exit status: 0 written or current, 1 out of date."""
    if check:
        with open(path, encoding="utf-8") as current:
            if current.read() != text:
                name = os.path.relpath(path, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
                print("%s is out of date: run tools/%s" % (name, script), file=sys.stderr)
                return 1
        return 0
    with open(path, "w", encoding="utf-8") as output:
        output.write(text)
    return 0
