// The dome's motors (conventions in motor.h).
#include "domesim/motor.h"

#include <algorithm>
#include <cmath>

#include "common/geometry.h"

namespace zelt_tool {

bool MotorState::moving() const {
  return std::fabs(vpan) > 1e-3 || std::fabs(vtilt) > 1e-3 || std::fabs(vzoom) > 1e-3;
}

void Motor::place(double t, double pan, double tilt, double zoom) {
  t_ = t;
  s_ = MotorState{};
  s_.pan = wrap360(pan);
  s_.tilt = std::clamp(tilt, model_.min_tilt, model_.max_tilt);
  s_.zoom = std::clamp(zoom, model_.min_zoom, model_.max_zoom);
  pt_mode_ = zoom_mode_ = Mode::idle;
}

void Motor::move_to(double t, double pan, double tilt, double zoom, double speed) {
  advance(t);
  if (!std::isnan(pan) && !std::isnan(tilt)) {
    pt_mode_ = Mode::position;
    goal_pan_ = wrap360(pan);
    goal_tilt_ = std::clamp(tilt, model_.min_tilt, model_.max_tilt);
    speed_ = std::clamp(speed, 0.01, 1.0);
    until_ = -1;
  }
  if (zoom >= 0) {
    zoom_mode_ = Mode::position;
    goal_zoom_ = std::clamp(zoom, model_.min_zoom, model_.max_zoom);
  }
}

void Motor::move_with(double t, double vpan, double vtilt, double vzoom, double until) {
  advance(t);
  const double top = model_.top_speed_dps;
  pt_mode_ = Mode::velocity;
  want_vpan_ = std::clamp(vpan, -top, top);
  want_vtilt_ = std::clamp(vtilt, -top, top);
  zoom_mode_ = Mode::velocity;
  want_vzoom_ = std::clamp(vzoom, -model_.zoom_speed, model_.zoom_speed);
  until_ = until;
}

void Motor::stop(double t, bool pantilt, bool zoom) {
  advance(t);
  if (pantilt) {
    pt_mode_ = Mode::velocity;
    want_vpan_ = want_vtilt_ = 0;
  }
  if (zoom) {
    zoom_mode_ = Mode::idle;
    s_.vzoom = 0;
  }
}

const MotorState &Motor::advance(double t) {
  // Bounded work per call: a dome left alone for hours jumps ahead in
  // larger steps (its motion then is at rest or at constant speed anyway).
  const double span = t - t_;
  if (span <= 0) return s_;
  const double dt = std::max(0.001, span / 100000.0);
  while (t_ + 1e-12 < t) {
    const double h = std::min(dt, t - t_);
    if (until_ >= 0 && t_ < until_ && t_ + h > until_) {
      step(until_ - t_);  // the timeout falls inside this step
      t_ = until_;
      continue;
    }
    step(h);
    t_ += h;
  }
  return s_;
}

double Motor::approach(double v, double want, double dt) const {
  const double dv = model_.accel_dps2 * dt;
  return want > v ? std::min(want, v + dv) : std::max(want, v - dv);
}

void Motor::step(double dt) {
  if (until_ >= 0 && t_ >= until_ && pt_mode_ == Mode::velocity) {
    want_vpan_ = want_vtilt_ = want_vzoom_ = 0;
    until_ = -1;
  }
  const double a = model_.accel_dps2;
  if (pt_mode_ == Mode::position) {
    // Toward the goal the short way round in pan, braking in time.
    const double top = model_.top_speed_dps * speed_;
    auto want = [&](double err) {
      const double v = std::min(top, std::sqrt(2 * a * std::fabs(err)));
      return err >= 0 ? v : -v;
    };
    const double ep = wrap180(goal_pan_ - s_.pan), et = goal_tilt_ - s_.tilt;
    s_.vpan = approach(s_.vpan, want(ep), dt);
    s_.vtilt = approach(s_.vtilt, want(et), dt);
    if (std::fabs(ep) < 1e-3 && std::fabs(s_.vpan) < a * 0.002) s_.vpan = 0, s_.pan = goal_pan_;
    if (std::fabs(et) < 1e-3 && std::fabs(s_.vtilt) < a * 0.002) s_.vtilt = 0, s_.tilt = goal_tilt_;
  } else if (pt_mode_ == Mode::velocity) {
    s_.vpan = approach(s_.vpan, want_vpan_, dt);
    s_.vtilt = approach(s_.vtilt, want_vtilt_, dt);
  }
  s_.pan = wrap360(s_.pan + s_.vpan * dt);
  s_.tilt += s_.vtilt * dt;
  if (s_.tilt < model_.min_tilt || s_.tilt > model_.max_tilt) {
    s_.tilt = std::clamp(s_.tilt, model_.min_tilt, model_.max_tilt);
    s_.vtilt = 0;  // the travel stop
  }
  if (zoom_mode_ == Mode::position) {
    const double d = goal_zoom_ - s_.zoom, step_z = model_.zoom_speed * dt;
    s_.vzoom = std::fabs(d) <= step_z ? 0 : (d > 0 ? model_.zoom_speed : -model_.zoom_speed);
    s_.zoom = std::fabs(d) <= step_z ? goal_zoom_ : s_.zoom + (d > 0 ? step_z : -step_z);
  } else if (zoom_mode_ == Mode::velocity) {
    s_.vzoom = want_vzoom_;
    s_.zoom += s_.vzoom * dt;
  }
  if (s_.zoom < model_.min_zoom || s_.zoom > model_.max_zoom) {
    s_.zoom = std::clamp(s_.zoom, model_.min_zoom, model_.max_zoom);
    s_.vzoom = 0;
  }
}

}  // namespace zelt_tool
