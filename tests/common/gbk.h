// GBK text decoded to UTF-8 with the C library's iconv: the independent
// reading of the library's trace texts.
#pragma once

#include <iconv.h>

#include <string>

namespace zelt_test {

inline std::string gbk_to_utf8(const std::string &gbk) {
  iconv_t cd = iconv_open("UTF-8", "GBK");
  if (cd == reinterpret_cast<iconv_t>(-1)) return "<no GBK converter>";
  std::string in(gbk), out(in.size() * 4 + 4, '\0');
  char *src = in.data(), *dst = out.data();
  size_t left = in.size(), room = out.size();
  const size_t rc = iconv(cd, &src, &left, &dst, &room);
  iconv_close(cd);
  if (rc == static_cast<size_t>(-1)) return "<invalid GBK>";
  out.resize(out.size() - room);
  return out;
}

}  // namespace zelt_test
