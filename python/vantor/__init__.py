"""vantor: pictures painted from a line-scanned signal, with numpy rows in and out.

A pure-Python package over libvantor (through ctypes). A host paints decoded samples as
aperture-shaped spots into a ``Picture`` by line and column and takes the finished rows as uint8
arrays::

    import numpy as np, vantor
    spot = vantor.Aperture.gaussian(1.5)
    pic = vantor.Picture(spot, columns=640, raster_height=4, window_lines=8, channels="grey")
    for line, samples in enumerate(decoded_lines):      # each a 1-D float array, 0 to 1
        pic.paint_line(line, 0, samples)
        first_row, rows = pic.finish_lines(line)         # rows: uint8, (count, 640)
    first_row, rows = pic.finish(line + 1)

Errors: ``ValueError`` for an invalid argument or one out of range, ``MemoryError``, and
``RuntimeError`` for a call the picture's state refuses (painting after ``finish``, a closed
picture) or an internal failure; each carries the library's message, which names the function and
the value. A picture serves one thread at a time: calls from several threads on one picture are
serialised by a lock of its own, and the long calls let other threads run meanwhile.
"""

import ctypes
import operator
import threading

import numpy as np

from . import _library
from ._library import lib

__all__ = ["Aperture", "Picture", "library_path", "library_version", "__version__"]


def library_version():
    """The version of the loaded libvantor, "MAJOR.MINOR.PATCH"."""
    return _library.text(lib.vantor_version())


def library_path():
    """The path libvantor was loaded from (as given to the loader)."""
    return _library.path


# The package's version is the project's, written by the build; run from the source folder, the
# package has no version of its own and takes the library's.
__version__ = getattr(_library._config, "VERSION", None) or library_version()

if library_version().split(".")[0] != __version__.split(".")[0]:
    raise ImportError("vantor %s needs libvantor %s.x, but %s is libvantor %s" %
                      (__version__, __version__.split(".")[0], library_path(), library_version()))


def _raise(status, pending=None):
    """Raises the exception for a failed call, from this thread's message."""
    if status == _library.E_SINK and pending is not None:
        raise pending
    message = _library.text(lib.vantor_last_error())
    if not message:
        message = "libvantor failed with " + _library.text(lib.vantor_status_name(status))
    if status in (_library.E_INVALID_ARGUMENT, _library.E_OUT_OF_RANGE):
        raise ValueError(message)
    if status == _library.E_NO_MEMORY:
        raise MemoryError(message)
    raise RuntimeError(message)


def _integer(where, name, value, bits):
    """value as a Python int that fits a signed integer of `bits` bits, or a clear error."""
    try:
        number = operator.index(value)
    except TypeError:
        raise TypeError("%s: %s must be an integer, not %s" %
                        (where, name, type(value).__name__)) from None
    limit = 1 << (bits - 1)
    if not -limit <= number < limit:
        raise ValueError("%s: %s %d does not fit a %d-bit signed integer" %
                         (where, name, number, bits))
    return number


def _real(where, name, value):
    try:
        return float(value)
    except (TypeError, ValueError):
        raise TypeError("%s: %s must be a real number, not %r" % (where, name, value)) from None


def _choice(where, name, value, choices):
    if value not in choices:
        raise ValueError("%s: %s %r is not one of %s" %
                         (where, name, value, ", ".join(repr(c) for c in choices)))
    return choices[value]


class Aperture:
    """A spot's weight profile: weights[y][x], height rows of width cells, row-major.

    ``Aperture(weights)`` takes a 2-D array-like of floats shaped (height, width); the
    class methods give the usual profiles with peak weight 1.0. A picture keeps a copy of its
    aperture, so an aperture may be changed or dropped once pictures are built from it.
    """

    def __init__(self, weights):
        where = "vantor.Aperture"
        try:
            array = np.ascontiguousarray(weights, dtype=np.float64)
        except (TypeError, ValueError) as error:
            raise type(error)("%s: weights are not numbers numpy can make float64 of: %s" %
                              (where, error)) from None
        if array.ndim != 2:
            raise ValueError("%s: weights must be 2-D (height, width), not of shape %s" %
                             (where, array.shape))
        height, width = array.shape
        _integer(where, "width", width, 32)
        _integer(where, "height", height, 32)
        self._handle = None
        handle = ctypes.c_void_p()
        pointer = array.ctypes.data if array.size else None
        status = lib.vantor_aperture_new(width, height, pointer, ctypes.byref(handle))
        if status != _library.OK:
            _raise(status)
        self._handle = handle

    @classmethod
    def _made(cls, function, *arguments):
        handle = ctypes.c_void_p()
        status = function(*arguments, ctypes.byref(handle))
        if status != _library.OK:
            _raise(status)
        aperture = cls.__new__(cls)
        aperture._handle = handle
        return aperture

    @classmethod
    def gaussian(cls, sigma):
        """Side 2 * ceil(3 * sigma) + 1, weight exp(-d^2 / (2 sigma^2)) at distance d."""
        return cls._made(lib.vantor_aperture_gaussian,
                         _real("vantor.Aperture.gaussian", "sigma", sigma))

    @classmethod
    def disk(cls, radius):
        """Side 2 * floor(radius) + 1, weight 1.0 where d <= radius, else 0.0."""
        return cls._made(lib.vantor_aperture_disk, _real("vantor.Aperture.disk", "radius", radius))

    @classmethod
    def box(cls, width, height):
        """Every weight 1.0."""
        where = "vantor.Aperture.box"
        return cls._made(lib.vantor_aperture_box, _integer(where, "width", width, 32),
                         _integer(where, "height", height, 32))

    @property
    def size(self):
        """(width, height) in cells."""
        width, height = ctypes.c_int32(), ctypes.c_int32()
        status = lib.vantor_aperture_size(self._handle, ctypes.byref(width), ctypes.byref(height))
        if status != _library.OK:
            _raise(status)
        return width.value, height.value

    def flat_field_gain(self, raster_height):
        """What a uniform field of value v adds on average to each cell, divided by v, painted one
        spot a column on lines raster_height apart: divide sample values by it when a uniform
        area should show its own colour."""
        gain = ctypes.c_double()
        status = lib.vantor_flat_field_gain(
            self._handle,
            _integer("vantor.Aperture.flat_field_gain", "raster_height", raster_height, 32),
            ctypes.byref(gain))
        if status != _library.OK:
            _raise(status)
        return gain.value

    def __repr__(self):
        return "<vantor.Aperture %d x %d>" % self.size

    def __del__(self):
        handle, self._handle = getattr(self, "_handle", None), None
        if handle and lib is not None:
            lib.vantor_aperture_free(handle)


class _Rows:
    """Collects the rows one hand-out passes to the C sink into one uint8 array.

    The array is allocated before the call for the rows the geometry says will come (up to what
    the window holds), so the sink only copies bytes, one memmove a row, and a picture too large
    for memory fails before anything is handed out; rows past that estimate (a call that skips
    lines) are kept in a list and joined at the end. The sink never lets an exception into
    C: it keeps it, returns non-zero (which stops the hand-out) and the caller raises it.
    """

    def __init__(self, first_row, expected, columns, bytes_per_pixel):
        self.first_row = first_row
        self.count = 0
        self.row_bytes = columns * bytes_per_pixel
        shape = (columns, bytes_per_pixel) if bytes_per_pixel > 1 else (columns,)
        self.shape = shape
        self.array = np.empty((max(expected, 0),) + shape, dtype=np.uint8)
        self.base = self.array.ctypes.data
        self.extra = []
        self.error = None
        self.sink = _library.ROW_SINK(self._take)

    def _take(self, user, row, pixels, size):
        try:
            if size != self.row_bytes:
                raise RuntimeError("vantor: libvantor handed out row %d of %d bytes, expected %d" %
                                   (row, size, self.row_bytes))
            if row != self.first_row + self.count:
                raise RuntimeError("vantor: libvantor handed out row %d, expected row %d" %
                                   (row, self.first_row + self.count))
            if self.count < len(self.array):
                ctypes.memmove(self.base + self.count * self.row_bytes, pixels, size)
            else:
                self.extra.append(ctypes.string_at(pixels, size))
            self.count += 1
            return 0
        except BaseException as error:  # nothing may unwind into C
            self.error = error
            return 1

    def result(self):
        rows = self.array
        if self.extra:
            more = np.frombuffer(b"".join(self.extra), dtype=np.uint8).reshape((-1,) + self.shape)
            rows = np.concatenate([rows, more])
        elif self.count < len(rows):
            rows = rows[:self.count].copy()
        return self.first_row, rows


class Picture:
    """A picture ``columns`` pixels wide and of any length, painted line by line.

    Line j covers pixel rows j * raster_height .. (j + 1) * raster_height - 1; a spot at column c
    of line j is centred there. Only ``window_lines`` lines are open for painting at once; rows no
    later spot can reach are handed out by ``finish_lines`` and ``finish`` as uint8 arrays shaped
    (rows, columns, 4) for "bgrx32", (rows, columns, 3) for "rgb24" and (rows, columns) for
    "grey8". ``layout`` defaults to "bgrx32" for a colour picture and "grey8" for a grey one.

    An exception raised while rows are handed out (a KeyboardInterrupt, say) stops the hand-out
    and propagates with the rows taken before it as its ``first_row`` and ``rows`` attributes; the
    next call goes on from the first row not taken.

    ``close()`` (or leaving a ``with`` block) frees the picture's memory at once; any later call
    is a RuntimeError. Calls from several threads are serialised.
    """

    def __init__(self, aperture, columns, raster_height, window_lines, arithmetic="float",
                 channels="colour"):
        where = "vantor.Picture"
        self._handle = None
        if not isinstance(aperture, Aperture):
            raise TypeError("%s: aperture must be a vantor.Aperture, not %s" %
                            (where, type(aperture).__name__))
        self._columns = _integer(where, "columns", columns, 32)
        self._raster_height = _integer(where, "raster_height", raster_height, 32)
        self._window_lines = _integer(where, "window_lines", window_lines, 32)
        arithmetic_code = _choice(where, "arithmetic", arithmetic, _library.ARITHMETIC)
        channels_code = _choice(where, "channels", channels, _library.CHANNELS)
        self._arithmetic = arithmetic
        self._channels = channels
        self._aperture_height = aperture.size[1]
        self._lock = threading.Lock()
        self._first_open_line = 0
        self._finished_rows = 0
        handle = ctypes.c_void_p()
        status = lib.vantor_picture_new(aperture._handle, self._columns, self._raster_height,
                                        self._window_lines, arithmetic_code, channels_code,
                                        ctypes.byref(handle))
        if status != _library.OK:
            _raise(status)
        self._handle = handle

    # -- what the picture is

    columns = property(lambda self: self._columns, doc="The picture's width in pixels.")
    raster_height = property(lambda self: self._raster_height, doc="Pixel rows a line.")
    window_lines = property(lambda self: self._window_lines, doc="Lines open at once.")
    arithmetic = property(lambda self: self._arithmetic, doc='"float" or "fixed".')
    channels = property(lambda self: self._channels, doc='"colour" or "grey".')

    @property
    def first_open_line(self):
        """The first line that may still be painted: lines before it are finished."""
        with self._lock:
            return self._first_open_line

    @property
    def finished_rows(self):
        """Rows 0 .. finished_rows - 1 have been handed out."""
        with self._lock:
            return self._finished_rows

    def _open(self, where):
        """The handle, for a call made under the lock."""
        if not self._handle:
            raise RuntimeError("vantor.Picture.%s: the picture is closed" % where)
        return self._handle

    # -- painting

    def paint(self, line, column, n, *values):
        """Paints a run of n spots at columns column .. column + n - 1 of ``line``:
        ``paint(line, column, n, r, g, b)`` in a colour picture, ``paint(line, column, n, value)``
        in a grey one."""
        where = "vantor.Picture.paint"
        line = _integer(where, "line", line, 64)
        column = _integer(where, "column", column, 32)
        n = _integer(where, "n", n, 32)
        if len(values) not in (1, 3):
            raise TypeError("%s: takes r, g, b (colour) or one value (grey), not %d values" %
                            (where, len(values)))
        values = [_real(where, "value", v) for v in values]
        with self._lock:
            handle = self._open("paint")
            if len(values) == 3:
                status = lib.vantor_picture_paint(handle, line, column, n, *values)
            else:
                status = lib.vantor_picture_paint_grey(handle, line, column, n, values[0])
        if status != _library.OK:
            _raise(status)

    def paint_line(self, line, first_column, samples):
        """Paints one spot a column from ``first_column``, in order: ``samples`` is 1-D in a grey
        picture and shaped (count, 3), red, green and blue, in a colour one. One call into the
        library for the whole line; other threads run meanwhile."""
        where = "vantor.Picture.paint_line"
        line = _integer(where, "line", line, 64)
        first_column = _integer(where, "first_column", first_column, 32)
        try:
            array = np.ascontiguousarray(samples, dtype=np.float64)
        except (TypeError, ValueError) as error:
            raise type(error)("%s: samples are not numbers numpy can make float64 of: %s" %
                              (where, error)) from None
        if self._channels == "colour":
            if array.ndim != 2 or array.shape[1] != 3:
                raise ValueError("%s: a colour picture takes samples shaped (count, 3), not %s" %
                                 (where, array.shape))
        elif array.ndim != 1:
            raise ValueError("%s: a grey picture takes 1-D samples, not of shape %s" %
                             (where, array.shape))
        pointer = array.ctypes.data if array.size else None
        with self._lock:
            status = lib.vantor_picture_paint_line(self._open("paint_line"), line, first_column,
                                                   pointer, array.size)
        if status != _library.OK:
            _raise(status)

    # -- rows out

    def _layout(self, where, layout):
        if layout is None:
            layout = "grey8" if self._channels == "grey" else "bgrx32"
        return layout, _choice(where, "layout", layout, _library.LAYOUTS)

    def _hand_out(self, name, function, end_line, end_row, layout, promised):
        layout, code = self._layout("vantor.Picture." + name, layout)
        with self._lock:
            handle = self._open(name)
            # Rows past what the window holds are blank and rare (a call that skips lines): they
            # are not preallocated, so a far-off line gets the library's error, not numpy's.
            expected = min(end_row - self._finished_rows,
                           (self._window_lines + 2) * self._raster_height + self._aperture_height)
            rows = _Rows(self._finished_rows, expected, self._columns,
                         _library.LAYOUT_BYTES[layout])
            status = function(handle, end_line, code, rows.sink, None)
            # The C interface gives no progress of its own: it is followed here. A line is
            # finished once promised, and once every row its spots can reach has been handed out
            # (by a finish, or by a hand-out stopped halfway).
            self._finished_rows += rows.count
            if rows.count:
                top = self._raster_height // 2 - self._aperture_height // 2
                reached = max(0, -((top - self._finished_rows) // self._raster_height))
                self._first_open_line = max(self._first_open_line, reached)
            if promised is not None and status == _library.OK:
                self._first_open_line = max(self._first_open_line, promised)
        if status != _library.OK:
            if rows.error is not None:
                # The rows taken before the failure are handed out already: they go with it.
                rows.error.first_row, rows.error.rows = rows.result()
            _raise(status, rows.error)
        return rows.result()

    def finish_lines(self, line, layout=None):
        """Promises that no line before ``line`` is painted again and returns the rows no later
        spot can reach that have not been handed out yet: (first_row, rows)."""
        line = _integer("vantor.Picture.finish_lines", "line", line, 64)
        reach = line * self._raster_height + self._raster_height // 2 - self._aperture_height // 2
        return self._hand_out("finish_lines", lib.vantor_picture_finish_lines, line, reach, layout,
                              line)

    def finish(self, lines, layout=None):
        """Ends the picture after ``lines`` lines and returns every row not yet handed out:
        (first_row, rows). Painting or finishing afterwards is a RuntimeError."""
        lines = _integer("vantor.Picture.finish", "lines", lines, 64)
        return self._hand_out("finish", lib.vantor_picture_finish, lines,
                              lines * self._raster_height, layout, None)

    # -- live view

    def convert(self):
        """Converts what changed in the window; returns (first, end), the rows whose pixels may
        have changed (empty when nothing did)."""
        first, end = ctypes.c_int64(), ctypes.c_int64()
        with self._lock:
            status = lib.vantor_picture_convert(self._open("convert"), ctypes.byref(first),
                                                ctypes.byref(end))
        if status != _library.OK:
            _raise(status)
        return first.value, end.value

    def held_rows(self):
        """(first, end): the rows held in memory now."""
        first, end = ctypes.c_int64(), ctypes.c_int64()
        with self._lock:
            status = lib.vantor_picture_held_rows(self._open("held_rows"), ctypes.byref(first),
                                                  ctypes.byref(end))
        if status != _library.OK:
            _raise(status)
        return first.value, end.value

    def copy_rows(self, first_row, count, layout=None):
        """A copy of ``count`` held rows from ``first_row`` in ``layout``, as a uint8 array."""
        where = "vantor.Picture.copy_rows"
        first_row = _integer(where, "first_row", first_row, 64)
        count = _integer(where, "count", count, 32)
        layout, code = self._layout(where, layout)
        bytes_per_pixel = _library.LAYOUT_BYTES[layout]
        shape = (self._columns, bytes_per_pixel) if bytes_per_pixel > 1 else (self._columns,)
        # A negative count gets an empty array here and the library's own error below.
        rows = np.empty((max(count, 0),) + shape, dtype=np.uint8)
        with self._lock:
            status = lib.vantor_picture_copy_rows(self._open("copy_rows"), first_row, count, code,
                                                  rows.ctypes.data, rows.nbytes,
                                                  self._columns * bytes_per_pixel)
        if status != _library.OK:
            _raise(status)
        return rows

    # -- lifetime

    def close(self):
        """Frees the picture now (waiting for a call another thread has in progress). Safe to
        repeat; every other call afterwards is a RuntimeError."""
        lock = getattr(self, "_lock", None)
        if lock is None:
            return
        with lock:
            handle, self._handle = self._handle, None
            if handle and lib is not None:
                lib.vantor_picture_free(handle)

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def __del__(self):
        self.close()

    def __repr__(self):
        state = "" if self._handle else ", closed"
        return "<vantor.Picture %d columns, raster height %d, window %d lines, %s %s%s>" % (
            self._columns, self._raster_height, self._window_lines, self._arithmetic,
            self._channels, state)
from ._png import PngWriter  # noqa: E402,F401  (PNG files written as rows arrive)
