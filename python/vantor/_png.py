"""vantor.PngWriter: PNG files written as rows arrive, their height written when they are closed.

Over libvantor's vantor_png_* calls, the library's one PNG code path: the file is the same one a
C or C++ host would write, and the rows go straight from the arrays to zlib without a copy.
"""

import ctypes
import os
import threading

import numpy as np

from . import _library

# A handle of its own on the same libvantor, with errno kept: a failure of the system (a missing
# folder, a full disk) becomes the OSError of its errno.
_lib = ctypes.CDLL(_library.path, use_errno=True)

_p = ctypes.c_void_p
_prototypes = {
    "vantor_png_open": (ctypes.c_int, [ctypes.c_char_p, ctypes.c_int32, ctypes.c_int, ctypes.c_int,
                                       ctypes.POINTER(_p)]),
    "vantor_png_write": (ctypes.c_int, [_p, ctypes.c_int64, _p, ctypes.c_size_t]),
    "vantor_png_rows": (ctypes.c_int, [_p, ctypes.POINTER(ctypes.c_int64)]),
    "vantor_png_close": (ctypes.c_int, [_p]),
    "vantor_png_discard": (None, [_p]),
}
for _name, (_restype, _argtypes) in _prototypes.items():
    try:
        _function = getattr(_lib, _name)
    except AttributeError:
        raise ImportError("vantor: %s has no function %s: it is a libvantor without the PNG "
                          "writer" % (_library.path, _name)) from None
    _function.restype = _restype
    _function.argtypes = _argtypes

# A row's dimensions in each layout: one for grey8 (columns), two for the others (columns, bytes).
_ROW_DIMENSIONS = {"grey8": 1, "rgb24": 2, "bgrx32": 2}


def _raise(status):
    """The exception for a failed call: OSError for the system's failures, else as the package's
    other calls raise."""
    error = ctypes.get_errno()
    message = _library.text(_library.lib.vantor_last_error())
    if not message:
        message = "libvantor failed with " + _library.text(_library.lib.vantor_status_name(status))
    if error != 0:
        raise OSError(error, message)
    if status in (_library.E_INVALID_ARGUMENT, _library.E_OUT_OF_RANGE):
        raise ValueError(message)
    if status == _library.E_NO_MEMORY:
        raise MemoryError(message)
    raise RuntimeError(message)


def _call(function, *arguments):
    ctypes.set_errno(0)
    status = function(*arguments)
    if status != _library.OK:
        _raise(status)


class PngWriter:
    """A PNG of `columns` pixels a row, written to a temporary beside `path` as rows arrive and put
    in place by ``close()`` (or the end of a ``with`` block); an exception leaving the block, or a
    writer dropped unclosed, removes the temporary and leaves `path` as it was::

        with vantor.PngWriter("pass.png", 640, layout="grey8") as png:
            for line, samples in enumerate(decoded_lines):
                pic.paint_line(line, 0, samples)
                png.write(pic.finish_lines(line)[1])
            png.write(pic.finish(line + 1)[1])

    `layout` is the rows' layout: "grey8" rows make a grey PNG, "rgb24" and "bgrx32" rows an RGB
    one. `level`: zlib's compression level, 0 to 9. Errors: ``ValueError`` for rows out of order,
    of another shape or layout, or a path that is not a regular file; ``OSError`` (its errno's
    subclass: ``FileNotFoundError`` for a missing folder) for what the system refuses, a full disk
    among them; ``RuntimeError`` for a writer closed, failed or closed with no row. The messages
    are libvantor's, naming the reason. One writer serves one thread at a time (calls from several
    are serialised)."""

    def __init__(self, path, columns, layout="grey8", level=6):
        where = "vantor.PngWriter"
        if layout not in _ROW_DIMENSIONS:
            raise ValueError("%s: layout %r is not one of %s" %
                             (where, layout, ", ".join(sorted(_ROW_DIMENSIONS))))
        self._handle = None
        self._lock = threading.Lock()
        self._path = os.fspath(path)
        self._layout = layout
        self._columns = int(columns)
        handle = _p()
        _call(_lib.vantor_png_open, os.fsencode(self._path), self._columns,
              _library.LAYOUTS[layout], int(level), ctypes.byref(handle))
        self._handle = handle

    @property
    def path(self):
        """The file's path, as given."""
        return self._path

    @property
    def rows(self):
        """The rows written so far (the next row's number); from libvantor."""
        with self._lock:
            count = ctypes.c_int64()
            _call(_lib.vantor_png_rows, self._open("rows"), ctypes.byref(count))
            return count.value

    def _open(self, where):
        if self._handle is None:
            raise RuntimeError("vantor.PngWriter.%s: %s is closed" % (where, self._path))
        return self._handle

    def write(self, rows, first_row=None):
        """Writes `rows`, the uint8 arrays Picture.finish_lines and Picture.finish return: shaped
        (count, columns) for grey8, (count, columns, 3 or 4) for rgb24 or bgrx32, or one row
        without the first axis; an empty array writes nothing. `first_row`, where given, must be
        the writer's next row (the number a finishing call returned beside the rows)."""
        where = "vantor.PngWriter.write"
        array = np.asarray(rows)
        if array.dtype != np.uint8:
            raise ValueError("%s: rows must be uint8, not %s" % (where, array.dtype))
        dimensions = _ROW_DIMENSIONS[self._layout]
        if array.ndim == dimensions:
            array = array[np.newaxis]
        if array.ndim != dimensions + 1:
            raise ValueError("%s: rows of shape %s are not %s rows (count, %s)" %
                             (where, array.shape, self._layout,
                              "columns" if dimensions == 1 else "columns, bytes"))
        array = np.ascontiguousarray(array)
        row_bytes = array[0].nbytes if len(array) else 0
        with self._lock:
            handle = self._open("write")
            count = ctypes.c_int64()
            _call(_lib.vantor_png_rows, handle, ctypes.byref(count))
            next_row = count.value
            if first_row is not None and first_row != next_row:
                raise ValueError("%s: %s: the rows start at row %d, but the next row is %d" %
                                 (where, self._path, first_row, next_row))
            base = array.ctypes.data
            for i in range(len(array)):
                _call(_lib.vantor_png_write, handle, next_row + i, base + i * row_bytes,
                      row_bytes)

    def close(self):
        """Writes the height and the end and puts the file in place (at least one row must have
        been written). The writer is closed whatever happens; on failure nothing is put in place.
        Closing a closed writer does nothing."""
        with self._lock:
            handle, self._handle = self._handle, None
            if handle is not None:
                _call(_lib.vantor_png_close, handle)

    def discard(self):
        """Removes the temporary and closes the writer, putting nothing in place."""
        with self._lock:
            handle, self._handle = self._handle, None
            _lib.vantor_png_discard(handle)

    def __enter__(self):
        return self

    def __exit__(self, exception_type, exception, traceback):
        if exception_type is None:
            self.close()
        else:
            self.discard()
        return False

    def __del__(self):
        handle = getattr(self, "_handle", None)
        if handle is not None:
            self._handle = None
            _lib.vantor_png_discard(handle)

    def __repr__(self):
        state = "closed" if self._handle is None else "open"
        return "vantor.PngWriter(%r, %d, layout=%r) [%s]" % (self._path, self._columns,
                                                             self._layout, state)
