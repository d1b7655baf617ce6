// Bad input through the public interface, one table row per case: every
// pointer null in turn, every count at, below and above its capacity, zero
// and negative picture and zoom sizes, calibration records of the wrong size
// or without focal lengths, fisheye instances with no lens circle or with
// non-finite matrices, degenerate point sets.
//
// For each row: the status the interface gives that input, nothing written
// outside the instance's part of the host block (guards, poisoned in the
// sanitizer builds), the caller's records and arrays unchanged, and then a
// normal call of the same job that succeeds; for a refusal, that normal call
// must give exactly what it gives on a fresh instance (a refusal changes
// nothing in the instance).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "host_calls.h"

using namespace zelt_test;

namespace {

// Negating kMin or adding one to kMax overflows int32_t, so a range check in the library has to
// come before arithmetic on such a value.
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

enum class Job { Cali, Locate, Track };

// The records of one call of each job, ready to run; a case changes them.
struct Calls {
  CaliCall cali;
  LocateCall loc;
  TrackCall trk;
  // Set by a case to pass a null pointer in place of the instance or a record. The records
  // themselves stay intact, so inputs() can still be compared afterwards.
  bool null_mem = false, null_in = false, null_out = false;

  explicit Calls(bool fisheye)
      : cali(fisheye ? fisheye_cali() : pinhole_cali()),
        loc(fisheye ? fisheye_locate(3000, 5000) : pinhole_locate(3000, 5000)),
        trk(fisheye ? fisheye_track() : TrackCall()) {}

  // Calls the interface directly instead of through the run() of the record structs, which take
  // the addresses of their own in and out and so cannot pass null for them.
  int32_t run(Job job, void *mem) {
    void *m = null_mem ? nullptr : mem;
    switch (job) {
      case Job::Cali:
        return KORAM_TRACK_FS_Cali(m, null_in ? nullptr : &cali.in, null_out ? nullptr : &cali.out);
      case Job::Locate:
        return KORAM_TRACK_FS_Locate(m, null_in ? nullptr : &loc.in, null_out ? nullptr : &loc.out);
      default:
        return KORAM_TRACK_FS_tracking(m, null_in ? nullptr : &trk.in,
                                       null_out ? nullptr : &trk.out);
    }
  }
  // Everything the caller owns that goes in: records and arrays.
  std::vector<unsigned char> inputs() const {
    std::vector<unsigned char> v;
    auto put = [&v](const void *p, size_t n) {
      const auto *b = static_cast<const unsigned char *>(p);
      v.insert(v.end(), b, b + n);
    };
    auto put_pairs = [&put](const Pairs &p) {
      put(p.px.data(), p.px.size() * 4);
      put(p.py.data(), p.py.size() * 4);
      put(p.ax.data(), p.ax.size() * 4);
      put(p.ay.data(), p.ay.size() * 4);
    };
    put(&cali.in, sizeof cali.in);
    put_pairs(cali.pairs);
    put(&loc.in, sizeof loc.in);
    put(loc.mat.data(), loc.mat.size());
    put_pairs(loc.pairs);
    put(&trk.in, sizeof trk.in);
    put(trk.mat.data(), trk.mat.size());
    put(trk.id.data(), trk.id.size() * 4);
    put(trk.rect.data(), trk.rect.size() * sizeof(KORAM_TRACK_FS_RECT));
    put(trk.history.data(), trk.history.size() * sizeof(KORAM_TRACK_FS_RECT));
    return v;
  }
  // What a job hands back, with a calibration result taken as the host
  // keeps it (its bytes and its place in the instance).
  std::vector<unsigned char> outputs(Job job, const void *mem) const {
    std::vector<unsigned char> v;
    auto put = [&v](const void *p, size_t n) {
      const auto *b = static_cast<const unsigned char *>(p);
      v.insert(v.end(), b, b + n);
    };
    if (job == Job::Cali) {
      const std::vector<unsigned char> r = cali.result();
      put(r.data(), r.size());
      if (cali.out.mat != nullptr) {
        // The address in out.mat differs between two blocks, but its distance from the start of
        // the instance does not, as long as both blocks have the same misalignment. So the
        // distance is stored instead of the pointer.
        const auto offset = static_cast<const unsigned char *>(cali.out.mat) -
                            static_cast<const unsigned char *>(mem);
        put(&offset, sizeof offset);
      }
      put(&cali.out.mat_size, 4);
      put(&cali.out.user_data, 4);
    } else if (job == Job::Locate) {
      put(&loc.out, sizeof loc.out);
    } else {
      put(&trk.out, sizeof trk.out);
    }
    return v;
  }
};

// Index `at` counts doubles: 8 writes bytes 64 to 71, the last entry of a 72-byte matrix. There is
// no bounds check, so a 24-byte pinhole record takes only 0 to 2. Writing in place leaves the
// buffer where it is, so no wire() is needed afterwards.
void set_doubles(std::vector<unsigned char> &mat, int at, double v) {
  std::memcpy(mat.data() + at * sizeof(double), &v, sizeof v);
}
void set_doubles(LocateCall &c, int at, double v) {
  set_doubles(c.mat, at, v);
}
// Index `at` counts 32-bit words: 0 and 1 are the focal lengths fx and fy of a pinhole record, 5
// is its last word.
void set_word(std::vector<unsigned char> &mat, int at, int32_t v) {
  std::memcpy(mat.data() + at * 4, &v, 4);
}

// One table row. The tables fill it positionally with braces, so the order of the members matters;
// a new member belongs at the end with a default, or the existing rows shift. Fields left out take
// their defaults, and `after` then follows `job`.
struct Case {
  std::string name;
  Job job;
  int32_t expect;
  bool fisheye = false;
  std::function<void(Calls &)> change = nullptr;
  // Instance settings for the bad call (undone before the normal one).
  std::function<void(KORAM_TRACK_FS_CONFIG &)> configure = nullptr;
  int32_t timg_width = 352;  // Init's tracking picture
  // The job of the normal call afterwards.
  Job after = job;
};

// For a refusal, the normal call after it must match a fresh instance.
bool is_refusal(const Case &c) {
  return c.expect == -1 || (c.job == Job::Track && c.expect == 0);
}

// Builds its own records, so nothing a case changed leaks into this call. The outputs are
// collected before the instance is used again, because a calibration result still lies inside it.
std::vector<unsigned char> normal_call(const Case &c, const Host &h, int32_t *status) {
  Calls good(c.fisheye);
  *status = good.run(c.after, h.mem());
  return good.outputs(c.after, h.mem());
}

// An accepted calibration result is one the other jobs take: nine finite
// doubles, or a camera record with focal lengths.
void usable_result(const std::vector<unsigned char> &r, bool fisheye) {
  if (fisheye) {
    // The ASSERT leaves this helper when the size is wrong, so the copies below cannot read past
    // the end of the result. 72 is nine doubles of 8 bytes.
    ASSERT_EQ(r.size(), 72u);
    for (int k = 0; k < 9; ++k) {
      double v;
      std::memcpy(&v, r.data() + 8 * k, sizeof v);
      EXPECT_TRUE(std::isfinite(v)) << "matrix entry " << k;
    }
  } else {
    // Six words of 4 bytes; the first two are the focal lengths that location and tracking refuse
    // when zero.
    ASSERT_EQ(r.size(), 24u);
    int32_t f[2];
    std::memcpy(f, r.data(), sizeof f);
    EXPECT_GT(f[0], 0);
    EXPECT_GT(f[1], 0);
  }
}

// Runs one row in a fixed order: configure the instance, change the records, snapshot them, make
// the bad call, check the guards, restore the settings, make the normal call, and for a refusal
// repeat that call on a fresh instance. The outcomes are stored first and judged at the end, once
// stdout is released; otherwise a failure message would land in the captured text.
void run_case(const Case &c) {
  SCOPED_TRACE(c.name);
  testing::internal::CaptureStdout();
  // Misalignment 3 puts the host address off the 16-byte boundary: where malloc aligns to 16,
  // rounding up leaves a gap of 13 bytes before the instance record, and this gap is guarded too.
  Host h(c.fisheye, 3, c.timg_width);
  const KORAM_TRACK_FS_CONFIG good_cfg = h.config();
  if (c.configure) {
    KORAM_TRACK_FS_CONFIG cfg = good_cfg;
    // Works on words in pixels, as config() returns them; set_config() turns the lens circle into
    // 1/8192 units, so a radius of 540 in a height of 1080 goes in as 4096.
    c.configure(cfg);
    h.set_config(cfg);
  }
  Calls calls(c.fisheye);
  if (c.change) c.change(calls);
  // Taken after the case's change and before the call, so that only what the library does can make
  // a difference.
  const std::vector<unsigned char> before = calls.inputs();
  const int32_t status = calls.run(c.job, h.mem());
  // Checked before the normal call, so a damaged guard is put down to the bad call; intact_after
  // covers the later ones.
  const bool intact = h.intact();
  const bool inputs_kept = calls.inputs() == before;
  // The bytes must be copied now, since out.mat points into the instance and the normal call below
  // may overwrite them.
  const std::vector<unsigned char> result =
      c.job == Job::Cali ? calls.cali.result() : std::vector<unsigned char>{};

  // Done for rows without `configure` as well. The fresh instance gets no such call, so for
  // refusals the comparison also shows that writing the same settings back leaves the normal
  // call's output alone.
  h.set_config(good_cfg);
  int32_t after_status = 0;
  const std::vector<unsigned char> after = normal_call(c, h, &after_status);
  const bool intact_after = h.intact();
  std::vector<unsigned char> fresh_out;
  int32_t fresh_status = 0;
  if (is_refusal(c)) {
    // Same misalignment and tracking picture as the first host. With another misalignment the
    // offset stored by outputs() could differ although the results agree.
    Host fresh(c.fisheye, 3, c.timg_width);
    fresh_out = normal_call(c, fresh, &fresh_status);
  }
  testing::internal::GetCapturedStdout();

  EXPECT_EQ(status, c.expect);
  if (c.job == Job::Cali && status == 1) usable_result(result, c.fisheye);
  EXPECT_TRUE(intact) << "a write outside the instance's part of the block";
  EXPECT_TRUE(inputs_kept) << "the caller's records or arrays changed";
  EXPECT_EQ(after_status, 1) << "the instance is not usable afterwards";
  EXPECT_TRUE(intact_after);
  if (is_refusal(c)) {
    EXPECT_EQ(fresh_status, after_status);
    EXPECT_EQ(after, fresh_out) << "the refusal changed the instance";
  }
}

// Calibration rows. The status tells two kinds of failure apart: -1 for an argument or instance
// size that is refused, -6101 for a calibration that is attempted and rejected. The second kind is
// not compared with a fresh instance.
std::vector<Case> cali_cases() {
  std::vector<Case> v;
  auto add = [&v](std::string name, int32_t expect, std::function<void(Calls &)> f,
                  bool fisheye = false) {
    v.push_back({std::move(name), Job::Cali, expect, fisheye, std::move(f)});
  };
  add("null mem", -1, [](Calls &c) { c.null_mem = true; });
  add("null in", -1, [](Calls &c) { c.null_in = true; });
  add("null out", -1, [](Calls &c) { c.null_out = true; });
  add("null mcam_px", -1, [](Calls &c) { c.cali.in.mcam_px = nullptr; });
  add("null mcam_py", -1, [](Calls &c) { c.cali.in.mcam_py = nullptr; });
  add("null hcam_ax", -1, [](Calls &c) { c.cali.in.hcam_ax = nullptr; });
  add("null hcam_ay", -1, [](Calls &c) { c.cali.in.hcam_ay = nullptr; });
  // The capacity is 100 pairs. The arrays still hold their 100 entries here, so the refusal has to
  // come before a count of 101 or kMax is used to read them.
  for (int32_t n : {0, -1, kMin, 101, kMax})
    add("count " + std::to_string(n), -1, [n](Calls &c) { c.cali.in.count = n; });
  // The largest counts that are accepted. These rows are pinhole only because that set is checked
  // to hold 100 pairs, while the fisheye set is only checked for 12.
  for (int32_t n : {99, 100})
    add("count " + std::to_string(n), 1, [n](Calls &c) { c.cali.in.count = n; });
  for (int32_t s : {0, -1, kMin}) {
    add("width " + std::to_string(s), -1, [s](Calls &c) { c.cali.in.mimg_width = s; });
    add("height " + std::to_string(s), -1, [s](Calls &c) { c.cali.in.mimg_height = s; });
    add(
        "fisheye width " + std::to_string(s), -1, [s](Calls &c) { c.cali.in.mimg_width = s; },
        true);
  }
  // Here the bad size sits in the instance's settings while the call's record stays valid, so this
  // reaches a different check from the width and height rows above.
  v.push_back({"pinhole instance width 0", Job::Cali, -1, false, nullptr,
               [](KORAM_TRACK_FS_CONFIG &k) { k.mimg_width = 0; }});
  v.push_back({"pinhole instance height -1", Job::Cali, -1, false, nullptr,
               [](KORAM_TRACK_FS_CONFIG &k) { k.mimg_height = -1; }});
  v.push_back({"pinhole calibration picture 0 x 0", Job::Cali, -6101, false, nullptr,
               [](KORAM_TRACK_FS_CONFIG &k) { k.CW = k.CH = 0; }});
  // Degenerate point sets: the fit has nothing to go on.
  auto same_point = [](Calls &c) {
    for (int i = 1; i < 12; ++i) {
      c.cali.pairs.px[i] = c.cali.pairs.px[0];
      c.cali.pairs.py[i] = c.cali.pairs.py[0];
      c.cali.pairs.ax[i] = c.cali.pairs.ax[0];
      c.cali.pairs.ay[i] = c.cali.pairs.ay[0];
    }
  };
  // Height and tilt become constant while px and ax keep their spread, so the points lie on one
  // horizontal line.
  auto one_line = [](Calls &c) {
    for (int i = 0; i < 12; ++i) {
      c.cali.pairs.py[i] = 4096;
      c.cali.pairs.ay[i] = 300;
    }
  };
  // One pair, or one pair repeated, is fitted exactly and accepted (the
  // floor of 200 pixels keeps the focal lengths usable).
  add("pinhole one pair", 1, [](Calls &c) { c.cali.in.count = 1; });
  add("pinhole twelve equal pairs", 1, same_point);
  add("pinhole pairs on one line", -6101, one_line);
  add("pinhole huge coordinates", -6101, [](Calls &c) {
    // Neighbouring points are 2147483647 - (-2147483648) = 4294967295 apart, which does not fit in
    // 32 signed bits.
    for (int i = 0; i < 12; ++i) c.cali.pairs.px[i] = (i % 2) ? kMax : kMin;
  });
  // The direction-matrix fit never rejects: it delivers the least-squares
  // (or minimum-norm) matrix, which must be finite.
  auto huge = [](Calls &c) {
    for (int i = 0; i < 12; ++i) c.cali.pairs.px[i] = (i % 2) ? kMax : kMin;
  };
  // The pinhole fit rejects the last two of these inputs with -6101, here all four give 1. Status
  // 1 also sends the result through usable_result(), which checks the nine entries for NaN and
  // infinity.
  for (auto &[name, f] : std::vector<std::pair<std::string, std::function<void(Calls &)>>>{
           {"fisheye one pair", [](Calls &c) { c.cali.in.count = 1; }},
           {"fisheye twelve equal pairs", same_point},
           {"fisheye pairs on one line", one_line},
           {"fisheye huge coordinates", huge}})
    add(name, 1, f, true);
  v.push_back({"fisheye instance cr 0", Job::Cali, 1, true, nullptr,
               [](KORAM_TRACK_FS_CONFIG &k) { k.cr = 0; }});
  return v;
}

std::vector<Case> locate_cases() {
  std::vector<Case> v;
  auto add = [&v](std::string name, int32_t expect, std::function<void(Calls &)> f,
                  bool fisheye = false) {
    v.push_back({std::move(name), Job::Locate, expect, fisheye, std::move(f)});
  };
  for (bool fe : {false, true}) {
    const std::string m = fe ? "fisheye " : "pinhole ";
    add(
        m + "null mem", -1, [](Calls &c) { c.null_mem = true; }, fe);
    add(
        m + "null in", -1, [](Calls &c) { c.null_in = true; }, fe);
    add(
        m + "null out", -1, [](Calls &c) { c.null_out = true; }, fe);
    add(
        m + "null mat", -1, [](Calls &c) { c.loc.in.mat = nullptr; }, fe);
    const int32_t full = fe ? 72 : 24;
    for (int32_t s : {0, -1, kMin, full - 1})
      add(
          m + "mat_size " + std::to_string(s), -1, [s](Calls &c) { c.loc.in.mat_size = s; }, fe);
    for (int32_t s : {0, -1, kMin}) {
      add(
          m + "width " + std::to_string(s), -1, [s](Calls &c) { c.loc.in.mimg_width = s; }, fe);
      add(
          m + "height " + std::to_string(s), -1, [s](Calls &c) { c.loc.in.mimg_height = s; }, fe);
    }
    add(
        m + "left -1", -1, [](Calls &c) { c.loc.in.left = -1; }, fe);
    add(
        m + "top -1", -1, [](Calls &c) { c.loc.in.top = -1; }, fe);
    add(
        m + "right -1", -1, [](Calls &c) { c.loc.in.right = -1; }, fe);
    add(
        m + "bottom -32768", -1, [](Calls &c) { c.loc.in.bottom = -32768; }, fe);
    for (int32_t n : {101, kMax})
      add(
          m + "count " + std::to_string(n), -1,
          [n](Calls &c) {
            c.loc.pairs = pinhole_pairs();
            c.loc.wire();
            c.loc.in.count = n;
          },
          fe);
    for (int32_t n : {99, 100, 0, -1, kMin})
      add(
          m + "count " + std::to_string(n), 1,
          [n](Calls &c) {
            c.loc.pairs = pinhole_pairs();
            c.loc.wire();
            c.loc.in.count = n;
          },
          fe);
    for (int k = 0; k < 4; ++k)
      add(
          m + "null pair array " + std::to_string(k), -1,
          [k](Calls &c) {
            c.loc.pairs = pinhole_pairs();
            c.loc.wire();
            c.loc.in.count = 5;
            int32_t **a[4] = {&c.loc.in.mcam_px, &c.loc.in.mcam_py, &c.loc.in.hcam_ax,
                              &c.loc.in.hcam_ay};
            *a[k] = nullptr;
          },
          fe);
    add(
        m + "null arrays with count 0", 1,
        [](Calls &c) {
          c.loc.in.mcam_px = c.loc.in.mcam_py = c.loc.in.hcam_ax = c.loc.in.hcam_ay = nullptr;
        },
        fe);
    // Zoom requests and rectangles: no refusal, any value is a request.
    for (int32_t z : {0, -1, kMin, kMax})
      add(
          m + "zoom request " + std::to_string(z), 1,
          [z](Calls &c) {
            c.loc.in.left = 2000;
            c.loc.in.top = 3000;
            c.loc.in.right = 4000;
            c.loc.in.bottom = 5000;
            c.loc.in.PTZ_mul = z;
            c.loc.in.direc_mul = (z % 3 + 3) % 3;
          },
          fe);
    add(
        m + "inverted rectangle", 1,
        [](Calls &c) {
          c.loc.in.left = 5000;
          c.loc.in.right = 3000;
          c.loc.in.top = 6000;
          c.loc.in.bottom = 2000;
        },
        fe);
    add(
        m + "whole picture", 1,
        [](Calls &c) {
          c.loc.in.left = c.loc.in.top = 0;
          c.loc.in.right = c.loc.in.bottom = 8192;
          c.loc.in.direc_mul = 2;
        },
        fe);
  }
  add("pinhole result size 72", 1, [](Calls &c) {
    c.loc.mat.resize(72);
    c.loc.wire();
    c.loc.in.mat_size = 72;
  });
  add("pinhole fx 0", -1, [](Calls &c) { set_word(c.loc.mat, 0, 0); });
  add("pinhole fy 0", -1, [](Calls &c) { set_word(c.loc.mat, 1, 0); });
  add("pinhole extreme record", 1, [](Calls &c) {
    for (int k = 0; k < 6; ++k) set_word(c.loc.mat, k, (k % 2) ? kMin : kMax);
  });
  add("pinhole picture far outside", 1, [](Calls &c) {
    c.loc.in.left = c.loc.in.right = 32767;
    c.loc.in.top = c.loc.in.bottom = 32767;
  });
  v.push_back({"pinhole instance width 0", Job::Locate, -1, false, nullptr,
               [](KORAM_TRACK_FS_CONFIG &k) { k.mimg_width = 0; }});
  v.push_back({"pinhole instance height -1", Job::Locate, -1, false, nullptr,
               [](KORAM_TRACK_FS_CONFIG &k) { k.mimg_height = -1; }});
  v.push_back({"pinhole calibration picture 0 x 0", Job::Locate, 1, false, nullptr,
               [](KORAM_TRACK_FS_CONFIG &k) { k.CW = k.CH = 0; }});
  v.push_back({"pinhole dome picture 0", Job::Locate, 1, false, nullptr,
               [](KORAM_TRACK_FS_CONFIG &k) { k.himg_width = k.himg_height = 0; }});
  v.push_back({"pinhole field of view 0", Job::Locate, 1, false, nullptr,
               [](KORAM_TRACK_FS_CONFIG &k) { k.hfov = 0; }});
  for (int at : {0, 4, 8}) {
    add(
        "fisheye NaN at " + std::to_string(at), -1,
        [at](Calls &c) { set_doubles(c.loc, at, kNaN); }, true);
    add(
        "fisheye -inf at " + std::to_string(at), -1,
        [at](Calls &c) { set_doubles(c.loc, at, -kInf); }, true);
  }
  // Finite, but no direction matrix: far too large, or (nearly) zero.
  add(
      "fisheye huge matrix", -1,
      [](Calls &c) {
        for (int k = 0; k < 9; ++k) set_doubles(c.loc, k, (k % 2) ? -1e308 : 1e308);
      },
      true);
  for (double v : {0.0, 1e-3}) {
    add(
        "fisheye matrix of " + std::to_string(v), -1,
        [v](Calls &c) {
          for (int k = 0; k < 9; ++k) set_doubles(c.loc, k, k % 4 == 0 ? v : 0.0);
        },
        true);
  }
  add(
      "fisheye point outside the circle", -6201,
      [](Calls &c) {
        c.loc.in.left = c.loc.in.right = 8000;
        c.loc.in.top = c.loc.in.bottom = 100;
      },
      true);
  v.push_back({"fisheye instance cr 0", Job::Locate, -6201, true, nullptr,
               [](KORAM_TRACK_FS_CONFIG &k) { k.cr = 0; }});
  v.push_back({"fisheye instance cr 0, rectangle", Job::Locate, -6201, true,
               [](Calls &c) {
                 c.loc.in.left = 2000;
                 c.loc.in.right = 5000;
               },
               [](KORAM_TRACK_FS_CONFIG &k) { k.cr = 0; }});
  v.push_back({"fisheye instance width 0", Job::Locate, 1, true, nullptr,
               [](KORAM_TRACK_FS_CONFIG &k) { k.mimg_width = k.mimg_height = 0; }});
  return v;
}

std::vector<Case> track_cases() {
  std::vector<Case> v;
  auto add = [&v](std::string name, int32_t expect, std::function<void(Calls &)> f) {
    v.push_back({std::move(name), Job::Track, expect, false, std::move(f)});
  };
  add("null mem", -1, [](Calls &c) { c.null_mem = true; });
  add("null in", -1, [](Calls &c) { c.null_in = true; });
  add("null out", -1, [](Calls &c) { c.null_out = true; });
  add("null id", -1, [](Calls &c) { c.trk.in.id = nullptr; });
  add("null rect", -1, [](Calls &c) { c.trk.in.rect = nullptr; });
  add("null history", -1, [](Calls &c) { c.trk.in.history = nullptr; });
  add("null history, no length", 1, [](Calls &c) {
    c.trk.in.history = nullptr;
    c.trk.in.trk_len = 0;
  });
  add("null mat", -1, [](Calls &c) { c.trk.in.mat = nullptr; });
  for (int32_t s : {23, 0, -1, kMin})
    add("mat_size " + std::to_string(s), -1, [s](Calls &c) { c.trk.in.mat_size = s; });
  add("fx 0", -1, [](Calls &c) { set_word(c.trk.mat, 0, 0); });
  add("fy 0", -1, [](Calls &c) { set_word(c.trk.mat, 1, 0); });
  add("extreme record", 1, [](Calls &c) {
    for (int k = 0; k < 6; ++k) set_word(c.trk.mat, k, (k % 2) ? kMin : kMax);
  });
  for (int32_t n : {0, -1, kMin})
    add("num " + std::to_string(n), 0, [n](Calls &c) { c.trk.in.num = n; });
  for (int32_t n : {63, 64, 65, kMax}) {
    const int32_t expect = n <= 64 ? 1 : -1;
    add("num " + std::to_string(n), expect, [n](Calls &c) {
      c.trk = TrackCall(0, n > 65 ? 65 : n, 10);
      c.trk.in.num = n;
    });
  }
  // A count above the capacity is refused before anything past the
  // capacity is read, even the identifier that the opening trace shows.
  add("num 65, index 64, 64 identifiers", -1, [](Calls &c) {
    c.trk = TrackCall(0, 64, 10);
    c.trk.in.num = 65;
    c.trk.in.index = 64;
  });
  for (int32_t n : {29, 30, 31, 200, 0, -1, kMin})
    add("trk_len " + std::to_string(n), 1, [n](Calls &c) {
      c.trk = TrackCall(3, 1, n > 0 ? n : 0);
      c.trk.in.trk_len = n;
    });
  for (int32_t s : {0, -1, kMin}) {
    add("timg_width " + std::to_string(s), -1, [s](Calls &c) { c.trk.in.timg_width = s; });
    add("timg_height " + std::to_string(s), -1, [s](Calls &c) { c.trk.in.timg_height = s; });
  }
  for (int32_t i : {-1, 1, 64, kMax, kMin})
    add("index " + std::to_string(i), 1, [i](Calls &c) { c.trk.in.index = i; });
  add("index 63 of 64", 1, [](Calls &c) {
    c.trk = TrackCall(0, 64, 0);
    c.trk.in.index = 63;
  });
  for (int32_t z : {0, -1, kMin, kMax})
    add("dome zoom " + std::to_string(z), 1, [z](Calls &c) {
      c.trk.in.hcam_cur_mul = z;
      c.trk.in.spd_smooth = 1;
    });
  add("dome angles extreme", 1, [](Calls &c) {
    c.trk.in.hcam_cur_ax = kMin;
    c.trk.in.hcam_cur_ay = kMax;
    c.trk.in.spd_smooth = 1;
  });
  add("master picture 0", 1, [](Calls &c) { c.trk.in.mimg_width = c.trk.in.mimg_height = 0; });
  add("rectangles degenerate", 1, [](Calls &c) {
    c.trk = TrackCall(0, 3, 5);
    c.trk.rect[0] = {{0, 0}, {0, 0}};
    c.trk.rect[1] = {{900, 900}, {100, 100}};
    c.trk.rect[2] = {{-32768, -32768}, {32767, 32767}};
    for (auto &r : c.trk.history) r = {{32767, -32768}, {32767, -32768}};
  });
  add("identifiers repeated", 1, [](Calls &c) {
    c.trk = TrackCall(0, 4, 0);
    for (auto &i : c.trk.id) i = -1;
  });
  // A fisheye instance tracks with its nine doubles, refused as the
  // location refuses them.
  auto add_fs = [&v](std::string name, int32_t expect, std::function<void(Calls &)> f) {
    v.push_back({"fisheye " + std::move(name), Job::Track, expect, true, std::move(f)});
  };
  add_fs("result of 71 bytes", -1, [](Calls &c) { c.trk.in.mat_size = 71; });
  add_fs("pinhole record", -1, [](Calls &c) {
    c.trk.mat.assign(reinterpret_cast<const unsigned char *>(kCio),
                     reinterpret_cast<const unsigned char *>(kCio) + sizeof kCio);
    c.trk.in.mat_size = 24;
    c.trk.wire();
  });
  for (int at : {0, 4, 8}) {
    add_fs("NaN at " + std::to_string(at), -1,
           [at](Calls &c) { set_doubles(c.trk.mat, at, kNaN); });
    add_fs("+inf at " + std::to_string(at), -1,
           [at](Calls &c) { set_doubles(c.trk.mat, at, kInf); });
  }
  add_fs("huge matrix", -1, [](Calls &c) {
    for (int k = 0; k < 9; ++k) set_doubles(c.trk.mat, k, (k % 2) ? -1e308 : 1e308);
  });
  add_fs("zero matrix", -1, [](Calls &c) {
    for (int k = 0; k < 9; ++k) set_doubles(c.trk.mat, k, 0.0);
  });
  add_fs("object outside the circle", 1, [](Calls &c) {
    c.trk.rect[0] = {{1000, 10}, {1020, 40}};
    for (auto &r : c.trk.history) r = c.trk.rect[0];
  });
  v.push_back({"fisheye instance cr 0", Job::Track, 1, true, nullptr,
               [](KORAM_TRACK_FS_CONFIG &k) { k.cr = 0; }});
  v.push_back({"fisheye instance width 0", Job::Track, -1, true, nullptr,
               [](KORAM_TRACK_FS_CONFIG &k) { k.mimg_width = k.mimg_height = 0; }});
  v.push_back({"instance width 0", Job::Track, -1, false, nullptr,
               [](KORAM_TRACK_FS_CONFIG &k) { k.mimg_width = 0; }});
  v.push_back({"instance height -1", Job::Track, -1, false, nullptr,
               [](KORAM_TRACK_FS_CONFIG &k) { k.mimg_height = -1; }});
  v.push_back({"dome picture 0", Job::Track, 1, false, nullptr,
               [](KORAM_TRACK_FS_CONFIG &k) { k.himg_width = k.himg_height = 0; }});
  Case no_timg{"Init tracking picture 0", Job::Track, -1};
  no_timg.timg_width = 0;
  no_timg.after = Job::Locate;
  v.push_back(no_timg);
  return v;
}

// The pair sets are function-local statics, so the first SetUp builds them and later ones find
// them ready. Its capture is closed before the test body opens another; two captures of stdout
// cannot be open at once.
class BadInput : public testing::Test {
 protected:
  // The pairs come from locations with known results: make them before any
  // case can reject a calibration.
  void SetUp() override {
    testing::internal::CaptureStdout();
    (void)pinhole_pairs();
    (void)fisheye_pairs();
    testing::internal::GetCapturedStdout();
  }
};

TEST_F(BadInput, TheGeneratedPairsAreUsable) {
  // The calibration and location rows with counts of 99 and 100 read that many entries from this
  // set.
  EXPECT_EQ(pinhole_pairs().size(), 100);
  // Twelve is the default count of fisheye_cali(). The set can be shorter than 100, since points
  // that do not locate are left out and the attempts are limited.
  EXPECT_GE(fisheye_pairs().size(), 12);
}

TEST_F(BadInput, Calibration) {
  // Each row gets its own Host, so an instance upset by one row cannot affect the next, and a
  // failed expectation does not stop the rest of the table.
  for (const Case &c : cali_cases()) run_case(c);
}

TEST_F(BadInput, Location) {
  for (const Case &c : locate_cases()) run_case(c);
}

TEST_F(BadInput, Tracking) {
  for (const Case &c : track_cases()) run_case(c);
}

// Sizing, Init and the configuration calls: every pointer null in turn,
// picture sizes and zoom tables of zero or negative size. A refused Init on
// a working instance leaves it working and unchanged.
TEST_F(BadInput, SizingInitAndConfiguration) {
  testing::internal::CaptureStdout();
  Host h(false, 5);
  const KORAM_TRACK_FS_INIT_PARAM good = h.init();
  std::vector<std::pair<std::string, KORAM_TRACK_FS_INIT_PARAM>> bad;
  // Changes one field of a copy of the working parameters, so a refusal can be put down to that
  // field. The copies share the zoom table owned by `h`, which must outlive them.
  auto with = [&](std::string name, auto change) {
    KORAM_TRACK_FS_INIT_PARAM p = good;
    change(p);
    bad.emplace_back(std::move(name), p);
  };
  with("null zoom_list", [](auto &p) { p.zoom_list = nullptr; });
  for (int32_t v : {0, -1, kMin}) {
    with("zoom_list_size " + std::to_string(v), [v](auto &p) { p.zoom_list_size = v; });
    with("mimg_width " + std::to_string(v), [v](auto &p) { p.mimg_width = v; });
    with("mimg_height " + std::to_string(v), [v](auto &p) { p.mimg_height = v; });
  }
  Calls normal(false);
  // The reference output comes from this same instance before the refused calls, so it is compared
  // with itself and not with a fresh one.
  ASSERT_EQ(normal.run(Job::Locate, h.mem()), 1);
  const std::vector<unsigned char> expected = normal.outputs(Job::Locate, h.mem());
  for (const auto &[name, p] : bad) {
    SCOPED_TRACE(name);
    const KORAM_TRACK_FS_INIT_PARAM before = p;
    EXPECT_EQ(KORAM_TRACK_FS_CalMemSize(&p), -1);
    // Aimed at the block of the live instance: the parameters have to be checked before anything
    // in the block is written.
    EXPECT_EQ(KORAM_TRACK_FS_Init(h.mem(), &p), -1);
    EXPECT_EQ(std::memcmp(&p, &before, sizeof p), 0);
  }
  // Too large a zoom table for any block.
  KORAM_TRACK_FS_INIT_PARAM huge = good;
  // At 4 bytes an entry this table would take about 8 GiB, more than the int32_t size that is
  // returned can express. The real table stays short, so it must not be read on the strength of
  // this count.
  huge.zoom_list_size = kMax;
  EXPECT_EQ(KORAM_TRACK_FS_CalMemSize(&huge), -1);
  EXPECT_EQ(KORAM_TRACK_FS_Init(h.mem(), &huge), -1);
  EXPECT_EQ(KORAM_TRACK_FS_CalMemSize(nullptr), -1);
  EXPECT_EQ(KORAM_TRACK_FS_Init(nullptr, &good), -1);
  EXPECT_EQ(KORAM_TRACK_FS_Init(h.mem(), nullptr), -1);
  KORAM_TRACK_FS_CONFIG cfg = h.config();
  EXPECT_EQ(KORAM_TRACK_FS_SetConfig(nullptr, &cfg), -1);
  EXPECT_EQ(KORAM_TRACK_FS_SetConfig(h.mem(), nullptr), -1);
  EXPECT_EQ(KORAM_TRACK_FS_GetConfig(nullptr, &cfg), -1);
  EXPECT_EQ(KORAM_TRACK_FS_GetConfig(h.mem(), nullptr), -1);
  EXPECT_TRUE(h.intact());

  // The instance still gives what it gave before the refusals (a repeat
  // location advances only the call counter, which this one ignores).
  Calls again(false);
  EXPECT_EQ(again.run(Job::Locate, h.mem()), 1);
  EXPECT_EQ(again.outputs(Job::Locate, h.mem()), expected);
  EXPECT_TRUE(h.intact());
  testing::internal::GetCapturedStdout();
}

// Zoom tables a host may hand over: one entry, zeros, negatives, unsorted,
// repeated. Every job still runs, within the block.
TEST_F(BadInput, OddZoomTables) {
  const std::vector<std::vector<int32_t>> tables = {
      {10}, {0}, {0, 0, 0}, {-10, -20, -30}, {200, 10, 80, 30}, {kMax, kMin, 1}, {10, 10, 10, 10}};
  testing::internal::CaptureStdout();
  for (const auto &t : tables) {
    SCOPED_TRACE(testing::PrintToString(t));
    for (bool fe : {false, true}) {
      Host h(fe, 1, 352, 288, t);
      Calls c(fe);
      EXPECT_EQ(c.run(Job::Cali, h.mem()), 1);
      // With left 3000 and top 5000 from the default record, this spans 3000 by 2000 units.
      c.loc.in.right = 6000;  // a rectangle: the zoom comes from the table
      c.loc.in.bottom = 7000;
      for (int32_t d : {1, 2}) {
        c.loc.in.direc_mul = d;
        EXPECT_EQ(c.run(Job::Locate, h.mem()), 1);
      }
      c.loc.in.right = c.loc.in.left;  // a point: the tilt rule
      c.loc.in.bottom = c.loc.in.top;
      EXPECT_EQ(c.run(Job::Locate, h.mem()), 1);
      // TrackCall carries the 24-byte pinhole record, which a fisheye instance refuses.
      if (!fe) {
        for (int f = 0; f < 12; ++f) {
          // The history grows with the frame, from none at frame 0 to 11 rectangles at frame 11,
          // while smoothing alternates. The dome zoom is the table's first entry, so it can be 0,
          // negative or kMax.
          TrackCall trk(f, 1, f);
          trk.in.hcam_cur_mul = t[0];
          trk.in.spd_smooth = f % 2;
          EXPECT_EQ(trk.run(h.mem()), 1);
        }
      }
      EXPECT_TRUE(h.intact());
    }
  }
  testing::internal::GetCapturedStdout();
}

// A host that hands the calibration result straight back, without the copy
// it should make first: the pointer leads into the workspace that the next
// call carves again, the pinhole record's own block. The location reads it
// before anything overwrites it and gives what the copy gives.
TEST_F(BadInput, ResultPointerHandedStraightBack) {
  testing::internal::CaptureStdout();
  Host h(false, 2);
  CaliCall cali = pinhole_cali(12);
  ASSERT_EQ(cali.run(h.mem()), 1);
  // Has to be taken before the first location, which may overwrite the workspace that the result
  // lies in.
  const std::vector<unsigned char> copy = cali.result();
  LocateCall direct = pinhole_locate(2500, 5500);
  // Replaces the pointer to the call's own buffer. The size needs no change, because that buffer
  // held a pinhole record of the same 24 bytes; calling wire() after this would undo it.
  direct.in.mat = cali.out.mat;
  // Must be the first call after the calibration. If the copied location ran before it, the
  // pointer could lead to overwritten bytes.
  const int32_t st_direct = direct.run(h.mem());
  LocateCall copied(copy.data(), copy.size(), 2500, 5500);
  const int32_t st_copied = copied.run(h.mem());
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(st_direct, 1);
  EXPECT_EQ(st_copied, 1);
  EXPECT_EQ(std::memcmp(&direct.out, &copied.out, sizeof direct.out), 0);
  EXPECT_TRUE(h.intact());
}

}  // namespace
