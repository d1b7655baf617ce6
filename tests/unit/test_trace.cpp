// The trace module: whole lines to a callback however the texts split
// them, the UTF-8 form of every trace text, files that never follow a link.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/messages.h"
#include "support/trace.h"

namespace {

// One conversion case: gbk is the input, utf8 the expected result, and name only labels a failure.
struct Message {
  const char *name;
  const char *gbk;
  const char8_t *utf8;
};

const Message kMessages[] = {
#include "unit/messages_utf8.inc"
};

// Shared by the line tests, so each clears it first. Its address also serves as the user pointer,
// which lets take check that the pointer comes through unchanged.
std::vector<std::string> g_lines;
// Building a string from the bare pointer stops at the first NUL, so the size check demands both a
// terminator at len and no NUL before it.
void KORAM_TRACK_FS_CALL take(void *user, const char *line, int32_t len) {
  EXPECT_EQ(user, &g_lines);
  EXPECT_EQ(std::string(line).size(), size_t(len));
  g_lines.emplace_back(line, size_t(len));
}

zelt::trace::settings to_callback(int32_t encoding = KORAM_TRACK_FS_TRACE_GBK) {
  zelt::trace::settings s{};
  s.line_fn = take;
  s.user = &g_lines;
  s.encoding = encoding;
  return s;
}

TEST(TraceLines, TextsSplitAcrossCallsArriveAsWholeLines) {
  g_lines.clear();
  const zelt::trace::settings s = to_callback();
  {
    // The inner block matters: "d" and the text after it have no newline, so they arrive, joined,
    // only when the scope ends. Before that, the newline opening the second text completes the
    // first line, and the empty line from "\n\n" is not delivered.
    zelt::trace::Scope scope(&s);
    zelt::trace::out("src isn't a mat!");  // no newline of its own
    zelt::trace::out("\n a %d\n\n", 5);
    zelt::trace::out("b");
    zelt::trace::out("c\nd");
    zelt::trace::out("src doesn't fit the svd work!");
    EXPECT_EQ(g_lines, (std::vector<std::string>{"src isn't a mat!", " a 5", "bc"}));
  }
  // What is left when the call ends is its last line.
  EXPECT_EQ(g_lines, (std::vector<std::string>{"src isn't a mat!", " a 5", "bc",
                                               "dsrc doesn't fit the svd work!"}));
}

TEST(TraceLines, ALineLongerThanTheBufferComesInPieces) {
  g_lines.clear();
  const zelt::trace::settings s = to_callback();
  const std::string long_line(1500, 'x');
  {
    zelt::trace::Scope scope(&s);
    zelt::trace::out("%s\n", long_line.c_str());
  }
  // Where the pieces are cut is left open; joined they must give all 1500 characters, without the
  // newline.
  std::string joined;
  for (const std::string &l : g_lines) joined += l;
  EXPECT_EQ(joined, long_line);
  EXPECT_GT(g_lines.size(), 1u);
}

TEST(TraceLines, ScopesNestAndRestore) {
  g_lines.clear();
  const zelt::trace::settings s = to_callback();
  zelt::trace::settings off{};
  off.flags = KORAM_TRACK_FS_TRACE_NO_LINES;
  {
    zelt::trace::Scope outer(&s);
    zelt::trace::out("one\n");
    {
      // The inner settings replace the outer ones instead of adding to them: "hidden" must not
      // reach the callback, and "two" must reach it again.
      zelt::trace::Scope inner(&off);
      zelt::trace::out("hidden\n");
    }
    zelt::trace::out("two\n");
  }
  testing::internal::CaptureStdout();
  zelt::trace::out("plain %d\n", 3);  // no scope: standard output
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "plain 3\n");
  EXPECT_EQ(g_lines, (std::vector<std::string>{"one", "two"}));
}

TEST(TraceUtf8, EveryTraceTextConvertsToItsUtf8Form) {
  for (const Message &m : kMessages) {
    std::string want(reinterpret_cast<const char *>(m.utf8));
    // The table spells a newline as a backslash and an n. Each pass removes one such pair, so the
    // loop ends.
    for (size_t at; (at = want.find("\\n")) != std::string::npos;) want.replace(at, 2, "\n");
    char out[512];
    const size_t n = zelt::trace::gbk_to_utf8(m.gbk, std::strlen(m.gbk), out, sizeof out);
    EXPECT_EQ(std::string(out, n), want) << m.name;
  }
  // The output is bounded by its buffer, and stays NUL-terminated.
  char small[5];
  const char *t = zelt::msg::MSG_LOC_INVALID;
  const size_t n = zelt::trace::gbk_to_utf8(t, std::strlen(t), small, sizeof small);
  // Five bytes hold four of text plus the NUL, which the returned count leaves out.
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(small[4], '\0');
}

// A file that can't be opened reads as an empty string.
std::string slurp(const char *name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A file is rewritten in place: whatever it held before, longer or shorter,
// it ends with exactly what was written.
TEST(TraceFiles, ARewrittenFileHoldsExactlyTheNewContentAndALinkIsRefused) {
  struct Case {
    const char *before, *written;
  } const cases[] = {
      {"old content that is longer", "new"},
      {"old", "new content that is longer"},
      {"same", "SAME"},
      {"", "into an empty file"},
      {"all of it goes", ""},
  };
  for (const char *mode : {"w", "w+"}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(mode) + " over \"" + c.before + "\"");
      {
        std::ofstream("unit-trace.txt") << c.before;
        std::ofstream("unit-target.txt") << "target";
      }
      unlink("unit-link.txt");
      ASSERT_EQ(symlink("unit-target.txt", "unit-link.txt"), 0);
      std::FILE *f = zelt::trace::open_no_follow("unit-trace.txt", mode);
      ASSERT_NE(f, nullptr);
      std::fputs(c.written, f);
      EXPECT_TRUE(zelt::trace::close_cut(f));
      EXPECT_EQ(slurp("unit-trace.txt"), c.written);
      EXPECT_EQ(zelt::trace::open_no_follow("unit-link.txt", mode), nullptr);
      EXPECT_EQ(slurp("unit-target.txt"), "target");
    }
  }
  unlink("unit-trace.txt");
  unlink("unit-target.txt");
  unlink("unit-link.txt");
}

TEST(TraceFiles, FilesAreSkippedWhenSwitchedOff) {
  // A file left from an earlier run would make the lstat check fail.
  unlink("unit-off.txt");
  zelt::trace::settings s{};
  s.flags = KORAM_TRACK_FS_TRACE_NO_FILES;
  zelt::trace::Scope scope(&s);
  zelt::trace::File f("unit-off.txt", "w");
  EXPECT_FALSE(f.is_open());
  f.put("x\n");
  struct stat st;
  // lstat doesn't follow links, so even a dangling link would count as a created file.
  EXPECT_NE(lstat("unit-off.txt", &st), 0);
}

}  // namespace
