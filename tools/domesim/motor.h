// The simulated dome's motors: pan and tilt with a top speed and an
// acceleration, a zoom with a speed of its own, travel limits in tilt, and
// the three ways ONVIF moves a dome (to a position, with a velocity until a
// timeout, stop).
//
// Angles are the library's: pan 0..360 degrees (counterclockwise seen from
// above, as tools/common/geometry.h draws the dome), tilt 0 at the horizon
// growing downward; zoom is the multiplier in tenths (10 = 1x). Time is in
// seconds of the caller's clock; advance() integrates in steps of at most a
// millisecond, so the state at a time does not depend on how often it was
// asked for.
#pragma once

namespace zelt_tool {

struct MotorModel {
  double top_speed_dps = 240;  // pan and tilt
  double accel_dps2 = 2000;
  double zoom_speed = 50;  // tenths per second (5x a second)
  double min_tilt = -5, max_tilt = 90;
  double min_zoom = 10, max_zoom = 200;
};

struct MotorState {
  double pan = 0, tilt = 0, zoom = 10;
  double vpan = 0, vtilt = 0, vzoom = 0;  // degrees (tenths) per second
  bool moving() const;
};

class Motor {
 public:
  explicit Motor(const MotorModel &m = MotorModel{}) : model_(m) {}

  void set_model(const MotorModel &m) { model_ = m; }
  const MotorModel &model() const { return model_; }
  // Places the dome at rest (no motion).
  void place(double t, double pan, double tilt, double zoom);

  // Moves toward a position at up to `speed` (0..1) of the top speed; a
  // negative zoom leaves the zoom alone, a NaN pan or tilt leaves pan/tilt.
  void move_to(double t, double pan, double tilt, double zoom, double speed = 1);
  // Moves with velocities (degrees per second, positive pan = growing pan,
  // positive tilt = downward; zoom tenths per second) until `until` (seconds
  // of the clock; a negative value: no end).
  void move_with(double t, double vpan, double vtilt, double vzoom, double until);
  // Brings pan/tilt and/or zoom to rest (decelerating).
  void stop(double t, bool pantilt, bool zoom);

  // The state at time t (t before the last update: the last state).
  const MotorState &advance(double t);
  const MotorState &state() const { return s_; }

 private:
  enum class Mode { idle, position, velocity };
  void step(double dt);
  double approach(double v, double want, double dt) const;

  MotorModel model_;
  MotorState s_;
  double t_ = 0;
  Mode pt_mode_ = Mode::idle, zoom_mode_ = Mode::idle;
  double goal_pan_ = 0, goal_tilt_ = 0, goal_zoom_ = 10, speed_ = 1;
  double want_vpan_ = 0, want_vtilt_ = 0, want_vzoom_ = 0;
  double until_ = -1;
};

}  // namespace zelt_tool
