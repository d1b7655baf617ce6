// The tool's CSV readers: point pairs and recorded frames, good files and a
// table of bad ones (each must name its line and what is wrong), and the
// JSON that describes a calibration result.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/csv.h"
#include "common/json.h"
#include "common/setup.h"

using namespace zelt_tool;

namespace {

// Parsing and reading run as one step: the && stops at the first failure, so read_pairs never sees
// a table that did not parse, and err holds the message of whichever stage refused. The picture is
// fixed at 1920x1080, which is where the 0..1919 limit in the bad-file table comes from.
bool pairs_of(const std::string &text, PosUnits u, std::vector<zelt::PointPair> *out,
              std::string *err) {
  CsvTable t;
  return parse_csv(text, "p.csv", &t, err) && read_pairs(t, "p.csv", u, 1920, 1080, out, err);
}

// Same chain for frames, but with a 960x540 picture, so 480 pixels is exactly half the width in
// the scaling checks.
bool frames_of(const std::string &text, PosUnits u, std::vector<RecordedFrame> *out,
               std::string *err) {
  CsvTable t;
  return parse_csv(text, "f.csv", &t, err) && read_frames(t, "f.csv", u, 960, 540, out, err);
}

}  // namespace

TEST(ToolCsv, PairsInPixelsBecomeFractionsThatConvertBack) {
  std::vector<zelt::PointPair> p;
  std::string err;
  // One good file carries the things a reader must tolerate: a comment line, a blank line, spaces
  // and capitals in the header, an unused column 'note', and a quoted cell. The comma in "b,c"
  // must not split it, or the row would have six cells under five columns.
  ASSERT_TRUE(
      pairs_of("# comment\n\nTilt, pan ,X,y,note\n450,3599,1919,0,a\n0,0,959.6,1079,\"b,c\"\n",
               PosUnits::pixels, &p, &err))
      << err;
  ASSERT_EQ(p.size(), 2u);
  // Columns are found by name in any order and case; pixels round to whole ones.
  EXPECT_EQ(p[0].pan, 3599);
  EXPECT_EQ(p[0].tilt, 450);
  // Compared after converting back, because the stored value is rounded: 1919 * 8192 / 1920 is
  // about 8187.7, which no whole fraction holds exactly.
  EXPECT_EQ(zelt::from_q8192(p[0].x, 1920), 1919);
  EXPECT_EQ(zelt::from_q8192(p[0].y, 1080), 0);
  // 959.6 rounds to pixel 960, stored as 960 * 8192 / 1920 = 4096, which converts back to 960.
  EXPECT_EQ(zelt::from_q8192(p[1].x, 1920), 960);
  EXPECT_EQ(zelt::from_q8192(p[1].y, 1080), 1079);
}

TEST(ToolCsv, PairsInFractionsAreTakenAsGiven) {
  std::vector<zelt::PointPair> p;
  std::string err;
  // Fractions include their upper end: y = 8192 is accepted here, while pixel 1920 of a 1920 wide
  // picture is refused in the table below.
  ASSERT_TRUE(pairs_of("x,y,pan,tilt\n4096,8192,100,-20\n", PosUnits::fraction, &p, &err)) << err;
  EXPECT_EQ(p[0].x, 4096);
  EXPECT_EQ(p[0].y, 8192);
  EXPECT_EQ(p[0].tilt, -20);
}

TEST(ToolCsv, BadPairFilesNameTheLineAndTheFault) {
  std::string many = "x,y,pan,tilt\n";
  for (int i = 0; i < 101; ++i) many += "1,1,1,1\n";
  struct Case {
    std::string text;
    PosUnits units;
    std::string expected;
  } cases[] = {
      {"", PosUnits::pixels, "p.csv:1: the file is empty"},
      {"x,y,pan\n1,2,3\n", PosUnits::pixels, "no column 'tilt' (it has: x, y, pan)"},
      {"x,y,pan,tilt\n", PosUnits::pixels, "no point pairs"},
      {"x,y,pan,tilt\n1,2,3,4\n1,2,3\n", PosUnits::pixels, "p.csv:3: expected 4 cells"},
      {"x,y,pan,tilt\n1,2,abc,4\n", PosUnits::pixels,
       "p.csv:2: column 'pan': 'abc' is not a decimal number"},
      {"x,y,pan,tilt\n1,,3,4\n", PosUnits::pixels, "p.csv:2: column 'y' is empty"},
      {"x,y,pan,tilt\n1920,2,3,4\n", PosUnits::pixels,
       "p.csv:2: column 'x': 1920 is outside 0..1919"},
      {"x,y,pan,tilt\n1,2,3,901\n", PosUnits::pixels, "column 'tilt': 901 is outside -900..900"},
      {"x,y,pan,tilt\n1,2,3700,0\n", PosUnits::pixels, "column 'pan': 3700 is outside 0..3600"},
      {"x,y,pan,tilt\n1,2,3.5,0\n", PosUnits::pixels, "'3.5' is not a whole number"},
      {"x,y,pan,tilt\n1.5,2,3,0\n", PosUnits::fraction, "column 'x': '1.5' is not a whole number"},
      {"x,y,pan,tilt\n9000,2,3,0\n", PosUnits::fraction, "9000 is outside 0..8192"},
      {"x,x,pan,tilt\n", PosUnits::pixels, "p.csv:1: the header names column 'x' twice"},
      {"x,y,pan,tilt\n\"1,2,3,4\n", PosUnits::pixels, "p.csv:2: a quoted cell is not closed"},
      {many, PosUnits::pixels, "p.csv:102: more than 100 point pairs"},
  };
  for (const Case &c : cases) {
    // Fresh outputs for each case, so a message left by an earlier one cannot satisfy the search.
    std::vector<zelt::PointPair> p;
    std::string err;
    EXPECT_FALSE(pairs_of(c.text, c.units, &p, &err)) << c.text;
    EXPECT_NE(err.find(c.expected), std::string::npos) << "got: " << err;
  }
}

TEST(ToolCsv, FramesGroupRowsAndKeepDomeReadings) {
  std::vector<RecordedFrame> f;
  std::string err;
  ASSERT_TRUE(
      frames_of("frame,id,left,top,right,bottom,followed,dome_pan,dome_tilt,dome_zoom\n"
                "0,7,10,20,30,40,1,100,200,10\n"
                "3,7,11,21,31,41,0,101,201,20\n"
                "3,8,50,60,70,80,1,101,201,20\n"
                "4,,,,,,,102,202,30\n",
                PosUnits::fraction, &f, &err))
      << err;
  // Four data rows make three frames, because the two rows of frame 3 are joined. Frame numbers
  // may skip, here from 0 to 3.
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[0].frame, 0);
  // followed is an index into objects, not an id: the object at index 0 has id 7.
  EXPECT_EQ(f[0].followed, 0);
  EXPECT_EQ(f[0].objects[0].rect.lr.y, 40);
  EXPECT_EQ(f[1].objects.size(), 2u);
  EXPECT_EQ(f[1].followed, 1);  // the second object carries the mark
  EXPECT_EQ(f[1].dome.zoom, 20);
  // A row with an empty id stands for a frame in which nothing was seen. It still counts as a
  // frame, so its dome reading is kept.
  EXPECT_TRUE(f[2].objects.empty());
  EXPECT_EQ(f[2].dome.pan, 102);
  EXPECT_EQ(f[2].line, 5);
}

TEST(ToolCsv, FramesWithoutOptionalColumnsFollowALoneObject) {
  std::vector<RecordedFrame> f;
  std::string err;
  ASSERT_TRUE(
      frames_of("frame,id,left,top,right,bottom\n1,3,0,0,480,540\n2,3,1,1,481,540\n",
                PosUnits::pixels, &f, &err))
      << err;
  // With no followed column, a frame's single object is taken as the followed one, at index 0.
  EXPECT_EQ(f[0].followed, 0);
  EXPECT_EQ(f[1].followed, 0);
  // Two objects in a frame and no column to say which one to follow: refused
  // (the dome would otherwise be stopped in every such frame without a word).
  EXPECT_FALSE(frames_of("frame,id,left,top,right,bottom\n1,3,0,0,480,540\n2,3,1,1,481,540\n"
                         "2,4,5,5,6,6\n",
                         PosUnits::pixels, &f, &err));
  EXPECT_NE(err.find("f.csv:3: frame 2 has 2 objects"), std::string::npos) << err;
  // f went through the refused call as well. Both texts start with the same row, so frame 1 has
  // the same values whichever call filled it. Without dome columns the zoom reads as 10.
  EXPECT_EQ(f[0].dome.zoom, 10);
  // 480 of 960 pixels is half the picture: 512 of 1024.
  EXPECT_EQ(f[0].objects[0].rect.lr.x, 512);
  // An edge may equal the picture size: bottom 540 of 540 pixels becomes 1024.
  EXPECT_EQ(f[0].objects[0].rect.lr.y, 1024);
}

TEST(ToolCsv, BadFrameFilesNameTheLineAndTheFault) {
  const std::string h = "frame,id,left,top,right,bottom,followed,dome_pan,dome_tilt,dome_zoom\n";
  struct Case {
    std::string text;
    std::string expected;
  } cases[] = {
      {"frame,id,left,top,right\n", "no column 'bottom'"},
      {h + "2,1,0,0,1,1,1,0,0,10\n1,1,0,0,1,1,1,0,0,10\n", "f.csv:3: frame 1 comes after frame 2"},
      {h + "1,1,5,0,4,1,1,0,0,10\n", "f.csv:2: the rectangle is inverted"},
      {h + "1,1,0,0,1,1,1,0,0,10\n1,1,0,0,1,1,0,0,0,10\n", "f.csv:3: object 1 appears twice"},
      {h + "1,1,0,0,1,1,1,0,0,10\n1,2,0,0,1,1,1,0,0,10\n", "f.csv:3: a second object is marked"},
      {h + "1,1,0,0,1,1,1,0,0,10\n1,2,0,0,1,1,0,5,0,10\n", "f.csv:3: the dome reading differs"},
      {h + "1,1,0,0,1,1,1,0,0,10\n1,,,,,,,0,0,10\n", "f.csv:3: an empty id marks a frame"},
      {h + "1,,,,,,,0,0,10\n1,2,0,0,1,1,1,0,0,10\n", "f.csv:3: the frame was marked as having no"},
      {h + "1,1,0,0,1025,1,1,0,0,10\n", "column 'right': 1025 is outside 0..1024"},
      {h + "1,1,0,0,1,1,2,0,0,10\n", "column 'followed': 2 is outside 0..1"},
      {h + "1,1,0,0,1,1,1,0,0,0\n", "column 'dome_zoom': 0 is outside 1..10000"},
      {h + "1,-4,0,0,1,1,1,0,0,10\n", "column 'id': -4 is outside"},
      {h + "x,1,0,0,1,1,1,0,0,10\n", "f.csv:2: column 'frame': 'x' is not a decimal number"},
  };
  for (const Case &c : cases) {
    std::vector<RecordedFrame> f;
    std::string err;
    EXPECT_FALSE(frames_of(c.text, PosUnits::fraction, &f, &err)) << c.text;
    EXPECT_NE(err.find(c.expected), std::string::npos) << "got: " << err;
  }
}

TEST(ToolJson, SetupSurvivesTheRoundTripAndBadSetupsAreNamed) {
  CameraSetup s;
  s.model = zelt::CameraModel::fisheye;
  s.mimg_width = 2048;
  s.mimg_height = 1536;
  s.cx = 1000, s.cy = 700, s.cr = 650, s.f1 = -1, s.f2 = -2, s.f3 = 3;
  s.zoom_list = {10, 40, 90};
  Json j;
  std::string err;
  ASSERT_TRUE(parse_json(json_text(setup_json(s)), &j, &err)) << err;
  CameraSetup back;
  BadField bad;
  ASSERT_TRUE(read_setup(j, "setup", true, &back, &bad)) << bad.text();
  EXPECT_EQ(back.model, s.model);
  EXPECT_EQ(back.mimg_width, 2048);
  EXPECT_EQ(back.mimg_height, 1536);
  EXPECT_EQ(back.cr, 650);
  EXPECT_EQ(back.f2, -2);
  EXPECT_EQ(back.zoom_list, s.zoom_list);

  EXPECT_FALSE(parse_json("{\"a\": 1,\n \"b\" 2}", &j, &err));
  EXPECT_EQ(err.rfind("line 2: ", 0), 0u) << err;
  EXPECT_NE(err.find("expected ':' (column 6)"), std::string::npos) << err;
  EXPECT_FALSE(parse_json("[1e400]", &j, &err));
  EXPECT_NE(err.find("1e400"), std::string::npos) << err;

  // Setups the tool refuses, each with the member it names: the rules of
  // every setup, the workbench's messages.
  const struct {
    const char *text, *expected;
  } bad_setups[] = {
      {"{\"model\": \"zoom\"}", "setup.model: expected \"pinhole\" or \"fisheye\""},
      {"{\"master_picture\": [0, 5]}", "setup.master_picture[0]: must be in 1..8192"},
      {"{\"master_picture\": [1920]}", "setup.master_picture: expected 2 values"},
      // Beyond 32 bits: refused, not wrapped or converted out of range.
      {"{\"dome_picture\": [4294969216, 1080]}", "setup.dome_picture[0]: must be in 1..8192"},
      {"{\"calibration_picture\": [99999, 1]}", "setup.calibration_picture[0]: must be in 1..8192"},
      {"{\"lens\": {\"cr\": 1e300}}", "setup.lens.cr: must be in 1..8192"},
      {"{\"lens\": {\"f1\": 1.5}}", "setup.lens.f1: expected an integer"},
      {"{\"lens\": 5}", "setup.lens: expected an object, got a number"},
      {"{\"zoom_list\": [10, \"x\"]}", "setup.zoom_list[1]: expected an integer, got a string"},
      {"{\"zoom_list\": [1000000]}", "setup.zoom_list[0]: must be in 1..10000"},
      {"{\"zoom_list\": []}", "setup.zoom_list: expected at least 1"},
      {"[1, 2]", "setup: expected an object, got an array"},
  };
  for (const auto &c : bad_setups) {
    ASSERT_TRUE(parse_json(c.text, &j, &err)) << err;
    bad = BadField{};
    EXPECT_FALSE(read_setup(j, "setup", false, &back, &bad)) << c.text;
    EXPECT_EQ(bad.text(), c.expected) << c.text;
  }
}

// Strings keep their characters both ways: \u escapes (also beyond ASCII and
// as surrogate pairs) are read as UTF-8, and bytes that are not UTF-8 are
// written as U+FFFD rather than making the text invalid.
TEST(ToolJson, UnicodeEscapesAreReadAsUtf8) {
  Json j;
  std::string err;
  // The doubled backslashes leave the escapes for the JSON parser to read. The pair d83d, de00
  // combines as 0x10000 + 0x3d * 0x400 + 0x200 = 0x1f600, four bytes in UTF-8.
  ASSERT_TRUE(parse_json("{\"s\": \"caf\\u00e9 \\ud83d\\ude00 \\u0041\"}", &j, &err)) << err;
  EXPECT_EQ(j["s"].get<std::string>(), "caf\xc3\xa9 \xf0\x9f\x98\x80 A");
  // The literals are split because b is a hex digit: written together, \xffb would be read as a
  // single escape.
  EXPECT_EQ(json_text(Json{{"s", "a\xff" "b"}}), "{\n  \"s\": \"a\xef\xbf\xbd" "b\"\n}\n");
  // Round trip of what the tool writes.
  ASSERT_TRUE(parse_json(json_text(j), &j, &err)) << err;
  EXPECT_EQ(j["s"].get<std::string>(), "caf\xc3\xa9 \xf0\x9f\x98\x80 A");
}

TEST(ToolJson, HexOfTheResultBytes) {
  EXPECT_EQ(to_hex({0x00, 0x7f, 0xab, 0xff}), "007fabff");
  std::string b;
  ASSERT_TRUE(from_hex("007FabfF", &b));
  // The length is given because the first byte is zero, and a plain C string would end there.
  EXPECT_EQ(b, std::string("\x00\x7f\xab\xff", 4));
  // An odd digit count, a non-hex letter, signs and a space. Number parsers such as strtol accept
  // the last three kinds, so every character has to be checked as a hex digit.
  for (const char *bad : {"0", "0g", "+1", " 1", "-1"}) EXPECT_FALSE(from_hex(bad, &b)) << bad;
}
