// Command-line plumbing of the zelt tool: option parsing with generated
// help, the separation of the library's own output from the tool's, and
// progress on standard error.
//
// Exit codes: 0 success, 1 bad data or a refusal by the library, 2 wrong usage,
// 3 a calibration fit that the library rejected.
#pragma once

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace zelt_tool {

constexpr int kExitOk = 0;
constexpr int kExitData = 1;
constexpr int kExitUsage = 2;
constexpr int kExitRejected = 3;

struct OptSpec {
  std::string name;  // long name without dashes
  char short_name;   // 0 for none
  std::string arg;   // metavariable; empty for a flag
  std::string help;
  bool repeat = false;  // may be given more than once
};

struct Command {
  std::string name;
  std::string usage;    // after "zelt NAME "
  std::string summary;  // one line
  std::string details;  // paragraphs after the usage
  std::vector<OptSpec> options;
};

class Args {
 public:
  // Parses argv[first..]; on failure returns false with *error set.
  bool parse(const Command &cmd, int argc, char **argv, int first, std::string *error);
  bool has(const std::string &name) const { return values_.count(name) > 0; }
  std::string get(const std::string &name, const std::string &def = "") const;
  const std::vector<std::string> &all(const std::string &name) const;
  const std::vector<std::string> &positional() const { return positional_; }

 private:
  std::map<std::string, std::vector<std::string>> values_;
  std::vector<std::string> positional_;
};

std::string help_text(const Command &cmd);

// "zelt NAME: MSG" on standard error; a usage error adds the pointer to the
// command's help. They return the exit code.
int usage_error(const Command &c, const std::string &msg);
int data_error(const Command &c, const std::string &msg);

// Parses argv[1..] for the command; false when the command is already done
// (a usage error, or --help printed), with its exit code in *code.
bool parse_command(const Command &cmd, int argc, char **argv, Args *a, int *code);

// True when s is a plain decimal number: an optional sign, digits with at
// most one decimal point, an optional exponent (e.g. -12, 3.5, 1e3); nothing
// else (no hexadecimal, no "inf", no blanks or NUL bytes inside). CSV cells
// and option values are read through it.
bool is_decimal(const std::string &s);

// Number parsing for option values; false with *error naming the option.
bool parse_int(const std::string &opt, const std::string &s, long long lo, long long hi,
               long long *out, std::string *error);
bool parse_double(const std::string &opt, const std::string &s, double lo, double hi, double *out,
                  std::string *error);
// "W x H" sizes (each a positive 32-bit number; the setup's rules bound
// them further) and comma lists.
bool parse_size(const std::string &opt, const std::string &s, int *w, int *h, std::string *error);
bool parse_int_list(const std::string &opt, const std::string &s, size_t min_n, size_t max_n,
                    std::vector<long long> *out, std::string *error);

// Absolute form of a path (relative to the directory the tool started in).
std::string absolute_path(const std::string &p);

// Keeps the library's standard output and trace files apart from the tool's
// output. begin() points the process's standard output at a log file in the
// trace folder (or at nothing), makes that folder the current directory (the
// library writes its trace files there) and hands the tool a stream on the
// original standard output. Without a folder a private temporary one is used
// and removed at the end.
class LibraryOutput {
 public:
  LibraryOutput() = default;
  ~LibraryOutput();
  LibraryOutput(const LibraryOutput &) = delete;
  LibraryOutput &operator=(const LibraryOutput &) = delete;

  // `shown` is the folder as the user typed it, for messages.
  bool begin(const std::string &trace_dir, std::string *error, const std::string &shown = "");
  FILE *out() const { return out_ != nullptr ? out_ : stdout; }
  void end();

 private:
  FILE *out_ = nullptr;
  int saved_fd_ = -1;
  std::string temp_dir_;
  std::string start_dir_;
};

// A progress line on standard error when it is a terminal.
class Progress {
 public:
  explicit Progress(bool enabled);
  void update(const std::string &label, int done, int total);
  void done();

 private:
  bool enabled_;
  bool shown_ = false;
};

}  // namespace zelt_tool
