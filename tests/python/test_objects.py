"""The wrapper as Python sees it: dir() and help() from the type information, names resolved
once per object, and every object released when its wrappers go."""
import gc
import pydoc
import re
import subprocess

import pytest

import framewright
from conftest import COMMAND, fixture


def _described(progid):
    """(name, help) of each member as `framewright describe` prints them."""
    done = subprocess.run([COMMAND, "describe", progid], capture_output=True, text=True,
                          timeout=120, check=True)
    members = []
    for line in done.stdout.splitlines():
        # "    1  method        void LoadFromFile(BSTR filename)      method LoadFromFile - ..."
        row = re.match(r"^\s*-?\d+  (method|property get|property put)\s+(.*?)(?:\s{2,}(.*))?$",
                       line)
        if row:
            signature = row.group(2)
            name = re.search(r"(\w+)(?:\(| =|$)", signature).group(1)
            members.append((name, row.group(3) or ""))
    assert members, done.stdout
    return members


@pytest.mark.parametrize("progid", ["Tessarine.Framewright", "Tessarine.InfoRetriever"])
def test_dir_lists_the_members_and_help_shows_their_help(progid):
    obj = framewright.Dispatch(progid)
    described = _described(progid)
    assert sorted(dir(obj)) == sorted({name for name, _ in described})
    text = pydoc.render_doc(obj, renderer=pydoc.plaintext)
    for name, help_string in described:
        assert name in text
        assert help_string in text
    method = next(name for name, _ in described if callable(getattr(obj, name, None))
                  and isinstance(getattr(obj, name), framewright.BoundMethod))
    assert dict(described)[method] in pydoc.render_doc(getattr(obj, method),
                                                       renderer=pydoc.plaintext)


def test_attribute_kinds(picture):
    assert isinstance(picture.Resize, framewright.BoundMethod)
    assert picture.Resize.__name__ == "Resize"
    assert isinstance(picture.Quality, int)
    # Names are matched without regard to case, as automation clients do.
    picture.quality = 42
    assert picture.QUALITY == 42
    with pytest.raises(AttributeError):
        del picture.Quality
    with pytest.raises(AttributeError):
        picture._private = 1
    with pytest.raises(TypeError):
        framewright.DispatchObject()


def test_objects_are_released():
    picture = framewright.Dispatch("Tessarine.Framewright")
    picture.LoadFromFile(fixture("png", "basn2c08.png"))
    held = [picture, picture.Resize, picture.SavePicture(),
            framewright.Dispatch("Tessarine.InfoRetriever")]
    try:
        picture.LoadFromFile("/nonexistent/picture.bmp")
    except framewright.ComError as error:
        held.append(error)
    assert not framewright._can_unload_now()
    del picture
    held.clear()
    gc.collect()
    assert framewright._can_unload_now()
