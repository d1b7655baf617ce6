// Byte layout of the public records. On 32-bit x86 every record is its
// 32-bit words in order, without padding; on 64-bit hosts the same
// declarations give the natural layout with 8-byte pointers, which these
// checks also pin down.
#include <gtest/gtest.h>

#include <cstddef>

#include "koram_track_fs.h"

namespace {

constexpr bool k32 = sizeof(void *) == 4;

// w32 counts 32-bit words and off64 counts bytes. zoom_list_size, for example, is word 9, byte 36,
// on 32-bit hosts, but byte 40 where the pointer before it takes 8. It has to be a macro: offsetof
// needs the field's name itself, and the failure text prints it.
#define AT(rec, field, w32, off64) \
  EXPECT_EQ(offsetof(rec, field), k32 ? size_t(w32) * 4 : size_t(off64)) << #rec "." #field

TEST(Layout, InitParam) {
  // The last field ends at byte 44; 64-bit hosts pad to 48 for the pointer's alignment.
  EXPECT_EQ(sizeof(KORAM_TRACK_FS_INIT_PARAM), k32 ? 40u : 48u);
  AT(KORAM_TRACK_FS_INIT_PARAM, mimg_width, 1, 4);
  AT(KORAM_TRACK_FS_INIT_PARAM, timg_height, 6, 24);
  AT(KORAM_TRACK_FS_INIT_PARAM, zoom_list, 8, 32);
  AT(KORAM_TRACK_FS_INIT_PARAM, zoom_list_size, 9, 40);
}

TEST(Layout, ConfigIs35Words) {
  // The size and offsets are the same on both hosts, so the record can be walked as an array of 35
  // int32 words.
  EXPECT_EQ(sizeof(KORAM_TRACK_FS_CONFIG), 35u * 4);
  AT(KORAM_TRACK_FS_CONFIG, cx, 15, 60);
  AT(KORAM_TRACK_FS_CONFIG, mcam_type, 22, 88);
  AT(KORAM_TRACK_FS_CONFIG, reserved24, 24, 96);
  AT(KORAM_TRACK_FS_CONFIG, reserved_b, 28, 112);
  AT(KORAM_TRACK_FS_CONFIG, hfov, 34, 136);
}

TEST(Layout, Calibration) {
  // On 64-bit hosts the four pointers add 16 bytes, and 4 bytes of padding follow both the first
  // word and user_data, so 40 bytes grow to 64.
  EXPECT_EQ(sizeof(KORAM_TRACK_FS_CALI_IN), k32 ? 40u : 64u);
  AT(KORAM_TRACK_FS_CALI_IN, mcam_px, 1, 8);
  AT(KORAM_TRACK_FS_CALI_IN, hcam_ay, 4, 32);
  AT(KORAM_TRACK_FS_CALI_IN, mimg_width, 7, 48);
  AT(KORAM_TRACK_FS_CALI_IN, user_data, 9, 56);
  EXPECT_EQ(sizeof(KORAM_TRACK_FS_CALI_OUT), k32 ? 12u : 16u);
  AT(KORAM_TRACK_FS_CALI_OUT, mat_size, 1, 8);
  AT(KORAM_TRACK_FS_CALI_OUT, user_data, 2, 12);
}

TEST(Layout, Location) {
  // Fifteen words and four 16-bit fields.
  EXPECT_EQ(sizeof(KORAM_TRACK_FS_LOCATE_IN), k32 ? 68u : 88u);
  AT(KORAM_TRACK_FS_LOCATE_IN, mat_size, 1, 8);
  AT(KORAM_TRACK_FS_LOCATE_IN, count, 2, 12);
  AT(KORAM_TRACK_FS_LOCATE_IN, mcam_px, 3, 16);
  AT(KORAM_TRACK_FS_LOCATE_IN, hcam_ay, 6, 40);
  // The four 16-bit fields take words 7 and 8, so the next field is word 9.
  AT(KORAM_TRACK_FS_LOCATE_IN, left, 7, 48);
  EXPECT_EQ(offsetof(KORAM_TRACK_FS_LOCATE_IN, top), offsetof(KORAM_TRACK_FS_LOCATE_IN, left) + 2);
  EXPECT_EQ(offsetof(KORAM_TRACK_FS_LOCATE_IN, bottom),
            offsetof(KORAM_TRACK_FS_LOCATE_IN, left) + 6);
  AT(KORAM_TRACK_FS_LOCATE_IN, reserved_r0, 9, 56);
  AT(KORAM_TRACK_FS_LOCATE_IN, mimg_width, 11, 64);
  AT(KORAM_TRACK_FS_LOCATE_IN, PTZ_mul, 13, 72);
  AT(KORAM_TRACK_FS_LOCATE_IN, direc_mul, 14, 76);
  AT(KORAM_TRACK_FS_LOCATE_IN, user_data, 16, 84);
  EXPECT_EQ(sizeof(KORAM_TRACK_FS_LOCATE_OUT), 16u);
}

TEST(Layout, Tracking) {
  EXPECT_EQ(sizeof(KORAM_TRACK_FS_RECT), 8u);
  EXPECT_EQ(sizeof(KORAM_TRACK_FS_TRACK_IN), k32 ? 80u : 104u);
  AT(KORAM_TRACK_FS_TRACK_IN, timg_width, 4, 16);
  AT(KORAM_TRACK_FS_TRACK_IN, mat, 6, 24);
  AT(KORAM_TRACK_FS_TRACK_IN, mat_size, 7, 32);
  AT(KORAM_TRACK_FS_TRACK_IN, num, 9, 40);
  AT(KORAM_TRACK_FS_TRACK_IN, id, 10, 48);
  AT(KORAM_TRACK_FS_TRACK_IN, track_word, 11, 56);
  AT(KORAM_TRACK_FS_TRACK_IN, rect, 12, 64);
  AT(KORAM_TRACK_FS_TRACK_IN, index, 13, 72);
  AT(KORAM_TRACK_FS_TRACK_IN, trk_len, 14, 76);
  AT(KORAM_TRACK_FS_TRACK_IN, history, 15, 80);
  AT(KORAM_TRACK_FS_TRACK_IN, hcam_cur_ax, 16, 88);
  AT(KORAM_TRACK_FS_TRACK_IN, spd_smooth, 19, 100);
  // Sixteen words on both hosts, with no difference in the offsets.
  EXPECT_EQ(sizeof(KORAM_TRACK_FS_TRACK_OUT), 16u * 4);
  AT(KORAM_TRACK_FS_TRACK_OUT, hcam_zoom_mul, 5, 20);
  // The numbers in these names are not word positions: result7 is word 6, result12 is word 8 and
  // result18 is word 14.
  AT(KORAM_TRACK_FS_TRACK_OUT, result7, 6, 24);
  AT(KORAM_TRACK_FS_TRACK_OUT, result12, 8, 32);
  AT(KORAM_TRACK_FS_TRACK_OUT, result18, 14, 56);
  AT(KORAM_TRACK_FS_TRACK_OUT, user_data, 15, 60);
}

// The ground-plane result is a byte record: the same offsets on every
// target, 32-bit or not.
TEST(Layout, GroundResultIs200Bytes) {
  using G = KORAM_TRACK_FS_GROUND_RESULT;
  EXPECT_EQ(sizeof(G), size_t(KORAM_TRACK_FS_MAT_SIZE_GROUND));
  EXPECT_EQ(offsetof(G, marker_hi), 4u);
  EXPECT_EQ(offsetof(G, tag), 8u);
  EXPECT_EQ(offsetof(G, version), 12u);
  EXPECT_EQ(offsetof(G, camera), 16u);
  EXPECT_EQ(offsetof(G, pairs), 20u);
  EXPECT_EQ(offsetof(G, flags), 24u);
  EXPECT_EQ(offsetof(G, rms_deg), 32u);
  EXPECT_EQ(offsetof(G, max_deg), 40u);
  EXPECT_EQ(offsetof(G, h), 48u);
  EXPECT_EQ(offsetof(G, normal), 120u);
  EXPECT_EQ(offsetof(G, dome_to_master), 144u);
  EXPECT_EQ(offsetof(G, fx), 168u);
  EXPECT_EQ(offsetof(G, v0), 192u);
}

}  // namespace
