// Sizing, initialisation and configuration through the public interface.
#include "api/api_fixture.h"

using namespace zelt_test;

namespace {

// The zoom table is the only part that varies here, and its 4-byte entries are rounded up to a
// multiple of 16 bytes. One and four entries both take 16 bytes, eight take 32 and twenty take 80,
// so the sizes are 16747712 plus 16, 16, 32, 64 and 80.
TEST(CalMemSize, SizesByZoomTableLength) {
  struct Case {
    int32_t entries, size;
  } cases[] = {{1, 16747728}, {4, 16747728}, {8, 16747744}, {16, 16747776}, {20, 16747792}};
  for (const Case &c : cases) {
    std::vector<int32_t> zoom(size_t(c.entries), 10);
    auto p = init_param(zoom);
    std::string out =
        captured([&] { EXPECT_EQ(KORAM_TRACK_FS_CalMemSize(&p), c.size) << c.entries; });
    // The temporary share is the same for every table.
    EXPECT_TRUE(has(out, "= 6609380\n")) << out;
  }
}

TEST(CalMemSize, RefusesBadRecords) {
  std::vector<int32_t> zoom = default_zoom_list();
  auto good = init_param(zoom);
  std::vector<KORAM_TRACK_FS_INIT_PARAM> bad(5, good);
  bad[0].mimg_width = 0;
  bad[1].mimg_height = -1;
  bad[2].zoom_list = nullptr;
  bad[3].zoom_list_size = 0;
  // The list is far shorter than this, so the size check has to come before any read of the
  // entries.
  bad[4].zoom_list_size = 0x7fffffff;  // the size would not fit an int32
  for (auto &p : bad) {
    std::string out = captured([&] { EXPECT_EQ(KORAM_TRACK_FS_CalMemSize(&p), -1); });
    EXPECT_EQ(out,
              "\n------------"
              "\xBC\xC6\xCB\xE3\xC4\xDA\xB4\xE6\xB4\xF3\xD0\xA1\xB2\xCE\xCA\xFD\xCE\xDE\xD0\xA7\n");
  }
  std::string out = captured([] { EXPECT_EQ(KORAM_TRACK_FS_CalMemSize(nullptr), -1); });
  EXPECT_FALSE(out.empty());
}

TEST(Init, BytesUsedFollowTheHostAlignment) {
  for (size_t offset = 0; offset < 16; ++offset) {
    Instance inst(offset);
    // The memory starts offset bytes past a 16-byte border and Init skips to the next one. Offset
    // 1 skips 15 bytes and uses 16747503; offset 15 skips 1.
    const int32_t gap = offset == 0 ? 0 : int32_t(16 - offset);
    EXPECT_EQ(inst.used(), 16747488 + gap) << offset;
    EXPECT_LE(inst.used(), inst.size());
  }
}

TEST(Init, TraceLines) {
  std::vector<int32_t> zoom = default_zoom_list();
  auto p = init_param(zoom);
  std::vector<unsigned char> block(size_t(KORAM_TRACK_FS_CalMemSize(&p)));
  std::string out = captured([&] { KORAM_TRACK_FS_Init(block.data(), &p); });
  unpoison(block.data(), block.size());
  char line[128];
  // Init traces the low 32 bits of the list's address, so on 64-bit hosts the expected value is
  // cut to match.
  std::snprintf(line, sizeof line, "\n mw 1920, mh 1080, list %x, size 8\n",
                unsigned(reinterpret_cast<uintptr_t>(zoom.data()) & 0xffffffffu));
  EXPECT_TRUE(has(out, line)) << out;
  // The literal is split before the number because a hex escape takes in all hex digits that
  // follow; joined, the last escape would swallow 6488248.
  EXPECT_TRUE(
      has(out,
          "\n---------\xB3\xF5\xCA\xBC\xBB\xAF\xC1\xD9\xCA\xB1\xC4\xDA\xB4\xE6\xB4\xF3\xD0\xA1"
          "6488248\n"))
      << out;
}

TEST(Init, RefusesBadArguments) {
  std::vector<int32_t> zoom = default_zoom_list();
  auto p = init_param(zoom);
  // Far too small for an instance: this works only because each refusal comes before the first
  // write, which the 0xAB filling shows.
  std::vector<unsigned char> block(64, 0xAB);
  EXPECT_EQ(captured([&] { EXPECT_EQ(KORAM_TRACK_FS_Init(nullptr, &p), -1); }),
            "\n------------"
            "\xB3\xF5\xCA\xBC\xBB\xAF\xC4\xDA\xB4\xE6\xCE\xAA\xBF\xD5\xA3\xAC\xB2\xCE\xCA\xFD\xCE"
            "\xAA\xBF\xD5\n");
  EXPECT_EQ(KORAM_TRACK_FS_Init(block.data(), nullptr), -1);
  for (int k = 0; k < 5; ++k) {
    auto q = p;
    if (k == 0) q.mimg_width = 0;
    if (k == 1) q.mimg_height = 0;
    if (k == 2) q.zoom_list = nullptr;
    if (k == 3) q.zoom_list_size = 0;
    if (k == 4) q.zoom_list_size = 0x7fffffff;  // refused by CalMemSize as well
    EXPECT_EQ(captured([&] { EXPECT_EQ(KORAM_TRACK_FS_Init(block.data(), &q), -1); }),
              "\n------------\xB3\xF5\xCA\xBC\xBB\xAF\xB2\xCE\xCA\xFD\xCE\xDE\xD0\xA7\n");
  }
  // A refused Init writes nothing.
  for (unsigned char b : block) EXPECT_EQ(b, 0xAB);
}

TEST(Config, DefaultsAfterInit) {
  Instance inst(1);
  KORAM_TRACK_FS_CONFIG c = inst.config();
  EXPECT_EQ(c.mimg_width, 1920);
  EXPECT_EQ(c.mimg_height, 1080);
  EXPECT_EQ(c.himg_width, 1920);
  EXPECT_EQ(c.himg_height, 1080);
  EXPECT_EQ(c.zoom_mode, 2);
  EXPECT_EQ(c.hcam_way, 300);
  EXPECT_EQ(c.hcam_wmul, 10);
  // With dw_manual at 1 the preset tables are not applied. That is why the picture stays 1280 x
  // 960 here, although the preset for mcam_type 0 is 1920 x 1080.
  EXPECT_EQ(c.dw_manual, 1);
  EXPECT_EQ(c.dw_radius, 720);
  EXPECT_EQ(c.dw_scale, 1331);
  EXPECT_EQ(c.CW, 1280);
  EXPECT_EQ(c.CH, 960);
  EXPECT_EQ(c.cx, 0);
  EXPECT_EQ(c.cr, 0);
  EXPECT_EQ(c.f1, -4453);
  EXPECT_EQ(c.f2, -88750);
  EXPECT_EQ(c.f3, 90000);
  EXPECT_EQ(c.mcam_type, 0);
  EXPECT_EQ(c.reserved_a, 102);
  EXPECT_EQ(c.reserved_b, 130);
  EXPECT_EQ(c.reserved_c, 1920);
  EXPECT_EQ(c.reserved_d, 1080);
  EXPECT_EQ(c.reserved_e, 1900);
  EXPECT_EQ(c.reserved_f, 60);
  EXPECT_EQ(c.reserved_g, 0);
  EXPECT_EQ(c.hcam_aux, 0);
  EXPECT_EQ(c.hfov, 60);
}

TEST(Config, LensCircleScalesWithTheRecordsPicture) {
  Instance inst;
  KORAM_TRACK_FS_CONFIG c = inst.config();
  c.mimg_width = 1920;
  c.mimg_height = 1080;
  // The circle is given in 1/8192 of the picture and read back in pixels: 4096 x 1920 / 8192 = 960
  // and 4096 x 1080 / 8192 = 540. The radius follows the height. Setting a record that was read
  // back, without refilling these three fields, would therefore scale the circle twice.
  c.cx = c.cy = c.cr = 4096;
  inst.set_config(c);
  KORAM_TRACK_FS_CONFIG g = inst.config();
  EXPECT_EQ(g.cx, 960);
  EXPECT_EQ(g.cy, 540);
  EXPECT_EQ(g.cr, 540);
  // Truncation toward zero, not toward minus infinity.
  c.cx = -1;
  inst.set_config(c);
  EXPECT_EQ(inst.config().cx, 0);
  // The scaling uses the record's own picture size.
  c.cx = 8192;
  c.mimg_width = 704;
  inst.set_config(c);
  EXPECT_EQ(inst.config().cx, 704);
}

// dw_type selects radius and scale, mcam_type selects the picture, each on its own. Unlisted
// dw_type values, even 99 and 101 next to 100, get 3300 and 1024; the camera types -1 and 9 get
// 704 x 576.
TEST(Config, PresetTables) {
  struct Case {
    int32_t dw_type, mcam_type, radius, scale, cw, ch;
  } cases[] = {
      {1, 0, 1200, 1177, 1920, 1080}, {2, 1, 720, 1331, 1280, 960},
      {3, 2, 1000, 1250, 704, 576},   {4, 3, 750, 1400, 1280, 720},
      {100, 4, 250, 2600, 704, 576},  {0, 4, 3300, 1024, 704, 576},
      {-7, -1, 3300, 1024, 704, 576}, {5, 9, 3300, 1024, 704, 576},
      {99, 3, 3300, 1024, 1280, 720}, {101, 0, 3300, 1024, 1920, 1080},
  };
  for (const Case &k : cases) {
    Instance inst;
    KORAM_TRACK_FS_CONFIG c = inst.config();
    c.dw_manual = 0;
    c.dw_type = k.dw_type;
    c.mcam_type = k.mcam_type;
    c.dw_radius = c.dw_scale = c.dw_aux_x = c.dw_aux_y = c.CW = c.CH = 12345;
    inst.set_config(c);
    KORAM_TRACK_FS_CONFIG g = inst.config();
    EXPECT_EQ(g.dw_radius, k.radius) << k.dw_type;
    EXPECT_EQ(g.dw_scale, k.scale) << k.dw_type;
    EXPECT_EQ(g.dw_aux_x, 0);
    EXPECT_EQ(g.dw_aux_y, 0);
    EXPECT_EQ(g.CW, k.cw) << k.mcam_type;
    EXPECT_EQ(g.CH, k.ch) << k.mcam_type;
  }
}

TEST(Config, ManualKeepsTheRecordAndReservedWordsAreLeftAlone) {
  Instance inst;
  KORAM_TRACK_FS_CONFIG c{};
  int32_t *w = reinterpret_cast<int32_t *>(&c);
  // Each word has its own value, so a field copied to the wrong place shows up. Words 0 and 1 are
  // the picture size, 1000 x 1001.
  for (int i = 0; i < 35; ++i) w[i] = 1000 + i;
  // w looks at the same memory, so the comparison below expects this 1 too. With 0 the presets
  // would replace some of the values.
  c.dw_manual = 1;
  inst.set_config(c);
  KORAM_TRACK_FS_CONFIG g;
  std::memset(&g, 0x5A, sizeof g);
  KORAM_TRACK_FS_GetConfig(inst.mem(), &g);
  const int32_t *r = reinterpret_cast<const int32_t *>(&g);
  for (int i = 0; i < 35; ++i) {
    if (i >= 24 && i <= 27) {
      EXPECT_EQ(r[i], 0x5A5A5A5A) << i;  // not written
    } else if (i >= 15 && i <= 17) {
      const int32_t size = i == 15 ? 1000 : 1001;
      // The lens circle: word 15 gives 1015 x 1000 / 8192 = 123, while words 16 and 17 use the
      // height and give 124.
      EXPECT_EQ(r[i], (1000 + i) * size / 8192) << i;
    } else {
      EXPECT_EQ(r[i], w[i]) << i;
    }
  }
}

TEST(Config, NullArguments) {
  Instance inst;
  KORAM_TRACK_FS_CONFIG c{};
  EXPECT_EQ(captured([&] { EXPECT_EQ(KORAM_TRACK_FS_SetConfig(nullptr, &c), -1); }),
            "\n------------"
            "\xB2\xCE\xCA\xFD\xC9\xE8\xD6\xC3\xC4\xDA\xB4\xE6\xCE\xAA\xBF\xD5\xA3\xAC\xB2\xCE\xCA"
            "\xFD\xCE\xAA\xBF\xD5\n");
  EXPECT_EQ(KORAM_TRACK_FS_SetConfig(inst.mem(), nullptr), -1);
  EXPECT_EQ(captured([&] { EXPECT_EQ(KORAM_TRACK_FS_GetConfig(nullptr, &c), -1); }),
            "\n------------"
            "\xB2\xCE\xCA\xFD\xBB\xF1\xC8\xA1\xC4\xDA\xB4\xE6\xCE\xAA\xBF\xD5\xA3\xAC\xB2\xCE\xCA"
            "\xFD\xCE\xAA\xBF\xD5\n");
  EXPECT_EQ(KORAM_TRACK_FS_GetConfig(inst.mem(), nullptr), -1);
  EXPECT_EQ(KORAM_TRACK_FS_Exit(), 1);
}

}  // namespace
