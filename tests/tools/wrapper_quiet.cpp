// A C++ host of the wrapper that never asks for trace output: in a fresh
// folder, with its standard output going to a file, it creates an instance
// from a typed setup, calibrates, locates and tracks. It fails unless the
// file stays empty and the folder holds nothing but it: the wrapper's
// instances trace nothing unless asked. A process of its own, because the
// quiet default is set once per process (the other tests set theirs).
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "sim/sim.h"
#include "zelt/zelt.hpp"

namespace fs = std::filesystem;

namespace {

// Calibrates, locates and tracks once; false (with a message) on a refusal.
bool run_calls() {
  zelt::Result<zelt::Instance> inst = zelt::Instance::create(zelt::Setup::pinhole({1920, 1080}));
  if (!inst) return std::fprintf(stderr, "create: %s\n", inst.error().message.c_str()), false;
  std::mt19937 rng(3);
  std::vector<zelt::PointPair> pairs;
  for (const zelt_tool::GeneratedPair &g :
       zelt_tool::pinhole_pairs(zelt_tool::default_pinhole_scene(), 5, 4, 0, 0, rng))
    pairs.push_back(g.pair);
  zelt::Result<zelt::Calibration> cal = inst->calibrate(pairs, 1920, 1080);
  if (!cal) return std::fprintf(stderr, "calibrate: %s\n", cal.error().message.c_str()), false;
  if (!inst->locate(cal.value(), zelt::Rect8192::point(4096, 4096), 1920, 1080)) return false;
  zelt::TrackFrame f;
  f.objects.push_back({1, KORAM_TRACK_FS_RECT{{500, 500}, {540, 560}}});
  return inst->track(cal.value(), f).ok();
}

}  // namespace

int main() {
  std::error_code ec;
  const fs::path dir = fs::temp_directory_path(ec) / ("zelt-quiet-" + std::to_string(getpid()));
  fs::create_directories(dir, ec);
  const fs::path out = dir / "stdout.txt";
  if (ec || freopen(out.c_str(), "w", stdout) == nullptr || chdir(dir.c_str()) != 0) {
    std::fprintf(stderr, "cannot prepare %s\n", dir.c_str());
    return 2;
  }
  const bool ran = run_calls();
  std::fflush(stdout);
  int files = 0;
  for (const fs::directory_entry &e : fs::directory_iterator(dir, ec)) {
    if (e.path().filename() != "stdout.txt") {
      std::fprintf(stderr, "a trace file: %s\n", e.path().filename().c_str());
      ++files;
    }
  }
  const auto printed = fs::file_size(out, ec);
  if (printed != 0) std::fprintf(stderr, "%ju bytes on standard output\n", uintmax_t(printed));
  fs::remove_all(dir, ec);
  return ran && files == 0 && printed == 0 ? 0 : 1;
}
