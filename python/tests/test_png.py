"""vantor.PngWriter: pictures saved as their rows arrive, read back pixel for pixel by Pillow (a
decoder we did not write); partial passes; a with-block left by an exception, or a writer dropped,
leaves nothing; every kind of bad input raises its exception naming the reason and leaves the file
that was at the path as it was, with no temporary beside it."""

import errno
import gc
import os
import subprocess
import sys

import numpy as np
import pytest

import vantor

from PIL import Image  # Pillow, Debian's python3-pil: required, never skipped


def read(path):
    with Image.open(path) as image:
        image.load()
        return image.mode, np.asarray(image)


def noisy_rows(count, columns, layout, seed=1):
    shape = {"grey8": (count, columns), "rgb24": (count, columns, 3),
             "bgrx32": (count, columns, 4)}[layout]
    rows = np.random.default_rng(seed).integers(0, 256, size=shape, dtype=np.uint8)
    rows[: count // 2] //= 16  # smooth and noisy parts: each filter chosen somewhere
    return rows


def as_file(rows, layout):
    """What a reader of the file gives for rows of `layout`: RGB without Bgrx32's order."""
    return rows[..., 2::-1] if layout == "bgrx32" else rows


@pytest.mark.parametrize("layout", ["grey8", "rgb24", "bgrx32"])
@pytest.mark.parametrize("level", [0, 1, 6, 9])
@pytest.mark.parametrize("count", [1, 2, 1000])
def test_files_of_any_length_read_back_pixel_for_pixel(tmp_path, layout, level, count):
    rows = noisy_rows(count, 23, layout)
    path = tmp_path / "out.png"
    with vantor.PngWriter(path, 23, layout=layout, level=level) as png:
        png.write(rows[:1])
        png.write(rows[1:], first_row=1)
        assert png.rows == count
    mode, pixels = read(path)
    assert mode == ("L" if layout == "grey8" else "RGB")
    assert np.array_equal(pixels, as_file(rows, layout))
    assert os.listdir(tmp_path) == ["out.png"]


def test_a_million_rows(tmp_path):
    rows = noisy_rows(1000000, 2, "grey8")
    path = tmp_path / "long.png"
    with vantor.PngWriter(path, 2, layout="grey8", level=1) as png:
        png.write(rows)
    assert np.array_equal(read(path)[1], rows)


@pytest.mark.parametrize("channels,layout", [("grey", "grey8"), ("colour", "rgb24"),
                                             ("colour", "bgrx32")])
@pytest.mark.parametrize("lines", [1, 4, 30])
def test_a_pass_saved_as_it_is_finished_holds_exactly_the_rows_handed_out(tmp_path, channels,
                                                                          layout, lines):
    pic = vantor.Picture(vantor.Aperture.gaussian(1.0), 40, 3, 2, channels=channels)
    handed_out = []
    path = tmp_path / "pass.png"
    rng = np.random.default_rng(lines)
    with vantor.PngWriter(path, 40, layout=layout) as png:
        for line in range(lines):  # the pass stops here: its last lines are never finished
            shape = (40,) if channels == "grey" else (40, 3)
            pic.paint_line(line, 0, rng.random(shape))
            first_row, rows = pic.finish_lines(line, layout=layout)
            png.write(rows, first_row=first_row)
            handed_out.append(rows)
        if png.rows == 0:  # a pass of one line hands nothing out before its end
            first_row, rows = pic.finish(lines, layout=layout)
            png.write(rows, first_row=first_row)
            handed_out.append(rows)
    expected = np.concatenate(handed_out)
    assert np.array_equal(read(path)[1], as_file(expected, layout))
    assert os.listdir(tmp_path) == ["pass.png"]


def test_an_exception_in_the_with_block_or_a_writer_dropped_leaves_nothing(tmp_path):
    rows = noisy_rows(50, 8, "rgb24")
    with pytest.raises(KeyError):
        with vantor.PngWriter(tmp_path / "a.png", 8, layout="rgb24") as png:
            png.write(rows)
            assert len(os.listdir(tmp_path)) == 1  # the temporary
            raise KeyError("the decoder failed")
    assert os.listdir(tmp_path) == []

    png = vantor.PngWriter(tmp_path / "b.png", 8, layout="rgb24")
    png.write(rows)
    del png
    assert os.listdir(tmp_path) == []

    png = vantor.PngWriter(tmp_path / "c.png", 8, layout="rgb24")
    png.write(rows)
    png.discard()
    assert os.listdir(tmp_path) == []
    with pytest.raises(RuntimeError, match="c.png is closed"):
        png.write(rows)


def fill_the_disk(folder):
    """Points this process's open temporary in `folder` at /dev/full."""
    for fd in os.listdir("/proc/self/fd"):
        try:
            target = os.readlink("/proc/self/fd/" + fd)
        except OSError:
            continue
        if target.startswith(str(folder) + "/."):
            full = os.open("/dev/full", os.O_WRONLY)
            os.dup2(full, int(fd))
            os.close(full)
            return
    raise AssertionError("no temporary open in %s" % folder)


GREY = np.zeros((3, 10), np.uint8)


def grey_writer(folder, **options):
    return vantor.PngWriter(folder / "out.png", 10, **options)


def write_then_close(folder, rows, fill=False):
    png = grey_writer(folder)
    if fill:
        fill_the_disk(folder)
    png.write(rows)
    png.close()


def write_twice(folder):
    png = grey_writer(folder)
    png.write(GREY)
    png.write(GREY, first_row=0)


# (what, steps, exception, text the message holds)
CASES = [
    ("rows that do not start at the next row",
     lambda d: grey_writer(d).write(GREY, first_row=1), ValueError,
     "the rows start at row 1, but the next row is 0"),
    ("rows repeated", write_twice, ValueError, "the rows start at row 0, but the next row is 3"),
    ("a wrong byte count", lambda d: grey_writer(d).write(np.zeros((2, 9), np.uint8)),
     ValueError, "row 0 has 9 bytes, not the 10 of a Grey8 row"),
    ("rows of another layout",
     lambda d: vantor.PngWriter(d / "out.png", 10, layout="rgb24").write(
         np.zeros((2, 10, 4), np.uint8)),
     ValueError, "(a row of Bgrx32), not the 30 of a Rgb24 row"),
    ("rows of another shape", lambda d: grey_writer(d).write(np.zeros((2, 10, 3), np.uint8)),
     ValueError, "are not grey8 rows"),
    ("rows not uint8", lambda d: grey_writer(d).write(np.zeros((2, 10))), ValueError,
     "rows must be uint8"),
    ("close with no row", lambda d: grey_writer(d).close(), RuntimeError,
     "no row was written, and a PNG needs at least one"),
    ("columns 0", lambda d: vantor.PngWriter(d / "out.png", 0), ValueError,
     "columns 0 is not positive"),
    ("level 10", lambda d: grey_writer(d, level=10), ValueError,
     "compression level 10 is not 0 to 9"),
    ("an unknown layout", lambda d: grey_writer(d, layout="rgb"), ValueError,
     "layout 'rgb' is not one of"),
    ("a folder", lambda d: vantor.PngWriter(d / "folder", 10), ValueError,
     "is a folder, not a regular file"),
    ("a device", lambda d: vantor.PngWriter("/dev/null", 10), ValueError,
     "/dev/null is a character device"),
    ("a missing folder", lambda d: vantor.PngWriter(d / "missing" / "out.png", 10),
     FileNotFoundError, "missing: No such file or directory"),
    ("a full disk", lambda d: write_then_close(d, GREY, fill=True), OSError,
     "cannot write the file: No space left on device"),
]


@pytest.mark.parametrize("what,steps,exception,named", CASES, ids=[c[0] for c in CASES])
def test_bad_input_names_the_reason_and_leaves_nothing(tmp_path, what, steps, exception, named):
    (tmp_path / "folder").mkdir()
    (tmp_path / "out.png").write_bytes(b"the old picture")
    with pytest.raises(exception) as raised:
        steps(tmp_path)
    assert named in str(raised.value)
    if what == "a full disk":
        assert raised.value.errno == errno.ENOSPC
    del raised  # its traceback holds the writers the steps dropped
    gc.collect()
    assert sorted(os.listdir(tmp_path)) == ["folder", "out.png"]
    assert (tmp_path / "out.png").read_bytes() == b"the old picture"


def test_a_file_size_limit_fails_the_write_with_the_systems_reason(tmp_path):
    child = r"""
import resource, signal, sys
import numpy as np, vantor
signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))
rows = np.random.default_rng(0).integers(0, 256, size=(100, 256), dtype=np.uint8)
try:
    with vantor.PngWriter(sys.argv[1], 256, level=0) as png:
        png.write(rows)
except OSError as error:
    print(error.errno, error)
"""
    result = subprocess.run([sys.executable, "-c", child, str(tmp_path / "big.png")],
                            capture_output=True, text=True, env=os.environ, timeout=120)
    assert result.returncode == 0, result.stderr
    assert result.stdout.startswith("%d " % errno.EFBIG), result.stdout
    assert "big.png: cannot write the file: File too large" in result.stdout
    assert os.listdir(tmp_path) == []
