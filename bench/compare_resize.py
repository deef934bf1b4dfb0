#!/usr/bin/python3
"""Our resize beside Pillow's and ImageMagick's, single-threaded, in one run on this machine.

Cases: 6000 x 4000 -> 600 x 400 and 1000 x 667 -> 3000 x 2000 with the triangle kernel
(CResizeOperation), against Pillow's Image.resize(..., BILINEAR) on an RGBA image of the same
size and ImageMagick's `convert -limit thread 1 -filter Triangle -resize WxH!`. Our FastResize,
our plain loops and the 30-degree rotation are reported beside them.

Every figure is the median of 5 timed runs after a warm-up run:
- ours: bench/resize_bench (Google Benchmark), 5 repetitions, median real time per iteration;
- Pillow: Image.resize timed in this process with time.perf_counter;
- ImageMagick: the median run time of the command minus that of the same command without
  -resize, the two run in turn. Both read the same raw RGBA file into memory and write to null:,
  so the difference is the resize with its result allocation, without process start, reading and
  conversion.

Usage: bench/compare_resize.py [path of resize_bench]   (default build/release/bench/resize_bench)
"""

import json
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

from PIL import Image

CASES = [((6000, 4000), (600, 400)), ((1000, 667), (3000, 2000))]
RUNS = 5
BILINEAR = getattr(Image, "Resampling", Image).BILINEAR


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def ours(bench):
    output = subprocess.run(
        [bench, f"--benchmark_repetitions={RUNS}", "--benchmark_report_aggregates_only=true",
         "--benchmark_min_warmup_time=0.5", "--benchmark_format=json"],
        check=True, capture_output=True, text=True).stdout
    medians = {}
    for entry in json.loads(output)["benchmarks"]:
        if entry.get("aggregate_name") == "median":
            name = entry["run_name"].replace("/real_time", "")
            medians[name] = entry["real_time"] / 1000.0  # ms -> s
    return medians


def median_time(action):
    action()  # warm-up
    times = []
    for _ in range(RUNS):
        start = time.perf_counter()
        action()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def pillow(pixels, size, target):
    image = Image.frombytes("RGBA", size, pixels)
    return median_time(lambda: image.resize(target, BILINEAR))


def imagemagick(raw_path, size, target):
    environment = dict(os.environ, MAGICK_THREAD_LIMIT="1", OMP_NUM_THREADS="1")
    read = ["convert", "-limit", "thread", "1", "-size", f"{size[0]}x{size[1]}", "-depth", "8",
            f"rgba:{raw_path}"]
    resize = ["-filter", "Triangle", "-resize", f"{target[0]}x{target[1]}!"]

    def run(arguments):
        start = time.perf_counter()
        subprocess.run(arguments, check=True, env=environment)
        return time.perf_counter() - start

    # Warm-up, then the two commands in turn, so that a change of load hits both alike.
    run(read + resize + ["null:"])
    run(read + ["null:"])
    with_resize, without = [], []
    for _ in range(RUNS):
        with_resize.append(run(read + resize + ["null:"]))
        without.append(run(read + ["null:"]))
    return statistics.median(with_resize) - statistics.median(without)


def main():
    bench = sys.argv[1] if len(sys.argv) > 1 else "build/release/bench/resize_bench"
    print(f"load average before: {load_average()}")
    our_times = ours(bench)
    generator = random.Random(1)
    rows = []
    with tempfile.TemporaryDirectory() as folder:
        for size, target in CASES:
            # Random bytes, alpha included, so that no fast path for opaque pixels applies.
            pixels = generator.randbytes(size[0] * size[1] * 4)
            raw_path = os.path.join(folder, "source.rgba")
            with open(raw_path, "wb") as f:
                f.write(pixels)
            key = f"w:{size[0]}/h:{size[1]}/W:{target[0]}/H:{target[1]}"
            rows.append((size, target, our_times[f"Resize/{key}"],
                         our_times[f"FastResize/{key}"], our_times[f"ResizePlainLoops/{key}"],
                         pillow(pixels, size, target), imagemagick(raw_path, size, target)))
    print(f"load average after:  {load_average()}")
    print()
    print(f"{'case':<24}{'Resize':>9}{'Pillow':>9}{'IM':>9}{'/Pillow':>9}{'/IM':>7}"
          f"{'Fast':>9}{'plain':>9}")
    for size, target, resize, fast, plain, pil, magick in rows:
        case = f"{size[0]}x{size[1]}->{target[0]}x{target[1]}"
        print(f"{case:<24}{resize * 1e3:>7.1f}ms{pil * 1e3:>7.1f}ms{magick * 1e3:>7.1f}ms"
              f"{resize / pil:>9.2f}{resize / magick:>7.2f}{fast * 1e3:>7.1f}ms{plain * 1e3:>7.1f}ms")
    print(f"Rotate 30 degrees 6000x4000: {our_times['Rotate/tenths:300'] * 1e3:.1f} ms")


if __name__ == "__main__":
    main()
