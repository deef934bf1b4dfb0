#!/usr/bin/env python3
"""The cost of one Invoke from Python (the name's DISPID already cached) next to the same call
through the command's statement loop.

    bench/python_invoke_bench.py [BUILD_DIR] [RUNS]

Python: a property read (`picture.Width`) N times in a loop. Command: `framewright run -f` with
N statements `Width` after the load, minus the same run with none, divided by N (the start-up,
the module's loading and the load are in both). Both print the median of RUNS runs.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

build = sys.argv[1] if len(sys.argv) > 1 else "build/release"
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 7
sys.path.insert(0, os.path.join(build, "python"))
import framewright  # noqa: E402

SAMPLE = os.path.join(os.path.dirname(__file__), "..", "samples", "sample.bmp")
COMMAND = os.path.join(build, "tools", "framewright", "framewright")
PYTHON_CALLS = 200_000
COMMAND_CALLS = 20_000


def python_per_call():
    picture = framewright.Dispatch("Tessarine.Framewright")
    picture.LoadFromFile(SAMPLE)
    picture.Width  # resolves and caches the name
    started = time.perf_counter()
    for _ in range(PYTHON_CALLS):
        picture.Width
    return (time.perf_counter() - started) / PYTHON_CALLS


def command_seconds(folder, calls):
    script = os.path.join(folder, f"width_{calls}.fws")
    with open(script, "w", encoding="utf-8") as statements:
        statements.write(f'LoadFromFile "{os.path.abspath(SAMPLE)}"\n')
        statements.write("Width\n" * calls)
    started = time.perf_counter()
    subprocess.run([COMMAND, "run", "-f", script], check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - started


def main():
    python_times = [python_per_call() for _ in range(runs)]
    with tempfile.TemporaryDirectory() as folder:
        command_times = []
        for _ in range(runs):
            empty = command_seconds(folder, 0)
            full = command_seconds(folder, COMMAND_CALLS)
            command_times.append((full - empty) / COMMAND_CALLS)
    python_median = statistics.median(python_times)
    command_median = statistics.median(command_times)
    print(f"one Invoke (property get, name cached), median of {runs} runs:")
    print(f"  Python extension    {python_median * 1e9:8.0f} ns  ({PYTHON_CALLS} reads of Width)")
    print(f"  framewright run -f  {command_median * 1e9:8.0f} ns  ({COMMAND_CALLS} statements "
          f"Width, minus a run without them)")
    print(f"  ratio Python / command: {python_median / command_median:.2f}")


if __name__ == "__main__":
    main()
