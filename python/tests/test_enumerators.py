"""The package's enumerators are the C interface's: every name and value of <vantor.h>'s
enumerations (and of the C++ ones in Picture.h they equal) is the package's, and no other, and each
layout's bytes a pixel is what the header says."""

import os
import re

import pytest

from vantor import _library

SOURCE = os.environ.get("VANTOR_SOURCE_DIR") or os.path.join(os.path.dirname(__file__),
                                                             os.pardir, os.pardir)


def read(*parts):
    with open(os.path.join(SOURCE, *parts), encoding="utf-8") as source:
        return re.sub(r"/\*.*?\*/", lambda c: c.group(0).replace(",", ";"), source.read(),
                      flags=re.S)


def enumerators(body):
    """[(name, value, comment)] of an enumeration's body, in order."""
    found = re.findall(r"(\w+)\s*=\s*(-?\d+)\s*,?\s*(?:/\*(.*?)\*/|///<([^\n]*))?", body, re.S)
    return [(name, int(value), (c or cpp).strip()) for name, value, c, cpp in found]


def c_enum(name):
    match = re.search(r"typedef enum %s\b[^{]*\{(.*?)\}\s*%s;" % (name, name), read("include",
                                                                                   "vantor.h"),
                      re.S)
    assert match, "<vantor.h> has no enumeration " + name
    return enumerators(match.group(1))


def cpp_enum(name):
    match = re.search(r"enum class %s\b[^{]*\{(.*?)\};" % name,
                      read("include", "VantorLibCpp", "picture", "Picture.h"), re.S)
    assert match, "Picture.h has no enumeration " + name
    return enumerators(match.group(1))


@pytest.mark.parametrize("c_name, cpp_name, package", [
    ("vantor_layout", "RowLayout", _library.LAYOUTS),
    ("vantor_arithmetic", "Arithmetic", _library.ARITHMETIC),
    ("vantor_channels", "Channels", _library.CHANNELS),
])
def test_the_package_names_every_enumerator_of_the_header_with_its_value(c_name, cpp_name,
                                                                          package):
    c = [(name, value) for name, value, _ in c_enum(c_name)]
    assert c, c_name
    assert {name[len("VANTOR_"):].lower(): value for name, value in c} == package
    cpp = [("VANTOR_" + name.upper(), value) for name, value, _ in cpp_enum(cpp_name)]
    assert cpp == c, "VantorLib::%s and %s differ" % (cpp_name, c_name)


def test_each_layout_has_the_bytes_a_pixel_the_header_gives():
    said = {}
    for name, _, comment in c_enum("vantor_layout"):
        bytes_a_pixel = re.match(r"(\d+) bytes? a pixel", comment)
        assert bytes_a_pixel, "%s: %r says no bytes a pixel" % (name, comment)
        said[name[len("VANTOR_"):].lower()] = int(bytes_a_pixel.group(1))
    assert said == _library.LAYOUT_BYTES


def test_the_statuses_are_the_headers():
    statuses = {name[len("VANTOR_"):]: value for name, value, _ in c_enum("vantor_status")}
    assert statuses == {name: getattr(_library, name) for name in statuses}
