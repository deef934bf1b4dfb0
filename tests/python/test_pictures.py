"""Loading, editing and saving through the extension, read back with Pillow."""
import os

import pytest
from PIL import Image, ImageChops, ImageStat

import framewright
from conftest import fixture


def test_lossless_load_and_save_keeps_every_pixel(picture, tmp_path):
    source = fixture("png", "basn2c08.png")
    picture.LoadFromFile(source)
    expected = Image.open(source).convert("RGB")
    assert (picture.Width, picture.Height) == expected.size
    saved = tmp_path / "copy.bmp"
    picture.SaveToFileAsBmp(str(saved))
    with Image.open(saved) as written:
        assert written.format == "BMP"
        assert ImageChops.difference(written.convert("RGB"), expected).getbbox() is None


def test_resize_and_save_as_jpeg(picture, tmp_path):
    source = fixture("jpeg", "hopper.jpg")
    original = Image.open(source).convert("RGB")
    width, height = original.size[0] // 2, original.size[1] // 3
    picture.LoadFromFile(source)
    picture.Resize(width, height)
    picture.Quality = 90
    saved = tmp_path / "small.jpg"
    picture.SaveToFileAsJpeg(str(saved))
    assert (picture.Width, picture.Height) == (width, height)
    with Image.open(saved) as written:
        assert written.format == "JPEG"
        assert written.size == (width, height)
        # The same scene as Pillow's own resize of the source: mean colours within JPEG noise.
        ours = ImageStat.Stat(written.convert("RGB")).mean
        theirs = ImageStat.Stat(original.resize((width, height), Image.BILINEAR)).mean
        assert all(abs(a - b) < 3 for a, b in zip(ours, theirs)), (ours, theirs)


def test_thumbnail_is_upright_and_fitted(picture, tmp_path):
    # Stored turned (EXIF orientation 6); Pillow turns it upright for the expected size.
    source = fixture("orientation", "stored_6.jpg")
    with Image.open(source) as stored:
        from PIL import ImageOps
        upright = ImageOps.exif_transpose(stored)
    picture.LoadThumbnail(source, 12, 12)
    scale = 12 / max(upright.size)
    assert (picture.Width, picture.Height) == tuple(round(side * scale) for side in upright.size)


def test_picture_object_result_is_a_wrapper(picture):
    picture.LoadFromFile(fixture("png", "basn2c08.png"))
    result = picture.SavePicture()
    assert isinstance(result, framewright.DispatchObject)
    # HIMETRIC at 96 dots per inch: 2540 / 96 per pixel.
    assert result.Width == round(32 * 2540 / 96)
    assert result.Type == 1


def test_file_names_may_be_paths_and_bytes_in_the_file_system_encoding(picture, tmp_path):
    import pathlib
    source = pathlib.Path(fixture("png", "basn2c08.png"))
    picture.LoadFromFile(source)
    assert picture.Width == 32
    picture.SaveToFileAsPng(tmp_path / "copy.png")
    assert (tmp_path / "copy.png").exists()
    picture.LoadFromFile(os.fsencode(source))
    assert picture.Width == 32
    # Bytes that the file-system encoding cannot decode name no file that can be opened.
    with pytest.raises(TypeError, match="file name in bytes"):
        picture.LoadFromFile(b"\xff\xfe-not-utf-8.png")
    # A bytes name in an error comes out as the file's name, not as an array of numbers.
    with pytest.raises(framewright.ComError) as failed:
        picture.LoadFromFile(os.fsencode(tmp_path / "missing.png"))
    assert str(tmp_path / "missing.png") in failed.value.description


# The magic bytes of each format, and what Pillow reads them as (AVIF, which Pillow 9.4 cannot
# read, is told by its ftyp box).
SAVED_IN_MEMORY = [("jpeg", b"\xff\xd8\xff", "JPEG"), ("png", b"\x89PNG\r\n\x1a\n", "PNG"),
                   ("webp", b"RIFF", "WEBP"), ("bmp", b"BM", "BMP"), ("AVIF", None, None)]


@pytest.mark.parametrize("name,magic,pillow", SAVED_IN_MEMORY,
                         ids=[case[0] for case in SAVED_IN_MEMORY])
def test_save_to_memory_gives_the_bytes_of_the_saved_file(picture, tmp_path, name, magic,
                                                          pillow):
    import io
    picture.LoadFromFile(fixture("png", "basn2c08.png"))
    picture.Quality = 80
    data = picture.SaveToMemory(name)
    assert isinstance(data, bytes)
    save = {"jpeg": picture.SaveToFileAsJpeg, "png": picture.SaveToFileAsPng,
            "webp": picture.SaveToFileAsWebp, "bmp": picture.SaveToFileAsBmp,
            "AVIF": picture.SaveToFileAsAvif}[name]
    saved = tmp_path / f"saved.{name.lower()}"
    save(str(saved))
    assert data == saved.read_bytes()
    if magic is None:
        assert data[4:12] == b"ftypavif"
        return
    assert data.startswith(magic)
    with Image.open(io.BytesIO(data)) as read:
        assert read.format == pillow
        assert read.size == (32, 32)


def test_save_to_memory_refuses_other_formats_and_no_picture(picture):
    with pytest.raises(framewright.ComError) as empty:
        picture.SaveToMemory("png")
    assert empty.value.description == "You are trying to save to memory, but picture didn't loaded"
    picture.LoadFromFile(fixture("png", "basn2c08.png"))
    with pytest.raises(framewright.ComError) as unknown:
        picture.SaveToMemory("gif")
    assert unknown.value.hresult == 0x80070057
    assert unknown.value.description == (
        'Can\'t save picture to memory: pass "jpeg", "png", "webp", "avif" or "bmp" as the format.')
    assert "SaveToMemory" in dir(picture)
