// The ONVIF PTZ client (conventions in client.h): transport, authentication
// and error mapping first, then the probe, then the PTZ operations.
#include "onvif/client.h"

#include <httplib.h>

#include <cmath>
#include <map>
#include <mutex>

#include "onvif/auth.h"

namespace zelt_tool::onvif {

const char *kind_name(Error::Kind k) {
  switch (k) {
    case Error::Kind::none: return "ok";
    case Error::Kind::usage: return "usage";
    case Error::Kind::connect: return "no connection";
    case Error::Kind::timeout: return "no answer in time";
    case Error::Kind::http: return "HTTP error";
    case Error::Kind::auth: return "not authorised";
    case Error::Kind::fault: return "fault";
    case Error::Kind::answer: return "bad answer";
  }
  return "?";
}

std::string Error::text() const {
  std::string t = kind_name(kind);
  if (!code.empty()) t += " " + code;
  if (!message.empty()) t += ": " + message;
  return t;
}

const Space *NodeInfo::find(const std::vector<Space> &list, const char *uri) {
  for (const Space &s : list) {
    if (s.uri == uri) return &s;
  }
  return nullptr;
}

bool split_url(const std::string &url, std::string *host, int *port, std::string *path_out) {
  const std::string scheme = "http://";
  if (url.compare(0, scheme.size(), scheme) != 0) return false;
  const size_t start = scheme.size();
  const size_t slash = url.find('/', start);
  std::string hostport = url.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
  *path_out = slash == std::string::npos ? "/" : url.substr(slash);
  *port = 80;
  std::string h = hostport;
  if (!hostport.empty() && hostport[0] == '[') {  // [::1]:8080
    const size_t close = hostport.find(']');
    if (close == std::string::npos) return false;
    h = hostport.substr(1, close - 1);
    if (close + 1 < hostport.size()) {
      if (hostport[close + 1] != ':') return false;
      hostport = hostport.substr(close + 1);
    } else {
      hostport.clear();
    }
  } else if (const size_t colon = hostport.rfind(':'); colon != std::string::npos) {
    h = hostport.substr(0, colon);
    hostport = hostport.substr(colon);
  } else {
    hostport.clear();
  }
  if (!hostport.empty()) {  // ":port"
    const std::string p = hostport.substr(1);
    if (p.empty() || p.size() > 5 || p.find_first_not_of("0123456789") != std::string::npos) {
      return false;
    }
    *port = std::stoi(p);
    if (*port < 1 || *port > 65535) return false;
  }
  if (h.empty() || h.find_first_of(" \t\r\n@/?#") != std::string::npos) return false;
  *host = h;
  return true;
}

// ---------------------------------------------------------------- transport

struct Client::Impl {
  ClientOptions opt;
  DomeInfo info;
  CallStats stats;
  std::string host;  // the device URL's host and port: every call goes there
  int port = 80;
  std::unique_ptr<httplib::Client> http;
  std::optional<DigestChallenge> challenge;
  uint32_t nc = 0;

  bool use_token() const {
    return !opt.credentials.empty() &&
           (opt.auth == AuthMode::automatic || opt.auth == AuthMode::token);
  }
  bool use_digest() const {
    return !opt.credentials.empty() &&
           (opt.auth == AuthMode::automatic || opt.auth == AuthMode::digest);
  }

  httplib::Client &connection() {
    if (!http) {
      http = std::make_unique<httplib::Client>(host, port);
      const auto ms = [](std::chrono::milliseconds d, time_t *s, time_t *us) {
        *s = static_cast<time_t>(d.count() / 1000);
        *us = static_cast<time_t>((d.count() % 1000) * 1000);
      };
      time_t s, us;
      ms(opt.connect_timeout, &s, &us);
      http->set_connection_timeout(s, us);
      ms(opt.answer_timeout, &s, &us);
      http->set_read_timeout(s, us);
      http->set_write_timeout(s, us);
      http->set_keep_alive(true);
      // Headers and body go out in separate writes: without this, Nagle's
      // rule and the peer's delayed acknowledgement add 40 ms to a call.
      http->set_tcp_nodelay(true);
    }
    return *http;
  }

  // The path part of a URL the dome gave; its host and port are replaced by
  // the device URL's, so that credentials go to no other host.
  bool dome_path(const std::string &url, std::string *p, Error *err) const {
    std::string h;
    int pt;
    if (!split_url(url, &h, &pt, p)) {
      err->kind = Error::Kind::answer;
      err->message = "the dome gave an address that is not an http:// URL";
      return false;
    }
    return true;
  }

  std::string security_header() const {
    if (!use_token()) return "";
    const auto now = std::chrono::system_clock::now();
    const int64_t t = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    return username_token_header(opt.credentials.user, opt.credentials.password, random_bytes(16),
                                 utc_time_text(t + static_cast<int64_t>(std::lround(info.clock_offset_s))));
  }

  bool send(httplib::Request &req, httplib::Response *res, std::string *body, size_t max,
            Error *err);
  bool exchange(const std::string &method, const std::string &p, const std::string &action,
                const std::function<std::string()> &make_body, size_t max, httplib::Response *res,
                std::string *body, Error *err);
};

namespace {

Error make(Error::Kind k, std::string message, int http_status = 0) {
  Error e;
  e.kind = k;
  e.message = std::move(message);
  e.http_status = http_status;
  return e;
}

Error transport_error(httplib::Error e) {
  switch (e) {
    case httplib::Error::Connection:
    case httplib::Error::ConnectionTimeout:
      return make(Error::Kind::connect, "cannot connect (" + httplib::to_string(e) + ")");
    case httplib::Error::Read:
    case httplib::Error::Canceled:
      return make(Error::Kind::timeout, "the answer did not come whole in time (" +
                                            httplib::to_string(e) + ")");
    default:
      return make(Error::Kind::connect, "the connection failed (" + httplib::to_string(e) + ")");
  }
}

}  // namespace

// One HTTP exchange on the kept connection: the body is read up to its
// limit and within the answer time.
bool Client::Impl::send(httplib::Request &req, httplib::Response *res, std::string *body,
                        size_t max, Error *err) {
  const auto deadline = std::chrono::steady_clock::now() + opt.connect_timeout + opt.answer_timeout;
  body->clear();
  bool too_big = false;
  req.content_receiver = [&](const char *d, size_t n, uint64_t, uint64_t) {
    if (body->size() + n > max) {
      too_big = true;
      return false;
    }
    if (std::chrono::steady_clock::now() > deadline) return false;
    body->append(d, n);
    return true;
  };
  httplib::Error e = httplib::Error::Success;
  const bool ok = connection().send(req, *res, e);
  if (ok) return true;
  http.reset();  // a fresh connection for the next try
  *err = too_big ? make(Error::Kind::answer, "the answer is longer than " + std::to_string(max) +
                                                 " bytes")
                 : transport_error(e);
  return false;
}

// A request with its authentication: a digest answer to the dome's
// challenge (once per challenge), and fresh tries after a lost connection.
bool Client::Impl::exchange(const std::string &method, const std::string &p,
                            const std::string &action,
                            const std::function<std::string()> &make_body, size_t max,
                            httplib::Response *res, std::string *body, Error *err) {
  const auto t0 = std::chrono::steady_clock::now();
  stats = CallStats{};
  int auth_rounds = 0;
  for (int attempt = 0; attempt <= opt.retries;) {
    ++stats.tries;
    httplib::Request req;
    req.method = method;
    req.path = p;
    if (method == "POST") {
      req.body = make_body();
      req.set_header("Content-Type",
                     "application/soap+xml; charset=utf-8; action=\"" + action + "\"");
    }
    if (challenge && use_digest()) {
      req.set_header("Authorization",
                     digest_authorization(*challenge, opt.credentials.user,
                                          opt.credentials.password, method, p, ++nc,
                                          md5_hex(random_bytes(16)).substr(0, 16)));
    }
    *res = httplib::Response{};
    if (!send(req, res, body, max, err)) {
      if (err->kind == Error::Kind::answer) break;
      ++attempt;
      continue;
    }
    if (res->status == 401 && use_digest() && auth_rounds < 2) {
      const auto c = parse_challenge(res->get_header_value("WWW-Authenticate"));
      // A new challenge (first, or the nonce went stale) is answered once;
      // a refusal of a fresh answer means the credentials are wrong.
      if (c && (!challenge || c->stale || c->nonce != challenge->nonce)) {
        challenge = c;
        nc = 0;
        ++auth_rounds;
        continue;
      }
    }
    err->kind = Error::Kind::none;
    break;
  }
  stats.answer_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  return !*err;
}

Client::Client() : impl_(std::make_unique<Impl>()) {}
Client::Client(const ClientOptions &options, const DomeInfo &info) : Client() {
  impl_->opt = options;
  impl_->info = info;
  std::string p;
  split_url(info.device_url.empty() ? options.url : info.device_url, &impl_->host, &impl_->port, &p);
}
Client::Client(Client &&) noexcept = default;
Client &Client::operator=(Client &&) noexcept = default;
Client::~Client() = default;

const DomeInfo &Client::info() const {
  return impl_->info;
}
const CallStats &Client::last_call() const {
  return impl_->stats;
}

namespace {

// The error of an HTTP answer that is not a plain 200 with an envelope.
Error answer_error(int status, const std::string &body,
                   Envelope *env) {
  std::string perr;
  const bool parsed = !body.empty() && parse_envelope(body, env, &perr);
  if (parsed) {
    if (const auto f = read_fault(*env)) {
      Error e = make(Error::Kind::fault, f->reason, status);
      e.code = f->subcode.empty() ? f->code : f->subcode;
      if (e.code.find("NotAuthorized") != std::string::npos) e.kind = Error::Kind::auth;
      return e;
    }
  }
  if (status == 401) return make(Error::Kind::auth, "the dome refused the credentials", 401);
  if (status != 200) {
    return make(Error::Kind::http, "HTTP status " + std::to_string(status), status);
  }
  return make(Error::Kind::answer, perr.empty() ? "an empty answer" : perr, status);
}

std::string short_action(const std::string &action) {
  const size_t slash = action.rfind('/');
  return slash == std::string::npos ? action : action.substr(slash + 1);
}

}  // namespace

// The probe's two halves (client_ptz.cpp).
Status probe_device(Client &c, bool ptz, DomeInfo *info);
Status probe_profile(Client &c, const std::string &wanted, bool ptz, DomeInfo *info);

Result<Client> Client::connect(const ClientOptions &options) {
  Result<Client> r;
  Client c;
  c.impl_->opt = options;
  std::string p;
  if (!split_url(options.url, &c.impl_->host, &c.impl_->port, &p)) {
    r.error.kind = Error::Kind::usage;
    r.error.message = "not an http://HOST[:PORT]/PATH address: " + options.url;
    return r;
  }
  c.impl_->info.device_url = options.url;
  r.error = c.probe().error;
  if (r.ok()) r.value = std::move(c);
  return r;
}

Status Client::probe() {
  DomeInfo &info = impl_->info;
  Status st = probe_device(*this, impl_->opt.ptz, &info);
  if (!st) return st;
  return probe_profile(*this, impl_->opt.profile, impl_->opt.ptz, &info);
}

Result<std::shared_ptr<Client::Answer>> Client::call(const std::string &service_url,
                                                     const std::string &action,
                                                     const std::string &body) {
  Result<std::shared_ptr<Answer>> r;
  std::string p;
  if (!impl_->dome_path(service_url, &p, &r.error)) return r;
  httplib::Response res;
  std::string text;
  Impl &m = *impl_;
  const auto make_body = [&m, &body] { return envelope(m.security_header(), body); };
  if (!m.exchange("POST", p, action, make_body, m.opt.max_answer_bytes, &res, &text, &r.error)) {
    r.error.message = short_action(action) + ": " + r.error.message;
    return r;
  }
  auto a = std::make_shared<Answer>();
  std::string perr;
  if (res.status != 200 || !parse_envelope(text, &a->envelope, &perr) || read_fault(a->envelope)) {
    r.error = answer_error(res.status, text, &a->envelope);
    r.error.message = short_action(action) + ": " + r.error.message;
    return r;
  }
  r.value = a;
  return r;
}

Result<std::string> Client::fetch(const std::string &uri, size_t max_bytes) {
  Result<std::string> r;
  std::string p;
  if (!impl_->dome_path(uri, &p, &r.error)) return r;
  httplib::Response res;
  std::string body;
  if (!impl_->exchange("GET", p, "", [] { return std::string(); }, max_bytes, &res, &body,
                       &r.error)) {
    return r;
  }
  if (res.status != 200) {
    r.error = make(res.status == 401 ? Error::Kind::auth : Error::Kind::http,
                   "GET " + p + ": HTTP status " + std::to_string(res.status), res.status);
    return r;
  }
  r.value = std::move(body);
  return r;
}

}  // namespace zelt_tool::onvif
