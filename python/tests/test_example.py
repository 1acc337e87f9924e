"""tools/example_stream.py writes a valid grey PNG whose pixels do not depend on the window and
equal those of its C++ twin, tools/example_stream.cpp."""

import os
import stat
import struct
import subprocess
import sys
import zlib

import numpy as np
import pytest

EXAMPLE = os.path.join(os.environ["VANTOR_SOURCE_DIR"], "tools", "example_stream.py")


def read_grey_png(path):
    """(width, height, pixels) of an 8-bit grey PNG without filters, every CRC checked."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, chunks = 8, []
    while at < len(data):
        (length,) = struct.unpack_from(">I", data, at)
        kind, body = data[at + 4:at + 8], data[at + 8:at + 8 + length]
        (crc,) = struct.unpack_from(">I", data, at + 8 + length)
        assert crc == zlib.crc32(kind + body) & 0xFFFFFFFF, kind
        chunks.append((kind, body))
        at += 12 + length
    assert chunks[0][0] == b"IHDR" and chunks[-1] == (b"IEND", b"")
    width, height, depth, kind, _, _, interlace = struct.unpack(">IIBBBBB", chunks[0][1])
    assert (depth, kind, interlace) == (8, 0, 0)
    raw = zlib.decompress(b"".join(body for kind, body in chunks if kind == b"IDAT"))
    rows = np.frombuffer(raw, dtype=np.uint8).reshape(height, width + 1)
    return width, height, unfiltered(rows)


def unfiltered(rows):
    """The pixels of filtered rows (filter byte first), one byte a pixel."""
    out = np.zeros((len(rows), rows.shape[1] - 1), dtype=np.int64)
    above = np.zeros(rows.shape[1] - 1, dtype=np.int64)
    for y, row in enumerate(rows):
        kind, data = row[0], row[1:].astype(np.int64)
        if kind in (0, 2):
            line = data + (above if kind == 2 else 0)
        else:
            line = np.empty_like(data)
            left = 0
            for x in range(len(data)):  # Sub, Average and Paeth depend on the pixel to the left
                up, corner = above[x], above[x - 1] if x else 0
                if kind == 1:
                    guess = left
                elif kind == 3:
                    guess = (left + up) // 2
                else:
                    p = left + up - corner
                    pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                    guess = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                left = line[x] = (data[x] + guess) & 0xFF
        out[y] = above = line & 0xFF
    return out.astype(np.uint8)


def run(*arguments):
    return subprocess.run([sys.executable, EXAMPLE] + [str(a) for a in arguments],
                          capture_output=True, text=True)


def test_the_streamed_png_is_whole_and_the_same_through_any_window(tmp_path):
    pictures = []
    for window in (1, 16):
        path = tmp_path / ("w%d.png" % window)
        result = run(path, 300, window)
        assert result.returncode == 0, result.stderr
        assert "512 x 600 grey, 300 lines through a window of %d" % window in result.stdout
        width, height, pixels = read_grey_png(str(path))
        assert (width, height) == (512, 600)
        pictures.append(pixels)
    assert np.array_equal(pictures[0], pictures[1])
    assert pictures[0][:, 40:].std() > 10  # a scene, not a blank
    assert sorted(os.listdir(str(tmp_path))) == ["w1.png", "w16.png"]  # no temporary left


@pytest.mark.skipif("VANTOR_EXAMPLE_STREAM" not in os.environ,
                    reason="the C++ example is built only with the tools")
def test_the_pixels_equal_those_of_the_cpp_twin(tmp_path):
    pictures = []
    for command in ([sys.executable, EXAMPLE], [os.environ["VANTOR_EXAMPLE_STREAM"]]):
        path = tmp_path / "out.png"
        subprocess.run(command + [str(path), "300", "4"], check=True, capture_output=True)
        pictures.append(read_grey_png(str(path)))
    assert pictures[0][:2] == pictures[1][:2] == (512, 600)
    assert np.array_equal(pictures[0][2], pictures[1][2])


def test_an_output_that_is_no_regular_file_is_refused_and_left_alone(tmp_path):
    fifo = tmp_path / "pipe.png"
    os.mkfifo(str(fifo))
    result = run(fifo, 10)
    assert (result.returncode, "not a regular file" in result.stderr) == (1, True), result.stderr
    assert stat.S_ISFIFO(os.stat(str(fifo)).st_mode) and os.listdir(str(tmp_path)) == ["pipe.png"]


def test_a_bad_command_line_is_named_and_leaves_no_file(tmp_path):
    for arguments, status, text in [((tmp_path / "a.png", "many"), 2, "LINES 'many'"),
                                    ((tmp_path / "a.png", 10, 0), 2, "WINDOW_LINES '0'"),
                                    ((), 2, "usage"),
                                    ((tmp_path / "missing" / "a.png", 10), 1, "No such file")]:
        result = run(*arguments)
        assert (result.returncode, text in result.stderr) == (status, True), result.stderr
    assert os.listdir(str(tmp_path)) == []


def test_help_prints_the_usage_and_an_unknown_option_is_refused_writing_nothing(tmp_path):
    for arguments in (("--help",), (tmp_path / "a.png", 10, "--help"), ("-h",)):
        result = run(*arguments)
        assert (result.returncode, result.stderr) == (0, ""), arguments
        assert result.stdout.startswith("usage: example_stream.py"), result.stdout
    result = run(tmp_path / "a.png", 10, "--colour")
    assert (result.returncode, result.stdout) == (2, "")
    assert "unrecognized arguments: --colour" in result.stderr, result.stderr
    assert os.listdir(str(tmp_path)) == []
