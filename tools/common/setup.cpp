// Camera setup <-> instance configuration and JSON (see setup.h).
#include "common/setup.h"

#include <cstdint>
#include <cstdio>
#include <fstream>

namespace zelt_tool {

namespace {
constexpr int32_t kMcamPinhole = 0;  // the library's default master camera type
}  // namespace

const char *model_name(zelt::CameraModel m) {
  return m == zelt::CameraModel::fisheye ? "fisheye" : "pinhole";
}

const char *cali_model_name(zelt::CaliModel m) {
  return m == zelt::CaliModel::ground_plane ? "ground-plane" : "colocated";
}

bool parse_cali_model(const std::string &name, zelt::CaliModel *m) {
  for (zelt::CaliModel k : {zelt::CaliModel::colocated, zelt::CaliModel::ground_plane}) {
    if (name == cali_model_name(k)) {
      *m = k;
      return true;
    }
  }
  return false;
}

zelt::Result<zelt::Instance> make_instance(const CameraSetup &s) {
  zelt::InitParams ip;
  ip.mimg_width = s.mimg_width;
  ip.mimg_height = s.mimg_height;
  ip.himg_width = s.himg_width;
  ip.himg_height = s.himg_height;
  ip.timg_width = s.timg_width;
  ip.timg_height = s.timg_height;
  ip.zoom_list = s.zoom_list;
  zelt::Result<zelt::Instance> inst = zelt::Instance::create(ip);
  if (!inst) return inst;
  const zelt::Status st = inst->update_config([&](KORAM_TRACK_FS_CONFIG &c) {
    c.mcam_type = s.model == zelt::CameraModel::fisheye ? KORAM_TRACK_FS_MCAM_FISHEYE : kMcamPinhole;
    c.dw_manual = 1;  // keep the calibration picture given here
    c.CW = s.calib_width;
    c.CH = s.calib_height;
    if (s.model == zelt::CameraModel::fisheye) {
      c.cx = zelt::to_q8192(s.cx, s.mimg_width);
      c.cy = zelt::to_q8192(s.cy, s.mimg_height);
      c.cr = zelt::to_q8192(s.cr, s.mimg_height);
      c.f1 = s.f1;
      c.f2 = s.f2;
      c.f3 = s.f3;
    }
    if (s.dome_hfov > 0) c.hfov = s.dome_hfov;
  });
  if (!st) return st.error();
  const zelt::Status model = inst->set_cali_model(s.cali_model);
  if (!model) return model.error();
  return inst;
}

Json setup_json(const CameraSetup &s) {
  Json j = Json::object();
  j["model"] = model_name(s.model);
  j["calibration_model"] = cali_model_name(s.cali_model);
  j["master_picture"] = {s.mimg_width, s.mimg_height};
  j["dome_picture"] = {s.himg_width, s.himg_height};
  j["tracking_picture"] = {s.timg_width, s.timg_height};
  j["calibration_picture"] = {s.calib_width, s.calib_height};
  if (s.model == zelt::CameraModel::fisheye) {
    j["lens"] = {{"cx", s.cx}, {"cy", s.cy}, {"cr", s.cr},
                 {"f1", s.f1}, {"f2", s.f2}, {"f3", s.f3}};
  }
  j["zoom_list"] = s.zoom_list;
  if (s.dome_hfov > 0) j["dome_hfov"] = s.dome_hfov;
  j["pan_direction"] = pan_direction_name(s.convention.pan);
  j["tilt_sign"] = tilt_sign_name(s.convention.tilt);
  return j;
}

namespace {

bool read_lens(JsonFields &f, const Json &lens, const std::string &path, bool required,
               CameraSetup *s) {
  if (!f.object(lens, path)) return false;
  const struct {
    const char *key;
    int64_t lo, hi;
    bool required;
    int32_t *out;
  } fields[] = {{"cx", 0, s->mimg_width, required, &s->cx},
                {"cy", 0, s->mimg_height, required, &s->cy},
                {"cr", 1, kMaxPicture, required, &s->cr},
                {"f1", -kMaxLensCoefficient, kMaxLensCoefficient, false, &s->f1},
                {"f2", -kMaxLensCoefficient, kMaxLensCoefficient, false, &s->f2},
                {"f3", -kMaxLensCoefficient, kMaxLensCoefficient, false, &s->f3}};
  for (const auto &x : fields) {
    const Json *v = f.member(lens, path, x.key, x.required);
    if (v == nullptr && x.required) return false;
    if (v != nullptr && !f.integer(*v, path + "." + x.key, x.lo, x.hi, x.out)) return false;
  }
  return true;
}

bool read_zoom_list(JsonFields &f, const Json &z, const std::string &path, CameraSetup *s) {
  if (!f.array(z, path, 1, kMaxZoomList)) return false;
  std::vector<int32_t> list(z.size());
  for (size_t i = 0; i < z.size(); ++i) {
    if (!f.integer(z[i], path + "[" + std::to_string(i) + "]", 1, kMaxZoom, &list[i])) {
      return false;
    }
  }
  s->zoom_list = list;
  return true;
}

// The dome's convention: "pan_direction" ("ccw" or "cw") and "tilt_sign"
// ("down" or "up"), each optional.
bool read_convention(JsonFields &f, const Json &j, const std::string &path, CameraSetup *s) {
  const Json *pd = f.member(j, path, "pan_direction", false);
  if (pd != nullptr &&
      (!pd->is_string() || !parse_pan_direction(pd->get<std::string>(), &s->convention.pan))) {
    return f.fail(path + ".pan_direction",
                  "expected \"ccw\" (the library's) or \"cw\", seen from above");
  }
  const Json *ts = f.member(j, path, "tilt_sign", false);
  if (ts != nullptr &&
      (!ts->is_string() || !parse_tilt_sign(ts->get<std::string>(), &s->convention.tilt))) {
    return f.fail(path + ".tilt_sign", "expected \"down\" (the library's) or \"up\"");
  }
  return true;
}

}  // namespace

bool read_setup(const Json &j, const std::string &path, bool required, CameraSetup *s,
                BadField *bad) {
  JsonFields f(bad);
  if (!f.object(j, path)) return false;
  const Json *m = f.member(j, path, "model", required);
  if (m == nullptr && required) return false;
  if (m != nullptr) {
    if (!m->is_string() || (*m != "pinhole" && *m != "fisheye")) {
      return f.fail(path + ".model", "expected \"pinhole\" or \"fisheye\"");
    }
    s->model = *m == "fisheye" ? zelt::CameraModel::fisheye : zelt::CameraModel::pinhole;
  }
  const Json *cm = f.member(j, path, "calibration_model", false);
  if (cm != nullptr &&
      (!cm->is_string() || !parse_cali_model(cm->get<std::string>(), &s->cali_model))) {
    return f.fail(path + ".calibration_model", "expected \"colocated\" or \"ground-plane\"");
  }
  if (!f.size(j, path, "master_picture", required, 1, kMaxPicture, &s->mimg_width,
              &s->mimg_height) ||
      !f.size(j, path, "calibration_picture", false, 1, kMaxPicture, &s->calib_width,
              &s->calib_height) ||
      !f.size(j, path, "dome_picture", false, 1, kMaxPicture, &s->himg_width, &s->himg_height) ||
      !f.size(j, path, "tracking_picture", false, 1, kMaxPicture, &s->timg_width,
              &s->timg_height)) {
    return false;
  }
  const bool fisheye = s->model == zelt::CameraModel::fisheye;
  const Json *lens = f.member(j, path, "lens", required && fisheye);
  if (lens == nullptr && required && fisheye) return false;
  if (lens != nullptr && !read_lens(f, *lens, path + ".lens", required, s)) return false;
  const Json *fov = f.member(j, path, "dome_hfov", false);
  if ((fov != nullptr && !f.integer(*fov, path + ".dome_hfov", 0, kMaxDomeHfov, &s->dome_hfov)) ||
      !read_convention(f, j, path, s)) {
    return false;
  }
  const Json *z = f.member(j, path, "zoom_list", false);
  return z == nullptr || read_zoom_list(f, *z, path + ".zoom_list", s);
}

bool check_setup(const CameraSetup &s, const std::string &path, BadField *bad) {
  JsonFields f(bad);
  auto in = [&](int64_t v, int64_t lo, int64_t hi, const std::string &member) {
    return (v >= lo && v <= hi) || f.fail(path + "." + member, JsonFields::range(lo, hi));
  };
  const struct {
    const char *name;
    int32_t w, h;
  } pictures[] = {{"master_picture", s.mimg_width, s.mimg_height},
                  {"calibration_picture", s.calib_width, s.calib_height},
                  {"dome_picture", s.himg_width, s.himg_height},
                  {"tracking_picture", s.timg_width, s.timg_height}};
  for (const auto &p : pictures) {
    if (!in(p.w, 1, kMaxPicture, std::string(p.name) + "[0]") ||
        !in(p.h, 1, kMaxPicture, std::string(p.name) + "[1]")) {
      return false;
    }
  }
  if (s.zoom_list.empty() || s.zoom_list.size() > kMaxZoomList) {
    return f.fail(path + ".zoom_list",
                  s.zoom_list.empty() ? "expected at least 1"
                                      : "more than " + std::to_string(kMaxZoomList) + " (the limit)");
  }
  for (size_t i = 0; i < s.zoom_list.size(); ++i) {
    if (!in(s.zoom_list[i], 1, kMaxZoom, "zoom_list[" + std::to_string(i) + "]")) return false;
  }
  if (!in(s.dome_hfov, 0, kMaxDomeHfov, "dome_hfov")) return false;
  if (s.model != zelt::CameraModel::fisheye || s.cr == 0) return true;
  const int64_t c = kMaxLensCoefficient;
  return in(s.cx, 0, s.mimg_width, "lens.cx") && in(s.cy, 0, s.mimg_height, "lens.cy") &&
         in(s.cr, 1, kMaxPicture, "lens.cr") && in(s.f1, -c, c, "lens.f1") &&
         in(s.f2, -c, c, "lens.f2") && in(s.f3, -c, c, "lens.f3");
}

std::string to_hex(const std::vector<unsigned char> &bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string h;
  for (unsigned char b : bytes) {
    h += digits[b >> 4];
    h += digits[b & 15];
  }
  return h;
}

bool from_hex(const std::string &hex, std::string *bytes) {
  auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (hex.size() % 2 != 0) return false;
  bytes->clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = digit(hex[i]), lo = digit(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes->push_back(char(hi * 16 + lo));
  }
  return true;
}

namespace {

Json ground_plane_json(const KORAM_TRACK_FS_GROUND_RESULT &g) {
  Json flags = Json::array();
  if (g.flags & KORAM_TRACK_FS_GROUND_LEVEL) flags.push_back("plane-taken-level");
  if (g.flags & KORAM_TRACK_FS_GROUND_FOCAL_ASSUMED) flags.push_back("focal-length-assumed");
  Json h = Json::array();
  for (size_t r = 0; r < 3; ++r) h.push_back({g.h[r * 3], g.h[r * 3 + 1], g.h[r * 3 + 2]});
  Json j = {{"camera", g.camera == KORAM_TRACK_FS_MCAM_FISHEYE ? "fisheye" : "pinhole"},
            {"pairs", g.pairs},
            {"rms_deg", g.rms_deg},
            {"max_deg", g.max_deg},
            {"flags", flags},
            {"h", h},
            {"normal", {g.normal[0], g.normal[1], g.normal[2]}},
            {"dome_to_master", {g.dome_to_master[0], g.dome_to_master[1], g.dome_to_master[2]}}};
  if (g.camera != KORAM_TRACK_FS_MCAM_FISHEYE) {
    j["fx"] = g.fx, j["fy"] = g.fy, j["u0"] = g.u0, j["v0"] = g.v0;
  }
  return j;
}

}  // namespace

Json calibration_json(const CameraSetup &s, const zelt::Calibration &c, size_t pairs) {
  Json j = Json::object();
  j["format"] = "zelt calibration result";
  j["setup"] = setup_json(s);
  j["pairs"] = pairs;
  j["size"] = c.size();
  j["bytes"] = to_hex(c.bytes());
  j["calibration_model"] = cali_model_name(c.cali_model());
  if (c.ground_plane()) {
    j["ground_plane"] = ground_plane_json(c.ground());
    j["units"] =
        "rms_deg, max_deg: the pairs' pointing errors, degrees; h: row-major, "
        "master ray -> dome direction; normal: the ground plane in the master "
        "camera's axes; dome_to_master: the master camera seen from the dome, in "
        "the dome's axes (x at pan 0, y at pan -90 degrees, z down), in units of "
        "the master camera's height above the plane; fx, fy, u0, v0: the "
        "ordinary lens in calibration-picture pixels";
  } else if (c.model() == zelt::CameraModel::pinhole) {
    const zelt::PinholeParams p = c.pinhole();
    j["pinhole"] = {{"fx", p.fx}, {"fy", p.fy}, {"u0", p.u0},
                    {"v0", p.v0}, {"a0", p.a0}, {"b0", p.b0}};
    j["units"] = "fx, fy: tenths of a pixel of the calibration picture; u0, v0: "
                 "its pixels; a0, b0: tenths of a degree (fitted pan convention)";
  } else {
    Json m = Json::array();
    const auto mat = c.matrix();
    for (size_t r = 0; r < 3; ++r) m.push_back({mat[r * 3], mat[r * 3 + 1], mat[r * 3 + 2]});
    j["matrix"] = m;
    j["units"] = "row-major 3x3 matrix: dome direction = matrix x lens direction";
  }
  return j;
}

bool write_calibration(const std::string &bin, const std::string &json,
                       const zelt::Calibration &c, const Json &j) {
  const std::string tb = bin + ".tmp", tj = json + ".tmp";
  auto put = [](const std::string &path, const char *data, size_t size) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(data, std::streamsize(size));
    f.close();
    return bool(f);
  };
  const std::string text = json_text(j);
  const bool ok = put(tb, reinterpret_cast<const char *>(c.bytes().data()), c.bytes().size()) &&
                  put(tj, text.data(), text.size());
  if (!ok || std::rename(tb.c_str(), bin.c_str()) != 0) {
    std::remove(tb.c_str());
    std::remove(tj.c_str());
    return false;
  }
  if (std::rename(tj.c_str(), json.c_str()) != 0) {
    std::remove(bin.c_str());
    std::remove(tj.c_str());
    return false;
  }
  return true;
}

}  // namespace zelt_tool
