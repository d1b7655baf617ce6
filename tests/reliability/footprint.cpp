// Memory footprint of an instance: how much of the block a host mallocs is
// really resident after Init, after one call of each job and after
// calibrations of 10, 30 and 100 pairs of either camera model, counted page
// by page with mincore(), and what a host running many camera pairs pays.
//
// Usage: zelt_footprint [--check] [instances]
//   prints the resident bytes of one block at each step, then the resident
//   bytes of `instances` blocks (64 by default, 8 on 32-bit hosts) after one
//   call of each job on each; --check fails when one instance keeps more
//   than kBound bytes resident at any step (meaningful only without
//   sanitizers, which change what a block's pages hold).
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host_calls.h"

using namespace zelt_test;

namespace {

constexpr size_t kBound = 256 * 1024;

// Resident bytes of [p, p + n), whole pages.
size_t resident(const void *p, size_t n) {
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  const uintptr_t lo = reinterpret_cast<uintptr_t>(p) & ~(uintptr_t(page) - 1);
  const uintptr_t hi = (reinterpret_cast<uintptr_t>(p) + n + page - 1) & ~(uintptr_t(page) - 1);
  std::vector<unsigned char> v((hi - lo) / page);
  if (mincore(reinterpret_cast<void *>(lo), hi - lo, v.data()) != 0) {
    std::perror("mincore");
    std::exit(2);
  }
  size_t count = 0;
  for (unsigned char c : v) count += c & 1;
  return count * page;
}

struct Block {
  std::vector<int32_t> zoom{10, 20, 30, 40, 50, 60, 80, 100, 120, 150, 200};
  KORAM_TRACK_FS_INIT_PARAM init{};
  int32_t size = 0;
  void *mem = nullptr;

  Block() {
    init.mimg_width = 1920;
    init.mimg_height = 1080;
    init.himg_width = 1920;
    init.himg_height = 1080;
    init.timg_width = 352;
    init.timg_height = 288;
    init.zoom_list = zoom.data();
    init.zoom_list_size = int32_t(zoom.size());
    size = KORAM_TRACK_FS_CalMemSize(&init);
    mem = std::malloc(size_t(size));  // as a host does
    if (mem == nullptr) {
      std::fprintf(stderr, "out of memory\n");
      std::exit(2);
    }
  }
  ~Block() { std::free(mem); }
  Block(const Block &) = delete;
  Block &operator=(const Block &) = delete;
  size_t resident_bytes() const { return resident(mem, size_t(size)); }
  void fisheye(bool on) const {
    KORAM_TRACK_FS_CONFIG c{};
    KORAM_TRACK_FS_GetConfig(mem, &c);
    c.mcam_type = on ? kFisheyeType : 0;
    c.cx = c.cy = c.cr = 4096;  // 1/8192 units: the circle of the picture's height
    KORAM_TRACK_FS_SetConfig(mem, &c);
  }
};

// One call of each job on a fresh instance, reporting after each step.
template <class Report>
void one_of_each(Block &b, Report report) {
  KORAM_TRACK_FS_Init(b.mem, &b.init);
  report("Init");
  CaliCall cali = pinhole_cali(12);
  cali.run(b.mem);
  const std::vector<unsigned char> result = cali.result();
  report("pinhole calibration (12 pairs)");
  LocateCall loc(result.data(), result.size(), 3000, 4000);
  loc.run(b.mem);
  report("pinhole location");
  TrackCall trk(5, 1, 10);
  trk.run(b.mem);
  report("tracking frame");
  b.fisheye(true);
  CaliCall fe = fisheye_cali(12);
  fe.run(b.mem);
  const std::vector<unsigned char> fe_result = fe.result();
  report("fisheye calibration (12 pairs)");
  LocateCall floc(fe_result.data(), fe_result.size(), 3000, 4000);
  floc.run(b.mem);
  report("fisheye location");
  b.fisheye(false);
}

// Calibrations of growing size on a fresh instance of one model: the
// solvers' scratch grows with the pair count.
template <class Report>
void calibrations(Block &b, bool fisheye, Report report) {
  KORAM_TRACK_FS_Init(b.mem, &b.init);
  b.fisheye(fisheye);
  report("Init and configuration");
  for (int32_t n : {10, 30, 100}) {
    CaliCall c = fisheye ? fisheye_cali(n) : pinhole_cali(n);
    const int32_t status = c.run(b.mem);
    char step[64];
    std::snprintf(step, sizeof step, "%s calibration (%d pairs)%s", fisheye ? "fisheye" : "pinhole",
                  n, status == 1 ? "" : " REJECTED");
    report(step);
  }
}

}  // namespace

int main(int argc, char **argv) {
  bool check = false;
  int instances = sizeof(void *) == 8 ? 64 : 8;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--check") == 0)
      check = true;
    else
      instances = std::atoi(argv[i]);
  }
  // The library traces every step; only this program's figures go out.
  std::fflush(stdout);
  FILE *report_to = fdopen(dup(1), "w");
  if (report_to == nullptr || std::freopen("/dev/null", "w", stdout) == nullptr) return 2;
  (void)pinhole_pairs();
  (void)fisheye_pairs();
  if (pinhole_pairs().size() < 100 || fisheye_pairs().size() < 100) {
    std::fprintf(report_to, "FAIL: fewer than 100 calibration pairs\n");
    return 1;
  }

  Block b;
  std::fprintf(report_to, "instance block: %d bytes (malloc)\n", b.size);
  std::fprintf(report_to, "  %-34s %10zu bytes resident\n", "after malloc", b.resident_bytes());
  size_t worst = 0;
  auto report = [&](Block &x, const char *step) {
    const size_t now = x.resident_bytes();
    worst = now > worst ? now : worst;
    std::fprintf(report_to, "  %-34s %10zu bytes resident\n", step, now);
  };
  one_of_each(b, [&](const char *step) { report(b, step); });
  // Both blocks at once: a block freed before would hand its resident
  // pages to the next malloc of that size.
  Block fresh[2];
  for (bool fisheye : {false, true}) {
    Block &x = fresh[fisheye ? 1 : 0];
    std::fprintf(report_to, "fresh instance, %s model\n", fisheye ? "fisheye" : "pinhole");
    calibrations(x, fisheye, [&](const char *step) { report(x, step); });
  }

  std::vector<Block> blocks(size_t(instances > 0 ? instances : 0));
  size_t total = 0;
  for (Block &x : blocks) {
    one_of_each(x, [](const char *) {});
    total += x.resident_bytes();
  }
  std::fprintf(report_to,
               "%d instances after one call of each job: %zu bytes resident "
               "(%zu per instance; %d x the block would be %lld)\n",
               instances, total, instances > 0 ? total / size_t(instances) : 0, instances,
               static_cast<long long>(instances) * b.size);
  std::fflush(report_to);
  if (check && worst > kBound) {
    std::fprintf(report_to, "FAIL: one instance keeps %zu bytes resident, more than %zu\n", worst,
                 kBound);
    return 1;
  }
  return 0;
}
