// Motion command: the tilt zoom rule and the held zoom of the tracking
// frames.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "support/common.h"
#include "motion/motion_cmd.h"

using namespace zelt;

namespace {

const int32_t kList[] = {10, 20, 30, 40, 50, 60, 80, 100, 120, 150, 200};
constexpr int32_t kCount = 11;

TEST(ZoomByTilt, TiltTable) {
  struct Case {
    int32_t wmul, tilt, want;  // way 30 throughout
  } const cases[] = {
      {10, 10, 30},                                // k 2948, z 28
      {10, 5, 60},                                 // k 5874, z 57
      {10, 20, 10},                                // z 14: 10 is nearer than 20
      {10, 30, 10},                                // k 1024 at the reference tilt
      {10, 60, 10},                                // z raised to 10
      {10, 0, 200},                                // clamped to 1 degree: z capped at 200
      {10, 1, 200}, {10, -50, 200}, {10, 90, 10},  // treated as 88: k 512, z 5 -> 10
      {10, 2, 150},                                // k 14672, z 143
      {10, 3, 100},                                // k 9783, z 95
      {20, 10, 60},                                // z 57
  };
  for (const auto &c : cases)
    EXPECT_EQ(zoom_by_tilt(c.wmul, 30, c.tilt, kList, kCount, 0), c.want)
        << "wmul " << c.wmul << " tilt " << c.tilt;
}

TEST(ZoomByTilt, ReferenceTiltIsClampedToo) {
  // way 0 counts as 1 degree, way 90 as 88: against tilt 1 and 88 each
  // gives k 1024, that is wmul itself.
  EXPECT_EQ(zoom_by_tilt(50, 0, 1, kList, kCount, 0), 50);
  EXPECT_EQ(zoom_by_tilt(50, 90, 88, kList, kCount, 0), 50);
  EXPECT_EQ(zoom_by_tilt(50, 90, 200, kList, kCount, 0), 50);
}

TEST(ZoomByTilt, ListSearch) {
  // z 28 from tilt 10; equally near entries: the first wins.
  const int32_t tie[] = {26, 30, 27};
  EXPECT_EQ(zoom_by_tilt(10, 30, 10, tie, 3, 0), 27);  // 1 away, the others 2
  EXPECT_EQ(zoom_by_tilt(10, 30, 10, tie, 2, 0), 26);
  const int32_t tie2[] = {30, 26};
  EXPECT_EQ(zoom_by_tilt(10, 30, 10, tie2, 2, 0), 30);
  const int32_t far[] = {28 + 1024, 28 + 1023};
  EXPECT_EQ(zoom_by_tilt(10, 30, 10, far, 1, 0), -1);  // exactly 1024 away
  EXPECT_EQ(zoom_by_tilt(10, 30, 10, far, 2, 0), 28 + 1023);
  EXPECT_EQ(zoom_by_tilt(10, 30, 10, kList, 0, 0), -1);
  EXPECT_EQ(zoom_by_tilt(10, 30, 10, kList, -3, 0), -1);
  EXPECT_EQ(zoom_by_tilt(10, 30, 10, nullptr, kCount, 0), -1);
}

// A tracking instance's motion command: the mc_chan block at an odd
// address, prepared as Init does, and a command record per frame.
class HeldZoom : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fixture lives on the heap, and malloc aligns to 8 bytes only on
    // some targets (32-bit Windows): find the 16-byte boundary at run time.
    block_ = raw_ + ((16 - reinterpret_cast<uintptr_t>(raw_) % 16) % 16);
    chan_ = block_ + 5;
    mc_chan_init(chan_);
    st_ = align_block<mc_state>(chan_);
    std::memset(&pp_, 0, sizeof pp_);
    pp_.func_module = FUNC_TRACK;
    pp_.zoom_mode = ZM_IVS;
    pp_.zoom_list = kList;
    pp_.zoom_list_size = kCount;
    pp_.hcam_wmul = 10;
    pp_.hcam_way = 300;
    pp_.hcam_cur_mul = 70;
  }

  // One frame: the control's command and proposal, the commanded tilt.
  int32_t frame(int32_t frm_num, int32_t action, int32_t proposal, int32_t tilt = 100) {
    pp_.mcp.frm_num = frm_num;
    pp_.mcp.cam_action = action;
    pp_.mcp.hcam_zoom_mul = proposal;
    pp_.mcp.hcam_ay = tilt;
    mc_pr pr{-99};
    EXPECT_EQ(mc_process(chan_, &pp_, &pr), 1);
    EXPECT_EQ(pr.hcam_zoom_mul, st_->hold_mul > 0 ? st_->hold_mul : proposal);
    return pr.hcam_zoom_mul;
  }

  unsigned char raw_[MC_CHAN_SIZE + 32] = {};
  unsigned char *block_ = nullptr;
  void *chan_ = nullptr;
  mc_state *st_ = nullptr;
  mc_pp pp_{};
};

TEST_F(HeldZoom, StateSitsAtTheAlignedStart) {
  EXPECT_EQ(reinterpret_cast<unsigned char *>(st_), block_ + 16);
  EXPECT_EQ(st_->hold_cnt, 0);
  EXPECT_EQ(st_->hold_mul, -1);
}

TEST_F(HeldZoom, NothingHeldLetsTheProposalThroughOnce) {
  EXPECT_EQ(frame(1, PTZ_CTRL_KEEP, 30), 30);
  EXPECT_EQ(st_->hold_mul, 30);
  EXPECT_EQ(frame(2, PTZ_CTRL_KEEP, 50), 30);
  EXPECT_EQ(frame(3, PTZ_CTRL_STOP, 50), 30);
  EXPECT_EQ(st_->hold_cnt, 0);
}

TEST_F(HeldZoom, PositioningRefreshesAtOnce) {
  EXPECT_EQ(frame(1, PTZ_CTRL_KEEP, 30), 30);
  EXPECT_EQ(frame(2, PTZ_CTRL_POSITION, 50), 50);
  EXPECT_EQ(frame(3, PTZ_CTRL_KEEP, 80), 50);
  // frm_num 0 (never reached by the jobs) keeps the dome's reported zoom.
  EXPECT_EQ(frame(0, PTZ_CTRL_POSITION, 60), 70);
}

TEST_F(HeldZoom, FollowingRefreshesOnlyAfterFrameFive) {
  EXPECT_EQ(frame(1, PTZ_CTRL_KEEP, 30), 30);
  EXPECT_EQ(frame(5, PTZ_CTRL_FOLLOW, 50), 30);
  EXPECT_EQ(frame(6, PTZ_CTRL_FOLLOW, 50), 50);
  EXPECT_EQ(frame(7, PTZ_CTRL_FOLLOW, 60), 60);
}

TEST_F(HeldZoom, ZoomModes) {
  // ZM_ADF: the tilt rule on the commanded tilt (tenths), way 300 -> 30.
  pp_.zoom_mode = ZM_ADF;
  EXPECT_EQ(frame(2, PTZ_CTRL_POSITION, 50, 100), 30);  // tilt 10 degrees
  EXPECT_EQ(frame(3, PTZ_CTRL_POSITION, 50, 59), 60);   // 59 / 10 = 5 degrees
  EXPECT_EQ(frame(9, PTZ_CTRL_FOLLOW, 50, 900), 10);
  // A tilt rule that finds nothing holds -1: the proposal passes.
  pp_.zoom_list_size = 0;
  EXPECT_EQ(frame(10, PTZ_CTRL_POSITION, 50), 50);
  EXPECT_EQ(st_->hold_mul, 50);
  // Neither mode: hcam_wmul.
  pp_.zoom_list_size = kCount;
  pp_.zoom_mode = 3;
  pp_.hcam_wmul = 40;
  EXPECT_EQ(frame(11, PTZ_CTRL_POSITION, 50), 40);
  EXPECT_EQ(frame(12, PTZ_CTRL_FOLLOW, 50), 40);
}

TEST_F(HeldZoom, NonPositiveProposalIsHeldAsNothing) {
  EXPECT_EQ(frame(1, PTZ_CTRL_KEEP, -1), -1);
  EXPECT_EQ(frame(2, PTZ_CTRL_KEEP, 40), 40);
  EXPECT_EQ(frame(3, PTZ_CTRL_POSITION, 0), 0);  // ZM_IVS proposal 0
  EXPECT_EQ(frame(4, PTZ_CTRL_KEEP, 20), 20);
}

TEST_F(HeldZoom, HoldCounter) {
  frame(6, PTZ_CTRL_FOLLOW, 30);
  EXPECT_EQ(st_->hold_cnt, 2);  // set to 1 and advanced in the same call
  for (int32_t want = 3; want <= 15; ++want) {
    frame(7, PTZ_CTRL_KEEP, 30);
    EXPECT_EQ(st_->hold_cnt, want);
  }
  frame(8, PTZ_CTRL_KEEP, 30);
  EXPECT_EQ(st_->hold_cnt, 0);
  frame(9, PTZ_CTRL_KEEP, 30);
  EXPECT_EQ(st_->hold_cnt, 0);  // 0 stays 0
  frame(10, PTZ_CTRL_FOLLOW, 30);
  frame(11, PTZ_CTRL_KEEP, 30);
  EXPECT_EQ(st_->hold_cnt, 3);
  frame(12, PTZ_CTRL_POSITION, 30);
  EXPECT_EQ(st_->hold_cnt, 0);
  // A following command early in the run restarts the counter too.
  frame(2, PTZ_CTRL_FOLLOW, 30);
  EXPECT_EQ(st_->hold_cnt, 2);
}

TEST_F(HeldZoom, OtherJobsAndMissingArgumentsChangeNothing) {
  frame(1, PTZ_CTRL_FOLLOW, 30);
  const mc_state before = *st_;
  pp_.mcp.cam_action = PTZ_CTRL_POSITION;
  pp_.mcp.hcam_zoom_mul = 80;
  for (int32_t fm : {0, FUNC_CALI, FUNC_LOCATE, 3}) {
    pp_.func_module = fm;
    mc_pr pr{-99};
    EXPECT_EQ(mc_process(chan_, &pp_, &pr), -1) << fm;
    EXPECT_EQ(pr.hcam_zoom_mul, -99);
    EXPECT_EQ(st_->hold_cnt, before.hold_cnt);
    EXPECT_EQ(st_->hold_mul, before.hold_mul);
  }
  pp_.func_module = FUNC_TRACK;
  mc_pr pr{-99};
  EXPECT_EQ(mc_process(nullptr, &pp_, &pr), -1);
  EXPECT_EQ(mc_process(chan_, nullptr, &pr), -1);
  EXPECT_EQ(mc_process(chan_, &pp_, nullptr), -1);
  EXPECT_EQ(pr.hcam_zoom_mul, -99);
  EXPECT_EQ(st_->hold_mul, before.hold_mul);
}

TEST(McTrackZoom, ReadsTheWordsItIsGiven) {
  mc_state st{0, -1};
  mc_mcp mcp{1, 2, 6, PTZ_CTRL_POSITION, 50, 100};
  // ZM_ADF: zoom_by_tilt(wmul 20, way 300 / 10, tilt 100 / 10) = 60.
  EXPECT_EQ(mc_track_zoom(&st, kList, kCount, 20, 0, 300, 70, &mcp, ZM_ADF), 60);
  EXPECT_EQ(st.hold_mul, 60);
  // The reference tilt in tenths is truncated: 309 -> 30.
  EXPECT_EQ(mc_track_zoom(&st, kList, kCount, 20, 0, 309, 70, &mcp, ZM_ADF), 60);
  // mc_track_zoom itself leaves a non-positive hold in place and returns
  // the proposal.
  st.hold_mul = -1;
  mcp.cam_action = PTZ_CTRL_KEEP;
  EXPECT_EQ(mc_track_zoom(&st, kList, kCount, 20, 0, 300, 70, &mcp, ZM_IVS), 50);
  EXPECT_EQ(st.hold_mul, -1);
}

#if UINTPTR_MAX == 0xFFFFFFFFu
TEST(McRecords, WordLayoutOn32Bit) {
  EXPECT_EQ(offsetof(mc_pp, mat), 4u);
  EXPECT_EQ(offsetof(mc_pp, zoom_list), 12u);
  EXPECT_EQ(offsetof(mc_pp, hcam_way), 28u);
  EXPECT_EQ(offsetof(mc_pp, hcam_ax), 88u);
  EXPECT_EQ(offsetof(mc_pp, mcp) + offsetof(mc_mcp, hcam_ay), 128u);
  EXPECT_EQ(sizeof(mc_pp), 132u);
}
#endif

}  // namespace
