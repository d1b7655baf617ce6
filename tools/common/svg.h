// Plain SVG plots written as text: stacked line-chart panels sharing one
// time axis, and a heat map of values over a camera picture. A panel's value
// axes take in every value its series hold, so no line leaves its panel, and
// its legend stands above it, so that it covers none.
#pragma once

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace zelt_tool {

struct Series {
  std::string name;  // empty: not in the legend
  std::string color;
  std::vector<double> x, y;  // a NaN y breaks the line
  bool dashed = false;
  double width = 1.6;
  bool right = false;  // on the panel's right-hand value axis
};

// A shaded stretch of the time axis, e.g. frames without the target.
struct Band {
  double x0 = 0, x1 = 0;
  std::string color;
};

struct Legend {
  std::string color, label;
  bool band = false;
};

struct Panel {
  std::string ylabel;
  std::vector<Series> series;
  std::vector<Band> bands;
  // Limits of the value axis; NaN: from the data (a limit that would cut a
  // value is moved to take it in).
  double ymin = std::numeric_limits<double>::quiet_NaN();
  double ymax = std::numeric_limits<double>::quiet_NaN();
  // The right-hand value axis of the series marked `right`.
  std::string ylabel_right;
  double ymin_right = std::numeric_limits<double>::quiet_NaN();
  double ymax_right = std::numeric_limits<double>::quiet_NaN();
  // A strip: a thin row of its bands alone (say, what happened when), with
  // `strip_legend` naming their colours; no value axis, no series.
  bool strip = false;
  std::vector<Legend> strip_legend;
};

std::string panels_svg(const std::string &title, const std::string &subtitle,
                       const std::string &xlabel, const std::vector<Panel> &panels,
                       const std::vector<Legend> &extra_legend = {});

struct HeatCell {
  double x0, y0, x1, y1;  // picture pixels
  double value;           // NaN: no value (drawn grey)
};

struct Marker {
  double x, y;
};

// Values over a picture of w x h pixels, coloured from 0 to vmax; markers
// are drawn as crosses; a positive circle_r outlines a lens circle.
std::string heatmap_svg(const std::string &title, const std::string &subtitle, double w, double h,
                        const std::vector<HeatCell> &cells, const std::vector<Marker> &markers,
                        double vmax, const std::string &unit, double circle_cx = 0,
                        double circle_cy = 0, double circle_r = 0);

// Text made safe for SVG (XML) content and attribute values.
std::string svg_escape(const std::string &s);

// Writes text to a file; false on failure.
bool write_text(const std::string &path, const std::string &text);

}  // namespace zelt_tool
