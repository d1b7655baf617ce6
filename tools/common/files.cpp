// Bounded reading of the tool's input files (see files.h).
#include "common/files.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace zelt_tool {

bool read_bounded(const std::string &path, const std::string &name, size_t max_bytes,
                  const char *what, std::string *out, std::string *error) {
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::status(path, ec);
  if (std::filesystem::is_directory(st)) {
    *error = name + ": is a folder, not " + what;
    return false;
  }
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    *error = name + ": cannot open the file" +
             (std::filesystem::exists(st) ? "" : " (there is no such file)");
    return false;
  }
  out->clear();
  char buf[65536];
  while (f && out->size() <= max_bytes) {
    f.read(buf, std::streamsize(std::min(sizeof buf, max_bytes + 1 - out->size())));
    out->append(buf, size_t(f.gcount()));
  }
  if (out->size() > max_bytes) {
    *error = name + ": larger than " + std::to_string(max_bytes) + " bytes (the limit for " +
             what + ")";
    out->clear();
    return false;
  }
  if (f.bad()) {
    *error = name + ": cannot read the file";
    return false;
  }
  return true;
}

}  // namespace zelt_tool
