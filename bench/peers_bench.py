#!/usr/bin/python3
"""Whole-process timings of Framewright beside its peers, one thread, in one run.

Usage: bench/peers_bench.sh [--runs N] [--verbose] BUILD [BASELINE]

BUILD and BASELINE are build folders (e.g. build/release); BASELINE is an older build to compare
with, for the rotation and as an extra column. The input is a 6000 x 4000 photo-like JPEG made at
the start by ImageMagick and vips (a plasma picture enlarged, with grain added), and a 24-bit BMP
of it made by djpeg; both live in a temporary folder that is removed at the end.

Each command runs once to warm the page cache, then N times (default 7) alternating with its
peer, each run a fresh process timed with time.perf_counter around subprocess.run. Printed are the
medians in ms, their ratio and the target for that ratio. The rotation is the median of
load + rotate minus the median of the load alone, for each build.

Exits non-zero only when a tool fails or is missing, never because of a ratio.
"""

import argparse
import os
import shlex
import statistics
import subprocess
import sys
import tempfile
import time

WIDTH, HEIGHT = 6000, 4000
THUMB_WIDTH, THUMB_HEIGHT = 600, 400
PYTHON = "/usr/bin/python3"  # Debian's, the one with Pillow
PEER_TOOLS = ["/usr/bin/convert", "vips", "vipsthumbnail", "cjpeg", "djpeg", PYTHON]

# One thread for every tool; the peers would otherwise use both cores.
ONE_THREAD = {"OMP_NUM_THREADS": "1", "VIPS_CONCURRENCY": "1", "MAGICK_THREAD_LIMIT": "1"}


class ToolFailed(Exception):
    pass


def run(command, environment, verbose=False):
    """Runs one command to its end; returns its wall time in seconds."""
    if verbose:
        print("  $ " + shlex.join(command), flush=True)
    start = time.perf_counter()
    result = subprocess.run(command, env=environment, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, check=False)
    elapsed = time.perf_counter() - start
    if result.returncode != 0:
        raise ToolFailed(f"{shlex.join(command)} exited with {result.returncode}:\n"
                         f"{result.stdout}{result.stderr}")
    return elapsed


def medians(commands, runs):
    """Median wall time of each (command, environment), the commands taken in turn on each round
    so that a change of load on the shared machine hits all of them alike."""
    for command, environment in commands:
        run(command, environment)  # warm-up: page cache, dynamic loader cache
    times = [[] for _ in commands]
    for _ in range(runs):
        for slot, (command, environment) in enumerate(commands):
            times[slot].append(run(command, environment))
    return [statistics.median(t) for t in times]


class Build:
    """One build folder's command, with a registry of its own so that the module registered there
    (and not one the user registered) is the one measured."""

    def __init__(self, folder, name, work):
        self.name = name
        self.command = os.path.join(folder, "tools", "framewright", "framewright")
        if not os.access(self.command, os.X_OK):
            raise ToolFailed(f"{self.command} is missing (make release)")
        self.environment = dict(os.environ, **ONE_THREAD,
                                FRAMEWRIGHT_REGISTRY=os.path.join(work, name + ".registry"),
                                XDG_CACHE_HOME=os.path.join(work, name + ".cache"))
        run([self.command, "register"], self.environment)

    def statements(self, *statements):
        return [self.command, "run", *statements], self.environment

    def has_member(self, member):
        output = subprocess.run([self.command, "describe"], env=self.environment,
                                capture_output=True, text=True, check=False).stdout
        return member in output


def quoted(path):
    return '"' + path + '"'


def make_inputs(work, environment, verbose):
    """The JPEG and the BMP, made by peer tools only."""
    small = os.path.join(work, "plasma.png")
    enlarged = os.path.join(work, "enlarged.v")
    grain = os.path.join(work, "grain.v")
    summed = os.path.join(work, "summed.v")
    jpeg = os.path.join(work, "photo.jpg")
    bmp = os.path.join(work, "photo.bmp")
    steps = [
        ["/usr/bin/convert", "-seed", "20", "-size", f"{WIDTH // 10}x{HEIGHT // 10}",
         "plasma:fractal", "-blur", "0x1", "-depth", "8", small],
        ["vips", "resize", small, enlarged, "10", "--kernel", "cubic"],
        ["vips", "gaussnoise", grain, str(WIDTH), str(HEIGHT), "--sigma", "3", "--mean", "0"],
        ["vips", "add", enlarged, grain, summed],
        ["vips", "cast", summed, jpeg + "[Q=90]", "uchar"],
        ["djpeg", "-bmp", "-outfile", bmp, jpeg],
    ]
    for step in steps:
        run(step, environment, verbose)
    for leftover in (small, enlarged, grain, summed):
        os.remove(leftover)
    return jpeg, bmp


def require_tools(tools):
    """Fails naming the first of the tools that is not installed."""
    for tool in tools:
        if subprocess.run(["sh", "-c", f"command -v {shlex.quote(tool)}"],
                          capture_output=True, check=False).returncode != 0:
            raise ToolFailed(f"{tool} is missing (scripts/bootstrap)")


def ratio_text(numerator, denominator):
    return f"{numerator / denominator:.2f}x"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--runs", type=int, default=7, help="timed runs of each command")
    parser.add_argument("--verbose", action="store_true", help="print the exact commands")
    parser.add_argument("build", help="build folder to measure, e.g. build/release")
    parser.add_argument("baseline", nargs="?", help="older build folder to compare with")
    options = parser.parse_args()
    if options.runs < 1:
        parser.error("--runs must be at least 1")

    require_tools(PEER_TOOLS)

    with tempfile.TemporaryDirectory(prefix="peers_bench.") as work:
        peers = dict(os.environ, **ONE_THREAD)
        ours = Build(options.build, "ours", work)
        baseline = Build(options.baseline, "baseline", work) if options.baseline else None
        jpeg, bmp = make_inputs(work, peers, options.verbose)

        def out(name):
            return os.path.join(work, name)

        # Each row: name, our statements (run on each build), the peer's command, target text.
        load = ['LoadFromFile ' + quoted(jpeg)]
        rows = [
            ("start-up", ["Width"],
             [PYTHON, "-c", "from PIL import Image"], "<= 0.6x, <= 15 ms"),
            ("LoadFromFile JPEG", load + ["Width"],
             [PYTHON, "-c", f"from PIL import Image; Image.open({jpeg!r}).load()"], "<= 0.6x"),
            ("BMP -> JPEG q100 opt",
             ['LoadFromFile ' + quoted(bmp), "Quality = 100", "OptimizationOn = 1",
              'SaveToFileAsJpeg ' + quoted(out("ours.jpg"))],
             ["cjpeg", "-quality", "100", "-optimize", "-outfile", out("cjpeg.jpg"), bmp],
             "<= 1.10x"),
            (f"Resize {THUMB_WIDTH}x{THUMB_HEIGHT} -> JPEG q80",
             load + [f"Resize {THUMB_WIDTH}, {THUMB_HEIGHT}", "Quality = 80",
                     'SaveToFileAsJpeg ' + quoted(out("resized.jpg"))],
             ["vips", "resize", jpeg, out("vips.jpg") + "[Q=80]", str(THUMB_WIDTH / WIDTH),
              "--vscale", str(THUMB_HEIGHT / HEIGHT), "--kernel", "linear"],
             "<= 0.9x"),
            (f"LoadThumbnail {THUMB_WIDTH}x{THUMB_HEIGHT} -> JPEG q80",
             [f'LoadThumbnail {quoted(jpeg)}, {THUMB_WIDTH}, {THUMB_HEIGHT}', "Quality = 80",
              'SaveToFileAsJpeg ' + quoted(out("thumbnail.jpg"))],
             ["vipsthumbnail", jpeg, "-s", f"{THUMB_WIDTH}x{THUMB_HEIGHT}",
              "-o", out("vipsthumbnail.jpg") + "[Q=80]"],
             "<= 0.8x"),
        ]

        print(f"{WIDTH} x {HEIGHT} JPEG of {os.path.getsize(jpeg)} bytes; {options.runs} runs "
              f"each; load average {os.getloadavg()[0]:.2f}", flush=True)
        header = f"{'':<34}{'ours ms':>9}{'peer ms':>9}{'ratio':>8}  {'target':<18}"
        if baseline:
            header += f"{'baseline ms':>12}{'/baseline':>10}"
        table = [header]
        for name, statements, peer, target in rows:
            if "LoadThumbnail" in name and not ours.has_member("LoadThumbnail"):
                table.append(f"{name:<34}{'n/a':>9}{'':>9}{'n/a':>8}  {target:<18}")
                continue
            commands = [ours.statements(*statements), (peer, peers)]
            use_baseline = baseline is not None and (
                "LoadThumbnail" not in name or baseline.has_member("LoadThumbnail"))
            if use_baseline:
                commands.append(baseline.statements(*statements))
            if options.verbose:
                print(name)
                for command, _ in commands:
                    print("  $ " + shlex.join(command))
            timed = medians(commands, options.runs)
            line = (f"{name:<34}{timed[0] * 1e3:>9.1f}{timed[1] * 1e3:>9.1f}"
                    f"{ratio_text(timed[0], timed[1]):>8}  {target:<18}")
            if use_baseline:
                line += f"{timed[2] * 1e3:>12.1f}{ratio_text(timed[0], timed[2]):>10}"
            table.append(line)
            print(line.rstrip(), flush=True)

        # The rotation: load + rotate minus load, so that only the turn itself is compared.
        turn = load + ["AngleUnit = 1", "Rotate 30", "Width"]
        builds = [ours] + ([baseline] if baseline else [])
        commands = []
        for build in builds:
            commands += [build.statements(*turn), build.statements(*load, "Width")]
        if options.verbose:
            print("Rotate 30 = first minus second, for each build")
            for command, _ in commands:
                print("  $ " + shlex.join(command))
        timed = medians(commands, options.runs)
        rotation = [timed[2 * k] - timed[2 * k + 1] for k in range(len(builds))]
        if baseline:
            line = (f"{'Rotate 30 (vs baseline)':<34}{rotation[0] * 1e3:>9.1f}"
                    f"{rotation[1] * 1e3:>9.1f}{ratio_text(rotation[0], rotation[1]):>8}  "
                    f"{'<= 0.5x':<18}")
        else:
            line = f"{'Rotate 30 (no baseline given)':<34}{rotation[0] * 1e3:>9.1f}{'':>9}" \
                   f"{'n/a':>8}  {'<= 0.5x':<18}"
        table.append(line)
        print(line.rstrip(), flush=True)

        print()
        print(f"load average after: {os.getloadavg()[0]:.2f}; medians of {options.runs} runs, "
              "whole processes, one thread")
        print("\n".join(line.rstrip() for line in table))


if __name__ == "__main__":
    try:
        main()
    except ToolFailed as failure:
        print(f"peers_bench: {failure}", file=sys.stderr)
        sys.exit(1)
