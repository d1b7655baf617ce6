// CSV of the command-line tool: calibration point pairs and recorded
// tracking frames in, the dome commands of a tracking run out.
//
// Files are comma-separated text with one header line naming the columns
// (any order, case-insensitive); blank lines and lines starting with '#' are
// skipped. Every error names the file, the line and what is wrong.
//
// Units: master-picture positions either in pixels or in the library's
// fractions of the picture (1/8192 for calibration points, 1/1024 for
// tracked rectangles); angles in tenths of a degree, zoom in tenths, as the
// dome reports them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zelt/zelt.hpp"

namespace zelt_tool {

struct CsvTable {
  std::vector<std::string> header;  // lower case, trimmed
  struct Row {
    int line = 0;
    std::vector<std::string> cells;
  };
  std::vector<Row> rows;
  int column(const std::string &name) const;  // -1 when absent
};

// Reads and splits a CSV file; messages name it `name` (the path as the user
// typed it). On failure returns false with *error set.
bool read_csv(const std::string &path, const std::string &name, CsvTable *out,
              std::string *error);
bool parse_csv(const std::string &text, const std::string &name, CsvTable *out, std::string *error);

enum class PosUnits { pixels, fraction };  // fraction: 1/8192 or 1/1024

// Point pairs: columns x, y, pan, tilt (others are ignored). Pixels may have
// decimals and are rounded; fractions and angles are integers.
bool read_pairs(const CsvTable &t, const std::string &name, PosUnits units, int32_t width,
                int32_t height, std::vector<zelt::PointPair> *out, std::string *error);

// One frame of a recorded track.
struct RecordedFrame {
  int line = 0;  // first line of the frame
  int64_t frame = 0;
  std::vector<zelt::TrackObject> objects;  // rectangles in 1/1024 units
  int32_t followed = -1;                   // index into objects, -1 = none
  zelt::DomeReading dome;
};

// Frames: columns frame, id, left, top, right, bottom, and optionally
// followed (1 marks the object to follow; a lone object is followed when
// the column is absent, and a frame with several objects needs it),
// dome_pan, dome_tilt, dome_zoom (the dome's reading at that frame; 0, 0, 10
// when absent). Rows of one frame are consecutive and frames come in
// increasing order; a row with an empty id is a frame without objects.
bool read_frames(const CsvTable &t, const std::string &name, PosUnits units, int32_t width,
                 int32_t height, std::vector<RecordedFrame> *out, std::string *error);

// The dome commands of a tracking run, one row per frame (angles in tenths,
// speeds in thousandths of a degree per frame): what zelt track writes and
// the demo writes beside its recorded frames.
class CommandCsv {
 public:
  void add(int64_t frame, int32_t status, const zelt::TrackCommand &c);
  const std::string &text() const { return text_; }

 private:
  std::string text_ = "frame,status,action,pan,tilt,vx,vy,zoom\n";
};

}  // namespace zelt_tool
