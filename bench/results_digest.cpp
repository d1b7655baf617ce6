// Every result of many calls through the public interface, to compare two
// builds of the library bit for bit: the same driver, run once against each
// (LD_LIBRARY_PATH picks the library), must print the same lines.
//
// Per scenario (a seeded generator makes them, the same on every run): a
// camera (an ordinary lens' record, or a fisheye lens circle and direction
// matrix), the point pairs a location with it gives (a little noise added),
// a calibration from them, locations of points and rectangles with its
// result, and a tracking run of an object walking through the picture with
// its history, the speed smoothing on or off. One line per call: its status
// and every word and byte it returns; the last line counts the calls and
// hashes all lines. Trace lines and files are off (they do not change any
// result; the golden test compares the trace files).
//
// Usage: zelt_results_digest [SCENARIOS [SEED]] [--all]
//   --all prints every line, otherwise only the final count and hash.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host_calls.h"

using namespace zelt_test;

namespace {

// splitmix64: the same numbers on every platform and standard library.
class Rng {
 public:
  explicit Rng(uint64_t seed) : s_(seed) {}
  uint64_t next() {
    uint64_t z = (s_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  int32_t in(int32_t lo, int32_t hi) { return lo + int32_t(next() % uint64_t(hi - lo + 1)); }
  double unit() { return double(next() >> 11) * 0x1p-53; }

 private:
  uint64_t s_;
};

class Digest {
 public:
  explicit Digest(bool all) : all_(all) {}
  void line(const std::string &s) {
    for (unsigned char c : s) hash_ = (hash_ ^ c) * 0x100000001b3ULL;
    hash_ = (hash_ ^ '\n') * 0x100000001b3ULL;
    ++lines_;
    if (all_) std::printf("%s\n", s.c_str());
  }
  void finish() const {
    std::printf("%ld calls, digest %016llx\n", lines_, static_cast<unsigned long long>(hash_));
  }

 private:
  bool all_;
  uint64_t hash_ = 0xcbf29ce484222325ULL;
  long lines_ = 0;
};

std::string words(const char *what, int32_t status, const void *p, size_t n) {
  std::string s = std::string(what) + " " + std::to_string(status);
  const auto *w = static_cast<const int32_t *>(p);
  for (size_t i = 0; i < n / 4; ++i) s += " " + std::to_string(w[i]);
  return s;
}

std::string bytes(const std::vector<unsigned char> &b) {
  std::string s;
  char hx[4];
  for (unsigned char c : b) {
    std::snprintf(hx, sizeof hx, "%02x", c);
    s += hx;
  }
  return s.empty() ? "-" : s;
}

// A direction matrix: turns about the vertical, then two tilts.
std::vector<double> random_matrix(Rng &g) {
  const double a = 6.283185307179586 * g.unit(), b = 0.3 * (g.unit() - 0.5),
               c = 0.3 * (g.unit() - 0.5);
  const double rz[9] = {std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a), 0, 0, 0, 1};
  const double rx[9] = {1, 0, 0, 0, std::cos(b), -std::sin(b), 0, std::sin(b), std::cos(b)};
  const double ry[9] = {std::cos(c), 0, std::sin(c), 0, 1, 0, -std::sin(c), 0, std::cos(c)};
  double t[9] = {}, m[9] = {};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) t[i * 3 + j] += rz[i * 3 + k] * rx[k * 3 + j];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) m[i * 3 + j] += t[i * 3 + k] * ry[k * 3 + j];
  return {m, m + 9};
}

std::vector<unsigned char> camera(Rng &g, bool fisheye) {
  if (fisheye) {
    const std::vector<double> m = random_matrix(g);
    const auto *b = reinterpret_cast<const unsigned char *>(m.data());
    return {b, b + 72};
  }
  const int32_t cio[6] = {g.in(6000, 30000), g.in(6000, 30000), g.in(560, 720),
                          g.in(400, 560),    g.in(0, 3599),     g.in(100, 700)};
  const auto *b = reinterpret_cast<const unsigned char *>(cio);
  return {b, b + 24};
}

// The pairs a location with `cam` gives for random points, the angles off
// by up to `noise` tenths.
Pairs pairs_for(Host &h, Rng &g, const std::vector<unsigned char> &cam, int n, int noise) {
  Pairs p;
  for (int tries = 0; p.size() < n && tries < 8 * n; ++tries) {
    LocateCall c(cam.data(), cam.size(), int16_t(g.in(300, 7900)), int16_t(g.in(300, 7900)));
    if (c.run(h.mem()) != 1) continue;
    p.px.push_back(c.in.left);
    p.py.push_back(c.in.top);
    p.ax.push_back(c.out.hcam_ax + g.in(-noise, noise));
    p.ay.push_back(c.out.hcam_ay + g.in(-noise, noise));
  }
  return p;
}

void locations(Host &h, Rng &g, const std::vector<unsigned char> &result, const Pairs &pairs, int n,
               Digest &d) {
  for (int k = 0; k < n; ++k) {
    const int16_t x = int16_t(g.in(0, 8191)), y = int16_t(g.in(0, 8191));
    LocateCall c(result.data(), result.size(), x, y);
    if (k % 3 == 1) {  // a rectangle
      c.in.right = int16_t(std::min(8191, x + g.in(0, 1500)));
      c.in.bottom = int16_t(std::min(8191, y + g.in(0, 1500)));
    }
    c.in.PTZ_mul = g.in(1, 20);
    c.in.direc_mul = g.in(1, 2);
    c.pairs = pairs;
    c.wire();
    const int32_t st = c.run(h.mem());
    d.line(words("locate", st, &c.out, sizeof c.out));
  }
}

// An object walking with some speed through the tracking picture (1/1024
// units), the history its last positions; the dome reads back what the
// previous frame commanded.
void tracking(Host &h, Rng &g, const std::vector<unsigned char> &result, int frames, Digest &d) {
  int32_t x = g.in(100, 900), y = g.in(100, 900);
  const int32_t vx = g.in(-12, 12), vy = g.in(-12, 12), w = g.in(20, 120), hh = g.in(40, 240);
  std::vector<KORAM_TRACK_FS_RECT> past;
  int32_t cur_ax = g.in(0, 3599), cur_ay = g.in(0, 900), cur_mul = 10;
  const int32_t smooth = g.in(0, 1);
  for (int f = 0; f < frames; ++f) {
    x = std::max(0, std::min(1023 - w, x + vx + g.in(-3, 3)));
    y = std::max(0, std::min(1023 - hh, y + vy + g.in(-3, 3)));
    TrackCall c(f, 1, 0);
    c.mat = result;
    c.in.mat_size = static_cast<int32_t>(result.size());
    c.rect[0] = {{int16_t(x), int16_t(y)}, {int16_t(x + w), int16_t(y + hh)}};
    c.history.assign(past.rbegin(), past.rend());
    c.in.trk_len = static_cast<int32_t>(c.history.size());
    c.in.hcam_cur_ax = cur_ax;
    c.in.hcam_cur_ay = cur_ay;
    c.in.hcam_cur_mul = cur_mul;
    c.in.spd_smooth = smooth;
    c.wire();
    const int32_t st = c.run(h.mem());
    d.line(words("track", st, &c.out, sizeof c.out));
    if (c.out.cam_action == 8) {  // PTZ_CTRL_POSITION
      cur_ax = c.out.hcam_ax;
      cur_ay = c.out.hcam_ay;
      if (c.out.hcam_zoom_mul > 0) cur_mul = c.out.hcam_zoom_mul;
    }
    past.push_back(c.rect[0]);
    if (past.size() > 10) past.erase(past.begin());
  }
}

void scenario(Rng &g, bool fisheye, Digest &d) {
  Host h(fisheye);
  const std::vector<unsigned char> cam = camera(g, fisheye);
  const Pairs p = pairs_for(h, g, cam, g.in(4, 20), g.in(0, 3));
  CaliCall c(p, p.size());
  const int32_t st = c.run(h.mem());
  const std::vector<unsigned char> result = st == 1 ? c.result() : cam;
  d.line(words("cali", st, &c.out.mat_size, 4) + " " +
         bytes(st == 1 ? result : std::vector<unsigned char>{}));
  locations(h, g, result, p, 60, d);
  tracking(h, g, result, 40, d);
}

}  // namespace

int main(int argc, char **argv) {
  bool all = false;
  std::vector<const char *> pos;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--all") == 0)
      all = true;
    else
      pos.push_back(argv[i]);
  }
  const long n = pos.size() > 0 ? std::atol(pos[0]) : 2000;
  const uint64_t seed = pos.size() > 1 ? std::strtoull(pos[1], nullptr, 10) : 28;
  KORAM_TRACK_FS_TRACE off{};
  off.flags = KORAM_TRACK_FS_TRACE_NO_LINES | KORAM_TRACK_FS_TRACE_NO_FILES;
  KORAM_TRACK_FS_SetTrace(nullptr, &off);  // Init copies it into every instance
  Rng g(seed);
  Digest d(all);
  for (long s = 0; s < n; ++s) scenario(g, s % 2 == 1, d);
  d.finish();
  return 0;
}
