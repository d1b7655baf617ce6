// HTTP/1.1 messages of zelt serve: a request read from a connection's bytes
// as they arrive, within limits that hold while reading, and the bytes of
// an answer.
//
// A request is read in full before anything looks at it, and every part of
// it is bounded as it comes in: the request line and headers together
// (head_bytes, header_count), and the body whatever its transfer encoding:
// a Content-Length above body_bytes is refused before a byte of the body is
// read, and a chunked body is refused as soon as the sizes announced by its
// chunks pass body_bytes, before their data arrives. A request that frames
// its body both ways, or with a transfer coding other than chunked, is
// refused (either could hide a second request inside the first).
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace zelt_tool {

struct HttpLimits {
  size_t head_bytes = 8 * 1024;  // request line and headers, with their line ends
  size_t header_count = 64;
  size_t body_bytes = 64 * 1024;  // the body as the handler receives it
  size_t chunk_line_bytes = 256;  // one chunk-size line, extensions included
};

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;  // as sent: GET, POST, ...
  std::string target;  // as sent: "/api/locate?x=1"
  std::string path;    // the target up to its query: "/api/locate"
  int minor = 1;       // HTTP/1.minor
  HttpHeaders headers;  // names in lower case, values trimmed, in order
  std::string body;

  // The first header of that (lower-case) name, or null.
  const std::string *header(const char *name) const;
  // Whether the connection stays open after the answer.
  bool keep_alive() const;
};

// What was wrong with a request that cannot be read: the status to answer
// and a one-line message ("FIELD: what is wrong").
struct HttpRefusal {
  int status = 400;
  std::string message;
};

// Reads one request at a time from the bytes of a connection.
class RequestReader {
 public:
  enum class State { more, done, refused };

  explicit RequestReader(const HttpLimits &limits) : limits_(limits) {}

  // Takes bytes until the request is complete or refused; returns how many
  // it took (the rest belongs to the next request).
  size_t feed(const char *data, size_t n);

  State state() const { return state_; }
  // Whether any byte of a request has been taken.
  bool started() const { return started_; }
  // The head is read and the client waits for "100 Continue" before it
  // sends the body (asked once per request, cleared by continue_sent()).
  bool wants_continue() const { return wants_continue_; }
  void continue_sent() { wants_continue_ = false; }
  const HttpRefusal &refusal() const { return refusal_; }

  // The complete request; the reader starts on the next one and keeps no
  // memory of this one.
  HttpRequest take();

 private:
  enum class Part { head, body, chunk_size, chunk_data, chunk_end, trailer };

  size_t feed_head(const char *data, size_t n);
  size_t feed_body(const char *data, size_t n);
  size_t feed_chunk_line(const char *data, size_t n);
  size_t feed_chunk_data(const char *data, size_t n);
  size_t feed_chunk_crlf(const char *data, size_t n);
  size_t feed_trailer(const char *data, size_t n);
  bool parse_head();
  bool parse_request_line(const std::string &line);
  bool parse_header_line(const std::string &line);
  bool body_framing();
  bool take_chunk_size(const std::string &line);
  bool refuse(int status, const std::string &message);
  void finish();

  HttpLimits limits_;
  State state_ = State::more;
  Part part_ = Part::head;
  bool started_ = false;
  bool wants_continue_ = false;
  HttpRequest req_;
  HttpRefusal refusal_;
  std::string line_;       // the head, or the current chunk-size or trailer line
  size_t remaining_ = 0;   // body or chunk bytes still to come
  size_t trailer_bytes_ = 0;
};

// The bytes of an answer: status line, the headers given, Content-Length
// and Connection, then the body.
std::string http_answer(int status, const HttpHeaders &headers, const std::string &body,
                        bool keep_alive);

// The reason phrase of a status ("Not Found").
const char *http_reason(int status);

}  // namespace zelt_tool
