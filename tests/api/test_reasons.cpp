// The reasons of refusals (KORAM_TRACK_FS_LastError): every refusal and
// rejection of every exported function, driven through the interface, with
// its status, its code and its exact text, and where the reason is kept
// (the instance's slot, or the thread's for calls that name no instance).
//
// Before each case both slots hold an unrelated reason, so that a case
// passes only when its own call wrote the reason it checks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "api/api_fixture.h"
#include "api/scene_host.h"
#include "koram_track_fs.h"

using namespace zelt_test;

namespace {

constexpr int32_t kNull = KORAM_TRACK_FS_REASON_NULL;
constexpr int32_t kNoInstance = KORAM_TRACK_FS_REASON_NO_INSTANCE;
constexpr int32_t kBusy = KORAM_TRACK_FS_REASON_BUSY;
constexpr int32_t kRange = KORAM_TRACK_FS_REASON_RANGE;
constexpr int32_t kSetting = KORAM_TRACK_FS_REASON_SETTING;
constexpr int32_t kResult = KORAM_TRACK_FS_REASON_RESULT;
constexpr int32_t kFallback = KORAM_TRACK_FS_REASON_FALLBACK;

struct Reason {
  int32_t code;
  std::string text;
};

Reason last_error(const void *mem) {
  char text[KORAM_TRACK_FS_REASON_TEXT_MAX];
  std::memset(text, 'x', sizeof text);
  const int32_t code = KORAM_TRACK_FS_LastError(mem, text, int32_t(sizeof text));
  return {code, text};
}

// One refusal: the call, the status it returns, the block whose reason it
// sets (null: the thread's), and that reason.
struct Case {
  const char *name;
  std::function<int32_t()> call;
  int32_t status;
  void *slot;
  int32_t code;
  std::string text;
};

// Unrelated reasons in the thread's slot and in an instance's.
void prime(void *mem) {
  captured([&] {
    KORAM_TRACK_FS_CalMemSize(nullptr);
    if (mem != nullptr) KORAM_TRACK_FS_SetCaliModel(mem, 99);
  });
}

void run_cases(const std::vector<Case> &cases) {
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    prime(c.slot);
    int32_t status = 0;
    captured([&] { status = c.call(); });
    EXPECT_EQ(status, c.status);
    const Reason r = last_error(c.slot);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.text, c.text);
    EXPECT_LT(r.text.size(), size_t(KORAM_TRACK_FS_REASON_TEXT_MAX));
  }
}

// A fisheye instance of 1920 x 1080 with its lens circle centred, radius
// 540 pixels.
void make_fisheye(Instance &inst) {
  KORAM_TRACK_FS_CONFIG c = inst.config();
  c.mcam_type = KORAM_TRACK_FS_MCAM_FISHEYE;
  c.cx = c.cy = c.cr = 4096;
  inst.set_config(c);
}

// Runs `outer` on an instance whose trace callback makes `inner` (once) on
// the same instance; returns what `inner` returned.
int32_t from_callback(void *mem, const std::function<void()> &outer,
                      const std::function<int32_t()> &inner) {
  struct Ctx {
    const std::function<int32_t()> *inner;
    int32_t status;
    bool done;
  } ctx{&inner, 0, false};
  KORAM_TRACK_FS_TRACE t{};
  t.line_fn = [](void *user, const char *, int32_t) {
    auto *c = static_cast<Ctx *>(user);
    if (c->done) return;
    c->done = true;
    c->status = (*c->inner)();
  };
  t.user = &ctx;
  t.flags = KORAM_TRACK_FS_TRACE_NO_FILES;
  EXPECT_EQ(KORAM_TRACK_FS_SetTrace(mem, &t), 1);
  outer();
  KORAM_TRACK_FS_TRACE plain{};
  EXPECT_EQ(KORAM_TRACK_FS_SetTrace(mem, &plain), 1);
  EXPECT_TRUE(ctx.done);
  return ctx.status;
}

// A refused GetConfig prints a line, which reaches the callback.
void refused_get_config(void *mem) {
  KORAM_TRACK_FS_GetConfig(mem, nullptr);
}

// ------------------------------------------------------------ inputs

struct CaliIn {
  int32_t px[101], py[101], ax[101], ay[101];
  KORAM_TRACK_FS_CALI_IN in{};
  KORAM_TRACK_FS_CALI_OUT out{};
  CaliIn() {
    for (int i = 0; i < 101; ++i) {
      px[i] = 1000 + 60 * i;
      py[i] = 1500 + 50 * (i % 7);
      ax[i] = 1000 + i;
      ay[i] = 300;
    }
    in.count = 4;
    in.mcam_px = px;
    in.mcam_py = py;
    in.hcam_ax = ax;
    in.hcam_ay = ay;
    in.mimg_width = 1920;
    in.mimg_height = 1080;
  }
  int32_t run(void *mem) { return KORAM_TRACK_FS_Cali(mem, &in, &out); }
};

const int32_t kCioGood[6] = {12000, 12000, 640, 480, 1800, 300};

struct LocIn {
  KORAM_TRACK_FS_LOCATE_IN in{};
  KORAM_TRACK_FS_LOCATE_OUT out{};
  std::vector<int32_t> px, py, ax, ay;
  explicit LocIn(const void *mat = kCioGood, int32_t size = 24) {
    in.mat = mat;
    in.mat_size = size;
    in.left = in.right = 4096;
    in.top = in.bottom = 4096;
    in.mimg_width = 1920;
    in.mimg_height = 1080;
    in.PTZ_mul = 1;
    in.direc_mul = 1;
  }
  // Calibration pairs for the interpolation fallback.
  void pairs(std::vector<int32_t> x, std::vector<int32_t> y, std::vector<int32_t> a,
             std::vector<int32_t> t) {
    px = std::move(x), py = std::move(y), ax = std::move(a), ay = std::move(t);
    in.count = int32_t(px.size());
    in.mcam_px = px.data();
    in.mcam_py = py.data();
    in.hcam_ax = ax.data();
    in.hcam_ay = ay.data();
  }
  int32_t run(void *mem) { return KORAM_TRACK_FS_Locate(mem, &in, &out); }
};

struct TrackIn {
  int32_t ids[65];
  KORAM_TRACK_FS_RECT rects[65];
  KORAM_TRACK_FS_RECT hist[3];
  KORAM_TRACK_FS_TRACK_IN in{};
  KORAM_TRACK_FS_TRACK_OUT out{};
  explicit TrackIn(const void *mat = kCioGood, int32_t size = 24) {
    for (int i = 0; i < 65; ++i) {
      ids[i] = i + 1;
      rects[i] = {{100, 200}, {150, 300}};
    }
    for (auto &h : hist) h = {{100, 200}, {150, 300}};
    in.mimg_width = 1920;
    in.mimg_height = 1080;
    in.timg_width = 352;
    in.timg_height = 288;
    in.mat = mat;
    in.mat_size = size;
    in.num = 1;
    in.id = ids;
    in.rect = rects;
    in.trk_len = 3;
    in.history = hist;
    in.hcam_cur_mul = 10;
  }
  int32_t run(void *mem) { return KORAM_TRACK_FS_tracking(mem, &in, &out); }
};

// An instance whose block was initialised and then copied elsewhere: no
// instance at the copy's address.
struct Moved {
  std::vector<unsigned char> block = std::vector<unsigned char>(1024);
  unsigned char *at = nullptr;
  explicit Moved(const Instance &inst) {
    at = reinterpret_cast<unsigned char *>((reinterpret_cast<uintptr_t>(block.data()) + 15) &
                                           ~uintptr_t{15});
    unpoison(inst.mem(), 336);  // the red-zone builds poison the record's unused tail
    std::memcpy(at, inst.mem(), 336);  // the instance record
  }
  void *mem() { return at; }
};

const char *kNotInstance = ": mem is not an instance (no Init at this address)";

std::string not_instance(const char *fn) {
  return std::string(fn) + kNotInstance;
}

// ------------------------------------------------------------ the cases

TEST(Reasons, CalMemSizeAndInit) {
  std::vector<int32_t> zoom = default_zoom_list();
  auto param = [&](auto edit) {
    auto p = std::make_shared<KORAM_TRACK_FS_INIT_PARAM>(init_param(zoom));
    edit(*p);
    return p;
  };
  auto calmem = [](std::shared_ptr<KORAM_TRACK_FS_INIT_PARAM> p) {
    return [p] { return KORAM_TRACK_FS_CalMemSize(p.get()); };
  };
  Instance inst;
  std::vector<unsigned char> fresh(size_t(inst.size()));
  auto init = [](void *mem, std::shared_ptr<KORAM_TRACK_FS_INIT_PARAM> p) {
    return [mem, p] { return KORAM_TRACK_FS_Init(mem, p.get()); };
  };
  const auto zero_width = param([](auto &p) { p.mimg_width = 0; });
  const auto no_list = param([](auto &p) { p.zoom_list = nullptr; });
  const auto huge_list = param([](auto &p) { p.zoom_list_size = 600000000; });
  const char *too_large = ": zoom_list_size 600000000 is too large: the block's size would not "
                          "fit an int32";
  run_cases({
      {"CalMemSize null", [] { return KORAM_TRACK_FS_CalMemSize(nullptr); }, -1, nullptr, kNull,
       "CalMemSize: param is null"},
      {"CalMemSize width", calmem(zero_width), -1, nullptr, kRange,
       "CalMemSize: mimg_width 0 is below 1"},
      {"CalMemSize height", calmem(param([](auto &p) { p.mimg_height = -3; })), -1, nullptr,
       kRange, "CalMemSize: mimg_height -3 is below 1"},
      {"CalMemSize list", calmem(no_list), -1, nullptr, kNull, "CalMemSize: zoom_list is null"},
      {"CalMemSize list size", calmem(param([](auto &p) { p.zoom_list_size = 0; })), -1, nullptr,
       kRange, "CalMemSize: zoom_list_size 0 is below 1"},
      {"CalMemSize huge list", calmem(huge_list), -1, nullptr, kRange,
       std::string("CalMemSize") + too_large},
      {"Init null mem", init(nullptr, zero_width), -1, nullptr, kNull, "Init: mem is null"},
      {"Init null param", [&] { return KORAM_TRACK_FS_Init(fresh.data(), nullptr); }, -1, nullptr,
       kNull, "Init: param is null"},
      {"Init fresh block", init(fresh.data(), zero_width), -1, nullptr, kRange,
       "Init: mimg_width 0 is below 1"},
      // On a live instance the refusal is the instance's (which it leaves).
      {"Init live block", init(inst.mem(), no_list), -1, inst.mem(), kNull,
       "Init: zoom_list is null"},
      {"Init huge list", init(inst.mem(), huge_list), -1, inst.mem(), kRange,
       std::string("Init") + too_large},
      {"Init from a callback",
       [&] {
         return from_callback(inst.mem(), [&] { refused_get_config(inst.mem()); },
                              init(inst.mem(), param([](auto &) {})));
       },
       -1, nullptr, kBusy,
       "Init: the instance is in a call already (this call came from its trace callback)"},
  });
  unpoison(fresh.data(), fresh.size());
}

TEST(Reasons, SetConfigGetConfigSetTraceSetCaliModel) {
  Instance inst;
  Moved moved(inst);
  KORAM_TRACK_FS_CONFIG cfg = inst.config();
  auto trace = [&](auto edit) {
    return [&, edit] {
      KORAM_TRACK_FS_TRACE t{};
      std::string folder(1001, 'f');
      edit(t, folder);
      return KORAM_TRACK_FS_SetTrace(inst.mem(), &t);
    };
  };
  const char *busy = ": the instance is in a call already (this call came from its trace callback)";
  run_cases({
      {"SetConfig null mem", [&] { return KORAM_TRACK_FS_SetConfig(nullptr, &cfg); }, -1, nullptr,
       kNull, "SetConfig: mem is null"},
      {"SetConfig moved", [&] { return KORAM_TRACK_FS_SetConfig(moved.mem(), &cfg); }, -1,
       nullptr, kNoInstance, not_instance("SetConfig")},
      {"SetConfig null cfg", [&] { return KORAM_TRACK_FS_SetConfig(inst.mem(), nullptr); }, -1,
       inst.mem(), kNull, "SetConfig: cfg is null"},
      {"SetConfig from a callback",
       [&] {
         return from_callback(inst.mem(), [&] { refused_get_config(inst.mem()); },
                              [&] { return KORAM_TRACK_FS_SetConfig(inst.mem(), &cfg); });
       },
       -1, nullptr, kBusy, std::string("SetConfig") + busy},
      {"GetConfig null mem", [&] { return KORAM_TRACK_FS_GetConfig(nullptr, &cfg); }, -1, nullptr,
       kNull, "GetConfig: mem is null"},
      {"GetConfig moved", [&] { return KORAM_TRACK_FS_GetConfig(moved.mem(), &cfg); }, -1,
       nullptr, kNoInstance, not_instance("GetConfig")},
      {"GetConfig null cfg", [&] { return KORAM_TRACK_FS_GetConfig(inst.mem(), nullptr); }, -1,
       inst.mem(), kNull, "GetConfig: cfg is null"},
      {"GetConfig from a callback",
       [&] {
         return from_callback(inst.mem(), [&] { refused_get_config(inst.mem()); },
                              [&] { return KORAM_TRACK_FS_GetConfig(inst.mem(), &cfg); });
       },
       -1, nullptr, kBusy, std::string("GetConfig") + busy},
      {"SetTrace moved",
       [&] {
         KORAM_TRACK_FS_TRACE t{};
         return KORAM_TRACK_FS_SetTrace(moved.mem(), &t);
       },
       -1, nullptr, kNoInstance, not_instance("SetTrace")},
      {"SetTrace null", [&] { return KORAM_TRACK_FS_SetTrace(inst.mem(), nullptr); }, -1,
       inst.mem(), kNull, "SetTrace: trace is null"},
      {"SetTrace null default", [&] { return KORAM_TRACK_FS_SetTrace(nullptr, nullptr); }, -1,
       nullptr, kNull, "SetTrace: trace is null"},
      {"SetTrace encoding", trace([](auto &t, auto &) { t.encoding = 7; }), -1, inst.mem(), kRange,
       "SetTrace: encoding 7 is neither 0 (GBK) nor 1 (UTF-8)"},
      {"SetTrace flags", trace([](auto &t, auto &) { t.flags = 4; }), -1, inst.mem(), kRange,
       "SetTrace: flags 4 has bits other than 1 (no lines) and 2 (no files)"},
      {"SetTrace empty folder", trace([](auto &t, auto &) { t.folder = ""; }), -1, inst.mem(),
       kRange, "SetTrace: folder is empty"},
      {"SetTrace long folder", trace([](auto &t, auto &f) { t.folder = f.c_str(); }), -1,
       inst.mem(), kRange, "SetTrace: folder is longer than 1000 bytes"},
      {"SetTrace from a callback",
       [&] {
         KORAM_TRACK_FS_TRACE t{};
         return from_callback(inst.mem(), [&] { refused_get_config(inst.mem()); },
                              [&] { return KORAM_TRACK_FS_SetTrace(inst.mem(), &t); });
       },
       -1, nullptr, kBusy, std::string("SetTrace") + busy},
      {"SetCaliModel null", [] { return KORAM_TRACK_FS_SetCaliModel(nullptr, 0); }, -1, nullptr,
       kNull, "SetCaliModel: mem is null"},
      {"SetCaliModel moved", [&] { return KORAM_TRACK_FS_SetCaliModel(moved.mem(), 0); }, -1,
       nullptr, kNoInstance, not_instance("SetCaliModel")},
      {"SetCaliModel model", [&] { return KORAM_TRACK_FS_SetCaliModel(inst.mem(), -2); }, -1,
       inst.mem(), kRange, "SetCaliModel: model -2 is neither 0 (colocated) nor 1 (ground plane)"},
  });
}

TEST(Reasons, Cali) {
  Instance inst;
  Moved moved(inst);
  Instance no_picture;
  KORAM_TRACK_FS_CONFIG c = no_picture.config();
  c.mimg_height = 0;
  no_picture.set_config(c);
  auto cali = [&](void *mem, auto edit) {
    auto d = std::make_shared<CaliIn>();
    edit(*d);
    return [mem, d] { return d->run(mem); };
  };
  auto on = [&](auto edit) { return cali(inst.mem(), edit); };
  CaliIn good;
  KORAM_TRACK_FS_CALI_OUT out{};
  // The colocated fit rejects a dome 1 m away from the master camera.
  const Scene far = Scene::pinhole_at({1, 0, 0});
  SceneHost h(far);
  run_cases({
      {"null mem", cali(nullptr, [](auto &) {}), -1, nullptr, kNull, "Cali: mem is null"},
      {"null in", [&] { return KORAM_TRACK_FS_Cali(inst.mem(), nullptr, &out); }, -1, inst.mem(),
       kNull, "Cali: in is null"},
      {"null out", [&] { return KORAM_TRACK_FS_Cali(inst.mem(), &good.in, nullptr); }, -1,
       inst.mem(), kNull, "Cali: out is null"},
      {"moved", cali(moved.mem(), [](auto &) {}), -1, nullptr, kNoInstance, not_instance("Cali")},
      {"width", on([](auto &d) { d.in.mimg_width = 0; }), -1, inst.mem(), kRange,
       "Cali: mimg_width 0 is below 1"},
      {"height", on([](auto &d) { d.in.mimg_height = -5; }), -1, inst.mem(), kRange,
       "Cali: mimg_height -5 is below 1"},
      {"no pairs", on([](auto &d) { d.in.count = 0; }), -1, inst.mem(), kRange,
       "Cali: count 0 is below 1"},
      {"too many pairs", on([](auto &d) { d.in.count = 101; }), -1, inst.mem(), kRange,
       "Cali: count 101 is above 100"},
      {"px", on([](auto &d) { d.in.mcam_px = nullptr; }), -1, inst.mem(), kNull,
       "Cali: mcam_px is null"},
      {"py", on([](auto &d) { d.in.mcam_py = nullptr; }), -1, inst.mem(), kNull,
       "Cali: mcam_py is null"},
      {"ax", on([](auto &d) { d.in.hcam_ax = nullptr; }), -1, inst.mem(), kNull,
       "Cali: hcam_ax is null"},
      {"ay", on([](auto &d) { d.in.hcam_ay = nullptr; }), -1, inst.mem(), kNull,
       "Cali: hcam_ay is null"},
      {"instance picture", cali(no_picture.mem(), [](auto &) {}), -1, no_picture.mem(), kSetting,
       "Cali: the instance's master picture, 1920 x 0, is not above 0 (an ordinary lens rescales "
       "by it)"},
      {"from a callback",
       [&] {
         return from_callback(inst.mem(), [&] { refused_get_config(inst.mem()); },
                              [&] { return good.run(inst.mem()); });
       },
       -1, nullptr, kBusy,
       "Cali: the instance is in a call already (this call came from its trace callback)"},
      {"rejected", [&] { return h.cali(scene_pairs(far), &out); }, KORAM_TRACK_FS_ERR_CALI,
       h.mem(), KORAM_TRACK_FS_REASON_REJECTED,
       "Cali: the ordinary-lens fit is rejected: its summed residuals, 506 pixels, exceed 100"},
  });
}

TEST(Reasons, CaliOfTheGroundPlane) {
  for (bool fisheye : {true, false}) {
    SCOPED_TRACE(fisheye);
    const Scene s = fisheye ? Scene::fisheye_at({1, 0, 0}) : Scene::pinhole_at({1, 0, 0});
    SceneHost h(s);
    ASSERT_EQ(KORAM_TRACK_FS_SetCaliModel(h.mem(), KORAM_TRACK_FS_CALI_GROUND_PLANE), 1);
    const std::vector<ScenePair> all = scene_pairs(s);
    auto with = [&](auto edit) {
      auto v = std::make_shared<std::vector<ScenePair>>(all);
      edit(*v);
      return [&h, v] {
        KORAM_TRACK_FS_CALI_OUT out{};
        return h.cali(*v, &out);
      };
    };
    const char *none = "Cali: the pairs determine no ground plane: ";
    const int32_t plane = KORAM_TRACK_FS_ERR_CALI_PLANE, no_plane = KORAM_TRACK_FS_REASON_NO_PLANE;
    const int32_t residual = KORAM_TRACK_FS_ERR_CALI_RESIDUAL;
    const int32_t residuals = KORAM_TRACK_FS_REASON_RESIDUALS;
    std::vector<Case> cases = {
        {"three pairs", with([](auto &v) { v.resize(3); }), plane, h.mem(), no_plane,
         std::string(none) + "count 3 is below 4"},
        {"a pair twice", with([](auto &v) { v.resize(4), v[3] = v[0]; }), plane, h.mem(),
         no_plane, std::string(none) + "fewer than 4 distinct master points"},
        {"on one line",
         with([&](auto &v) {
           v.assign(8, all[0]);
           for (int k = 0; k < 8; ++k) v[size_t(k)].pos.x += 20 * k;
         }),
         plane, h.mem(), no_plane,
         std::string(none) + "the points lie on or near one line, or too few lie off it"},
        {"every tilt 0",
         with([](auto &v) {
           for (auto &p : v) p.agl.y = 0;
         }),
         plane, h.mem(), no_plane, std::string(none) + "the fitted matrix is singular"},
        {"two pairs swapped", with([](auto &v) { std::swap(v[2].agl, v[7].agl); }), residual,
         h.mem(), residuals,
         fisheye ? "Cali: the ground-plane fit's rms pointing error 20.63 deg is above 0.75"
                 : "Cali: the ground-plane fit's rms pointing error 3.80 deg is above 0.75"},
        {"one tilt 3 degrees off", with([](auto &v) { v[5].agl.y += 30; }), residual, h.mem(),
         residuals,
         fisheye ? "Cali: the ground-plane fit's pointing error at pair 5, 2.27 deg, is above 2.00"
                 : "Cali: the ground-plane fit's pointing error at pair 5, 2.26 deg, is above "
                   "2.00"},
    };
    if (fisheye) {
      // Pans and tilts that no plane in front of the master camera explains.
      cases.push_back({"no plane in front",
                       with([&](auto &v) {
                         v = {{{1024, 1324}, {2139, 604}, {}},
                              {{1234, 1532}, {408, 440}, {}},
                              {{1590, 1590}, {2819, 169}, {}},
                              {{1236, 1236}, {2401, 39}, {}}};
                       }),
                       plane, h.mem(), no_plane,
                       std::string(none) +
                           "no plane lies in front of the master camera for every pair"});
    } else {
      // The ordinary lens's ground-plane fit needs the calibration picture.
      cases.push_back({"no calibration picture",
                       [&] {
                         KORAM_TRACK_FS_CONFIG cfg{};
                         KORAM_TRACK_FS_GetConfig(h.mem(), &cfg);
                         cfg.cx = cfg.cy = cfg.cr = 0;
                         cfg.CW = 0;
                         KORAM_TRACK_FS_SetConfig(h.mem(), &cfg);
                         KORAM_TRACK_FS_CALI_OUT out{};
                         return h.cali(all, &out);
                       },
                       KORAM_TRACK_FS_ERR_CALI, h.mem(), kSetting,
                       "Cali: the instance's calibration picture CW x CH, 0 x 960, is not above "
                       "0"});
    }
    run_cases(cases);
  }
}

TEST(Reasons, Locate) {
  Instance inst, fish, no_picture;
  make_fisheye(fish);
  Moved moved(inst);
  KORAM_TRACK_FS_CONFIG c = no_picture.config();
  c.mimg_width = -4;
  no_picture.set_config(c);
  auto loc = [&](void *mem, auto edit, const void *mat = kCioGood, int32_t size = 24) {
    auto d = std::make_shared<LocIn>(mat, size);
    edit(*d);
    return [mem, d] { return d->run(mem); };
  };
  auto on = [&](auto edit) { return loc(inst.mem(), edit); };
  const int32_t no_fx[6] = {0, 12000, 640, 480, 1800, 300};
  const int32_t no_fy[6] = {12000, 0, 640, 480, 1800, 300};
  const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  double nan_entry[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  nan_entry[4] = std::numeric_limits<double>::quiet_NaN();
  const double tiny[9] = {0.001, 0, 0, 0, 0.001, 0, 0, 0, 0.001};
  const double huge[9] = {1e300, 0, 0, 0, 1, 0, 0, 0, 1};
  auto fe = [&](const double *m, auto edit) { return loc(fish.mem(), edit, m, 72); };
  auto none = [](auto &) {};
  LocIn d;
  run_cases({
      {"null mem", loc(nullptr, none), -1, nullptr, kNull, "Locate: mem is null"},
      {"null in", [&] { return KORAM_TRACK_FS_Locate(inst.mem(), nullptr, &d.out); }, -1,
       inst.mem(), kNull, "Locate: in is null"},
      {"null out", [&] { return KORAM_TRACK_FS_Locate(inst.mem(), &d.in, nullptr); }, -1,
       inst.mem(), kNull, "Locate: out is null"},
      {"moved", loc(moved.mem(), none), -1, nullptr, kNoInstance, not_instance("Locate")},
      {"instance picture", loc(no_picture.mem(), none), -1, no_picture.mem(), kSetting,
       "Locate: the instance's master picture, -4 x 1080, is not above 0 (an ordinary lens "
       "rescales by it)"},
      {"null mat", on([](auto &d) { d.in.mat = nullptr; }), -1, inst.mem(), kNull,
       "Locate: mat is null"},
      {"short record", on([](auto &d) { d.in.mat_size = 23; }), -1, inst.mem(), kResult,
       "Locate: mat_size 23 is below 24, the size of an ordinary-lens result"},
      {"short matrix", fe(identity, [](auto &d) { d.in.mat_size = 24; }), -1, fish.mem(),
       kResult, "Locate: mat_size 24 is below 72, the size of a fisheye result"},
      {"width", on([](auto &d) { d.in.mimg_width = 0; }), -1, inst.mem(), kRange,
       "Locate: mimg_width 0 is below 1"},
      {"height", on([](auto &d) { d.in.mimg_height = -1; }), -1, inst.mem(), kRange,
       "Locate: mimg_height -1 is below 1"},
      {"left", on([](auto &d) { d.in.left = -1; }), -1, inst.mem(), kRange,
       "Locate: left -1 is below 0"},
      {"top", on([](auto &d) { d.in.top = -2; }), -1, inst.mem(), kRange,
       "Locate: top -2 is below 0"},
      {"right", on([](auto &d) { d.in.right = -3; }), -1, inst.mem(), kRange,
       "Locate: right -3 is below 0"},
      {"bottom", on([](auto &d) { d.in.bottom = -32768; }), -1, inst.mem(), kRange,
       "Locate: bottom -32768 is below 0"},
      {"count", on([](auto &d) { d.in.count = 150; }), -1, inst.mem(), kRange,
       "Locate: count 150 is above 100"},
      {"px", on([](auto &d) { d.in.count = 2; }), -1, inst.mem(), kNull,
       "Locate: mcam_px is null with count 2"},
      {"py",
       on([](auto &d) {
         d.pairs({1, 2}, {1, 2}, {1, 2}, {1, 2});
         d.in.mcam_py = nullptr;
       }),
       -1, inst.mem(), kNull, "Locate: mcam_py is null with count 2"},
      {"ax",
       on([](auto &d) {
         d.pairs({1}, {1}, {1}, {1});
         d.in.hcam_ax = nullptr;
       }),
       -1, inst.mem(), kNull, "Locate: hcam_ax is null with count 1"},
      {"ay",
       on([](auto &d) {
         d.pairs({1}, {1}, {1}, {1});
         d.in.hcam_ay = nullptr;
       }),
       -1, inst.mem(), kNull, "Locate: hcam_ay is null with count 1"},
      {"fx 0", loc(inst.mem(), none, no_fx), -1, inst.mem(), kResult,
       "Locate: the camera record's fx is 0"},
      {"fy 0", loc(inst.mem(), none, no_fy), -1, inst.mem(), kResult,
       "Locate: the camera record's fy is 0"},
      {"matrix NaN", fe(nan_entry, none), -1, fish.mem(), kResult,
       "Locate: the fisheye matrix's entry 4 is not finite"},
      {"matrix tiny", fe(tiny, none), -1, fish.mem(), kResult,
       "Locate: the fisheye matrix's root-sum-square 0.001732 is below 1/256 (a rotation's is "
       "1.73)"},
      {"matrix huge", fe(huge, none), -1, fish.mem(), kResult,
       "Locate: the fisheye matrix's root-sum-square is above 2^60 (a rotation's is 1.73)"},
      {"outside the lens", fe(identity, [](auto &d) { d.in.left = d.in.right = d.in.top = d.in.bottom = 0; }),
       KORAM_TRACK_FS_ERR_LOCATE, fish.mem(), KORAM_TRACK_FS_REASON_OUTSIDE_LENS,
       "Locate: the centre (0, 0) lies outside the lens circle (960, 540) of radius 540, pixels"},
      {"from a callback",
       [&] {
         return from_callback(inst.mem(), [&] { refused_get_config(inst.mem()); },
                              [&] { return d.run(inst.mem()); });
       },
       -1, nullptr, kBusy,
       "Locate: the instance is in a call already (this call came from its trace callback)"},
  });
}

TEST(Reasons, LocateAfterARejectedCalibration) {
  // The colocated fit rejects a dome 1 m away from the master camera.
  const Scene far = Scene::pinhole_at({1, 0, 0});
  SceneHost inst(far);
  KORAM_TRACK_FS_CALI_OUT out{};
  captured([&] { ASSERT_EQ(inst.cali(scene_pairs(far), &out), KORAM_TRACK_FS_ERR_CALI); });
  auto with = [&](std::vector<int32_t> x, std::vector<int32_t> y, std::vector<int32_t> a,
                  std::vector<int32_t> t) {
    auto d = std::make_shared<LocIn>();
    d->pairs(std::move(x), std::move(y), std::move(a), std::move(t));
    return [&inst, d] { return d->run(inst.mem()); };
  };
  const std::string fb = "Locate: the interpolation after a rejected calibration ";
  run_cases({
      {"no pairs", with({}, {}, {}, {}), -1, inst.mem(), kFallback,
       fb + "has no pairs to span a box (count 0)"},
      {"one x", with({3000, 3000}, {1000, 7000}, {100, 200}, {100, 300}), -1, inst.mem(), kFallback,
       fb + "has pairs that all share one x (3000)"},
      {"one y", with({1000, 7000}, {5000, 5000}, {200, 100}, {100, 300}), -1, inst.mem(),
       kFallback, fb + "has pairs that all share one y (5000)"},
      {"pans", with({1000, 7000}, {1000, 7000}, {100, 200}, {100, 300}), -1, inst.mem(), kFallback,
       fb + "needs pans falling toward +x: pan 100 at the left edge is below 200 at the right"},
      {"tilts", with({1000, 7000}, {1000, 7000}, {200, 100}, {300, 100}), -1, inst.mem(),
       kFallback,
       fb + "needs tilts growing toward +y: tilt 300 at the top is above 100 at the bottom"},
  });
}

TEST(Reasons, LocateAndTrackingWithAGroundPlaneResult) {
  for (bool fisheye : {true, false}) {
    SCOPED_TRACE(fisheye);
    const Scene s = fisheye ? Scene::fisheye_at({1, 0, 0}) : Scene::pinhole_at({1, 0, 0});
    const Scene s2 = fisheye ? Scene::pinhole_at({1, 0, 0}) : Scene::fisheye_at({1, 0, 0});
    SceneHost h(s), h2(s2);
    auto record = [](SceneHost &host, const Scene &scene) {
      std::vector<unsigned char> rec;
      captured([&] {
        KORAM_TRACK_FS_SetCaliModel(host.mem(), KORAM_TRACK_FS_CALI_GROUND_PLANE);
        KORAM_TRACK_FS_CALI_OUT out{};
        ASSERT_EQ(host.cali(scene_pairs(scene), &out), 1);
        const auto *p = static_cast<const unsigned char *>(out.mat);
        rec.assign(p, p + out.mat_size);
      });
      return rec;
    };
    const std::vector<unsigned char> good = record(h, s);
    ASSERT_EQ(good.size(), 200u);
    auto edited = [&](size_t at, const void *v, size_t n) {
      auto r = std::make_shared<std::vector<unsigned char>>(good);
      std::memcpy(r->data() + at, v, n);
      return r;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN(), zero = 0;
    const int32_t seven = 7;
    struct Bad {
      const char *name;
      std::shared_ptr<std::vector<unsigned char>> rec;
      std::string rule;
    };
    std::vector<Bad> bad = {
        {"tag", edited(10, "x", 1), "the ground-plane result's marker, tag or version is not this library's"},
        {"camera value", edited(16, &seven, 4), "the ground-plane result's camera 7 is neither 0 nor 4"},
        {"not finite", edited(120, &nan, 8), "the ground-plane result has an entry that is not finite"},
        {"other camera", std::make_shared<std::vector<unsigned char>>(record(h2, s2)),
         fisheye ? "the ground-plane result was made for an ordinary lens, the instance has a fisheye"
                 : "the ground-plane result was made for a fisheye, the instance has an ordinary lens"},
    };
    if (!fisheye)
      bad.push_back({"focal", edited(168, &zero, 8),
                     "the ground-plane result's focal lengths are not above 0"});
    std::vector<Case> cases;
    for (const Bad &b : bad) {
      cases.push_back({b.name,
                       [&h, r = b.rec] {
                         KORAM_TRACK_FS_LOCATE_OUT lo{};
                         return h.locate(r->data(), 200, 900, 900, &lo);
                       },
                       -1, h.mem(), kResult, "Locate: " + b.rule});
      cases.push_back({b.name,
                       [&h, r = b.rec] {
                         const double box[4] = {900, 900, 960, 1000};
                         KORAM_TRACK_FS_TRACK_OUT to{};
                         return h.track(r->data(), 200, box, &to);
                       },
                       -1, h.mem(), kResult, "tracking: " + b.rule});
    }
    if (fisheye)
      cases.push_back({"outside the lens",
                       [&] {
                         KORAM_TRACK_FS_LOCATE_OUT lo{};
                         return h.locate(good.data(), 200, 10, 10, &lo);
                       },
                       KORAM_TRACK_FS_ERR_LOCATE, h.mem(), KORAM_TRACK_FS_REASON_OUTSIDE_LENS,
                       "Locate: the centre (10, 10) lies outside the lens circle (1024, 1024) of "
                       "radius 1000, pixels"});
    run_cases(cases);
  }
}

TEST(Reasons, Tracking) {
  Instance inst, fish, no_picture;
  make_fisheye(fish);
  Moved moved(inst);
  KORAM_TRACK_FS_CONFIG c = no_picture.config();
  c.mimg_width = 0;
  no_picture.set_config(c);
  // An instance whose tracking picture (given at Init) is empty.
  std::vector<int32_t> zoom = default_zoom_list();
  KORAM_TRACK_FS_INIT_PARAM p = init_param(zoom);
  p.timg_height = 0;
  std::vector<unsigned char> no_timg(size_t(KORAM_TRACK_FS_CalMemSize(&p)));
  captured([&] { KORAM_TRACK_FS_Init(no_timg.data(), &p); });

  auto trk = [&](void *mem, auto edit, const void *mat = kCioGood, int32_t size = 24) {
    auto d = std::make_shared<TrackIn>(mat, size);
    edit(*d);
    return [mem, d] { return d->run(mem); };
  };
  auto on = [&](auto edit) { return trk(inst.mem(), edit); };
  auto none = [](auto &) {};
  const int32_t no_fx[6] = {0, 12000, 640, 480, 1800, 300};
  const int32_t no_fy[6] = {12000, 0, 640, 480, 1800, 300};
  double nan_entry[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  nan_entry[0] = std::numeric_limits<double>::infinity();
  TrackIn d;
  run_cases({
      {"null mem", trk(nullptr, none), -1, nullptr, kNull, "tracking: mem is null"},
      {"null in", [&] { return KORAM_TRACK_FS_tracking(inst.mem(), nullptr, &d.out); }, -1,
       inst.mem(), kNull, "tracking: in is null"},
      {"null out", [&] { return KORAM_TRACK_FS_tracking(inst.mem(), &d.in, nullptr); }, -1,
       inst.mem(), kNull, "tracking: out is null"},
      {"moved", trk(moved.mem(), none), -1, nullptr, kNoInstance, not_instance("tracking")},
      {"no objects", on([](auto &d) { d.in.num = 0; }), 0, inst.mem(),
       KORAM_TRACK_FS_REASON_NO_OBJECTS, "tracking: num 0: no objects in the frame"},
      {"null mat", on([](auto &d) { d.in.mat = nullptr; }), -1, inst.mem(), kNull,
       "tracking: mat is null"},
      {"short record", on([](auto &d) { d.in.mat_size = 20; }), -1, inst.mem(), kResult,
       "tracking: mat_size 20 is below 24, the size of an ordinary-lens result"},
      {"short matrix", trk(fish.mem(), none, nan_entry, 71), -1, fish.mem(), kResult,
       "tracking: mat_size 71 is below 72, the size of a fisheye result"},
      {"fx 0", trk(inst.mem(), none, no_fx), -1, inst.mem(), kResult,
       "tracking: the camera record's fx is 0"},
      {"fy 0", trk(inst.mem(), none, no_fy), -1, inst.mem(), kResult,
       "tracking: the camera record's fy is 0"},
      {"ids", on([](auto &d) { d.in.id = nullptr; }), -1, inst.mem(), kNull,
       "tracking: id is null"},
      {"rects", on([](auto &d) { d.in.rect = nullptr; }), -1, inst.mem(), kNull,
       "tracking: rect is null"},
      {"objects", on([](auto &d) { d.in.num = 65; }), -1, inst.mem(), kRange,
       "tracking: num 65 is above 64"},
      {"history", on([](auto &d) { d.in.history = nullptr; }), -1, inst.mem(), kNull,
       "tracking: history is null with trk_len 3"},
      {"width", on([](auto &d) { d.in.timg_width = 0; }), -1, inst.mem(), kRange,
       "tracking: timg_width 0 is below 1"},
      {"height", on([](auto &d) { d.in.timg_height = -7; }), -1, inst.mem(), kRange,
       "tracking: timg_height -7 is below 1"},
      {"Init's tracking picture", trk(no_timg.data(), none), -1, no_timg.data(), kSetting,
       "tracking: the instance's tracking picture from Init, 352 x 0, is not above 0"},
      {"instance picture", trk(no_picture.mem(), none), -1, no_picture.mem(), kSetting,
       "tracking: the instance's master picture, 0 x 1080, is not above 0"},
      {"matrix", trk(fish.mem(), none, nan_entry, 72), -1, fish.mem(), kResult,
       "tracking: the fisheye matrix's entry 0 is not finite"},
      {"from a callback",
       [&] {
         return from_callback(inst.mem(), [&] { refused_get_config(inst.mem()); },
                              [&] { return d.run(inst.mem()); });
       },
       -1, nullptr, kBusy,
       "tracking: the instance is in a call already (this call came from its trace callback)"},
  });
  unpoison(no_timg.data(), no_timg.size());
}

// ------------------------------------------------------------ the slots

TEST(Reasons, SuccessLeavesTheReasonAndInitClearsIt) {
  Instance inst;
  EXPECT_EQ(last_error(inst.mem()).code, KORAM_TRACK_FS_REASON_NONE);
  EXPECT_EQ(last_error(inst.mem()).text, "");
  LocIn bad;
  bad.in.left = -9;
  captured([&] { EXPECT_EQ(bad.run(inst.mem()), -1); });
  LocIn good;
  captured([&] { EXPECT_EQ(good.run(inst.mem()), 1); });
  EXPECT_EQ(last_error(inst.mem()).text, "Locate: left -9 is below 0");
  captured([&] { EXPECT_EQ(KORAM_TRACK_FS_Init(inst.mem(), &inst.param()), inst.used()); });
  EXPECT_EQ(last_error(inst.mem()).code, KORAM_TRACK_FS_REASON_NONE);
  EXPECT_EQ(last_error(inst.mem()).text, "");
}

TEST(Reasons, TheTextIsCutToTheBuffer) {
  Instance inst;
  LocIn bad;
  bad.in.count = 150;
  captured([&] { bad.run(inst.mem()); });
  char text[8];
  std::memset(text, 'x', sizeof text);
  EXPECT_EQ(KORAM_TRACK_FS_LastError(inst.mem(), text, 8), kRange);
  EXPECT_STREQ(text, "Locate:");
  EXPECT_EQ(KORAM_TRACK_FS_LastError(inst.mem(), text, 1), kRange);
  EXPECT_STREQ(text, "");
  text[0] = 'y';
  EXPECT_EQ(KORAM_TRACK_FS_LastError(inst.mem(), text, 0), kRange);
  EXPECT_EQ(KORAM_TRACK_FS_LastError(inst.mem(), nullptr, 100), kRange);
  EXPECT_EQ(text[0], 'y');
}

// Each instance keeps its own reason, and each thread its own for the calls
// that name no instance.
TEST(Reasons, InstancesAndThreadsKeepTheirOwn) {
  Instance a, b;
  LocIn la, lb;
  la.in.left = -1;
  lb.in.top = -2;
  captured([&] {
    la.run(a.mem());
    lb.run(b.mem());
    KORAM_TRACK_FS_Locate(nullptr, &la.in, &la.out);
  });
  std::string other;
  std::thread t([&] {
    EXPECT_EQ(last_error(nullptr).code, KORAM_TRACK_FS_REASON_NONE);
    captured([] { KORAM_TRACK_FS_SetCaliModel(nullptr, 0); });
    other = last_error(nullptr).text;
  });
  t.join();
  EXPECT_EQ(other, "SetCaliModel: mem is null");
  EXPECT_EQ(last_error(a.mem()).text, "Locate: left -1 is below 0");
  EXPECT_EQ(last_error(b.mem()).text, "Locate: top -2 is below 0");
  EXPECT_EQ(last_error(nullptr).text, "Locate: mem is null");
  // A block that is no instance reads the thread's reason, as its calls set it.
  Moved moved(a);
  EXPECT_EQ(last_error(moved.mem()).text, "Locate: mem is null");
}

}  // namespace
