// Cost of the fits' pseudo-inverse beside its peers on the same matrices,
// and of one pinhole calibration fit.
//
//   pinv_zelt       svd_pinv_qr, what the fits call (QR, then R^-1 or the
//                   decomposition of R)
//   pinv_zelt_svd   svd_pinv, the full decomposition of A it falls back on
//   pinv_lapack     the reference LAPACK's dgesvd (linked by path)
//   pinv_openblas   OpenBLAS's serial dgesvd, loaded by path with dlopen
//                   (skipped when that library is not installed)
//   pinv_eigen_*    Eigen's JacobiSVD and BDCSVD
//   cali_fit        one pinhole calibration; cali_pinvs the 1500
//                   pseudo-inverses of its Jacobian alone
//
// Every peer does the whole job the fits need: copy the matrix (each
// decomposition overwrites or keeps its own copy), decompose, and build
// V diag(w+) U^T with the same cut-off (2 eps times the sum of the singular
// values). Workspaces are set up once outside the timed loop, as the fits
// do. The calibration fit traces its steps; standard output goes to
// /dev/null around the timed calls.
//
// Usage: zelt_bench_svd [Google Benchmark flags]; the README gives the
// command (release preset, one pinned core, interleaved repetitions).
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <Eigen/Dense>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "SVD/svd.h"
#include "geometry/cali_solve.h"
#include "support/angles.h"
#include "support/common.h"
#include "support/types.h"

extern "C" void dgesvd_(const char *jobu, const char *jobvt, const int *m, const int *n, double *a,
                        const int *lda, double *s, double *u, const int *ldu, double *vt,
                        const int *ldvt, double *work, const int *lwork, int *info, size_t, size_t);

namespace {

using dgesvd_fn = decltype(&dgesvd_);

// OpenBLAS's dgesvd, from its own library: loaded with RTLD_DEEPBIND so that
// its internal calls stay inside it rather than binding to the reference
// BLAS this program links.
dgesvd_fn openblas_dgesvd() {
  static dgesvd_fn fn = [] {
    void *h = dlopen(ZELT_OPENBLAS_SERIAL, RTLD_NOW | RTLD_LOCAL | RTLD_DEEPBIND);
    return h == nullptr ? nullptr : reinterpret_cast<dgesvd_fn>(dlsym(h, "dgesvd_"));
  }();
  return fn;
}

using RowMat = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

std::vector<double> random_matrix(int rows, int cols) {
  std::mt19937_64 gen(static_cast<unsigned>(rows * 1000 + cols));
  std::uniform_real_distribution<double> d(-1.0, 1.0);
  std::vector<double> m(static_cast<size_t>(rows) * cols);
  for (double &v : m) v = d(gen);
  return m;
}

// The decomposition path's pseudo-inverse of the benchmark matrix, to check
// each result against.
std::vector<double> reference_pinv(int rows, int cols) {
  std::vector<double> a = random_matrix(rows, cols);
  std::vector<double> x(a.size());
  std::vector<unsigned char> buf(static_cast<size_t>(rows) * cols * 1000);
  zelt::svd_desc desc{rows, cols, buf.data(), static_cast<int32_t>(buf.size())};
  zelt::svd_work *work = zelt::svd_create(&desc);
  zelt::mat_hdr src{a.data(), rows, cols}, dst{x.data(), cols, rows};
  zelt::svd_pinv(work, &src, &dst);
  return x;
}

// x is row-major cols x rows.
void check_peer(benchmark::State &st, int rows, int cols, const double *x) {
  const std::vector<double> ref = reference_pinv(rows, cols);
  double diff = 0, norm = 0;
  for (size_t i = 0; i < ref.size(); ++i) {
    diff = std::max(diff, std::fabs(x[i] - ref[i]));
    norm = std::max(norm, std::fabs(ref[i]));
  }
  if (!(diff <= 1e-10 * norm)) st.SkipWithError("pseudo-inverse differs from ours");
}

template <auto Pinv>
void pinv_zelt(benchmark::State &st) {
  const int rows = static_cast<int>(st.range(0)), cols = static_cast<int>(st.range(1));
  std::vector<double> a = random_matrix(rows, cols);
  std::vector<double> x(a.size());
  std::vector<unsigned char> buf(static_cast<size_t>(rows) * cols * 1000);
  zelt::svd_desc desc{rows, cols, buf.data(), static_cast<int32_t>(buf.size())};
  zelt::svd_work *work = zelt::svd_create(&desc);
  zelt::mat_hdr src{a.data(), rows, cols}, dst{x.data(), cols, rows};
  for (auto _ : st) {
    benchmark::DoNotOptimize(Pinv(work, &src, &dst));
    benchmark::ClobberMemory();
  }
  check_peer(st, rows, cols, x.data());
}

template <bool OpenBlas>
void pinv_lapack(benchmark::State &st) {
  const dgesvd_fn dgesvd = OpenBlas ? openblas_dgesvd() : &dgesvd_;
  if (dgesvd == nullptr) {
    st.SkipWithError("OpenBLAS not installed (" ZELT_OPENBLAS_SERIAL ")");
    return;
  }
  const int rows = static_cast<int>(st.range(0)), cols = static_cast<int>(st.range(1));
  const int mn = std::min(rows, cols);
  const std::vector<double> a = random_matrix(rows, cols);
  std::vector<double> colmaj(a.size()), s(mn), u(static_cast<size_t>(rows) * mn),
      vt(static_cast<size_t>(mn) * cols), x(a.size()), scaled(rows);
  int lwork = -1, info = 0;
  double query = 0;
  dgesvd("S", "S", &rows, &cols, colmaj.data(), &rows, s.data(), u.data(), &rows, vt.data(), &mn,
         &query, &lwork, &info, 1, 1);
  lwork = static_cast<int>(query);
  std::vector<double> work(static_cast<size_t>(lwork));
  for (auto _ : st) {
    for (int i = 0; i < rows; ++i)
      for (int j = 0; j < cols; ++j) colmaj[j * rows + i] = a[i * cols + j];
    dgesvd("S", "S", &rows, &cols, colmaj.data(), &rows, s.data(), u.data(), &rows, vt.data(), &mn,
           work.data(), &lwork, &info, 1, 1);
    // x (cols x rows, row-major) = V diag(1/s) U^T.
    double sum = 0;
    for (double v : s) sum += v;
    const double cutoff = zelt::SVD_EPS2 * sum;
    std::fill(x.begin(), x.end(), 0.0);
    for (int k = 0; k < mn; ++k) {
      if (!(s[k] > cutoff)) continue;
      for (int c = 0; c < rows; ++c) scaled[c] = u[k * rows + c] / s[k];  // column k of U
      for (int r = 0; r < cols; ++r) {
        const double v = vt[r * mn + k];  // V(r, k)
        double *xr = x.data() + static_cast<size_t>(r) * rows;
        for (int c = 0; c < rows; ++c) xr[c] += v * scaled[c];
      }
    }
    benchmark::DoNotOptimize(x.data());
    benchmark::ClobberMemory();
  }
  check_peer(st, rows, cols, x.data());
}

template <class Svd>
void pinv_eigen(benchmark::State &st) {
  const int rows = static_cast<int>(st.range(0)), cols = static_cast<int>(st.range(1));
  const std::vector<double> a = random_matrix(rows, cols);
  const Eigen::Map<const RowMat> am(a.data(), rows, cols);
  Eigen::MatrixXd x(cols, rows);
  Svd svd(rows, cols, Eigen::ComputeThinU | Eigen::ComputeThinV);
  for (auto _ : st) {
    svd.compute(am);
    const Eigen::VectorXd &s = svd.singularValues();
    const double cutoff = zelt::SVD_EPS2 * s.sum();
    const Eigen::VectorXd inv = (s.array() > cutoff).select(s.array().inverse(), 0.0);
    x.noalias() = svd.matrixV() * inv.asDiagonal() * svd.matrixU().transpose();
    benchmark::DoNotOptimize(x.data());
    benchmark::ClobberMemory();
  }
  const RowMat xr = x;
  check_peer(st, rows, cols, xr.data());
}

// Standard output to /dev/null for the lifetime of the object.
class Silence {
 public:
  Silence() {
    std::fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    const int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, STDOUT_FILENO);
    close(devnull);
  }
  ~Silence() {
    std::fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
  }

 private:
  int saved_;
};

// Noise-free points of a 704 x 576 camera, pixels rounded.
struct CaliPoints {
  std::vector<zelt::pt32> pos, agl;
};
CaliPoints cali_points(int n) {
  const double fx = 1000, fy = 1000, u0 = 352, v0 = 288, a0 = 120, b0 = 30;
  auto rad = [](double d) { return zelt::PI_F * d / 180.0; };
  CaliPoints c;
  for (int i = 0; i < n; ++i) {
    const double p = 100 + 40.0 * ((i * 7) % n) / n, t = 20 + 20.0 * ((i * 3) % n) / n;
    const double sb = std::sin(rad(b0)), cb = std::cos(rad(b0));
    const double s_t = std::sin(rad(t)), c_t = std::cos(rad(t));
    const double sp = std::sin(rad(p - a0)), cp = std::cos(rad(p - a0));
    const double zc = sb * s_t + cb * c_t * cp, yc = cb * s_t - sb * c_t * cp, xc = c_t * sp;
    c.pos.push_back({static_cast<int32_t>(std::lround(u0 + fx * xc / zc)),
                     static_cast<int32_t>(std::lround(v0 + fy * yc / zc))});
    c.agl.push_back({static_cast<int32_t>(std::lround(p * 10)), static_cast<int32_t>(t * 10)});
  }
  return c;
}

void cali_fit(benchmark::State &st) {
  const int n = static_cast<int>(st.range(0));
  const CaliPoints c = cali_points(n);
  std::vector<unsigned char> buf(3244032);
  zelt::cio_prm prm{};
  int32_t ret = 0;
  {
    Silence quiet;
    for (auto _ : st) {
      ret = zelt::ccal_cmat(c.pos.data(), c.agl.data(), n, 704, 576, &prm, 0, buf.data(),
                            static_cast<int32_t>(buf.size()));
      benchmark::DoNotOptimize(prm);
    }
  }
  if (ret != 1) st.SkipWithError("fit rejected");
}

// The fit's 1500 pseudo-inverses alone, of its Jacobian at the start values
// (fx = fy = 800, the principal point at the picture's centre, the axis at
// the mean angles).
void cali_pinvs(benchmark::State &st) {
  const int n = static_cast<int>(st.range(0));
  const CaliPoints c = cali_points(n);
  auto rad = [](double d) { return zelt::PI_F * d / 180.0; };
  double a0 = 0, b0 = 0;
  for (const zelt::pt32 &g : c.agl) {
    a0 += g.x;
    b0 += g.y;
  }
  a0 /= 10.0 * n;
  b0 /= 10.0 * n;
  const double f = 800, u0 = 352, v0 = 288;
  std::vector<double> j(static_cast<size_t>(2 * n) * 6), x(j.size());
  for (int i = 0; i < n; ++i) {
    const double sb = std::sin(rad(b0)), cb = std::cos(rad(b0));
    const double s_t = std::sin(rad(c.agl[i].y / 10.0)), c_t = std::cos(rad(c.agl[i].y / 10.0));
    const double sp = std::sin(rad(c.agl[i].x / 10.0 - a0)), cp = std::cos(rad(c.agl[i].x / 10.0 - a0));
    const double zc = sb * s_t + cb * c_t * cp, yc = cb * s_t - sb * c_t * cp, xc = c_t * sp;
    const double du = c.pos[i].x - u0, dv = c.pos[i].y - v0;
    const double r0[6] = {-xc, 0, du * cb * c_t * sp + f * c_t * cp, yc * du, -zc, 0};
    const double r1[6] = {0, -yc, dv * cb * c_t * sp + f * sb * c_t * sp, yc * dv + zc * f, 0, -zc};
    std::copy(r0, r0 + 6, j.begin() + 12 * i);
    std::copy(r1, r1 + 6, j.begin() + 12 * i + 6);
  }
  std::vector<unsigned char> buf(j.size() * 1000);
  zelt::svd_desc desc{2 * n, 6, buf.data(), static_cast<int32_t>(buf.size())};
  zelt::svd_work *work = zelt::svd_create(&desc);
  zelt::mat_hdr src{j.data(), 2 * n, 6}, dst{x.data(), 6, 2 * n};
  for (auto _ : st) {
    for (int it = 0; it < zelt::CIO_ITERATIONS; ++it) {
      benchmark::DoNotOptimize(zelt::svd_pinv_qr(work, &src, &dst));
      benchmark::ClobberMemory();
    }
  }
}

void shapes(benchmark::internal::Benchmark *b) {
  for (auto [r, c] : {std::pair{20, 6}, std::pair{30, 9}, std::pair{200, 6}, std::pair{300, 9}})
    b->Args({r, c});
  b->ArgNames({"rows", "cols"});
}

BENCHMARK(pinv_zelt<zelt::svd_pinv_qr>)->Name("pinv_zelt")->Apply(shapes);
BENCHMARK(pinv_zelt<zelt::svd_pinv>)->Name("pinv_zelt_svd")->Apply(shapes);
BENCHMARK(pinv_lapack<false>)->Name("pinv_lapack")->Apply(shapes);
BENCHMARK(pinv_lapack<true>)->Name("pinv_openblas")->Apply(shapes);
BENCHMARK(pinv_eigen<Eigen::JacobiSVD<Eigen::MatrixXd>>)->Name("pinv_eigen_jacobi")->Apply(shapes);
BENCHMARK(pinv_eigen<Eigen::BDCSVD<Eigen::MatrixXd>>)->Name("pinv_eigen_bdc")->Apply(shapes);
BENCHMARK(cali_fit)->Arg(8)->Arg(10)->Arg(100)->ArgName("points")->Unit(benchmark::kMillisecond);
BENCHMARK(cali_pinvs)->Arg(8)->Arg(10)->Arg(100)->ArgName("points")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
