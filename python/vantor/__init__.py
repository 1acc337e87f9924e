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

Rows come out of libvantor into arrays the package allocates, with no callback from C into
Python: an exception that interrupts a hand-out (a ``KeyboardInterrupt`` from Ctrl-C, say) loses
no row. Every row libvantor counted as handed out is either returned or attached to the exception
as its ``first_row`` and ``rows``, and the next call goes on from the first row not taken.

Errors: ``ValueError`` for an invalid argument or one out of range, ``MemoryError``, and
``RuntimeError`` for a call the picture's state refuses (painting after ``finish``, a closed
picture) or an internal failure; each carries the library's message, which names the function and
the value. A picture serves one thread at a time: calls from several threads on one picture are
serialised by a lock of its own, and the long calls let other threads run meanwhile.
"""

import ctypes
import operator
import os
import re
import threading

import numpy as np

from . import _library
from ._library import lib

__all__ = ["Aperture", "Picture", "kernel_set", "library_path", "library_version",
           "__version__"]


def library_version():
    """The version of the loaded libvantor, "MAJOR.MINOR.PATCH": libvantor's own (its major must
    be 1, checked at import), not the project's."""
    return _library.text(lib.vantor_version())


def library_path():
    """The path libvantor was loaded from (as given to the loader)."""
    return _library.path


def kernel_set():
    """The name of the kernel set libvantor chose for this processor ("avx2", "portable", ...),
    for bug reports: every set gives the same bytes."""
    return _library.text(lib.vantor_kernel_set())


def _source_tree_version():
    """The project's version where the package runs from its source tree: the one the top
    CMakeLists.txt gives (the only place it is written)."""
    try:
        with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir,
                               "CMakeLists.txt"), encoding="utf-8") as top:
            found = re.search(r"project\(\s*VantorLibCpp\s+VERSION\s+([0-9.]+)", top.read())
    except OSError:
        found = None
    return found.group(1) if found else "0+unknown"


# The package's version is the project's, written by the build at install time; libvantor, the C
# interface, has a version of its own (library_version()), checked by _library as it is loaded.
__version__ = getattr(_library._config, "VERSION", None) or _source_tree_version()


def _raise(status):
    """Raises the exception for a failed call, from this thread's message."""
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

    def peak_row_gain(self, raster_height):
        """The same field's brightest pixel row of a line, divided by v: dividing by it keeps
        every row of a uniform area at or below its value (with a spot shorter than the raster
        height, the flat-field gain lets the brightest rows pass it and clip)."""
        gain = ctypes.c_double()
        status = lib.vantor_peak_row_gain(
            self._handle,
            _integer("vantor.Aperture.peak_row_gain", "raster_height", raster_height, 32),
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


_MAX_ROWS = (1 << 31) - 1  # rows one _into call takes at most (an int32_t)


def _shape(columns, bytes_per_pixel):
    """The shape of one row in a layout of `bytes_per_pixel` bytes."""
    return (columns, bytes_per_pixel) if bytes_per_pixel > 1 else (columns,)


def _trimmed(rows, count):
    """`rows` cut to its first `count` rows, in place where numpy can (no copy: a shrinking
    realloc), else as a view."""
    try:
        rows.resize((count,) + rows.shape[1:], refcheck=False)
        return rows
    except (ValueError, MemoryError):
        return rows[:count]


class Picture:
    """A picture ``columns`` pixels wide and of any length, painted line by line.

    Line j covers pixel rows j * raster_height .. (j + 1) * raster_height - 1; a spot at column c
    of line j is centred there. Only ``window_lines`` lines are open for painting at once; rows no
    later spot can reach are handed out by ``finish_lines`` and ``finish`` as uint8 arrays shaped
    (rows, columns, 4) for "bgrx32", (rows, columns, 3) for "rgb24" and (rows, columns) for
    "grey8". ``layout`` defaults to "bgrx32" for a colour picture and "grey8" for a grey one.
    ``gain`` (default 1.0, and the ``gain`` property) divides every sample value painted from then
    on, exactly as dividing the values by hand would: pass ``Aperture.flat_field_gain`` or
    ``Aperture.peak_row_gain``.

    An exception raised while rows are handed out (a KeyboardInterrupt, say) propagates with every
    row libvantor handed out in that call as its ``first_row`` and ``rows`` attributes; the next
    call goes on from the first row not taken. The geometry and the progress (``first_open_line``,
    ``finished_rows``) are libvantor's own, asked for each time.

    ``close()`` (or leaving a ``with`` block) frees the picture's memory at once; any later call
    is a RuntimeError. Calls from several threads are serialised.
    """

    def __init__(self, aperture, columns, raster_height, window_lines, arithmetic="float",
                 channels="colour", gain=None):
        where = "vantor.Picture"
        self._handle = None
        if not isinstance(aperture, Aperture):
            raise TypeError("%s: aperture must be a vantor.Aperture, not %s" %
                            (where, type(aperture).__name__))
        columns = _integer(where, "columns", columns, 32)
        raster_height = _integer(where, "raster_height", raster_height, 32)
        window_lines = _integer(where, "window_lines", window_lines, 32)
        arithmetic_code = _choice(where, "arithmetic", arithmetic, _library.ARITHMETIC)
        channels_code = _choice(where, "channels", channels, _library.CHANNELS)
        gain = 1.0 if gain is None else _real(where, "gain", gain)
        self._arithmetic = arithmetic
        self._channels = channels
        self._lock = threading.Lock()
        handle = ctypes.c_void_p()
        status = lib.vantor_picture_new(aperture._handle, columns, raster_height, window_lines,
                                        arithmetic_code, channels_code, ctypes.byref(handle))
        if status != _library.OK:
            _raise(status)
        self._handle = handle
        self._gain = 1.0
        if gain != 1.0:
            try:
                self.gain = gain
            except BaseException:
                self.close()
                raise

    # -- what the picture is, from libvantor

    def _geometry(self, handle):
        columns, raster_height, window_lines = ctypes.c_int32(), ctypes.c_int32(), ctypes.c_int32()
        status = lib.vantor_picture_geometry(handle, ctypes.byref(columns),
                                             ctypes.byref(raster_height),
                                             ctypes.byref(window_lines))
        if status != _library.OK:
            _raise(status)
        return columns.value, raster_height.value, window_lines.value

    def _count(self, function, handle):
        value = ctypes.c_int64()
        status = function(handle, ctypes.byref(value))
        if status != _library.OK:
            _raise(status)
        return value.value

    def _asked(self, name, ask):
        with self._lock:
            return ask(self._open(name))

    columns = property(lambda self: self._asked("columns", self._geometry)[0],
                       doc="The picture's width in pixels.")
    raster_height = property(lambda self: self._asked("raster_height", self._geometry)[1],
                             doc="Pixel rows a line.")
    window_lines = property(lambda self: self._asked("window_lines", self._geometry)[2],
                            doc="Lines open at once.")
    arithmetic = property(lambda self: self._arithmetic, doc='"float" or "fixed".')
    channels = property(lambda self: self._channels, doc='"colour" or "grey".')

    @property
    def first_open_line(self):
        """The first line that may still be painted: lines before it are finished."""
        return self._asked("first_open_line",
                           lambda h: self._count(lib.vantor_picture_first_open_line, h))

    @property
    def finished_rows(self):
        """Rows 0 .. finished_rows - 1 have been handed out."""
        return self._asked("finished_rows",
                           lambda h: self._count(lib.vantor_picture_finished_rows, h))

    @property
    def gain(self):
        """What sample values painted from now on are divided by (1.0: as given)."""
        with self._lock:
            self._open("gain")
            return self._gain

    @gain.setter
    def gain(self, value):
        value = _real("vantor.Picture.gain", "gain", value)
        with self._lock:
            status = lib.vantor_picture_set_gain(self._open("gain"), value)
            if status == _library.OK:
                self._gain = value  # the value libvantor took, for the getter
        if status != _library.OK:
            _raise(status)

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
        picture and shaped (count, 3), red, green and blue, in a colour one (libvantor counts
        the doubles: 909 spots are 2727 values). One call into the library for the whole line;
        other threads run meanwhile."""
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

    def _hand_out(self, name, function, line, layout):
        """(first_row, rows): the rows `function` (an _into call) hands out for `line`, pulled
        into one array until it gives fewer than there was room for.

        The array starts with room for the rows the window holds and grows by a quarter in place
        when full (numpy's resize: a realloc, which copies nothing for large arrays), so a call
        takes at most a quarter more memory than the rows it returns, however far past the window
        it finishes. Where the rows start and how many there are is always libvantor's count,
        never one kept here, so an exception at any point (just after a call returned, say) finds
        exactly the rows handed out."""
        layout, code = self._layout("vantor.Picture." + name, layout)
        bytes_per_pixel = _library.LAYOUT_BYTES[layout]
        first, count = ctypes.c_int64(), ctypes.c_int32()
        result = None
        try:
            with self._lock:
                handle = self._open(name)
                start = rows = None
                try:
                    columns = self._geometry(handle)[0]
                    row_bytes = columns * bytes_per_pixel
                    held_first, held_end = ctypes.c_int64(), ctypes.c_int64()
                    status = lib.vantor_picture_held_rows(handle, ctypes.byref(held_first),
                                                          ctypes.byref(held_end))
                    if status != _library.OK:
                        _raise(status)
                    room = max(1, min(held_end.value - held_first.value, _MAX_ROWS))
                    start = self._count(lib.vantor_picture_finished_rows, handle)
                    rows = np.empty((room,) + _shape(columns, bytes_per_pixel), dtype=np.uint8)
                    taken = 0
                    while True:
                        if taken == len(rows):
                            # A quarter more: the part added is zero-filled (touched), so the
                            # peak stays within a quarter of the rows returned.
                            rows.resize((len(rows) + max(1, len(rows) // 4),) + rows.shape[1:],
                                        refcheck=False)
                        most = min(len(rows) - taken, _MAX_ROWS)
                        status = function(handle, line, code,
                                          rows.ctypes.data + taken * row_bytes,
                                          (len(rows) - taken) * row_bytes, row_bytes, most,
                                          ctypes.byref(first), ctypes.byref(count))
                        if status != _library.OK:
                            _raise(status)
                        taken = first.value + count.value - start
                        if count.value < most:
                            result = start, _trimmed(rows, taken)
                            break
                except BaseException as error:
                    raise self._with_rows_taken(error, handle, start, rows, bytes_per_pixel)
        except BaseException as error:
            # Raised as the lock was given back (Python takes a pending signal after each call
            # into C, that one included): the rows go with it. Only attribute reads and writes
            # here, which take no signal.
            if result is not None:
                error.first_row, error.rows = result
            else:
                try:
                    error.rows
                except AttributeError:
                    try:  # (raised as the lock was given back after another exception)
                        error.first_row = error.__context__.first_row
                        error.rows = error.__context__.rows
                    except AttributeError:
                        pass
            raise
        return result

    def _with_rows_taken(self, error, handle, start, rows, bytes_per_pixel):
        """`error`, carrying the rows the interrupted hand-out took as `first_row` and `rows`
        (libvantor's count of them; none if it stopped before the array for them was made).
        Another exception arriving meanwhile takes them instead."""
        while True:
            try:
                if rows is None:
                    start = self._count(lib.vantor_picture_finished_rows, handle)
                    rows = np.empty((0,) + _shape(self._geometry(handle)[0], bytes_per_pixel),
                                    dtype=np.uint8)
                taken = self._count(lib.vantor_picture_finished_rows, handle) - start
                error.first_row = start
                error.rows = _trimmed(rows, taken)
                return error
            except BaseException as later:  # (a second Ctrl-C, say)
                if later.__context__ is None:
                    later.__context__ = error
                error = later

    def finish_lines(self, line, layout=None):
        """Promises that no line before ``line`` is painted again and returns the rows no later
        spot can reach that have not been handed out yet: (first_row, rows)."""
        line = _integer("vantor.Picture.finish_lines", "line", line, 64)
        return self._hand_out("finish_lines", lib.vantor_picture_finish_lines_into, line, layout)

    def finish(self, lines, layout=None):
        """Ends the picture after ``lines`` lines and returns every row not yet handed out:
        (first_row, rows). Painting or finishing afterwards is a RuntimeError; the same
        ``finish(lines)`` again after an interrupted one gives the rest (or none)."""
        lines = _integer("vantor.Picture.finish", "lines", lines, 64)
        return self._hand_out("finish", lib.vantor_picture_finish_into, lines, layout)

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
        with self._lock:
            handle = self._open("copy_rows")
            columns = self._geometry(handle)[0]
            held_first, held_end = ctypes.c_int64(), ctypes.c_int64()
            status = lib.vantor_picture_held_rows(handle, ctypes.byref(held_first),
                                                  ctypes.byref(held_end))
            if status != _library.OK:
                _raise(status)
            if 0 <= count and held_first.value <= first_row and \
                    first_row + count <= held_end.value:
                # Rows the library holds: no more than its window, which it could allocate.
                rows = np.empty((count,) + _shape(columns, bytes_per_pixel), dtype=np.uint8)
                destination, size = rows.ctypes.data, rows.nbytes
            else:
                # Rows it does not hold: its own error, before anything is allocated for them.
                rows = np.empty((0,) + _shape(columns, bytes_per_pixel), dtype=np.uint8)
                scratch = ctypes.c_uint8()
                destination, size = ctypes.addressof(scratch), 0
            status = lib.vantor_picture_copy_rows(handle, first_row, count, code, destination,
                                                  size, columns * bytes_per_pixel)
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
        with self._lock:
            if not self._handle:
                return "<vantor.Picture, closed>"
            columns, raster_height, window_lines = self._geometry(self._handle)
        return "<vantor.Picture %d columns, raster height %d, window %d lines, %s %s>" % (
            columns, raster_height, window_lines, self._arithmetic, self._channels)
