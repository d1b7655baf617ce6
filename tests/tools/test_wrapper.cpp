// The C++ wrapper zelt.hpp: ownership of the instance block, the error
// values of every refusal, the calibration bytes and the unit conversions.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "sim/sim.h"
#include "zelt/zelt.hpp"

using namespace zelt_tool;

namespace {

std::vector<zelt::PointPair> scene_pairs(const PinholeScene &s) {
  std::mt19937 rng(3);
  std::vector<zelt::PointPair> out;
  for (const GeneratedPair &g : pinhole_pairs(s, 5, 4, 0, 0, rng)) out.push_back(g.pair);
  return out;
}

zelt::Instance pinhole_instance() {
  zelt::Result<zelt::Instance> inst = zelt::Instance::create(zelt::InitParams{});
  EXPECT_TRUE(inst.ok()) << inst.error().message;
  return std::move(inst).value();
}

}  // namespace

TEST(ToolWrapper, LibraryVersionAndItsString) {
  EXPECT_EQ(zelt::library_version(), KORAM_TRACK_FS_VERSION);
  EXPECT_EQ(zelt::version_string(10203), "1.2.3");
  EXPECT_EQ(zelt::version_string(21000), "2.10.0");
  EXPECT_EQ(zelt::version_string(zelt::library_version()),
            std::to_string(KORAM_TRACK_FS_VERSION_MAJOR) + "." +
                std::to_string(KORAM_TRACK_FS_VERSION_MINOR) + "." +
                std::to_string(KORAM_TRACK_FS_VERSION_PATCH));
}

TEST(ToolWrapper, UnitConversionsGiveTheSamePixelBack) {
  for (int32_t size : {1, 352, 704, 1080, 1920, 4000, 8192}) {
    for (int32_t px = -size; px < size; ++px) {
      ASSERT_EQ(zelt::from_q8192(zelt::to_q8192(px, size), size), px) << px << " of " << size;
    }
  }
  EXPECT_EQ(zelt::to_q1024(480, 960), 512);
  EXPECT_EQ(zelt::to_q1024(1e9, 960), 32767);  // saturates in the int16 field
}

TEST(ToolWrapper, CreationRefusalsAreErrorValues) {
  zelt::InitParams p;
  p.zoom_list.clear();
  zelt::Result<zelt::Instance> a = zelt::Instance::create(p);
  ASSERT_FALSE(a.ok());
  EXPECT_EQ(a.error().code, zelt::Errc::invalid_argument);

  p = zelt::InitParams{};
  p.mimg_width = 0;
  zelt::Result<zelt::Instance> b = zelt::Instance::create(p);
  ASSERT_FALSE(b.ok());
  EXPECT_EQ(b.error().code, zelt::Errc::invalid_argument);
  EXPECT_FALSE(b.error().message.empty());
}

TEST(ToolWrapper, AMovedInstanceKeepsItsBlockAndTheOldOneRefuses) {
  zelt::Instance a = pinhole_instance();
  ASSERT_TRUE(a.valid());
  void *const mem = a.mem();
  const int32_t size = a.block_size();
  EXPECT_GT(size, 16000000);

  zelt::Instance b(std::move(a));
  EXPECT_EQ(b.mem(), mem);  // the block never moves: the library holds its addresses
  EXPECT_EQ(b.block_size(), size);
  EXPECT_FALSE(a.valid());  // NOLINT(bugprone-use-after-move): the point of the test

  const PinholeScene scene = default_pinhole_scene();
  zelt::Result<zelt::Calibration> cal = b.calibrate(scene_pairs(scene), 1920, 1080);
  ASSERT_TRUE(cal.ok()) << cal.error().message;

  // Every call on the moved-from instance is refused, not crashed.
  EXPECT_EQ(a.calibrate(scene_pairs(scene), 1920, 1080).error().code, zelt::Errc::no_instance);
  EXPECT_EQ(a.locate(cal.value(), zelt::Rect8192::point(4096, 4096), 1920, 1080).error().code,
            zelt::Errc::no_instance);
  EXPECT_EQ(a.track(cal.value(), zelt::TrackFrame{}).error().code, zelt::Errc::no_instance);
  EXPECT_EQ(a.config().error().code, zelt::Errc::no_instance);

  // Move assignment hands the block over and frees the one it replaces.
  zelt::Instance c = pinhole_instance();
  c = std::move(b);
  EXPECT_EQ(c.mem(), mem);
  EXPECT_TRUE(c.locate(cal.value(), zelt::Rect8192::point(4096, 4096), 1920, 1080).ok());
}

TEST(ToolWrapper, TheInstanceOwnsItsZoomTable) {
  zelt::InitParams p;
  p.zoom_list = {10, 20, 40};
  zelt::Result<zelt::Instance> inst = zelt::Instance::create(p);
  ASSERT_TRUE(inst.ok());
  p.zoom_list.assign(1000, 999);  // the caller's vector changes and reallocates
  // The tracking control reads the table it was given at Init; the
  // positioning zoom must still come from {10, 20, 40}.
  const PinholeScene scene = default_pinhole_scene();
  zelt::Result<zelt::Calibration> cal = inst->calibrate(scene_pairs(scene), 1920, 1080);
  ASSERT_TRUE(cal.ok());
  zelt::TrackFrame f;
  f.objects.push_back({5, KORAM_TRACK_FS_RECT{{500, 500}, {540, 600}}});
  f.history.assign(10, f.objects[0].rect);
  zelt::Result<zelt::TrackCommand> c = inst->track(cal.value(), f);
  ASSERT_TRUE(c.ok()) << c.error().message;
  EXPECT_EQ(c->action, zelt::Action::position);
  EXPECT_TRUE(c->zoom == 10 || c->zoom == 20 || c->zoom == 40) << c->zoom;
}

TEST(ToolWrapper, CalibrationResultsAndTheirRefusals) {
  zelt::Instance inst = pinhole_instance();
  const PinholeScene scene = default_pinhole_scene();
  std::vector<zelt::PointPair> pairs = scene_pairs(scene);

  EXPECT_EQ(inst.calibrate({}, 1920, 1080).error().code, zelt::Errc::invalid_argument);
  EXPECT_EQ(inst.calibrate(pairs, 0, 1080).error().code, zelt::Errc::invalid_argument);

  zelt::Result<zelt::Calibration> cal = inst.calibrate(pairs, 1920, 1080);
  ASSERT_TRUE(cal.ok()) << cal.error().message;
  ASSERT_EQ(cal->size(), KORAM_TRACK_FS_MAT_SIZE_PINHOLE);
  EXPECT_EQ(cal->model(), zelt::CameraModel::pinhole);
  // The decoded record is the bytes, field by field.
  const zelt::PinholeParams pp = cal->pinhole();
  int32_t raw[6];
  std::memcpy(raw, cal->data(), sizeof raw);
  EXPECT_EQ(pp.fx, raw[0]);
  EXPECT_EQ(pp.b0, raw[5]);
  EXPECT_NEAR(pp.b0, 300, 20);  // the camera looks 30 degrees down

  // The copy outlives the instance's workspace: a later call reuses the
  // block the library returned, the copy stays as it was.
  const std::vector<unsigned char> before = cal->bytes();
  ASSERT_TRUE(inst.locate(cal.value(), zelt::Rect8192::point(100, 100), 1920, 1080).ok());
  EXPECT_EQ(cal->bytes(), before);

  // Pairs whose angles are swapped between two far corners cannot fit.
  std::swap(pairs[0].pan, pairs[19].pan);
  std::swap(pairs[0].tilt, pairs[19].tilt);
  zelt::Result<zelt::Calibration> bad = inst.calibrate(pairs, 1920, 1080);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().code, zelt::Errc::calibration_rejected);

  const unsigned char ten[10] = {};
  EXPECT_EQ(zelt::Calibration::from_bytes(ten, sizeof ten).error().code, zelt::Errc::bad_result);
  EXPECT_EQ(zelt::Calibration::from_bytes(nullptr, 24).error().code, zelt::Errc::bad_result);
  EXPECT_EQ(inst.locate(zelt::Calibration{}, zelt::Rect8192::point(1, 1), 1920, 1080).error().code,
            zelt::Errc::bad_result);
}

// A fisheye instance: the matrix decoded, a location outside the lens
// circle reported as such, and tracking through the same lens model: an
// object outside the circle stops the dome, one inside is positioned on as
// the location aims at its centre.
TEST(ToolWrapper, FisheyeMatrixOutsideTheCircleAndTracking) {
  zelt::InitParams p;
  p.mimg_width = p.mimg_height = 2048;
  p.timg_width = p.timg_height = 1024;  // a tracking unit is two fisheye pixels
  zelt::Result<zelt::Instance> inst = zelt::Instance::create(p);
  ASSERT_TRUE(inst.ok());
  ASSERT_TRUE(inst->update_config([](KORAM_TRACK_FS_CONFIG &c) {
                    c.mcam_type = 4;
                    c.cx = c.cy = 4096;
                    c.cr = 4000;  // 1000 pixels
                  })
                  .ok());
  // update_config hands back the lens in the units SetConfig takes, so an
  // untouched record keeps the circle.
  ASSERT_TRUE(inst->update_config([](KORAM_TRACK_FS_CONFIG &) {}).ok());
  zelt::Result<KORAM_TRACK_FS_CONFIG> c = inst->config();
  EXPECT_EQ(c->cx, 1024);
  EXPECT_EQ(c->cr, 1000);

  double m[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
  zelt::Result<zelt::Calibration> cal = zelt::Calibration::from_bytes(m, sizeof m);
  ASSERT_TRUE(cal.ok());
  EXPECT_EQ(cal->model(), zelt::CameraModel::fisheye);
  EXPECT_EQ(cal->matrix()[1], -1.0);
  EXPECT_EQ(cal->matrix()[8], 1.0);

  EXPECT_TRUE(inst->locate(cal.value(), zelt::Rect8192::point(4096, 5000), 2048, 2048).ok());
  zelt::Result<zelt::Location> out =
      inst->locate(cal.value(), zelt::Rect8192::point(8000, 8000), 2048, 2048);
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().code, zelt::Errc::outside_lens_circle);

  zelt::TrackFrame f;
  f.objects.push_back({1, KORAM_TRACK_FS_RECT{{10, 10}, {20, 20}}});
  zelt::Result<zelt::TrackCommand> t = inst->track(cal.value(), f);
  ASSERT_TRUE(t.ok()) << t.error().message;
  EXPECT_EQ(t->action, zelt::Action::stop);
  f.objects[0] = {2, KORAM_TRACK_FS_RECT{{600, 580}, {640, 640}}};
  t = inst->track(cal.value(), f);
  ASSERT_TRUE(t.ok()) << t.error().message;
  EXPECT_EQ(t->action, zelt::Action::position);
  zelt::Result<zelt::Location> at =
      inst->locate(cal.value(), zelt::Rect8192::point(620 * 8, 610 * 8), 2048, 2048);
  ASSERT_TRUE(at.ok());
  EXPECT_EQ(t->pan, at->pan);
  EXPECT_EQ(t->tilt, at->tilt);
}

TEST(ToolWrapper, AFrameWithoutObjectsGivesNoCommand) {
  zelt::Instance inst = pinhole_instance();
  const PinholeScene scene = default_pinhole_scene();
  zelt::Result<zelt::Calibration> cal = inst.calibrate(scene_pairs(scene), 1920, 1080);
  ASSERT_TRUE(cal.ok());
  zelt::Result<zelt::TrackCommand> c = inst.track(cal.value(), zelt::TrackFrame{});
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c->status, 0);
  EXPECT_EQ(c->action, zelt::Action::none);
  // Tracking without a calibration result is refused by the library.
  zelt::TrackFrame f;
  f.objects.push_back({1, KORAM_TRACK_FS_RECT{{10, 10}, {20, 20}}});
  EXPECT_FALSE(inst.track(zelt::Calibration{}, f).ok());
}

TEST(ToolWrapper, TraceSettingsPerInstanceAndAsTheDefault) {
  struct Lines {
    std::vector<std::string> v;
    static void KORAM_TRACK_FS_CALL take(void *u, const char *line, int32_t len) {
      static_cast<Lines *>(u)->v.emplace_back(line, size_t(len));
    }
  } def, own;
  KORAM_TRACK_FS_TRACE t{};
  t.line_fn = &Lines::take;
  t.user = &def;
  ASSERT_TRUE(zelt::set_default_trace(t).ok());
  zelt::Instance inst = pinhole_instance();  // Init's lines go to the default
  EXPECT_FALSE(def.v.empty());
  ASSERT_TRUE(zelt::set_default_trace(KORAM_TRACK_FS_TRACE{}).ok());
  t.user = &own;
  ASSERT_TRUE(inst.set_trace(t).ok());
  const size_t before = def.v.size();
  ASSERT_TRUE(inst.calibrate(scene_pairs(default_pinhole_scene()), 1920, 1080).ok());
  EXPECT_EQ(def.v.size(), before);
  EXPECT_FALSE(own.v.empty());
  t.encoding = 7;
  EXPECT_EQ(inst.set_trace(t).error().code, zelt::Errc::invalid_argument);
  EXPECT_FALSE(zelt::set_default_trace(t).ok());
  EXPECT_FALSE(zelt::Instance{}.set_trace(KORAM_TRACK_FS_TRACE{}).ok());
}

// Every error of a library status carries the library's reason: its code,
// its text, and the text with the status as the message.
TEST(ToolWrapper, ErrorsCarryTheLibrarysReason) {
  zelt::InitParams p;
  p.mimg_width = 0;
  zelt::Instance inst = pinhole_instance();
  std::vector<zelt::PointPair> swapped = scene_pairs(default_pinhole_scene());
  std::swap(swapped[0].pan, swapped[19].pan);
  std::swap(swapped[0].tilt, swapped[19].tilt);
  zelt::Result<zelt::Instance> fish =
      zelt::Instance::create(zelt::Setup::fisheye({2048, 2048}, {1024, 1024, 1000}));
  ASSERT_TRUE(fish.ok()) << fish.error().message;
  const double m[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
  const zelt::Calibration mat = zelt::Calibration::from_bytes(m, sizeof m).value();
  zelt::TrackFrame one;
  one.objects.push_back({1, KORAM_TRACK_FS_RECT{{10, 10}, {20, 20}}});
  struct Case {
    const char *name;
    zelt::Error e;
    zelt::Errc code;
    int32_t reason;
    std::string text;
  };
  const Case cases[] = {
      {"create", zelt::Instance::create(p).error(), zelt::Errc::invalid_argument,
       KORAM_TRACK_FS_REASON_RANGE, "CalMemSize: mimg_width 0 is below 1"},
      {"calibrate", inst.calibrate(swapped, 0, 1080).error(), zelt::Errc::invalid_argument,
       KORAM_TRACK_FS_REASON_RANGE, "Cali: mimg_width 0 is below 1"},
      {"track", inst.track(zelt::Calibration{}, one).error(), zelt::Errc::invalid_argument,
       KORAM_TRACK_FS_REASON_NULL, "tracking: mat is null"},
      {"model", inst.set_cali_model(static_cast<zelt::CaliModel>(9)).error(),
       zelt::Errc::invalid_argument, KORAM_TRACK_FS_REASON_RANGE,
       "SetCaliModel: model 9 is neither 0 (colocated) nor 1 (ground plane)"},
      {"outside", fish->locate(mat, zelt::Rect8192::point(8000, 8000), 2048, 2048).error(),
       zelt::Errc::outside_lens_circle, KORAM_TRACK_FS_REASON_OUTSIDE_LENS,
       "Locate: the centre (2000, 2000) lies outside the lens circle (1024, 1024) of radius "
       "1000, pixels"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.e.code, c.code);
    EXPECT_EQ(c.e.reason, c.reason);
    EXPECT_EQ(c.e.reason_text, c.text);
    EXPECT_EQ(c.e.message, c.text + " (status " + std::to_string(int32_t(c.code)) + ")");
  }
  const zelt::Error rejected = inst.calibrate(swapped, 1920, 1080).error();
  EXPECT_EQ(rejected.code, zelt::Errc::calibration_rejected);
  EXPECT_EQ(rejected.reason, KORAM_TRACK_FS_REASON_REJECTED);
  EXPECT_EQ(rejected.reason_text.rfind("Cali: the ordinary-lens fit is rejected: ", 0), 0u)
      << rejected.reason_text;
  // The wrapper's own refusals have no library reason.
  EXPECT_EQ(inst.calibrate({}, 1920, 1080).error().reason, KORAM_TRACK_FS_REASON_NONE);
}

// The typed setups: the tool's tracking picture by default, and a fisheye
// lens circle in pixels that reaches the library as the raw record would.
TEST(ToolWrapper, TypedSetupsConfigureTheInstance) {
  EXPECT_EQ(zelt::InitParams{}.timg_width, 960);
  EXPECT_EQ(zelt::InitParams{}.timg_height, 540);
  const zelt::Setup pin = zelt::Setup::pinhole({1280, 720}, {704, 576});
  EXPECT_EQ(pin.model, zelt::CameraModel::pinhole);
  EXPECT_EQ(pin.init.mimg_width, 1280);
  EXPECT_EQ(pin.init.himg_height, 576);
  EXPECT_EQ(pin.init.timg_width, 960);

  zelt::Setup s = zelt::Setup::fisheye({2048, 2048}, {1000, 1030, 990});
  s.cali_model = zelt::CaliModel::ground_plane;
  s.dome_hfov = 541;
  zelt::Result<zelt::Instance> inst = zelt::Instance::create(s);
  ASSERT_TRUE(inst.ok()) << inst.error().message;
  const KORAM_TRACK_FS_CONFIG c = inst->config().value();
  EXPECT_EQ(c.mcam_type, KORAM_TRACK_FS_MCAM_FISHEYE);
  EXPECT_EQ(c.cx, 1000);
  EXPECT_EQ(c.cy, 1030);
  EXPECT_EQ(c.cr, 990);
  EXPECT_EQ(c.f1, KORAM_TRACK_FS_DEFAULT_LENS_F1);
  EXPECT_EQ(c.hfov, 541);
  // The calibration model took: two pairs determine no ground plane.
  const zelt::Error e =
      inst->calibrate({{4096, 4096, 100, 600}, {5000, 4096, 200, 600}}, 2048, 2048).error();
  EXPECT_EQ(e.code, zelt::Errc::plane_refused) << e.message;
  EXPECT_EQ(e.reason, KORAM_TRACK_FS_REASON_NO_PLANE);
}
