// Pictures of the demonstration's scene for the dome simulator's
// snapshots: the ground with a metre grid and numbered markers, as the
// master camera sees it and as the dome sees it at a pan, tilt and zoom, so
// that a person can centre the dome on a marker. JPEG through libjpeg-turbo.
//
// Markers stand on a 4 m grid over the ground the demo's target walks on
// (x -8..8, y 6..22 m), numbered 1.. row by row from the south-west; each is
// a red disc of 0.35 m radius with its number painted beside it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/geometry.h"
#include "sim/sim.h"

namespace zelt_tool {

struct GroundMarker {
  int number;
  Vec3 at;
};
std::vector<GroundMarker> ground_markers();

// An RGB picture, rows top to bottom.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

// What a master camera sees, at `scale` of its picture size (0.5: half).
Picture render_master(const PinholeCamera &cam, double scale);
Picture render_master(const FisheyeCamera &cam, double scale);
// What the dome sees at pan, tilt (degrees) and zoom (tenths), at `scale` of
// its picture size.
Picture render_dome(const DomeGeometry &dome, double pan, double tilt, double zoom_tenths,
                    double scale);

// JPEG bytes of a picture (quality 1..100); empty when the encoder fails.
std::string encode_jpeg(const Picture &p, int quality = 85);

}  // namespace zelt_tool
