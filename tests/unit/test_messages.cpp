// The GBK trace texts decode back to the UTF-8 texts they were made from.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <string>

#include "support/messages.h"
#include "common/gbk.h"

namespace {

struct Message {
  const char *name;
  const char *gbk;
  const char8_t *utf8;
};

const Message kMessages[] = {
#include "unit/messages_utf8.inc"
};

TEST(Messages, GbkBytesDecodeToTheirTexts) {
  iconv_t cd = iconv_open("UTF-8", "GBK");
  if (cd == reinterpret_cast<iconv_t>(-1)) GTEST_SKIP() << "no GBK converter in this C library";
  iconv_close(cd);
  for (const Message &m : kMessages) {
    std::string want(reinterpret_cast<const char *>(m.utf8));
    // The list holds the texts with their escapes as written.
    for (size_t at; (at = want.find("\\n")) != std::string::npos;) want.replace(at, 2, "\n");
    EXPECT_EQ(zelt_test::gbk_to_utf8(m.gbk), want) << m.name;
  }
}

TEST(Messages, ExactBytesOfOneText) {
  // "定位参数无效" in GBK.
  EXPECT_STREQ(zelt::msg::MSG_LOC_INVALID,
               "\n---------\xB6\xA8\xCE\xBB\xB2\xCE\xCA\xFD\xCE\xDE\xD0\xA7\n");
}

}  // namespace
