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
  });
  if (!st) return st.error();
  return inst;
}

Json setup_json(const CameraSetup &s) {
  Json j = Json::object();
  j["model"] = model_name(s.model);
  j["master_picture"] = {s.mimg_width, s.mimg_height};
  j["dome_picture"] = {s.himg_width, s.himg_height};
  j["tracking_picture"] = {s.timg_width, s.timg_height};
  j["calibration_picture"] = {s.calib_width, s.calib_height};
  if (s.model == zelt::CameraModel::fisheye) {
    j["lens"] = {{"cx", s.cx}, {"cy", s.cy}, {"cr", s.cr},
                 {"f1", s.f1}, {"f2", s.f2}, {"f3", s.f3}};
  }
  j["zoom_list"] = s.zoom_list;
  return j;
}

namespace {

// A whole number of the setup. A fractional value is cut to its whole part;
// one outside 32 bits (or not finite) is refused rather than converted.
bool to_int32(const Json &v, int32_t *out) {
  if (v.is_number_unsigned() && v.get<uint64_t>() > uint64_t(INT32_MAX)) return false;
  if (v.is_number_integer()) {
    const int64_t i = v.get<int64_t>();
    if (i < INT32_MIN || i > INT32_MAX) return false;
    *out = static_cast<int32_t>(i);
    return true;
  }
  if (!v.is_number_float()) return false;
  const double d = v.get<double>();
  if (!(d > double(INT32_MIN) - 1 && d < double(INT32_MAX) + 1)) return false;
  *out = static_cast<int32_t>(d);
  return true;
}

bool get_pair(const Json &j, const char *key, int32_t *a, int32_t *b, std::string *error) {
  const auto v = j.find(key);
  if (v == j.end()) return true;  // keep the default
  int32_t x = 0, y = 0;
  if (!v->is_array() || v->size() != 2 || !to_int32((*v)[0], &x) || !to_int32((*v)[1], &y)) {
    *error = std::string("\"") + key + "\" must be [width, height]";
    return false;
  }
  if (x <= 0 || y <= 0) {
    *error = std::string("\"") + key + "\" must hold positive sizes";
    return false;
  }
  *a = x, *b = y;
  return true;
}

bool get_int(const Json &j, const char *key, int32_t *out, std::string *error) {
  const auto v = j.find(key);
  if (v == j.end()) return true;
  if (!to_int32(*v, out)) {
    *error = std::string("\"") + key + "\" must be a whole number";
    return false;
  }
  return true;
}

}  // namespace

bool setup_from_json(const Json &j, CameraSetup *s, std::string *error) {
  if (!j.is_object()) {
    *error = "the setup must be a JSON object";
    return false;
  }
  if (const auto m = j.find("model"); m != j.end()) {
    if (!m->is_string() || (*m != "pinhole" && *m != "fisheye")) {
      *error = "\"model\" must be \"pinhole\" or \"fisheye\"";
      return false;
    }
    s->model = *m == "fisheye" ? zelt::CameraModel::fisheye : zelt::CameraModel::pinhole;
  }
  if (!get_pair(j, "master_picture", &s->mimg_width, &s->mimg_height, error) ||
      !get_pair(j, "dome_picture", &s->himg_width, &s->himg_height, error) ||
      !get_pair(j, "tracking_picture", &s->timg_width, &s->timg_height, error) ||
      !get_pair(j, "calibration_picture", &s->calib_width, &s->calib_height, error)) {
    return false;
  }
  if (const auto l = j.find("lens"); l != j.end()) {
    if (!l->is_object()) {
      *error = "\"lens\" must be an object";
      return false;
    }
    if (!get_int(*l, "cx", &s->cx, error) || !get_int(*l, "cy", &s->cy, error) ||
        !get_int(*l, "cr", &s->cr, error) || !get_int(*l, "f1", &s->f1, error) ||
        !get_int(*l, "f2", &s->f2, error) || !get_int(*l, "f3", &s->f3, error)) {
      return false;
    }
  }
  if (const auto z = j.find("zoom_list"); z != j.end()) {
    if (!z->is_array() || z->empty()) {
      *error = "\"zoom_list\" must be a non-empty array";
      return false;
    }
    std::vector<int32_t> list;
    for (const Json &v : *z) {
      int32_t n = 0;
      if (!to_int32(v, &n)) {
        *error = "\"zoom_list\" must hold whole numbers";
        return false;
      }
      list.push_back(n);
    }
    s->zoom_list = list;
  }
  return true;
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

Json calibration_json(const CameraSetup &s, const zelt::Calibration &c, size_t pairs) {
  Json j = Json::object();
  j["format"] = "zelt calibration result";
  j["setup"] = setup_json(s);
  j["pairs"] = pairs;
  j["size"] = c.size();
  j["bytes"] = to_hex(c.bytes());
  if (c.model() == zelt::CameraModel::pinhole) {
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
