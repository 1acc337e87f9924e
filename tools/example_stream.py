#!/usr/bin/python3
"""A host that paints a picture of unknown length, a line at a time as a decoder produces them,
through a small window, and writes it to a grey PNG row by row as the picture hands finished rows
out. Its memory depends on the window and the width, never on the length.

    example_stream.py OUTPUT.png [LINES [WINDOW_LINES]]     (defaults: 20000 lines, 16)

The Python twin of tools/example_stream.cpp. The PNG is written with the standard library's zlib
alone, so it needs nothing but numpy and the package. Neither the picture nor the file is told the
length in advance: the PNG's height is written into its header once the signal has ended.

Exit status: 0 when the whole picture was written, 2 for a bad command line, 1 for any other
failure, reported on stderr (a partial file is removed).
"""

import os
import struct
import sys
import tempfile
import zlib

import numpy as np

import vantor

COLUMNS = 512  # pixels a row, one sample a column
RASTER_HEIGHT = 2  # pixel rows a line


def decode_line(line, samples):
    """The decoder's stand-in: line `line` of a generated pass, one value a column on a 0-to-1
    scale: a sync block of four bars, then slanted stripes whose contrast drifts slowly from line
    to line (the same values, bit for bit, as the C++ example's)."""
    t = float(line)
    contrast = 0.2 + 0.2 * abs(np.fmod(t / 2000.0, 2.0) - 1.0)
    u = (np.arange(COLUMNS, dtype=np.float64) + 0.5 * t) / 96.0
    stripe = 4.0 * np.abs(u - np.floor(u + 0.5)) - 1.0  # triangle, -1 to 1
    samples[:] = 0.5 + contrast * stripe
    samples[:32] = (np.arange(32) // 4) % 2


class GreyPngFile:
    """A grey 8-bit PNG written a row at a time into a temporary file beside `path`, which takes
    the name only when closed complete; its height, unknown until then, is patched into the
    header at the end. A file not closed is removed (discard). The output must be a regular file
    (or not exist yet): a device or a pipe could not take the height afterwards, and is never
    replaced. A symbolic link is followed, as opening the file would."""

    def __init__(self, path, width):
        self.path = os.path.realpath(path)
        if os.path.exists(self.path) and not os.path.isfile(self.path):
            raise ValueError("not a regular file: the PNG's height is written into its header "
                             "once the signal has ended")
        self.width = width
        self.rows = 0
        folder = os.path.dirname(self.path)
        handle, self.temporary = tempfile.mkstemp(prefix=".example_stream-", dir=folder)
        self.file = os.fdopen(handle, "w+b")
        self.file.write(b"\x89PNG\r\n\x1a\n")
        self._chunk(b"IHDR", self._header(0))  # the height is written by close()
        self.deflate = zlib.compressobj(1)  # the fastest level: as fast as it is painted
        self.pending = []
        self.pending_bytes = 0

    @staticmethod
    def _crc(kind, data):
        return zlib.crc32(data, zlib.crc32(kind)) & 0xFFFFFFFF

    def _header(self, height):
        # width, height, 8 bits a sample, colour type 0 (grey), deflate, filters, no interlace
        return struct.pack(">IIBBBBB", self.width, height, 8, 0, 0, 0, 0)

    def _chunk(self, kind, data):
        self.file.write(struct.pack(">I", len(data)) + kind + data +
                        struct.pack(">I", self._crc(kind, data)))

    def write_rows(self, rows):
        """Rows: uint8, (count, width). Each gets the filter byte 0 (none)."""
        if len(rows) == 0:
            return
        if self.rows + len(rows) > 0x7FFFFFFF:
            raise ValueError("a PNG holds at most 2^31 - 1 rows")
        filtered = np.zeros((len(rows), self.width + 1), dtype=np.uint8)
        filtered[:, 1:] = rows
        self.pending.append(self.deflate.compress(filtered.tobytes()))
        self.pending_bytes += len(self.pending[-1])
        self.rows += len(rows)
        if self.pending_bytes >= 1 << 16:  # IDAT chunks of 64 KiB or so
            self._flush()

    def _flush(self):
        data = b"".join(self.pending)
        if data:
            self._chunk(b"IDAT", data)
        self.pending, self.pending_bytes = [], 0

    def close(self):
        if self.rows == 0:
            raise ValueError("a PNG needs at least one row")
        self.pending.append(self.deflate.flush())
        self._flush()
        self._chunk(b"IEND", b"")
        header = self._header(self.rows)
        self.file.seek(8 + 4 + 4)  # signature, IHDR's length and type
        self.file.write(header + struct.pack(">I", self._crc(b"IHDR", header)))
        self.file.close()
        umask = os.umask(0)  # (mkstemp's file is private: give it the mode a new file gets)
        os.umask(umask)
        os.chmod(self.temporary, 0o666 & ~umask)
        os.replace(self.temporary, self.path)
        self.temporary = None

    def discard(self):
        if self.temporary is not None:
            self.file.close()
            os.remove(self.temporary)
            self.temporary = None


def count(name, text, lo, hi):
    """A whole number in [lo, hi] from the command line, or exit status 2 naming it."""
    try:
        value = int(text, 10)
    except ValueError:
        value = None
    if value is None or not lo <= value <= hi:
        sys.stderr.write("example_stream.py: %s '%s' is not a whole number from %d to %d\n" %
                         (name, text, lo, hi))
        sys.exit(2)
    return value


def main(argv):
    if not 2 <= len(argv) <= 4:
        sys.stderr.write("usage: example_stream.py OUTPUT.png [LINES [WINDOW_LINES]]\n")
        return 2
    path = argv[1]
    # The PNG's height, lines * RASTER_HEIGHT, must fit its 31 bits.
    lines = count("LINES", argv[2], 1, 0x7FFFFFFF // RASTER_HEIGHT) if len(argv) > 2 else 20000
    window = count("WINDOW_LINES", argv[3], 1, 1 << 20) if len(argv) > 3 else 16

    png = None
    try:
        # A Gaussian spot (7 x 7 cells); sample values are divided by its flat-field gain so a
        # uniform area shows its own level.
        spot = vantor.Aperture.gaussian(1.0)
        gain = spot.flat_field_gain(RASTER_HEIGHT)
        # One accumulator plane, a window of `window` lines (and the rows a spot reaches beyond).
        picture = vantor.Picture(spot, COLUMNS, RASTER_HEIGHT, window, arithmetic="float",
                                 channels="grey")
        png = GreyPngFile(path, COLUMNS)
        samples = np.empty(COLUMNS)
        line = 0
        while line < lines:  # the decoder's loop: until the signal ends
            # Lines first_open_line .. first_open_line + window_lines - 1 are open for painting.
            # A decoder that never goes back could finish each line as soon as it is painted;
            # this one keeps the window open (a late sync correction could repaint any of it) and
            # finishes the oldest line only when the next would fall past the window. Its rows go
            # out now, as one array, straight into the file.
            if line >= picture.first_open_line + picture.window_lines:
                _, rows = picture.finish_lines(line - picture.window_lines + 1, layout="grey8")
                png.write_rows(rows)
            decode_line(line, samples)
            picture.paint_line(line, 0, samples / gain)  # one spot a column, one call a line
            line += 1
        # The signal ended after `line` lines: the rest of the rows, down to line * RASTER_HEIGHT.
        _, rows = picture.finish(line, layout="grey8")
        png.write_rows(rows)
        png.close()
        print("%s: %d x %d grey, %d lines through a window of %d" %
              (path, COLUMNS, line * RASTER_HEIGHT, line, window))
        return 0
    except (OSError, ValueError, MemoryError, RuntimeError) as error:
        sys.stderr.write("example_stream.py: %s: %s\n" % (path, error))
        return 1
    finally:
        if png is not None:
            png.discard()  # nothing once closed


if __name__ == "__main__":
    sys.exit(main(sys.argv))
