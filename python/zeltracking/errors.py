"""The package's exceptions, and how a library status becomes one.

Every refusal raises a ZeltError subclass with a message in English: the
package's own checks name the argument and what is wrong with it before the
library is called; a status that the library returns becomes the exception
of that status, its message built in status_error(), the one place where the
library's own reason for a refusal joins the message (library_reason()).
"""

import ctypes

from . import _records as rec


class ZeltError(Exception):
    """Base of the package's errors. status: the library's status code, or
    None for a refusal of the package's own checks; reason: the library's own
    words on the refusal (library_reason()), when it gives them."""

    def __init__(self, message, status=None, reason=None):
        super().__init__(message)
        self.status = status
        self.reason = reason


class InvalidInput(ZeltError, ValueError):
    """An argument that the package refuses before calling the library:
    wrong shape, dtype, range, count or model."""


class LibraryRefused(ZeltError):
    """The library returned -1 for arguments the package's checks passed."""


class CalibrationRejected(ZeltError):
    """The library rejected the calibration fit: status -6101 (colocated
    fit), or a ground-plane fit's refusal (the two subclasses below)."""


class PlaneNotDetermined(CalibrationRejected):
    """The pairs determine no ground plane (status -6102)."""


class ResidualsTooLarge(CalibrationRejected):
    """The ground-plane fit's pointing errors exceed its bound (status -6103)."""


class OutsideLensCircle(ZeltError):
    """A fisheye point lies outside the lens circle (status -6201)."""


class InstanceClosed(ZeltError, RuntimeError):
    """A call on an instance after close()."""


class LibraryNotFound(ZeltError, OSError):
    """The shared library cannot be found or is not a usable version."""


def library_reason(lib, mem):
    """The library's own reason for the last refusal on the instance block
    mem (KORAM_TRACK_FS_LastError), or for mem None the calling thread's last
    refusal of a call that named no instance: its short English text, such
    as "Locate: count 150 is above 100", or None when the library gives none
    (no refusal yet, or a library without the function)."""
    if not getattr(lib, "has_reasons", False):
        return None
    text = ctypes.create_string_buffer(rec.REASON_TEXT_MAX)
    code = lib.KORAM_TRACK_FS_LastError(mem, text, rec.REASON_TEXT_MAX)
    if code == rec.REASON_NONE:
        return None
    return text.value.decode("ascii", "replace")


def status_error(lib, mem, status, what, hint=None):
    """The exception for a status other than success of a library call.

    what: what was refused ("the location", ...); hint: the package's own
    reading of the likely cause, used when the library gives no reason."""
    reason = library_reason(lib, mem)
    if status == rec.ERR_CALI:
        text = ("the library rejected the calibration fit (status -6101): the pairs do not "
                "fit one camera closely enough (summed residuals above 100)")
        cls = CalibrationRejected
    elif status == rec.ERR_CALI_PLANE:
        text = ("the pairs determine no ground plane (status -6102): the ground-plane fit "
                "needs at least 4 pairs at different points, not all on one line nor three of "
                "four on one, on a plane in front of the master camera")
        cls = PlaneNotDetermined
    elif status == rec.ERR_CALI_RESIDUAL:
        text = ("the library rejected the ground-plane fit (status -6103): the pairs' "
                "pointing errors exceed 0.75 degrees root mean square or 2 degrees for one "
                "pair (points off the ground plane, or a mistyped pair)")
        cls = ResidualsTooLarge
    elif status == rec.ERR_LOCATE:
        text = "the point lies outside the fisheye lens circle (status -6201)"
        cls = OutsideLensCircle
    else:
        text = "the library refused %s (status %d)" % (what, status)
        cls = LibraryRefused
    detail = reason or hint
    if detail:
        text += ": " + detail
    return cls(text, status=status, reason=reason)
