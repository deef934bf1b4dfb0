"""Python values as VARIANTs and back: every property type of the interface, and the mapping."""
import math

import pytest

import framewright
from conftest import command_failure

# (property, values to write and read back): short, long, enumerations, double, BSTR.
ROUND_TRIPS = [
    ("Quality", [0, 55, 100]),
    ("SmoothFactor", [0, 30]),
    ("FontWeight", [400, 700, -1]),
    ("FontWidth", [0, 12]),
    ("FontHeight", [-16, 20]),
    ("OptimizationOn", [0, 1]),
    ("BackGroundColor", [0, 0x00FF8000, -1]),
    ("FontColor", [0x0000FF, 0x7FFFFFFF, -(2**31)]),
    ("FontItalicOn", [0, 1]),
    ("FontUnderlineOn", [1, 0]),
    ("FontStrikeOutOn", [1, 0]),
    ("FontAlignment", [0, 1, 2]),
    ("AngleUnit", [1, 0]),
    ("TimeLimit", [0, 250]),
    ("FontEscapement", [0.0, 1.5, -0.25]),
    ("FontOrientation", [2.0, 0.0, -1.0]),
    ("StartTime", [2.5, 0.0]),
    # ASCII, accented, beyond the BMP (a surrogate pair in UTF-16), a lone surrogate, empty.
    ("FontName", ["Arial", "Ünïcødé", "a\U0001F600b", "x\ud800y", ""]),
]


# Text angles are kept as whole tenths of a degree (cut toward zero), as fonts take them.
TENTHS_OF_A_DEGREE = ("FontEscapement", "FontOrientation")


def _kept(name, value):
    if name in TENTHS_OF_A_DEGREE:
        return math.trunc(value * 1800 / math.pi) * math.pi / 1800
    return value


@pytest.mark.parametrize("name,values", ROUND_TRIPS, ids=[name for name, _ in ROUND_TRIPS])
def test_property_round_trip(picture, name, values):
    for value in values:
        setattr(picture, name, value)
        read = getattr(picture, name)
        assert type(read) is type(value), (name, value, read)
        assert read == pytest.approx(_kept(name, value), rel=1e-12), (name, value, read)


def test_read_only_results_have_python_types(picture):
    assert type(picture.QuickTimeInstalled) is bool
    assert type(picture.DirectXInstalled) is bool
    assert type(picture.Width) is int


def test_bool_argument_is_a_variant_bool(picture):
    # True is -1 as a VARIANT_BOOL; put into a long property it reads back as -1, where the int 1
    # would read back as 1.
    picture.FontItalicOn = True
    assert picture.FontItalicOn == -1
    picture.FontItalicOn = False
    assert picture.FontItalicOn == 0


MAPPING = [
    0, 1, -1, 2**31 - 1, -(2**31), 2**31, -(2**31) - 1, 2**63 - 1, -(2**63),
    0.5, -1e300, float("inf"), True, False, None,
    "", "plain", "Grüße ♪", "\U0001F600\U00010000", "\ud800", "\udfff\ud800", "\ufeffBOM",
    b"", b"\x00\xff" * 1000, bytes(range(256)),
]


@pytest.mark.parametrize("value", MAPPING, ids=[repr(v)[:24] for v in MAPPING])
def test_value_maps_to_a_variant_and_back(picture, value):
    back = framewright._roundtrip(value)
    assert type(back) is type(value)
    assert back == value


def test_bytes_like_objects_become_bytes(picture):
    assert framewright._roundtrip(bytearray(b"abc")) == b"abc"
    assert framewright._roundtrip(memoryview(b"xyz")) == b"xyz"


def test_int_beyond_64_bits_is_an_overflow_error(picture):
    for value in (2**63, -(2**63) - 1, 10**30):
        with pytest.raises(OverflowError):
            framewright._roundtrip(value)
        with pytest.raises(OverflowError):
            picture.Quality = value


def test_unmappable_value_is_a_type_error(picture):
    with pytest.raises(TypeError):
        picture.Quality = [1, 2]
    with pytest.raises(TypeError):
        picture.Resize({}, 1)


def test_wrapper_is_passed_as_an_object(picture):
    # An interface where a number is wanted: the object refuses it as the command's statements
    # cannot express, but it must arrive as VT_DISPATCH and be released again.
    other = framewright.Dispatch("Tessarine.Framewright")
    with pytest.raises(framewright.ComError) as error:
        picture.Quality = other
    assert error.value.hresult == 0x80020005
    del other


def test_64_bit_int_converts_by_value(picture):
    # Out of range of a short property, as the command says for the same number.
    with pytest.raises(framewright.ComError) as error:
        picture.Quality = 2**40
    hresult, source, description = command_failure(f"Quality = {2**40}")
    assert (error.value.hresult, error.value.source, error.value.description) == (
        hresult, source, description)
    # Whole for a double property.
    picture.StartTime = 2**40
    assert picture.StartTime == float(2**40)
