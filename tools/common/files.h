// Files the tool reads: every one is read with a bound on its size, checked
// while reading, so that an endless input (/dev/zero, a runaway pipe) ends
// with a message instead of taking the memory.
#pragma once

#include <cstddef>
#include <string>

namespace zelt_tool {

// The bounds of the tool's inputs. A CSV of point pairs or recorded frames
// (an hour of one object at 25 frames a second is 90,000 lines), the JSON
// written beside a calibration result (a few kilobytes).
constexpr size_t kMaxCsvBytes = 32 * 1024 * 1024;
constexpr size_t kMaxCsvLines = 500000;
constexpr size_t kMaxJsonBytes = 1024 * 1024;

// Reads the file at `path` into *out, at most max_bytes of it. False with
// *error "NAME: why" (name: the path as the user typed it) when it cannot
// be opened, is a folder, or holds more than max_bytes (`what` names the
// kind of file in that message: "a CSV file").
bool read_bounded(const std::string &path, const std::string &name, size_t max_bytes,
                  const char *what, std::string *out, std::string *error);

}  // namespace zelt_tool
