#!/usr/bin/env python3
"""The gallery page of `framewright serve` in a real browser.

Starts the server on a root with several pictures, opens its folder page in headless Chromium
through ChromeDriver (the W3C WebDriver protocol, spoken with the standard library only), waits
until the page has loaded and checks that every thumbnail image decoded (naturalWidth > 0).
A screenshot of the page is written to the path given.

    gallery_browser_test.py COMMAND FIXTURES_DIR SCREENSHOT
"""
import base64
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

PICTURES = {
    "bmp/g/pal8.bmp": "pal8.bmp",
    "bmp/g/rgb24.bmp": "rgb24.bmp",
    "png/basn2c08.png": "colour.png",
    "png/basn6a08.png": "alpha.png",
    "jpeg/hopper.jpg": "hopper.jpg",
    "jpeg/hopper_gray.jpg": "sub/grey.jpg",
}
EXPECTED_ON_ROOT_PAGE = 5

# Loopback only: no proxy of the environment may stand between the test and the server.
OPENER = urllib.request.build_opener(urllib.request.ProxyHandler({}))


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def webdriver(base, method, path, body=None):
    data = None if body is None else json.dumps(body).encode()
    request = urllib.request.Request(base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
    with OPENER.open(request, timeout=60) as reply:
        return json.loads(reply.read())["value"]


def wait_for(check, seconds, what):
    deadline = time.monotonic() + seconds
    while True:
        try:
            result = check()
            if result:
                return result
        except OSError:
            pass
        if time.monotonic() > deadline:
            sys.exit(f"timed out waiting for {what}")
        time.sleep(0.2)


def main():
    command, fixtures, screenshot = sys.argv[1:4]
    work = tempfile.mkdtemp(prefix="fw-gallery-")
    server = driver = None
    try:
        root = os.path.join(work, "root")
        for source, target in PICTURES.items():
            os.makedirs(os.path.dirname(os.path.join(root, target)), exist_ok=True)
            shutil.copy(os.path.join(fixtures, source), os.path.join(root, target))
        environment = dict(os.environ, XDG_CACHE_HOME=os.path.join(work, "cache"),
                           FRAMEWRIGHT_REGISTRY=os.path.join(work, "registry"))
        server = subprocess.Popen([command, "serve", "--root", root, "--listen", "127.0.0.1:0"],
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                  env=environment, text=True)
        line = server.stdout.readline()
        address = line.strip().split(" on ")[-1]
        if not address.startswith("http://127.0.0.1:"):
            sys.exit(f"the server did not start: {line!r}")

        driver_port = free_port()
        driver = subprocess.Popen(["chromedriver", f"--port={driver_port}"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        base = f"http://127.0.0.1:{driver_port}"
        wait_for(lambda: webdriver(base, "GET", "/status")["ready"], 30, "ChromeDriver")
        options = {"binary": "/usr/bin/chromium",
                   "args": ["--headless=new", "--no-sandbox", "--disable-gpu",
                            "--no-proxy-server", "--window-size=1024,700",
                            "--user-data-dir=" + os.path.join(work, "profile")]}
        session = webdriver(base, "POST", "/session", {"capabilities": {"alwaysMatch": {
            "browserName": "chrome", "goog:chromeOptions": options}}})["sessionId"]
        try:
            webdriver(base, "POST", f"/session/{session}/url", {"url": address})
            script = ("return document.readyState === 'complete' && "
                      "Array.from(document.images).every(i => i.complete) ? "
                      "Array.from(document.images).map(i => [i.getAttribute('src'), "
                      "i.naturalWidth, i.naturalHeight]) : null;")
            images = wait_for(lambda: webdriver(base, "POST", f"/session/{session}/execute/sync",
                                                {"script": script, "args": []}),
                              60, "the page and its images")
            png = base64.b64decode(webdriver(base, "GET", f"/session/{session}/screenshot"))
            with open(screenshot, "wb") as out:
                out.write(png)
        finally:
            webdriver(base, "DELETE", f"/session/{session}")

        print(f"screenshot: {screenshot}")
        for src, width, height in images:
            print(f"{src}: {width} x {height}")
        broken = [src for src, width, _ in images if width <= 0]
        if len(images) != EXPECTED_ON_ROOT_PAGE or broken:
            sys.exit(f"expected {EXPECTED_ON_ROOT_PAGE} loaded thumbnails, got {len(images)}; "
                     f"not loaded: {broken}")
        if any((width, height) != (160, 120) for _, width, height in images):
            sys.exit("a thumbnail is not 160 x 120")
    finally:
        if driver is not None:
            driver.terminate()
            driver.wait(timeout=30)
        if server is not None:
            server.send_signal(signal.SIGTERM)
            if server.wait(timeout=30) != 0:
                sys.exit(f"the server stopped with status {server.returncode}")
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
