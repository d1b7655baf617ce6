// Cost of the library's own sin, cos, sincos, tan, atan, atan2 and asin
// beside the platform's, per call, over arrays of arguments of the ranges
// the library forms (angles within a few turns, unit-vector components,
// pixel offsets, tangents of field angles).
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

// The fixed seed gives the same arguments on each call with the same range, so timings can be
// compared between runs. Values lie in [lo, hi).
std::vector<double> uniform(double lo, double hi, unsigned seed) {
  std::mt19937_64 g(seed);
  std::uniform_real_distribution<double> d(lo, hi);
  std::vector<double> v(N);
  for (double& x : v) x = d(g);
  return v;
}

// One iteration is a full pass over the array, so the reported time covers 4096 calls; divide by
// that for the cost of one. F is the lambda's own type, which lets the compiler inline the
// wrapper.
template <class F>
void run1(benchmark::State& st, const std::vector<double>& a, F f) {
  for (auto _ : st) {
    double acc = 0.0;
    // Summing makes every result count towards acc, which DoNotOptimize then keeps alive; without
    // that the calls could be dropped as unused.
    for (double x : a) acc += f(x);
    benchmark::DoNotOptimize(acc);
  }
  st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(a.size()));
}

// Built on first use and then shared, so the std and pm variants get identical arguments. The call
// sits in run1's argument list, which keeps the filling outside the timed loop.
const std::vector<double>& angles() { static const auto v = uniform(-7.0, 7.0, 1); return v; }
const std::vector<double>& tangents() { static const auto v = uniform(-3.0, 3.0, 2); return v; }
const std::vector<double>& units() { static const auto v = uniform(-1.0, 1.0, 3); return v; }
const std::vector<double>& pixels() { static const auto v = uniform(-2500.0, 2500.0, 4); return v; }

void BM_sin_std(benchmark::State& st) { run1(st, angles(), [](double x) { return std::sin(x); }); }
void BM_sin_pm(benchmark::State& st) { run1(st, angles(), [](double x) { return pm::sin(x); }); }
void BM_cos_std(benchmark::State& st) { run1(st, angles(), [](double x) { return std::cos(x); }); }
void BM_cos_pm(benchmark::State& st) { run1(st, angles(), [](double x) { return pm::cos(x); }); }
void BM_sincos_pm(benchmark::State& st) {
  run1(st, angles(), [](double x) {
    double s, c;
    pm::sincos(x, &s, &c);
    // Adding both outputs keeps either half from being discarded. One item here yields a sine and
    // a cosine, so compare it with BM_sin_pm plus BM_cos_pm.
    return s + c;
  });
}
void BM_tan_std(benchmark::State& st) { run1(st, angles(), [](double x) { return std::tan(x); }); }
void BM_tan_pm(benchmark::State& st) { run1(st, angles(), [](double x) { return pm::tan(x); }); }
void BM_atan_std(benchmark::State& st) { run1(st, tangents(), [](double x) { return std::atan(x); }); }
void BM_atan_pm(benchmark::State& st) { run1(st, tangents(), [](double x) { return pm::atan(x); }); }
void BM_asin_std(benchmark::State& st) { run1(st, units(), [](double x) { return std::asin(x); }); }
void BM_asin_pm(benchmark::State& st) { run1(st, units(), [](double x) { return pm::asin(x); }); }

template <class F>
void run2(benchmark::State& st, F f) {
  const std::vector<double>& a = pixels();
  for (auto _ : st) {
    double acc = 0.0;
    for (int i = 0; i + 1 < N; i += 2) acc += f(a[i], a[i + 1]);
    benchmark::DoNotOptimize(acc);
  }
  // Each call consumes two values, hence N / 2 items per pass.
  st.SetItemsProcessed(st.iterations() * (N / 2));
}
void BM_atan2_std(benchmark::State& st) { run2(st, [](double y, double x) { return std::atan2(y, x); }); }
void BM_atan2_pm(benchmark::State& st) { run2(st, [](double y, double x) { return pm::atan2(y, x); }); }

}  // namespace

BENCHMARK(BM_sin_std);
BENCHMARK(BM_sin_pm);
BENCHMARK(BM_cos_std);
BENCHMARK(BM_cos_pm);
BENCHMARK(BM_sincos_pm);
BENCHMARK(BM_tan_std);
BENCHMARK(BM_tan_pm);
BENCHMARK(BM_atan_std);
BENCHMARK(BM_atan_pm);
BENCHMARK(BM_atan2_std);
BENCHMARK(BM_atan2_pm);
BENCHMARK(BM_asin_std);
BENCHMARK(BM_asin_pm);

BENCHMARK_MAIN();
