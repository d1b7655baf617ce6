// Option parsing, help text, library output separation and progress (see cli.h).
#include "common/cli.h"

#include <fcntl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>

#include "zelt/zelt.hpp"

namespace zelt_tool {

namespace fs = std::filesystem;

namespace {

// A word "--NAME=..." of one of the command's options, or nullptr.
const OptSpec *with_value(const Command &cmd, const std::string &w) {
  const size_t eq = w.find('=');
  if (w.rfind("--", 0) != 0 || eq == std::string::npos) return nullptr;
  for (const OptSpec &o : cmd.options) {
    if (w.compare(2, eq - 2, o.name) == 0 && eq - 2 == o.name.size()) return &o;
  }
  return nullptr;
}

// CLI11's message for a parse error in the tool's own words, the option
// named by its long form as everywhere else.
std::string usage_message(const CLI::ParseError &e, const CLI::App &app,
                          const std::vector<std::pair<const OptSpec *, CLI::Option *>> &opts) {
  const std::string what = e.what();
  if (dynamic_cast<const CLI::ExtrasError *>(&e) != nullptr) {
    for (const std::string &r : app.remaining()) {
      if (r.size() > 1 && r[0] == '-') return "unknown option '" + r + "'";
    }
  }
  // A value option at the end of the line: "NAME: 1 required TYPE missing".
  if (dynamic_cast<const CLI::ArgumentMismatch *>(&e) != nullptr) {
    for (const auto &o : opts) {
      if (what.rfind(o.second->get_name() + ": ", 0) == 0) {
        return "option '--" + o.first->name + "' needs a value (" + o.first->arg + ")";
      }
    }
  }
  return what;
}

}  // namespace

bool Args::parse(const Command &cmd, int argc, char **argv, int first, std::string *error) {
  CLI::App app;
  app.set_help_flag();  // --help is an option of each command, with help_text()
  std::vector<std::pair<const OptSpec *, CLI::Option *>> opts;
  for (const OptSpec &o : cmd.options) {
    const std::string names =
        (o.short_name ? std::string("-") + o.short_name + "," : std::string()) + "--" + o.name;
    CLI::Option *opt = o.arg.empty() ? app.add_flag(names)
                                     : app.add_option(names)->expected(1)->type_name(o.arg);
    opt->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    opts.emplace_back(&o, opt);
  }
  app.add_option("ARGS", positional_);
  // A flag takes no "=VALUE" (CLI11 would read one as on or off), and
  // "--NAME=" gives an option the empty value (CLI11 would take the next
  // word instead); after "--" every word is an argument.
  std::vector<std::string> words;
  bool options_end = false;
  for (int i = first; i < argc; ++i) {
    const std::string w = argv[i];
    const OptSpec *o = options_end ? nullptr : with_value(cmd, w);
    options_end = options_end || w == "--";
    if (o != nullptr && o->arg.empty()) {
      *error = "option '--" + o->name + "' takes no value";
      return false;
    }
    if (o != nullptr && w.back() == '=') {
      words.push_back(w.substr(0, w.size() - 1));
      words.emplace_back();
    } else {
      words.push_back(w);
    }
  }
  std::reverse(words.begin(), words.end());  // CLI11 takes the words last first
  try {
    app.parse(words);
  } catch (const CLI::ParseError &e) {
    *error = usage_message(e, app, opts);
    return false;
  }
  for (const auto &o : opts) {
    const std::vector<std::string> &given = o.second->results();
    if (given.empty()) continue;
    if (given.size() > 1 && !o.first->repeat) {
      *error = "option '--" + o.first->name + "' is given twice";
      return false;
    }
    values_[o.first->name] =
        o.first->arg.empty() ? std::vector<std::string>(given.size(), "1") : given;
  }
  return true;
}

std::string Args::get(const std::string &name, const std::string &def) const {
  auto it = values_.find(name);
  return it == values_.end() ? def : it->second.back();
}

const std::vector<std::string> &Args::all(const std::string &name) const {
  static const std::vector<std::string> none;
  auto it = values_.find(name);
  return it == values_.end() ? none : it->second;
}

int usage_error(const Command &c, const std::string &msg) {
  std::fprintf(stderr, "zelt %s: %s\nTry 'zelt %s --help'.\n", c.name.c_str(), msg.c_str(),
               c.name.c_str());
  return kExitUsage;
}

int data_error(const Command &c, const std::string &msg) {
  std::fprintf(stderr, "zelt %s: %s\n", c.name.c_str(), msg.c_str());
  return kExitData;
}

bool parse_command(const Command &cmd, int argc, char **argv, Args *a, int *code) {
  std::string err;
  if (!a->parse(cmd, argc, argv, 1, &err)) {
    *code = usage_error(cmd, err);
    return false;
  }
  if (a->has("help")) {
    std::fputs(help_text(cmd).c_str(), stdout);
    *code = kExitOk;
    return false;
  }
  return true;
}

std::string help_text(const Command &cmd) {
  std::ostringstream o;
  o << "Usage: zelt " << cmd.name << " " << cmd.usage << "\n\n" << cmd.summary << "\n";
  if (!cmd.details.empty()) o << "\n" << cmd.details << "\n";
  o << "\nOptions:\n";
  for (const OptSpec &s : cmd.options) {
    std::string left = "  ";
    left += s.short_name ? std::string("-") + s.short_name + ", " : "    ";
    left += "--" + s.name;
    if (!s.arg.empty()) left += " " + s.arg;
    if (left.size() < 30) {
      left.resize(30, ' ');
      o << left << s.help << "\n";
    } else {
      o << left << "\n" << std::string(30, ' ') << s.help << "\n";
    }
  }
  return o.str();
}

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
  errno = 0;
  char *end = nullptr;
  const long long v = std::strtoll(s.c_str(), &end, 10);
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
  if (!parse_int(opt, s.substr(0, x), 1, 2147483647LL, &a, error) ||
      !parse_int(opt, s.substr(x + 1), 1, 2147483647LL, &b, error)) {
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

std::string absolute_path(const std::string &p) {
  if (p.empty() || p == "-") return p;
  std::error_code ec;
  const fs::path a = fs::absolute(p, ec);
  return ec ? p : a.lexically_normal().string();
}

// A fresh folder of its own under `parent`: create_directory reports whether
// it made the folder, so no other process shares it (what mkdtemp gives, on
// every platform).
static bool make_temp_dir(const fs::path &parent, std::string *made) {
  std::random_device seed;
  std::mt19937_64 gen((static_cast<uint64_t>(seed()) << 32) ^ seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "zelt-%012llx",
                  static_cast<unsigned long long>(gen() & 0xffffffffffffULL));
    std::error_code ec;
    const fs::path p = parent / name;
    if (fs::create_directory(p, ec)) {
      *made = p.string();
      return true;
    }
    if (ec) return false;
  }
  return false;
}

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
    std::string made;
    if (!make_temp_dir(fs::temp_directory_path(ec), &made)) {
      *error = "cannot create a temporary folder for the library's trace files";
      return false;
    }
    dir = temp_dir_ = made;
  } else {
    fs::create_directories(dir, ec);
    if (!fs::is_directory(dir)) {
      *error = "cannot create the trace folder '" + named + "'";
      return false;
    }
  }
  // The wrapper's instances are quiet unless asked: a named folder keeps the
  // library's own output (lines on standard output, the trace files).
  if (!trace_dir.empty() && !zelt::set_default_trace(KORAM_TRACK_FS_TRACE{})) {
    *error = "the library refused its default trace output";
    return false;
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
  std::fflush(stdout);
  std::fflush(out_);
  dup2(saved_fd_, STDOUT_FILENO);
  std::fclose(out_);  // closes saved_fd_
  out_ = nullptr;
  saved_fd_ = -1;
  std::error_code ec;
  if (!start_dir_.empty()) fs::current_path(start_dir_, ec);
  if (!temp_dir_.empty()) fs::remove_all(temp_dir_, ec);
}

Progress::Progress(bool enabled) : enabled_(enabled && isatty(STDERR_FILENO)) {}

void Progress::update(const std::string &label, int done, int total) {
  if (!enabled_) return;
  const int pct = total > 0 ? static_cast<int>(100.0 * done / total) : 100;
  std::fprintf(stderr, "\r  %-40s %5d/%-5d %3d%%", label.c_str(), done, total, pct);
  std::fflush(stderr);
  shown_ = true;
}

void Progress::done() {
  if (enabled_ && shown_) std::fprintf(stderr, "\r%*s\r", 70, "");
  shown_ = false;
}

}  // namespace zelt_tool
