"""examples/thumbnails.py on the orientation fixtures: every thumbnail upright and fitted, as
Pillow turns and fits the same files."""
import os
import shutil
import subprocess
import sys

from PIL import Image, ImageChops, ImageOps

from conftest import fixture

EXAMPLE = os.path.join(os.path.dirname(__file__), "..", "..", "examples", "thumbnails.py")


def test_thumbnails_of_a_folder(tmp_path):
    folder = tmp_path / "in"
    folder.mkdir()
    names = [f"stored_{n}.jpg" for n in range(1, 9)]
    for name in names:
        shutil.copy(fixture("orientation", name), folder / name)
    (folder / "broken.jpg").write_bytes(b"\xff\xd8 not a picture")
    out = tmp_path / "out"
    done = subprocess.run([sys.executable, EXAMPLE, str(folder), str(out), "--size", "12x12",
                           "--jobs", "4"], capture_output=True, text=True, timeout=120)
    # The broken file is reported and fails the run; the others are made.
    assert done.returncode == 1, done.stderr
    assert "broken.jpg: Can't load picture from file" in done.stderr
    upright = Image.open(fixture("orientation", "upright.png")).convert("RGB")
    for name in names:
        with Image.open(folder / name) as stored:
            turned = ImageOps.exif_transpose(stored).convert("RGB")
        fitted = ImageOps.contain(turned, (12, 12))
        with Image.open(out / name) as thumbnail:
            assert thumbnail.size == fitted.size, name
            # Upright: closer to the upright picture than to the picture as stored.
            small = upright.resize(thumbnail.size)
            diff = sum(ImageChops.difference(thumbnail.convert("RGB"), small).convert("L").getdata())
            assert diff < 20 * thumbnail.size[0] * thumbnail.size[1], name
