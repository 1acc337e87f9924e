"""tools/example_stream.py writes a valid grey PNG whose pixels do not depend on the window."""

import os
import struct
import subprocess
import sys
import zlib

import numpy as np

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
    assert not rows[:, 0].any()  # filter type 0 on every row
    return width, height, rows[:, 1:]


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


def test_a_bad_command_line_is_named_and_leaves_no_file(tmp_path):
    for arguments, status, text in [((tmp_path / "a.png", "many"), 2, "LINES 'many'"),
                                    ((tmp_path / "a.png", 10, 0), 2, "WINDOW_LINES '0'"),
                                    ((), 2, "usage"),
                                    ((tmp_path / "missing" / "a.png", 10), 1, "No such file")]:
        result = run(*arguments)
        assert (result.returncode, text in result.stderr) == (status, True), result.stderr
    assert os.listdir(str(tmp_path)) == []
