// Argument checks and refusals of the job entry points, with their exact
// trace bytes, and the trace file of Locate.
#include "api/api_fixture.h"

using namespace zelt_test;

namespace {

// The expected traces are written as byte escapes, so the comparisons do not depend on the
// encoding of this source. The Null strings belong to a null instance or input record, the Invalid
// ones to a record that fails a value check. The calibration lines open with twelve dashes, those
// of the other two jobs with nine.
const char kCaliNull[] =
    "\n------------"
    "\xB1\xEA\xB6\xA8\xC4\xDA\xB4\xE6\xCE\xAA\xBF\xD5\xA3\xAC\xB2\xCE\xCA\xFD\xCE\xAA\xBF\xD5\n";
const char kCaliInvalid[] = "\n------------\xB1\xEA\xB6\xA8\xB2\xCE\xCA\xFD\xCE\xDE\xD0\xA7\n";
const char kLocNull[] =
    "\n---------"
    "\xB6\xA8\xCE\xBB\xC4\xDA\xB4\xE6\xCE\xAA\xBF\xD5\xA3\xAC\xB2\xCE\xCA\xFD\xCE\xAA\xBF\xD5\n";
const char kLocInvalid[] = "\n---------\xB6\xA8\xCE\xBB\xB2\xCE\xCA\xFD\xCE\xDE\xD0\xA7\n";
const char kTrackNull[] =
    "\n---------"
    "\xB8\xFA\xD7\xD9\xC4\xDA\xB4\xE6\xCE\xAA\xBF\xD5\xA3\xAC\xB2\xCE\xCA\xFD\xCE\xAA\xBF\xD5\n";
const char kTrackInvalid[] = "\n---------\xB8\xFA\xD7\xD9\xB2\xCE\xCA\xFD\xCE\xDE\xD0\xA7\n";

// A calibration record that passes the argument checks, from which the tests spoil one thing at a
// time. The record points into this object's own arrays: copies of in may share them, but the
// object must outlive the calls and must not itself be copied.
struct CaliData {
  // 101 entries, so a count of 101 is refused for its value while the arrays are still long enough
  // for it.
  int32_t px[101], py[101], ax[101], ay[101];
  KORAM_TRACK_FS_CALI_IN in{};
  CaliData() {
    for (int i = 0; i < 101; ++i) {
      px[i] = 4096 + i;
      py[i] = 4096 - i;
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
    in.user_data = 77;
  }
};

TEST(Cali, RefusalsAndTheirLines) {
  Instance inst;
  CaliData d;
  // Marker values: the pointer is never followed here, only compared after the refusals.
  KORAM_TRACK_FS_CALI_OUT out{reinterpret_cast<void *>(0x1), 5, 6};
  EXPECT_EQ(captured([&] { EXPECT_EQ(KORAM_TRACK_FS_Cali(nullptr, &d.in, &out), -1); }), kCaliNull);
  EXPECT_EQ(captured([&] { EXPECT_EQ(KORAM_TRACK_FS_Cali(inst.mem(), nullptr, &out), -1); }),
            kCaliNull);
  // Each copy gets one bad field, so a refusal can be laid to that field alone.
  std::vector<KORAM_TRACK_FS_CALI_IN> bad(9, d.in);
  bad[0].mimg_width = 0;
  bad[1].mimg_height = -5;
  bad[2].count = 0;
  bad[3].count = -1;
  bad[4].count = 101;  // above the solvers' capacity
  bad[5].mcam_px = nullptr;
  bad[6].mcam_py = nullptr;
  bad[7].hcam_ax = nullptr;
  bad[8].hcam_ay = nullptr;
  for (auto &in : bad)
    EXPECT_EQ(captured([&] { EXPECT_EQ(KORAM_TRACK_FS_Cali(inst.mem(), &in, &out), -1); }),
              kCaliInvalid);
  // A refusal leaves the output alone.
  EXPECT_EQ(out.mat, reinterpret_cast<void *>(0x1));
  EXPECT_EQ(out.mat_size, 5);
  EXPECT_EQ(out.user_data, 6);
}

TEST(Cali, PinholeInstanceWithoutAPictureSizeIsRefused) {
  Instance inst;
  KORAM_TRACK_FS_CONFIG c = inst.config();
  c.mimg_width = 0;  // the rescale into the calibration picture divides by it
  inst.set_config(c);
  // This record is valid, so the refusal must come from the instance's configuration.
  CaliData d;
  KORAM_TRACK_FS_CALI_OUT out{};
  EXPECT_EQ(captured([&] { EXPECT_EQ(KORAM_TRACK_FS_Cali(inst.mem(), &d.in, &out), -1); }),
            kCaliInvalid);
}

TEST(Cali, EchoesEveryPairAsGiven) {
  Instance inst;
  CaliData d;
  d.in.count = 2;
  d.px[1] = -4095;
  KORAM_TRACK_FS_CALI_OUT out{};
  std::string text = captured([&] { KORAM_TRACK_FS_Cali(inst.mem(), &d.in, &out); });
  EXPECT_TRUE(
      has(text,
          "\n---------\xB1\xEA\xB6\xA8\xB5\xE3\xBA\xCD\xBD\xC7\xB6\xC8\xD6\xB5\xB8\xF6\xCA\xFD: "
          "num 2\n"));
  // Pair 1 is the last of the two: py is 4096 - 1 = 4095 and ax is 1000 + 1 = 1001. It is printed
  // first by field name, then in the pair lines.
  EXPECT_TRUE(has(text,
                  "i is 1\nzelt_pro_prm.mcam_px[i] is -4095\nzelt_pro_prm.mcam_py[i] is 4095\n"
                  "\n---------\xC6\xA5\xC5\xE4\xD6\xB5 x -4095, y 4095\n"
                  "\n---------\xC6\xA5\xC5\xE4\xD6\xB5 ax 1001, ay 300\n"))
      << text;
}

// A valid pinhole location. Equal left and right, top and bottom make the rectangle a single
// point, and count stays 0, which allows the point arrays to be null.
struct LocData {
  int32_t cio[6] = {12000, 12000, 640, 480, 1800, 300};
  KORAM_TRACK_FS_LOCATE_IN in{};
  LocData() {
    in.mat = cio;
    in.mat_size = 24;
    in.left = in.right = 4096;
    in.top = in.bottom = 4096;
    in.mimg_width = 1920;
    in.mimg_height = 1080;
    in.PTZ_mul = 1;
    in.direc_mul = 1;
    in.user_data = 9;
  }
};

TEST(Locate, NullArgumentsWriteNoFile) {
  // A file from an earlier test would otherwise be taken for one written by this call.
  std::remove("locate.txt");
  LocData d;
  KORAM_TRACK_FS_LOCATE_OUT out{};
  EXPECT_EQ(captured([&] { EXPECT_EQ(KORAM_TRACK_FS_Locate(nullptr, &d.in, &out), -1); }),
            kLocNull);
  FILE *f = std::fopen("locate.txt", "r");
  EXPECT_EQ(f, nullptr);
  if (f) std::fclose(f);
}

TEST(Locate, RefusalsLeaveExactlyTheirLineInTheFile) {
  Instance inst;
  LocData d;
  // Four entries cover the counts of 1 and 2 below, so the null array is the only thing wrong
  // there.
  int32_t pts[4] = {1, 2, 3, 4};
  std::vector<KORAM_TRACK_FS_LOCATE_IN> bad(13, d.in);
  bad[0].left = -1;
  bad[1].top = -1;
  bad[2].right = -2;
  bad[3].bottom = -32768;
  bad[4].mat = nullptr;
  bad[5].mat_size = 0;
  bad[6].mat_size = 23;  // shorter than a pinhole record
  bad[7].mimg_width = 0;
  bad[8].mimg_height = -1;
  bad[9].count = 101;
  bad[10].count = 1;  // a positive count with null arrays
  bad[11].count = 1;
  bad[11].mcam_px = bad[11].mcam_py = bad[11].hcam_ax = pts;  // one still null
  bad[12].count = 2;
  // Here mcam_px is the null one, where the case before left hcam_ay null.
  bad[12].mcam_py = bad[12].hcam_ax = bad[12].hcam_ay = pts;
  KORAM_TRACK_FS_LOCATE_OUT out{11, 12, 13, 14};
  for (auto &in : bad) {
    EXPECT_EQ(captured([&] { EXPECT_EQ(KORAM_TRACK_FS_Locate(inst.mem(), &in, &out), -1); }),
              kLocInvalid);
    // The file is started anew by each call; appended lines would make the second round fail here.
    EXPECT_EQ(read_file("locate.txt"), kLocInvalid);
  }
  EXPECT_EQ(out.hcam_ax, 11);
  EXPECT_EQ(out.user_data, 14);
}

TEST(Locate, FisheyeInstanceNeedsTheNineDoubles) {
  Instance inst;
  KORAM_TRACK_FS_CONFIG c = inst.config();
  c.mcam_type = 4;
  inst.set_config(c);
  double mat[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  LocData d;
  d.in.mat = mat;
  // Nine doubles take 72 bytes. 71 would be enough for the 24-byte pinhole record, so the limit
  // must follow the configured camera type.
  d.in.mat_size = 71;
  KORAM_TRACK_FS_LOCATE_OUT out{};
  EXPECT_EQ(captured([&] { EXPECT_EQ(KORAM_TRACK_FS_Locate(inst.mem(), &d.in, &out), -1); }),
            kLocInvalid);
}

TEST(Locate, WritesTheInputLineAndFourResultLines) {
  Instance inst;
  LocData d;
  d.in.left = 100;
  d.in.top = 200;
  d.in.right = 300;
  d.in.bottom = 400;
  KORAM_TRACK_FS_LOCATE_OUT out{};
  std::string text = captured([&] { KORAM_TRACK_FS_Locate(inst.mem(), &d.in, &out); });
  const std::string file = read_file("locate.txt");
  const std::string input =
      "\n \xB6\xA8\xCE\xBB\xCB\xE3\xB7\xA8\xCA\xE4\xC8\xEB\xB5\xE3\xB6\xA8\xCE\xBB\xCA\xFD\xD6\xB5 "
      "100 200 300 400\n";
  // rfind from position 0 can match only at the start, so this is a starts-with test.
  EXPECT_EQ(file.rfind(input, 0), 0u) << file;
  EXPECT_TRUE(has(text, input));
  // The four result lines end the file and the output alike.
  const std::string tail = file.substr(input.size());
  EXPECT_TRUE(has(tail, "\xB6\xA8\xCE\xBB\xCB\xE3\xB7\xA8 zelt_pro_rlt.hcam_ax is "));
  EXPECT_TRUE(has(tail, "\xB6\xA8\xCE\xBB\xCB\xE3\xB7\xA8 ZELT_process ret is "));
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  EXPECT_EQ(out.user_data, 9);
}

// A valid tracking call with one object and three history entries. The tables live in the object
// and in points at them, so a test may change d.rects or d.ids after construction and the call
// sees it.
struct TrackData {
  int32_t ids[65];
  KORAM_TRACK_FS_RECT rects[65];
  KORAM_TRACK_FS_RECT hist[40];
  int32_t cio[6] = {12000, 12000, 640, 480, 1800, 300};
  KORAM_TRACK_FS_TRACK_IN in{};
  TrackData() {
    for (int i = 0; i < 65; ++i) {
      ids[i] = i + 1;
      rects[i] = {{100, 200}, {150, 300}};
    }
    // Narrowing an int inside braces is an error, hence the casts. Each entry lies one unit
    // further left: entry 2 runs from 98 to 148.
    for (int i = 0; i < 40; ++i) hist[i] = {{short(100 - i), 200}, {short(150 - i), 300}};
    in.mimg_width = 1920;
    in.mimg_height = 1080;
    in.timg_width = 352;
    in.timg_height = 288;
    in.mat = cio;
    in.mat_size = 24;
    in.num = 1;
    in.id = ids;
    in.rect = rects;
    in.index = 0;
    in.trk_len = 3;
    in.history = hist;
    in.hcam_cur_mul = 10;
  }
};

TEST(Tracking, NoObjectsPrintsTheEightLinesAndReturnsZero) {
  Instance inst;
  TrackData d;
  d.in.num = 0;
  // The index is printed as given even though it points at nothing; the rectangle then prints as
  // zeros and the id as -1.
  d.in.index = 3;
  d.in.rect = nullptr;  // never read when there are no objects
  KORAM_TRACK_FS_TRACK_OUT out;
  // A filled output shows that a call without objects leaves cam_action unwritten.
  std::memset(&out, 0x33, sizeof out);
  std::string text =
      captured([&] { EXPECT_EQ(KORAM_TRACK_FS_tracking(inst.mem(), &d.in, &out), 0); });
  EXPECT_EQ(text,
            "track  index is 3 \ntrack obj rect ul.x is 0 \ntrack obj rect ul.y is 0 \n"
            "track obj rect lr.x is 0 \ntrack obj rect lr.y is 0 \ntrack obj rect trk_len is 3 \n"
            "track obj rect id is -1 \ntrack obj rect num is 0 \n");
  EXPECT_EQ(out.cam_action, 0x33333333);
}

TEST(Tracking, OpeningLinesShowTheFirstRectangleAndTheChosenId) {
  Instance inst;
  TrackData d;
  d.in.num = 2;
  d.in.index = 1;
  // The rectangle printed is entry 0 although index is 1, while the id is ids[1] = 2.
  d.rects[0] = {{-3, 7}, {30000, -32768}};
  KORAM_TRACK_FS_TRACK_OUT out{};
  std::string text = captured([&] { KORAM_TRACK_FS_tracking(inst.mem(), &d.in, &out); });
  EXPECT_EQ(text.rfind("track  index is 1 \ntrack obj rect ul.x is -3 \ntrack obj rect ul.y is 7 \n"
                       "track obj rect lr.x is 30000 \ntrack obj rect lr.y is -32768 \n"
                       "track obj rect trk_len is 3 \ntrack obj rect id is 2 \n"
                       "track obj rect num is 2 \n",
                       0),
            0u)
      << text;
}

TEST(Tracking, Refusals) {
  Instance inst;
  KORAM_TRACK_FS_TRACK_OUT out{};
  TrackData d;
  EXPECT_EQ(captured([&] { EXPECT_EQ(KORAM_TRACK_FS_tracking(nullptr, &d.in, &out), -1); }),
            kTrackNull);
  EXPECT_EQ(captured([&] { EXPECT_EQ(KORAM_TRACK_FS_tracking(inst.mem(), nullptr, &out), -1); }),
            kTrackNull);
  std::vector<KORAM_TRACK_FS_TRACK_IN> bad(11, d.in);
  const int32_t no_fx[6] = {0, 12000, 640, 480, 1800, 300};
  const int32_t no_fy[6] = {12000, 0, 640, 480, 1800, 300};
  bad[9].mat = no_fx;  // every conversion would divide by zero
  bad[10].mat = no_fy;
  bad[0].id = nullptr;
  bad[1].rect = nullptr;
  bad[2].num = 65;
  bad[3].history = nullptr;  // with trk_len 3
  bad[4].mat = nullptr;
  bad[5].mat_size = 23;
  bad[6].timg_width = 0;
  bad[7].timg_height = -1;
  bad[8].num = 65;
  bad[8].index = 64;
  std::memset(&out, 0x44, sizeof out);
  for (auto &in : bad) {
    std::string text =
        captured([&] { EXPECT_EQ(KORAM_TRACK_FS_tracking(inst.mem(), &in, &out), -1); });
    // Other lines can come before the refusal, so only the end is compared. sizeof counts the
    // closing zero byte, hence the + 1.
    EXPECT_EQ(text.substr(text.size() - sizeof(kTrackInvalid) + 1), kTrackInvalid);
  }
  EXPECT_EQ(out.cam_action, 0x44444444);
}

TEST(Tracking, InstanceWithoutTrackingPictureIsRefused) {
  // The tracking control divides by the tracking picture given at Init.
  std::vector<int32_t> zoom = default_zoom_list();
  // Built by hand, as the tracking size has to be changed before Init. p keeps a pointer to zoom's
  // data, so zoom must outlive it.
  auto p = init_param(zoom);
  p.timg_width = 0;
  std::vector<unsigned char> block(size_t(KORAM_TRACK_FS_CalMemSize(&p)) + 16);
  captured([&] { KORAM_TRACK_FS_Init(block.data(), &p); });
  TrackData d;
  KORAM_TRACK_FS_TRACK_OUT out{};
  captured([&] { EXPECT_EQ(KORAM_TRACK_FS_tracking(block.data(), &d.in, &out), -1); });
  unpoison(block.data(), block.size());
}

}  // namespace
