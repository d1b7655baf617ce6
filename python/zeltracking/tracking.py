"""Tracking: one call per video frame, what the dome does next.

Boxes are given in pixels of the camera's tracking picture, one row per
tracked object: id, left, top, right, bottom. The Tracker keeps every
object's recent boxes (newest first, as many as the library reads) and hands
the followed object's to the library when it is alone in the frame, which
is when the library reads them; an object missing from a frame loses its
history. Angles come back in degrees, speeds in degrees per frame, zoom as
a multiplier.
"""

import ctypes
import enum
from typing import NamedTuple

import numpy as np

from . import _records as rec
from . import _units as u
from .errors import InvalidInput, ZeltError, status_error

BOX_COLUMNS = ("id", "left", "top", "right", "bottom")
Q1024_MIN, Q1024_MAX = -32768, 32767  # a 1/1024 value is a signed 16-bit field


class Kind(enum.IntEnum):
    """What the dome is to do (the library's dome command codes)."""

    NONE = 0  # no command: the frame had no objects
    STOP = rec.PTZ_CTRL_STOP
    FOLLOW = rec.PTZ_CTRL_FOLLOW  # move with the speeds
    POSITION = rec.PTZ_CTRL_POSITION  # go to pan, tilt and zoom
    KEEP = rec.PTZ_CTRL_KEEP  # keep what the dome is doing


class Dome(NamedTuple):
    """The dome's reading: pan and tilt in degrees, zoom multiplier."""

    pan_deg: float = 0.0
    tilt_deg: float = 0.0
    zoom: float = 1.0


class Command(NamedTuple):
    """The command of one frame."""

    kind: Kind
    pan_deg: float  # POSITION: where to go; FOLLOW: the aim; 360 with KEEP
    tilt_deg: float
    zoom: float  # multiplier, None when the library decided none
    speeds: tuple  # (pan, tilt) in degrees per frame, for FOLLOW; tilt > 0 downward
    status: int  # the library's return value: 1, or 0 for a frame without objects
    raw: tuple  # (cam_action, pan, tilt, vx, vy, zoom) as the library returned them


_NONE = Command(Kind.NONE, 0.0, 0.0, None, (0.0, 0.0), 0, (0, 0, 0, 0, 0, -1))


class Tracker:
    """Tracking on an instance with its calibration (instance.calibration,
    read at every frame). smoothing: the library's speed smoothing, which
    reads the dome's reading."""

    def __init__(self, instance, *, smoothing=False):
        self.instance = instance
        self.smoothing = bool(smoothing)
        self._history = {}
        cam = instance.camera
        self._size = cam.tracking_picture
        self._ids = (ctypes.c_int32 * rec.MAX_OBJECTS)()
        self._rects = (rec.RECT * rec.MAX_OBJECTS)()
        self._hist = (rec.RECT * rec.MAX_TRK_POINTS)()
        t = self._in = rec.TRACK_IN()
        t.mimg_width, t.mimg_height = cam.picture
        t.timg_width, t.timg_height = cam.tracking_picture
        t.id = self._ids
        t.rect = self._rects
        t.history = self._hist
        self._out = rec.TRACK_OUT()

    def reset(self):
        """Forgets the objects' histories (the instance keeps its own state)."""
        self._history = {}

    def frame(self, boxes, followed_id=None, dome=None):
        """One video frame: boxes an (N, 5) array (id, left, top, right,
        bottom in tracking-picture pixels, N <= 64, possibly empty),
        followed_id the id of the object to follow (None, or an id not in
        the frame, follows none: STOP), dome the dome's reading
        (pan_deg, tilt_deg, zoom), Dome() unless given. Returns a Command;
        a frame without boxes gives Kind.NONE."""
        ids, q = self._boxes(boxes)
        index = -1
        if followed_id is not None:
            fid = u.whole("followed_id", followed_id, -2**31, 2**31 - 1)
            index = ids.index(fid) if fid in ids else -1
        reading = Dome() if dome is None else Dome(*dome)
        cur = (u.tenths("dome.pan_deg", reading.pan_deg, 0, 3600),
               u.tenths("dome.tilt_deg", reading.tilt_deg, -900, 900),
               u.tenths("dome.zoom", reading.zoom, 0, 10000, "(multiplier)"))
        inst = self.instance
        if inst.calibration is None:
            inst._need_calibration()
        mem = inst._enter()
        try:
            # The records and histories are filled under the instance's lock:
            # a tracker's frames are as serial as the instance's calls.
            t = self._in
            t.hcam_cur_ax, t.hcam_cur_ay, t.hcam_cur_mul = cur
            t.spd_smooth = 1 if self.smoothing else 0
            t.num, t.index = len(ids), index
            self._fill(ids, q)
            t.mat, t.mat_size = ctypes.cast(inst._mat, ctypes.c_void_p), len(inst.calibration)
            st = inst._lib.KORAM_TRACK_FS_tracking(mem, ctypes.byref(t), ctypes.byref(self._out))
            if st == 1:
                return self._command(self._out)
            if st == 0:
                return _NONE
            err = status_error(inst._lib, mem, st, "the tracking frame")
        finally:
            inst._leave()
        raise err

    def _boxes(self, boxes):
        """Checked ids and 1/1024 rectangles of the frame's boxes."""
        arr = u.table("boxes", boxes, BOX_COLUMNS, 0, rec.MAX_OBJECTS)
        idcol = arr[:, 0]
        whole = (idcol == np.trunc(idcol)) & (idcol >= -2**31) & (idcol <= 2**31 - 1)
        if not whole.all():
            r = int(np.argmin(whole))
            raise InvalidInput("boxes[%d] id: expected a whole number in 32 bits, got %r"
                               % (r, arr[r, 0]))
        ids = [int(v) for v in idcol]
        if len(set(ids)) != len(ids):
            dup = next(i for i in ids if ids.count(i) > 1)
            raise InvalidInput("boxes: id %d appears more than once" % dup)
        inv = (arr[:, 3] < arr[:, 1]) | (arr[:, 4] < arr[:, 2])
        if inv.any():
            raise InvalidInput("boxes[%d]: the box is inverted (right < left or bottom < top)"
                               % int(np.argmax(inv)))
        tw, th = self._size
        q = np.empty((len(ids), 4), dtype=np.int64)
        for c, size in ((1, tw), (2, th), (3, tw), (4, th)):
            q[:, c - 1] = u.to_q1024_array(arr[:, c], size)
            bad = (q[:, c - 1] < Q1024_MIN) | (q[:, c - 1] > Q1024_MAX)
            if bad.any():
                r = int(np.argmax(bad))
                raise InvalidInput("boxes[%d] %s: %s pixels lies beyond the 32 pictures' width "
                                   "or height the library takes on either side"
                                   % (r, BOX_COLUMNS[c], u.fmt(arr[r, c])))
        return ids, q.tolist()

    def _fill(self, ids, q):
        """The frame's ids and rectangles into the call's buffers, and the
        histories: each object's rectangles of this and earlier frames."""
        hist = {}
        for i, (oid, r) in enumerate(zip(ids, q)):
            self._ids[i] = oid
            self._rects[i] = rec.RECT(rec.POINT(r[0], r[1]), rec.POINT(r[2], r[3]))
            h = [r] + self._history.get(oid, [])[:rec.MAX_TRK_POINTS - 1]
            hist[oid] = h
        self._history = hist
        if not ids:
            self._rects[0] = rec.RECT()  # the library traces the first rectangle
        trk = hist[ids[0]] if len(ids) == 1 else []
        for i, r in enumerate(trk):
            self._hist[i] = rec.RECT(rec.POINT(r[0], r[1]), rec.POINT(r[2], r[3]))
        self._in.trk_len = len(trk)

    @staticmethod
    def _command(o):
        try:
            kind = Kind(o.cam_action)
        except ValueError:
            raise ZeltError("the library returned the unknown dome command %d" % o.cam_action)
        z = o.hcam_zoom_mul
        return Command(kind, o.hcam_ax / 10, o.hcam_ay / 10, None if z == -1 else z / 10,
                       (o.hcam_vx / 1000, o.hcam_vy / 1000), 1,
                       (o.cam_action, o.hcam_ax, o.hcam_ay, o.hcam_vx, o.hcam_vy, z))
