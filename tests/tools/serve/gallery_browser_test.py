#!/usr/bin/env python3
"""The gallery page of `framewright serve` in a real browser.

Starts the server on a root with several pictures, opens its folder page in headless Chromium
through ChromeDriver (the W3C WebDriver protocol, spoken with the standard library only), waits
until the page has loaded and checks that every thumbnail decoded at exactly the width and
height its <img> gives, and that these are the picture's size fitted into 160 x 120 with its
aspect kept, and that they were sent as AVIF, the best format Chromium names in its Accept. A
screenshot of the page is written to the path given; in it the 3:1 red picture must show at 3:1
and the EXIF-oriented one upright.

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

from PIL import Image

PICTURES = {
    "bmp/g/pal8.bmp": "pal8.bmp",
    "bmp/g/rgb24.bmp": "rgb24.bmp",
    "png/basn2c08.png": "colour.png",
    "png/basn6a08.png": "alpha.png",
    "jpeg/hopper.jpg": "hopper.jpg",
    "jpeg/hopper_gray.jpg": "sub/grey.jpg",
    "orientation/stored_6.jpg": "stored_6.jpg",
    "png/wide_red.png": "wide_red.png",
}

# The thumbnails on the root page: each picture fitted into 160 x 120 with its aspect kept. The
# width binds when w * 120 >= h * 160, giving 160 x round(h * 160 / w); otherwise the height
# binds, giving round(w * 120 / h) x 120.
EXPECTED_SIZES = {
    "pal8.bmp": (160, 81),       # 127 x 64: 64 * 160 / 127 = 80.6
    "rgb24.bmp": (160, 81),      # 127 x 64
    "colour.png": (120, 120),    # 32 x 32: the height binds
    "alpha.png": (120, 120),     # 32 x 32
    "hopper.jpg": (120, 120),    # 128 x 128
    "stored_6.jpg": (160, 107),  # stored 16 x 24, orientation 6: upright 24 x 16, 16 * 160 / 24 = 106.7
    "wide_red.png": (160, 53),   # 300 x 100: 100 * 160 / 300 = 53.3
}

# stored_6.jpg upright (24 x 16) has a yellow block at x 0-7, y 0-3 and a green one at x 18-21,
# y 11-14 (its SOURCES.tsv line); the colours are those ImageMagick reads there
# (`convert stored_6.jpg -auto-orient txt:`). Points inside each block, as fractions of the picture.
UPRIGHT_SAMPLES = [((2 / 24, 1 / 16), (243, 208, 30)), ((19.5 / 24, 12.5 / 16), (33, 193, 61))]
COLOUR_TOLERANCE = 48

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


def near(colour, expected):
    return all(abs(a - b) <= COLOUR_TOLERANCE for a, b in zip(colour, expected))


def check_sizes(images):
    """Every thumbnail decoded at the size its attributes give, which is its fitted size."""
    problems = []
    for image in images:
        name, natural = image["alt"], tuple(image["natural"])
        attributes = (image["width"], image["height"])
        if attributes != tuple(str(side) for side in natural):
            problems.append(f"{name}: attributes {attributes}, decoded {natural}")
        if natural != EXPECTED_SIZES.get(name):
            problems.append(f"{name}: decoded {natural}, expected {EXPECTED_SIZES.get(name)}")
    return problems


def pixel_box(image, ratio):
    left, top, width, height = (round(value * ratio) for value in image["box"])
    return left, top, left + width, top + height


def check_red_aspect(shot, image, ratio):
    """The red picture's pixels in the screenshot span a 3:1 box."""
    left, top, right, bottom = pixel_box(image, ratio)
    # A margin around the element, so a picture drawn beyond its box would show.
    margin = 8
    red = [(x, y) for y in range(max(0, top - margin), min(shot.height, bottom + margin))
           for x in range(max(0, left - margin), min(shot.width, right + margin))
           if near(shot.getpixel((x, y)), (255, 0, 0))]
    if not red:
        return ["wide_red.png: no red pixels where the picture is"]
    width = max(x for x, _ in red) - min(x for x, _ in red) + 1
    height = max(y for _, y in red) - min(y for _, y in red) + 1
    print(f"red picture on the screenshot: {width} x {height}")
    if abs(width - 3 * height) > 3 * ratio or abs(width - 160 * ratio) > ratio:
        return [f"wide_red.png shows as {width} x {height}, not 3:1 at 160 px wide"]
    return []


def check_upright(shot, image, ratio):
    """The oriented picture shows its corner colours where they are when upright."""
    left, top, right, bottom = pixel_box(image, ratio)
    problems = []
    for (fx, fy), expected in UPRIGHT_SAMPLES:
        point = (int(left + fx * (right - left)), int(top + fy * (bottom - top)))
        colour = shot.getpixel(point)
        if not near(colour, expected):
            problems.append(f"stored_6.jpg at {point}: {colour}, upright it is {expected}")
    return problems


def check_screenshot(path, images, ratio):
    shot = Image.open(path).convert("RGB")
    by_name = {image["alt"]: image for image in images}
    for name in ("wide_red.png", "stored_6.jpg"):
        left, top, right, bottom = pixel_box(by_name[name], ratio)
        if right > shot.width or bottom > shot.height:
            return [f"{name} lies outside the screenshot"]
    return (check_red_aspect(shot, by_name["wide_red.png"], ratio) +
            check_upright(shot, by_name["stored_6.jpg"], ratio))


def check_formats(address, count):
    """The page's links name no format; Chromium names AVIF in the Accept of its image
    requests, so every thumbnail it showed was sent as AVIF (the server's /metrics)."""
    with urllib.request.urlopen(address + "metrics", timeout=30) as reply:
        metrics = reply.read().decode()
    sent = {}
    for line in metrics.splitlines():
        if line.startswith("framewright_http_pictures_total{format="):
            sent[line.split('"')[1]] = int(line.rsplit(" ", 1)[1])
    if sent.get("avif", 0) < count or any(sent.get(other) for other in ("jpeg", "png", "webp")):
        return [f"{count} thumbnails were sent as {sent}, not all as AVIF"]
    return []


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
                      "{ratio: window.devicePixelRatio, images: Array.from(document.images).map("
                      "i => { const r = i.getBoundingClientRect(); return {"
                      "src: i.getAttribute('src'), alt: i.alt, width: i.getAttribute('width'), "
                      "height: i.getAttribute('height'), natural: [i.naturalWidth, "
                      "i.naturalHeight], box: [r.left, r.top, r.width, r.height]}; })} : null;")
            page = wait_for(lambda: webdriver(base, "POST", f"/session/{session}/execute/sync",
                                                {"script": script, "args": []}),
                              60, "the page and its images")
            png = base64.b64decode(webdriver(base, "GET", f"/session/{session}/screenshot"))
            with open(screenshot, "wb") as out:
                out.write(png)
        finally:
            webdriver(base, "DELETE", f"/session/{session}")

        images = page["images"]
        print(f"screenshot: {screenshot}")
        for image in images:
            print(f"{image['src']}: {image['natural'][0]} x {image['natural'][1]}")
        broken = [image["src"] for image in images if image["natural"][0] <= 0]
        if sorted(image["alt"] for image in images) != sorted(EXPECTED_SIZES) or broken:
            sys.exit(f"expected the loaded thumbnails of {sorted(EXPECTED_SIZES)}, got "
                     f"{[image['alt'] for image in images]}; not loaded: {broken}")
        problems = check_sizes(images) + check_screenshot(screenshot, images, page["ratio"])
        problems += check_formats(address, len(images))
        if problems:
            sys.exit("\n".join(problems))
        print("gallery: every thumbnail upright and at its own aspect, sent as AVIF")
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
