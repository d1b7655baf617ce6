// zelt follow: the library's tracking frame in closed loop with a dome over
// ONVIF. Tracked boxes come in, the library decides the dome's command, the
// link (follow/link.h) carries it out and brings the dome's reading back
// for the next frame's speed smoothing.
//
// Two ways in:
//  - recorded or live frames: the demo's frames CSV (zelt track's input,
//    played at the frame rate) or JSON lines on standard input, taken as
//    they come, each either a whole frame
//      {"frame": 12, "objects": [{"id": 3, "rect": [l, t, r, b], "followed": true}]}
//    or one object of a frame, {"frame": 12, "id": 3, "rect": [...],
//    "followed": true} (consecutive lines of one frame; the next frame's
//    line or the end of the input closes it), or {"frame": 13} for a frame
//    without objects; rectangles in 1/1024 of the tracking picture;
//  - the demo's scene (follow_scene): the target walks the demo's path in
//    front of the demo's master camera, the dome is the network one, and the
//    figures are the demo's (on target, centring) against the dome's true
//    pose.
// Either way the run ends with a Stop (and the fallback for a dome that
// ignores it) at the end of the input, on SIGINT or SIGTERM, and when the
// link gives up.
#pragma once

#include <atomic>
#include <istream>
#include <string>
#include <vector>

#include "common/csv.h"
#include "follow/link.h"
#include "sim/sim.h"

namespace zelt_tool {

// Set by the signal handlers of zelt follow; the loops stop at the next frame.
extern std::atomic<bool> g_follow_interrupted;

// JSON lines, read as they come (each line at most 64 KB).
class JsonFrames {
 public:
  explicit JsonFrames(std::istream &in) : in_(in) {}
  // The next frame; false at the end of the input (*error empty) or on a
  // bad line (*error "line N: why").
  bool next(RecordedFrame *f, std::string *error);

 private:
  bool parse(const std::string &line, RecordedFrame *f, bool *whole, std::string *error);
  std::istream &in_;
  int line_ = 0;
  bool have_held_ = false;  // a line of the next frame, read ahead
  RecordedFrame held_;
  bool held_whole_ = false;
};

struct FollowFigures {
  int64_t frames = 0;
  std::string stop_reason;  // empty: the input ended
  LinkStats link;
};

// Plays frames through the library and the link. `paced`: one frame per
// 1/fps seconds (recorded frames); otherwise as `next` delivers them. A
// frame the library refuses ends the run with *error.
bool follow_frames(zelt::Instance &inst, const zelt::Calibration &cal,
                   const std::function<bool(RecordedFrame *, std::string *)> &next, bool paced,
                   bool smoothing, DomeLink &link, double fps, FollowFigures *out,
                   std::string *error);

// The demo's scene through the network dome.
struct SceneRunOptions {
  bool fisheye = false;
  bool smoothing = true;
  double duration = 0;  // seconds; 0: the demo's whole path
  bool short_path = false;
  uint32_t seed = 1;
  double rect_noise = 1.0;
  std::string state_url;  // the dome's true pose (zelt dome-sim's /zelt-sim/state); empty: GetStatus
};
struct SceneRunResult {
  SimResult sim;
  LinkStats link;
  std::string error;  // the calibration, the library or the link; empty: the run went through
  double start_error_deg = 0;  // how far the dome was from the start pose when the frames began
};
SceneRunResult follow_scene(const SceneRunOptions &o, const LinkOptions &lo);

}  // namespace zelt_tool
