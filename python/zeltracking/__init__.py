"""ZELTracking from Python: calibrate a master camera against a
pan-tilt-zoom dome, locate points and rectangles, and track objects frame by
frame, through the ZELTracking shared library.

    import numpy as np
    import zeltracking as zt

    with zt.Instance(zt.Camera(picture=(1920, 1080))) as inst:
        cal = inst.calibrate(pairs)          # (N, 4): x, y pixels, pan, tilt degrees
        d = inst.locate((960, 540))          # Direction(pan_deg, tilt_deg, zoom, raw)

A dome that hangs away from the master camera, over one ground plane:
Camera(..., calibration_model="ground-plane").

Positions are pixels, angles degrees, zoom multipliers plain numbers. The
library is the installed one, or the file named by ZELTRACKING_LIBRARY.
"""

from ._library import library, version_string
from .calibration import Calibration, Diagnostics, PinholeParams, axis_angle_deg
from .camera import Camera, CalibrationModel, Lens, Model
from .errors import (CalibrationRejected, InstanceClosed, InvalidInput, LibraryNotFound,
                     LibraryRefused, OutsideLensCircle, PlaneNotDetermined, ResidualsTooLarge,
                     ZeltError)
from .ground_plane import GroundFlags, GroundPlane
from .instance import Direction, Directions, Instance
from .tracking import Command, Dome, Kind, Tracker

__version__ = "1.0.0"

__all__ = [
    "Calibration", "CalibrationModel", "CalibrationRejected", "Camera", "Command",
    "Diagnostics", "Direction", "Directions", "Dome", "GroundFlags", "GroundPlane", "Instance",
    "InstanceClosed", "InvalidInput", "Kind", "Lens", "LibraryNotFound", "LibraryRefused",
    "Model", "OutsideLensCircle", "PinholeParams", "PlaneNotDetermined", "ResidualsTooLarge",
    "Tracker", "ZeltError", "axis_angle_deg", "library_version",
]


def library_version():
    """The loaded library's version, "MAJOR.MINOR.PATCH"."""
    return version_string(library().KORAM_TRACK_FS_Version())
