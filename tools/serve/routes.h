// The endpoints of zelt serve and the rules that every one of them follows.
// An endpoint exists only as an entry of Routes, and Routes applies the
// rules before any handler runs, so a new endpoint has them by
// construction:
//   - the Host header must name the listening address, localhost or a
//     loopback address, with the port (421 otherwise): a page that reached
//     the server under another name (DNS rebinding) gets nothing from it;
//   - the method must be the endpoint's (405, with Allow);
//   - an API endpoint (/api/...) needs the session token in the
//     X-Zelt-Token header (403 otherwise). The server makes the token at
//     start and hands it only to its own page (a meta tag of "/"), which
//     another origin cannot read;
//   - a POST must be Content-Type: application/json (415 otherwise), which a
//     page of another origin can send only after a CORS preflight; no answer
//     carries an Access-Control header, so no preflight succeeds (OPTIONS
//     gets 405);
//   - an API handler gets a deadline (the request's time budget) for work
//     it can cut short, and says in its answer when it did;
//   - answers carry Cache-Control: no-store and X-Content-Type-Options:
//     nosniff, API answers Content-Type: application/json, pages their
//     Content-Security-Policy.
// The body has been bounded by the server (HttpLimits) before any of this.
// The token is compared in constant time and never written anywhere else.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "net/host_check.h"
#include "net/http.h"
#include "net/http_server.h"

namespace zelt_tool {

// What an API handler receives, and gives back (a JSON body).
struct ApiCall {
  std::string body;
  std::chrono::steady_clock::time_point deadline;  // work past it is cut short
};
struct ApiReply {
  int status = 200;
  std::string body;  // JSON
};
using ApiHandler = std::function<ApiReply(const ApiCall &)>;

class Routes {
 public:
  // token: the session token (hex); budget: the time an API call may take.
  Routes(std::string token, HostCheck hosts, std::chrono::milliseconds budget);

  // A file of the page: GET only, no token (the page is how a browser gets
  // it), served as `type` with the page's security headers.
  void page(const std::string &path, const std::string &type, std::string content);
  // An API endpoint: method GET or POST, path under /api/.
  void api(const std::string &method, const std::string &path, ApiHandler handler);

  // The answer to a request (the server's handler).
  HttpAnswer answer(const HttpRequest &req) const;

 private:
  struct Entry {
    std::string method, path;
    bool is_api;
    std::string type, content;  // a page's
    ApiHandler handler;         // an API endpoint's
  };
  // The entry of the request's path and method (null if none); *allow gets
  // the methods of its path.
  const Entry *find(const HttpRequest &req, std::string *allow) const;
  bool token_ok(const HttpRequest &req) const;

  std::string token_;
  HostCheck hosts_;
  std::chrono::milliseconds budget_;
  std::vector<Entry> entries_;
};

// A fresh session token: 128 bits from the system's random source, in hex
// (empty if there is no such source).
std::string make_session_token();

}  // namespace zelt_tool
