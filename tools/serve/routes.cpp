// The endpoints of zelt serve and their rules (see routes.h).
#include "serve/routes.h"

#include <sys/random.h>

#include <algorithm>
#include <cctype>

namespace zelt_tool {

namespace {

std::string lower(std::string s) {
  for (char &c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The media type of a Content-Type value, without parameters, lower case.
std::string media_type(const std::string &v) {
  std::string t = lower(v.substr(0, v.find(';')));
  t.erase(t.find_last_not_of(" \t") + 1);
  return t;
}

void common_headers(HttpAnswer &a) {
  a.headers.emplace_back("Cache-Control", "no-store");
  a.headers.emplace_back("X-Content-Type-Options", "nosniff");
}

void page_headers(HttpAnswer &a) {
  // Nothing from outside: the page's own files, and the snapshot the user
  // opens (a local object URL).
  a.headers.emplace_back("Content-Security-Policy",
                         "default-src 'self'; img-src 'self' blob: data:; frame-ancestors 'none'");
  a.headers.emplace_back("Referrer-Policy", "no-referrer");
  common_headers(a);
}

}  // namespace

Routes::Routes(std::string token, HostCheck hosts, std::chrono::milliseconds budget)
    : token_(std::move(token)), hosts_(std::move(hosts)), budget_(budget) {}

void Routes::page(const std::string &path, const std::string &type, std::string content) {
  entries_.push_back({"GET", path, false, type, std::move(content), nullptr});
}

void Routes::api(const std::string &method, const std::string &path, ApiHandler handler) {
  entries_.push_back({method, path, true, "", "", std::move(handler)});
}

const Routes::Entry *Routes::find(const HttpRequest &req, std::string *allow) const {
  const Entry *found = nullptr;
  for (const Entry &e : entries_) {
    if (e.path != req.path) continue;
    *allow += (allow->empty() ? "" : ", ") + e.method;
    if (e.method == req.method) found = &e;
  }
  return found;
}

bool Routes::token_ok(const HttpRequest &req) const {
  const std::string *t = req.header("x-zelt-token");
  if (t == nullptr || t->size() != token_.size() || token_.empty()) return false;
  unsigned char diff = 0;  // the same time for every wrong token of this length
  for (size_t i = 0; i < token_.size(); ++i) diff |= (*t)[i] ^ token_[i];
  return diff == 0;
}

HttpAnswer Routes::answer(const HttpRequest &req) const {
  const std::string *host = req.header("host");
  if (host == nullptr || !hosts_.allows(*host)) {
    return error_answer(421, "request: the Host header does not name this server");
  }
  std::string allow;
  const Entry *e = find(req, &allow);
  if (allow.empty()) return error_answer(404, "path: no such page or API call: " + req.path);
  if (e == nullptr) {
    HttpAnswer a = error_answer(405, "request: " + req.method + " is not allowed here");
    a.headers.emplace_back("Allow", allow);
    return a;
  }
  if (e->is_api && !token_ok(req)) {
    return error_answer(403, "request: no valid session token (X-Zelt-Token): reload the page");
  }
  const std::string *type = req.header("content-type");
  if (req.method == "POST" && (type == nullptr || media_type(*type) != "application/json")) {
    return error_answer(415, "request: the body must be JSON (Content-Type: application/json)");
  }
  HttpAnswer a;
  if (!e->is_api) {
    a.body = e->content;
    a.headers.emplace_back("Content-Type", e->type);
    page_headers(a);
    return a;
  }
  const ApiReply r = e->handler(ApiCall{req.body, std::chrono::steady_clock::now() + budget_});
  a.status = r.status;
  a.body = r.body;
  a.headers.emplace_back("Content-Type", "application/json");
  common_headers(a);
  return a;
}

std::string make_session_token() {
  unsigned char b[16];
  size_t got = 0;
  while (got < sizeof b) {
    const ssize_t n = getrandom(b + got, sizeof b - got, 0);
    if (n <= 0) return "";
    got += size_t(n);
  }
  static const char digits[] = "0123456789abcdef";
  std::string t;
  for (unsigned char c : b) t += {digits[c >> 4], digits[c & 15]};
  return t;
}

}  // namespace zelt_tool
