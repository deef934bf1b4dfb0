"""Calls run without the interpreter lock: threads with objects of their own work in parallel
and give the bytes one thread gives."""
import concurrent.futures
import hashlib
import os
import sys
import threading
import time

from PIL import Image

import framewright

THREADS = 4
ROUNDS = 3


def _make_photo(path):
    # A smooth, busy picture, big enough that decoding and resizing dominate.
    width, height = 1600, 1200
    image = Image.radial_gradient("L").resize((width, height))
    colour = Image.merge("RGB", (image, image.rotate(90).resize((width, height)),
                                 Image.linear_gradient("L").resize((width, height))))
    colour.save(path, quality=92)


def _work(source, out_folder, index):
    picture = framewright.Dispatch("Tessarine.Framewright")
    digests = []
    for round_ in range(ROUNDS):
        picture.LoadFromFile(source)
        picture.Resize(800 + 8 * index, 600)
        picture.Rotate(1.0 + index)
        target = os.path.join(out_folder, f"{index}_{round_}.jpg")
        picture.SaveToFileAsJpeg(target)
        with open(target, "rb") as saved:
            digests.append(hashlib.sha256(saved.read()).hexdigest())
    return digests


def test_four_threads_give_the_bytes_of_one(tmp_path, capsys):
    source = str(tmp_path / "photo.jpg")
    _make_photo(source)
    alone = tmp_path / "alone"
    together = tmp_path / "together"
    alone.mkdir()
    together.mkdir()

    started = time.perf_counter()
    expected = [_work(source, str(alone), index) for index in range(THREADS)]
    one_thread = time.perf_counter() - started

    started = time.perf_counter()
    with concurrent.futures.ThreadPoolExecutor(THREADS) as pool:
        got = list(pool.map(lambda index: _work(source, str(together), index), range(THREADS)))
    four_threads = time.perf_counter() - started

    assert got == expected
    # Each thread's own work differs (sizes, angles), so equal digests are no accident.
    assert len({digest for digests in expected for digest in digests}) == THREADS
    with capsys.disabled():
        print(f"\n{THREADS} threads: {one_thread:.2f} s one after another, {four_threads:.2f} s "
              f"at once, {one_thread / four_threads:.2f}x on {os.cpu_count()} cores")


def test_threads_sharing_one_object_take_turns(tmp_path):
    # Calls on one object are serialised: sizes read between resizes are always one of the
    # sizes set, never a torn or failed read.
    picture = framewright.Dispatch("Tessarine.Framewright")
    source = str(tmp_path / "photo.jpg")
    _make_photo(source)
    picture.LoadFromFile(source)
    sizes = {(400, 300), (200, 150)}
    errors = []

    def resize(size):
        try:
            for _ in range(20):
                picture.Resize(*size)
        except Exception as error:  # noqa: BLE001 (the test reports any)
            errors.append(error)

    def read():
        try:
            for _ in range(200):
                width, height = picture.Width, picture.Height
                assert width in (400, 200, 1600) and height in (300, 150, 1200)
        except Exception as error:  # noqa: BLE001
            errors.append(error)

    threads = [threading.Thread(target=resize, args=(size,)) for size in sizes]
    threads += [threading.Thread(target=read) for _ in range(2)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert errors == []
    assert (picture.Width, picture.Height) in sizes


def test_other_threads_run_while_a_call_is_inside_the_object(tmp_path):
    # With the interpreter never taking the lock away on its own (a huge switch interval), another
    # Python thread can run during a call only if the call itself let go of the lock.
    source = str(tmp_path / "photo.jpg")
    _make_photo(source)
    picture = framewright.Dispatch("Tessarine.Framewright")
    progress = [0]
    stop = threading.Event()

    def spin():
        while not stop.is_set():
            progress[0] += 1
            time.sleep(0.0001)  # gives the lock back, so the main thread can go on

    interval = sys.getswitchinterval()
    sys.setswitchinterval(1000)
    spinner = threading.Thread(target=spin)
    spinner.start()
    advanced = []
    try:
        for _ in range(3):
            picture.LoadFromFile(source)
            before = progress[0]
            picture.Resize(3200, 2400)
            advanced.append(progress[0] - before)
    finally:
        stop.set()
        spinner.join()
        sys.setswitchinterval(interval)
    assert max(advanced) > 0, advanced
