// What a host embedding many instances relies on: a rejected calibration
// stays with its instance, trace output goes where the host sets it
// (callback, encoding, folder, off), trace files never follow a symbolic
// link nor wait on a FIFO, and a block that is not a live instance is
// refused.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "api/api_fixture.h"
#include "api/cali_gen.h"
#include "common/gbk.h"

using namespace zelt_test;

namespace {

// "\n------------输出设置参数无效\n"
const char kTraceInvalid[] =
    "\n------------\xCA\xE4\xB3\xF6\xC9\xE8\xD6\xC3\xB2\xCE\xCA\xFD\xCE\xDE\xD0\xA7\n";

// Lines as a callback receives them.
struct Sink {
  std::vector<std::string> lines;
  bool lengths_ok = true;
  static void KORAM_TRACK_FS_CALL take(void *user, const char *line, int32_t len) {
    auto *s = static_cast<Sink *>(user);
    s->lengths_ok = s->lengths_ok && len > 0 && std::strlen(line) == size_t(len);
    s->lines.emplace_back(line, size_t(len));
  }
};

// The lines of a stretch of standard output, blank ones left out.
std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> v;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '\n') continue;
    if (i > start) v.push_back(text.substr(start, i - start));
    start = i + 1;
  }
  return v;
}

std::string u8s(const char8_t *s) {
  return reinterpret_cast<const char *>(s);
}

bool exists(const char *path) {
  struct stat st;
  return lstat(path, &st) == 0;
}

KORAM_TRACK_FS_TRACE trace_to(Sink *s, int32_t encoding = KORAM_TRACK_FS_TRACE_GBK) {
  KORAM_TRACK_FS_TRACE t{};
  t.line_fn = &Sink::take;
  t.user = s;
  t.encoding = encoding;
  return t;
}

// Restores the process default after each test.
class Trace : public ::testing::Test {
 protected:
  void TearDown() override {
    const KORAM_TRACK_FS_TRACE def{};
    EXPECT_EQ(KORAM_TRACK_FS_SetTrace(nullptr, &def), 1);
    for (const char *f : {"locate.txt", "fscaileparam.txt", "fslocateparam.txt"}) unlink(f);
  }
};

// Everything one script of calls gives back, and what it printed.
struct Transcript {
  std::vector<int32_t> results;
  std::string text;
};

void push(std::vector<int32_t> &v, const void *p, size_t n) {
  const auto *w = static_cast<const int32_t *>(p);
  v.insert(v.end(), w, w + n / 4);
}

// A location of a point of the 1920 x 1080 picture.
KORAM_TRACK_FS_LOCATE_IN locate_in(const void *mat, int32_t mat_size, int16_t x, int16_t y) {
  KORAM_TRACK_FS_LOCATE_IN in{};
  in.mat = mat;
  in.mat_size = mat_size;
  in.left = in.right = x;
  in.top = in.bottom = y;
  in.mimg_width = 1920;
  in.mimg_height = 1080;
  in.PTZ_mul = 1;
  in.direc_mul = 1;
  return in;
}

// A tracking frame of one object.
KORAM_TRACK_FS_TRACK_IN track_in(const int32_t *cio, int32_t *id, KORAM_TRACK_FS_RECT *rect) {
  KORAM_TRACK_FS_TRACK_IN ti{};
  ti.mimg_width = 1920;
  ti.mimg_height = 1080;
  ti.timg_width = 352;
  ti.timg_height = 288;
  ti.mat = cio;
  ti.mat_size = 24;
  ti.num = 1;
  ti.id = id;
  ti.rect = rect;
  ti.hcam_cur_ax = 1800;
  ti.hcam_cur_ay = 300;
  ti.hcam_cur_mul = 10;
  return ti;
}

// A pinhole calibration (accepted, or rejected with two pairs swapped), a
// point and a rectangle location with the host's pairs, and two tracking
// frames; then, with the lens model switched to fisheye, a calibration and
// a location (both write their trace files).
Transcript script(Instance &inst, bool reject = false) {
  Transcript r;
  r.text = captured([&] {
    PinholeSet set(Camera{1000, 1000, 640, 480, 120, 30}, kDirs);
    if (reject) {
      std::swap(set.ax[0], set.ax[3]);
      std::swap(set.ay[0], set.ay[3]);
    }
    KORAM_TRACK_FS_CALI_OUT co{};
    r.results.push_back(KORAM_TRACK_FS_Cali(inst.mem(), &set.in, &co));
    int32_t cio[6] = {12000, 12000, 640, 480, 1800, 300};
    if (co.mat != nullptr) std::memcpy(cio, co.mat, sizeof cio);
    for (int k = 0; k < 2; ++k) {
      KORAM_TRACK_FS_LOCATE_IN in = locate_in(cio, 24, int16_t(set.px[2]), int16_t(set.py[2]));
      if (k == 1) {
        in.right = int16_t(in.left + 900);
        in.bottom = int16_t(in.top + 700);
      }
      in.count = set.in.count;
      in.mcam_px = set.px.data();
      in.mcam_py = set.py.data();
      in.hcam_ax = set.ax.data();
      in.hcam_ay = set.ay.data();
      KORAM_TRACK_FS_LOCATE_OUT lo{};
      r.results.push_back(KORAM_TRACK_FS_Locate(inst.mem(), &in, &lo));
      push(r.results, &lo, sizeof lo);
    }
    int32_t id[1] = {7};
    for (int f = 0; f < 2; ++f) {
      KORAM_TRACK_FS_RECT rect[1] = {{{int16_t(300 + 9 * f), 350}, {370, 500}}};
      KORAM_TRACK_FS_TRACK_IN ti = track_in(cio, id, rect);
      KORAM_TRACK_FS_TRACK_OUT to{};
      r.results.push_back(KORAM_TRACK_FS_tracking(inst.mem(), &ti, &to));
      push(r.results, &to, sizeof to);
    }
    KORAM_TRACK_FS_CONFIG c = inst.config();
    const KORAM_TRACK_FS_CONFIG pinhole = c;
    c.mcam_type = 4;
    c.cx = c.cy = 4096;
    c.cr = 4096;
    inst.set_config(c);
    KORAM_TRACK_FS_CALI_OUT fo{};
    r.results.push_back(KORAM_TRACK_FS_Cali(inst.mem(), &set.in, &fo));
    const double mat[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    KORAM_TRACK_FS_LOCATE_IN in = locate_in(mat, 72, 4500, 3900);
    KORAM_TRACK_FS_LOCATE_OUT lo{};
    r.results.push_back(KORAM_TRACK_FS_Locate(inst.mem(), &in, &lo));
    push(r.results, &lo, sizeof lo);
    // Back to pinhole with the config as read (the lens circle reads back
    // in pixels, so it is set again in 1/8192 units).
    inst.set_config(pinhole);
  });
  return r;
}

void reinit(Instance &inst) {
  captured([&] { ASSERT_EQ(KORAM_TRACK_FS_Init(inst.mem(), &inst.param()), inst.used()); });
}

// ---------------------------------------------------- per-instance flag

TEST(CaliFailed, ARejectedCalibrationLeavesOtherInstancesAlone) {
  Instance alone;
  const Transcript b_alone = script(alone);
  ASSERT_EQ(b_alone.results[0], 1);

  Instance a, b;
  const Transcript a_run = script(a, true);
  EXPECT_EQ(a_run.results[0], KORAM_TRACK_FS_ERR_CALI);
  const Transcript b_run = script(b);
  EXPECT_EQ(b_run.results, b_alone.results);

  // The rejecting instance itself interpolates from then on.
  Instance c;
  const Transcript c_run = script(c, true);
  EXPECT_NE(c_run.results, b_alone.results);
  // Init clears it: the script then gives what a fresh instance gives.
  reinit(c);
  EXPECT_EQ(script(c).results, b_alone.results);
}

TEST(CaliFailed, AnAcceptedCalibrationOfTheSameInstanceClearsIt) {
  Instance fresh, inst;
  const Transcript want = script(fresh);
  (void)script(inst, true);
  // script() calibrates first: an accepted fit switches interpolation off
  // before the locations run. (The tracking frames that follow carry on
  // from the first script's, so only the calibration and the two
  // locations, the first eleven words, are compared.)
  const std::vector<int32_t> got = script(inst).results;
  ASSERT_GE(got.size(), 11u);
  EXPECT_EQ(std::vector<int32_t>(got.begin(), got.begin() + 11),
            std::vector<int32_t>(want.results.begin(), want.results.begin() + 11));
}

// ---------------------------------------------------------- trace output

TEST_F(Trace, ACallbackPerInstanceGetsTheLinesInEitherEncoding) {
  Instance a, b;
  const Transcript want = script(a);  // default output, the reference
  ASSERT_FALSE(want.text.empty());
  const std::string want_locate = read_file("locate.txt");

  // Same blocks again, so that the pointers the lines show are the same.
  reinit(a);
  Sink sa, sb;
  KORAM_TRACK_FS_TRACE ta = trace_to(&sa), tb = trace_to(&sb, KORAM_TRACK_FS_TRACE_UTF8);
  ASSERT_EQ(KORAM_TRACK_FS_SetTrace(a.mem(), &ta), 1);
  const Transcript got_a = script(a);
  EXPECT_EQ(got_a.results, want.results);
  EXPECT_EQ(got_a.text, "");  // nothing on standard output
  EXPECT_EQ(sa.lines, lines_of(want.text));
  EXPECT_TRUE(sa.lengths_ok);
  EXPECT_EQ(read_file("locate.txt"), want_locate);  // files unchanged by a callback

  // b runs the same script on another block: its lines differ from a's only
  // where a pointer is printed; in UTF-8 they are iconv's decoding of a's.
  Instance &b_block = b;
  const Transcript b_want = script(b_block);
  reinit(b_block);
  ASSERT_EQ(KORAM_TRACK_FS_SetTrace(b_block.mem(), &tb), 1);
  const size_t a_count = sa.lines.size();
  const Transcript got_b = script(b_block);
  EXPECT_EQ(got_b.results, want.results);
  EXPECT_EQ(got_b.text, "");
  EXPECT_EQ(sa.lines.size(), a_count) << "b's lines reached a's callback";
  const std::vector<std::string> gbk = lines_of(b_want.text);
  ASSERT_EQ(sb.lines.size(), gbk.size());
  if (!have_gbk_converter()) GTEST_SKIP() << "no GBK converter in this C library";
  for (size_t i = 0; i < gbk.size(); ++i) EXPECT_EQ(sb.lines[i], gbk_to_utf8(gbk[i])) << i;
  EXPECT_EQ(read_file("locate.txt"), gbk_to_utf8(want_locate));  // the file too
}

TEST_F(Trace, Utf8FilesAndUtf8StandardOutput) {
  Instance inst;
  const Transcript want = script(inst);
  const std::string loc = read_file("locate.txt"), fs_loc = read_file("fslocateparam.txt");
  ASSERT_NE(loc.find('\xB6'), std::string::npos);  // GBK bytes by default
  reinit(inst);
  KORAM_TRACK_FS_TRACE t{};
  t.encoding = KORAM_TRACK_FS_TRACE_UTF8;
  ASSERT_EQ(KORAM_TRACK_FS_SetTrace(inst.mem(), &t), 1);
  const Transcript got = script(inst);
  EXPECT_EQ(got.results, want.results);
  EXPECT_EQ(read_file("fslocateparam.txt"), fs_loc);  // ASCII either way
  if (!have_gbk_converter()) GTEST_SKIP() << "no GBK converter in this C library";
  EXPECT_EQ(got.text, gbk_to_utf8(want.text));
  EXPECT_EQ(read_file("locate.txt"), gbk_to_utf8(loc));
}

TEST_F(Trace, TracesOffGiveTheSameResultsAndWriteNothing) {
  Instance inst;
  const Transcript want = script(inst);
  for (const char *f : {"locate.txt", "fscaileparam.txt", "fslocateparam.txt"}) {
    EXPECT_TRUE(exists(f)) << f;
    unlink(f);
  }
  reinit(inst);
  KORAM_TRACK_FS_TRACE t{};
  t.flags = KORAM_TRACK_FS_TRACE_NO_LINES | KORAM_TRACK_FS_TRACE_NO_FILES;
  ASSERT_EQ(KORAM_TRACK_FS_SetTrace(inst.mem(), &t), 1);
  const Transcript got = script(inst);
  EXPECT_EQ(got.results, want.results);
  EXPECT_EQ(got.text, "");
  for (const char *f : {"locate.txt", "fscaileparam.txt", "fslocateparam.txt"})
    EXPECT_FALSE(exists(f)) << f;

  // Lines off alone keeps the files; files off alone keeps the lines.
  reinit(inst);
  t.flags = KORAM_TRACK_FS_TRACE_NO_LINES;
  ASSERT_EQ(KORAM_TRACK_FS_SetTrace(inst.mem(), &t), 1);
  EXPECT_EQ(script(inst).text, "");
  EXPECT_TRUE(exists("locate.txt"));
  unlink("locate.txt");
  reinit(inst);
  t.flags = KORAM_TRACK_FS_TRACE_NO_FILES;
  ASSERT_EQ(KORAM_TRACK_FS_SetTrace(inst.mem(), &t), 1);
  EXPECT_EQ(script(inst).text, want.text);
  EXPECT_FALSE(exists("locate.txt"));
}

TEST_F(Trace, TraceFilesGoIntoTheHostsFolderUnderTheirOwnNames) {
  Instance inst;
  (void)script(inst);
  const std::string loc = read_file("locate.txt"), fs_cali = read_file("fscaileparam.txt"),
                    fs_loc = read_file("fslocateparam.txt");
  ASSERT_FALSE(loc.empty());
  ASSERT_FALSE(fs_cali.empty());
  for (const char *f : {"locate.txt", "fscaileparam.txt", "fslocateparam.txt"}) unlink(f);
  ASSERT_EQ(mkdir("traces", 0755), 0);
  for (const char *folder : {"traces", "traces/", "./traces//"}) {
    SCOPED_TRACE(folder);
    reinit(inst);
    KORAM_TRACK_FS_TRACE t{};
    t.folder = folder;
    std::string copy = folder;  // the library keeps its own copy
    t.folder = copy.c_str();
    ASSERT_EQ(KORAM_TRACK_FS_SetTrace(inst.mem(), &t), 1);
    copy.assign(copy.size(), 'x');
    (void)script(inst);
    EXPECT_EQ(read_file("traces/locate.txt"), loc);
    EXPECT_EQ(read_file("traces/fscaileparam.txt"), fs_cali);
    EXPECT_EQ(read_file("traces/fslocateparam.txt"), fs_loc);
    for (const char *f : {"locate.txt", "fscaileparam.txt", "fslocateparam.txt"})
      EXPECT_FALSE(exists(f)) << f;
    for (const char *f :
         {"traces/locate.txt", "traces/fscaileparam.txt", "traces/fslocateparam.txt"})
      unlink(f);
  }
  // A folder that does not exist: the files are skipped, the call runs on.
  reinit(inst);
  KORAM_TRACK_FS_TRACE t{};
  t.folder = "no-such-folder";
  ASSERT_EQ(KORAM_TRACK_FS_SetTrace(inst.mem(), &t), 1);
  EXPECT_EQ(script(inst).results[0], 1);
  EXPECT_FALSE(exists("no-such-folder"));
  rmdir("traces");
}

TEST_F(Trace, RefusedSettingsChangeNothing) {
  Instance inst;
  Sink s;
  KORAM_TRACK_FS_TRACE good = trace_to(&s);
  ASSERT_EQ(KORAM_TRACK_FS_SetTrace(inst.mem(), &good), 1);
  const std::string too_long(KORAM_TRACK_FS_TRACE_FOLDER_MAX + 1, 'd');
  const std::string longest(KORAM_TRACK_FS_TRACE_FOLDER_MAX, 'd');
  struct Case {
    const char *what;
    int32_t encoding, flags;
    const char *folder;
    int32_t want;
  } cases[] = {
      {"encoding 2", 2, 0, nullptr, -1},
      {"encoding -1", -1, 0, nullptr, -1},
      {"unknown flag", 0, 4, nullptr, -1},
      {"empty folder", 0, 0, "", -1},
      {"folder too long", 0, 0, too_long.c_str(), -1},
      {"longest folder", 0, 0, longest.c_str(), 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    KORAM_TRACK_FS_TRACE t{};
    t.encoding = c.encoding;
    t.flags = c.flags;
    t.folder = c.folder;
    s.lines.clear();
    const std::string text =
        captured([&] { EXPECT_EQ(KORAM_TRACK_FS_SetTrace(inst.mem(), &t), c.want); });
    if (c.want == -1) {
      // The refusal goes where the instance's lines still go.
      EXPECT_EQ(text, "");
      EXPECT_EQ(s.lines, lines_of(kTraceInvalid));
    }
    // Refused or not, the instance's settings are those of the last success.
    ASSERT_EQ(KORAM_TRACK_FS_SetTrace(inst.mem(), &good), 1);
  }
  EXPECT_EQ(captured([&] { EXPECT_EQ(KORAM_TRACK_FS_SetTrace(nullptr, nullptr), -1); }),
            kTraceInvalid);
  s.lines.clear();
  EXPECT_EQ(captured([&] { EXPECT_EQ(KORAM_TRACK_FS_SetTrace(inst.mem(), nullptr), -1); }), "");
  EXPECT_EQ(s.lines, lines_of(kTraceInvalid));
}

TEST_F(Trace, TheProcessDefaultServesInitAndTheCallsWithoutAnInstance) {
  Sink def;
  KORAM_TRACK_FS_TRACE t = trace_to(&def, KORAM_TRACK_FS_TRACE_UTF8);
  ASSERT_EQ(captured([&] { EXPECT_EQ(KORAM_TRACK_FS_SetTrace(nullptr, &t), 1); }), "");
  std::vector<int32_t> zoom = default_zoom_list();
  const KORAM_TRACK_FS_INIT_PARAM p = init_param(zoom);
  EXPECT_EQ(captured([&] { EXPECT_EQ(KORAM_TRACK_FS_CalMemSize(&p), 16747744); }), "");
  EXPECT_EQ(def.lines.back(), u8s(u8"------------计算内存内存大小 = 16747744"));

  // An instance laid out now inherits the default; changing the default
  // later leaves it alone.
  std::string text;
  Instance *inst = nullptr;
  text = captured([&] { inst = new Instance; });
  EXPECT_EQ(text, "");
  const KORAM_TRACK_FS_TRACE plain{};
  ASSERT_EQ(KORAM_TRACK_FS_SetTrace(nullptr, &plain), 1);
  def.lines.clear();
  KORAM_TRACK_FS_CONFIG cfg{};
  EXPECT_EQ(captured([&] { EXPECT_EQ(KORAM_TRACK_FS_SetConfig(nullptr, &cfg), -1); }),
            "\n------------\xB2\xCE\xCA\xFD\xC9\xE8\xD6\xC3\xC4\xDA\xB4\xE6\xCE\xAA\xBF\xD5"
            "\xA3\xAC\xB2\xCE\xCA\xFD\xCE\xAA\xBF\xD5\n");
  EXPECT_EQ(captured([&] { EXPECT_EQ(KORAM_TRACK_FS_GetConfig(inst->mem(), nullptr), -1); }), "");
  EXPECT_EQ(def.lines, std::vector<std::string>{u8s(u8"------------参数获取内存为空，参数为空")});
  delete inst;
}

// ------------------------------------------------------- safe trace files

TEST_F(Trace, ATraceFileThatIsASymbolicLinkIsSkippedAndItsTargetKept) {
  Instance inst;
  (void)script(inst);  // creates all three files, then replace them by links
  for (const char *f : {"locate.txt", "fscaileparam.txt", "fslocateparam.txt"}) {
    const std::string target = std::string("target-") + f;
    std::FILE *t = std::fopen(target.c_str(), "w");
    ASSERT_NE(t, nullptr);
    std::fputs("keep me\n", t);
    std::fclose(t);
    unlink(f);
    ASSERT_EQ(symlink(target.c_str(), f), 0);
  }
  // Also a dangling link: nothing may be created at its target.
  unlink("fslocateparam.txt");
  ASSERT_EQ(symlink("created-through-link", "fslocateparam.txt"), 0);

  const Transcript r = script(inst);
  EXPECT_EQ(r.results[0], 1);
  for (const char *f : {"locate.txt", "fscaileparam.txt"}) {
    const std::string target = std::string("target-") + f;
    EXPECT_EQ(read_file(target.c_str()), "keep me\n") << f;
    struct stat st;
    ASSERT_EQ(lstat(f, &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << f;
    unlink(target.c_str());
  }
  EXPECT_FALSE(exists("created-through-link"));
  unlink("target-fslocateparam.txt");
}

TEST_F(Trace, TraceFilesAreCreatedWithMode0644) {
  const mode_t old = umask(0);
  Instance inst;
  (void)script(inst);
  umask(old);
  for (const char *f : {"locate.txt", "fscaileparam.txt", "fslocateparam.txt"}) {
    struct stat st;
    ASSERT_EQ(stat(f, &st), 0) << f;
    EXPECT_EQ(st.st_mode & 0777, 0644u) << f;
  }
}

// ------------------------------------------------- trace files that are FIFOs

const char *const kTraceNames[] = {"locate.txt", "fscaileparam.txt", "fslocateparam.txt"};

// Runs `calls` on a thread of its own and gives them `bound` to finish. A
// call stuck on a FIFO (in open() waiting for a reader, or in write() with
// the pipe full) is then set free by reading the FIFOs empty until the
// thread ends, so that the test fails instead of hanging.
bool finished_in_time(const std::function<void()> &calls, std::chrono::seconds bound) {
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  std::thread worker([&] {
    calls();
    done.set_value();
  });
  const bool in_time = finished.wait_for(bound) == std::future_status::ready;
  std::vector<int> readers;
  while (finished.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
    if (readers.empty())
      for (const char *n : kTraceNames)
        if (const int fd = open(n, O_RDONLY | O_NONBLOCK); fd >= 0) readers.push_back(fd);
    char buf[4096];
    for (const int fd : readers)
      while (read(fd, buf, sizeof buf) > 0) {
      }
  }
  worker.join();
  for (const int fd : readers) close(fd);
  return in_time;
}

void make_fifos() {
  for (const char *n : kTraceNames) {
    unlink(n);
    ASSERT_EQ(mkfifo(n, 0644), 0) << n;
  }
}

// A FIFO in place of a trace file used to hold the call in open() for ever
// (no reader), or in write() once a reader that never reads let the pipe
// fill up. It is skipped, as a file that cannot be opened.
TEST_F(Trace, ATraceFileThatIsAFifoWithoutAReaderIsSkipped) {
  Instance ref;
  const Transcript want = script(ref);  // with regular files
  make_fifos();
  Instance inst;
  Transcript got;
  EXPECT_TRUE(finished_in_time([&] { got = script(inst); }, std::chrono::seconds(30)));
  EXPECT_EQ(got.results, want.results);
  for (const char *n : kTraceNames) {
    struct stat st;
    ASSERT_EQ(lstat(n, &st), 0) << n;
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << n;
  }
}

TEST_F(Trace, NothingGoesIntoAFifoWhoseReaderNeverReads) {
  make_fifos();
  std::vector<int> stuck;  // open read ends that are never read
  for (const char *n : kTraceNames) {
    stuck.push_back(open(n, O_RDONLY | O_NONBLOCK));
    ASSERT_GE(stuck.back(), 0) << n;
  }
  Instance inst;
  // Each location writes about 200 bytes to locate.txt: 400 of them fill a
  // 64 KiB pipe; the script writes the other two files.
  EXPECT_TRUE(finished_in_time(
      [&] {
        (void)script(inst);
        const int32_t cio[6] = {12000, 12000, 640, 480, 1800, 300};
        (void)captured([&] {
          for (int k = 0; k < 400; ++k) {
            const KORAM_TRACK_FS_LOCATE_IN in = locate_in(cio, 24, int16_t(3000 + k), 4000);
            KORAM_TRACK_FS_LOCATE_OUT lo{};
            EXPECT_EQ(KORAM_TRACK_FS_Locate(inst.mem(), &in, &lo), 1);
          }
        });
      },
      std::chrono::seconds(30)));
  for (size_t k = 0; k < stuck.size(); ++k) {
    int queued = -1;
    EXPECT_EQ(ioctl(stuck[k], FIONREAD, &queued), 0);
    EXPECT_EQ(queued, 0) << kTraceNames[k];
    close(stuck[k]);
  }
}

// ------------------------------------------------ blocks that are no instance

// Every entry point taking a block, on `mem`; each status and the output
// records' bytes after the call.
std::vector<int32_t> every_call(void *mem) {
  std::vector<int32_t> v;
  KORAM_TRACK_FS_CONFIG cfg;
  std::memset(&cfg, 0x5A, sizeof cfg);
  v.push_back(KORAM_TRACK_FS_GetConfig(mem, &cfg));
  push(v, &cfg, sizeof cfg);
  cfg = KORAM_TRACK_FS_CONFIG{};
  cfg.mimg_width = 1920;
  cfg.mimg_height = 1080;
  v.push_back(KORAM_TRACK_FS_SetConfig(mem, &cfg));
  PinholeSet set(Camera{1000, 1000, 640, 480, 120, 30}, kDirs);
  KORAM_TRACK_FS_CALI_OUT co;
  std::memset(&co, 0x5A, sizeof co);
  v.push_back(KORAM_TRACK_FS_Cali(mem, &set.in, &co));
  v.push_back(co.mat_size);
  v.push_back(co.user_data);
  const int32_t cio[6] = {12000, 12000, 640, 480, 1800, 300};
  KORAM_TRACK_FS_LOCATE_IN li = locate_in(cio, 24, 4096, 4096);
  KORAM_TRACK_FS_LOCATE_OUT lo;
  std::memset(&lo, 0x5A, sizeof lo);
  v.push_back(KORAM_TRACK_FS_Locate(mem, &li, &lo));
  push(v, &lo, sizeof lo);
  int32_t id[1] = {7};
  KORAM_TRACK_FS_RECT rect[1] = {{{300, 350}, {370, 500}}};
  KORAM_TRACK_FS_TRACK_IN ti = track_in(cio, id, rect);
  KORAM_TRACK_FS_TRACK_OUT to;
  std::memset(&to, 0x5A, sizeof to);
  v.push_back(KORAM_TRACK_FS_tracking(mem, &ti, &to));
  push(v, &to, sizeof to);
  ti.num = 0;  // no objects: still refused, not 0
  v.push_back(KORAM_TRACK_FS_tracking(mem, &ti, &to));
  const KORAM_TRACK_FS_TRACE t{};
  v.push_back(KORAM_TRACK_FS_SetTrace(mem, &t));
  return v;
}

// What every_call gives on a block that is refused throughout.
std::vector<int32_t> all_refused() {
  std::vector<int32_t> v;
  v.push_back(-1);
  KORAM_TRACK_FS_CONFIG cfg;
  std::memset(&cfg, 0x5A, sizeof cfg);
  push(v, &cfg, sizeof cfg);
  v.push_back(-1);
  v.insert(v.end(), {-1, 0x5A5A5A5A, 0x5A5A5A5A, -1});
  v.insert(v.end(), 4, 0x5A5A5A5A);
  v.push_back(-1);
  v.insert(v.end(), sizeof(KORAM_TRACK_FS_TRACK_OUT) / 4, 0x5A5A5A5A);
  v.insert(v.end(), {-1, -1});
  return v;
}

// ----------------------------------------------------------- re-entry

// A line callback that calls the library back, on every line it gets, for
// the instance whose call it serves: every entry point (and a SetConfig
// that switches the camera model, and Init) is refused, prints nothing and
// changes nothing. Once it also calls another instance, which runs.
struct Reenter {
  Instance *self = nullptr;
  Instance *other = nullptr;
  std::vector<std::vector<int32_t>> got;
  int32_t other_status = 0;
  size_t lines = 0;
  static void KORAM_TRACK_FS_CALL take(void *user, const char *, int32_t) {
    auto *r = static_cast<Reenter *>(user);
    ++r->lines;
    std::vector<int32_t> v = every_call(r->self->mem());
    KORAM_TRACK_FS_CONFIG c = r->self->config();  // refused: c stays zero
    c.mcam_type = 4;
    v.push_back(KORAM_TRACK_FS_SetConfig(r->self->mem(), &c));
    v.push_back(KORAM_TRACK_FS_Init(r->self->mem(), &r->self->param()));
    r->got.push_back(std::move(v));
    if (r->other != nullptr) {
      PinholeSet set(Camera{1000, 1000, 640, 480, 120, 30}, kDirs);
      KORAM_TRACK_FS_CALI_OUT co{};
      r->other_status = KORAM_TRACK_FS_Cali(r->other->mem(), &set.in, &co);
      r->other = nullptr;
    }
  }
};

TEST_F(Trace, ACallFromTheCallbackForTheSameInstanceIsRefused) {
  Instance plain, inst, other;
  Sink sink;
  const KORAM_TRACK_FS_TRACE to_sink = trace_to(&sink);
  ASSERT_EQ(KORAM_TRACK_FS_SetTrace(plain.mem(), &to_sink), 1);
  const Transcript want = script(plain);

  KORAM_TRACK_FS_TRACE silent{};
  silent.flags = KORAM_TRACK_FS_TRACE_NO_LINES;
  ASSERT_EQ(KORAM_TRACK_FS_SetTrace(other.mem(), &silent), 1);
  Reenter r;
  r.self = &inst;
  r.other = &other;
  KORAM_TRACK_FS_TRACE t{};
  t.line_fn = &Reenter::take;
  t.user = &r;
  ASSERT_EQ(KORAM_TRACK_FS_SetTrace(inst.mem(), &t), 1);
  const Transcript got = script(inst);
  EXPECT_EQ(got.results, want.results);
  EXPECT_EQ(got.text, "");  // the refused calls printed nothing
  EXPECT_EQ(r.lines, sink.lines.size());
  ASSERT_EQ(r.got.size(), r.lines);
  std::vector<int32_t> refused = all_refused();
  refused.insert(refused.end(), {-1, -1});
  for (size_t i = 0; i < r.got.size(); ++i) ASSERT_EQ(r.got[i], refused) << "line " << i;
  EXPECT_EQ(r.other_status, 1);
  // Outside a call, the instance takes calls again.
  reinit(inst);
  EXPECT_EQ(script(inst).results, want.results);
}

// A pointer into the middle of a live block is no instance, wherever it
// lands: on a red zone of the sanitizer builds, on a part in use, on the
// record itself. The instance is left as it was.
TEST(InstanceMarks, APointerIntoALiveBlockIsRefused) {
  Instance inst(5);
  const Transcript want = script(inst);
  reinit(inst);
  auto *base = static_cast<unsigned char *>(inst.mem());
  // (Offsets below 16 minus the misalignment round up to the record itself,
  // which is the same instance.)
  for (size_t off : {size_t(16), size_t(100), size_t(400), size_t(5000),
                     size_t(70000), size_t(inst.used()) / 2, size_t(inst.used()) - 4096}) {
    std::vector<int32_t> got;
    captured([&] { got = every_call(base + off); });
    EXPECT_EQ(got, all_refused()) << "offset " << off;
  }
  EXPECT_EQ(script(inst).results, want.results);
}

TEST(InstanceMarks, ABlockThatNeverSawInitIsRefusedAndLeftAsItWas) {
  std::vector<int32_t> zoom = default_zoom_list();
  const KORAM_TRACK_FS_INIT_PARAM p = init_param(zoom);
  int32_t size = 0;
  captured([&] { size = KORAM_TRACK_FS_CalMemSize(&p); });
  for (unsigned char fill : {0x00, 0xA5, 0xFF}) {
    SCOPED_TRACE(int(fill));
    std::vector<unsigned char> block(size_t(size), fill);
    std::string text;
    std::vector<int32_t> got;
    text = captured([&] { got = every_call(block.data() + 3); });
    EXPECT_EQ(got, all_refused());
    EXPECT_EQ(std::count(block.begin(), block.end(), fill), std::ptrdiff_t(block.size()));
    // Each refusal prints its line: Cali's and Locate's invalid-parameters
    // lines among them.
    EXPECT_TRUE(has(text, "\n------------\xB1\xEA\xB6\xA8\xB2\xCE\xCA\xFD\xCE\xDE\xD0\xA7\n"));
    EXPECT_TRUE(has(text, "\n---------\xB6\xA8\xCE\xBB\xB2\xCE\xCA\xFD\xCE\xDE\xD0\xA7\n"));
    EXPECT_TRUE(has(text, kTraceInvalid));
    EXPECT_EQ(read_file("locate.txt"),
              "\n---------\xB6\xA8\xCE\xBB\xB2\xCE\xCA\xFD\xCE\xDE\xD0\xA7\n");
  }
}

TEST(InstanceMarks, AMovedCopyIsRefusedAndTheOriginalKeepsWorking) {
  Instance original(5), other(5);
  const Transcript want = script(original);
  reinit(original);
  // The host moves the instance: a byte copy into another block.
  unpoison(original.mem(), size_t(original.used()));
  unpoison(other.mem(), size_t(other.used()));
  std::memcpy(other.mem(), original.mem(), size_t(original.used()));
  const auto *b = static_cast<const unsigned char *>(other.mem());
  const std::vector<unsigned char> before(b, b + other.used());
  std::vector<int32_t> got;
  captured([&] { got = every_call(other.mem()); });
  EXPECT_EQ(got, all_refused());
  EXPECT_TRUE(std::equal(before.begin(), before.end(), b)) << "the copy was written";
  // The original is untouched by all this, and Exit changes nothing.
  EXPECT_EQ(KORAM_TRACK_FS_Exit(), 1);
  EXPECT_EQ(script(original).results, want.results);
  // Init on the copy's block makes it an instance of its own.
  reinit(other);
  EXPECT_EQ(script(other).results, want.results);
}

}  // namespace
