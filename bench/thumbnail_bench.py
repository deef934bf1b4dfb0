#!/usr/bin/python3
"""Thumbnails beside sharp and vipsthumbnail: how faithful, how fast, and what serve answers.

Usage: bench/thumbnail_bench.sh [--runs N] [--rounds R] BUILD

1. Faithfulness. Each photo of bench_photos (twelve camera photographs of different kinds) and a
   24-megapixel one is fitted inside 400 x 300 by LoadThumbnail (saved as PNG), by sharp (npm,
   both with its default fastShrinkOnLoad and without it) and by vipsthumbnail (Debian), and
   compared with Pillow's LANCZOS resize of the full decode to the same size (ssim.py).
2. Speed: 24 Mpx -> 600 x 400 JPEG at quality 80, in process, one thread: LoadThumbnail and
   SaveToFileAsJpeg through the Python module (to /dev/shm) against sharp's resize and
   toBuffer. R rounds (default 5) take turns, each of N runs (default 9) after a warm-up; the
   medians of all runs are printed, with the machine's load average before and after.
3. serve's default answers: `framewright serve` on loopback over the photos, each asked for
   ?fit=400x300 as JPEG, WebP, AVIF and PNG with no Quality in the query. Bytes and SSIM against
   the PNG answer, the WebP and AVIF bytes as a ratio to the JPEG's, and the time of the AVIF
   answer (median of N requests) beside the time of its encoding alone (the PNG answer loaded
   and saved as AVIF at Quality 80, in process).

sharp is installed with npm into a folder of its own (FRAMEWRIGHT_BENCH_NPM or
~/.cache/framewright/bench-npm) the first time; it is a peer, never a dependency. The photos
come from bench_photos. Exits non-zero only when a tool fails or is missing, never for a figure.
"""

import argparse
import json
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import bench_photos  # noqa: E402
from ssim import ssim  # noqa: E402

from PIL import Image  # noqa: E402

SHARP_VERSION = "0.35.6"
PYTHON = "/usr/bin/python3"
BOX = (400, 300)
BIG_BOX = (600, 400)
ONE_THREAD = {"OMP_NUM_THREADS": "1", "VIPS_CONCURRENCY": "1"}


class ToolFailed(Exception):
    pass


def run(command, **kwargs):
    result = subprocess.run(command, capture_output=True, text=True, check=False, **kwargs)
    if result.returncode != 0:
        raise ToolFailed(f"{' '.join(command)} exited with {result.returncode}:\n"
                         f"{result.stdout}{result.stderr}")
    return result.stdout


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


# --- peers ------------------------------------------------------------------------------------

def sharp_folder():
    folder = os.environ.get("FRAMEWRIGHT_BENCH_NPM",
                            os.path.expanduser("~/.cache/framewright/bench-npm"))
    package = os.path.join(folder, "node_modules", "sharp", "package.json")
    installed = None
    if os.path.exists(package):
        with open(package) as f:
            installed = json.load(f).get("version")
    if installed != SHARP_VERSION:
        os.makedirs(folder, exist_ok=True)
        print(f"  installing sharp {SHARP_VERSION} into {folder}", flush=True)
        run(["npm", "install", "--prefix", folder, "--no-audit", "--no-fund",
             f"sharp@{SHARP_VERSION}"])
    return os.path.join(folder, "node_modules")


def sharp(node_modules, *arguments):
    environment = dict(os.environ, NODE_PATH=node_modules, **ONE_THREAD)
    return run(["node", os.path.join(HERE, "sharp_thumbnail.js"), *map(str, arguments)],
               env=environment)


# --- ours -------------------------------------------------------------------------------------

OURS_TIMING = r"""
import json, sys, time
sys.path.insert(0, sys.argv[1])
import framewright
picture = framewright.Dispatch("Tessarine.Framewright")
path, width, height, runs = sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
times = []
for i in range(runs + 1):
    start = time.perf_counter()
    picture.LoadThumbnail(path, width, height)
    picture.SmoothFactor = 0
    picture.Quality = 80
    picture.SaveToFileAsJpeg(sys.argv[6])
    if i:
        times.append((time.perf_counter() - start) * 1000)
print(json.dumps(times))
"""

OURS_WRITE = r"""
import sys
sys.path.insert(0, sys.argv[1])
import framewright
picture = framewright.Dispatch("Tessarine.Framewright")
picture.LoadThumbnail(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
picture.SaveToFileAsPng(sys.argv[5])
"""

AVIF_ENCODING = r"""
import json, sys, time
sys.path.insert(0, sys.argv[1])
import framewright
picture = framewright.Dispatch("Tessarine.Framewright")
picture.LoadFromFile(sys.argv[2])
picture.Quality = 80
times = []
for i in range(int(sys.argv[3]) + 1):
    start = time.perf_counter()
    picture.SaveToFileAsAvif(sys.argv[4])
    if i:
        times.append((time.perf_counter() - start) * 1000)
print(json.dumps(times))
"""


class Ours:
    def __init__(self, build, work):
        self.python = os.path.join(build, "python")
        if not os.path.exists(self.python):
            raise ToolFailed(f"{self.python} is missing (make release)")
        self.command = os.path.join(build, "tools", "framewright", "framewright")
        self.environment = dict(os.environ, **ONE_THREAD,
                                FRAMEWRIGHT_REGISTRY=os.path.join(work, "registry"),
                                XDG_CACHE_HOME=os.path.join(work, "cache"))
        run([self.command, "register"], env=self.environment)

    def script(self, text, *arguments):
        return run([PYTHON, "-c", text, self.python, *map(str, arguments)], env=self.environment)


# --- the inputs -------------------------------------------------------------------------------

def make_big_photo(source, work):
    """A 24-megapixel camera-like JPEG: the boats photo enlarged to 6000 x 4000 with grain,
    quality 92, 4:2:0, by ImageMagick."""
    out = os.path.join(work, "boats-24mpx.jpg")
    run(["/usr/bin/convert", source, "-filter", "Lanczos", "-resize", "6400x4000",
         "-gravity", "center", "-crop", "6000x4000+0+0", "+repage", "-seed", "7",
         "-attenuate", "0.3", "+noise", "Gaussian", "-sampling-factor", "2x2", "-quality", "92",
         out])
    return out


def reference(path, size, cache):
    """Pillow's LANCZOS resize of the full decode to size."""
    key = (path, size)
    if key not in cache:
        with Image.open(path) as picture:
            cache[key] = picture.convert("RGB").resize(size, Image.LANCZOS)
    return cache[key]


# --- 1. faithfulness --------------------------------------------------------------------------

def faithfulness(photos, ours, node_modules, work):
    print(f"\n== 1. SSIM against Pillow's LANCZOS of the full decode, fitted inside "
          f"{BOX[0]} x {BOX[1]} (8 x 8 blocks of luma; 1 is identical)")
    header = f"{'photo':10} {'size':>11} {'ours':>7} {'sharp':>7} {'sharp-2x':>8} " \
             f"{'vipsthumb':>9}  ours - sharp"
    print(header)
    cache = {}
    rows = []
    for name, path in photos.items():
        outputs = {
            "ours": os.path.join(work, f"{name}.ours.png"),
            "sharp": os.path.join(work, f"{name}.sharp.png"),
            "sharp-2x": os.path.join(work, f"{name}.sharp2x.png"),
            "vips": os.path.join(work, f"{name}.vips.png"),
        }
        ours.script(OURS_WRITE, path, *BOX, outputs["ours"])
        sharp(node_modules, "write", path, *BOX, 1, outputs["sharp"])
        sharp(node_modules, "write", path, *BOX, 0, outputs["sharp-2x"])
        run(["vipsthumbnail", path, "-s", f"{BOX[0]}x{BOX[1]}", "-o", outputs["vips"]],
            env=dict(os.environ, **ONE_THREAD))
        values = {}
        for tool, out in outputs.items():
            with Image.open(out) as picture:
                values[tool] = ssim(picture, reference(path, picture.size, cache))
                if tool == "ours":
                    size = picture.size
        rows.append((name, values))
        print(f"{name:10} {size[0]:>5} x {size[1]:<3} {values['ours']:7.4f} {values['sharp']:7.4f} "
              f"{values['sharp-2x']:8.4f} {values['vips']:9.4f}  {values['ours'] - values['sharp']:+.4f}",
              flush=True)
    worst = min(values["ours"] - values["sharp"] for _, values in rows)
    print(f"smallest margin of ours over sharp: {worst:+.4f}")


# --- 2. speed ---------------------------------------------------------------------------------

def speed(big, ours, node_modules, work, rounds, runs):
    print(f"\n== 2. {BIG_BOX[0]} x {BIG_BOX[1]} JPEG (quality 80) from the 24 Mpx photo, in "
          f"process, one thread: {rounds} rounds of {runs} runs, taking turns")
    load_before = load_average()
    target = os.path.join("/dev/shm", f"fw-thumbnail-bench-{os.getpid()}.jpg")
    times = {"ours": [], "sharp": [], "sharp-2x": []}
    try:
        for _ in range(rounds):
            times["ours"] += json.loads(ours.script(OURS_TIMING, big, *BIG_BOX, runs, target))
            times["sharp"] += json.loads(sharp(node_modules, "time", big, *BIG_BOX, 1, runs))
            times["sharp-2x"] += json.loads(sharp(node_modules, "time", big, *BIG_BOX, 0, runs))
    finally:
        if os.path.exists(target):
            os.remove(target)
    medians = {tool: statistics.median(values) for tool, values in times.items()}
    for tool in ("ours", "sharp", "sharp-2x"):
        print(f"{tool:9} median {medians[tool]:6.1f} ms   ours / this {medians['ours'] / medians[tool]:.2f}")
    print(f"load average before {load_before}, after {load_average()}")


# --- 3. serve's default answers ---------------------------------------------------------------

class Server:
    def __init__(self, ours, root):
        self.process = subprocess.Popen(
            [ours.command, "serve", "--root", root, "--listen", "127.0.0.1:0", "--workers", "1"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, env=ours.environment)
        line = self.process.stdout.readline()
        match = re.search(r" on (http://[^ ]+)$", line.strip())
        if not match:
            self.stop()
            raise ToolFailed(f"framewright serve did not start: {line!r}")
        self.url = match.group(1).rstrip("/")

    def get(self, target):
        start = time.perf_counter()
        with urllib.request.urlopen(self.url + target, timeout=60) as reply:
            body = reply.read()
        return body, (time.perf_counter() - start) * 1000

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=15)
        except subprocess.TimeoutExpired:
            self.process.kill()


def decoded(body, fmt, work, name):
    path = os.path.join(work, f"{name}.answer.{fmt}")
    with open(path, "wb") as f:
        f.write(body)
    if fmt == "avif":
        run(["avifdec", path, path + ".png"])
        path += ".png"
    return Image.open(path)


def serve_defaults(photos, ours, work, runs):
    print(f"\n== 3. serve's answers to ?fit={BOX[0]}x{BOX[1]} with no Quality in the query "
          f"(SSIM against the PNG answer)")
    root = os.path.join(work, "root")
    os.makedirs(root, exist_ok=True)
    for name, path in photos.items():
        shutil.copyfile(path, os.path.join(root, name + ".jpg"))
    print(f"{'photo':10} {'JPEG B':>7} {'SSIM':>6} {'WebP B':>7} {'x JPEG':>6} {'SSIM':>7} "
          f"{'AVIF B':>7} {'x JPEG':>6} {'SSIM':>7} {'AVIF ms':>8} {'encode ms':>9}")
    server = Server(ours, root)
    ratios = {"webp": [], "avif": []}
    try:
        for name in photos:
            base = f"/{name}.jpg?fit={BOX[0]}x{BOX[1]}&format="
            lossless, _ = server.get(base + "png")
            png_path = os.path.join(work, f"{name}.answer.png")
            with open(png_path, "wb") as f:
                f.write(lossless)
            exact = Image.open(png_path)
            figures = {}
            for fmt in ("jpeg", "webp", "avif"):
                body, _ = server.get(base + fmt)
                figures[fmt] = (len(body), ssim(decoded(body, fmt, work, name), exact))
            avif_ms = statistics.median(server.get(base + "avif")[1] for _ in range(runs))
            encode_ms = statistics.median(json.loads(ours.script(
                AVIF_ENCODING, png_path, runs, os.path.join(work, f"{name}.encoded.avif"))))
            jpeg_bytes, jpeg_ssim = figures["jpeg"]
            row = f"{name:10} {jpeg_bytes:7} {jpeg_ssim:6.4f}"
            for fmt in ("webp", "avif"):
                size, value = figures[fmt]
                ratios[fmt].append((size / jpeg_bytes, value - jpeg_ssim))
                row += f" {size:7} {size / jpeg_bytes:6.2f} {value - jpeg_ssim:+7.4f}"
            print(row + f" {avif_ms:8.1f} {encode_ms:9.1f}", flush=True)
    finally:
        server.stop()
    for fmt, values in ratios.items():
        sizes = [r for r, _ in values]
        differences = [d for _, d in values]
        print(f"{fmt}: bytes / JPEG median {statistics.median(sizes):.2f}, largest "
              f"{max(sizes):.2f}; SSIM - JPEG's mean {statistics.mean(differences):+.4f}, "
              f"lowest {min(differences):+.4f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=9)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("build")
    arguments = parser.parse_args()
    build = os.path.abspath(arguments.build)
    try:
        for tool in ("node", "npm", "vipsthumbnail", "avifdec", "/usr/bin/convert"):
            if shutil.which(tool) is None:
                raise ToolFailed(f"{tool} is missing (scripts/bootstrap, or Node.js for npm)")
        photos = bench_photos.photo_paths()
        print("photos: " + ", ".join(bench_photos.package_versions()))
        node_modules = sharp_folder()
        print(f"sharp {SHARP_VERSION} (npm, its own libvips), vipsthumbnail "
              f"{run(['vips', '--version']).strip()}, {os.cpu_count()} cores")
        with tempfile.TemporaryDirectory(prefix="fw-thumbnail-bench-") as work:
            ours = Ours(build, work)
            big = make_big_photo(photos["boats"], work)
            faithfulness(dict(photos, **{"boats-24mp": big}), ours, node_modules, work)
            speed(big, ours, node_modules, work, arguments.rounds, arguments.runs)
            serve_defaults(photos, ours, work, arguments.runs)
    except (ToolFailed, bench_photos.PhotosMissing) as failure:
        print(f"thumbnail_bench: {failure}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
