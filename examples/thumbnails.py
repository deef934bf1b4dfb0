#!/usr/bin/env python3
"""Upright JPEG thumbnails of every picture in a folder, several at a time.

    PYTHONPATH=build/release/python python3 examples/thumbnails.py photos/ thumbs/ --size 320x240

Each worker thread has an object of its own: LoadThumbnail turns the picture upright (EXIF or
TIFF orientation) and fits it inside the size with its aspect ratio kept, and the calls run
without the interpreter lock, so the threads decode and resize in parallel.
"""
import argparse
import concurrent.futures
import os
import sys
import threading

import framewright

PICTURES = {".jpg", ".jpeg", ".png", ".bmp", ".tif", ".tiff", ".gif", ".pcx", ".tga", ".pgm",
            ".pct", ".pict", ".wmf", ".emf", ".eps"}

_local = threading.local()


def _object():
    # One object per thread: an object is used by one thread at a time.
    if not hasattr(_local, "picture"):
        _local.picture = framewright.Dispatch("Tessarine.Framewright")
    return _local.picture


def make_thumbnail(source, target, width, height, quality):
    picture = _object()
    picture.LoadThumbnail(source, width, height)
    picture.Quality = quality
    # The object's default smoothing (50) would blur the thumbnail again before encoding.
    picture.SmoothFactor = 0
    picture.SaveToFileAsJpeg(target)
    return picture.Width, picture.Height


def main(arguments=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder")
    parser.add_argument("out")
    parser.add_argument("--size", default="320x240", help="WIDTHxHEIGHT to fit inside")
    parser.add_argument("--quality", type=int, default=80)
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    options = parser.parse_args(arguments)
    width, height = (int(side) for side in options.size.lower().split("x"))
    os.makedirs(options.out, exist_ok=True)

    names = sorted(name for name in os.listdir(options.folder)
                   if os.path.splitext(name)[1].lower() in PICTURES)
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(options.jobs) as pool:
        jobs = {
            pool.submit(make_thumbnail, os.path.join(options.folder, name),
                        os.path.join(options.out, os.path.splitext(name)[0] + ".jpg"),
                        width, height, options.quality): name
            for name in names
        }
        for job in concurrent.futures.as_completed(jobs):
            name = jobs[job]
            try:
                made = job.result()
                print(f"{name}: {made[0]} x {made[1]}")
            except framewright.ComError as error:
                failed += 1
                print(f"{name}: {error.description} (0x{error.hresult:08X})", file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
