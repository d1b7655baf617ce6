// SVG plots (see svg.h): axes with round-number ticks, polylines broken at
// NaN values, a sequential colour scale for the heat map.
#include "common/svg.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace zelt_tool {

namespace {

std::string esc(const std::string &s) {
  std::string o;
  for (char c : s) {
    switch (c) {
      case '&':
        o += "&amp;";
        break;
      case '<':
        o += "&lt;";
        break;
      case '>':
        o += "&gt;";
        break;
      case '"':
        o += "&quot;";
        break;
      default:
        o += c;
    }
  }
  return o;
}

// Subtitle lines (split at newlines) from y on, 16 px apart; returns the
// y below them.
double subtitle_lines(std::ostringstream &o, double x, double y, const std::string &text) {
  size_t a = 0;
  while (a <= text.size()) {
    size_t b = text.find('\n', a);
    if (b == std::string::npos) b = text.size();
    o << "<text x=\"" << x << "\" y=\"" << y << "\" font-size=\"12\" fill=\"#444\">"
      << esc(text.substr(a, b - a)) << "</text>\n";
    y += 16;
    a = b + 1;
  }
  return y;
}

std::string num(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.2f", v);
  return b;
}

// A tick label; a value that is 0 but for rounding reads "0", not "-0".
std::string label_num(double v, double step) {
  char b[32];
  if (std::fabs(v) < step * 1e-6) v = 0;
  if (step >= 1 || v == 0) {
    std::snprintf(b, sizeof b, "%.0f", v);
  } else if (step >= 0.1) {
    std::snprintf(b, sizeof b, "%.1f", v);
  } else {
    std::snprintf(b, sizeof b, "%.2f", v);
  }
  return b;
}

double nice_step(double span, int target) {
  if (!(span > 0)) return 1;
  const double raw = span / target;
  const double mag = std::pow(10.0, std::floor(std::log10(raw)));
  const double f = raw / mag;
  return mag * (f < 1.5 ? 1 : f < 3 ? 2 : f < 7 ? 5 : 10);
}

const char *kFont = "font-family=\"DejaVu Sans, Arial, sans-serif\"";

constexpr double kPanelHeight = 190, kStripHeight = 26;  // page units

// Sequential colour scale from dark blue through green to yellow.
std::string colour(double t) {
  static const double stops[][3] = {
      {68, 1, 84}, {59, 82, 139}, {33, 145, 140}, {94, 201, 98}, {253, 231, 37}};
  if (std::isnan(t)) return "#cccccc";
  t = std::clamp(t, 0.0, 1.0) * 4;
  const int i = std::min(3, static_cast<int>(t));
  const double f = t - i;
  char b[16];
  std::snprintf(b, sizeof b, "#%02x%02x%02x",
                static_cast<int>(stops[i][0] + f * (stops[i + 1][0] - stops[i][0])),
                static_cast<int>(stops[i][1] + f * (stops[i + 1][1] - stops[i][1])),
                static_cast<int>(stops[i][2] + f * (stops[i + 1][2] - stops[i][2])));
  return b;
}

// The white ground, the bold title and the subtitle lines, from `left` on.
void title_block(std::ostringstream &o, double left, const std::string &title,
                 const std::string &subtitle) {
  o << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  o << "<text x=\"" << left << "\" y=\"24\" font-size=\"17\" font-weight=\"bold\">" << esc(title)
    << "</text>\n";
  subtitle_lines(o, left, 44, subtitle);
}

// One panel's drawing area and its data ranges: X and Y map data to the page
// (Y on the left-hand axis, or the right-hand one).
struct PanelArea {
  double left, y0, pw, ph;
  double xmin, xmax, ymin, ymax;
  double rmin = 0, rmax = 1;
  double X(double x) const { return left + (x - xmin) / (xmax - xmin) * pw; }
  double Y(double y, bool right = false) const {
    const double lo = right ? rmin : ymin, hi = right ? rmax : ymax;
    return y0 + ph - (y - lo) / (hi - lo) * ph;
  }
};

// The ticks of a value span: multiples of a round step, counted so that no
// rounding error adds or drops one.
std::vector<double> ticks(double lo, double hi, double step) {
  std::vector<double> v;
  for (double k = std::ceil(lo / step - 1e-9); k * step <= hi + step * 1e-9; ++k) {
    v.push_back(k * step);
  }
  return v;
}

// The time axis all panels share: the span of every series' x.
void x_range(const std::vector<Panel> &panels, double *xmin, double *xmax) {
  *xmin = 1e300, *xmax = -1e300;
  for (const Panel &p : panels) {
    for (const Series &s : p.series) {
      for (double x : s.x) *xmin = std::min(*xmin, x), *xmax = std::max(*xmax, x);
    }
  }
  if (!(*xmax > *xmin)) *xmin = 0, *xmax = 1;
}

// A value axis (the left-hand one, or the right-hand one): the panel's own
// limits where it sets them, else the data's with 5 % to spare; a set limit
// gives way to a value beyond it, so that every line stays inside.
void y_range(const Panel &p, bool right, double *ymin, double *ymax) {
  *ymin = right ? p.ymin_right : p.ymin, *ymax = right ? p.ymax_right : p.ymax;
  double lo = 1e300, hi = -1e300;
  for (const Series &s : p.series) {
    if (s.right != right) continue;
    for (double y : s.y) {
      if (!std::isnan(y)) lo = std::min(lo, y), hi = std::max(hi, y);
    }
  }
  const bool data = hi >= lo;
  if (!data) lo = 0, hi = 1;
  if (hi - lo < 1e-9) lo -= 1, hi += 1;
  const double pad = 0.05 * (hi - lo);
  *ymin = std::isnan(*ymin) ? lo - pad : data ? std::min(*ymin, lo) : *ymin;
  *ymax = std::isnan(*ymax) ? hi + pad : data ? std::max(*ymax, hi) : *ymax;
  if (!(*ymax > *ymin)) *ymax = *ymin + 1;
}

void panel_bands(std::ostringstream &o, const PanelArea &a, const std::vector<Band> &bands) {
  for (const Band &b : bands) {
    const double x0 = std::max(a.X(b.x0), a.left), x1 = std::min(a.X(b.x1), a.left + a.pw);
    if (x1 > x0) {
      o << "<rect x=\"" << num(x0) << "\" y=\"" << a.y0 << "\" width=\"" << num(x1 - x0)
        << "\" height=\"" << a.ph << "\" fill=\"" << b.color << "\"/>\n";
    }
  }
}

// The time axis: its grid lines and tick labels below the panel.
void time_axis(std::ostringstream &o, const PanelArea &a) {
  const double xs = nice_step(a.xmax - a.xmin, 10);
  for (double v : ticks(a.xmin, a.xmax, xs)) {
    o << "<line x1=\"" << num(a.X(v)) << "\" x2=\"" << num(a.X(v)) << "\" y1=\"" << a.y0
      << "\" y2=\"" << a.y0 + a.ph << "\" stroke=\"#f0f0f0\"/>\n";
    o << "<text x=\"" << num(a.X(v)) << "\" y=\"" << a.y0 + a.ph + 15
      << "\" font-size=\"11\" text-anchor=\"middle\">" << label_num(v, xs) << "</text>\n";
  }
}

// A value axis' tick labels (left of the panel, or right of it with `right`)
// and its label; the left one also draws the grid lines.
void value_axis(std::ostringstream &o, const PanelArea &a, bool right, const std::string &label) {
  const double lo = right ? a.rmin : a.ymin, hi = right ? a.rmax : a.ymax;
  const double ys = nice_step(hi - lo, 5);
  for (double v : ticks(lo, hi, ys)) {
    const double y = a.Y(v, right);
    if (!right) {
      o << "<line x1=\"" << a.left << "\" x2=\"" << a.left + a.pw << "\" y1=\"" << num(y)
        << "\" y2=\"" << num(y) << "\" stroke=\"#e4e4e4\"/>\n";
    }
    o << "<text x=\"" << (right ? a.left + a.pw + 6 : a.left - 6) << "\" y=\"" << num(y + 4)
      << "\" font-size=\"11\" text-anchor=\"" << (right ? "start" : "end") << "\">"
      << label_num(v, ys) << "</text>\n";
  }
  const double lx = right ? a.left + a.pw + 46 : 18;
  o << "<text transform=\"translate(" << lx << "," << a.y0 + a.ph / 2
    << ") rotate(-90)\" font-size=\"12\" text-anchor=\"middle\">" << esc(label) << "</text>\n";
}

// Grid lines with their tick labels, the frame and the value labels.
void panel_axes(std::ostringstream &o, const PanelArea &a, const Panel &p, bool has_right) {
  if (!p.strip) value_axis(o, a, false, p.ylabel);
  if (has_right) value_axis(o, a, true, p.ylabel_right);
  time_axis(o, a);
  o << "<rect x=\"" << a.left << "\" y=\"" << a.y0 << "\" width=\"" << a.pw << "\" height=\""
    << a.ph << "\" fill=\"none\" stroke=\"#888\"/>\n";
  if (p.strip) {
    o << "<text x=\"" << a.left - 6 << "\" y=\"" << num(a.y0 + a.ph / 2 + 4)
      << "\" font-size=\"11\" text-anchor=\"end\">" << esc(p.ylabel) << "</text>\n";
  }
}

// The series as polylines broken at NaN values, clipped to the panel.
void panel_lines(std::ostringstream &o, const PanelArea &a, size_t index,
                 const std::vector<Series> &series) {
  o << "<clipPath id=\"c" << index << "\"><rect x=\"" << a.left << "\" y=\"" << a.y0
    << "\" width=\"" << a.pw << "\" height=\"" << a.ph << "\"/></clipPath>\n";
  o << "<g clip-path=\"url(#c" << index << ")\">\n";
  for (const Series &s : series) {
    std::string pts;
    auto flush = [&]() {
      if (!pts.empty()) {
        o << "<polyline fill=\"none\" stroke=\"" << s.color << "\" stroke-width=\"" << s.width
          << "\"" << (s.dashed ? " stroke-dasharray=\"6,4\"" : "")
          << " stroke-linejoin=\"round\" points=\"" << pts << "\"/>\n";
      }
      pts.clear();
    };
    for (size_t i = 0; i < s.x.size() && i < s.y.size(); ++i) {
      if (std::isnan(s.y[i])) {
        flush();
        continue;
      }
      pts += num(a.X(s.x[i])) + "," + num(a.Y(s.y[i], s.right)) + " ";
    }
    flush();
  }
  o << "</g>\n";
}

// About how wide a text of the legends' font size runs, page units.
double text_width(const std::string &t) {
  double w = 0;
  for (unsigned char c : t) w += c == ' ' ? 3.5 : (c >= 'A' && c <= 'Z') ? 7.8 : 6.4;
  return w;
}

// The panel's legend, above its top right corner, outside the drawing area
// (a line or a band sample per entry; the right axis' series marked so).
void panel_legend(std::ostringstream &o, const PanelArea &a, const Panel &p) {
  struct Entry {
    std::string name, color;
    bool dashed, band;
  };
  std::vector<Entry> entries;
  for (const Series &s : p.series) {
    if (s.name.empty()) continue;  // drawn, not named
    entries.push_back({s.right ? s.name + " (right axis)" : s.name, s.color, s.dashed, false});
  }
  for (const Legend &l : p.strip_legend) entries.push_back({l.label, l.color, false, true});
  double lx = a.left + a.pw;
  const double y = a.y0 - 10;
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    lx -= text_width(it->name) + 44;
    if (it->band) {
      o << "<rect x=\"" << num(lx) << "\" y=\"" << y - 5 << "\" width=\"18\" height=\"10\" fill=\""
        << it->color << "\" stroke=\"#999\"/>\n";
    } else {
      o << "<line x1=\"" << num(lx) << "\" x2=\"" << num(lx + 20) << "\" y1=\"" << y
        << "\" y2=\"" << y << "\" stroke=\"" << it->color << "\" stroke-width=\"2.5\""
        << (it->dashed ? " stroke-dasharray=\"6,4\"" : "") << "/>\n";
    }
    o << "<text x=\"" << num(lx + 24) << "\" y=\"" << y + 4 << "\" font-size=\"11\">"
      << esc(it->name) << "</text>\n";
  }
}

bool has_right_axis(const Panel &p) {
  for (const Series &s : p.series)
    if (s.right) return true;
  return false;
}

}  // namespace

std::string panels_svg(const std::string &title, const std::string &subtitle,
                       const std::string &xlabel, const std::vector<Panel> &panels,
                       const std::vector<Legend> &extra_legend) {
  const double nsub = double(std::count(subtitle.begin(), subtitle.end(), '\n'));
  bool any_right = false;
  double panels_h = 0;
  for (const Panel &p : panels) {
    any_right = any_right || has_right_axis(p);
    panels_h += p.strip ? kStripHeight : kPanelHeight;
  }
  const double W = 960, left = 70, right = any_right ? 64 : 20, top = 72 + 16 * nsub, gap = 46,
               bottom = 50;
  const double H = top + panels_h + (panels.size() - 1) * gap + bottom + 24;
  const double pw = W - left - right;
  std::ostringstream o;
  o << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << W << "\" height=\"" << H
    << "\" viewBox=\"0 0 " << W << " " << H << "\" " << kFont << ">\n";
  title_block(o, left, title, subtitle);
  PanelArea a{left, top, pw, 0, 0, 0, 0, 0};
  x_range(panels, &a.xmin, &a.xmax);
  for (size_t pi = 0; pi < panels.size(); ++pi) {
    const Panel &p = panels[pi];
    a.ph = p.strip ? kStripHeight : kPanelHeight;
    y_range(p, false, &a.ymin, &a.ymax);
    y_range(p, true, &a.rmin, &a.rmax);
    panel_bands(o, a, p.bands);
    panel_axes(o, a, p, has_right_axis(p));
    panel_lines(o, a, pi, p.series);
    panel_legend(o, a, p);
    a.y0 += a.ph + gap;
  }
  // The time label and the legend of the bands below the panels.
  const double yb = a.y0 - gap;
  o << "<text x=\"" << left + pw / 2 << "\" y=\"" << yb + 34
    << "\" font-size=\"12\" text-anchor=\"middle\">" << esc(xlabel) << "</text>\n";
  double lx = left;
  for (const Legend &l : extra_legend) {
    o << "<rect x=\"" << lx << "\" y=\"" << yb + 44 << "\" width=\"16\" height=\"12\" fill=\""
      << l.color << "\" stroke=\"#999\"/>\n";
    o << "<text x=\"" << lx + 22 << "\" y=\"" << yb + 54 << "\" font-size=\"11\">" << esc(l.label)
      << "</text>\n";
    lx += 7.0 * l.label.size() + 50;
  }
  o << "</svg>\n";
  return o.str();
}

namespace {

// The heat map's picture: its cells, the lens circle and the markers.
struct PictureArea {
  double left, top, k;  // page position of pixel (0, 0), page units per pixel
};

void heat_cells(std::ostringstream &o, const PictureArea &a, const std::vector<HeatCell> &cells,
                double vmax) {
  for (const HeatCell &c : cells) {
    o << "<rect x=\"" << num(a.left + c.x0 * a.k) << "\" y=\"" << num(a.top + c.y0 * a.k)
      << "\" width=\"" << num((c.x1 - c.x0) * a.k + 0.3) << "\" height=\""
      << num((c.y1 - c.y0) * a.k + 0.3) << "\" fill=\"" << colour(c.value / vmax) << "\"/>\n";
  }
}

void heat_markers(std::ostringstream &o, const PictureArea &a, const std::vector<Marker> &markers) {
  for (const Marker &m : markers) {
    const double x = a.left + m.x * a.k, y = a.top + m.y * a.k;
    o << "<path d=\"M" << num(x - 6) << "," << num(y) << " h12 M" << num(x) << "," << num(y - 6)
      << " v12\" stroke=\"white\" stroke-width=\"4\"/>\n";
    o << "<path d=\"M" << num(x - 6) << "," << num(y) << " h12 M" << num(x) << "," << num(y - 6)
      << " v12\" stroke=\"#d62728\" stroke-width=\"2\"/>\n";
  }
}

// Picture axes in pixels, below and left of a w x h picture.
void heat_axes(std::ostringstream &o, const PictureArea &a, double w, double h) {
  const double pw = w * a.k, ph = h * a.k;
  const double xs = nice_step(w, 6), ys = nice_step(h, 5);
  for (double v = 0; v <= w + 1e-9; v += xs) {
    o << "<text x=\"" << num(a.left + v * a.k) << "\" y=\"" << num(a.top + ph + 16)
      << "\" font-size=\"10\" text-anchor=\"middle\">" << label_num(v, xs) << "</text>\n";
  }
  for (double v = 0; v <= h + 1e-9; v += ys) {
    o << "<text x=\"" << a.left - 4 << "\" y=\"" << num(a.top + v * a.k + 4)
      << "\" font-size=\"10\" text-anchor=\"end\">" << label_num(v, ys) << "</text>\n";
  }
  o << "<text x=\"" << num(a.left + pw / 2) << "\" y=\"" << num(a.top + ph + 34)
    << "\" font-size=\"11\" text-anchor=\"middle\">master picture x, pixels (y downward); "
       "red crosses: calibration points</text>\n";
}

// The colour bar from 0 to vmax beside the picture, at x = bx.
void colour_bar(std::ostringstream &o, double bx, double top, double ph, double vmax,
                const std::string &unit) {
  const double bh = ph * 0.8, by = top + (ph - bh) / 2;
  for (int i = 0; i < 50; ++i) {
    const double t = (i + 0.5) / 50;
    o << "<rect x=\"" << num(bx) << "\" y=\"" << num(by + bh * (1 - (i + 1) / 50.0))
      << "\" width=\"18\" height=\"" << num(bh / 50 + 0.5) << "\" fill=\"" << colour(t) << "\"/>\n";
  }
  o << "<rect x=\"" << num(bx) << "\" y=\"" << num(by) << "\" width=\"18\" height=\"" << num(bh)
    << "\" fill=\"none\" stroke=\"#555\"/>\n";
  const double vs = nice_step(vmax, 5);
  for (double v = 0; v <= vmax + 1e-9; v += vs) {
    o << "<text x=\"" << num(bx + 24) << "\" y=\"" << num(by + bh * (1 - v / vmax) + 4)
      << "\" font-size=\"10\">" << label_num(v, vs) << "</text>\n";
  }
  o << "<text x=\"" << num(bx) << "\" y=\"" << num(by - 8) << "\" font-size=\"11\">" << esc(unit)
    << "</text>\n";
}

}  // namespace

std::string heatmap_svg(const std::string &title, const std::string &subtitle, double w, double h,
                        const std::vector<HeatCell> &cells, const std::vector<Marker> &markers,
                        double vmax, const std::string &unit, double circle_cx, double circle_cy,
                        double circle_r) {
  const double nsub = double(std::count(subtitle.begin(), subtitle.end(), '\n'));
  const double left = 40, top = 62 + 16 * nsub, maxw = 760, maxh = 560;
  const PictureArea a{left, top, std::min(maxw / w, maxh / h)};
  const double pw = w * a.k, ph = h * a.k;
  const double W = left + pw + 110, H = top + ph + 60;
  std::ostringstream o;
  o << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << num(W) << "\" height=\"" << num(H)
    << "\" viewBox=\"0 0 " << num(W) << " " << num(H) << "\" " << kFont << ">\n";
  title_block(o, left, title, subtitle);
  o << "<rect x=\"" << left << "\" y=\"" << top << "\" width=\"" << num(pw) << "\" height=\""
    << num(ph) << "\" fill=\"#f4f4f4\"/>\n";
  if (!(vmax > 0)) vmax = 1;
  heat_cells(o, a, cells, vmax);
  o << "<rect x=\"" << left << "\" y=\"" << top << "\" width=\"" << num(pw) << "\" height=\""
    << num(ph) << "\" fill=\"none\" stroke=\"#555\"/>\n";
  if (circle_r > 0) {
    o << "<circle cx=\"" << num(left + circle_cx * a.k) << "\" cy=\"" << num(top + circle_cy * a.k)
      << "\" r=\"" << num(circle_r * a.k) << "\" fill=\"none\" stroke=\"#555\" "
      << "stroke-dasharray=\"4,3\"/>\n";
  }
  heat_markers(o, a, markers);
  heat_axes(o, a, w, h);
  colour_bar(o, left + pw + 24, top, ph, vmax, unit);
  o << "</svg>\n";
  return o.str();
}

std::string svg_escape(const std::string &s) {
  return esc(s);
}

bool write_text(const std::string &path, const std::string &text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
  f.close();
  return bool(f);
}

}  // namespace zelt_tool
