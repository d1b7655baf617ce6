"""The ground-plane result: the 200-byte record a ground-plane calibration
returns (KORAM_TRACK_FS_GROUND_RESULT, little-endian), decoded into typed
values.

The record's model: a ground point seen along the master camera's ray r
lies in the dome direction h r. Lengths are in units of the master camera's
height above the plane. The dome's axes: x at pan 0, y at pan -90 degrees,
z down; the master camera's: x toward the picture's +x, y toward its +y, z
along the lens axis.
"""

import enum
from typing import NamedTuple, Optional

import numpy as np

from . import _records as rec
from .camera import MCAM_TYPE, Model
from .errors import InvalidInput

CAMERA = {code: model for model, code in MCAM_TYPE.items()}  # the record's camera field
# Offset of the record's first double (rms_deg): from there on, 21 doubles.
FIRST_DOUBLE = rec.GROUND_RESULT.rms_deg.offset


class GroundFlags(enum.IntFlag):
    """What the fit had to assume (GroundPlane.flags). LEVEL: the dome hangs
    too near the master camera for the pairs to show the plane, which is
    taken level under the dome. FOCAL_ASSUMED: ordinary lens, the pairs do
    not show the focal length; a field of view of 60 degrees is assumed."""

    LEVEL = rec.GROUND_LEVEL
    FOCAL_ASSUMED = rec.GROUND_FOCAL_ASSUMED


class GroundPlane(NamedTuple):
    """A ground-plane result, decoded (Calibration.ground_plane).

    camera: the master camera it was made for; pairs: the point pairs of the
    fit; flags: GroundFlags; rms_deg, max_deg: root mean square and largest
    of the pairs' pointing errors, degrees; homography: (3, 3), master
    camera's ray -> dome direction; normal: (3,), the plane (normal . X = 1)
    in the master camera's axes; dome_to_master: (3,), where the master
    camera lies seen from the dome, in the dome's axes; fx, fy, u0, v0: the
    ordinary lens's focal lengths and principal point in pixels of the
    calibration picture (None for a fisheye)."""

    camera: Model
    pairs: int
    flags: GroundFlags
    rms_deg: float
    max_deg: float
    homography: np.ndarray
    normal: np.ndarray
    dome_to_master: np.ndarray
    fx: Optional[float]
    fy: Optional[float]
    u0: Optional[float]
    v0: Optional[float]


def decode(data):
    """The GroundPlane of 200 result bytes; refuses bytes that are not a
    ground-plane result of this library (marker, tag, version, camera)."""
    r = rec.GROUND_RESULT.from_buffer_copy(data)
    if ((r.marker_lo, r.marker_hi) != rec.GROUND_MARKER or bytes(r.tag) != rec.GROUND_TAG
            or r.version != rec.GROUND_VERSION):
        raise InvalidInput("calibration: %d bytes that are not a ground-plane result: its "
                           "marker, tag %r or version %d is not this library's"
                           % (len(data), rec.GROUND_TAG.decode(), rec.GROUND_VERSION))
    if r.camera not in CAMERA:
        raise InvalidInput("calibration: the ground-plane result names camera %d (%d for an "
                           "ordinary lens, %d for a fisheye)"
                           % (r.camera, rec.MCAM_PINHOLE, rec.MCAM_FISHEYE))
    camera = CAMERA[r.camera]
    lens = (r.fx, r.fy, r.u0, r.v0) if camera == Model.PINHOLE else (None,) * 4
    return GroundPlane(camera, r.pairs, GroundFlags(r.flags), r.rms_deg, r.max_deg,
                       _doubles(r.h).reshape(3, 3), _doubles(r.normal),
                       _doubles(r.dome_to_master), *lens)


def _doubles(array):
    return np.array(array[:], dtype=np.float64)


def check_usable(data, g):
    """Refuses a ground-plane result that the library refuses at every
    location: an entry that is not finite, an ordinary lens whose focal
    length is not positive."""
    doubles = np.frombuffer(data, dtype="<f8", offset=FIRST_DOUBLE)
    if not np.isfinite(doubles).all():
        raise InvalidInput("calibration: the ground-plane result has an entry that is not "
                           "finite")
    if g.camera == Model.PINHOLE and not (g.fx > 0 and g.fy > 0):
        raise InvalidInput("calibration: the ground-plane result's focal length is not "
                           "positive (fx %r, fy %r)" % (g.fx, g.fy))
