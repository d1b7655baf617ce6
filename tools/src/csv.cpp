// CSV readers for point pairs and recorded tracking frames (see csv.h).
#include "csv.h"

#include "cli.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace zelt_tool {

namespace {

// Strips blanks, tabs and carriage returns from both ends. The carriage return is included because
// getline leaves it on lines that end with CR LF. Text made of these characters alone gives an
// empty string.
std::string trim(const std::string &s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
  return s.substr(a, b - a);
}

std::string lower(std::string s) {
  // tolower is undefined for negative values other than EOF, and a plain char can be negative for
  // bytes above 127, hence the cast.
  for (char &c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Splits one line; double quotes group a cell (a doubled quote is a quote).
bool split(const std::string &line, std::vector<std::string> *cells) {
  cells->clear();
  std::string cur;
  // quoted is true between the quotes. was_quoted lasts until the next comma and keeps the content
  // of a quoted cell from being trimmed.
  bool quoted = false, was_quoted = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      // The doubled quote must be tested before the closing one, or a quoted a""b would end after
      // the a.
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        cur += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        cur += c;
      }
    } else if (c == '"' && trim(cur).empty()) {
      // A quote opens a quoted cell only when nothing but blanks came before it, and those are
      // dropped. Further on in a cell it is an ordinary character, so 5" is kept as typed.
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
  // Lines are split one at a time, so a quoted cell cannot run over a line end.
  if (quoted) return false;
  // The last cell has no comma after it and is added here, so 1,,3 gives three cells with an empty
  // one in the middle.
  cells->push_back(was_quoted ? cur : trim(cur));
  return true;
}

// The prefix that messages about a line begin with, such as "pairs.csv:7: ".
std::string where(const std::string &name, int line) {
  return name + ":" + std::to_string(line) + ": ";
}

// A number in a cell; integer cells must hold whole numbers.
bool number(const CsvTable::Row &r, int col, const std::string &colname, const std::string &name,
            bool integer, double *out, std::string *error) {
  // The index is not checked here. It must come from the header, and parse_csv has made sure that
  // each row has as many cells; the -1 of an absent column has to be caught by the caller.
  const std::string &s = r.cells[size_t(col)];
  if (s.empty()) {
    *error = where(name, r.line) + "column '" + colname + "' is empty";
    return false;
  }
  // strtod sets errno only on failure, so an old ERANGE would refuse a good number if it were not
  // cleared. is_decimal is asked first because strtod alone would also take hexadecimal, inf and
  // leading blanks.
  errno = 0;
  char *end = nullptr;
  const double d = is_decimal(s) ? std::strtod(s.c_str(), &end) : 0.0;
  if (!is_decimal(s) || errno == ERANGE || !std::isfinite(d)) {
    std::string shown;
    // A NUL byte is spelt out as \0 so that it can be seen in the message.
    for (char c : s) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
    *error = where(name, r.line) + "column '" + colname + "': '" + shown +
             "' is not a decimal number";
    return false;
  }
  // The value decides, not the spelling: 12.0 and 1e2 pass as whole numbers, 12.5 does not.
  if (integer && d != std::floor(d)) {
    *error = where(name, r.line) + "column '" + colname + "': '" + s + "' is not a whole number";
    return false;
  }
  *out = d;
  return true;
}

// Both limits belong to the range. what only explains the unit in the message.
bool in_range(const CsvTable::Row &r, const std::string &colname, const std::string &name, double v,
              double lo, double hi, const std::string &what, std::string *error) {
  if (v >= lo && v <= hi) return true;
  std::ostringstream o;
  o << where(name, r.line) << "column '" << colname << "': " << v << " is outside " << lo << ".."
    << hi << " (" << what << ")";
  *error = o.str();
  return false;
}

// Fills idx in the order of cols, so callers can use c[0], c[1] and so on by position. The names
// in cols must be lower case, because read_header has lowered the header. The message lists the
// columns found, which makes a misspelt name easy to spot.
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

// The match is exact. For the caller -1 may be an error, as in require, or simply an optional
// column that the file lacks, as in read_frames.
int CsvTable::column(const std::string &name) const {
  for (size_t i = 0; i < header.size(); ++i) {
    if (header[i] == name) return static_cast<int>(i);
  }
  return -1;
}

bool parse_csv(const std::string &text, const std::string &name, CsvTable *out,
               std::string *error) {
  *out = CsvTable{};
  // Lines that end with a carriage return alone would read as one line.
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) {
      const size_t line = size_t(std::count(text.begin(), text.begin() + long(i), '\r')) + 1;
      *error = where(name, int(line)) +
               "the line ends with a carriage return alone (CR line ends, as old Mac files "
               "have); save the file with LF or CR LF line ends";
      return false;
    }
  }
  std::istringstream in(text);
  std::string line;
  int n = 0;
  bool have_header = false;
  int header_line = 0;
  while (std::getline(in, line)) {
    ++n;
    if (n == 1 && line.size() >= 3 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
    const std::string t = trim(line);
    if (t.empty() || t[0] == '#') continue;
    std::vector<std::string> cells;
    if (!split(line, &cells)) {
      *error = where(name, n) + "a quoted cell is not closed";
      return false;
    }
    // Files written with another separator put every line into one cell.
    const char *other = line.find(',') != std::string::npos ? nullptr
                        : line.find(';') != std::string::npos ? "semicolons (';')"
                        : line.find('\t') != std::string::npos ? "tabs"
                                                               : nullptr;
    if (other != nullptr) {
      *error = where(name, n) + "the line is separated by " + other +
               ", not commas: zelt reads comma-separated files";
      return false;
    }
    if (!have_header) {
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
      have_header = true;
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
  if (!have_header) {
    *error = name + ":1: the file is empty (a header line is expected)";
    return false;
  }
  return true;
}

bool read_csv(const std::string &path, const std::string &name, CsvTable *out,
              std::string *error) {
  std::error_code ec;
  // The overload with an error code does not throw, so a path that cannot be examined goes on to
  // the open below and gets its message there. A folder is caught first because on some platforms
  // opening one as a stream succeeds.
  const std::filesystem::file_status st = std::filesystem::status(path, ec);
  if (std::filesystem::is_directory(st)) {
    *error = name + ": is a folder, not a CSV file";
    return false;
  }
  // Binary mode keeps the carriage returns as they are in the file, so that check_line_ends judges
  // the real line ends.
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    *error = name + ": cannot open the file" +
             (std::filesystem::exists(st) ? "" : " (there is no such file)");
    return false;
  }
  std::ostringstream ss;
  ss << f.rdbuf();
  return parse_csv(ss.str(), name, out, error);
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
  if (t.rows.size() > 100) {
    *error = where(name, t.rows[100].line) + "more than 100 point pairs (the library takes 100)";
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

bool read_frames(const CsvTable &t, const std::string &name, PosUnits units, int32_t width,
                 int32_t height, std::vector<RecordedFrame> *out, std::string *error) {
  out->clear();
  std::vector<int> c;
  if (!require(t, name, {"frame", "id", "left", "top", "right", "bottom"}, &c, error)) {
    return false;
  }
  const int c_follow = t.column("followed");
  const int c_pan = t.column("dome_pan"), c_tilt = t.column("dome_tilt"),
            c_zoom = t.column("dome_zoom");
  if (t.rows.empty()) {
    *error = name + ": the file has a header but no frames";
    return false;
  }
  const bool px = units == PosUnits::pixels;
  std::set<int32_t> ids;
  int followed_marks = 0;
  auto finish = [&](RecordedFrame &f) -> bool {
    if (c_follow >= 0) return true;
    if (f.objects.size() == 1) f.followed = 0;
    if (f.objects.size() > 1) {
      *error = where(name, f.line) + "frame " + std::to_string(f.frame) + " has " +
               std::to_string(f.objects.size()) +
               " objects, and the file has no 'followed' column to say which one to follow "
               "(1 on the followed object's row)";
      return false;
    }
    return true;
  };
  for (const CsvTable::Row &r : t.rows) {
    double fr;
    if (!number(r, c[0], "frame", name, true, &fr, error)) return false;
    if (!in_range(r, "frame", name, fr, 0, 1e15, "a frame number", error)) return false;
    zelt::DomeReading dome;
    double v;
    if (c_pan >= 0) {
      if (!number(r, c_pan, "dome_pan", name, true, &v, error) ||
          !in_range(r, "dome_pan", name, v, 0, 3600, "tenths of a degree", error)) {
        return false;
      }
      dome.pan = static_cast<int32_t>(v);
    }
    if (c_tilt >= 0) {
      if (!number(r, c_tilt, "dome_tilt", name, true, &v, error) ||
          !in_range(r, "dome_tilt", name, v, -900, 900, "tenths of a degree", error)) {
        return false;
      }
      dome.tilt = static_cast<int32_t>(v);
    }
    if (c_zoom >= 0) {
      if (!number(r, c_zoom, "dome_zoom", name, true, &v, error) ||
          !in_range(r, "dome_zoom", name, v, 1, 10000, "tenths, 10 = 1x", error)) {
        return false;
      }
      dome.zoom = static_cast<int32_t>(v);
    }
    const int64_t frame = static_cast<int64_t>(fr);
    if (out->empty() || out->back().frame != frame) {
      if (!out->empty()) {
        if (frame < out->back().frame) {
          *error = where(name, r.line) + "frame " + std::to_string(frame) + " comes after frame " +
                   std::to_string(out->back().frame) + " (frames must be in increasing order)";
          return false;
        }
        if (!finish(out->back())) return false;
      }
      RecordedFrame f;
      f.line = r.line;
      f.frame = frame;
      f.dome = dome;
      out->push_back(f);
      ids.clear();
      followed_marks = 0;
    } else {
      const zelt::DomeReading &d0 = out->back().dome;
      if (d0.pan != dome.pan || d0.tilt != dome.tilt || d0.zoom != dome.zoom) {
        *error = where(name, r.line) +
                 "the dome reading differs from the frame's first row (line " +
                 std::to_string(out->back().line) + ")";
        return false;
      }
    }
    RecordedFrame &f = out->back();
    const std::string &id_cell = r.cells[size_t(c[1])];
    if (id_cell.empty()) {
      if (!f.objects.empty() || f.line != r.line) {
        *error = where(name, r.line) +
                 "an empty id marks a frame without objects; this frame has "
                 "other rows";
        return false;
      }
      continue;
    }
    if (f.line != r.line && ids.empty()) {
      *error = where(name, r.line) +
               "the frame was marked as having no objects (empty id on line " +
               std::to_string(f.line) + ")";
      return false;
    }
    double id, l, tp, rt, b;
    if (!number(r, c[1], "id", name, true, &id, error) ||
        !in_range(r, "id", name, id, 0, 2147483647, "a non-negative object identifier", error) ||
        !number(r, c[2], "left", name, !px, &l, error) ||
        !number(r, c[3], "top", name, !px, &tp, error) ||
        !number(r, c[4], "right", name, !px, &rt, error) ||
        !number(r, c[5], "bottom", name, !px, &b, error)) {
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
    if (!ids.insert(static_cast<int32_t>(id)).second) {
      *error = where(name, r.line) + "object " + std::to_string(int64_t(id)) +
               " appears twice in frame " + std::to_string(frame);
      return false;
    }
    if (f.objects.size() >= 64) {
      *error = where(name, r.line) + "more than 64 objects in frame " + std::to_string(frame) +
               " (the library takes 64)";
      return false;
    }
    zelt::TrackObject o;
    o.id = static_cast<int32_t>(id);
    if (px) {
      o.rect.ul.x = zelt::to_q1024(l, width);
      o.rect.ul.y = zelt::to_q1024(tp, height);
      o.rect.lr.x = zelt::to_q1024(rt, width);
      o.rect.lr.y = zelt::to_q1024(b, height);
    } else {
      o.rect.ul.x = static_cast<int16_t>(l);
      o.rect.ul.y = static_cast<int16_t>(tp);
      o.rect.lr.x = static_cast<int16_t>(rt);
      o.rect.lr.y = static_cast<int16_t>(b);
    }
    if (c_follow >= 0) {
      double fl;
      if (!number(r, c_follow, "followed", name, true, &fl, error) ||
          !in_range(r, "followed", name, fl, 0, 1, "1 marks the followed object", error)) {
        return false;
      }
      if (fl == 1) {
        if (++followed_marks > 1) {
          *error = where(name, r.line) + "a second object is marked as followed in frame " +
                   std::to_string(frame);
          return false;
        }
        f.followed = static_cast<int32_t>(f.objects.size());
      }
    }
    f.objects.push_back(o);
  }
  return finish(out->back());
}

// Appends one line to the text. The order of the fields is the column order promised in the help
// of zelt track: frame, status, action, pan, tilt, vx, vy, zoom.
void CommandCsv::add(int64_t frame, int32_t status, const zelt::TrackCommand &c) {
  std::ostringstream o;
  o << frame << "," << status << "," << zelt::action_name(c.action) << "," << c.pan << ","
    << c.tilt << "," << c.vx << "," << c.vy << "," << c.zoom << "\n";
  text_ += o.str();
}

}  // namespace zelt_tool
