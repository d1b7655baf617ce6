// Option parsing, help text, library output separation and progress (see cli.h).
#include "cli.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace zelt_tool {

namespace fs = std::filesystem;

namespace {

const OptSpec *find_long(const Command &c, const std::string &n) {
  for (const OptSpec &o : c.options) {
    if (o.name == n) return &o;
  }
  return nullptr;
}

const OptSpec *find_short(const Command &c, char n) {
  for (const OptSpec &o : c.options) {
    if (o.short_name == n) return &o;
  }
  return nullptr;
}

}  // namespace

bool Args::parse(const Command &cmd, int argc, char **argv, int first, std::string *error) {
  bool only_positional = false;
  for (int i = first; i < argc; ++i) {
    std::string a = argv[i];
    if (only_positional || a == "-" || a.size() < 2 || a[0] != '-') {
      positional_.push_back(a);
      continue;
    }
    if (a == "--") {
      only_positional = true;
      continue;
    }
    const OptSpec *spec = nullptr;
    std::string value;
    bool have_value = false;
    if (a[1] == '-') {
      std::string name = a.substr(2);
      const size_t eq = name.find('=');
      if (eq != std::string::npos) {
        value = name.substr(eq + 1);
        name = name.substr(0, eq);
        have_value = true;
      }
      spec = find_long(cmd, name);
      if (spec == nullptr) {
        *error = "unknown option '--" + name + "'";
        return false;
      }
    } else {
      spec = find_short(cmd, a[1]);
      if (spec == nullptr) {
        *error = std::string("unknown option '-") + a[1] + "'";
        return false;
      }
      if (a.size() > 2) {
        value = a.substr(2);
        have_value = true;
      }
    }
    if (spec->arg.empty()) {
      if (have_value) {
        *error = "option '--" + spec->name + "' takes no value";
        return false;
      }
      value = "1";
    } else if (!have_value) {
      if (i + 1 >= argc) {
        *error = "option '--" + spec->name + "' needs a value (" + spec->arg + ")";
        return false;
      }
      value = argv[++i];
    }
    std::vector<std::string> &v = values_[spec->name];
    if (!v.empty() && !spec->repeat) {
      *error = "option '--" + spec->name + "' is given twice";
      return false;
    }
    v.push_back(value);
  }
  return true;
}

// The last occurrence wins for a repeatable option. back() has an element to return because
// parse() stores no empty list.
std::string Args::get(const std::string &name, const std::string &def) const {
  auto it = values_.find(name);
  return it == values_.end() ? def : it->second.back();
}

// Returns a reference, so the result for a missing option has to be a static empty list that
// outlives the call.
const std::vector<std::string> &Args::all(const std::string &name) const {
  static const std::vector<std::string> none;
  auto it = values_.find(name);
  return it == values_.end() ? none : it->second;
}

std::string help_text(const Command &cmd) {
  std::ostringstream o;
  o << "Usage: zelt " << cmd.name << " " << cmd.usage << "\n\n" << cmd.summary << "\n";
  if (!cmd.details.empty()) o << "\n" << cmd.details << "\n";
  o << "\nOptions:\n";
  for (const OptSpec &s : cmd.options) {
    std::string left = "  ";
    // Four blanks take the place of "-x, ", which keeps the long names in one column.
    left += s.short_name ? std::string("-") + s.short_name + ", " : "    ";
    left += "--" + s.name;
    if (!s.arg.empty()) left += " " + s.arg;
    // The help text starts at column 30. "  -o, --out FILE" is 16 characters and gets 14 blanks; a
    // left part of 30 or more would leave no gap, so its help goes on the next line.
    if (left.size() < 30) {
      left.resize(30, ' ');
      o << left << s.help << "\n";
    } else {
      o << left << "\n" << std::string(30, ' ') << s.help << "\n";
    }
  }
  return o.str();
}

// Checks the whole spelling before strtoll or strtod sees it, since those also skip leading
// blanks, and strtod takes "inf", "nan" and hex. "5.", ".5" and "-1e3" pass; "", "." and "1e" do
// not.
bool is_decimal(const std::string &s) {
  size_t i = 0;
  const size_t n = s.size();
  if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
  size_t digits = 0;
  while (i < n && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < n && s[i] == '.') {
    ++i;
    while (i < n && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    size_t e = 0;
    while (i < n && s[i] >= '0' && s[i] <= '9') ++i, ++e;
    if (e == 0) return false;
  }
  return i == n;
}

bool parse_int(const std::string &opt, const std::string &s, long long lo, long long hi,
               long long *out, std::string *error) {
  // strtoll sets errno only on failure, so an old ERANGE must be cleared first.
  errno = 0;
  char *end = nullptr;
  const long long v = std::strtoll(s.c_str(), &end, 10);
  // is_decimal() alone would let "1.5" and "1e3" through; strtoll stops at the '.' or the 'e', and
  // the test on *end refuses them.
  if (!is_decimal(s) || *end != '\0' || errno == ERANGE) {
    *error = "option '--" + opt + "': '" + s + "' is not a whole number";
    return false;
  }
  if (v < lo || v > hi) {
    *error = "option '--" + opt + "': " + s + " is outside " + std::to_string(lo) + ".." +
             std::to_string(hi);
    return false;
  }
  *out = v;
  return true;
}

bool parse_double(const std::string &opt, const std::string &s, double lo, double hi, double *out,
                  std::string *error) {
  errno = 0;
  char *end = nullptr;
  const double v = is_decimal(s) ? std::strtod(s.c_str(), &end) : 0.0;
  // A value such as 1e999 is well spelled but overflows, and is refused here before the range
  // check.
  if (!is_decimal(s) || errno == ERANGE || !std::isfinite(v)) {
    *error = "option '--" + opt + "': '" + s + "' is not a number";
    return false;
  }
  if (v < lo || v > hi) {
    std::ostringstream m;
    m << "option '--" << opt << "': " << s << " is outside " << lo << ".." << hi;
    *error = m.str();
    return false;
  }
  *out = v;
  return true;
}

bool parse_size(const std::string &opt, const std::string &s, int *w, int *h, std::string *error) {
  const size_t x = s.find_first_of("xX");
  long long a, b;
  if (x == std::string::npos) {
    *error = "option '--" + opt + "': expected WIDTHxHEIGHT, got '" + s + "'";
    return false;
  }
  // "1920x1080" splits at index 4 into "1920" and "1080". A second 'x' stays in the right half and
  // fails there as no whole number. *w and *h are written only once both halves are good.
  if (!parse_int(opt, s.substr(0, x), 1, 8192, &a, error) ||
      !parse_int(opt, s.substr(x + 1), 1, 8192, &b, error)) {
    return false;
  }
  *w = static_cast<int>(a);
  *h = static_cast<int>(b);
  return true;
}

bool parse_int_list(const std::string &opt, const std::string &s, size_t min_n, size_t max_n,
                    std::vector<long long> *out, std::string *error) {
  out->clear();
  std::string cur;
  std::istringstream in(s);
  // An empty item, as in "1,,2", is refused by parse_int, but a comma at the very end adds no
  // item. An empty string gives an empty list, which the count check then judges.
  while (std::getline(in, cur, ',')) {
    long long v;
    if (!parse_int(opt, cur, -2147483647LL, 2147483647LL, &v, error)) return false;
    out->push_back(v);
  }
  if (out->size() < min_n || out->size() > max_n) {
    *error = "option '--" + opt + "': expected " +
             (min_n == max_n ? std::to_string(min_n)
                             : std::to_string(min_n) + " to " + std::to_string(max_n)) +
             " comma-separated numbers, got '" + s + "'";
    return false;
  }
  return true;
}

// LibraryOutput::begin() changes the working folder, so a relative path must be made absolute
// before that to keep its meaning. Normalizing is purely textual: "a/../b" loses its "a/.."
// without a look at the disk.
std::string absolute_path(const std::string &p) {
  if (p.empty() || p == "-") return p;
  std::error_code ec;
  const fs::path a = fs::absolute(p, ec);
  return ec ? p : a.lexically_normal().string();
}

// end() returns at once when out_ is null, so an earlier explicit call does no harm. A begin()
// that fails after opening out_ is undone here too.
LibraryOutput::~LibraryOutput() {
  end();
}

bool LibraryOutput::begin(const std::string &trace_dir, std::string *error,
                          const std::string &shown) {
  const std::string named = shown.empty() ? trace_dir : shown;
  std::error_code ec;
  start_dir_ = fs::current_path(ec).string();
  std::string dir = trace_dir;
  if (dir.empty()) {
    std::string tmpl = (fs::temp_directory_path(ec) / "zelt-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) {
      *error = "cannot create a temporary folder for the library's trace files";
      return false;
    }
    dir = temp_dir_ = tmpl;
  } else {
    fs::create_directories(dir, ec);
    if (!fs::is_directory(dir)) {
      *error = "cannot create the trace folder '" + named + "'";
      return false;
    }
  }
  std::fflush(stdout);
  saved_fd_ = dup(STDOUT_FILENO);
  if (saved_fd_ < 0) {
    *error = "cannot duplicate standard output";
    return false;
  }
  out_ = fdopen(saved_fd_, "w");
  const std::string log = temp_dir_.empty() ? dir + "/library-output.txt" : "/dev/null";
  const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) {
    *error = "cannot redirect the library's output to " + log;
    if (fd >= 0) close(fd);
    return false;
  }
  close(fd);
  if (chdir(dir.c_str()) != 0) {
    *error = "cannot enter the trace folder '" + (temp_dir_.empty() ? named : dir) + "'";
    return false;
  }
  return true;
}

void LibraryOutput::end() {
  if (out_ == nullptr) return;
  // stdout is flushed while descriptor 1 still leads to the log, so the library's last text stays
  // out of the real output. dup2 must then come before fclose, which closes the saved descriptor.
  std::fflush(stdout);
  std::fflush(out_);
  dup2(saved_fd_, STDOUT_FILENO);
  std::fclose(out_);  // closes saved_fd_
  out_ = nullptr;
  saved_fd_ = -1;
  std::error_code ec;
  // The working folder is restored first, so the process is not standing in the temporary folder
  // when it is removed.
  if (!start_dir_.empty()) fs::current_path(start_dir_, ec);
  if (!temp_dir_.empty()) fs::remove_all(temp_dir_, ec);
}

Progress::Progress(bool enabled) : enabled_(enabled && isatty(STDERR_FILENO)) {}

void Progress::update(const std::string &label, int done, int total) {
  if (!enabled_) return;
  // Truncates, so 2 of 3 shows 66%; a total of zero counts as finished.
  const int pct = total > 0 ? static_cast<int>(100.0 * done / total) : 100;
  std::fprintf(stderr, "\r  %-40s %5d/%-5d %3d%%", label.c_str(), done, total, pct);
  std::fflush(stderr);
  shown_ = true;
}

void Progress::done() {
  // Overwrites the line with 70 blanks. A label of up to 40 characters with five-digit counts
  // makes a line of 59, so nothing of it remains.
  if (enabled_ && shown_) std::fprintf(stderr, "\r%*s\r", 70, "");
  shown_ = false;
}

}  // namespace zelt_tool
