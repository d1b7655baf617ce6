// zelt serve's request reader: what it takes, in any split of the bytes,
// and what it refuses, as soon as the bytes show it.
#include <gtest/gtest.h>

#include <string>

#include "net/http.h"

using namespace zelt_tool;

namespace {

struct Read {
  RequestReader::State state;
  size_t used;
  HttpRequest req;
  HttpRefusal refusal;
};

// Feeds `bytes` in pieces of `step` bytes, as a socket might deliver them.
Read read_in(const std::string &bytes, size_t step, HttpLimits l = {}) {
  RequestReader r(l);
  size_t used = 0;
  while (used < bytes.size() && r.state() == RequestReader::State::more) {
    const size_t n = std::min(step, bytes.size() - used);
    const size_t k = r.feed(bytes.data() + used, n);
    used += k;
    if (k < n) break;  // the rest is the next request's
  }
  Read out{r.state(), used, {}, r.refusal()};
  if (r.state() == RequestReader::State::done) out.req = r.take();
  return out;
}

TEST(RequestReader, ReadsRequestsInAnySplit) {
  const std::string chunked =
      "POST /api/x?q=1 HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: Chunked\r\n\r\n"
      "5;name=v\r\nhello\r\n6\r\n world\r\n0\r\nTrailer: 1\r\n\r\n";
  const std::string sized = "POST /a HTTP/1.0\nHost: h\nContent-Length: 3\nConnection: keep-alive\n\nabc";
  for (size_t step : {size_t(1), size_t(2), size_t(7), size_t(1000)}) {
    Read c = read_in(chunked + "GET / HTTP/1.1\r\n\r\n", step);
    ASSERT_EQ(c.state, RequestReader::State::done) << step << ": " << c.refusal.message;
    EXPECT_EQ(c.used, chunked.size()) << step;  // the next request is left
    EXPECT_EQ(c.req.method, "POST");
    EXPECT_EQ(c.req.path, "/api/x");
    EXPECT_EQ(c.req.body, "hello world");
    EXPECT_EQ(*c.req.header("host"), "h");
    EXPECT_TRUE(c.req.keep_alive());
    Read s = read_in(sized, step);
    ASSERT_EQ(s.state, RequestReader::State::done) << step;
    EXPECT_EQ(s.req.body, "abc");
    EXPECT_EQ(s.req.minor, 0);
    EXPECT_TRUE(s.req.keep_alive());
  }
  EXPECT_FALSE(read_in("GET / HTTP/1.1\r\nConnection: close\r\n\r\n", 9).req.keep_alive());
  EXPECT_FALSE(read_in("GET / HTTP/1.0\r\n\r\n", 9).req.keep_alive());
}

// Each refusal comes with its status, and with no more bytes taken than
// show what is wrong: a body over the limit is refused at its size, before
// its data.
TEST(RequestReader, RefusesWhatItCannotReadSafely) {
  HttpLimits small;
  small.head_bytes = 200;
  small.header_count = 3;
  small.body_bytes = 10;
  const std::string h = "POST / HTTP/1.1\r\nHost: h\r\n";
  struct Row {
    const char *what;
    std::string bytes;
    int status;
  } rows[] = {
      {"both framings", h + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\nabc", 400},
      {"two lengths", h + "Content-Length: 3\r\nContent-Length: 4\r\n\r\nabcd", 400},
      {"a length that is no number", h + "Content-Length: -1\r\n\r\n", 400},
      {"another coding", h + "Transfer-Encoding: gzip, chunked\r\n\r\n", 501},
      {"a length over the limit", h + "Content-Length: 11\r\n\r\n", 400},
      {"chunk sizes over the limit", h + "Transfer-Encoding: chunked\r\n\r\n6\r\nabcdef\r\n5\r\n", 400},
      {"a huge chunk size", h + "Transfer-Encoding: chunked\r\n\r\nffffffffffffffffff\r\n", 400},
      {"a chunk without CR LF", h + "Transfer-Encoding: chunked\r\n\r\n1\r\nab", 400},
      {"a head over the limit", h + "X: " + std::string(300, 'a'), 431},
      {"too many headers", h + "A: 1\r\nB: 2\r\nC: 3\r\n\r\n", 431},
      {"a folded header", h + " folded\r\n\r\n", 400},
      {"a control character", h + "A: \x01\r\n\r\n", 400},
      {"a bare CR", "GET / HTTP/1.1\rHost: h\r\n\r\n", 400},
      {"an absolute target", "GET http://h/ HTTP/1.1\r\n\r\n", 400},
      {"HTTP/2", "GET / HTTP/2.0\r\n\r\n", 505},
      {"no version", "GET /\r\n\r\n", 400},
      {"an unknown expectation", h + "Expect: magic\r\nContent-Length: 1\r\n\r\n", 417},
      {"chunked in HTTP/1.0", "POST / HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
  };
  for (const Row &r : rows) {
    const Read got = read_in(r.bytes, 3, small);
    EXPECT_EQ(got.state, RequestReader::State::refused) << r.what;
    EXPECT_EQ(got.refusal.status, r.status) << r.what << ": " << got.refusal.message;
  }
  // The body's refusal names the limit, as the API's other messages do.
  EXPECT_EQ(read_in(h + "Transfer-Encoding: chunked\r\n\r\n6\r\nabcdef\r\n5\r\n", 3, small)
                .refusal.message,
            "body: larger than the limit of 10 bytes");
}

TEST(RequestReader, AsksForContinueOnceTheHeadIsRead) {
  RequestReader r(HttpLimits{});
  const std::string head = "POST / HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 2\r\n\r\n";
  EXPECT_EQ(r.feed(head.data(), head.size()), head.size());
  EXPECT_TRUE(r.wants_continue());
  r.continue_sent();
  EXPECT_EQ(r.feed("ok", 2), 2u);
  ASSERT_EQ(r.state(), RequestReader::State::done);
  EXPECT_EQ(r.take().body, "ok");
  // Taken: the reader is ready for the next request.
  EXPECT_FALSE(r.started());
  EXPECT_EQ(r.state(), RequestReader::State::more);
}

TEST(HttpAnswer, StatusHeadersLengthAndConnection) {
  EXPECT_EQ(http_answer(421, {{"Content-Type", "application/json"}}, "{}", false),
            "HTTP/1.1 421 Misdirected Request\r\nContent-Type: application/json\r\n"
            "Content-Length: 2\r\nConnection: close\r\n\r\n{}");
}

}  // namespace
