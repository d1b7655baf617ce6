// The HTTP server of zelt serve and zelt dome-sim: one thread that reads and writes every
// connection without blocking, in front of a pool of workers that run the
// requests.
//
// Only a request that has been read in full (within HttpLimits, and within
// request_time from its first byte) goes to a worker, so a client that
// sends slowly, or keeps connections open and idle, holds a socket and a
// buffer of at most the limits, never a worker: the other clients are
// answered meanwhile. A request still incomplete after request_time gets
// 408 and its connection is closed; a connection idle for idle_time between
// requests is closed; an answer that cannot be sent within write_time
// closes its connection. Beyond max_connections the connection that has
// been quiet longest (one not waiting for its answer) makes room for the
// new one. Pipelined requests are answered one after another, in order:
// the next is read once the answer to the one before has left.
//
// Every accepted connection has TCP_NODELAY (an answer leaves at once, not
// after the client's delayed acknowledgement). The listening socket has
// SO_REUSEADDR, never SO_REUSEPORT, so a second server on a port in use is
// refused rather than handed a share of the connections.
//
// Memory for a request is released once it is answered.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "net/http.h"

namespace zelt_tool {

struct ServerLimits {
  HttpLimits http;
  std::chrono::milliseconds request_time{10000};  // first byte of a request to its last
  std::chrono::milliseconds idle_time{5000};      // between requests of one connection
  std::chrono::milliseconds write_time{10000};    // for an answer to leave
  size_t max_connections = 256;
  int workers = 0;         // 0: one per core but one, at least 2
  size_t max_waiting = 0;  // requests read and waiting for a worker; 0: 4 per worker
};

struct HttpAnswer {
  int status = 200;
  HttpHeaders headers;  // besides Content-Length and Connection
  std::string body;
  bool close = false;   // close the connection after this answer
};

// Runs on a worker thread, for one complete request.
using HttpHandler = std::function<HttpAnswer(const HttpRequest &)>;

// The answer the server gives by itself (a request it cannot read, the
// workers all busy, a handler that threw): status and {"error": message},
// closing or not. A server of another content type (the dome simulator's
// SOAP) words these answers with an ErrorAnswer of its own.
HttpAnswer error_answer(int status, const std::string &message, bool close = false);
using ErrorAnswer = std::function<HttpAnswer(int status, const std::string &message, bool close)>;

class HttpServer {
 public:
  HttpServer(HttpHandler handler, ServerLimits limits, ErrorAnswer errors = error_answer);
  ~HttpServer();
  HttpServer(const HttpServer &) = delete;
  HttpServer &operator=(const HttpServer &) = delete;

  // Listens on host (an IPv4 or IPv6 address) and port (0: a free one).
  // Returns the port, or -1 with *error set ("port 8765 of 127.0.0.1 is in
  // use ...").
  int listen(const std::string &host, int port, std::string *error);
  // Serves, on threads of its own, until stop().
  void serve();
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zelt_tool
