#!/usr/bin/python3
"""Slow clients against an HTTP server: COUNT connections from one address, each sending a
request line and then one header byte every INTERVAL seconds, never ending its request. A
connection the server ends is opened again after a second, so that COUNT stay at it for the
whole run, the way a bot keeps its connections up.

    slow_clients.py --to HOST:PORT [--from ADDRESS] [--count N] [--interval S] --seconds S

It prints, once the run is over, one line of `key value` pairs:

    slow opened N cut N refused N longest S median S open-at-end N open-past-grace N

opened: connections made; cut: those the server ended after taking them (their lifetimes, from
connect to the server's end, give longest and median); refused: those it ended within 100 ms,
before a byte could be sent (a per-address limit); open-at-end: still open when the run ended;
open-past-grace: of those, the ones older than --grace seconds (the deadline they should have
met plus a margin).
"""
import argparse
import asyncio
import socket
import statistics
import time

REQUEST_LINE = b"GET /photo.jpg?fit=320x240 HTTP/1.1\r\nHost: bench\r\n"
REFUSED_WITHIN = 0.1


class Tally:
    def __init__(self):
        self.opened = 0
        self.refused = 0
        self.lifetimes = []  # of the connections the server cut
        self.open_since = {}  # connection id -> when it connected


async def one_client(index, args, tally, stop_at):
    host, port = args.to.rsplit(":", 1)
    while time.monotonic() < stop_at:
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.setblocking(False)
        try:
            sock.bind((args.source, 0))
            await asyncio.wait_for(
                asyncio.get_running_loop().sock_connect(sock, (host, int(port))), 10)
        except (OSError, asyncio.TimeoutError):
            sock.close()
            await asyncio.sleep(1)
            continue
        began = time.monotonic()
        tally.opened += 1
        key = (index, tally.opened)
        tally.open_since[key] = began
        reader, writer = await asyncio.open_connection(sock=sock)
        ended = await trickle(reader, writer, args.interval, stop_at)
        if ended is None:
            return  # the run is over with this connection still open: it stays counted
        del tally.open_since[key]
        writer.close()
        lifetime = ended - began
        if lifetime < REFUSED_WITHIN:
            tally.refused += 1
        else:
            tally.lifetimes.append(lifetime)
        await asyncio.sleep(1)


async def trickle(reader, writer, interval, stop_at):
    """Sends the request line, then a header a byte at a time; the time the server ended the
    connection, or None when the run ended first."""
    pending = REQUEST_LINE
    header = b"X-Slow: " + b"a" * 100000
    sent = 0
    while True:
        try:
            writer.write(pending)
            await writer.drain()
        except (ConnectionError, OSError):
            return time.monotonic()
        pending = header[sent:sent + 1]
        sent += 1
        wait = min(interval, stop_at - time.monotonic())
        if wait <= 0:
            return None
        try:
            # An end, or an answer (an error status): either way the server is done with it.
            await asyncio.wait_for(reader.read(4096), wait)
            return time.monotonic()
        except asyncio.TimeoutError:
            continue
        except (ConnectionError, OSError):
            return time.monotonic()


async def run(args):
    tally = Tally()
    stop_at = time.monotonic() + args.seconds
    await asyncio.gather(*(one_client(i, args, tally, stop_at) for i in range(args.count)))
    return tally


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--to", required=True, help="HOST:PORT")
    parser.add_argument("--from", dest="source", default="127.0.0.2")
    parser.add_argument("--count", type=int, default=1000)
    parser.add_argument("--interval", type=float, default=2.0)
    parser.add_argument("--seconds", type=float, required=True)
    parser.add_argument("--grace", type=float, default=15.0)
    args = parser.parse_args()
    tally = asyncio.run(run(args))
    now = time.monotonic()
    still = list(tally.open_since.values())
    lifetimes = tally.lifetimes or [0.0]
    print(f"slow opened {tally.opened} cut {len(tally.lifetimes)} refused {tally.refused} "
          f"longest {max(lifetimes):.2f} median {statistics.median(lifetimes):.2f} "
          f"open-at-end {len(still)} "
          f"open-past-grace {sum(1 for began in still if now - began > args.grace)}")


if __name__ == "__main__":
    main()
