// Locations through the C++ wrapper, for the Python package's tests: the
// answers the package must reproduce.
//
//   zelt_py_wrapper_driver CALIBRATION.bin < requests
//   zelt_py_wrapper_driver CALIBRATION.bin --time N X Y
//
// The setup comes from the JSON that `zelt calibrate` writes beside the
// result (CALIBRATION.json). One request per line, positions in pixels of
// the master picture, turned into 1/8192 units by zelt::to_q8192:
//   point X Y
//   rect L T R B DOME_ZOOM DIRECTION
// One answer per line: "STATUS PAN TILT ZOOM" (tenths), STATUS 1 or the
// wrapper's error code (then 0 0 0).
// With --time it calls KORAM_TRACK_FS_Locate itself N times for the point
// (X, Y) and prints the nanoseconds per call: the C side of the package's
// overhead measurement (bench_locate.py).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "common/json.h"
#include "common/setup.h"
#include "zelt/zelt.hpp"

namespace {

bool read_all(const std::string &path, std::string *out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::ostringstream s;
  s << f.rdbuf();
  *out = s.str();
  return true;
}

int fail(const std::string &what) {
  std::fprintf(stderr, "zelt_py_wrapper_driver: %s\n", what.c_str());
  return 2;
}

// One request line -> the wrapper's answer; false for a line it cannot read.
bool answer(zelt::Instance &inst, const zelt::Calibration &cal, const zelt_tool::CameraSetup &s,
            const std::string &line) {
  std::istringstream in(line);
  std::string kind;
  in >> kind;
  const int32_t w = s.mimg_width, h = s.mimg_height;
  zelt::Rect8192 r;
  zelt::LocateOptions opt;
  if (kind == "point") {
    int32_t x = 0, y = 0;
    if (!(in >> x >> y)) return false;
    r = zelt::Rect8192::point(int16_t(zelt::to_q8192(x, w)), int16_t(zelt::to_q8192(y, h)));
  } else if (kind == "rect") {
    int32_t l = 0, t = 0, rr = 0, b = 0;
    if (!(in >> l >> t >> rr >> b >> opt.dome_zoom >> opt.direction)) return false;
    r = zelt::Rect8192{int16_t(zelt::to_q8192(l, w)), int16_t(zelt::to_q8192(t, h)),
                       int16_t(zelt::to_q8192(rr, w)), int16_t(zelt::to_q8192(b, h))};
  } else {
    return false;
  }
  const zelt::Result<zelt::Location> l = inst.locate(cal, r, w, h, opt);
  if (l) {
    std::printf("1 %d %d %d\n", l->pan, l->tilt, l->zoom);
  } else {
    std::printf("%d 0 0 0\n", static_cast<int>(l.error().code));
  }
  return true;
}

// Nanoseconds per bare C call for one point, on records prepared once, as
// the package prepares its own.
int time_locate(zelt::Instance &inst, const zelt::Calibration &cal,
                const zelt_tool::CameraSetup &s, long n, int32_t x, int32_t y) {
  KORAM_TRACK_FS_LOCATE_IN in{};
  in.mat = cal.data();
  in.mat_size = cal.size();
  in.left = in.right = int16_t(zelt::to_q8192(x, s.mimg_width));
  in.top = in.bottom = int16_t(zelt::to_q8192(y, s.mimg_height));
  in.mimg_width = s.mimg_width;
  in.mimg_height = s.mimg_height;
  in.PTZ_mul = 1;
  in.direc_mul = 1;
  KORAM_TRACK_FS_LOCATE_OUT out{};
  int32_t st = KORAM_TRACK_FS_Locate(inst.mem(), &in, &out);
  const auto t0 = std::chrono::steady_clock::now();
  for (long i = 0; i < n; ++i) st = KORAM_TRACK_FS_Locate(inst.mem(), &in, &out);
  const auto t1 = std::chrono::steady_clock::now();
  if (st != 1) return fail("the location failed (status " + std::to_string(st) + ")");
  std::printf("%.1f\n", std::chrono::duration<double, std::nano>(t1 - t0).count() / double(n));
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  const bool timing = argc == 6 && std::string(argv[2]) == "--time";
  if (argc != 2 && !timing) {
    return fail("usage: zelt_py_wrapper_driver CALIBRATION.bin [--time N X Y] < requests");
  }
  const std::string bin = argv[1];
  const std::string json = bin.substr(0, bin.rfind('.')) + ".json";
  std::string bytes, text, err;
  zelt_tool::Json j;
  zelt_tool::CameraSetup setup;
  if (!read_all(bin, &bytes) || !read_all(json, &text)) return fail("cannot read " + bin + " or " + json);
  zelt_tool::BadField bad;
  if (!zelt_tool::parse_json(text, &j, &err)) return fail(json + ": " + err);
  if (!zelt_tool::read_setup(j["setup"], "setup", false, &setup, &bad)) {
    return fail(json + ": " + bad.text());
  }
  const zelt::Result<zelt::Calibration> cal = zelt::Calibration::from_bytes(bytes.data(), bytes.size());
  if (!cal) return fail(cal.error().message);
  // The library's trace output would mix with the answers on standard
  // output: off by default, which every instance copies at Init.
  KORAM_TRACK_FS_TRACE quiet{};
  quiet.flags = KORAM_TRACK_FS_TRACE_NO_LINES | KORAM_TRACK_FS_TRACE_NO_FILES;
  if (!zelt::set_default_trace(quiet)) return fail("SetTrace refused");
  zelt::Result<zelt::Instance> inst = zelt_tool::make_instance(setup);
  if (!inst) return fail(inst.error().message);
  if (timing) {
    return time_locate(inst.value(), cal.value(), setup, std::atol(argv[3]),
                       std::atoi(argv[4]), std::atoi(argv[5]));
  }
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    if (!answer(inst.value(), cal.value(), setup, line)) return fail("cannot read: " + line);
  }
  return 0;
}
