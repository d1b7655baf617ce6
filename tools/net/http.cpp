// HTTP/1.1 requests read within limits, and answers (see http.h). Line ends
// are CR LF; a bare LF is taken as one too, as most servers do.
#include "net/http.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace zelt_tool {

namespace {

// RFC 9110 token characters (method and header names).
bool is_tchar(unsigned char c) {
  return std::isalnum(c) || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool is_token(const std::string &s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return is_tchar(c); });
}

std::string lower(std::string s) {
  for (char &c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string trim(const std::string &s) {
  const size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

// Where the head ends in s (searched from `from`): the offset just past the
// empty line, with *content the length of the head before that line; npos
// while the empty line has not come.
size_t head_end(const std::string &s, size_t from, size_t *content) {
  for (size_t j = from; j < s.size(); ++j) {
    if (s[j] != '\n') continue;
    if (j + 1 < s.size() && s[j + 1] == '\n') return *content = j, j + 2;
    if (j + 2 < s.size() && s[j + 1] == '\r' && s[j + 2] == '\n') return *content = j, j + 3;
  }
  return std::string::npos;
}

// A value's characters: visible ones, spaces and tabs, and bytes above 127.
bool is_field_value(const std::string &v) {
  return std::all_of(v.begin(), v.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c == '\t' || (c >= 0x20 && c != 0x7F);
  });
}

// A line of a chunked body (a chunk size, a chunk's end, a trailer):
// appends to `line` the bytes of data up to and including its first LF
// (*used: how many), keeping at most limit + 2 of them, so that a line over
// the limit shows as one. True when the LF came; the line end (LF or CR LF)
// is then taken off.
bool take_line(std::string &line, const char *data, size_t n, size_t limit, size_t *used) {
  const void *nl = std::memchr(data, '\n', n);
  const size_t k = nl != nullptr ? size_t(static_cast<const char *>(nl) - data) + 1 : n;
  line.append(data, std::min(k, limit + 2 - std::min(line.size(), limit + 2)));
  *used = k;
  if (nl == nullptr) return false;
  if (!line.empty() && line.back() == '\n') line.pop_back();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

}  // namespace

const std::string *HttpRequest::header(const char *name) const {
  for (const auto &h : headers) {
    if (h.first == name) return &h.second;
  }
  return nullptr;
}

bool HttpRequest::keep_alive() const {
  const std::string *c = header("connection");
  const std::string v = c != nullptr ? lower(*c) : "";
  if (v.find("close") != std::string::npos) return false;
  return minor >= 1 || v.find("keep-alive") != std::string::npos;
}

bool RequestReader::refuse(int status, const std::string &message) {
  state_ = State::refused;
  refusal_ = {status, message};
  return false;
}

void RequestReader::finish() {
  state_ = State::done;
  wants_continue_ = false;
}

size_t RequestReader::feed(const char *data, size_t n) {
  size_t used = 0;
  while (used < n && state_ == State::more) {
    const char *d = data + used;
    const size_t k = n - used;
    switch (part_) {
      case Part::head: used += feed_head(d, k); break;
      case Part::body: used += feed_body(d, k); break;
      case Part::chunk_size: used += feed_chunk_line(d, k); break;
      case Part::chunk_data: used += feed_chunk_data(d, k); break;
      case Part::chunk_end: used += feed_chunk_crlf(d, k); break;
      case Part::trailer: used += feed_trailer(d, k); break;
    }
  }
  return used;
}

size_t RequestReader::feed_head(const char *data, size_t n) {
  size_t i = 0;
  if (line_.empty()) {  // empty lines before a request are skipped
    while (i < n && (data[i] == '\r' || data[i] == '\n')) ++i;
    if (i == n) return n;
  }
  started_ = true;
  const size_t old = line_.size();
  const size_t add = std::min(n - i, limits_.head_bytes - old);
  line_.append(data + i, add);
  size_t content = 0;
  const size_t end = head_end(line_, old >= 2 ? old - 2 : 0, &content);
  if (end == std::string::npos) {
    if (line_.size() >= limits_.head_bytes) {
      refuse(431, "request: the head is larger than the limit of " +
                      std::to_string(limits_.head_bytes) + " bytes");
    }
    return i + add;
  }
  line_.resize(content);
  const size_t used = i + (end - old);
  if (parse_head() && body_framing()) {
    line_.clear();
    line_.shrink_to_fit();
  }
  return used;
}

bool RequestReader::parse_head() {
  size_t at = 0;
  bool first = true;
  while (at <= line_.size()) {
    size_t nl = line_.find('\n', at);
    if (nl == std::string::npos) nl = line_.size();
    std::string line = line_.substr(at, nl - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find('\r') != std::string::npos) return refuse(400, "request: a bare CR in the head");
    if (first ? !parse_request_line(line) : !parse_header_line(line)) return false;
    first = false;
    at = nl + 1;
  }
  return true;
}

bool RequestReader::parse_request_line(const std::string &line) {
  const size_t a = line.find(' ');
  const size_t b = a == std::string::npos ? a : line.find(' ', a + 1);
  if (b == std::string::npos || line.find(' ', b + 1) != std::string::npos) {
    return refuse(400, "request: expected METHOD TARGET HTTP/1.1 on the first line");
  }
  req_.method = line.substr(0, a);
  req_.target = line.substr(a + 1, b - a - 1);
  const std::string version = line.substr(b + 1);
  if (!is_token(req_.method)) return refuse(400, "request: the method is not a token");
  if (req_.target.empty() || req_.target[0] != '/' ||
      !std::all_of(req_.target.begin(), req_.target.end(),
                   [](char c) { return static_cast<unsigned char>(c) > 0x20 && c != 0x7F; })) {
    return refuse(400, "request: the target must be a path starting with /");
  }
  req_.path = req_.target.substr(0, req_.target.find('?'));
  if (version == "HTTP/1.1" || version == "HTTP/1.0") {
    req_.minor = version.back() - '0';
    return true;
  }
  if (version.rfind("HTTP/", 0) == 0) return refuse(505, "request: only HTTP/1.0 and 1.1");
  return refuse(400, "request: expected METHOD TARGET HTTP/1.1 on the first line");
}

bool RequestReader::parse_header_line(const std::string &line) {
  if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
    return refuse(400, "request: folded header lines are not accepted");
  }
  const size_t colon = line.find(':');
  const std::string name = colon == std::string::npos ? "" : line.substr(0, colon);
  if (!is_token(name)) return refuse(400, "request: a header line without a name");
  const std::string value = trim(line.substr(colon + 1));
  if (!is_field_value(value)) return refuse(400, "request: control characters in a header");
  if (req_.headers.size() >= limits_.header_count) {
    return refuse(431, "request: more than " + std::to_string(limits_.header_count) + " headers");
  }
  req_.headers.emplace_back(lower(name), value);
  return true;
}

// Content-Length or chunked, one of them; then the Expect header.
bool RequestReader::body_framing() {
  std::string te, cl;
  int cls = 0;
  for (const auto &h : req_.headers) {
    if (h.first == "transfer-encoding") te += (te.empty() ? "" : ",") + h.second;
    if (h.first != "content-length") continue;
    if (cls++ > 0 && h.second != cl) return refuse(400, "request: two different Content-Lengths");
    cl = h.second;
  }
  const std::string too_large =
      "body: larger than the limit of " + std::to_string(limits_.body_bytes) + " bytes";
  if (!te.empty() && cls > 0) return refuse(400, "request: both Content-Length and chunked");
  if (!te.empty()) {
    if (lower(trim(te)) != "chunked") return refuse(501, "request: Transfer-Encoding " + te);
    if (req_.minor == 0) return refuse(400, "request: chunked in an HTTP/1.0 request");
    part_ = Part::chunk_size;
  } else if (cls > 0) {
    if (cl.empty() || cl.size() > 18 || !std::all_of(cl.begin(), cl.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return refuse(400, "request: Content-Length is not a number of bytes");
    }
    remaining_ = std::stoull(cl);
    if (remaining_ > limits_.body_bytes) return refuse(400, too_large);
    part_ = Part::body;
    req_.body.reserve(remaining_);
  }
  const std::string *expect = req_.header("expect");
  if (expect != nullptr) {
    if (lower(*expect) != "100-continue") return refuse(417, "request: Expect " + *expect);
    wants_continue_ = req_.minor >= 1 && part_ != Part::head && (part_ != Part::body || remaining_);
  }
  if (part_ == Part::head || (part_ == Part::body && remaining_ == 0)) finish();
  return true;
}

size_t RequestReader::feed_body(const char *data, size_t n) {
  const size_t k = std::min(n, remaining_);
  req_.body.append(data, k);
  remaining_ -= k;
  if (remaining_ == 0) finish();
  return k;
}

size_t RequestReader::feed_chunk_line(const char *data, size_t n) {
  size_t used = 0;
  const bool whole = take_line(line_, data, n, limits_.chunk_line_bytes, &used);
  if (line_.size() > limits_.chunk_line_bytes) {
    refuse(400, "body: a chunk-size line is longer than " +
                    std::to_string(limits_.chunk_line_bytes) + " bytes");
    return used;
  }
  if (whole && take_chunk_size(line_)) line_.clear();
  return used;
}

bool RequestReader::take_chunk_size(const std::string &line) {
  size_t digits = 0;
  while (digits < line.size() && std::isxdigit(static_cast<unsigned char>(line[digits]))) ++digits;
  const std::string rest = trim(line.substr(digits));
  if (digits == 0 || digits > 15 || !(rest.empty() || rest[0] == ';')) {
    return refuse(400, "body: a chunk size is not a hexadecimal number");
  }
  const size_t size = std::stoull(line.substr(0, digits), nullptr, 16);
  // Counted against the limit before the chunk's data arrives.
  if (size > limits_.body_bytes - req_.body.size()) {
    return refuse(400, "body: larger than the limit of " + std::to_string(limits_.body_bytes) +
                           " bytes");
  }
  remaining_ = size;
  part_ = size == 0 ? Part::trailer : Part::chunk_data;
  return true;
}

size_t RequestReader::feed_chunk_data(const char *data, size_t n) {
  const size_t k = std::min(n, remaining_);
  req_.body.append(data, k);
  remaining_ -= k;
  if (remaining_ == 0) part_ = Part::chunk_end;
  return k;
}

size_t RequestReader::feed_chunk_crlf(const char *data, size_t n) {
  size_t used = 0;
  if (!take_line(line_, data, n, 2, &used)) {
    if (!line_.empty() && line_ != "\r") refuse(400, "body: a chunk does not end with CR LF");
    return used;
  }
  if (!line_.empty()) {
    refuse(400, "body: a chunk does not end with CR LF");
    return used;
  }
  part_ = Part::chunk_size;
  return used;
}

size_t RequestReader::feed_trailer(const char *data, size_t n) {
  size_t used = 0;
  const bool whole = take_line(line_, data, n, limits_.head_bytes, &used);
  trailer_bytes_ += used;
  if (trailer_bytes_ > limits_.head_bytes) {
    refuse(431, "request: the trailer is larger than the limit of " +
                    std::to_string(limits_.head_bytes) + " bytes");
    return used;
  }
  if (!whole) return used;
  if (line_.empty()) finish();
  line_.clear();
  return used;
}

HttpRequest RequestReader::take() {
  HttpRequest r = std::move(req_);
  *this = RequestReader(limits_);
  return r;
}

const char *http_reason(int status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 415: return "Unsupported Media Type";
    case 417: return "Expectation Failed";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Content";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Unknown";
  }
}

std::string http_answer(int status, const HttpHeaders &headers, const std::string &body,
                        bool keep_alive) {
  std::string a = "HTTP/1.1 " + std::to_string(status) + " " + http_reason(status) + "\r\n";
  for (const auto &h : headers) a += h.first + ": " + h.second + "\r\n";
  a += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  a += keep_alive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
  return a + body;
}

}  // namespace zelt_tool
