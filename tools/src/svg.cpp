// SVG plots (see svg.h): axes with round-number ticks, polylines broken at
// NaN values, a sequential colour scale for the heat map.
#include "svg.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace zelt_tool {

namespace {

// Works character by character in a single pass, so the ampersand of an inserted entity is not
// escaped a second time: a<b becomes a&lt;b. The single quote passes through unchanged, so
// attribute values built from this text must stand in double quotes, as they do in the templates
// below.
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
  // The test is <= so that an empty text still yields one (empty) line, and a trailing newline one
  // more. For "ab\ncd" (size 5) a takes 0, then 3, then 6, which ends the loop. Lines written are
  // thus newlines plus one, which the callers' top margin counts on.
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

// Page coordinates with two decimals, which keeps the polylines short.
std::string num(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.2f", v);
  return b;
}

// The decimals follow the tick step, not the value, so that all labels of an axis match: with step
// 0.5 the value 2 prints as 2.0, with step 20 it prints as 40 or 60. An exact zero prints as a
// bare 0 whatever the step.
std::string label_num(double v, double step) {
  char b[32];
  if (step >= 1 || v == 0) {
    std::snprintf(b, sizeof b, "%.0f", v);
  } else if (step >= 0.1) {
    std::snprintf(b, sizeof b, "%.1f", v);
  } else {
    std::snprintf(b, sizeof b, "%.2f", v);
  }
  return b;
}

// Splits the ideal step span / target into a power of ten and a factor from 1 up to 10, then
// rounds the factor to 1, 2, 5 or 10. A span of 240 with target 10 gives raw 24 = 10 * 2.4, hence
// step 20 and 12 intervals; target is an aim, not a limit.
double nice_step(double span, int target) {
  // Written as a negation so that NaN is caught along with zero and negative spans. The tick loops
  // add the step to their counter, so it must be positive for them to end.
  if (!(span > 0)) return 1;
  const double raw = span / target;
  const double mag = std::pow(10.0, std::floor(std::log10(raw)));
  const double f = raw / mag;
  return mag * (f < 1.5 ? 1 : f < 3 ? 2 : f < 7 ? 5 : 10);
}

const char *kFont = "font-family=\"DejaVu Sans, Arial, sans-serif\"";

// Sequential colour scale from dark blue through green to yellow.
std::string colour(double t) {
  static const double stops[][3] = {
      {68, 1, 84}, {59, 82, 139}, {33, 145, 140}, {94, 201, 98}, {253, 231, 37}};
  // Must come before the clamp: NaN passes through std::clamp, and converting it to int is
  // undefined.
  if (std::isnan(t)) return "#cccccc";
  t = std::clamp(t, 0.0, 1.0) * 4;
  // Five stops make four segments, so the index may not exceed 3. At full scale t is 4, which
  // without the limit would read past the table; with it, i = 3 and f = 1 give exactly the last
  // stop. An input of 0.5 becomes 2, so i = 2, f = 0 and the colour is #21918c.
  const int i = std::min(3, static_cast<int>(t));
  const double f = t - i;
  char b[16];
  std::snprintf(b, sizeof b, "#%02x%02x%02x",
                static_cast<int>(stops[i][0] + f * (stops[i + 1][0] - stops[i][0])),
                static_cast<int>(stops[i][1] + f * (stops[i + 1][1] - stops[i][1])),
                static_cast<int>(stops[i][2] + f * (stops[i + 1][2] - stops[i][2])));
  return b;
}

}  // namespace

std::string panels_svg(const std::string &title, const std::string &subtitle,
                       const std::string &xlabel, const std::vector<Panel> &panels,
                       const std::vector<Legend> &extra_legend) {
  const double nsub = double(std::count(subtitle.begin(), subtitle.end(), '\n'));
  const double W = 960, left = 70, right = 20, top = 62 + 16 * nsub, ph = 190, gap = 46,
               bottom = 50;
  const double H = top + panels.size() * ph + (panels.size() - 1) * gap + bottom + 24;
  const double pw = W - left - right;
  std::ostringstream o;
  o << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << W << "\" height=\"" << H
    << "\" viewBox=\"0 0 " << W << " " << H << "\" " << kFont << ">\n";
  o << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  o << "<text x=\"" << left << "\" y=\"24\" font-size=\"17\" font-weight=\"bold\">" << esc(title)
    << "</text>\n";
  subtitle_lines(o, left, 44, subtitle);

  double xmin = 1e300, xmax = -1e300;
  for (const Panel &p : panels) {
    for (const Series &s : p.series) {
      for (double x : s.x) xmin = std::min(xmin, x), xmax = std::max(xmax, x);
    }
  }
  if (!(xmax > xmin)) xmin = 0, xmax = 1;

  for (size_t pi = 0; pi < panels.size(); ++pi) {
    const Panel &p = panels[pi];
    const double y0 = top + pi * (ph + gap);
    double ymin = p.ymin, ymax = p.ymax;
    if (std::isnan(ymin) || std::isnan(ymax)) {
      double lo = 1e300, hi = -1e300;
      for (const Series &s : p.series) {
        for (double y : s.y) {
          if (!std::isnan(y)) lo = std::min(lo, y), hi = std::max(hi, y);
        }
      }
      if (!(hi >= lo)) lo = 0, hi = 1;
      if (hi - lo < 1e-9) lo -= 1, hi += 1;
      const double pad = 0.05 * (hi - lo);
      if (std::isnan(ymin)) ymin = lo - pad;
      if (std::isnan(ymax)) ymax = hi + pad;
    }
    auto X = [&](double x) { return left + (x - xmin) / (xmax - xmin) * pw; };
    auto Y = [&](double y) { return y0 + ph - (y - ymin) / (ymax - ymin) * ph; };

    for (const Band &b : p.bands) {
      const double a = std::max(X(b.x0), left), e = std::min(X(b.x1), left + pw);
      if (e > a) {
        o << "<rect x=\"" << num(a) << "\" y=\"" << y0 << "\" width=\"" << num(e - a)
          << "\" height=\"" << ph << "\" fill=\"" << b.color << "\"/>\n";
      }
    }
    // Grid and ticks.
    const double ys = nice_step(ymax - ymin, 5);
    for (double v = std::ceil(ymin / ys) * ys; v <= ymax + 1e-9; v += ys) {
      o << "<line x1=\"" << left << "\" x2=\"" << left + pw << "\" y1=\"" << num(Y(v)) << "\" y2=\""
        << num(Y(v)) << "\" stroke=\"#e4e4e4\"/>\n";
      o << "<text x=\"" << left - 6 << "\" y=\"" << num(Y(v) + 4)
        << "\" font-size=\"11\" text-anchor=\"end\">" << label_num(v, ys) << "</text>\n";
    }
    const double xs = nice_step(xmax - xmin, 10);
    for (double v = std::ceil(xmin / xs) * xs; v <= xmax + 1e-9; v += xs) {
      o << "<line x1=\"" << num(X(v)) << "\" x2=\"" << num(X(v)) << "\" y1=\"" << y0 << "\" y2=\""
        << y0 + ph << "\" stroke=\"#f0f0f0\"/>\n";
      o << "<text x=\"" << num(X(v)) << "\" y=\"" << y0 + ph + 15
        << "\" font-size=\"11\" text-anchor=\"middle\">" << label_num(v, xs) << "</text>\n";
    }
    o << "<rect x=\"" << left << "\" y=\"" << y0 << "\" width=\"" << pw << "\" height=\"" << ph
      << "\" fill=\"none\" stroke=\"#888\"/>\n";
    o << "<text transform=\"translate(" << 18 << "," << y0 + ph / 2
      << ") rotate(-90)\" font-size=\"12\" text-anchor=\"middle\">" << esc(p.ylabel) << "</text>\n";
    // Clip the lines to the panel.
    o << "<clipPath id=\"c" << pi << "\"><rect x=\"" << left << "\" y=\"" << y0 << "\" width=\""
      << pw << "\" height=\"" << ph << "\"/></clipPath>\n";
    o << "<g clip-path=\"url(#c" << pi << ")\">\n";
    for (const Series &s : p.series) {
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
        pts += num(X(s.x[i])) + "," + num(Y(s.y[i])) + " ";
      }
      flush();
    }
    o << "</g>\n";
    // Legend of the panel, top right, on a white ground.
    double lw = 0;
    for (const Series &s : p.series) lw += 7.0 * s.name.size() + 30;
    o << "<rect x=\"" << num(left + pw - 16 - lw) << "\" y=\"" << y0 + 4 << "\" width=\""
      << num(lw + 10) << "\" height=\"20\" fill=\"white\" fill-opacity=\"0.85\"/>\n";
    double lx = left + pw - 10;
    for (auto it = p.series.rbegin(); it != p.series.rend(); ++it) {
      const double tw = 7.0 * it->name.size() + 30;
      lx -= tw;
      o << "<line x1=\"" << num(lx) << "\" x2=\"" << num(lx + 20) << "\" y1=\"" << y0 + 14
        << "\" y2=\"" << y0 + 14 << "\" stroke=\"" << it->color << "\" stroke-width=\"2.5\""
        << (it->dashed ? " stroke-dasharray=\"6,4\"" : "") << "/>\n";
      o << "<text x=\"" << num(lx + 24) << "\" y=\"" << y0 + 18 << "\" font-size=\"11\">"
        << esc(it->name) << "</text>\n";
    }
  }
  const double yb = top + panels.size() * ph + (panels.size() - 1) * gap;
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

std::string heatmap_svg(const std::string &title, const std::string &subtitle, double w, double h,
                        const std::vector<HeatCell> &cells, const std::vector<Marker> &markers,
                        double vmax, const std::string &unit, double circle_cx, double circle_cy,
                        double circle_r) {
  const double nsub = double(std::count(subtitle.begin(), subtitle.end(), '\n'));
  const double left = 40, top = 62 + 16 * nsub, maxw = 760, maxh = 560;
  const double k = std::min(maxw / w, maxh / h);
  const double pw = w * k, ph = h * k;
  const double W = left + pw + 110, H = top + ph + 60;
  std::ostringstream o;
  o << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << num(W) << "\" height=\"" << num(H)
    << "\" viewBox=\"0 0 " << num(W) << " " << num(H) << "\" " << kFont << ">\n";
  o << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  o << "<text x=\"" << left << "\" y=\"24\" font-size=\"17\" font-weight=\"bold\">" << esc(title)
    << "</text>\n";
  subtitle_lines(o, left, 44, subtitle);
  o << "<rect x=\"" << left << "\" y=\"" << top << "\" width=\"" << num(pw) << "\" height=\""
    << num(ph) << "\" fill=\"#f4f4f4\"/>\n";
  if (!(vmax > 0)) vmax = 1;
  for (const HeatCell &c : cells) {
    o << "<rect x=\"" << num(left + c.x0 * k) << "\" y=\"" << num(top + c.y0 * k) << "\" width=\""
      << num((c.x1 - c.x0) * k + 0.3) << "\" height=\"" << num((c.y1 - c.y0) * k + 0.3)
      << "\" fill=\"" << colour(c.value / vmax) << "\"/>\n";
  }
  o << "<rect x=\"" << left << "\" y=\"" << top << "\" width=\"" << num(pw) << "\" height=\""
    << num(ph) << "\" fill=\"none\" stroke=\"#555\"/>\n";
  if (circle_r > 0) {
    o << "<circle cx=\"" << num(left + circle_cx * k) << "\" cy=\"" << num(top + circle_cy * k)
      << "\" r=\"" << num(circle_r * k) << "\" fill=\"none\" stroke=\"#555\" "
      << "stroke-dasharray=\"4,3\"/>\n";
  }
  for (const Marker &m : markers) {
    const double x = left + m.x * k, y = top + m.y * k;
    o << "<path d=\"M" << num(x - 6) << "," << num(y) << " h12 M" << num(x) << "," << num(y - 6)
      << " v12\" stroke=\"white\" stroke-width=\"4\"/>\n";
    o << "<path d=\"M" << num(x - 6) << "," << num(y) << " h12 M" << num(x) << "," << num(y - 6)
      << " v12\" stroke=\"#d62728\" stroke-width=\"2\"/>\n";
  }
  // Picture axes in pixels.
  const double xs = nice_step(w, 6), ys = nice_step(h, 5);
  for (double v = 0; v <= w + 1e-9; v += xs) {
    o << "<text x=\"" << num(left + v * k) << "\" y=\"" << num(top + ph + 16)
      << "\" font-size=\"10\" text-anchor=\"middle\">" << label_num(v, xs) << "</text>\n";
  }
  for (double v = 0; v <= h + 1e-9; v += ys) {
    o << "<text x=\"" << left - 4 << "\" y=\"" << num(top + v * k + 4)
      << "\" font-size=\"10\" text-anchor=\"end\">" << label_num(v, ys) << "</text>\n";
  }
  o << "<text x=\"" << num(left + pw / 2) << "\" y=\"" << num(top + ph + 34)
    << "\" font-size=\"11\" text-anchor=\"middle\">master picture x, pixels (y downward); "
       "red crosses: calibration points</text>\n";
  // Colour bar.
  const double bx = left + pw + 24, bh = ph * 0.8, by = top + (ph - bh) / 2;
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
  o << "</svg>\n";
  return o.str();
}

std::string svg_escape(const std::string &s) {
  return esc(s);
}

bool write_text(const std::string &path, const std::string &text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
  return bool(f);
}

}  // namespace zelt_tool
