#!/usr/bin/env python3
"""Writes messages mutated around the bytes the dissector's reads turn on,
for comparing two builds byte for byte (tools/compare_outputs.sh takes the
folder as messages; `-m` reads each file as one message).

    tools/make_mutation_corpus.py OUT_DIR [COUNT_PER_MESSAGE] [SEED]

From each message of tests/data/messages: cuts at and around structural
bytes ({ } , = " and blanks), one such byte replaced by another or by a NUL,
a run of blanks grown across a 512-byte boundary, braces doubled or dropped,
a second transaction appended, and the message padded past 16 bytes of its
end so that short and long buffers are both seen."""
import random
import sys
from pathlib import Path

STRUCTURAL = b'{},="\n\r\t ;[]'


def mutations(message, rng, count):
    positions = [i for i, b in enumerate(message) if b in STRUCTURAL] or [0]
    yield message + b"\n" + message  # a second transaction (or message) behind the first
    yield message.replace(b"}", b"}" + b" " * 509, 1)  # blanks across a block boundary
    yield b" " * 600 + message
    for _ in range(count):
        at = rng.choice(positions)
        kind = rng.randrange(7)
        if kind == 0:
            yield message[:at + rng.randrange(-2, 3)]
        elif kind == 1:
            yield message[:at] + bytes([rng.choice(STRUCTURAL)]) + message[at + 1:]
        elif kind == 2:
            yield message[:at] + b"\0" + message[at + 1:]
        elif kind == 3:
            yield message[:at] + message[at:at + 1] * 2 + message[at + 1:]
        elif kind == 4:
            yield message[:at] + message[at + 1:]
        elif kind == 5:
            yield message[:at] + b"\"" + message[at:]
        else:
            yield message[:at] + b"\r\n" * rng.randrange(1, 9) + message[at:]


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    out = Path(sys.argv[1])
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 12
    rng = random.Random(int(sys.argv[3]) if len(sys.argv) > 3 else 24)
    out.mkdir(parents=True, exist_ok=True)
    source = Path(__file__).resolve().parent.parent / "tests" / "data" / "messages"
    written = 0
    for path in sorted(source.iterdir()):
        for index, mutated in enumerate(mutations(path.read_bytes(), rng, count)):
            (out / f"{path.name}.{index:02d}").write_bytes(mutated)
            written += 1
    print(f"{written} messages in {out}")


if __name__ == "__main__":
    main()
