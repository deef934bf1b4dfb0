"""Loading, editing and saving through the extension, read back with Pillow."""
import os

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
