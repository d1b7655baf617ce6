// A small HTTP/1.1 client for the zelt serve tests: one connection to a
// loopback port, requests written as raw bytes (so that a test can send
// anything, slowly, pipelined or malformed) and answers read back with a
// time bound. Every wait ends by itself.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <string>

namespace zelt_test {

struct HttpReply {
  int status = 0;  // 0: no answer (closed, or not within the time)
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

class HttpConn {
 public:
  explicit HttpConn(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
      close(fd_);
      fd_ = -1;
    }
    const int one = 1;
    if (fd_ >= 0) setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~HttpConn() {
    if (fd_ >= 0) close(fd_);
  }
  HttpConn(const HttpConn &) = delete;
  HttpConn &operator=(const HttpConn &) = delete;

  bool ok() const { return fd_ >= 0; }

  // False once the server no longer takes bytes (it closed or reset).
  bool send(const std::string &bytes) {
    size_t at = 0;
    while (fd_ >= 0 && at < bytes.size()) {
      const ssize_t n = ::send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return false;
      at += size_t(n);
    }
    return fd_ >= 0;
  }

  // One answer, within `limit`.
  HttpReply read(std::chrono::milliseconds limit = std::chrono::milliseconds(30000)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    HttpReply r;
    size_t head_end;
    while ((head_end = buf_.find("\r\n\r\n")) == std::string::npos) {
      if (!fill(end)) return r;
    }
    const std::string head = buf_.substr(0, head_end);
    buf_.erase(0, head_end + 4);
    size_t at = head.find("\r\n");
    r.status = std::atoi(head.c_str() + head.find(' ') + 1);
    while (at != std::string::npos && at + 2 < head.size()) {
      const size_t next = head.find("\r\n", at + 2);
      const std::string line = head.substr(at + 2, next == std::string::npos ? std::string::npos
                                                                              : next - at - 2);
      const size_t colon = line.find(':');
      std::string name = line.substr(0, colon);
      for (char &c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
      r.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
      at = next;
    }
    const size_t len = r.headers.count("content-length") ? std::stoul(r.headers["content-length"]) : 0;
    while (buf_.size() < len) {
      if (!fill(end)) return HttpReply{};
    }
    r.body = buf_.substr(0, len);
    buf_.erase(0, len);
    return r;
  }

  // Whether the server closes the connection within `limit` (reading and
  // dropping whatever it still sends).
  bool closed_within(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (fill(end)) buf_.clear();
    return closed_;
  }

 private:
  // More bytes before `end`; false when none can come.
  bool fill(std::chrono::steady_clock::time_point end) {
    if (fd_ < 0 || closed_) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    pollfd p{fd_, POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0) return false;
    char b[16384];
    const ssize_t n = recv(fd_, b, sizeof b, 0);
    if (n <= 0) {
      closed_ = true;
      return false;
    }
    buf_.append(b, size_t(n));
    return true;
  }

  int fd_ = -1;
  bool closed_ = false;
  std::string buf_;
};

// The bytes of a request to 127.0.0.1:port; headers in `extra` end with
// CR LF each. A body gets its Content-Length.
inline std::string request(const std::string &method, const std::string &path, int port,
                           const std::string &extra = "", const std::string &body = "") {
  std::string r = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                  "\r\n" + extra;
  if (!body.empty() || method == "POST") r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return r + "\r\n" + body;
}

}  // namespace zelt_test
