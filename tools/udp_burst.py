#!/usr/bin/env python3
"""Sends a burst of MEGACO datagrams to 127.0.0.1 at a steady rate, to see
what a live capture on lo keeps: udp_burst.py [--count N] [--rate PPS] [--port P].
Prints the count sent and the rate reached."""
import argparse
import socket
import time


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--count", type=int, default=200000)
    parser.add_argument("--rate", type=float, default=72000, help="datagrams a second")
    parser.add_argument("--port", type=int, default=29440)
    args = parser.parse_args()
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 4 << 20)
    messages = [
        ("MEGACO/1 [127.0.0.1]:%d Transaction = %d { Context = %d { Add = t%d } }"
         % (args.port, 1000 + i, i % 100, i % 7)).encode()
        for i in range(1000)
    ]
    target = ("127.0.0.1", args.port)
    start = time.perf_counter()
    for i in range(args.count):
        # Ahead of schedule: wait; behind it: send at once.
        due = start + i / args.rate
        while time.perf_counter() < due:
            pass
        sock.sendto(messages[i % 1000], target)
    elapsed = time.perf_counter() - start
    print("sent %d datagrams in %.2f s: %.0f a second" % (args.count, elapsed, args.count / elapsed))


if __name__ == "__main__":
    main()
