// CSV readers for point pairs and recorded tracking frames (see csv.h).
#include "common/csv.h"

#include "common/cli.h"
#include "common/files.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <set>
#include <sstream>

namespace zelt_tool {

namespace {

std::string trim(const std::string &s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
  return s.substr(a, b - a);
}

std::string lower(std::string s) {
  for (char &c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Splits one line; double quotes group a cell (a doubled quote is a quote).
bool split(const std::string &line, std::vector<std::string> *cells) {
  cells->clear();
  std::string cur;
  bool quoted = false, was_quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        cur += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        cur += c;
      }
    } else if (c == '"' && trim(cur).empty()) {
      quoted = was_quoted = true;
      cur.clear();
    } else if (c == ',') {
      cells->push_back(was_quoted ? cur : trim(cur));
      cur.clear();
      was_quoted = false;
    } else {
      cur += c;
    }
  }
  if (quoted) return false;
  cells->push_back(was_quoted ? cur : trim(cur));
  return true;
}

std::string where(const std::string &name, int line) {
  return name + ":" + std::to_string(line) + ": ";
}

// A number in a cell; integer cells must hold whole numbers.
bool number(const CsvTable::Row &r, int col, const std::string &colname, const std::string &name,
            bool integer, double *out, std::string *error) {
  const std::string &s = r.cells[size_t(col)];
  if (s.empty()) {
    *error = where(name, r.line) + "column '" + colname + "' is empty";
    return false;
  }
  errno = 0;
  char *end = nullptr;
  const double d = is_decimal(s) ? std::strtod(s.c_str(), &end) : 0.0;
  if (!is_decimal(s) || errno == ERANGE || !std::isfinite(d)) {
    std::string shown;
    for (char c : s) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
    *error = where(name, r.line) + "column '" + colname + "': '" + shown +
             "' is not a decimal number";
    return false;
  }
  if (integer && d != std::floor(d)) {
    *error = where(name, r.line) + "column '" + colname + "': '" + s + "' is not a whole number";
    return false;
  }
  *out = d;
  return true;
}

bool in_range(const CsvTable::Row &r, const std::string &colname, const std::string &name, double v,
              double lo, double hi, const std::string &what, std::string *error) {
  if (v >= lo && v <= hi) return true;
  std::ostringstream o;
  o << where(name, r.line) << "column '" << colname << "': " << v << " is outside " << lo << ".."
    << hi << " (" << what << ")";
  *error = o.str();
  return false;
}

// A number in a cell within lo..hi.
bool bounded(const CsvTable::Row &r, int col, const std::string &colname, const std::string &name,
             bool integer, double lo, double hi, const std::string &what, double *out,
             std::string *error) {
  return number(r, col, colname, name, integer, out, error) &&
         in_range(r, colname, name, *out, lo, hi, what, error);
}

bool require(const CsvTable &t, const std::string &name, const std::vector<std::string> &cols,
             std::vector<int> *idx, std::string *error) {
  idx->clear();
  for (const std::string &c : cols) {
    const int i = t.column(c);
    if (i < 0) {
      std::string have;
      for (const std::string &h : t.header) have += (have.empty() ? "" : ", ") + h;
      *error = name + ":" + std::to_string(t.rows.empty() ? 1 : t.rows[0].line - 1) +
               ": the header has no column '" + c + "' (it has: " + have + ")";
      return false;
    }
    idx->push_back(i);
  }
  return true;
}

}  // namespace

int CsvTable::column(const std::string &name) const {
  for (size_t i = 0; i < header.size(); ++i) {
    if (header[i] == name) return static_cast<int>(i);
  }
  return -1;
}

namespace {

// Lines that end with a carriage return alone would read as one line.
bool check_line_ends(const std::string &text, const std::string &name, std::string *error) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) {
      const size_t line = size_t(std::count(text.begin(), text.begin() + long(i), '\r')) + 1;
      *error = where(name, int(line)) +
               "the line ends with a carriage return alone (CR line ends, as old Mac files "
               "have); save the file with LF or CR LF line ends";
      return false;
    }
  }
  return true;
}

// Files written with another separator put every line into one cell.
bool check_separator(const std::string &line, int n, const std::string &name,
                     std::string *error) {
  const char *other = line.find(',') != std::string::npos ? nullptr
                      : line.find(';') != std::string::npos ? "semicolons (';')"
                      : line.find('\t') != std::string::npos ? "tabs"
                                                             : nullptr;
  if (other == nullptr) return true;
  *error = where(name, n) + "the line is separated by " + other +
           ", not commas: zelt reads comma-separated files";
  return false;
}

// The header's column names, in lower case: none empty, none twice.
bool read_header(std::vector<std::string> cells, int n, const std::string &name, CsvTable *out,
                 std::string *error) {
  std::set<std::string> seen;
  for (std::string &c : cells) {
    c = lower(c);
    if (c.empty()) {
      *error = where(name, n) + "the header has an empty column name";
      return false;
    }
    if (!seen.insert(c).second) {
      *error = where(name, n) + "the header names column '" + c + "' twice";
      return false;
    }
  }
  out->header = cells;
  return true;
}

}  // namespace

bool parse_csv(const std::string &text, const std::string &name, CsvTable *out,
               std::string *error) {
  *out = CsvTable{};
  if (!check_line_ends(text, name, error)) return false;
  std::istringstream in(text);
  std::string line;
  int n = 0;
  int header_line = 0;  // 0 until the header is read
  while (std::getline(in, line)) {
    if (size_t(++n) > kMaxCsvLines) {
      *error = where(name, n) + "more than " + std::to_string(kMaxCsvLines) +
               " lines (the limit for a CSV file)";
      return false;
    }
    if (n == 1 && line.size() >= 3 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
    const std::string t = trim(line);
    if (t.empty() || t[0] == '#') continue;
    std::vector<std::string> cells;
    if (!split(line, &cells)) {
      *error = where(name, n) + "a quoted cell is not closed";
      return false;
    }
    if (!check_separator(line, n, name, error)) return false;
    if (header_line == 0) {
      if (!read_header(cells, n, name, out, error)) return false;
      header_line = n;
      continue;
    }
    if (cells.size() != out->header.size()) {
      *error = where(name, n) + "expected " + std::to_string(out->header.size()) +
               " cells (as the header on line " + std::to_string(header_line) + "), found " +
               std::to_string(cells.size());
      return false;
    }
    out->rows.push_back({n, cells});
  }
  if (header_line == 0) {
    *error = name + ":1: the file is empty (a header line is expected)";
    return false;
  }
  return true;
}

bool read_csv(const std::string &path, const std::string &name, CsvTable *out,
              std::string *error) {
  std::string text;
  return read_bounded(path, name, kMaxCsvBytes, "a CSV file", &text, error) &&
         parse_csv(text, name, out, error);
}


bool read_pairs(const CsvTable &t, const std::string &name, PosUnits units, int32_t width,
                int32_t height, std::vector<zelt::PointPair> *out, std::string *error) {
  out->clear();
  std::vector<int> c;
  if (!require(t, name, {"x", "y", "pan", "tilt"}, &c, error)) return false;
  if (t.rows.empty()) {
    *error = name + ": the file has a header but no point pairs";
    return false;
  }
  const size_t most = KORAM_TRACK_FS_MAX_CALI_POINTS;
  if (t.rows.size() > most) {
    *error = where(name, t.rows[most].line) + "more than " + std::to_string(most) +
             " point pairs (the library takes " + std::to_string(most) + ")";
    return false;
  }
  const bool px = units == PosUnits::pixels;
  for (const CsvTable::Row &r : t.rows) {
    double x, y, pan, tilt;
    if (!number(r, c[0], "x", name, !px, &x, error) ||
        !number(r, c[1], "y", name, !px, &y, error) ||
        !number(r, c[2], "pan", name, true, &pan, error) ||
        !number(r, c[3], "tilt", name, true, &tilt, error)) {
      return false;
    }
    zelt::PointPair p;
    if (px) {
      if (!in_range(r, "x", name, x, 0, width - 1, "pixels of the picture width", error) ||
          !in_range(r, "y", name, y, 0, height - 1, "pixels of the picture height", error)) {
        return false;
      }
      p.x = zelt::to_q8192(static_cast<int32_t>(std::lround(x)), width);
      p.y = zelt::to_q8192(static_cast<int32_t>(std::lround(y)), height);
    } else {
      if (!in_range(r, "x", name, x, 0, 8192, "1/8192 of the picture width", error) ||
          !in_range(r, "y", name, y, 0, 8192, "1/8192 of the picture height", error)) {
        return false;
      }
      p.x = static_cast<int32_t>(x);
      p.y = static_cast<int32_t>(y);
    }
    if (!in_range(r, "pan", name, pan, 0, 3600, "tenths of a degree", error) ||
        !in_range(r, "tilt", name, tilt, -900, 900, "tenths of a degree", error)) {
      return false;
    }
    p.pan = static_cast<int32_t>(pan);
    p.tilt = static_cast<int32_t>(tilt);
    out->push_back(p);
  }
  return true;
}

namespace {

// Where the columns of a frames file are; -1 for an optional one it lacks.
struct FrameColumns {
  int frame, id, left, top, right, bottom;
  int followed, dome_pan, dome_tilt, dome_zoom;
};

// The dome reading of a row: 0, 0, 10 (1x) where its columns are absent.
bool read_dome(const CsvTable::Row &r, const FrameColumns &c, const std::string &name,
               zelt::DomeReading *dome, std::string *error) {
  const struct {
    int col;
    const char *colname;
    double lo, hi;
    const char *what;
    int32_t *out;
  } fields[] = {
      {c.dome_pan, "dome_pan", 0, 3600, "tenths of a degree", &dome->pan},
      {c.dome_tilt, "dome_tilt", -900, 900, "tenths of a degree", &dome->tilt},
      {c.dome_zoom, "dome_zoom", 1, 10000, "tenths, 10 = 1x", &dome->zoom},
  };
  for (const auto &f : fields) {
    if (f.col < 0) continue;
    double v;
    if (!bounded(r, f.col, f.colname, name, true, f.lo, f.hi, f.what, &v, error)) return false;
    *f.out = static_cast<int32_t>(v);
  }
  return true;
}

// The object of a row: its identifier and its rectangle in 1/1024 units.
bool read_object(const CsvTable::Row &r, const FrameColumns &c, const std::string &name,
                 PosUnits units, int32_t width, int32_t height, zelt::TrackObject *o,
                 std::string *error) {
  const bool px = units == PosUnits::pixels;
  double id, l, tp, rt, b;
  if (!bounded(r, c.id, "id", name, true, 0, 2147483647, "a non-negative object identifier", &id,
               error) ||
      !number(r, c.left, "left", name, !px, &l, error) ||
      !number(r, c.top, "top", name, !px, &tp, error) ||
      !number(r, c.right, "right", name, !px, &rt, error) ||
      !number(r, c.bottom, "bottom", name, !px, &b, error)) {
    return false;
  }
  const double wmax = px ? width : 1024, hmax = px ? height : 1024;
  const std::string unit = px ? "pixels of the picture" : "1/1024 of the picture";
  if (!in_range(r, "left", name, l, 0, wmax, unit, error) ||
      !in_range(r, "right", name, rt, 0, wmax, unit, error) ||
      !in_range(r, "top", name, tp, 0, hmax, unit, error) ||
      !in_range(r, "bottom", name, b, 0, hmax, unit, error)) {
    return false;
  }
  if (rt < l || b < tp) {
    *error = where(name, r.line) + "the rectangle is inverted (right < left or bottom < top)";
    return false;
  }
  o->id = static_cast<int32_t>(id);
  if (px) {
    o->rect.ul.x = zelt::to_q1024(l, width);
    o->rect.ul.y = zelt::to_q1024(tp, height);
    o->rect.lr.x = zelt::to_q1024(rt, width);
    o->rect.lr.y = zelt::to_q1024(b, height);
  } else {
    o->rect.ul.x = static_cast<int16_t>(l);
    o->rect.ul.y = static_cast<int16_t>(tp);
    o->rect.lr.x = static_cast<int16_t>(rt);
    o->rect.lr.y = static_cast<int16_t>(b);
  }
  return true;
}

// Reads the frames row by row: each row opens a frame (a new frame number,
// in increasing order) or adds an object to the open one.
class FrameReader {
 public:
  FrameReader(const FrameColumns &c, const std::string &name, PosUnits units, int32_t width,
              int32_t height, std::vector<RecordedFrame> *out)
      : c_(c), name_(name), units_(units), width_(width), height_(height), out_(out) {}

  bool row(const CsvTable::Row &r, std::string *error) {
    double fr;
    zelt::DomeReading dome;
    if (!bounded(r, c_.frame, "frame", name_, true, 0, 1e15, "a frame number", &fr, error) ||
        !read_dome(r, c_, name_, &dome, error)) {
      return false;
    }
    const int64_t frame = static_cast<int64_t>(fr);
    if (out_->empty() || out_->back().frame != frame) {
      if (!open(r, frame, dome, error)) return false;
    } else if (!same_dome(r, dome, error)) {
      return false;
    }
    RecordedFrame &f = out_->back();
    if (r.cells[size_t(c_.id)].empty()) {
      if (!f.objects.empty() || f.line != r.line) {
        *error = where(name_, r.line) +
                 "an empty id marks a frame without objects; this frame has other rows";
        return false;
      }
      return true;
    }
    if (f.line != r.line && ids_.empty()) {
      *error = where(name_, r.line) +
               "the frame was marked as having no objects (empty id on line " +
               std::to_string(f.line) + ")";
      return false;
    }
    return add_object(r, &f, error);
  }

  // Closes the last frame.
  bool finish(std::string *error) { return close(out_->back(), error); }

 private:
  bool open(const CsvTable::Row &r, int64_t frame, const zelt::DomeReading &dome,
            std::string *error) {
    if (!out_->empty()) {
      if (frame < out_->back().frame) {
        *error = where(name_, r.line) + "frame " + std::to_string(frame) +
                 " comes after frame " + std::to_string(out_->back().frame) +
                 " (frames must be in increasing order)";
        return false;
      }
      if (!close(out_->back(), error)) return false;
    }
    RecordedFrame f;
    f.line = r.line;
    f.frame = frame;
    f.dome = dome;
    out_->push_back(f);
    ids_.clear();
    followed_marks_ = 0;
    return true;
  }

  bool same_dome(const CsvTable::Row &r, const zelt::DomeReading &dome, std::string *error) {
    const zelt::DomeReading &d0 = out_->back().dome;
    if (d0.pan == dome.pan && d0.tilt == dome.tilt && d0.zoom == dome.zoom) return true;
    *error = where(name_, r.line) + "the dome reading differs from the frame's first row (line " +
             std::to_string(out_->back().line) + ")";
    return false;
  }

  // Without a followed column a lone object is followed; several are an error.
  bool close(RecordedFrame &f, std::string *error) {
    if (c_.followed >= 0) return true;
    if (f.objects.size() == 1) f.followed = 0;
    if (f.objects.size() > 1) {
      *error = where(name_, f.line) + "frame " + std::to_string(f.frame) + " has " +
               std::to_string(f.objects.size()) +
               " objects, and the file has no 'followed' column to say which one to follow "
               "(1 on the followed object's row)";
      return false;
    }
    return true;
  }

  bool add_object(const CsvTable::Row &r, RecordedFrame *f, std::string *error) {
    zelt::TrackObject o;
    if (!read_object(r, c_, name_, units_, width_, height_, &o, error)) return false;
    if (!ids_.insert(o.id).second) {
      *error = where(name_, r.line) + "object " + std::to_string(o.id) +
               " appears twice in frame " + std::to_string(f->frame);
      return false;
    }
    if (f->objects.size() >= size_t(KORAM_TRACK_FS_MAX_OBJECTS)) {
      *error = where(name_, r.line) + "more than " + std::to_string(KORAM_TRACK_FS_MAX_OBJECTS) +
               " objects in frame " + std::to_string(f->frame) + " (the library takes " +
               std::to_string(KORAM_TRACK_FS_MAX_OBJECTS) + ")";
      return false;
    }
    if (c_.followed >= 0) {
      double fl;
      if (!bounded(r, c_.followed, "followed", name_, true, 0, 1, "1 marks the followed object",
                   &fl, error)) {
        return false;
      }
      if (fl == 1) {
        if (++followed_marks_ > 1) {
          *error = where(name_, r.line) + "a second object is marked as followed in frame " +
                   std::to_string(f->frame);
          return false;
        }
        f->followed = static_cast<int32_t>(f->objects.size());
      }
    }
    f->objects.push_back(o);
    return true;
  }

  const FrameColumns c_;
  const std::string &name_;
  const PosUnits units_;
  const int32_t width_, height_;
  std::vector<RecordedFrame> *out_;
  std::set<int32_t> ids_;  // of the open frame
  int followed_marks_ = 0;
};

}  // namespace

bool read_frames(const CsvTable &t, const std::string &name, PosUnits units, int32_t width,
                 int32_t height, std::vector<RecordedFrame> *out, std::string *error) {
  out->clear();
  std::vector<int> c;
  if (!require(t, name, {"frame", "id", "left", "top", "right", "bottom"}, &c, error)) {
    return false;
  }
  if (t.rows.empty()) {
    *error = name + ": the file has a header but no frames";
    return false;
  }
  const FrameColumns cols{c[0], c[1], c[2], c[3], c[4], c[5], t.column("followed"),
                          t.column("dome_pan"), t.column("dome_tilt"), t.column("dome_zoom")};
  FrameReader reader(cols, name, units, width, height, out);
  for (const CsvTable::Row &r : t.rows) {
    if (!reader.row(r, error)) return false;
  }
  return reader.finish(error);
}

void CommandCsv::add(int64_t frame, int32_t status, const zelt::TrackCommand &c) {
  std::ostringstream o;
  o << frame << "," << status << "," << zelt::action_name(c.action) << "," << c.pan << ","
    << c.tilt << "," << c.vx << "," << c.vy << "," << c.zoom << "\n";
  text_ += o.str();
}

}  // namespace zelt_tool
