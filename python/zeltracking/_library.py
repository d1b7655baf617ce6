"""Finding, loading and declaring the shared library.

The library is looked up once, on first use: the file named by the
environment variable ZELTRACKING_LIBRARY, else the installed library by its
name (the dynamic loader's own search: its cache, LD_LIBRARY_PATH, the
system folders), else the usual install prefixes. Its major version must be
the one this package was written for. On loading, the package makes the
library's process default of the trace output silent (no lines, no files);
instances get their own trace settings (see _trace.py).
"""

import ctypes
import ctypes.util
import os
import sys
import sysconfig
import threading

from . import _records as rec
from .errors import LibraryNotFound

# The interface version this package speaks (KORAM_TRACK_FS_VERSION_MAJOR).
INTERFACE_MAJOR = 1
ENV_VAR = "ZELTRACKING_LIBRARY"

_lock = threading.Lock()
_lib = None


def _candidates():
    """File names and paths to try, in order, when the variable is unset."""
    if sys.platform == "win32":
        return ["zeltracking.dll", "libzeltracking.dll"]
    if sys.platform == "darwin":
        names = ["libzeltracking.%d.dylib" % INTERFACE_MAJOR, "libzeltracking.dylib"]
    else:
        names = ["libzeltracking.so.%d" % INTERFACE_MAJOR, "libzeltracking.so"]
    out = list(names)
    found = ctypes.util.find_library("zeltracking")
    if found:
        out.append(found)
    # A `cmake --install` into a prefix that the loader's cache does not know
    # yet (ldconfig not run since).
    multiarch = sysconfig.get_config_var("MULTIARCH")
    for prefix in (sys.prefix, "/usr/local", "/usr"):
        for libdir in ("lib", "lib64") + ((os.path.join("lib", multiarch),) if multiarch else ()):
            out.extend(os.path.join(prefix, libdir, n) for n in names)
    return out


def _open():
    named = os.environ.get(ENV_VAR)
    if named:
        try:
            return ctypes.CDLL(named), named
        except OSError as e:
            raise LibraryNotFound("%s names %r, which cannot be loaded: %s" % (ENV_VAR, named, e))
    tried = []
    for c in _candidates():
        if c in tried:
            continue
        tried.append(c)
        try:
            return ctypes.CDLL(c), c
        except OSError:
            pass
    raise LibraryNotFound(
        "the ZELTracking library was not found (tried %s); install it (cmake --install) "
        "or name its file in the environment variable %s" % (", ".join(tried), ENV_VAR))


def _declare(lib):
    i32 = ctypes.c_int32
    ptr = ctypes.POINTER
    protos = {
        "KORAM_TRACK_FS_CalMemSize": [ptr(rec.INIT_PARAM)],
        "KORAM_TRACK_FS_Init": [ctypes.c_void_p, ptr(rec.INIT_PARAM)],
        "KORAM_TRACK_FS_SetConfig": [ctypes.c_void_p, ptr(rec.CONFIG)],
        "KORAM_TRACK_FS_GetConfig": [ctypes.c_void_p, ptr(rec.CONFIG)],
        "KORAM_TRACK_FS_SetCaliModel": [ctypes.c_void_p, i32],
        "KORAM_TRACK_FS_Cali": [ctypes.c_void_p, ptr(rec.CALI_IN), ptr(rec.CALI_OUT)],
        "KORAM_TRACK_FS_Locate": [ctypes.c_void_p, ptr(rec.LOCATE_IN), ptr(rec.LOCATE_OUT)],
        "KORAM_TRACK_FS_tracking": [ctypes.c_void_p, ptr(rec.TRACK_IN), ptr(rec.TRACK_OUT)],
        "KORAM_TRACK_FS_Exit": [],
        "KORAM_TRACK_FS_SetTrace": [ctypes.c_void_p, ptr(rec.TRACE)],
        "KORAM_TRACK_FS_Version": [],
    }
    for name, args in protos.items():
        fn = getattr(lib, name)
        fn.argtypes = args
        fn.restype = i32
    # The reason of a refusal (errors.library_reason), where the library has it.
    reason = getattr(lib, "KORAM_TRACK_FS_LastError", None)
    if reason is not None:
        reason.argtypes = [ctypes.c_void_p, ctypes.c_char_p, i32]
        reason.restype = i32
    lib.has_reasons = reason is not None


def library():
    """The loaded library (loaded on the first call)."""
    global _lib
    if _lib is not None:
        return _lib
    with _lock:
        if _lib is None:
            lib, where = _open()
            try:
                _declare(lib)
            except AttributeError as e:
                raise LibraryNotFound("%s is not the ZELTracking library: %s" % (where, e))
            v = lib.KORAM_TRACK_FS_Version()
            if v // 10000 != INTERFACE_MAJOR:
                raise LibraryNotFound(
                    "%s is version %s; this package needs version %d.x"
                    % (where, version_string(v), INTERFACE_MAJOR))
            lib.path = where
            quiet = rec.TRACE(rec.LINE_FN(), None, rec.TRACE_UTF8,
                              rec.TRACE_NO_LINES | rec.TRACE_NO_FILES, None)
            lib.KORAM_TRACK_FS_SetTrace(None, ctypes.byref(quiet))
            _lib = lib
    return _lib


def version_string(v):
    """'MAJOR.MINOR.PATCH' of a KORAM_TRACK_FS_Version() number."""
    return "%d.%d.%d" % (v // 10000, v // 100 % 100, v % 100)
