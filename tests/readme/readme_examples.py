#!/usr/bin/python3
"""The README's shell examples, run as a new user runs them: every ```sh block of the README, in
order, in one scratch folder that holds small inputs made here under the names the examples use.
A block preceded by a line "<!-- example: skip: REASON -->" is not run; the reason is listed. A
block preceded by "<!-- example: with a server: COMMAND -->" runs while COMMAND (a `framewright
serve`) runs in the scratch folder, started before the block and stopped after it.
Blocks of other kinds (```text, ```console) are diagrams and transcripts, never run.

Usage: readme_examples.py README BUILD_DIR FIXTURES_DIR SOURCE_DIR

Each block runs with bash -e -o pipefail, the build's command first on a plain Debian PATH, a
registry and cache of the scratch folder, and build/release and examples/ reachable from it as
they are from a checkout. Prints one line per block and a summary; exits 1 when a block fails.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIP = re.compile(r"^<!-- example: skip: (.+) -->$")
SERVER = re.compile(r"^<!-- example: with a server: (.+) -->$")
TIMEOUT = 180


def blocks(readme):
    """(first line number, language, text, marker line) of each fenced block; the marker is the
    line before the block, "" when it is none."""
    found = []
    lines = open(readme, encoding="utf-8").read().split("\n")
    i = 0
    while i < len(lines):
        opening = re.match(r"^```(\w*)\s*$", lines[i])
        if not opening:
            i += 1
            continue
        marker = lines[i - 1] if i > 0 else ""
        end = i + 1
        while end < len(lines) and lines[end].strip() != "```":
            end += 1
        found.append((i + 1, opening.group(1), "\n".join(lines[i + 1:end]) + "\n", marker))
        i = end + 1
    return found


def make_inputs(scratch, build, fixtures, source):
    """The files and folders the examples name, from the project's fixtures."""
    def copy(fixture, name):
        target = os.path.join(scratch, name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(os.path.join(fixtures, fixture), target)

    copy("orientation/photo.jpg", "photo.jpg")
    copy("png/basn2c08.png", "photo.png")
    copy("tiff/hopper.tif", "scan.tif")
    copy("audio/tagged_v23.mp3", "song.mp3")
    copy("video/colours_h264.mp4", "clip.mp4")
    copy("orientation/photo.jpg", "photos/beach.jpg")
    copy("orientation/stored_6.jpg", "photos/turned.jpg")
    copy("png/basn2c08.png", "photos/colours.png")
    copy("bmp/g/pal8.bmp", "albums/2024/boat.bmp")
    copy("orientation/photo_6.jpg", "albums/2025/beach.jpg")
    copy("jpeg/hopper.jpg", "archive/hopper.jpg")
    copy("tiff/hopper.tif", "archive/hopper.tif")
    copy("orientation/photo.jpg", "home/Pictures/cat.jpg")
    copy("orientation/photo_6.jpg", "home/Pictures/trips/cat.jpg")
    shutil.copytree(os.path.join(source, "samples"), os.path.join(scratch, "samples"))
    # As `make run`, the README's first step, leaves them: its output folder, the build and the
    # examples of a checkout.
    os.makedirs(os.path.join(scratch, "out"))
    os.makedirs(os.path.join(scratch, "build"))
    os.symlink(build, os.path.join(scratch, "build", "release"))
    os.symlink(os.path.join(source, "examples"), os.path.join(scratch, "examples"))


class Server:
    """A command that serves until it is stopped, started in the background; ready once it printed
    the address it serves on."""

    def __init__(self, command, scratch, environment):
        self.process = subprocess.Popen(["bash", "-c", "exec " + command], cwd=scratch,
                                        env=environment, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True)
        self.ready = " on http://" in self.process.stdout.readline()

    def stop(self):
        self.process.terminate()
        try:
            return self.process.communicate(timeout=30)[1]
        except subprocess.TimeoutExpired:
            self.process.kill()
            return self.process.communicate()[1]


def run_block(text, scratch, environment):
    """The block's exit status ("timeout" when it did not end) and what it wrote on stderr."""
    try:
        result = subprocess.run(["bash", "-e", "-o", "pipefail", "-c", text], cwd=scratch,
                                env=environment, capture_output=True, timeout=TIMEOUT)
        return result.returncode, result.stderr.decode("utf-8", "replace")
    except subprocess.TimeoutExpired:
        return "timeout", f"not done within {TIMEOUT} s"


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    readme, build, fixtures, source = (os.path.abspath(a) for a in sys.argv[1:])
    scratch = tempfile.mkdtemp(prefix="fw-readme-")
    failed = 0
    ran = 0
    skipped = []
    try:
        make_inputs(scratch, build, fixtures, source)
        environment = {
            "PATH": os.path.join(build, "tools", "framewright") + ":/usr/sbin:/usr/bin:/sbin:/bin",
            "HOME": os.path.join(scratch, "home"),
            "FRAMEWRIGHT_REGISTRY": os.path.join(scratch, "registry"),
            "XDG_CACHE_HOME": os.path.join(scratch, "cache"),
            "LANG": "C.UTF-8",
        }
        for line, language, text, marker in blocks(readme):
            if language != "sh":
                continue
            skip = SKIP.match(marker)
            if skip:
                skipped.append((line, skip.group(1)))
                print(f"README line {line}: skipped: {skip.group(1)}")
                continue
            server = None
            if SERVER.match(marker):
                server = Server(SERVER.match(marker).group(1), scratch, environment)
                if not server.ready:
                    failed += 1
                    print(f"README line {line}: FAILED: the server did not start:\n{server.stop()}")
                    continue
            ran += 1
            status, errors = run_block(text, scratch, environment)
            if server is not None:
                server.stop()
            if status == 0:
                print(f"README line {line}: ran")
            else:
                failed += 1
                print(f"README line {line}: FAILED ({status}):\n{text}{errors}")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    print(f"{ran} blocks ran, {failed} failed; {len(skipped)} skipped")
    return 1 if failed or ran == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
