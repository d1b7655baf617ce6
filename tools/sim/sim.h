// The closed-loop tracking simulator and the scenes of the demonstration.
//
// A target walks on the ground (the scene's terrain) along a path of its own; the master camera
// (pinhole or fisheye) sees it as a rectangle (with the history of its past
// rectangles, newest first, in 1/1024 of the tracking picture); every frame the library
// is called as a host calls it, and a simulated dome carries out the command
// and reports its pan, tilt and zoom back.
//
// The simulated dome, per frame (the library's speeds are per frame):
//  - POSITION: slews toward the commanded pan and tilt at up to
//    `slew_deg_per_frame` on each axis (pan the short way round), and zooms
//    toward the commanded zoom at up to `zoom_per_frame` tenths;
//  - FOLLOW: moves by hcam_vx and hcam_vy thousandths of a degree (positive
//    pan speed = growing pan in the dome's convention, positive tilt speed =
//    downward), each capped at `slew_deg_per_frame`, and zooms toward the
//    commanded zoom when one is given;
//  - STOP: stops moving (the zoom stays);
//  - KEEP: keeps doing what it was doing;
//  - a frame without a command (the library's 0 when the master camera sees
//    no object): the host stops the dome.
// Its readings are rounded to whole tenths; tilt stays within -5..90 degrees.
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "common/geometry.h"
#include "common/stats.h"
#include "zelt/zelt.hpp"

namespace zelt_tool {

// A master camera with the dome beside it.
struct PinholeScene {
  PinholeCamera cam;
  DomeGeometry dome;
  Ground ground;                                    // where the pairs lie and the target walks
  int32_t calib_width = KORAM_TRACK_FS_DEFAULT_CW;  // the library's calibration picture (CW x CH)
  int32_t calib_height = KORAM_TRACK_FS_DEFAULT_CH;
};

struct FisheyeScene {
  FisheyeCamera cam;
  DomeGeometry dome;
  Ground ground;  // where the pairs lie and the target walks
  // The ground point the dome's home position looks at. The camera looks
  // straight down, so its axis is no home for a dome: the home looks where
  // the pinhole scene's camera axis meets the ground, the middle of the walk
  // (at the ground's height there).
  Vec3 home{0, 10.4, 0};
};

PinholeScene default_pinhole_scene();
FisheyeScene default_fisheye_scene();

// A calibration pair with its ground point.
struct GeneratedPair {
  zelt::PointPair pair;    // 1/8192 units and tenths, as a host passes them
  int32_t px = 0, py = 0;  // the rounded master pixel
  Vec3 ground;
};

// Pairs from a grid of ground points seen by the master camera: pixels
// rounded (plus Gaussian noise of `pixel_noise` pixels), dome angles rounded
// to tenths (plus `angle_noise` degrees).
std::vector<GeneratedPair> pinhole_pairs(const PinholeScene &s, int cols, int rows,
                                         double pixel_noise, double angle_noise, std::mt19937 &rng);
std::vector<GeneratedPair> fisheye_pairs(const FisheyeScene &s, int rings, int per_ring,
                                         double pixel_noise, double angle_noise, std::mt19937 &rng);

// The pointing error of one located master pixel.
struct PointingSample {
  int32_t px = 0, py = 0;
  double error_deg = 0;  // angle between the located and the true dome axis
  bool located = false;  // the library gave an answer
};

// One target on the ground: where it is at a time, and whether it moves.
class TargetPath {
 public:
  struct Leg {
    Vec3 to;             // end point on the ground
    double speed;        // m/s; 0 = stand still for `pause` seconds
    double pause;        // seconds
    double turn_radius;  // > 0: round the corner into the next leg
  };
  TargetPath(Vec3 start, std::vector<Leg> legs);
  Vec3 at(double t) const;
  double duration() const { return total_; }
  static TargetPath demo_path();
  // A shorter path for tests: straight, a turn, a stop.
  static TargetPath short_path();

 private:
  struct Piece {
    Vec3 a, b;
    double t0, t1;
  };
  std::vector<Piece> pieces_;
  double total_ = 0;
};

struct DomeModel {
  double slew_deg_per_frame = 9.6;  // 240 degrees per second at 25 frames per second
  double zoom_per_frame = 2.0;      // tenths of zoom per frame
  double min_tilt = -5, max_tilt = 90;
};

// A dome outside the simulator (zelt follow drives one over ONVIF). Each
// frame the loop asks it where it stands (its true pose, for the figures,
// and the reading the host gets back, for the library), then hands it the
// frame's command; the simulated dome of DomeModel is not used. observe()
// returning false ends the run there.
struct ExternalDome {
  std::function<bool(int frame, double *pan, double *tilt, double *zoom,
                     zelt::DomeReading *reading)>
      observe;
  std::function<void(int frame, const zelt::TrackCommand &cmd)> command;
};

struct SimOptions {
  double fps = 25;
  double duration = 0;  // seconds; 0 = the path's own length
  bool smoothing = false;
  double rect_noise_px = 0;  // jitter of the rectangle corners, master pixels
  uint32_t seed = 1;
  double target_height = 1.7, target_width = 0.6;  // metres
  DomeModel dome;
  // Where the dome starts: its home position (for the pinhole scene the
  // ground point on the master camera's axis, for the fisheye scene its
  // `home`), at zoom 1x; otherwise start_pan and start_tilt.
  bool start_at_home = true;
  double start_pan = 0, start_tilt = 20, start_zoom = 10;
  std::function<void(int frame, int frames)> progress;  // may be empty
  const ExternalDome *external = nullptr;               // null: the simulated dome
  // Walkers beside the target: each crosses the scene on a line of its own,
  // back and forth, and is reported with it (an identifier of its own each
  // time it comes into the picture, its rectangle jittered like the
  // target's from a random stream of its own, so that the target's frames
  // are the same with or without them). The host lists the objects from
  // left to right and names the followed one by its identifier.
  int crowd = 0;
  // The host passes no history (trk_len 0): the library's own is used.
  bool no_history = false;
};

// One simulated frame.
struct SimFrame {
  int frame = 0;
  double time = 0;
  bool visible = false;                    // the master camera sees the target
  bool settled = false;                    // counted in the figures (see SimResult)
  int32_t id = -1;                         // the host's object identifier, -1 when not seen
  KORAM_TRACK_FS_RECT rect{};              // what the master camera reports, 1/1024 units
  double target_pan = 0, target_tilt = 0;  // dome angles toward the target centre
  double dome_pan = 0, dome_tilt = 0, dome_zoom = 10;  // the dome at this frame
  double centring_deg = 0;  // angle between the dome axis and the target centre
  double hfov_deg = 0;      // the dome's horizontal field of view
  bool in_view = false;     // the target centre lies in the dome picture
  // The target's height in the dome picture (feet to head, projected) as a
  // share of the picture's height; NaN when the dome cannot see both ends.
  double height_share = 0;
  std::vector<zelt::TrackObject> others;  // the walkers the host reported
  zelt::TrackCommand cmd;
  int32_t status = 0;
};

struct SimResult {
  std::vector<SimFrame> frames;
  // Over the settled frames: those in which the master camera sees the
  // target, from the end of the first positioning on (its command frame and
  // the library's five waiting frames after it excluded).
  size_t settled = 0, in_view = 0, visible = 0;
  double in_view_fraction() const { return settled ? double(in_view) / settled : 0; }
  Percentiles centring;
  // Runs of settled frames with the target outside the dome picture.
  struct Loss {
    int first, last;
  };
  std::vector<Loss> losses;
  std::string error;  // set when the library refused a frame
  // Of the FOLLOW frames with the target between half a degree and 45
  // degrees off the dome's axis in pan (tilt) and a non-zero pan (tilt)
  // speed: the share in which the speed turns the dome toward the target.
  double pan_toward = 0, tilt_toward = 0;
  size_t pan_samples = 0, tilt_samples = 0;
  // Of the following frames (FOLLOW, or a STOP after one, of the same
  // object) where the target's true pan (tilt) rate as the dome sees it is
  // beyond the library's dead zone of 20 thousandths of a degree per frame:
  // the share whose commanded speed is not 0 and has that rate's sign.
  double pan_with_rate = 0, tilt_with_rate = 0;
  size_t pan_rate_samples = 0, tilt_rate_samples = 0;
  // The target's height share over the settled frames, and the share of
  // the settled frames in which it lies between 10 % and 60 % of the
  // picture.
  Percentiles height;
  double height_in_range = 0;
};

// The height shares a user wants to see: the target whole, not a speck.
inline constexpr double kHeightShareLow = 0.10, kHeightShareHigh = 0.60;

// Runs the closed loop for one calibration result on an instance of the
// scene's camera model. The pinhole camera sees the target as a board facing
// along its axis; the fisheye camera, which looks down, as a box of the
// target's width on every side, within its lens circle.
SimResult simulate_tracking(zelt::Instance &inst, const zelt::Calibration &cal,
                            const PinholeScene &scene, const TargetPath &path,
                            const SimOptions &opt);
SimResult simulate_tracking(zelt::Instance &inst, const zelt::Calibration &cal,
                            const FisheyeScene &scene, const TargetPath &path,
                            const SimOptions &opt);

}  // namespace zelt_tool
