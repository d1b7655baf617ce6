"""Instance: one master camera/dome pair on the library, its calibration
and its locations.

An Instance owns its instance block (sized by the library, allocated here,
never moved) and the zoom table the library keeps reading. Calls on one
instance are serialised by a lock (the library forbids overlapping calls on
an instance); a call from the instance's own trace output is refused.
Positions are pixels of the master picture, angles degrees, zoom
multipliers plain numbers; they are converted once, here, into the
library's units (see _units.py).
"""

import ctypes
import threading
from typing import NamedTuple

import numpy as np

from . import _records as rec
from . import _units as u
from . import ground_plane
from ._library import library
from ._trace import QUIET, TraceSettings
from .calibration import Calibration
from .camera import CALI_MODEL, Camera, CalibrationModel, Model
from .errors import InstanceClosed, InvalidInput, ZeltError, status_error

PAIR_COLUMNS = ("x", "y", "pan_deg", "tilt_deg")
POINT_COLUMNS = ("x", "y")
DIRECTIONS = {"forward": 1, "reverse": 2}
MAX_DOME_ZOOM = 1000
# The root-sum-square of the nine entries that the library takes for a
# fisheye direction matrix.
MATRIX_RSS = (2.0**-8, 2.0**60)
# Configuration fields that GetConfig leaves as they were.
_NOT_REPORTED = {"reserved24", "reserved25", "reserved26", "reserved27"}

# Instance creation sets the process default of the trace output for the
# lines of CalMemSize and Init; one creation at a time keeps that default
# from leaking into another thread's instance.
_create_lock = threading.Lock()


class Direction(NamedTuple):
    """Where the dome points for a located point or rectangle."""

    pan_deg: float  # the dome's pan convention, 0..360
    tilt_deg: float  # 0 at the horizon, 90 straight down
    zoom: float  # zoom multiplier (2.0 = 2x), None when the library decided none
    raw: tuple  # (pan, tilt, zoom) in tenths, as the library returned them


class Directions(NamedTuple):
    """Locations of many points (Instance.locate_many)."""

    pan_deg: np.ndarray
    tilt_deg: np.ndarray
    zoom: np.ndarray  # NaN where no zoom was decided
    inside: np.ndarray  # False where a fisheye point lies outside the lens circle (NaNs there)


def _direction(out):
    z = out.hcam_zoom_mul
    return Direction(out.hcam_ax / 10, out.hcam_ay / 10, None if z == -1 else z / 10,
                     (out.hcam_ax, out.hcam_ay, z))


def _i32_array(values):
    return (ctypes.c_int32 * len(values))(*(int(v) for v in values))


class Instance:
    """A library instance for one camera setup.

    camera: the Camera (an ordinary lens of 1920x1080 unless given);
    calibration: a stored Calibration to locate and track with (calibrate()
    sets one too); trace: True sends the library's trace lines to the
    logger "zeltracking.library" (DEBUG), a logging.Logger to that logger;
    trace_folder: the folder for the library's trace files (none written
    unless given). Use it as a context manager, or close() it."""

    def __init__(self, camera=None, *, calibration=None, trace=False, trace_folder=None):
        self._mem = None
        self.camera = Camera() if camera is None else camera
        if not isinstance(self.camera, Camera):
            raise InvalidInput("camera: expected a Camera, got %s" % type(self.camera).__name__)
        self._lib = lib = library()
        self._trace = TraceSettings(trace, trace_folder)
        self._zoom = _i32_array(self.camera.zoom_tenths())  # the library keeps its address
        ip = self.camera.init_param(self._zoom)
        with _create_lock:
            if self._trace.lines:
                lib.KORAM_TRACK_FS_SetTrace(None, ctypes.byref(self._trace.record))
            try:
                size = lib.KORAM_TRACK_FS_CalMemSize(ctypes.byref(ip))
                if size <= 0:
                    raise status_error(lib, None, size, "the camera setup (CalMemSize)")
                mem = ctypes.create_string_buffer(size)
                used = lib.KORAM_TRACK_FS_Init(mem, ctypes.byref(ip))
            finally:
                if self._trace.lines:
                    lib.KORAM_TRACK_FS_SetTrace(None, ctypes.byref(QUIET.record))
        if not 0 < used <= size:
            raise status_error(lib, mem, used, "the camera setup (Init)")
        self._check(lib.KORAM_TRACK_FS_SetTrace(mem, ctypes.byref(self._trace.record)),
                    "the trace settings", mem)
        cfg = rec.CONFIG()
        self._check(lib.KORAM_TRACK_FS_GetConfig(mem, ctypes.byref(cfg)), "GetConfig", mem)
        self.camera.configure(cfg)
        self._check(lib.KORAM_TRACK_FS_SetConfig(mem, ctypes.byref(cfg)), "the settings", mem)
        code = CALI_MODEL[self.camera.calibration_model]
        self._check(lib.KORAM_TRACK_FS_SetCaliModel(mem, code), "the calibration model", mem)
        self._mem = mem
        self._lock = threading.Lock()
        self._owner = None
        self._fallback = False  # a rejected ordinary-lens calibration: locations interpolate
        self._calibration = None
        self._mat = None
        self._pairs = None
        self._prepare_locate()
        if calibration is not None:
            self.calibration = calibration

    def _check(self, status, what, mem):
        if status != rec.STATUS_OK:
            raise status_error(self._lib, mem, status, what)

    # ----------------------------------------------------------- lifetime

    def close(self):
        """Releases the instance block; later calls raise InstanceClosed."""
        self._mem = None

    @property
    def closed(self):
        return self._mem is None

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def _enter(self):
        """Takes the instance for one library call; returns its block."""
        mem = self._mem
        if mem is None:
            raise InstanceClosed("the instance is closed")
        if not self._lock.acquire(False):
            if self._owner == threading.get_ident():
                raise ZeltError("the instance was called from its own trace output, inside "
                                "a call on it (the library does not allow that)")
            self._lock.acquire()
        self._owner = threading.get_ident()
        return mem

    def _leave(self):
        self._owner = None
        self._lock.release()

    # ------------------------------------------------------- the settings

    @property
    def config(self):
        """The instance's configuration record as the library reports it
        (library units; lens circle in pixels), as a dict."""
        mem = self._enter()
        try:
            cfg = rec.CONFIG()
            self._check(self._lib.KORAM_TRACK_FS_GetConfig(mem, ctypes.byref(cfg)),
                        "GetConfig", mem)
        finally:
            self._leave()
        return {f: getattr(cfg, f) for f, _ in rec.TABLES["CONFIG"] if f not in _NOT_REPORTED}

    @property
    def calibration(self):
        """The Calibration that locate() and tracking use."""
        return self._calibration

    @calibration.setter
    def calibration(self, cal):
        if not isinstance(cal, Calibration):
            raise InvalidInput("calibration: expected a Calibration, got %s"
                               % type(cal).__name__)
        if cal.model != self.camera.model:
            raise InvalidInput("calibration: the result belongs to a %s master camera, the "
                               "instance's camera is %s" % (cal.model.value,
                                                             self.camera.model.value))
        _check_usable(cal)
        mat = ctypes.create_string_buffer(cal.data, len(cal.data))
        self._enter()  # a call in another thread may be reading the bytes it replaces
        try:
            self._calibration, self._mat = cal, mat
            self._loc_in.mat = ctypes.cast(mat, ctypes.c_void_p)
            self._loc_in.mat_size = len(cal.data)
        finally:
            self._leave()

    def _need_calibration(self):
        if self._calibration is None:
            raise InvalidInput("no calibration: calibrate() first, or set "
                               "instance.calibration to a stored one")

    # -------------------------------------------------------- calibration

    def calibrate(self, pairs):
        """Calibrates from point pairs and makes the result the instance's.

        pairs: (N, 4) array, 1 <= N <= 100, one row per pair: x, y (pixels of
        the master picture) and the dome's pan and tilt in degrees when it is
        centred on that point. Fits the camera's calibration_model. Raises
        CalibrationRejected when the library rejects the colocated fit (an
        ordinary-lens instance then locates by interpolation between these
        pairs until its next accepted colocated fit), PlaneNotDetermined or
        ResidualsTooLarge (both CalibrationRejected) when it refuses the
        ground-plane fit."""
        arr = u.table("pairs", pairs, PAIR_COLUMNS, 1, rec.MAX_CALI_POINTS)
        w, h = self.camera.picture
        rnd = u.round_half_away_array
        px, py = rnd(arr[:, 0]), rnd(arr[:, 1])
        pan, tilt = rnd(arr[:, 2] * 10), rnd(arr[:, 3] * 10)  # degrees -> tenths
        for col, v, lo, hi, unit in ((0, px, 0, w - 1, "pixels"), (1, py, 0, h - 1, "pixels"),
                                     (2, pan / 10, 0, 360, "degrees"),
                                     (3, tilt / 10, -90, 90, "degrees")):
            u.column_range("pairs", PAIR_COLUMNS, arr, col, v, lo, hi, unit)
        qpairs = [_i32_array(u.to_q8192_array(px, w)), _i32_array(u.to_q8192_array(py, h)),
                  _i32_array(pan), _i32_array(tilt)]
        n = len(arr)
        cin = rec.CALI_IN(n, *qpairs, 0, 0, w, h, 0)
        cout = rec.CALI_OUT()
        # A colocated ordinary-lens fit switches the fallback on or off; a
        # ground-plane fit neither reads nor changes it, nor its pairs.
        colocated = self.camera.calibration_model == CalibrationModel.COLOCATED
        pinhole = colocated and self.camera.model == Model.PINHOLE
        mem = self._enter()
        try:
            st = self._lib.KORAM_TRACK_FS_Cali(mem, ctypes.byref(cin), ctypes.byref(cout))
            if colocated and st in (rec.STATUS_OK, rec.ERR_CALI):  # a refusal: as it was
                self._set_pairs(qpairs)
            if st == rec.STATUS_OK:
                data = ctypes.string_at(cout.mat, cout.mat_size)
                self._fallback = self._fallback and not pinhole
            else:
                self._fallback = self._fallback or (st == rec.ERR_CALI and pinhole)
                err = status_error(self._lib, mem, st, "the calibration pairs")
        finally:
            self._leave()
        if st != rec.STATUS_OK:
            raise err
        kept = np.stack([px, py, pan / 10, tilt / 10], axis=1).astype(np.float64)
        cal = Calibration(data, self.camera.model, _pairs=kept, _camera=self.camera)
        self.calibration = cal
        return cal

    def _set_pairs(self, qpairs):
        """The pairs every later location passes on, for the interpolation
        that follows a rejected ordinary-lens calibration (under the lock:
        the arrays it replaces may be in use)."""
        self._pairs = qpairs
        li = self._loc_in
        li.count = len(qpairs[0])
        li.mcam_px, li.mcam_py, li.hcam_ax, li.hcam_ay = qpairs

    # ----------------------------------------------------------- location

    def _prepare_locate(self):
        w, h = self.camera.picture
        self._loc_in = rec.LOCATE_IN()
        self._loc_in.mimg_width, self._loc_in.mimg_height = w, h
        self._loc_out = rec.LOCATE_OUT()
        self._loc_args = (ctypes.byref(self._loc_in), ctypes.byref(self._loc_out))
        # Every pixel's 1/8192 value, looked up rather than computed per call.
        self._qx = u.to_q8192_array(np.arange(w), w).tolist()
        self._qy = u.to_q8192_array(np.arange(h), h).tolist()

    def _pixel(self, name, v, axis):
        table = self._qx if axis == 0 else self._qy
        if type(v) is int and 0 <= v < len(table):
            return table[v]
        return table[u.whole(name, v, 0, len(table) - 1, " pixels")]

    def locate(self, where, *, dome_zoom=1, direction="forward"):
        """Dome pan, tilt and zoom for a point (x, y) or a rectangle (left,
        top, right, bottom) of the master picture, in pixels.

        dome_zoom (the dome's present zoom, whole units) and direction
        ("forward" or "reverse") steer the ordinary lens's rectangle zoom.
        Raises OutsideLensCircle for a fisheye point outside the circle."""
        try:
            n = len(where)
        except TypeError:
            n = -1
        if n == 2:
            x, y = where
            left = right = self._pixel("where[0] (x)", x, 0)
            top = bottom = self._pixel("where[1] (y)", y, 1)
        elif n == 4:
            left, top, right, bottom = (self._pixel("where[%d]" % i, v, i % 2)
                                        for i, v in enumerate(where))
            if right < left or bottom < top:
                raise InvalidInput("where: the rectangle is inverted (right < left or "
                                   "bottom < top)")
        else:
            raise InvalidInput("where: expected a point (x, y) or a rectangle (left, top, "
                               "right, bottom) in pixels, got %r" % (where,))
        if self._calibration is None:
            self._need_calibration()
        rule = (1, 1)
        if dome_zoom != 1 or direction != "forward":
            rule = self._zoom_rule(dome_zoom, direction)
        mem = self._enter()
        try:
            li = self._loc_in  # shared by the calls on this instance: filled under the lock
            li.left, li.top, li.right, li.bottom = left, top, right, bottom
            li.PTZ_mul, li.direc_mul = rule
            st = self._lib.KORAM_TRACK_FS_Locate(mem, *self._loc_args)
            if st == rec.STATUS_OK:
                return _direction(self._loc_out)
            err = self._locate_error(mem, st)
        finally:
            self._leave()
        raise err

    def _zoom_rule(self, dome_zoom, direction):
        z = u.whole("dome_zoom", dome_zoom, 1, MAX_DOME_ZOOM)
        if direction not in DIRECTIONS:
            raise InvalidInput("direction: expected \"forward\" or \"reverse\", got %r"
                               % (direction,))
        return z, DIRECTIONS[direction]

    def _locate_error(self, mem, st):
        hint = None
        if (st == rec.STATUS_INVALID and self._fallback
                and self._calibration.calibration_model == CalibrationModel.COLOCATED):
            hint = ("since its last calibration was rejected, this instance locates by "
                    "interpolating between that calibration's pairs, and they span no usable "
                    "box (all on one x or one y, or pans not falling toward +x, tilts not "
                    "growing toward +y)")
        return status_error(self._lib, mem, st, "the location", hint)

    def locate_many(self, points):
        """Locations of many points: points is an (N, 2) array of x, y in
        pixels. Points outside a fisheye lens circle give NaN (inside False);
        any other refusal raises."""
        arr = u.table("points", points, POINT_COLUMNS, 0, 2**31 - 1)
        self._need_calibration()
        w, h = self.camera.picture
        px, py = u.round_half_away_array(arr[:, 0]), u.round_half_away_array(arr[:, 1])
        u.column_range("points", POINT_COLUMNS, arr, 0, px, 0, w - 1, "pixels")
        u.column_range("points", POINT_COLUMNS, arr, 1, py, 0, h - 1, "pixels")
        out = np.full((len(arr), 3), np.nan)
        inside = np.ones(len(arr), dtype=bool)
        li, lo = self._loc_in, self._loc_out
        call = self._lib.KORAM_TRACK_FS_Locate
        mem = self._enter()
        try:
            li.PTZ_mul, li.direc_mul = 1, 1
            for i, (x, y) in enumerate(zip(px.tolist(), py.tolist())):
                li.left = li.right = self._qx[x]
                li.top = li.bottom = self._qy[y]
                st = call(mem, *self._loc_args)
                if st == rec.STATUS_OK:
                    z = lo.hcam_zoom_mul
                    out[i] = lo.hcam_ax / 10, lo.hcam_ay / 10, np.nan if z == -1 else z / 10
                elif st == rec.ERR_LOCATE:
                    inside[i] = False
                else:
                    raise self._locate_error(mem, st)
        finally:
            self._leave()
        return Directions(out[:, 0], out[:, 1], out[:, 2], inside)


def _check_usable(cal):
    """Refuses a result the library would refuse at every location."""
    if cal.ground_plane is not None:
        ground_plane.check_usable(cal.data, cal.ground_plane)
    elif cal.model == Model.PINHOLE:
        p = cal.pinhole
        if p.fx == 0 or p.fy == 0:
            raise InvalidInput("calibration: the camera record has a focal length of 0 "
                               "(fx %d, fy %d)" % (p.fx, p.fy))
    elif cal.model == Model.FISHEYE:
        m = cal.matrix
        if not np.isfinite(m).all():
            raise InvalidInput("calibration: the direction matrix has an entry that is not "
                               "finite")
        rss = float(np.sqrt(np.sum(m * m)))
        if not MATRIX_RSS[0] <= rss <= MATRIX_RSS[1]:
            raise InvalidInput("calibration: this cannot be a direction matrix: the "
                               "root-sum-square of its entries is %g, outside 1/256 .. 2^60 "
                               "(a rotation's is 1.73)" % rss)
