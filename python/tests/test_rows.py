"""The package's rows equal the C++ Picture's, byte for byte, for the same session.

Each session is a seeded series of calls; vantor_picture_session plays it through the C++
VantorLib::Picture and writes every row handed out, every conversion's range and every copy of
the held rows, and the progress (first open line, rows handed out) after each finishing call; the
same calls through the package must give the same stream of records.
"""

import os
import random
import struct
import subprocess

import numpy as np
import pytest

import vantor

LAYOUT_CODES = {"bgrx32": 0, "rgb24": 1, "grey8": 2}


def make_session(seed, arithmetic, channels):
    """(aperture, picture, calls): a picture painted over 14 lines through a small window, with
    runs short and long, whole lines, columns past both edges, values past 0 and 1, conversions,
    copies and finishing in steps of every size."""
    rng = random.Random(seed)
    if seed % 2:
        aperture = ("gaussian", 0.9)
    else:
        aperture = ("weights", [[rng.random() for _ in range(5)] for _ in range(3)])
    columns, rh, window = rng.randint(20, 45), rng.randint(2, 4), rng.randint(1, 3)
    layouts = ["bgrx32", "rgb24"] + (["grey8"] * 2 if channels == "grey" else [])
    width = 3 if channels == "colour" else 1
    calls, first_open, lines = [], 0, 14
    for line in range(lines):
        if line >= first_open + window:
            first_open = rng.randint(line - window + 1, line)
            calls.append(("finish_lines", first_open, rng.choice(layouts)))
        for _ in range(rng.randint(1, 4)):
            target = rng.randint(first_open, line)
            column = rng.randint(-6, columns + 2)
            if rng.random() < 0.5:
                n = rng.randint(0, 2 * rh + 3)  # a stamp's run and longer ones
                calls.append(("paint", target, column, n) +
                              tuple(rng.uniform(-0.1, 1.2) for _ in range(width)))
            else:
                count = rng.randint(0, columns + 4)
                samples = [rng.uniform(-0.1, 1.2) for _ in range(count * width)]
                calls.append(("line", target, column, samples))
        if rng.random() < 0.3:
            calls.append(("convert",))
        if rng.random() < 0.3:
            calls.append(("copy", rng.choice(layouts)))
        if rng.random() < 0.3:
            first_open = rng.randint(first_open, line + 1)
            calls.append(("finish_lines", first_open, rng.choice(layouts)))
    calls.append(("finish", lines, rng.choice(layouts)))
    picture = (columns, rh, window, arithmetic, channels)
    return aperture, picture, calls


def script(aperture, picture, calls):
    """The session as vantor_picture_session reads it (floats in hexadecimal: exact)."""
    h = float.hex
    if aperture[0] == "gaussian":
        text = ["aperture gaussian %s" % h(aperture[1])]
    else:
        weights = aperture[1]
        text = ["aperture weights %d %d %s" % (len(weights[0]), len(weights),
                                               " ".join(h(w) for row in weights for w in row))]
    columns, rh, window, arithmetic, channels = picture
    text.append("picture %d %d %d %d %d" % (columns, rh, window,
                                            {"float": 0, "fixed": 1}[arithmetic],
                                            {"colour": 0, "grey": 1}[channels]))
    for call in calls:
        kind = call[0]
        if kind == "paint":
            name = "paint" if len(call) == 7 else "grey"
            text.append("%s %d %d %d %s" % ((name,) + call[1:4] + (" ".join(map(h, call[4:])),)))
        elif kind == "line":
            text.append("line %d %d %d %s" % (call[1], call[2], len(call[3]),
                                               " ".join(map(h, call[3]))))
        elif kind in ("finish_lines", "finish"):
            text.append("%s %d %d" % (kind, call[1], LAYOUT_CODES[call[2]]))
        elif kind == "convert":
            text.append("convert")
        else:
            text.append("copy_held %d" % LAYOUT_CODES[call[1]])
    return "\n".join(text) + "\n"


def records_of_rows(first_row, rows):
    return b"".join(b"R" + struct.pack("=qQ", first_row + i, row.nbytes) + row.tobytes()
                    for i, row in enumerate(rows))


def play(aperture, picture, calls):
    """The session through the package, as the records the C++ player writes."""
    if aperture[0] == "gaussian":
        spot = vantor.Aperture.gaussian(aperture[1])
    else:
        spot = vantor.Aperture(aperture[1])
    columns, rh, window, arithmetic, channels = picture
    pic = vantor.Picture(spot, columns, rh, window, arithmetic=arithmetic, channels=channels)
    out = []
    for index, call in enumerate(calls):
        kind = call[0]
        if kind == "paint":
            pic.paint(*call[1:])
        elif kind == "line":
            samples = np.array(call[3], dtype=np.float64)
            if channels == "colour":
                samples = samples.reshape(-1, 3)
            if index % 2:  # every other line from a strided view, not a contiguous array
                wide = np.zeros((len(samples), 2) + samples.shape[1:])
                wide[:, 1] = samples
                samples = wide[:, 1]
            pic.paint_line(call[1], call[2], samples)
        elif kind in ("finish_lines", "finish"):
            first_row, rows = getattr(pic, kind)(call[1], layout=call[2])
            assert rows.dtype == np.uint8 and rows.shape[1] == columns
            assert pic.finished_rows == first_row + len(rows)
            out.append(records_of_rows(first_row, rows))
            out.append(b"P" + struct.pack("=qq", pic.first_open_line, pic.finished_rows))
        elif kind == "convert":
            out.append(b"C" + struct.pack("=qq", *pic.convert()))
        else:
            first, end = pic.held_rows()
            rows = pic.copy_rows(first, end - first, layout=call[1])
            out.append(b"K" + struct.pack("=qqQ", first, end - first, rows.nbytes) + rows.tobytes())
    return b"".join(out)


def parse(stream):
    """Records, for a readable failure."""
    records, at = [], 0
    while at < len(stream):
        tag = stream[at:at + 1]
        if tag in (b"C", b"P"):
            records.append((tag.decode(),) + struct.unpack_from("=qq", stream, at + 1))
            at += 17
        else:
            head = "=qQ" if tag == b"R" else "=qqQ"
            fields = struct.unpack_from(head, stream, at + 1)
            at += 1 + struct.calcsize(head)
            records.append((tag.decode(),) + fields[:-1] + (stream[at:at + fields[-1]],))
            at += fields[-1]
    return records


@pytest.mark.parametrize("arithmetic", ["float", "fixed"])
@pytest.mark.parametrize("channels", ["colour", "grey"])
@pytest.mark.parametrize("seed", range(4))
def test_rows_equal_those_of_the_cpp_picture_for_the_same_session(tmp_path, arithmetic, channels,
                                                                  seed):
    session = make_session(seed * 4 + len(arithmetic) + len(channels), arithmetic, channels)
    (tmp_path / "session.txt").write_text(script(*session))
    subprocess.run([os.environ["VANTOR_PICTURE_SESSION"], str(tmp_path / "session.txt"),
                    str(tmp_path / "rows.bin")], check=True)
    expected = (tmp_path / "rows.bin").read_bytes()
    actual = play(*session)
    assert expected
    if actual != expected:
        mine, theirs = parse(actual), parse(expected)
        for index, (a, b) in enumerate(zip(mine, theirs)):
            assert a == b, "record %d differs: %r, C++ %r" % (index, a[:3], b[:3])
        assert len(mine) == len(theirs), "%d records, C++ %d" % (len(mine), len(theirs))


@pytest.mark.parametrize("channels, layout, shape", [
    ("colour", None, (4,)), ("colour", "bgrx32", (4,)), ("colour", "rgb24", (3,)),
    ("grey", None, ()), ("grey", "grey8", ()), ("grey", "bgrx32", (4,)), ("grey", "rgb24", (3,)),
])
def test_rows_come_as_one_uint8_array_shaped_by_the_layout(channels, layout, shape):
    pic = vantor.Picture(vantor.Aperture.box(3, 3), 10, 4, 2, channels=channels)
    first_row, rows = pic.finish_lines(1, layout=layout)
    assert (first_row, rows.shape, rows.dtype) == (0, (4 + 2 - 1,) + (10,) + shape, np.uint8)
    first_row, rows = pic.finish(3, layout=layout)
    assert (first_row, rows.shape) == (5, (12 - 5, 10) + shape)
    assert (pic.first_open_line, pic.finished_rows) == (3, 12)
    assert pic.copy_rows(12, 0, layout=layout).shape == (0, 10) + shape


def test_properties_give_the_geometry_and_progress():
    pic = vantor.Picture(vantor.Aperture.gaussian(1.0), 33, 3, 5, arithmetic="fixed")
    assert (pic.columns, pic.raster_height, pic.window_lines) == (33, 3, 5)
    assert (pic.arithmetic, pic.channels, pic.first_open_line, pic.finished_rows) == \
        ("fixed", "colour", 0, 0)
    pic.paint_line(0, 0, np.full((33, 3), 0.5))
    first_row, rows = pic.finish_lines(2)
    assert pic.first_open_line == 2 and pic.finished_rows == first_row + len(rows) > 0
    assert "33 columns" in repr(pic)
    with pic:
        pass
    assert "closed" in repr(pic)


def test_an_aperture_gives_its_size_and_gain():
    spot = vantor.Aperture(np.ones((3, 5)))
    assert spot.size == (5, 3)
    assert spot.flat_field_gain(5) == pytest.approx(3.0)
    assert vantor.Aperture.gaussian(1.0).size == (7, 7)
    assert vantor.Aperture.disk(2.5).size == (5, 5)
    assert vantor.Aperture.box(4, 2).size == (4, 2)


def test_versions_and_the_library_loaded_are_given():
    # libvantor's own version, and the project's for the package (from the source tree here)
    assert vantor.library_version().split(".")[:2] == ["1", "1"]
    top = open(os.path.join(os.environ["VANTOR_SOURCE_DIR"], "CMakeLists.txt")).read()
    assert "project(VantorLibCpp VERSION %s " % vantor.__version__ in top
    assert os.path.isfile(vantor.library_path())
    assert vantor.kernel_set() in ("portable", "avx2", "avx512") or vantor.kernel_set()


@pytest.mark.parametrize("channels", ["colour", "grey"])
def test_a_gain_divides_the_values_as_the_host_would(channels):
    spot = vantor.Aperture.gaussian(0.7)
    gain = spot.peak_row_gain(3)
    assert gain >= spot.flat_field_gain(3) > 0
    width = 3 if channels == "colour" else 1
    samples = np.linspace(0.1, 1.0, 20 * width).reshape((20, 3) if width == 3 else (20,))
    values = (0.8, 0.2, 0.4)[:width]
    given = vantor.Picture(spot, 20, 3, 2, channels=channels, gain=gain)
    later = vantor.Picture(spot, 20, 3, 2, channels=channels)
    later.gain = gain
    by_hand = vantor.Picture(spot, 20, 3, 2, channels=channels)
    assert (given.gain, later.gain, by_hand.gain) == (gain, gain, 1.0)
    for pic, divide in ((given, 1.0), (later, 1.0), (by_hand, gain)):
        pic.paint_line(0, 0, samples / divide)
        pic.paint(1, 4, 5, *[v / divide for v in values])
    rows = [pic.finish(2)[1] for pic in (given, later, by_hand)]
    assert np.array_equal(rows[0], rows[2]) and np.array_equal(rows[1], rows[2])
