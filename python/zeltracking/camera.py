"""Camera setups: the master camera model, the calibration model, the
picture sizes, the fisheye lens and the dome's zoom list, and how a setup
becomes an instance's init record and configuration.

Sizes and the lens circle are in pixels, zoom multipliers as plain numbers
(2 = 2x); the lens polynomial and the raw settings keep the library's units
(thousandths of a degree; tenths).
"""

import enum
import json
import os
from dataclasses import dataclass, field

from . import _records as rec
from . import _units as u
from .errors import InvalidInput


class Model(str, enum.Enum):
    """Master camera model; a Calibration carries the model it belongs to."""

    PINHOLE = "pinhole"  # ordinary lens: colocated, the 24-byte camera record
    FISHEYE = "fisheye"  # fisheye lens: colocated, the 72-byte direction matrix


class CalibrationModel(str, enum.Enum):
    """What a calibration fits, for either master camera (the zelt tool's
    words)."""

    COLOCATED = "colocated"  # the dome at the master camera: the Model's own record
    GROUND_PLANE = "ground-plane"  # the dome anywhere beside it: the 200-byte record


# Per model: the configuration's mcam_type; the SetCaliModel code; the
# result's size in bytes by master camera and calibration model.
MCAM_TYPE = {Model.PINHOLE: rec.MCAM_PINHOLE, Model.FISHEYE: rec.MCAM_FISHEYE}
CALI_MODEL = {CalibrationModel.COLOCATED: rec.CALI_COLOCATED,
              CalibrationModel.GROUND_PLANE: rec.CALI_GROUND_PLANE}
RESULT_SIZE = {
    (Model.PINHOLE, CalibrationModel.COLOCATED): rec.MAT_SIZE_PINHOLE,
    (Model.FISHEYE, CalibrationModel.COLOCATED): rec.MAT_SIZE_FISHEYE,
    (Model.PINHOLE, CalibrationModel.GROUND_PLANE): rec.MAT_SIZE_GROUND,
    (Model.FISHEYE, CalibrationModel.GROUND_PLANE): rec.MAT_SIZE_GROUND,
}

DEFAULT_ZOOM_LIST = (1, 2, 3, 4, 5, 6, 8, 10, 12, 15, 20)

# Settings a Camera passes through unchanged (library units): the zoom rule
# and the tilt rule's reference (tenths), the dome's field of view at 1x
# (tenths of a degree). Everything else of the configuration record follows
# from the setup.
SETTINGS = ("zoom_mode", "hcam_way", "hcam_wmul", "hfov")


def _member(enum_type, name, value):
    try:
        return enum_type(value)
    except ValueError:
        raise InvalidInput("%s: expected one of %s, got %r"
                           % (name, ", ".join(repr(m.value) for m in enum_type), value))


def model_of(value):
    return _member(Model, "model", value)


def calibration_model_of(value):
    return _member(CalibrationModel, "calibration_model", value)


@dataclass(frozen=True)
class Lens:
    """Fisheye lens: circle centre and radius in pixels of the master
    picture (whole pixels), polynomial in thousandths of a degree."""

    cx: int
    cy: int
    radius: int
    f1: int = rec.DEFAULT_LENS[0]
    f2: int = rec.DEFAULT_LENS[1]
    f3: int = rec.DEFAULT_LENS[2]

    def __post_init__(self):
        for name in ("cx", "cy", "radius"):
            object.__setattr__(self, name, u.whole("lens." + name, getattr(self, name),
                                                   0, u.MAX_PICTURE, " pixels"))
        if self.radius < 1:
            raise InvalidInput("lens.radius: must be at least 1 pixel, got 0")
        for name in ("f1", "f2", "f3"):
            object.__setattr__(self, name, u.whole("lens." + name, getattr(self, name),
                                                   -2**31, 2**31 - 1))


@dataclass(frozen=True)
class Camera:
    """A master camera and its dome, as an Instance is set up for them.

    picture: master picture (width, height) in pixels, what calibration
    pairs and located points refer to; tracking_picture: the picture in
    which tracked boxes are given (the master picture's size unless given);
    dome_picture: the dome's picture; calibration_picture: the picture the
    ordinary-lens fit works in (the library's 1280x960 unless given);
    zoom_list: the dome's zoom multipliers; settings: a few raw
    configuration fields (SETTINGS) in the library's units;
    calibration_model: what Instance.calibrate() fits, "colocated" (the
    dome at the master camera) or "ground-plane" (the dome anywhere beside
    it, the calibration points and tracked objects on one ground plane).
    Locations and tracking take a result of either model."""

    model: Model = Model.PINHOLE
    picture: tuple = (1920, 1080)
    lens: Lens = None
    dome_picture: tuple = (1920, 1080)
    tracking_picture: tuple = None
    calibration_picture: tuple = rec.DEFAULT_CALIBRATION_PICTURE
    zoom_list: tuple = DEFAULT_ZOOM_LIST
    settings: dict = field(default_factory=dict)
    calibration_model: CalibrationModel = CalibrationModel.COLOCATED

    def __post_init__(self):
        set_ = lambda k, v: object.__setattr__(self, k, v)  # noqa: E731 (frozen fields)
        set_("model", model_of(self.model))
        set_("calibration_model", calibration_model_of(self.calibration_model))
        for name in ("picture", "dome_picture", "calibration_picture"):
            set_(name, u.picture(name, getattr(self, name)))
        set_("tracking_picture", self.picture if self.tracking_picture is None
             else u.picture("tracking_picture", self.tracking_picture))
        if self.model == Model.FISHEYE and not isinstance(self.lens, Lens):
            raise InvalidInput("lens: a fisheye camera needs its lens circle, "
                               "Lens(cx, cy, radius) in pixels")
        if self.model != Model.FISHEYE and self.lens is not None:
            raise InvalidInput("lens: only a fisheye camera has a lens circle")
        zl = list(self.zoom_list)
        if not zl:
            raise InvalidInput("zoom_list: expected at least one zoom multiplier")
        set_("zoom_list", tuple(u.tenths("zoom_list[%d]" % i, z, 1, 10000, "(multiplier)") / 10
                                for i, z in enumerate(zl)))
        s = dict(self.settings)
        for k, v in s.items():
            if k not in SETTINGS:
                raise InvalidInput("settings: %r is not one of %s (the camera's other fields "
                                   "set the rest)" % (k, ", ".join(SETTINGS)))
            s[k] = u.whole("settings." + k, v, -2**31, 2**31 - 1)
        set_("settings", s)

    @classmethod
    def from_json(cls, source):
        """The setup of a `zelt calibrate` JSON file (a path or the parsed
        object; the file's "setup" or the setup object itself), its
        calibration_model included (colocated when absent)."""
        if isinstance(source, (str, os.PathLike)):
            with open(source, encoding="utf-8") as f:
                try:
                    source = json.load(f)
                except ValueError as e:
                    raise InvalidInput("%s: not JSON (%s)" % (os.fspath(source), e))
        s = source.get("setup", source) if isinstance(source, dict) else None
        if not isinstance(s, dict):
            raise InvalidInput("setup: expected a JSON object")
        try:
            return cls(**cls._setup_fields(s))
        except KeyError as e:
            raise InvalidInput("setup: %s is missing" % e)
        except TypeError as e:
            raise InvalidInput("setup: a member of the wrong type (%s)" % e)

    @staticmethod
    def _setup_fields(s):
        """Camera's fields from a setup object of the zelt tool's JSON."""
        kw = {"model": s.get("model", "pinhole"),
              "calibration_model": s.get("calibration_model", "colocated")}
        for key, name in (("master_picture", "picture"), ("dome_picture", "dome_picture"),
                          ("tracking_picture", "tracking_picture"),
                          ("calibration_picture", "calibration_picture")):
            if key in s:
                kw[name] = tuple(s[key])
        if "tracking_picture" not in kw:
            kw["tracking_picture"] = (960, 540)  # the tool's default
        if "zoom_list" in s:
            kw["zoom_list"] = tuple(z / 10 for z in s["zoom_list"])
        if "lens" in s:
            lens = s["lens"]
            kw["lens"] = Lens(lens["cx"], lens["cy"], lens["cr"],
                              *(lens[k] for k in ("f1", "f2", "f3") if k in lens))
        return kw

    # ------------------------------------------------ the library's records

    def zoom_tenths(self):
        return [round(z * 10) for z in self.zoom_list]

    def init_param(self, zoom_array):
        w, h = self.picture
        hw, hh = self.dome_picture
        tw, th = self.tracking_picture
        return rec.INIT_PARAM(0, w, h, hw, hh, tw, th, 0, zoom_array, len(zoom_array))

    def configure(self, cfg):
        """Edits a configuration record read back from the instance (lens
        circle in pixels) into what SetConfig takes (1/8192 units)."""
        w, h = self.picture
        cfg.cx = u.to_q8192(cfg.cx, w)
        cfg.cy = u.to_q8192(cfg.cy, h)
        cfg.cr = u.to_q8192(cfg.cr, h)
        cfg.mcam_type = MCAM_TYPE[self.model]
        cfg.dw_manual = 1  # keep the calibration picture given here
        cfg.CW, cfg.CH = self.calibration_picture
        if self.lens is not None:
            cfg.cx = u.to_q8192(self.lens.cx, w)
            cfg.cy = u.to_q8192(self.lens.cy, h)
            cfg.cr = u.to_q8192(self.lens.radius, h)
            cfg.f1, cfg.f2, cfg.f3 = self.lens.f1, self.lens.f2, self.lens.f3
        for k, v in self.settings.items():
            setattr(cfg, k, v)
