// Camera setup <-> instance configuration and JSON (see setup.h).
#include "setup.h"

#include <cstdio>

namespace zelt_tool {

namespace {
constexpr int32_t kMcamPinhole = 0;  // the library's default master camera type
constexpr int32_t kMcamFisheye = 4;  // its fisheye lens model
}  // namespace

// The two names are the spellings setup_from_json accepts, so a model written by setup_json reads
// back unchanged. A value other than fisheye yields "pinhole".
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
    c.mcam_type = s.model == zelt::CameraModel::fisheye ? kMcamFisheye : kMcamPinhole;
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
  j.set("model", Json::string(model_name(s.model)));
  auto pair = [](int32_t a, int32_t b) {
    Json v = Json::array();
    v.push(Json::number(a));
    v.push(Json::number(b));
    return v;
  };
  j.set("master_picture", pair(s.mimg_width, s.mimg_height));
  j.set("dome_picture", pair(s.himg_width, s.himg_height));
  j.set("tracking_picture", pair(s.timg_width, s.timg_height));
  j.set("calibration_picture", pair(s.calib_width, s.calib_height));
  if (s.model == zelt::CameraModel::fisheye) {
    Json l = Json::object();
    l.set("cx", Json::number(s.cx));
    l.set("cy", Json::number(s.cy));
    l.set("cr", Json::number(s.cr));
    l.set("f1", Json::number(s.f1));
    l.set("f2", Json::number(s.f2));
    l.set("f3", Json::number(s.f3));
    j.set("lens", l);
  }
  Json z = Json::array();
  for (int32_t v : s.zoom_list) z.push(Json::number(v));
  j.set("zoom_list", z);
  return j;
}

namespace {

bool get_pair(const Json &j, const char *key, int32_t *a, int32_t *b, std::string *error) {
  const Json *v = j.find(key);
  if (v == nullptr) return true;  // keep the default
  if (v->type() != Json::Type::array || v->items().size() != 2 || !v->items()[0].is_number() ||
      !v->items()[1].is_number()) {
    *error = std::string("\"") + key + "\" must be [width, height]";
    return false;
  }
  *a = static_cast<int32_t>(v->items()[0].as_number());
  *b = static_cast<int32_t>(v->items()[1].as_number());
  if (*a <= 0 || *b <= 0) {
    *error = std::string("\"") + key + "\" must hold positive sizes";
    return false;
  }
  return true;
}

bool get_int(const Json &j, const char *key, int32_t *out, std::string *error) {
  const Json *v = j.find(key);
  if (v == nullptr) return true;
  if (!v->is_number()) {
    *error = std::string("\"") + key + "\" must be a number";
    return false;
  }
  *out = static_cast<int32_t>(v->as_number());
  return true;
}

}  // namespace

bool setup_from_json(const Json &j, CameraSetup *s, std::string *error) {
  if (j.type() != Json::Type::object) {
    *error = "the setup must be a JSON object";
    return false;
  }
  if (const Json *m = j.find("model")) {
    if (m->type() != Json::Type::string ||
        (m->as_string() != "pinhole" && m->as_string() != "fisheye")) {
      *error = "\"model\" must be \"pinhole\" or \"fisheye\"";
      return false;
    }
    s->model =
        m->as_string() == "fisheye" ? zelt::CameraModel::fisheye : zelt::CameraModel::pinhole;
  }
  if (!get_pair(j, "master_picture", &s->mimg_width, &s->mimg_height, error) ||
      !get_pair(j, "dome_picture", &s->himg_width, &s->himg_height, error) ||
      !get_pair(j, "tracking_picture", &s->timg_width, &s->timg_height, error) ||
      !get_pair(j, "calibration_picture", &s->calib_width, &s->calib_height, error)) {
    return false;
  }
  if (const Json *l = j.find("lens")) {
    if (!get_int(*l, "cx", &s->cx, error) || !get_int(*l, "cy", &s->cy, error) ||
        !get_int(*l, "cr", &s->cr, error) || !get_int(*l, "f1", &s->f1, error) ||
        !get_int(*l, "f2", &s->f2, error) || !get_int(*l, "f3", &s->f3, error)) {
      return false;
    }
  }
  if (const Json *z = j.find("zoom_list")) {
    if (z->type() != Json::Type::array || z->items().empty()) {
      *error = "\"zoom_list\" must be a non-empty array";
      return false;
    }
    s->zoom_list.clear();
    for (const Json &v : z->items()) {
      if (!v.is_number()) {
        *error = "\"zoom_list\" must hold numbers";
        return false;
      }
      s->zoom_list.push_back(static_cast<int32_t>(v.as_number()));
    }
  }
  return true;
}

Json calibration_json(const CameraSetup &s, const zelt::Calibration &c, size_t pairs) {
  Json j = Json::object();
  j.set("format", Json::string("zelt calibration result"));
  j.set("setup", setup_json(s));
  j.set("pairs", Json::number(double(pairs)));
  j.set("size", Json::number(c.size()));
  std::string hex;
  for (unsigned char b : c.bytes()) {
    char h[3];
    std::snprintf(h, sizeof h, "%02x", b);
    hex += h;
  }
  j.set("bytes", Json::string(hex));
  if (c.model() == zelt::CameraModel::pinhole) {
    const zelt::PinholeParams p = c.pinhole();
    Json r = Json::object();
    r.set("fx", Json::number(p.fx));
    r.set("fy", Json::number(p.fy));
    r.set("u0", Json::number(p.u0));
    r.set("v0", Json::number(p.v0));
    r.set("a0", Json::number(p.a0));
    r.set("b0", Json::number(p.b0));
    j.set("pinhole", r);
    j.set("units", Json::string("fx, fy: tenths of a pixel of the calibration picture; u0, v0: "
                                "its pixels; a0, b0: tenths of a degree (fitted pan convention)"));
  } else {
    Json m = Json::array();
    const auto mat = c.matrix();
    for (int r = 0; r < 3; ++r) {
      Json row = Json::array();
      for (int k = 0; k < 3; ++k) row.push(Json::number(mat[size_t(r * 3 + k)]));
      m.push(row);
    }
    j.set("matrix", m);
    j.set("units", Json::string("row-major 3x3 matrix: dome direction = matrix x lens direction"));
  }
  return j;
}

}  // namespace zelt_tool
