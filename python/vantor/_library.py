"""Finding and loading libvantor, and the C prototypes of its functions.

The library is looked for, in order:

1. ``VANTOR_LIBRARY``, when set: the path of a libvantor shared library, for running the package
   from a source or build tree against a library of one's choice;
2. the library the package was installed or staged with: ``_config.LIBRARY``, written by the
   build, a path relative to this folder (or absolute);
3. the system loader's ``libvantor.so.1`` (a library installed where the loader looks).

The first that is set is the only one tried for 1 and 2: a library named explicitly that cannot be
loaded is an error, never silently replaced by another one.
"""

import ctypes
import os

try:
    from . import _config
except ImportError:  # the package run straight from its source folder
    _config = None

ENVIRONMENT_VARIABLE = "VANTOR_LIBRARY"
SYSTEM_NAME = "libvantor.so.1"

_here = os.path.dirname(os.path.abspath(__file__))


def _candidates():
    """(path, why) pairs, in the order they are tried."""
    override = os.environ.get(ENVIRONMENT_VARIABLE)
    if override:
        return [(override, "the environment variable " + ENVIRONMENT_VARIABLE)]
    if _config is not None and getattr(_config, "LIBRARY", None):
        return [(os.path.normpath(os.path.join(_here, _config.LIBRARY)),
                 "the library this package was installed with")]
    return [(SYSTEM_NAME, "the system loader's search path")]


def _load():
    tried = []
    for path, why in _candidates():
        try:
            return ctypes.CDLL(path), path
        except OSError as error:
            tried.append("%s (%s): %s" % (path, why, error))
    raise ImportError("vantor: cannot load libvantor; tried " + "; ".join(tried) +
                      ". Set %s to the path of libvantor.so to choose one." % ENVIRONMENT_VARIABLE)


lib, path = _load()

# The libvantor this package is written for: its major version (the soname's), and the minor
# that added the calls it uses.
LIBRARY_MAJOR = 1
LIBRARY_MINOR = 1


def text(raw):
    """A C string from the library as str (its messages are UTF-8; never fails)."""
    return raw.decode("utf-8", "replace") if raw else ""


def _check_version():
    """Refuses a libvantor of another major version, or one older than the calls used here,
    before anything else is looked up in it: wherever it was found (a source tree's build, the
    variable, the installed one)."""
    try:
        version_function = lib.vantor_version
    except AttributeError:
        raise ImportError("vantor: %s has no function vantor_version: it is not a libvantor" %
                          path) from None
    version_function.restype = ctypes.c_char_p
    version_function.argtypes = []
    version = text(version_function())
    parts = version.split(".")
    try:
        major, minor = int(parts[0]), int(parts[1])
    except (IndexError, ValueError):
        major = minor = None
    if major != LIBRARY_MAJOR or minor < LIBRARY_MINOR:
        raise ImportError("vantor needs libvantor %d.%d or a later %d.x, but %s is libvantor %r" %
                          (LIBRARY_MAJOR, LIBRARY_MINOR, LIBRARY_MAJOR, path, version))
    return version


version = _check_version()

# The status codes, fixed by the C interface.
OK = 0
E_INVALID_ARGUMENT = 1
E_OUT_OF_RANGE = 2
E_NO_MEMORY = 3
E_STATE = 4
E_SINK = 5
E_INTERNAL = 6

# Enumerators, by the names the package takes.
ARITHMETIC = {"float": 0, "fixed": 1}
CHANNELS = {"colour": 0, "grey": 1}
LAYOUTS = {"bgrx32": 0, "rgb24": 1, "grey8": 2}
LAYOUT_BYTES = {"bgrx32": 4, "rgb24": 3, "grey8": 1}

_i32 = ctypes.c_int32
_i64 = ctypes.c_int64
_p = ctypes.c_void_p
_pi32 = ctypes.POINTER(ctypes.c_int32)
_pi64 = ctypes.POINTER(ctypes.c_int64)
_pp = ctypes.POINTER(ctypes.c_void_p)
_d = ctypes.c_double
_pd = ctypes.POINTER(ctypes.c_double)
_size = ctypes.c_size_t
_ssize = ctypes.c_ssize_t
_int = ctypes.c_int

# Every function the package calls. Rows come out through the _into calls: no callback from C into
# Python anywhere, so nothing an exception does in Python can leave libvantor half-way.
_prototypes = {
    "vantor_kernel_set": (ctypes.c_char_p, []),
    "vantor_status_name": (ctypes.c_char_p, [_int]),
    "vantor_last_error": (ctypes.c_char_p, []),
    "vantor_aperture_new": (_int, [_i32, _i32, _p, _pp]),
    "vantor_aperture_gaussian": (_int, [_d, _pp]),
    "vantor_aperture_disk": (_int, [_d, _pp]),
    "vantor_aperture_box": (_int, [_i32, _i32, _pp]),
    "vantor_aperture_size": (_int, [_p, _pi32, _pi32]),
    "vantor_flat_field_gain": (_int, [_p, _i32, _pd]),
    "vantor_peak_row_gain": (_int, [_p, _i32, _pd]),
    "vantor_aperture_free": (None, [_p]),
    "vantor_picture_new": (_int, [_p, _i32, _i32, _i32, _int, _int, _pp]),
    "vantor_picture_free": (None, [_p]),
    "vantor_picture_geometry": (_int, [_p, _pi32, _pi32, _pi32]),
    "vantor_picture_first_open_line": (_int, [_p, _pi64]),
    "vantor_picture_finished_rows": (_int, [_p, _pi64]),
    "vantor_picture_set_gain": (_int, [_p, _d]),
    "vantor_picture_paint": (_int, [_p, _i64, _i32, _i32, _d, _d, _d]),
    "vantor_picture_paint_grey": (_int, [_p, _i64, _i32, _i32, _d]),
    "vantor_picture_paint_line": (_int, [_p, _i64, _i32, _p, _size]),
    "vantor_picture_finish_lines_into": (_int, [_p, _i64, _int, _p, _size, _ssize, _i32, _pi64,
                                                _pi32]),
    "vantor_picture_finish_into": (_int, [_p, _i64, _int, _p, _size, _ssize, _i32, _pi64, _pi32]),
    "vantor_picture_convert": (_int, [_p, _pi64, _pi64]),
    "vantor_picture_held_rows": (_int, [_p, _pi64, _pi64]),
    "vantor_picture_copy_rows": (_int, [_p, _i64, _i32, _int, _p, _size, _ssize]),
}

for _name, (_restype, _argtypes) in _prototypes.items():
    try:
        _function = getattr(lib, _name)
    except AttributeError:
        raise ImportError("vantor: %s (libvantor %s) has no function %s: it is not a libvantor "
                          "this package can use" % (path, version, _name)) from None
    _function.restype = _restype
    _function.argtypes = _argtypes
