"""Bad calls raise ComError with the HRESULT, source and description that `framewright run`
prints for the same statements: the command is a second, independent client of the module."""
import pytest

import framewright
from conftest import command_failure, fixture, quoted

SAMPLE = fixture("png", "basn2c08.png")


def _unreadable(tmp_path):
    path = tmp_path / "broken.png"
    path.write_bytes(b"\x89PNG\r\n\x1a\n" + b"not really a picture" * 10)
    return str(path)


# (id, the Python calls, the same as statements); `path` is a folder of the test's own.
CASES = [
    ("unknown property", lambda o, path: o.Brightness, lambda path: ["Brightness"]),
    ("unknown method", lambda o, path: o.Sharpen(3), lambda path: ["Sharpen 3"]),
    ("too few arguments",
     lambda o, path: (o.LoadFromFile(SAMPLE), o.Resize(10)),
     lambda path: [f"LoadFromFile {quoted(SAMPLE)}", "Resize 10"]),
    ("too many arguments",
     lambda o, path: o.LoadFromFile(SAMPLE, 1),
     lambda path: [f"LoadFromFile {quoted(SAMPLE)}, 1"]),
    ("wrong argument type",
     lambda o, path: (o.LoadFromFile(SAMPLE), o.Resize("wide", 10)),
     lambda path: [f"LoadFromFile {quoted(SAMPLE)}", 'Resize "wide", 10']),
    ("wrong second argument type",
     lambda o, path: o.Crop(0, "top", 4, 4),
     lambda path: ['Crop 0, "top", 4, 4']),
    ("wrong property type",
     lambda o, path: setattr(o, "Quality", "high"), lambda path: ['Quality = "high"']),
    ("property out of range",
     lambda o, path: setattr(o, "Quality", 70000), lambda path: ["Quality = 70000"]),
    ("read-only property",
     lambda o, path: setattr(o, "Width", 5), lambda path: ["Width = 5"]),
    ("missing file",
     lambda o, path: o.LoadFromFile(str(path / "missing.bmp")),
     lambda path: [f"LoadFromFile {quoted(str(path / 'missing.bmp'))}"]),
    ("unreadable picture",
     lambda o, path: o.LoadFromFile(_unreadable(path)),
     lambda path: [f"LoadFromFile {quoted(_unreadable(path))}"]),
    ("no picture loaded",
     lambda o, path: o.SaveToFileAsJpeg(str(path / "out.jpg")),
     lambda path: [f"SaveToFileAsJpeg {quoted(str(path / 'out.jpg'))}"]),
    ("negative time limit",
     lambda o, path: setattr(o, "TimeLimit", -1), lambda path: ["TimeLimit = -1"]),
]


@pytest.mark.parametrize("python_call,statements", [c[1:] for c in CASES],
                         ids=[c[0] for c in CASES])
def test_bad_call_raises_what_the_command_reports(picture, tmp_path, python_call, statements):
    with pytest.raises(framewright.ComError) as raised:
        python_call(picture, tmp_path)
    error = raised.value
    hresult, source, description = command_failure(*statements(tmp_path))
    assert (error.hresult, error.source, error.description) == (hresult, source, description)
    assert str(error) == f"{source}: {description} (0x{hresult:08X})"
    assert isinstance(error, Exception)


def test_missing_file_reads_as_the_object_words_it(picture, tmp_path):
    with pytest.raises(framewright.ComError) as raised:
        picture.LoadFromFile(str(tmp_path / "gone.bmp"))
    assert raised.value.description.startswith("Can't load picture from file: ")
    assert raised.value.hresult == 0xE0000201


def test_unknown_class_fails_as_the_command_reports(tmp_path):
    with pytest.raises(framewright.ComError) as raised:
        framewright.Dispatch("Tessarine.NoSuchClass")
    hresult, source, description = command_failure("Width", obj="Tessarine.NoSuchClass")
    assert (raised.value.hresult, raised.value.source) == (hresult, source)
    assert raised.value.description.startswith(description)


def test_class_by_clsid():
    info = framewright.Dispatch("{0C0852D8-CEDE-4477-8290-963969EFD96C}")
    assert "RetrieveInfo" in dir(info)
    with pytest.raises(framewright.ComError) as raised:
        framewright.Dispatch("{00000000-0000-0000-0000-000000000001}")
    assert raised.value.hresult == 0x80040111


def test_only_positional_arguments(picture):
    with pytest.raises(TypeError):
        picture.Resize(width=1, height=2)


def test_an_unknown_name_is_also_an_attribute_error(picture):
    # As other automation clients for Python do: hasattr and getattr with a default just work.
    assert not hasattr(picture, "Brightness")
    assert getattr(picture, "Brightness", "none") == "none"
    assert hasattr(picture, "Width")
    with pytest.raises(AttributeError) as caught:
        picture.Sharpen(3)
    assert isinstance(caught.value, framewright.ComError)
    assert isinstance(caught.value, framewright.UnknownNameError)
    assert caught.value.hresult == 0x80020006
    # Other failures stay plain ComErrors.
    with pytest.raises(framewright.ComError) as other:
        picture.Resize(0, 0)
    assert not isinstance(other.value, AttributeError)
