// Helpers for the interface tests: an instance in a malloc'ed block with a
// chosen misalignment, and capture of what a call prints.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/unpoison.h"
#include "koram_track_fs.h"

namespace zelt_test {

inline std::vector<int32_t> default_zoom_list() {
  return {10, 20, 30, 40, 50, 60, 80, 100};
}

inline KORAM_TRACK_FS_INIT_PARAM init_param(std::vector<int32_t> &zoom) {
  KORAM_TRACK_FS_INIT_PARAM p{};
  p.mimg_width = 1920;
  p.mimg_height = 1080;
  p.himg_width = 1920;
  p.himg_height = 1080;
  p.timg_width = 352;
  p.timg_height = 288;
  p.zoom_list = zoom.data();
  p.zoom_list_size = static_cast<int32_t>(zoom.size());
  return p;
}

// One instance; `offset` bytes past a 16-aligned address.
class Instance {
 public:
  explicit Instance(size_t offset = 0, std::vector<int32_t> zoom = default_zoom_list())
      : zoom_(std::move(zoom)) {
    param_ = init_param(zoom_);
    size_ = KORAM_TRACK_FS_CalMemSize(&param_);
    raw_ = static_cast<unsigned char *>(std::malloc(size_t(size_) + 32));
    auto base = (reinterpret_cast<uintptr_t>(raw_) + 15) & ~uintptr_t{15};
    mem_ = reinterpret_cast<unsigned char *>(base) + offset;
    used_ = KORAM_TRACK_FS_Init(mem_, &param_);
  }
  ~Instance() {
    unpoison(raw_, size_t(size_) + 32);
    std::free(raw_);
  }
  Instance(const Instance &) = delete;
  Instance &operator=(const Instance &) = delete;

  void *mem() const { return mem_; }
  int32_t size() const { return size_; }
  int32_t used() const { return used_; }
  const KORAM_TRACK_FS_INIT_PARAM &param() const { return param_; }

  KORAM_TRACK_FS_CONFIG config() const {
    KORAM_TRACK_FS_CONFIG c{};
    KORAM_TRACK_FS_GetConfig(mem_, &c);
    return c;
  }
  void set_config(const KORAM_TRACK_FS_CONFIG &c) { KORAM_TRACK_FS_SetConfig(mem_, &c); }

 private:
  std::vector<int32_t> zoom_;
  KORAM_TRACK_FS_INIT_PARAM param_{};
  int32_t size_ = 0;
  int32_t used_ = 0;
  unsigned char *raw_ = nullptr;
  unsigned char *mem_ = nullptr;
};

// Standard output of a piece of code.
template <class F>
std::string captured(F &&f) {
  testing::internal::CaptureStdout();
  f();
  return testing::internal::GetCapturedStdout();
}

// The library writes its trace files in text mode, as the C runtime defines
// it (line ends CR LF on Windows); read back the same way, they compare with
// the texts on every platform.
inline std::string read_file(const char *name) {
  std::ifstream in(name);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Does `text` contain `line`?
inline bool has(const std::string &text, const std::string &line) {
  return text.find(line) != std::string::npos;
}

}  // namespace zelt_test
