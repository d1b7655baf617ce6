"""Calibration results: the bytes a host stores (24 for an ordinary lens,
72 for a fisheye, little-endian, no header), their model, their decoded
values, and the diagnostics of a calibration made by Instance.calibrate().

The pairs-located-back figures come from locating every calibration pair
through the library on a fresh instance of the same camera, so that the
calibrating instance sees no extra calls (its call count steers the
tracking zoom). They are computed on first use.
"""

import struct
from typing import NamedTuple

import numpy as np

from .camera import RESULT_SIZE, Model, model_of
from .errors import InvalidInput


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


class Calibration:
    """A calibration result. bytes(cal) and cal.data are the bytes to store;
    Calibration.from_bytes() (or load()) takes them back."""

    __slots__ = ("data", "model", "_pairs", "_camera", "_diagnostics")

    def __init__(self, data, model=None, *, _pairs=None, _camera=None):
        data = bytes(data)
        sizes = {v: k for k, v in RESULT_SIZE.items()}
        if model is None:
            if len(data) not in sizes:
                raise InvalidInput("calibration: a result holds %s bytes, got %d" % (
                    " or ".join("%d (%s)" % (n, m.value) for n, m in sorted(sizes.items())),
                    len(data)))
            model = sizes[len(data)]
        model = model_of(model)
        if len(data) != RESULT_SIZE[model]:
            raise InvalidInput("calibration: a %s result holds %d bytes, got %d"
                               % (model.value, RESULT_SIZE[model], len(data)))
        self.data = data
        self.model = model
        self._pairs = _pairs
        self._camera = _camera
        self._diagnostics = None

    @classmethod
    def from_bytes(cls, data, model=None):
        """A stored result; its model from its size unless given."""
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
        return "Calibration(model=%r, %d bytes)" % (self.model.value, len(self.data))

    @property
    def pinhole(self):
        """The six integers of an ordinary-lens result, or None."""
        if self.model != Model.PINHOLE:
            return None
        return PinholeParams(*struct.unpack("<6i", self.data))

    @property
    def matrix(self):
        """The 3x3 direction matrix of a fisheye result, or None."""
        if self.model != Model.FISHEYE:
            return None
        return np.frombuffer(self.data, dtype="<f8").reshape(3, 3).copy()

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
