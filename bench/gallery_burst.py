#!/usr/bin/python3
"""A browser showing a gallery page: it fetches the page, then every thumbnail on it at once over
a number of keep-alive connections (a browser opens six per host over HTTP/1.1; several
visitors, or one behind an HTTP/2 front that fans requests out, make more).

    gallery_burst.py PAGE_URL [--connections N]

Prints one line of `key value` pairs: the thumbnails on the page, the connections, the count of
each status, and the seconds from the first thumbnail request to the last answer.
"""
import argparse
import collections
import html
import http.client
import queue
import re
import threading
import time
import urllib.parse


def fetch_all(url, targets, connections):
    parts = urllib.parse.urlsplit(url)
    pending = queue.Queue()
    for target in targets:
        pending.put(target)
    statuses = collections.Counter()
    lock = threading.Lock()

    def client():
        connection = http.client.HTTPConnection(parts.hostname, parts.port, timeout=60)
        while True:
            try:
                target = pending.get_nowait()
            except queue.Empty:
                break
            try:
                connection.request("GET", target)
                response = connection.getresponse()
                response.read()
                status = response.status
            except (OSError, http.client.HTTPException):
                status = "error"
                connection.close()
                connection = http.client.HTTPConnection(parts.hostname, parts.port, timeout=60)
            with lock:
                statuses[status] += 1
        connection.close()

    began = time.monotonic()
    threads = [threading.Thread(target=client) for _ in range(connections)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return statuses, time.monotonic() - began


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("page")
    parser.add_argument("--connections", type=int, default=16)
    args = parser.parse_args()
    parts = urllib.parse.urlsplit(args.page)
    connection = http.client.HTTPConnection(parts.hostname, parts.port, timeout=120)
    connection.request("GET", parts.path + ("?" + parts.query if parts.query else ""))
    page = connection.getresponse().read().decode()
    targets = [html.unescape(src) for src in re.findall(r'<img src="([^"]+)"', page)]
    statuses, seconds = fetch_all(args.page, targets, args.connections)
    counts = " ".join(f"{status}:{n}" for status, n in sorted(statuses.items(), key=str))
    print(f"gallery pictures {len(targets)} connections {args.connections} "
          f"statuses {counts or 'none'} seconds {seconds:.2f}")


if __name__ == "__main__":
    main()
