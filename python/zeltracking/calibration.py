"""Calibration results: the bytes a host stores (colocated model: 24 for an
ordinary lens, 72 for a fisheye, no header; ground-plane model: the
200-byte record, for either; little-endian), their models, their decoded
values, and the diagnostics of a calibration made by Instance.calibrate().

The pairs-located-back figures come from locating every calibration pair
through the library on a fresh instance of the same camera, so that the
calibrating instance sees no extra calls (its call count steers the
tracking zoom). They are computed on first use.
"""

import struct
from typing import NamedTuple

import numpy as np

from . import _records as rec
from . import ground_plane
from .camera import RESULT_SIZE, CalibrationModel, Model, model_of
from .errors import InvalidInput

COLOCATED_SIZES = {size: m for (m, c), size in RESULT_SIZE.items()
                   if c == CalibrationModel.COLOCATED}


class PinholeParams(NamedTuple):
    """The ordinary-lens camera record, in the library's units."""

    fx: int  # focal lengths, tenths of a pixel of the calibration picture
    fy: int
    u0: int  # principal point, pixels of the calibration picture
    v0: int
    a0: int  # camera axis pan and tilt, tenths of a degree (the fit's convention)
    b0: int


class Diagnostics(NamedTuple):
    """How well a calibration reproduces its own pairs."""

    located: np.ndarray  # (N, 2): pan, tilt in degrees where each pair's point is located
    error_deg: np.ndarray  # (N,): angle between that and the pair's own direction
    median_deg: float
    max_deg: float


def axis_angle_deg(pan_a, tilt_a, pan_b, tilt_b):
    """Angle in degrees between the dome axes at two pan/tilt directions
    (degrees; arrays or scalars)."""
    def unit(pan, tilt):
        p, t = np.radians(pan), np.radians(tilt)
        return np.stack([np.cos(t) * np.cos(p), np.cos(t) * np.sin(p), -np.sin(t)], axis=-1)
    a, b = unit(pan_a, tilt_a), unit(pan_b, tilt_b)
    cross = np.linalg.norm(np.cross(a, b), axis=-1)
    return np.degrees(np.arctan2(cross, np.sum(a * b, axis=-1)))


def _identify(data, model):
    """(master camera model, decoded ground-plane record or None) of result
    bytes; model: the master camera the caller names, or None."""
    if len(data) == rec.MAT_SIZE_GROUND:
        g = ground_plane.decode(data)
        if model not in (None, g.camera):
            raise InvalidInput("calibration: the ground-plane result was made for a %s master "
                               "camera, not a %s one" % (g.camera.value, model.value))
        return g.camera, g
    if model is None:
        if len(data) not in COLOCATED_SIZES:
            raise InvalidInput("calibration: a result holds 24 (pinhole), 72 (fisheye) or 200 "
                               "(ground plane) bytes, got %d" % len(data))
        return COLOCATED_SIZES[len(data)], None
    size = RESULT_SIZE[(model, CalibrationModel.COLOCATED)]
    if len(data) != size:
        raise InvalidInput("calibration: a %s result holds %d bytes (or 200, ground plane), "
                           "got %d" % (model.value, size, len(data)))
    return model, None


class Calibration:
    """A calibration result. bytes(cal) and cal.data are the bytes to store;
    Calibration.from_bytes() (or load()) takes them back. model: the master
    camera it was made for; calibration_model: colocated or ground-plane,
    told by the size, as the library tells it."""

    __slots__ = ("data", "model", "calibration_model", "_ground", "_pairs", "_camera",
                 "_diagnostics")

    def __init__(self, data, model=None, *, _pairs=None, _camera=None):
        data = bytes(data)
        self.model, self._ground = _identify(data, None if model is None else model_of(model))
        self.data = data
        self.calibration_model = (CalibrationModel.COLOCATED if self._ground is None
                                  else CalibrationModel.GROUND_PLANE)
        self._pairs = _pairs
        self._camera = _camera
        self._diagnostics = None

    @classmethod
    def from_bytes(cls, data, model=None):
        """A stored result; its models from its size (and a ground-plane
        record's camera), the master camera's checked when given."""
        return cls(data, model)

    @classmethod
    def load(cls, path, model=None):
        with open(path, "rb") as f:
            return cls(f.read(), model)

    def save(self, path):
        with open(path, "wb") as f:
            f.write(self.data)

    def __bytes__(self):
        return self.data

    def __len__(self):
        return len(self.data)

    def __eq__(self, other):
        return (isinstance(other, Calibration) and self.data == other.data
                and self.model == other.model)

    def __hash__(self):
        return hash((self.data, self.model))

    def __repr__(self):
        return "Calibration(model=%r, calibration_model=%r, %d bytes)" % (
            self.model.value, self.calibration_model.value, len(self.data))

    @property
    def pinhole(self):
        """The six integers of a colocated ordinary-lens result, or None."""
        if self.model != Model.PINHOLE or self._ground is not None:
            return None
        return PinholeParams(*struct.unpack("<6i", self.data))

    @property
    def matrix(self):
        """The 3x3 direction matrix of a colocated fisheye result, or None."""
        if self.model != Model.FISHEYE or self._ground is not None:
            return None
        return np.frombuffer(self.data, dtype="<f8").reshape(3, 3).copy()

    @property
    def ground_plane(self):
        """The decoded record of a ground-plane result (a GroundPlane), or None."""
        return self._ground

    @property
    def diagnostics(self):
        """Diagnostics of a result made by Instance.calibrate() (None for one
        read from bytes): its pairs located back through the library."""
        if self._diagnostics is None and self._pairs is not None:
            from .instance import Instance  # the instance module builds on this one

            pairs = self._pairs
            with Instance(self._camera, calibration=self) as inst:
                d = inst.locate_many(pairs[:, :2])
            located = np.stack([d.pan_deg, d.tilt_deg], axis=1)
            err = axis_angle_deg(located[:, 0], located[:, 1], pairs[:, 2], pairs[:, 3])
            known = err[~np.isnan(err)]
            self._diagnostics = Diagnostics(
                located, err, float(np.median(known)) if known.size else float("nan"),
                float(known.max()) if known.size else float("nan"))
        return self._diagnostics
