#!/usr/bin/python3
"""The same thumbnail written as WebP and AVIF by Framewright and by its peers, in one run.

Usage: bench/formats_bench.sh [--runs N] [--avif-speed S] [--verbose] BUILD

Our AVIF writer always runs at speed 8; --avif-speed sets the peers' speed S (default 8 too).

The input is the 6000 x 4000 (24 Mpx) photo-like JPEG of peers_bench.py; every command makes a
600 x 400 thumbnail of it at quality 80 and writes it as WebP or AVIF:

  ours      framewright run: LoadThumbnail, Quality = 80, SaveToFileAsWebp / SaveToFileAsAvif
  vips      vipsthumbnail -s 600x400 -o out.webp[Q=80] / out.avif[Q=80,compression=av1,
            encoder=aom,effort=9-S]; vips counts effort upwards from the fastest, libavif counts
            speed downwards from the slowest, over the same ten AOM settings
  cwebp     cwebp -q 80 -resize 600 400 (it decodes the whole JPEG, then resizes)
  avifenc   avifenc --speed S --yuv 420 on a ready 600 x 400 PNG (it cannot resize): the
            encoding alone, with the quantizer our writer uses at quality 80

Each command is a fresh process on one thread (libvips, AOM and the others are held to one), run
once to warm up and then N times in turn with the others (default 7). Printed: bytes out, median
ms and the ratio to ours. Exits non-zero only when a tool fails or is missing.
"""

import argparse
import os
import shlex
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from peers_bench import (  # noqa: E402
    ONE_THREAD, Build, ToolFailed, make_inputs, medians, quoted, require_tools, run)

PEER_TOOLS = ["vipsthumbnail", "cwebp", "avifenc", "/usr/bin/convert", "vips", "djpeg"]
QUALITY = 80
OUR_AVIF_SPEED = 8  # the speed our AVIF writer always uses


def avif_quantizer(quality):
    """The quantizer our AVIF writer takes for a quality, by the README's rule: round((100 - q) x
    63 / 100), as both the smallest and the largest."""
    return round((100 - quality) * 63 / 100)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--runs", type=int, default=7, help="timed runs of each command")
    parser.add_argument("--avif-speed", type=int, default=OUR_AVIF_SPEED,
                        help=f"AOM speed of the peers' AVIF encoders (ours: {OUR_AVIF_SPEED})")
    parser.add_argument("--verbose", action="store_true", help="print the exact commands")
    parser.add_argument("build", help="build folder to measure, e.g. build/release")
    options = parser.parse_args()
    if options.runs < 1:
        parser.error("--runs must be at least 1")
    if not 0 <= options.avif_speed <= 9:
        parser.error("--avif-speed must be 0 to 9")

    require_tools(PEER_TOOLS)

    with tempfile.TemporaryDirectory(prefix="formats_bench.") as work:
        peers = dict(os.environ, **ONE_THREAD)
        ours = Build(options.build, "ours", work)
        for member in ("SaveToFileAsWebp", "SaveToFileAsAvif"):
            if not ours.has_member(member):
                raise ToolFailed(f"{options.build} has no {member}")
        jpeg, _ = make_inputs(work, peers, options.verbose)
        png = os.path.join(work, "thumbnail.png")
        run(["vipsthumbnail", jpeg, "-s", "600x400", "-o", png], peers, options.verbose)

        def out(name):
            return os.path.join(work, name)

        quantizer = str(avif_quantizer(QUALITY))
        effort = 9 - options.avif_speed
        load = f'LoadThumbnail {quoted(jpeg)}, 600, 400'
        rows = [
            ("WebP", "ours", out("ours.webp"),
             ours.statements(load, f"Quality = {QUALITY}",
                             f'SaveToFileAsWebp {quoted(out("ours.webp"))}')),
            ("WebP", "vipsthumbnail", out("vips.webp"),
             (["vipsthumbnail", jpeg, "-s", "600x400", "-o", out("vips.webp") + f"[Q={QUALITY}]"],
              peers)),
            ("WebP", "cwebp -resize", out("cwebp.webp"),
             (["cwebp", "-quiet", "-q", str(QUALITY), "-resize", "600", "400", jpeg, "-o",
               out("cwebp.webp")], peers)),
            ("AVIF", "ours", out("ours.avif"),
             ours.statements(load, f"Quality = {QUALITY}",
                             f'SaveToFileAsAvif {quoted(out("ours.avif"))}')),
            ("AVIF", "vipsthumbnail", out("vips.avif"),
             (["vipsthumbnail", jpeg, "-s", "600x400", "-o",
               out("vips.avif") + f"[Q={QUALITY},compression=av1,encoder=aom,effort={effort}]"],
              peers)),
            ("AVIF", "avifenc (encode only)", out("avifenc.avif"),
             (["avifenc", "--jobs", "1", "--yuv", "420", "--speed", str(options.avif_speed),
               "--min", quantizer, "--max", quantizer, png, out("avifenc.avif")], peers)),
        ]
        if options.verbose:
            for _, _, _, (command, _) in rows:
                print("  $ " + shlex.join(command), flush=True)
        timed = medians([command for _, _, _, command in rows], options.runs)

        print(f"24 Mpx JPEG -> 600 x 400 at quality {QUALITY}, AVIF speed {options.avif_speed}; "
              f"medians of {options.runs} runs, one thread")
        print(f"{'format':6} {'tool':24} {'bytes':>8} {'ms':>9} {'vs ours':>8}")
        ours_ms = {}
        for (kind, tool, path, _), seconds in zip(rows, timed):
            ms = seconds * 1000
            if tool == "ours":
                ours_ms[kind] = ms
            print(f"{kind:6} {tool:24} {os.path.getsize(path):8d} {ms:9.1f} "
                  f"{ms / ours_ms[kind]:7.2f}x")
        print(f"load average after: {os.getloadavg()[0]:.2f}")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except ToolFailed as failure:
        print(f"formats_bench: {failure}", file=sys.stderr)
        sys.exit(1)
