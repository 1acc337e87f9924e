#!/usr/bin/python3
"""A host that paints a picture of unknown length, a line at a time as a decoder produces them,
through a small window, and saves it to a grey PNG row by row as the picture hands finished rows
out. Its memory depends on the window and the width, never on the length.

    example_stream.py [--help] OUTPUT.png [LINES [WINDOW_LINES]]

The Python twin of tools/example_stream.cpp. LINES is how long the generated signal lasts (default
20000); neither the picture nor the file is told: vantor.PngWriter writes the PNG's height once the
signal has ended.

Exit status: 0 when the whole picture was written, 2 for a bad command line, 1 for any other
failure, reported on stderr (nothing is left at OUTPUT.png, nor a temporary beside it).
"""

import argparse
import sys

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
    parser = argparse.ArgumentParser(
        prog="example_stream.py",
        description="Paints a generated signal of LINES lines through a window of WINDOW_LINES "
                    "lines and saves it as a grey PNG as its rows are finished.")
    parser.add_argument("output", metavar="OUTPUT.png")
    parser.add_argument("lines", metavar="LINES", nargs="?", default="20000",
                        help="how long the signal lasts (default 20000)")
    parser.add_argument("window", metavar="WINDOW_LINES", nargs="?", default="16",
                        help="the lines open at once (default 16)")
    arguments = parser.parse_args(argv[1:])  # --help: exit 0; anything unknown: exit 2
    path = arguments.output
    # A PNG holds at most 2^31 - 1 rows: a longer signal would fail at its last row.
    lines = count("LINES", arguments.lines, 1, 0x7FFFFFFF // RASTER_HEIGHT)
    window = count("WINDOW_LINES", arguments.window, 1, 1 << 20)

    try:
        # A Gaussian spot (7 x 7 cells); sample values are divided by its flat-field gain so a
        # uniform area shows its own level.
        spot = vantor.Aperture.gaussian(1.0)
        gain = spot.flat_field_gain(RASTER_HEIGHT)
        # One accumulator plane, a window of `window` lines (and the rows a spot reaches beyond).
        picture = vantor.Picture(spot, COLUMNS, RASTER_HEIGHT, window, arithmetic="float",
                                 channels="grey")
        # The file, of no length yet: its height is written when the block ends, and an
        # exception leaving the block removes it. zlib's fastest level: as fast as it is painted.
        with vantor.PngWriter(path, COLUMNS, layout="grey8", level=1) as png:
            samples = np.empty(COLUMNS)
            line = 0
            while line < lines:  # the decoder's loop: until the signal ends
                # Lines first_open_line .. first_open_line + window_lines - 1 are open for
                # painting. A decoder that never goes back could finish each line as soon as it
                # is painted; this one keeps the window open (a late sync correction could repaint
                # any of it) and finishes the oldest line only when the next would fall past the
                # window. Its rows go out now, as one array, straight into the file.
                if line >= picture.first_open_line + picture.window_lines:
                    png.write(picture.finish_lines(line - picture.window_lines + 1,
                                                   layout="grey8")[1])
                decode_line(line, samples)
                picture.paint_line(line, 0, samples / gain)  # one spot a column, one call a line
                line += 1
            # The signal ended after `line` lines: the rest of the rows, down to
            # line * RASTER_HEIGHT.
            png.write(picture.finish(line, layout="grey8")[1])
        print("%s: %d x %d grey, %d lines through a window of %d" %
              (path, COLUMNS, line * RASTER_HEIGHT, line, window))
        return 0
    except (OSError, ValueError, MemoryError, RuntimeError) as error:
        sys.stderr.write("example_stream.py: %s: %s\n" % (path, error))
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
