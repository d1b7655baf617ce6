// Per-call cost of the jobs through the public interface, each beside the
// cost of its trace output alone.
//
// Every job traces nearly every step: lines on standard output and, for
// location and fisheye calibration, trace files in the current folder. The
// "floor" benchmark of a call produces exactly that output without the
// library: the same lines printed (one printf per line), the same files
// opened, written and closed. The ratio call / floor is the share of the
// library's own computation. Standard output goes to /dev/null, as a host
// that does not keep the trace would have it; the table goes to stderr.
//
// The "traces_off" benchmark of a location and of a tracking frame runs the
// same call on an instance whose trace lines and files are switched off
// (KORAM_TRACK_FS_SetTrace); the ratio traces_off / call is what a host
// saves by not keeping the trace.
//
// Usage: zelt_bench_calls [Google Benchmark flags]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "host_calls.h"

using namespace zelt_test;

namespace {

// What one call printed and wrote: its lines, and each trace file it wrote
// with the lines it holds.
struct Trace {
  std::vector<std::string> lines;
  std::vector<std::pair<std::string, std::vector<std::string>>> files;
};

// The trace files the jobs write, with the modes they open them in.
const char *const kTraceFiles[] = {"locate.txt", "fscaileparam.txt", "fslocateparam.txt"};
const char *mode_of(const std::string &name) {
  return name == "fscaileparam.txt" ? "w+" : "w";
}

std::vector<std::string> split_lines(const std::string &s) {
  std::vector<std::string> v;
  size_t at = 0;
  while (at < s.size()) {
    size_t nl = s.find('\n', at);
    nl = nl == std::string::npos ? s.size() : nl + 1;
    v.push_back(s.substr(at, nl - at));
    at = nl;
  }
  return v;
}

std::string slurp(const char *name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs `call` once with standard output caught in a file and the trace
// files removed beforehand, and returns what it produced.
Trace record(const std::function<void()> &call) {
  for (const char *f : kTraceFiles) std::remove(f);
  std::fflush(stdout);
  const int saved = dup(1);
  FILE *tmp = std::tmpfile();
  if (saved < 0 || tmp == nullptr || dup2(fileno(tmp), 1) < 0) std::abort();
  call();
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  std::string out;
  std::rewind(tmp);
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, tmp)) > 0;) out.append(buf, n);
  std::fclose(tmp);
  Trace t;
  t.lines = split_lines(out);
  for (const char *f : kTraceFiles) {
    if (access(f, F_OK) == 0) t.files.push_back({f, split_lines(slurp(f))});
  }
  return t;
}

// The files are rewritten as the library rewrites them: opened without
// truncation, written, cut to the written length, closed.
void replay(const Trace &t) {
  for (const std::string &l : t.lines) std::printf("%s", l.c_str());
  for (const auto &[name, lines] : t.files) {
    const bool update = std::strchr(mode_of(name), '+') != nullptr;
    const int fd = open(name.c_str(), (update ? O_RDWR : O_WRONLY) | O_CREAT, 0644);
    FILE *f = fd < 0 ? nullptr : fdopen(fd, mode_of(name));
    if (f == nullptr) continue;
    for (const std::string &l : lines) std::fprintf(f, "%s", l.c_str());
    std::fflush(f);
    if (ftruncate(fd, lseek(fd, 0, SEEK_CUR)) != 0) std::abort();
    std::fclose(f);
  }
}

// ------------------------------------------------------------ the calls

struct PinholeCali {
  Host h;
  CaliCall c = pinhole_cali(12);
  void operator()() { benchmark::DoNotOptimize(c.run(h.mem())); }
};

struct FisheyeCali {
  Host h{true};
  CaliCall c = fisheye_cali(12);
  void operator()() { benchmark::DoNotOptimize(c.run(h.mem())); }
};

struct PinholeLocate {
  Host h;
  LocateCall c = pinhole_locate(3000, 4000);
  void operator()() { benchmark::DoNotOptimize(c.run(h.mem())); }
};

struct FisheyeLocate {
  Host h{true};
  LocateCall c = fisheye_locate(3000, 4000);
  void operator()() { benchmark::DoNotOptimize(c.run(h.mem())); }
};

// A followed object over a cycle of frames; the state machine reaches its
// following state within the cycle and stays there.
// Objects: the frame's object count (1 unless the name says otherwise).
template <int Objects = 1>
struct TrackFrames {
  static constexpr int kCycle = 16;
  Host h;
  std::vector<TrackCall> frames;
  int next = 0;
  TrackFrames() {
    for (int f = 0; f < kCycle; ++f) frames.emplace_back(f, Objects, f < 10 ? f : 10);
  }
  void operator()() {
    TrackCall &c = frames[size_t(next)];
    next = (next + 1) % kCycle;
    benchmark::DoNotOptimize(c.run(h.mem()));
  }
};

template <class Call>
struct is_track : std::false_type {};
template <int Objects>
struct is_track<TrackFrames<Objects>> : std::true_type {};

template <class Call>
void bench_call(benchmark::State &state) {
  Call call;
  for (auto _ : state) call();
}

// The floor of a call: its recorded trace, frame by frame for a cycle.
template <class Call>
void bench_floor(benchmark::State &state) {
  Call call;
  std::vector<Trace> cycle;
  const int n = is_track<Call>::value ? TrackFrames<>::kCycle : 1;
  for (int k = 0; k < n; ++k) cycle.push_back(record([&] { call(); }));
  size_t next = 0;
  for (auto _ : state) {
    replay(cycle[next]);
    next = (next + 1) % cycle.size();
  }
}

// The call on an instance that prints and writes nothing.
template <class Call>
void bench_traces_off(benchmark::State &state) {
  Call call;
  KORAM_TRACK_FS_TRACE t{};
  t.flags = KORAM_TRACK_FS_TRACE_NO_LINES | KORAM_TRACK_FS_TRACE_NO_FILES;
  if (KORAM_TRACK_FS_SetTrace(call.h.mem(), &t) != 1) {
    state.SkipWithError("SetTrace refused");
    return;
  }
  for (auto _ : state) call();
}

// Keeps each run's times so that the ratios can follow the table. Both the
// wall-clock and the CPU ratio are shown: writing a trace file can wait on
// the file system, which only the wall clock sees.
class RatioReporter : public benchmark::ConsoleReporter {
 private:
  // call / (call + suffix) for every call that has that benchmark.
  void table(std::ostream &os, const std::string &suffix) const {
    for (const auto &[name, t] : ns_) {
      if (name.find('/') != std::string::npos) continue;
      auto f = ns_.find(name + suffix);
      if (f == ns_.end()) continue;
      char line[200];
      std::snprintf(line, sizeof line, "%-16s %9.0f ns %9.0f ns %7.2f | %7.0f ns %8.0f ns %7.2f\n",
                    name.c_str(), t.first, f->second.first, t.first / f->second.first, t.second,
                    f->second.second, t.second / f->second.second);
      os << line;
    }
  }

 public:
  RatioReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run> &runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &r : runs)
      if (r.run_type == Run::RT_Iteration && r.iterations > 0)
        ns_[r.benchmark_name()] = {r.GetAdjustedRealTime(), r.GetAdjustedCPUTime()};
  }
  void print_ratios(std::ostream &os) const {
    os << "\ncall               wall/call  wall floor   ratio |  cpu/call   cpu floor   ratio\n";
    table(os, "/floor");
    os << "\ncall            wall traces off  wall/call   ratio | cpu traces off  cpu/call   ratio\n";
    for (const auto &[name, t] : ns_) {
      if (name.find('/') != std::string::npos) continue;
      auto f = ns_.find(name + "/traces_off");
      if (f == ns_.end()) continue;
      char line[200];
      std::snprintf(line, sizeof line, "%-16s %12.0f ns %8.0f ns %7.3f | %11.0f ns %7.0f ns %7.3f\n",
                    name.c_str(), f->second.first, t.first, f->second.first / t.first,
                    f->second.second, t.second, f->second.second / t.second);
      os << line;
    }
  }

 private:
  std::map<std::string, std::pair<double, double>> ns_;
};

}  // namespace

BENCHMARK_TEMPLATE(bench_call, PinholeCali)->Name("cali_pinhole");
BENCHMARK_TEMPLATE(bench_floor, PinholeCali)->Name("cali_pinhole/floor");
BENCHMARK_TEMPLATE(bench_call, FisheyeCali)->Name("cali_fisheye");
BENCHMARK_TEMPLATE(bench_floor, FisheyeCali)->Name("cali_fisheye/floor");
BENCHMARK_TEMPLATE(bench_call, PinholeLocate)->Name("locate_pinhole");
BENCHMARK_TEMPLATE(bench_floor, PinholeLocate)->Name("locate_pinhole/floor");
BENCHMARK_TEMPLATE(bench_traces_off, PinholeLocate)->Name("locate_pinhole/traces_off");
BENCHMARK_TEMPLATE(bench_call, FisheyeLocate)->Name("locate_fisheye");
BENCHMARK_TEMPLATE(bench_floor, FisheyeLocate)->Name("locate_fisheye/floor");
BENCHMARK_TEMPLATE(bench_traces_off, FisheyeLocate)->Name("locate_fisheye/traces_off");
BENCHMARK_TEMPLATE(bench_call, TrackFrames<>)->Name("tracking_frame");
BENCHMARK_TEMPLATE(bench_floor, TrackFrames<>)->Name("tracking_frame/floor");
BENCHMARK_TEMPLATE(bench_traces_off, TrackFrames<>)->Name("tracking_frame/traces_off");
BENCHMARK_TEMPLATE(bench_call, TrackFrames<8>)->Name("tracking_frame_8");
BENCHMARK_TEMPLATE(bench_floor, TrackFrames<8>)->Name("tracking_frame_8/floor");
BENCHMARK_TEMPLATE(bench_traces_off, TrackFrames<8>)->Name("tracking_frame_8/traces_off");
BENCHMARK_TEMPLATE(bench_call, TrackFrames<64>)->Name("tracking_frame_64");
BENCHMARK_TEMPLATE(bench_floor, TrackFrames<64>)->Name("tracking_frame_64/floor");
BENCHMARK_TEMPLATE(bench_traces_off, TrackFrames<64>)->Name("tracking_frame_64/traces_off");

int main(int argc, char **argv) {
  // Trace files land in a scratch folder; trace lines in /dev/null.
  char dir[] = "/tmp/zelt-bench-XXXXXX";
  if (mkdtemp(dir) == nullptr || chdir(dir) != 0) return 1;
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return 1;
  (void)pinhole_pairs();
  (void)fisheye_pairs();

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;  // plain text: the table usually goes to a log
  reporter.SetOutputStream(&std::cerr);
  reporter.SetErrorStream(&std::cerr);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios(std::cerr);
  benchmark::Shutdown();
  for (const char *f : kTraceFiles) std::remove(f);
  rmdir(dir);
  return 0;
}
