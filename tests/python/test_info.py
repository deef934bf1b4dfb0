"""InfoRetriever through the extension: the same values as `framewright info --json` (the
command's own path through the module) and as the fixtures' records from ffprobe and the tags."""
import csv
import json
import re

import pytest

import framewright
from conftest import COMMAND, fixture, run_statements

import subprocess

PROPERTIES = ["MediaType", "Width", "Height", "Duration", "BitRate", "Title", "Artist", "Author",
              "Album", "Genre", "Comment", "ShortDescr"]
MT_VIDEO, MT_AUDIO = 2, 3


def _command_info(path):
    done = subprocess.run([COMMAND, "info", "--json", path], capture_output=True, text=True,
                          timeout=120, check=True)
    return json.loads(done.stdout)[0]


def _retrieve(path):
    info = framewright.Dispatch("Tessarine.InfoRetriever")
    info.RetrieveInfo(path)
    return {name: getattr(info, name) for name in PROPERTIES}


@pytest.mark.parametrize("name", ["tagged_v23.mp3", "tagged_v1.mp3", "plain_tone.wav"])
def test_audio(name):
    path = fixture("audio", name)
    ours = _retrieve(path)
    assert ours == {name: _command_info(path)[name] for name in PROPERTIES}
    assert ours["MediaType"] == MT_AUDIO
    with open(fixture("audio", "tagged_expected.tsv"), newline="", encoding="utf-8") as table:
        for row in csv.DictReader(table, delimiter="\t"):
            if row["file"] == name:
                assert ours["Duration"] == pytest.approx(float(row["duration"]), abs=1e-3)
                assert ours["BitRate"] == int(row["bit_rate"])
                for tag in ("Title", "Artist", "Album", "Genre", "Comment", "ShortDescr"):
                    assert ours[tag] == row[tag], tag


@pytest.mark.parametrize("name", ["colours_h264.mp4", "colours_mjpeg.avi"])
def test_video(name):
    path = fixture("video", name)
    ours = _retrieve(path)
    assert ours == {name: _command_info(path)[name] for name in PROPERTIES}
    assert ours["MediaType"] == MT_VIDEO
    with open(fixture("video", "EXPECTED.txt"), encoding="utf-8") as expected:
        line = next(line for line in expected if line.startswith(name + ":"))
    assert ours["Width"] == int(re.search(r"width=(\d+)", line).group(1))
    assert ours["Height"] == int(re.search(r"height=(\d+)", line).group(1))
    assert ours["Duration"] == pytest.approx(float(re.search(r"duration=([\d.]+)", line).group(1)),
                                             abs=0.05)


def test_missing_media_file_fails_as_the_command_reports(tmp_path):
    info = framewright.Dispatch("Tessarine.InfoRetriever")
    missing = str(tmp_path / "gone.mp3")
    with pytest.raises(framewright.ComError) as raised:
        info.RetrieveInfo(missing)
    status, _, stderr = run_statements(f'RetrieveInfo "{missing}"', obj="Tessarine.InfoRetriever")
    assert status == 1
    assert stderr.strip() == f"framewright: {raised.value}"
