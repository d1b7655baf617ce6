// A C++ host of the installed library through the wrapper zelt/zelt.hpp:
// the same check as host.c, with the instance owned by zelt::Instance.
#include <cstdio>
#include <zelt/zelt.hpp>

int main() {
  zelt::InitParams p;
  zelt::Result<zelt::Instance> inst = zelt::Instance::create(p);
  if (!inst) {
    std::fprintf(stderr, "create: %s\n", inst.error().message.c_str());
    return 1;
  }
  if (!inst->update_config([](KORAM_TRACK_FS_CONFIG &c) {
        c.dw_manual = 1;
        c.CW = 1920;
        c.CH = 1080;
      })) {
    return 2;
  }
  const int32_t cam[6] = {12000, 12000, 960, 540, 0, 300};
  zelt::Result<zelt::Calibration> cal = zelt::Calibration::from_bytes(cam, sizeof cam);
  zelt::Result<zelt::Location> l =
      inst->locate(cal.value(), zelt::Rect8192::point(4096, 4096), 1920, 1080);
  if (!l) {
    std::fprintf(stderr, "locate: %s\n", l.error().message.c_str());
    return 3;
  }
  std::fprintf(stderr, "consumer C++: pan %d tilt %d zoom %d\n", l->pan, l->tilt, l->zoom);
  return l->pan == 3600 && l->tilt == 300 ? 0 : 4;
}
