// Golden-output driver: replays a stream of library calls from a text file
// and prints every status, result word and result byte, one line per call,
// so that the output of every target can be compared with one checked-in
// file. The library's own trace lines go to the null device.
//
// Usage: zelt_golden STREAM EXPECTED   compare, print the first difference
//        zelt_golden STREAM --write OUT  write the output (regeneration)
//        zelt_golden STREAM --trace-files DUMP
//            replays the stream twice with the trace files on: once with the
//            files kept from call to call (rewritten in place), once with
//            them removed before every call, and compares the files after
//            every call; DUMP receives the kept files' bytes after every call
//            (to compare two builds of the library), "-" for none
//
// Stream lines (lists are comma-separated, rectangles x,y,x,y joined by ';',
// "-" for an empty list; '#' starts a comment line, echoed to the output):
//   init MW MH HW HH TW TH ZOOMLIST
//   set NAME=VALUE ...        change the named fields of the host's configuration
//                             record, SetConfig with it (a host keeps its record:
//                             GetConfig gives the lens circle in pixels, while
//                             SetConfig takes it in 1/8192 of the picture)
//   getconfig                 GetConfig into the host's record
//   cali MW MH PX PY AX AY    the result is kept (as a host copies it) with its
//                             pairs; a rejected one leaves the kept result
//   locate L T R B MW MH PTZ_MUL DIREC_MUL   with the kept result and pairs
//   track MW MH TW TH CUR_AX CUR_AY CUR_MUL SMOOTH INDEX IDS RECTS HISTORY
//   model N                   KORAM_TRACK_FS_SetCaliModel(N) for the later cali lines
#include <koram_track_fs.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<int32_t> ints(const std::string &s) {
  std::vector<int32_t> v;
  if (s == "-") return v;
  std::stringstream ss(s);
  std::string item;
  while (std::getline(ss, item, ',')) v.push_back(static_cast<int32_t>(std::strtol(item.c_str(), nullptr, 10)));
  return v;
}

std::vector<KORAM_TRACK_FS_RECT> rects(const std::string &s) {
  std::vector<KORAM_TRACK_FS_RECT> v;
  if (s == "-") return v;
  std::stringstream ss(s);
  std::string item;
  while (std::getline(ss, item, ';')) {
    const std::vector<int32_t> c = ints(item);
    KORAM_TRACK_FS_RECT r{};
    if (c.size() == 4) {
      r.ul.x = static_cast<int16_t>(c[0]);
      r.ul.y = static_cast<int16_t>(c[1]);
      r.lr.x = static_cast<int16_t>(c[2]);
      r.lr.y = static_cast<int16_t>(c[3]);
    }
    v.push_back(r);
  }
  return v;
}

struct Field {
  const char *name;
  size_t offset;
};
#define ZF(f) {#f, offsetof(KORAM_TRACK_FS_CONFIG, f)}
const Field kFields[] = {
    ZF(mimg_width), ZF(mimg_height), ZF(himg_width), ZF(himg_height), ZF(zoom_mode),
    ZF(hcam_aux),   ZF(hcam_way),    ZF(hcam_wmul),  ZF(dw_manual),   ZF(dw_radius),
    ZF(dw_scale),   ZF(dw_aux_x),    ZF(dw_aux_y),   ZF(CW),          ZF(CH),
    ZF(cx),         ZF(cy),          ZF(cr),         ZF(f1),          ZF(f2),
    ZF(f3),         ZF(dw_type),     ZF(mcam_type),  ZF(hfov)};
#undef ZF

class Driver {
 public:
  ~Driver() { std::free(mem_); }

  // One stream line; appends its output line to out. False on a bad line.
  bool line(int no, const std::string &text, std::string *out) {
    std::stringstream ss(text);
    std::vector<std::string> t;
    std::string w;
    while (ss >> w) t.push_back(w);
    if (t.empty()) return true;
    char head[32];
    std::snprintf(head, sizeof head, "%d ", no);
    std::string r = head;
    if (t[0][0] == '#') {
      *out += r + text + "\n";
      return true;
    }
    const std::string &op = t[0];
    auto i = [&](size_t k) { return static_cast<int32_t>(std::strtol(t.at(k).c_str(), nullptr, 10)); };
    if (op == "init" && t.size() == 8) {
      zoom_ = ints(t[7]);
      KORAM_TRACK_FS_INIT_PARAM p{};
      p.mimg_width = i(1);
      p.mimg_height = i(2);
      p.himg_width = i(3);
      p.himg_height = i(4);
      p.timg_width = i(5);
      p.timg_height = i(6);
      p.zoom_list = zoom_.data();
      p.zoom_list_size = static_cast<int32_t>(zoom_.size());
      const int32_t size = KORAM_TRACK_FS_CalMemSize(&p);
      std::free(mem_);
      // The host's block: malloc'ed, 3 bytes past its 16-byte boundary, so
      // that no target's malloc alignment shows in the results.
      mem_ = static_cast<unsigned char *>(std::calloc(size > 0 ? size_t(size) + 32 : 32, 1));
      unsigned char *m = mem_ + ((16 - reinterpret_cast<uintptr_t>(mem_) % 16) % 16) + 3;
      block_ = m;
      const int32_t used = KORAM_TRACK_FS_Init(block_, &p);
      cfg_ = KORAM_TRACK_FS_CONFIG{};
      KORAM_TRACK_FS_GetConfig(block_, &cfg_);
      r += "init " + std::to_string(size) + " " + std::to_string(used);
    } else if (op == "set") {
      KORAM_TRACK_FS_CONFIG &c = cfg_;
      for (size_t k = 1; k < t.size(); ++k) {
        const size_t eq = t[k].find('=');
        bool found = false;
        for (const Field &f : kFields) {
          if (eq != std::string::npos && t[k].compare(0, eq, f.name) == 0 && std::strlen(f.name) == eq) {
            const int32_t v = static_cast<int32_t>(std::strtol(t[k].c_str() + eq + 1, nullptr, 10));
            std::memcpy(reinterpret_cast<unsigned char *>(&c) + f.offset, &v, sizeof v);
            found = true;
          }
        }
        if (!found) return false;
      }
      r += "set " + std::to_string(KORAM_TRACK_FS_SetConfig(block_, &c));
    } else if (op == "getconfig") {
      KORAM_TRACK_FS_CONFIG &c = cfg_;
      c = KORAM_TRACK_FS_CONFIG{};
      r += "getconfig " + std::to_string(KORAM_TRACK_FS_GetConfig(block_, &c));
      int32_t words[sizeof c / 4];
      std::memcpy(words, &c, sizeof c);
      for (int32_t v : words) r += " " + std::to_string(v);
    } else if (op == "cali" && t.size() == 7) {
      px_ = ints(t[3]);
      py_ = ints(t[4]);
      ax_ = ints(t[5]);
      ay_ = ints(t[6]);
      KORAM_TRACK_FS_CALI_IN in{};
      KORAM_TRACK_FS_CALI_OUT o{};
      in.count = static_cast<int32_t>(px_.size());
      in.mcam_px = px_.data();
      in.mcam_py = py_.data();
      in.hcam_ax = ax_.data();
      in.hcam_ay = ay_.data();
      in.mimg_width = i(1);
      in.mimg_height = i(2);
      in.user_data = no;
      const int32_t st = KORAM_TRACK_FS_Cali(block_, &in, &o);
      r += "cali " + std::to_string(st) + " size " + std::to_string(o.mat_size) + " user " +
           std::to_string(o.user_data) + " mat ";
      // A host keeps its stored result when a calibration is rejected.
      const bool valid_size = o.mat_size > 0 && (o.mat_size <= 72 || o.mat_size == 200);
      if (o.mat != nullptr && valid_size) {
        const unsigned char *b = static_cast<const unsigned char *>(o.mat);
        result_.assign(b, b + o.mat_size);
        for (unsigned char c : result_) {
          char hx[4];
          std::snprintf(hx, sizeof hx, "%02x", c);
          r += hx;
        }
      } else {
        r += "-";
      }
    } else if (op == "model" && t.size() == 2) {
      r += "model " + std::to_string(KORAM_TRACK_FS_SetCaliModel(block_, i(1)));
    } else if (op == "locate" && t.size() == 9) {
      KORAM_TRACK_FS_LOCATE_IN in{};
      KORAM_TRACK_FS_LOCATE_OUT o{};
      in.mat = result_.empty() ? nullptr : result_.data();
      in.mat_size = static_cast<int32_t>(result_.size());
      in.count = static_cast<int32_t>(px_.size());
      in.mcam_px = px_.data();
      in.mcam_py = py_.data();
      in.hcam_ax = ax_.data();
      in.hcam_ay = ay_.data();
      in.left = static_cast<int16_t>(i(1));
      in.top = static_cast<int16_t>(i(2));
      in.right = static_cast<int16_t>(i(3));
      in.bottom = static_cast<int16_t>(i(4));
      in.mimg_width = i(5);
      in.mimg_height = i(6);
      in.PTZ_mul = i(7);
      in.direc_mul = i(8);
      in.user_data = no;
      const int32_t st = KORAM_TRACK_FS_Locate(block_, &in, &o);
      r += "locate " + std::to_string(st) + " " + std::to_string(o.hcam_ax) + " " +
           std::to_string(o.hcam_ay) + " " + std::to_string(o.hcam_zoom_mul) + " " +
           std::to_string(o.user_data);
    } else if (op == "track" && t.size() == 13) {
      std::vector<int32_t> ids = ints(t[10]);
      std::vector<KORAM_TRACK_FS_RECT> rc = rects(t[11]);
      std::vector<KORAM_TRACK_FS_RECT> hist = rects(t[12]);
      if (rc.size() != ids.size()) return false;
      KORAM_TRACK_FS_TRACK_IN in{};
      KORAM_TRACK_FS_TRACK_OUT o{};
      in.mimg_width = i(1);
      in.mimg_height = i(2);
      in.timg_width = i(3);
      in.timg_height = i(4);
      in.mat = result_.empty() ? nullptr : result_.data();
      in.mat_size = static_cast<int32_t>(result_.size());
      in.user_data = no;
      in.num = static_cast<int32_t>(ids.size());
      in.id = ids.data();
      in.rect = rc.data();
      in.index = i(9);
      in.trk_len = static_cast<int32_t>(hist.size());
      in.history = hist.data();
      in.hcam_cur_ax = i(5);
      in.hcam_cur_ay = i(6);
      in.hcam_cur_mul = i(7);
      in.spd_smooth = i(8);
      const int32_t st = KORAM_TRACK_FS_tracking(block_, &in, &o);
      r += "track " + std::to_string(st);
      int32_t words[sizeof o / 4];
      static_assert(sizeof o % 4 == 0, "the output record is whole words");
      std::memcpy(words, &o, sizeof o);
      for (int32_t v : words) r += " " + std::to_string(v);
    } else {
      return false;
    }
    *out += r + "\n";
    return true;
  }

 private:
  unsigned char *mem_ = nullptr;
  void *block_ = nullptr;
  KORAM_TRACK_FS_CONFIG cfg_{};
  std::vector<int32_t> zoom_, px_, py_, ax_, ay_;
  std::vector<unsigned char> result_;
};

std::string slurp(const char *path, bool *ok) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  *ok = static_cast<bool>(in) || in.eof();
  return ss.str();
}

// ------------------------------------------------------ trace files

const char *const kTraceFiles[] = {"locate.txt", "fscaileparam.txt", "fslocateparam.txt"};
constexpr size_t kTraceFileCount = sizeof kTraceFiles / sizeof kTraceFiles[0];

// The trace files of a folder after one stream line, by kTraceFiles' order;
// a file that is not there has no entry.
struct Snapshot {
  std::vector<std::optional<std::string>> files = std::vector<std::optional<std::string>>(kTraceFileCount);

  static Snapshot of(const std::string &folder) {
    Snapshot s;
    for (size_t k = 0; k < kTraceFileCount; ++k) {
      std::ifstream in(folder + "/" + kTraceFiles[k], std::ios::binary);
      if (!in) continue;
      std::stringstream ss;
      ss << in.rdbuf();
      s.files[k] = ss.str();
    }
    return s;
  }
  std::string text(size_t line) const {
    std::string t = "== " + std::to_string(line) + "\n";
    for (size_t k = 0; k < kTraceFileCount; ++k)
      if (files[k]) t += std::string(kTraceFiles[k]) + " " + std::to_string(files[k]->size()) + "\n" + *files[k] + "\n";
    return t;
  }
};

// Replays `lines` with the trace files in `folder`; `fresh` removes them
// before every line, so that each snapshot holds what that line wrote.
std::vector<Snapshot> replay_with_files(const std::vector<std::string> &lines,
                                        const std::string &folder, bool fresh) {
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  KORAM_TRACK_FS_TRACE t{};
  t.flags = KORAM_TRACK_FS_TRACE_NO_LINES;
  t.folder = folder.c_str();
  KORAM_TRACK_FS_SetTrace(nullptr, &t);  // Init copies it into the instances
  std::vector<Snapshot> snaps;
  Driver d;
  std::string ignored;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (fresh)
      for (const char *f : kTraceFiles) std::filesystem::remove(folder + "/" + f);
    d.line(int(i + 1), lines[i], &ignored);
    snaps.push_back(Snapshot::of(folder));
  }
  const KORAM_TRACK_FS_TRACE plain{};
  KORAM_TRACK_FS_SetTrace(nullptr, &plain);
  return snaps;
}

int trace_files(const std::vector<std::string> &lines, const char *dump) {
  const std::vector<Snapshot> kept = replay_with_files(lines, "golden-kept", false);
  const std::vector<Snapshot> fresh = replay_with_files(lines, "golden-fresh", true);
  if (std::strcmp(dump, "-") != 0) {
    std::ofstream o(dump, std::ios::binary);
    for (size_t i = 0; i < kept.size(); ++i) o << kept[i].text(i + 1);
    if (!o) return 2;
  }
  int rewrites = 0, shorter = 0, longer = 0;
  std::vector<size_t> last(kTraceFileCount, 0);
  for (size_t i = 0; i < lines.size(); ++i) {
    for (size_t k = 0; k < kTraceFileCount; ++k) {
      if (!fresh[i].files[k]) continue;  // this line did not write it
      const std::string &now = *fresh[i].files[k];
      if (kept[i].files[k] != now) {
        std::fprintf(stderr, "zelt_golden: after stream line %zu %s differs from a fresh one\n"
                     "  kept:\n%s\n  fresh:\n%s\n", i + 1, kTraceFiles[k], kept[i].text(i + 1).c_str(),
                     fresh[i].text(i + 1).c_str());
        return 1;
      }
      if (last[k] > 0) {
        ++rewrites;
        shorter += now.size() < last[k];
        longer += now.size() > last[k];
      }
      last[k] = now.size();
    }
  }
  // The comparison only means something if files were rewritten both shorter and longer.
  if (shorter == 0 || longer == 0) {
    std::fprintf(stderr, "zelt_golden: the stream rewrote no trace file %s\n", shorter == 0 ? "shorter" : "longer");
    return 1;
  }
  std::fprintf(stderr, "zelt_golden: %zu stream lines, %d trace file rewrites (%d shorter, %d longer), "
               "each identical to a fresh file\n", lines.size(), rewrites, shorter, longer);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  const bool write = argc == 4 && std::strcmp(argv[2], "--write") == 0;
  const bool files = argc == 4 && std::strcmp(argv[2], "--trace-files") == 0;
  if (argc != 3 && !write && !files) {
    std::fprintf(stderr, "usage: zelt_golden STREAM EXPECTED | zelt_golden STREAM --write OUT | "
                 "zelt_golden STREAM --trace-files DUMP\n");
    return 2;
  }
  std::ifstream stream(argv[1]);
  if (!stream) {
    std::fprintf(stderr, "zelt_golden: cannot read %s\n", argv[1]);
    return 2;
  }
  std::fflush(stdout);
#ifdef _WIN32
  const bool quiet = std::freopen("NUL", "w", stdout) != nullptr;
#else
  const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
#endif
  (void)quiet;  // with stdout still open the traces only add noise
  Driver d;
  std::string out, text;
  std::vector<std::string> lines;
  int no = 0;
  while (std::getline(stream, text)) {
    ++no;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (!d.line(no, text, &out)) {
      std::fprintf(stderr, "zelt_golden: %s:%d: bad line: %s\n", argv[1], no, text.c_str());
      return 2;
    }
    lines.push_back(text);
  }
  if (files) return trace_files(lines, argv[3]);
  if (write) {
    std::ofstream o(argv[3], std::ios::binary);
    o << out;
    return o ? 0 : 2;
  }
  bool ok = false;
  const std::string want = slurp(argv[2], &ok);
  if (!ok) {
    std::fprintf(stderr, "zelt_golden: cannot read %s\n", argv[2]);
    return 2;
  }
  if (want == out) {
    std::fprintf(stderr, "zelt_golden: %d stream lines, output identical to %s\n", no, argv[2]);
    return 0;
  }
  std::stringstream a(want), b(out);
  std::string la, lb;
  int line = 0, diffs = 0;
  while (true) {
    const bool ha = static_cast<bool>(std::getline(a, la));
    const bool hb = static_cast<bool>(std::getline(b, lb));
    if (!ha && !hb) break;
    ++line;
    if (!ha) la = "(end)";
    if (!hb) lb = "(end)";
    if (la != lb && ++diffs <= 20)
      std::fprintf(stderr, "output line %d differs\n  expected: %s\n  got:      %s\n", line, la.c_str(), lb.c_str());
  }
  std::fprintf(stderr, "zelt_golden: %d output lines differ from %s\n", diffs, argv[2]);
  return 1;
}
