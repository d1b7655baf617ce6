// Cost of the library's own sin, cos, sincos, tan, atan, atan2 and asin
// beside the platform's, per call, over arrays of arguments of the ranges
// the library forms (angles within a few turns, unit-vector components,
// pixel offsets, tangents of field angles).
//
// Two measures of each: independent calls (BM_f_pm, BM_f_std: the arguments
// of one call do not wait for the previous result, so the processor
// overlaps calls and the time is that of the operations) and a chain of
// calls (BM_f_pm_chain, BM_f_std_chain: each argument waits for the
// previous result, as in a tracking frame, which turns one angle into the
// next; the time is the latency).
//
// Usage: zelt_bench_pmath [Google Benchmark flags]
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "support/pmath.h"

namespace pm = zelt::pm;

namespace {

// Even, so the pairs that run2 takes use up the whole array: 4096 values make 2048 pairs, the last
// being elements 4094 and 4095.
constexpr int N = 4096;

std::vector<double> uniform(double lo, double hi, unsigned seed) {
  std::mt19937_64 g(seed);
  std::uniform_real_distribution<double> d(lo, hi);
  std::vector<double> v(N);
  for (double &x : v) x = d(g);
  return v;
}

const std::vector<double> &angles() {
  static const auto v = uniform(-7.0, 7.0, 1);
  return v;
}
const std::vector<double> &tangents() {
  static const auto v = uniform(-3.0, 3.0, 2);
  return v;
}
const std::vector<double> &units() {
  static const auto v = uniform(-1.0, 1.0, 3);
  return v;
}
const std::vector<double> &pixels() {
  static const auto v = uniform(-2500.0, 2500.0, 4);
  return v;
}

// |x| log-uniform in [2^lo, 2^hi], either sign.
std::vector<double> log_uniform(double lo, double hi, unsigned seed) {
  std::mt19937_64 g(seed);
  std::uniform_real_distribution<double> e(lo, hi);
  std::vector<double> v(N);
  for (size_t i = 0; i < v.size(); ++i) v[i] = (i % 2 ? -1.0 : 1.0) * std::exp2(e(g));
  return v;
}

// A tracking frame's arguments: pan and tilt steps and offsets (0.001 to
// 0.09 rad) for sin, cos and tan, the ratios atan takes (to 0.18), the
// sines asin takes, and atan2's pairs (a small step over a component near
// 0.87), interleaved.
const std::vector<double> &frame_angles() {
  static const auto v = log_uniform(-10.0, -3.5, 5);
  return v;
}
const std::vector<double> &frame_ratios() {
  static const auto v = log_uniform(-10.0, -2.5, 6);
  return v;
}
const std::vector<double> &frame_sines() {
  static const auto v = uniform(0.43, 0.50, 7);
  return v;
}
const std::vector<double> &frame_pairs() {
  static const std::vector<double> v = [] {
    const std::vector<double> y = log_uniform(-7.0, -2.4, 8);
    const std::vector<double> x = uniform(0.85, 0.89, 9);
    std::vector<double> p(N);
    for (int i = 0; i + 1 < N; i += 2) p[i] = y[i], p[i + 1] = x[i];
    return p;
  }();
  return v;
}

// Independent calls.
template <class F>
void run1(benchmark::State &st, const std::vector<double> &a, F f) {
  for (auto _ : st) {
    double acc = 0.0;
    for (double x : a) acc += f(x);
    benchmark::DoNotOptimize(acc);
  }
  st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(a.size()));
}

// A chain: each argument carries the previous result times zero (an exact
// 0 that the compiler cannot drop), so each call waits for the last.
template <class F>
void chain1(benchmark::State &st, const std::vector<double> &a, F f) {
  for (auto _ : st) {
    double y = 0.0;
    for (double x : a) y = f(x + y * 0.0);
    benchmark::DoNotOptimize(y);
  }
  st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(a.size()));
}

template <class F>
void run2(benchmark::State &st, F f) {
  const std::vector<double> &a = pixels();
  for (auto _ : st) {
    double acc = 0.0;
    for (int i = 0; i + 1 < N; i += 2) acc += f(a[i], a[i + 1]);
    benchmark::DoNotOptimize(acc);
  }
  st.SetItemsProcessed(st.iterations() * (N / 2));
}

template <class F>
void chain2(benchmark::State &st, F f, const std::vector<double> &a = pixels()) {
  for (auto _ : st) {
    double y = 0.0;
    for (int i = 0; i + 1 < N; i += 2) y = f(a[i] + y * 0.0, a[i + 1]);
    benchmark::DoNotOptimize(y);
  }
  st.SetItemsProcessed(st.iterations() * (N / 2));
}

double sin_std(double x) {
  return std::sin(x);
}
double cos_std(double x) {
  return std::cos(x);
}
double tan_std(double x) {
  return std::tan(x);
}
double atan_std(double x) {
  return std::atan(x);
}
double asin_std(double x) {
  return std::asin(x);
}
double atan2_std(double y, double x) {
  return std::atan2(y, x);
}
double sincos_std(double x) {
  return std::sin(x) + std::cos(x);
}
double sincos_pm(double x) {
  double s, c;
  pm::sincos(x, &s, &c);
  return s + c;
}

// One pair of benchmarks per function and measure, the platform's and ours.
#define ZELT_BENCH1(name, args, std_f, pm_f)               \
  void BM_##name##_std(benchmark::State &st) {             \
    run1(st, args(), [](double x) { return std_f(x); });   \
  }                                                        \
  void BM_##name##_pm(benchmark::State &st) {              \
    run1(st, args(), [](double x) { return pm_f(x); });    \
  }                                                        \
  void BM_##name##_std_chain(benchmark::State &st) {       \
    chain1(st, args(), [](double x) { return std_f(x); }); \
  }                                                        \
  void BM_##name##_pm_chain(benchmark::State &st) {        \
    chain1(st, args(), [](double x) { return pm_f(x); });  \
  }                                                        \
  BENCHMARK(BM_##name##_std);                              \
  BENCHMARK(BM_##name##_pm);                               \
  BENCHMARK(BM_##name##_std_chain);                        \
  BENCHMARK(BM_##name##_pm_chain);

// The chain over a tracking frame's arguments.
#define ZELT_BENCH_FRAME(name, args, std_f, pm_f)           \
  void BM_##name##_std_small_chain(benchmark::State &st) { \
    chain1(st, args(), [](double x) { return std_f(x); }); \
  }                                                        \
  void BM_##name##_pm_small_chain(benchmark::State &st) {  \
    chain1(st, args(), [](double x) { return pm_f(x); });  \
  }                                                        \
  BENCHMARK(BM_##name##_std_small_chain);                  \
  BENCHMARK(BM_##name##_pm_small_chain);

ZELT_BENCH1(sin, angles, sin_std, pm::sin)
ZELT_BENCH1(cos, angles, cos_std, pm::cos)
ZELT_BENCH1(sincos, angles, sincos_std, sincos_pm)
ZELT_BENCH1(tan, angles, tan_std, pm::tan)
ZELT_BENCH1(atan, tangents, atan_std, pm::atan)
ZELT_BENCH1(asin, units, asin_std, pm::asin)

void BM_atan2_std(benchmark::State &st) {
  run2(st, [](double y, double x) { return atan2_std(y, x); });
}
void BM_atan2_pm(benchmark::State &st) {
  run2(st, [](double y, double x) { return pm::atan2(y, x); });
}
void BM_atan2_std_chain(benchmark::State &st) {
  chain2(st, [](double y, double x) { return atan2_std(y, x); });
}
void BM_atan2_pm_chain(benchmark::State &st) {
  chain2(st, [](double y, double x) { return pm::atan2(y, x); });
}
BENCHMARK(BM_atan2_std);
BENCHMARK(BM_atan2_pm);
BENCHMARK(BM_atan2_std_chain);
BENCHMARK(BM_atan2_pm_chain);

ZELT_BENCH_FRAME(sin, frame_angles, sin_std, pm::sin)
ZELT_BENCH_FRAME(cos, frame_angles, cos_std, pm::cos)
ZELT_BENCH_FRAME(sincos, frame_angles, sincos_std, sincos_pm)
ZELT_BENCH_FRAME(tan, frame_angles, tan_std, pm::tan)
ZELT_BENCH_FRAME(atan, frame_ratios, atan_std, pm::atan)
ZELT_BENCH_FRAME(asin, frame_sines, asin_std, pm::asin)

void BM_atan2_std_small_chain(benchmark::State &st) {
  chain2(st, [](double y, double x) { return atan2_std(y, x); }, frame_pairs());
}
void BM_atan2_pm_small_chain(benchmark::State &st) {
  chain2(st, [](double y, double x) { return pm::atan2(y, x); }, frame_pairs());
}
BENCHMARK(BM_atan2_std_small_chain);
BENCHMARK(BM_atan2_pm_small_chain);

}  // namespace

BENCHMARK_MAIN();
