// The event-driven HTTP server (see http_server.h). POSIX sockets and
// poll(); the loop thread owns every connection, the workers see only
// complete requests and hand back answers through a queue and a pipe that
// wakes the loop.
//
// A connection is in one phase at a time, each with its deadline:
//   reading    until its request is complete: idle_time from the last
//              answer while no byte of a request has come, then
//              request_time from the first byte;
//   computing  a worker runs the request (no deadline here: the handlers
//              bound their own work); the socket is not read meanwhile,
//              so pipelined requests wait in the kernel's buffer;
//   writing    write_time for the answer to leave;
//   draining   after an answer that closes the connection: what the client
//              still sends is read and dropped for a moment, so that the
//              close does not reset the connection under the answer.
#include "net/http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "common/json.h"

namespace zelt_tool {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr size_t kReadChunk = 16 * 1024;
constexpr milliseconds kDrainTime{500};
constexpr size_t kDrainBytes = 256 * 1024;
constexpr int kBacklog = 128;

enum class Phase { reading, computing, writing, draining };

struct Conn {
  Conn(int f, const HttpLimits &l) : fd(f), reader(l) {}
  int fd;
  RequestReader reader;
  std::string in;  // bytes read, not yet taken by the reader (pipelined ones)
  std::string out;
  size_t sent = 0;
  Phase phase = Phase::reading;
  bool close_after = false;
  bool timed = false;  // the deadline is request_time's (a request has begun)
  bool eof = false;    // the client sends no more
  Clock::time_point deadline;
  Clock::time_point quiet_since;  // last progress, to choose whom to close for room
  size_t drained = 0;
};

struct Job {
  uint64_t id;
  HttpRequest req;
};

struct Done {
  uint64_t id;
  HttpAnswer answer;
  bool keep_alive;
};

void set_nonblocking(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

std::string bind_error(const std::string &host, int port, int err) {
  const std::string where = "port " + std::to_string(port) + " of " + host;
  if (err == EADDRINUSE) {
    return where + " is in use (another server listens there): " +
           "choose another with --port, or --port 0 for any free one";
  }
  if (err == EACCES) return where + ": no permission (ports below 1024 need privileges)";
  if (err == EADDRNOTAVAIL) return where + ": the address is not one of this machine's";
  return "cannot listen on " + where + ": " + std::strerror(err);
}

// A listening socket on host:port; -1 with *error set.
int listen_on(const std::string &host, int port, int *bound, std::string *error) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo *ai = nullptr;
  if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &ai) != 0 || !ai) {
    *error = "cannot listen on " + host + ": not an IPv4 or IPv6 address";
    return -1;
  }
  const int fd = socket(ai->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  // SO_REUSEADDR lets a restarted server take its port while old
  // connections linger; it never lets two listeners share one.
  int err = fd < 0 ? errno : 0;
  if (fd >= 0 && (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
                  bind(fd, ai->ai_addr, ai->ai_addrlen) != 0 || listen(fd, kBacklog) != 0)) {
    err = errno;
  }
  freeaddrinfo(ai);
  if (err != 0) {
    if (fd >= 0) close(fd);
    *error = bind_error(host, port, err);
    return -1;
  }
  sockaddr_storage sa{};
  socklen_t len = sizeof sa;
  getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len);
  *bound = ntohs(sa.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6 &>(sa).sin6_port
                                          : reinterpret_cast<sockaddr_in &>(sa).sin_port);
  set_nonblocking(fd);
  return fd;
}

}  // namespace

HttpAnswer error_answer(int status, const std::string &message, bool close) {
  HttpAnswer a;
  a.status = status;
  a.headers = {{"Content-Type", "application/json"},
               {"Cache-Control", "no-store"},
               {"X-Content-Type-Options", "nosniff"}};
  a.body = Json{{"error", message}}.dump();
  a.close = close;
  return a;
}

struct HttpServer::Impl {
  Impl(HttpHandler h, ServerLimits l, ErrorAnswer e)
      : handler(std::move(h)), limits(std::move(l)), errors(std::move(e)) {}

  HttpHandler handler;
  ServerLimits limits;
  ErrorAnswer errors;
  int listen_fd = -1;
  int wake[2] = {-1, -1};
  std::thread loop;
  std::vector<std::thread> workers;
  std::atomic<bool> stopping{false};
  std::mutex mu;
  std::condition_variable cv;
  std::deque<Job> jobs;  // guarded by mu
  std::deque<Done> done;  // guarded by mu
  std::map<uint64_t, Conn> conns;  // the loop thread's alone
  uint64_t next_id = 1;

  void run_loop();
  void run_worker();
  void poll_once();
  void accept_all(Clock::time_point now);
  bool make_room();
  void on_event(uint64_t id, Conn &c, short revents, Clock::time_point now);
  bool read_some(Conn &c, Clock::time_point now);
  void take_input(uint64_t id, Conn &c, Clock::time_point now);
  void dispatch(uint64_t id, Conn &c, HttpRequest r, Clock::time_point now);
  void send_answer(Conn &c, const HttpAnswer &a, bool keep_alive, Clock::time_point now);
  void write_some(uint64_t id, Conn &c, Clock::time_point now);
  void collect_done(Clock::time_point now);
  void expire(Clock::time_point now);
  void wait_for_request(Conn &c, Clock::time_point now);
  void close_conn(uint64_t id);
  int poll_timeout(Clock::time_point now) const;
};

HttpServer::HttpServer(HttpHandler handler, ServerLimits limits, ErrorAnswer errors)
    : impl_(std::make_unique<Impl>(std::move(handler), std::move(limits), std::move(errors))) {
  ServerLimits &l = impl_->limits;
  if (l.workers <= 0) {
    const int cores = int(std::thread::hardware_concurrency());
    l.workers = std::max(2, cores - 1);
  }
  if (l.max_waiting == 0) l.max_waiting = 4 * size_t(l.workers);
}

HttpServer::~HttpServer() {
  stop();
}

int HttpServer::listen(const std::string &host, int port, std::string *error) {
  Impl &s = *impl_;
  int bound = -1;
  s.listen_fd = listen_on(host, port, &bound, error);
  if (s.listen_fd < 0) return -1;
  if (pipe2(s.wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    *error = std::string("cannot start the server: ") + std::strerror(errno);
    close(s.listen_fd);
    s.listen_fd = -1;
    return -1;
  }
  return bound;
}

void HttpServer::serve() {
  Impl &s = *impl_;
  if (s.listen_fd < 0 || s.loop.joinable()) return;
  for (int i = 0; i < s.limits.workers; ++i) s.workers.emplace_back([&s] { s.run_worker(); });
  s.loop = std::thread([&s] { s.run_loop(); });
}

void HttpServer::stop() {
  Impl &s = *impl_;
  if (s.loop.joinable()) {
    s.stopping = true;
    s.cv.notify_all();
    const char b = 1;
    (void)!write(s.wake[1], &b, 1);
    s.loop.join();
    for (std::thread &t : s.workers) t.join();
    s.workers.clear();
  }
  for (int *fd : {&s.listen_fd, &s.wake[0], &s.wake[1]}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

// ------------------------------------------------------------------ workers

void HttpServer::Impl::run_worker() {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(mu);
      cv.wait(lock, [&] { return stopping || !jobs.empty(); });
      if (stopping) return;
      job = std::move(jobs.front());
      jobs.pop_front();
    }
    HttpAnswer a;
    try {
      a = handler(job.req);
    } catch (...) {
      a = errors(500, "server: internal error", false);
    }
    const bool keep = job.req.keep_alive() && !a.close;
    job.req = HttpRequest{};  // the request's memory goes now
    {
      std::lock_guard<std::mutex> lock(mu);
      done.push_back({job.id, std::move(a), keep});
    }
    const char b = 1;
    (void)!write(wake[1], &b, 1);
  }
}

// ------------------------------------------------------------------ the loop

void HttpServer::Impl::run_loop() {
  while (!stopping) poll_once();
  for (auto &kv : conns) close(kv.second.fd);
  conns.clear();
}

int HttpServer::Impl::poll_timeout(Clock::time_point now) const {
  Clock::time_point next = now + milliseconds(1000);
  for (const auto &kv : conns) {
    if (kv.second.phase != Phase::computing) next = std::min(next, kv.second.deadline);
  }
  const auto ms = std::chrono::duration_cast<milliseconds>(next - now).count();
  return int(std::max<int64_t>(0, ms + 1));
}

void HttpServer::Impl::poll_once() {
  std::vector<pollfd> fds = {{wake[0], POLLIN, 0}, {listen_fd, POLLIN, 0}};
  std::vector<uint64_t> ids;
  for (const auto &kv : conns) {
    const Phase p = kv.second.phase;
    if (p == Phase::computing) continue;
    fds.push_back({kv.second.fd, short(p == Phase::writing ? POLLOUT : POLLIN), 0});
    ids.push_back(kv.first);
  }
  const int n = poll(fds.data(), fds.size(), poll_timeout(Clock::now()));
  if (n < 0 && errno != EINTR) return;
  const Clock::time_point now = Clock::now();
  if (fds[0].revents != 0) {
    char buf[256];
    while (read(wake[0], buf, sizeof buf) > 0) {
    }
    collect_done(now);
  }
  for (size_t i = 0; i < ids.size(); ++i) {
    const auto it = conns.find(ids[i]);
    if (it != conns.end() && fds[i + 2].revents != 0) {
      on_event(ids[i], it->second, fds[i + 2].revents, now);
    }
  }
  if (fds[1].revents != 0) accept_all(now);
  expire(now);
}

void HttpServer::Impl::accept_all(Clock::time_point now) {
  for (;;) {
    const int fd = accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0 && (errno == EMFILE || errno == ENFILE) && make_room()) {
      continue;  // out of descriptors: the quietest connection went
    }
    if (fd < 0) return;  // EAGAIN, or a connection gone before it was taken
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (conns.size() >= limits.max_connections && !make_room()) {
      close(fd);  // every connection waits for its answer
      continue;
    }
    Conn &c = conns.emplace(next_id++, Conn(fd, limits.http)).first->second;
    wait_for_request(c, now);
  }
}

// Closes the connection quiet longest among those not waiting for an
// answer; false when there is none.
bool HttpServer::Impl::make_room() {
  auto victim = conns.end();
  for (auto it = conns.begin(); it != conns.end(); ++it) {
    const Phase p = it->second.phase;
    if (p != Phase::reading && p != Phase::draining) continue;
    if (victim == conns.end() || it->second.quiet_since < victim->second.quiet_since) victim = it;
  }
  if (victim == conns.end()) return false;
  close_conn(victim->first);
  return true;
}

void HttpServer::Impl::wait_for_request(Conn &c, Clock::time_point now) {
  c.phase = Phase::reading;
  c.timed = false;
  c.deadline = now + limits.idle_time;
  c.quiet_since = now;
}

void HttpServer::Impl::on_event(uint64_t id, Conn &c, short revents, Clock::time_point now) {
  if (c.phase == Phase::writing) {
    if ((revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 && (revents & POLLOUT) == 0) {
      close_conn(id);
      return;
    }
    write_some(id, c, now);
    return;
  }
  if (!read_some(c, now)) {
    close_conn(id);
    return;
  }
  if (c.phase == Phase::reading) take_input(id, c, now);
  // A client that has stopped sending gets the answer to a request it
  // completed; one that stopped halfway, or between requests, is closed.
  if (c.eof && c.phase == Phase::reading) close_conn(id);
}

// Reads what has come: false when the connection is to be closed (an
// error, too much to drain, or the end of a draining one).
bool HttpServer::Impl::read_some(Conn &c, Clock::time_point now) {
  char buf[kReadChunk];
  const ssize_t n = recv(c.fd, buf, sizeof buf, 0);
  if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
  c.quiet_since = now;
  if (c.phase == Phase::draining) {
    c.drained += size_t(n);
    return n > 0 && c.drained <= kDrainBytes;
  }
  if (n == 0) {
    c.eof = true;
    return true;
  }
  c.in.append(buf, size_t(n));
  return true;
}

void HttpServer::Impl::take_input(uint64_t id, Conn &c, Clock::time_point now) {
  while (c.phase == Phase::reading && !c.in.empty()) {
    const size_t used = c.reader.feed(c.in.data(), c.in.size());
    c.in.erase(0, used);
    if (c.reader.started() && !c.timed) {
      c.timed = true;
      c.deadline = now + limits.request_time;
    }
    if (c.reader.wants_continue()) {
      static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
      (void)!send(c.fd, kContinue, sizeof kContinue - 1, MSG_NOSIGNAL);
      c.reader.continue_sent();
    }
    if (c.reader.state() == RequestReader::State::refused) {
      const HttpRefusal r = c.reader.refusal();
      send_answer(c, errors(r.status, r.message, true), false, now);
      c.in.clear();
    } else if (c.reader.state() == RequestReader::State::done) {
      dispatch(id, c, c.reader.take(), now);
    }
  }
  if (c.in.empty()) c.in.shrink_to_fit();
}

void HttpServer::Impl::dispatch(uint64_t id, Conn &c, HttpRequest r, Clock::time_point now) {
  {
    std::lock_guard<std::mutex> lock(mu);
    if (jobs.size() < limits.max_waiting) {
      jobs.push_back({id, std::move(r)});
      c.phase = Phase::computing;
      cv.notify_one();
      return;
    }
  }
  HttpAnswer busy = errors(503, "server: busy, try again in a moment", false);
  busy.headers.emplace_back("Retry-After", "1");
  send_answer(c, busy, r.keep_alive(), now);
}

void HttpServer::Impl::collect_done(Clock::time_point now) {
  std::deque<Done> ready;
  {
    std::lock_guard<std::mutex> lock(mu);
    ready.swap(done);
  }
  for (Done &d : ready) {
    const auto it = conns.find(d.id);
    if (it == conns.end()) continue;
    send_answer(it->second, d.answer, d.keep_alive && !it->second.eof, now);
    write_some(d.id, it->second, now);
  }
}

void HttpServer::Impl::send_answer(Conn &c, const HttpAnswer &a, bool keep_alive,
                                   Clock::time_point now) {
  c.out = http_answer(a.status, a.headers, a.body, keep_alive);
  c.sent = 0;
  c.close_after = !keep_alive;
  c.phase = Phase::writing;
  c.deadline = now + limits.write_time;
  c.quiet_since = now;
}

void HttpServer::Impl::write_some(uint64_t id, Conn &c, Clock::time_point now) {
  while (c.sent < c.out.size()) {
    const ssize_t n = send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      close_conn(id);
      return;
    }
    c.sent += size_t(n);
    c.quiet_since = now;
  }
  std::string().swap(c.out);
  if (c.close_after) {
    shutdown(c.fd, SHUT_WR);
    c.phase = Phase::draining;
    c.deadline = now + kDrainTime;
    return;
  }
  wait_for_request(c, now);
  take_input(id, c, now);  // a pipelined request may be here already
}

void HttpServer::Impl::expire(Clock::time_point now) {
  std::vector<uint64_t> due;
  for (const auto &kv : conns) {
    if (kv.second.phase != Phase::computing && kv.second.deadline <= now) due.push_back(kv.first);
  }
  for (uint64_t id : due) {
    Conn &c = conns.at(id);
    if (c.phase != Phase::reading || !c.timed) {
      close_conn(id);  // idle, or an answer or a drain that took too long
      continue;
    }
    const std::string limit = std::to_string(limits.request_time.count()) + " ms";
    send_answer(c, errors(408, "request: not complete within " + limit, true), false, now);
    write_some(id, c, now);
  }
}

void HttpServer::Impl::close_conn(uint64_t id) {
  const auto it = conns.find(id);
  if (it == conns.end()) return;
  if (it->second.fd >= 0) close(it->second.fd);
  conns.erase(it);
}

}  // namespace zelt_tool
