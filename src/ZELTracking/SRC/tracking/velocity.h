// Target velocity from a tracked object's recent trajectory.
//
// Trajectories are centres in pixels of the tracking picture, newest first
// (entry 0 is the current frame). Speeds are Q10 pixels per frame (1024 = one
// pixel per frame), positive toward growing coordinates.
#pragma once

#include <cstdint>

namespace zelt {

// Points of the trajectory that one estimate looks at.
inline constexpr int32_t SPEED_WINDOW = 10;

// Speed of one object along x and y. Only the newest min(len, 10) points are
// read; when the motion turned inside that window, only the part since the
// newest turn counts. Fewer than two points give 0.
void calc_speed(const int32_t *xs, const int32_t *ys, int32_t len, int32_t *vx, int32_t *vy);

}  // namespace zelt
