// The processing frame: instance lookup, field of view of the call,
// workspace carving and budget, result defaults, frm_num.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "support/common.h"
#include "common/unpoison.h"
#include "instance/instance.h"
#include "process/process_frame.h"

using namespace zelt;

namespace {

// Runs ZELT_process on a real instance and checks what a call leaves in the instance record, the
// result record and the printed text. Each test gets a fresh instance, built at a deliberately
// misaligned address inside block_; m_ points at the record within that same memory, so a test can
// read and change state between calls. Calls go through run(), which captures their output, and
// that text is how the tests see the workspace size and the error lines. The counter frm_num then
// tells counted calls from refused ones.
class Frame : public ::testing::Test {
 protected:
  void SetUp() override {
    p_ = KORAM_TRACK_FS_INIT_PARAM{};
    p_.mimg_width = 1920;
    p_.mimg_height = 1080;
    p_.himg_width = 1920;
    p_.himg_height = 1080;
    p_.timg_width = 352;
    p_.timg_height = 288;
    p_.zoom_list = zoom_;
    p_.zoom_list_size = 4;
    block_.resize(size_t(16747744) + 32);
    // 3 bytes past a 16-byte boundary, whatever malloc's alignment (8 bytes
    // on 32-bit ARM and Windows).
    unsigned char *raw = block_.data();
    // The first term moves raw up to a 16-byte boundary and adds nothing when it is already on
    // one. The whole shift is at most 15 + 3 = 18 bytes, which the 32 spare bytes of block_ cover.
    mem_ = raw + (16 - reinterpret_cast<uintptr_t>(raw) % 16) % 16 + 3;
    testing::internal::CaptureStdout();
    zelt_mem_init(mem_, p_);
    testing::internal::GetCapturedStdout();
    m_ = instance_of(mem_);
  }

  // Carving can leave poisoned gaps in block_, so they are cleared before the vector gives the
  // memory back.
  void TearDown() override { zelt_test::unpoison(block_.data(), block_.size()); }

  // GoogleTest captures cannot nest, so a caller must not hold one open. The text is fetched even
  // when out is null, because fetching it is also what restores stdout.
  int32_t run(zelt_pro_prm &prm, zelt_pro_rlt &rlt, std::string *out = nullptr) {
    testing::internal::CaptureStdout();
    int32_t st = ZELT_process(mem_, &prm, &rlt);
    std::string o = testing::internal::GetCapturedStdout();
    if (out) *out = o;
    return st;
  }

  int32_t zoom_[4] = {10, 20, 40, 80};
  KORAM_TRACK_FS_INIT_PARAM p_{};
  std::vector<unsigned char> block_;
  unsigned char *mem_ = nullptr;
  zelt_mem *m_ = nullptr;
};

TEST_F(Frame, InstanceRecordIsAtTheRoundedAddress) {
  EXPECT_EQ(reinterpret_cast<uintptr_t>(m_) % 16, 0u);
  // mem_ lies 3 bytes past a boundary, so rounding up to the next one adds 13.
  EXPECT_EQ(reinterpret_cast<unsigned char *>(m_) - mem_, 13);
  EXPECT_EQ(m_->frm_num, 1);
  EXPECT_EQ(m_->buf_global_size, 6488248);
  // The blocks follow each other in carving order, each at a 16-byte boundary.
  auto off = [&](const void *p) {
    return reinterpret_cast<const unsigned char *>(p) - reinterpret_cast<unsigned char *>(m_);
  };
  EXPECT_EQ(off(m_->zoom_list), 368);
  EXPECT_EQ(off(m_->mat_buf), 384);
  EXPECT_EQ(off(m_->buf_global), 496);
  // 496 + 6488248 = 6488744, which rounds up to the next multiple of 16.
  EXPECT_EQ(off(m_->cc_chan), 6488752);
  EXPECT_EQ(off(m_->mc_chan), 6609600);
  EXPECT_EQ(std::memcmp(m_->zoom_list, zoom_, sizeof zoom_), 0);
}

TEST_F(Frame, UnknownJobOnlyResetsTheZoomAndCountsTheCall) {
  zelt_pro_prm prm{};
  prm.func_module = 3;
  zelt_pro_rlt rlt;
  // The fill shows which fields the call writes: an untouched 32-bit field still reads 0x77777777.
  std::memset(&rlt, 0x77, sizeof rlt);
  std::string out;
  EXPECT_EQ(run(prm, rlt, &out), 1);
  const int32_t now = sizeof(void *) == 4 ? 3263424 : 3263936;
  EXPECT_EQ(out, "now_size is " + std::to_string(now) + "\nbuf_global_is 6488248\n");
  EXPECT_EQ(rlt.hcam_zoom_mul, -1);
  EXPECT_EQ(rlt.cam_action, 0x77777777);
  EXPECT_EQ(rlt.hcam_ax, 0x77777777);
  EXPECT_EQ(rlt.unused_12_20[8], 0x77777777);
  EXPECT_EQ(m_->frm_num, 2);
  EXPECT_EQ(run(prm, rlt), 1);
  EXPECT_EQ(m_->frm_num, 3);
}

TEST_F(Frame, FieldOfViewOfTheCall) {
  zelt_pro_prm prm{};
  prm.func_module = 3;
  zelt_pro_rlt rlt{};
  run(prm, rlt);
  EXPECT_EQ(m_->vfov, 33);  // 60 x 1080 / 1920
  m_->himg_width = 0;       // falls back to 1920 x 1080 and 600 for the call
  run(prm, rlt);
  // 600 x 1080 / 1920 = 337.5, cut to 337.
  EXPECT_EQ(m_->vfov, 337);
  // The fallback values serve the one call and are not written back to the record.
  EXPECT_EQ(m_->himg_width, 0);
  EXPECT_EQ(m_->hfov, 60);
  m_->himg_width = 704;
  m_->himg_height = 576;
  m_->hfov = -100;
  run(prm, rlt);
  // -100 x 576 / 704 = -81.8, where rounding down would give -82.
  EXPECT_EQ(m_->vfov, -81);  // truncation toward zero
}

TEST_F(Frame, ArrayCopiesDependOnTheJobAndModel) {
  int32_t px[12], py[12], ax[12], ay[12];
  for (int i = 0; i < 12; ++i) {
    px[i] = i;
    py[i] = 10 + i;
    ax[i] = 100 + i;
    ay[i] = 200 + i;
  }
  zelt_pro_prm prm{};
  prm.func_module = 5;  // no copies
  prm.count = 12;
  prm.mcam_px = px;
  prm.mcam_py = py;
  prm.hcam_ax = ax;
  prm.hcam_ay = ay;
  const double mat[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  prm.mat = mat;
  prm.mat_size = 72;
  zelt_pro_rlt rlt{};
  std::string base, with;
  // The status is ignored in this test; only the size each call prints matters.
  run(prm, rlt, &base);
  // Twelve pairs as copies: four arrays of 48 bytes.
  prm.func_module = FUNC_LOCATE;
  run(prm, rlt, &with);
  // 12 is the length of the label. The number ends at the line break, so the second printed size
  // is not read.
  auto now = [](const std::string &s) { return std::stoi(s.substr(s.find("now_size is ") + 12)); };
  EXPECT_EQ(now(with) - now(base), 4 * 48);
  // The pair arrays hold ten pairs, or as many as the call brings.
  std::string ten;
  prm.func_module = 5;
  prm.count = 10;
  run(prm, rlt, &ten);
  // Two arrays of 8-byte pairs each shrink from 96 to 80 bytes.
  EXPECT_EQ(now(base) - now(ten), 2 * 16);
  m_->mcam_type = MCAM_FISHEYE;  // the fisheye location needs no copies
  prm.func_module = FUNC_LOCATE;
  prm.count = 12;
  run(prm, rlt, &with);
  EXPECT_EQ(now(with), now(base));
}

TEST_F(Frame, TwoCallsCarveTheSameWorkspace) {
  // The pinhole result block of one call is the cio_prm block of the next.
  const unsigned char *ws = m_->buf_global;
  EXPECT_EQ(reinterpret_cast<uintptr_t>(ws) % 16, 0u);
  zelt_pro_prm prm{};
  prm.func_module = 3;
  zelt_pro_rlt rlt{};
  run(prm, rlt);
  run(prm, rlt);
  // Carving must leave the start pointer alone; if a call stored its advanced position here, the
  // next one would carve from further along.
  EXPECT_EQ(m_->buf_global, ws);
}

TEST_F(Frame, LocationErrorReturnsDoNotCountTheCall) {
  const int32_t cio[6] = {12000, 12000, 640, 480, 1800, 300};
  int32_t px[4] = {100, 500, 100, 500}, py[4] = {100, 100, 400, 400};
  int32_t ax[4] = {2000, 1500, 2000, 1500}, ay[4] = {300, 300, 600, 600};
  zelt_pro_prm prm{};
  prm.func_module = FUNC_LOCATE;
  prm.mimg_width = 1920;
  prm.mimg_height = 1080;
  prm.mat = cio;
  prm.mat_size = 24;
  prm.mcam_px = px;
  prm.mcam_py = py;
  prm.hcam_ax = ax;
  prm.hcam_ay = ay;
  prm.left = prm.right = prm.top = prm.bottom = 300;
  zelt_pro_rlt rlt{};
  m_->cali_failed = 1;  // location interpolates between the points
  struct Case {
    int32_t count, x1, ax3, status;
    const char *line;
  } cases[] = {
      {0, 500, 1500, -1, "the margin points error! \n"},
      {4, 100, 1500, -1, "the cali points are inline error !\n"},
      {4, 500, 2100, -1, "the margin angle error! \n"},
      {4, 500, 1500, 1, nullptr},
  };
  for (const Case &c : cases) {
    prm.count = c.count;
    // The second and fourth points form the right-hand column. With x1 = 100 it falls onto the
    // left-hand one, so all four points share a line. With ax3 = 2100 its pan lies above the
    // left-hand 2000 instead of below it.
    px[1] = px[3] = c.x1;
    ax[1] = ax[3] = c.ax3;
    const int32_t frm = m_->frm_num;
    std::string out;
    EXPECT_EQ(run(prm, rlt, &out), c.status);
    EXPECT_EQ(m_->frm_num, c.status == 1 ? frm + 1 : frm);
    if (c.line) EXPECT_NE(out.find(c.line), std::string::npos) << out;
  }
  m_->cali_failed = 0;
  // Outside the fisheye lens circle the call counts and reports -10284.
  const double mat[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  m_->mcam_type = MCAM_FISHEYE;
  // The target box is the single point (300, 300), about 283 pixels from this centre and so far
  // outside the radius of 10.
  m_->cx = m_->cy = 100;
  m_->cr = 10;
  prm.mat = mat;
  prm.mat_size = 72;
  const int32_t frm = m_->frm_num;
  EXPECT_EQ(run(prm, rlt), ZELT_OUTSIDE_CIRCLE);
  EXPECT_EQ(m_->frm_num, frm + 1);
}

TEST_F(Frame, AFailedJobCountsTheCallUnlessItRefusedItsInput) {
  // A calibration that fails still counts; a location that cannot use the
  // calibration result it is given does not.
  const int32_t no_focal[6] = {0, 12000, 640, 480, 1800, 300};
  const double nan = std::nan("");
  const double bad_mat[9] = {1, 0, 0, 0, nan, 0, 0, 0, 1};
  int32_t px[1] = {100}, py[1] = {100}, ax[1] = {1800}, ay[1] = {300};
  struct Case {
    const char *what;
    int32_t func, mcam_type, count;
    const void *mat;
    int32_t mat_size;
    bool counted;
  } cases[] = {
      {"pinhole calibration without points", FUNC_CALI, 0, 0, nullptr, 0, true},
      {"fisheye calibration without points", FUNC_CALI, MCAM_FISHEYE, 0, nullptr, 0, true},
      {"pinhole location, zero focal length", FUNC_LOCATE, 0, 1, no_focal, 24, false},
      {"fisheye location, matrix not finite", FUNC_LOCATE, MCAM_FISHEYE, 0, bad_mat, 72, false},
      {"fisheye tracking, matrix not finite", FUNC_TRACK, MCAM_FISHEYE, 0, bad_mat, 72, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    m_->mcam_type = c.mcam_type;
    zelt_pro_prm prm{};
    prm.func_module = c.func;
    prm.mimg_width = 1920;
    prm.mimg_height = 1080;
    prm.count = c.count;
    prm.mcam_px = px;
    prm.mcam_py = py;
    prm.hcam_ax = ax;
    prm.hcam_ay = ay;
    prm.mat = c.mat;
    prm.mat_size = c.mat_size;
    zelt_pro_rlt rlt{};
    // The cases share one instance, so the counter carries over and is read again before each
    // call.
    const int32_t frm = m_->frm_num;
    // Every case returns -1, so only the counter separates a job that failed from one that refused
    // its input.
    EXPECT_EQ(run(prm, rlt), -1);
    EXPECT_EQ(m_->frm_num, c.counted ? frm + 1 : frm);
  }
  m_->mcam_type = 0;
  m_->cali_failed = 0;
}

}  // namespace
