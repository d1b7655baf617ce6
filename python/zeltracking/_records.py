"""The records of koram_track_fs.h as ctypes structures.

Each record is declared once, as a table of (field, kind) in the header's
order; build() turns the tables into ctypes structures. The native build
gives the records this Python passes to the library. build(pointer=c_uint32)
swaps every pointer for a 4-byte integer and so gives the layout a 32-bit
host sees (on 32-bit x86 every other field keeps its size and alignment):
the layout test compares both with a C probe compiled from the header.

Kinds: "i32" int32_t, "u32" uint32_t, "i16" int16_t, "f64" double, "char",
KIND[n] for an array of n, a record name for a nested record, and
("ptr", target) for a pointer, target one of "i32", "void", "char", "rect",
"line_fn" (the trace callback). The ground-plane result (GROUND_RESULT) is
the layout of stored bytes, which are little-endian on every target.

This module needs only ctypes, so the layout test can import it without the
library or numpy.
"""

import ctypes

# The header's constants.
STATUS_OK = 1
STATUS_INVALID = -1
ERR_CALI = -6101  # calibration rejected
ERR_LOCATE = -6201  # point outside the lens circle
ERR_CALI_PLANE = -6102  # ground-plane fit: the pairs determine no plane
ERR_CALI_RESIDUAL = -6103  # ground-plane fit: pointing errors above the bound
# KORAM_TRACK_FS_LastError: the longest reason text with its NUL, and the
# code of no reason (the others are in the header, KORAM_TRACK_FS_REASON_*).
REASON_TEXT_MAX = 160
REASON_NONE = 0
PTZ_CTRL_STOP, PTZ_CTRL_FOLLOW, PTZ_CTRL_POSITION, PTZ_CTRL_KEEP = 2, 4, 8, 11
MCAM_FISHEYE = 4
MCAM_PINHOLE = 0  # any other value is an ordinary lens; Init gives 0
MAX_CALI_POINTS = 100
MAX_OBJECTS = 64
MAX_TRK_POINTS = 30
DEFAULT_LENS = (-4453, -88750, 90000)  # f1, f2, f3
DEFAULT_CALIBRATION_PICTURE = (1280, 960)  # CW, CH
MAT_SIZE_FISHEYE = 72
MAT_SIZE_PINHOLE = 24
MAT_SIZE_GROUND = 200
CALI_COLOCATED, CALI_GROUND_PLANE = 0, 1  # SetCaliModel
GROUND_MARKER = (0, 0x7FF80000)  # marker_lo, marker_hi: a quiet NaN
GROUND_TAG = b"ZGPL"
GROUND_VERSION = 1
GROUND_LEVEL, GROUND_FOCAL_ASSUMED = 1, 2  # GROUND_RESULT.flags
TRACE_GBK, TRACE_UTF8 = 0, 1
TRACE_NO_LINES, TRACE_NO_FILES = 1, 2
TRACE_FOLDER_MAX = 1000

PTR_I32 = ("ptr", "i32")
PTR_VOID = ("ptr", "void")
PTR_CHAR = ("ptr", "char")
PTR_RECT = ("ptr", "rect")
PTR_LINE_FN = ("ptr", "line_fn")

_CONFIG_FIELDS = (
    "mimg_width mimg_height himg_width himg_height zoom_mode hcam_aux hcam_way "
    "hcam_wmul dw_manual dw_radius dw_scale dw_aux_x dw_aux_y CW CH cx cy cr f1 f2 f3 "
    "dw_type mcam_type reserved_a reserved24 reserved25 reserved26 reserved27 "
    "reserved_b reserved_c reserved_d reserved_e reserved_f reserved_g hfov"
).split()

# Record name (without the KORAM_TRACK_FS_ prefix) -> fields in order.
TABLES = {
    "INIT_PARAM": [
        ("reserved0", "i32"), ("mimg_width", "i32"), ("mimg_height", "i32"),
        ("himg_width", "i32"), ("himg_height", "i32"), ("timg_width", "i32"),
        ("timg_height", "i32"), ("reserved7", "i32"), ("zoom_list", PTR_I32),
        ("zoom_list_size", "i32"),
    ],
    "CONFIG": [(name, "i32") for name in _CONFIG_FIELDS],
    "CALI_IN": [
        ("count", "i32"), ("mcam_px", PTR_I32), ("mcam_py", PTR_I32),
        ("hcam_ax", PTR_I32), ("hcam_ay", PTR_I32), ("reserved5", "i32"),
        ("reserved6", "i32"), ("mimg_width", "i32"), ("mimg_height", "i32"),
        ("user_data", "i32"),
    ],
    "CALI_OUT": [("mat", PTR_VOID), ("mat_size", "i32"), ("user_data", "i32")],
    "LOCATE_IN": [
        ("mat", PTR_VOID), ("mat_size", "i32"), ("count", "i32"),
        ("mcam_px", PTR_I32), ("mcam_py", PTR_I32), ("hcam_ax", PTR_I32),
        ("hcam_ay", PTR_I32), ("left", "i16"), ("top", "i16"), ("right", "i16"),
        ("bottom", "i16"), ("reserved_r0", "i32"), ("reserved_r1", "i32"),
        ("mimg_width", "i32"), ("mimg_height", "i32"), ("PTZ_mul", "i32"),
        ("direc_mul", "i32"), ("reserved_r2", "i32"), ("user_data", "i32"),
    ],
    "LOCATE_OUT": [
        ("hcam_ax", "i32"), ("hcam_ay", "i32"), ("hcam_zoom_mul", "i32"),
        ("user_data", "i32"),
    ],
    "POINT": [("x", "i16"), ("y", "i16")],
    "RECT": [("ul", "POINT"), ("lr", "POINT")],
    "TRACK_IN": [
        ("mimg_width", "i32"), ("mimg_height", "i32"), ("reserved2", "i32"),
        ("reserved3", "i32"), ("timg_width", "i32"), ("timg_height", "i32"),
        ("mat", PTR_VOID), ("mat_size", "i32"), ("user_data", "i32"), ("num", "i32"),
        ("id", PTR_I32), ("track_word", "i32"), ("rect", PTR_RECT), ("index", "i32"),
        ("trk_len", "i32"), ("history", PTR_RECT), ("hcam_cur_ax", "i32"),
        ("hcam_cur_ay", "i32"), ("hcam_cur_mul", "i32"), ("spd_smooth", "i32"),
    ],
    "TRACK_OUT": [
        ("cam_action", "i32"), ("hcam_ax", "i32"), ("hcam_ay", "i32"),
        ("hcam_vx", "i32"), ("hcam_vy", "i32"), ("hcam_zoom_mul", "i32"),
        ("result7", "i32"), ("result8", "i32"), ("result12", "i32"),
        ("result13", "i32"), ("result14", "i32"), ("result15", "i32"),
        ("result16", "i32"), ("result17", "i32"), ("result18", "i32"),
        ("user_data", "i32"),
    ],
    "GROUND_RESULT": [
        ("marker_lo", "u32"), ("marker_hi", "u32"), ("tag", "char[4]"), ("version", "i32"),
        ("camera", "i32"), ("pairs", "i32"), ("flags", "i32"), ("reserved", "i32"),
        ("rms_deg", "f64"), ("max_deg", "f64"), ("h", "f64[9]"), ("normal", "f64[3]"),
        ("dome_to_master", "f64[3]"), ("fx", "f64"), ("fy", "f64"), ("u0", "f64"),
        ("v0", "f64"),
    ],
    "TRACE": [
        ("line_fn", PTR_LINE_FN), ("user", PTR_VOID), ("encoding", "i32"),
        ("flags", "i32"), ("folder", PTR_CHAR),
    ],
}

# The trace callback: void (*)(void *user, const char *line, int32_t len),
# cdecl (the header's KORAM_TRACK_FS_CALL). The line comes as an address so
# that exactly len bytes are read.
LINE_FN = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int32)

SCALARS = {"i32": ctypes.c_int32, "u32": ctypes.c_uint32, "i16": ctypes.c_int16,
           "f64": ctypes.c_double, "char": ctypes.c_char}


def build(pointer=None):
    """The records as ctypes structures, by name (INIT_PARAM, ...).

    pointer: None for the native records; a ctypes integer type to stand
    for every pointer (c_uint32 gives a 32-bit host's layout).
    """
    out = {}

    def ctype(kind):
        if isinstance(kind, tuple):
            if pointer is not None:
                return pointer
            target = kind[1]
            if target == "i32":
                return ctypes.POINTER(ctypes.c_int32)
            if target == "rect":
                return ctypes.POINTER(out["RECT"])
            if target == "char":
                return ctypes.c_char_p
            if target == "line_fn":
                return LINE_FN
            return ctypes.c_void_p
        if kind.endswith("]"):
            elem, n = kind[:-1].split("[")
            return ctype(elem) * int(n)
        if kind in SCALARS:
            return SCALARS[kind]
        return out[kind]

    for name, fields in TABLES.items():  # POINT and RECT come before their users
        base = ctypes.LittleEndianStructure if name == "GROUND_RESULT" else ctypes.Structure
        out[name] = type("KORAM_TRACK_FS_" + name, (base,),
                         {"_fields_": [(f, ctype(k)) for f, k in fields]})
    return out


_NATIVE = build()
INIT_PARAM = _NATIVE["INIT_PARAM"]
CONFIG = _NATIVE["CONFIG"]
CALI_IN = _NATIVE["CALI_IN"]
CALI_OUT = _NATIVE["CALI_OUT"]
LOCATE_IN = _NATIVE["LOCATE_IN"]
LOCATE_OUT = _NATIVE["LOCATE_OUT"]
POINT = _NATIVE["POINT"]
RECT = _NATIVE["RECT"]
TRACK_IN = _NATIVE["TRACK_IN"]
TRACK_OUT = _NATIVE["TRACK_OUT"]
TRACE = _NATIVE["TRACE"]
GROUND_RESULT = _NATIVE["GROUND_RESULT"]


def layout(records):
    """{record: (size, {field: (offset, size)})}, nested records' fields
    named record.field.sub as the C probe prints them."""
    result = {}
    for name, cls in records.items():
        fields = {}
        for fname, ftype in cls._fields_:
            desc = getattr(cls, fname)
            fields[fname] = (desc.offset, desc.size)
            if isinstance(ftype, type) and issubclass(ftype, ctypes.Structure):
                for sub, _ in ftype._fields_:
                    sd = getattr(ftype, sub)
                    fields[fname + "." + sub] = (desc.offset + sd.offset, sd.size)
        result[name] = (ctypes.sizeof(cls), fields)
    return result
