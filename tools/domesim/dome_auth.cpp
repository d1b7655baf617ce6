// The dome simulator's authentication: WS-UsernameToken (PasswordDigest,
// fresh and not replayed) and HTTP digest (its own nonces, counts that only
// grow). What is accepted: domesim.h.
#include <cstdlib>

#include "domesim/dome_impl.h"
#include "onvif/auth.h"

namespace zelt_tool {

using namespace onvif;

namespace {

constexpr double kFreshSeconds = 300;  // UsernameToken creation times and digest nonces
constexpr size_t kMaxNonces = 4096;
constexpr const char *kRealm = "zelt dome-sim";

void set_reply(HttpAnswer *res, const SoapReply &r) {
  res->status = r.status;
  res->body = r.body;
  res->headers.emplace_back("Content-Type", "application/soap+xml; charset=utf-8");
}

void refuse_token(HttpAnswer *res, const std::string &why) {
  set_reply(res, dome_fault(400, "env:Sender", {"ter:NotAuthorized"}, why));
}

// A UsernameToken: the user, a password digest over a nonce not seen in the
// freshness window and a creation time within it. Lock held.
bool token_ok(DomeSim::Impl &d, const pugi::xml_node &tok, std::string *why) {
  const pugi::xml_node pw = child(tok, "Password");
  const std::string type = pw.attribute("Type").value();
  const auto nonce = base64_decode(child_text(tok, "Nonce"));
  const std::string created = child_text(tok, "Created");
  const auto when = parse_utc_time(created);
  const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch()).count();
  *why = "the UsernameToken is not valid";
  if (type != kPasswordDigest) {
    *why = "only PasswordDigest UsernameTokens are accepted";
    return false;
  }
  if (!nonce || nonce->empty() || !when || std::llabs(*when - now) > int64_t(kFreshSeconds)) {
    if (when && std::llabs(*when - now) > int64_t(kFreshSeconds)) *why = "the UsernameToken is stale";
    return false;
  }
  const std::string want = base64_encode(sha1(*nonce + created + d.opt.user.password));
  if (child_text(tok, "Username") != d.opt.user.user || !same_secret(want, child_text(tok, "Password"))) {
    return false;
  }
  const double t = d.now();
  while (!d.token_order.empty() &&
         (t - d.token_order.front().first > 2 * kFreshSeconds || d.token_order.size() >= kMaxNonces)) {
    d.token_seen.erase(d.token_order.front().second);
    d.token_order.pop_front();
  }
  if (!d.token_seen.insert(*nonce + created).second) {
    *why = "the UsernameToken was used before";
    return false;
  }
  d.token_order.emplace_back(t, *nonce + created);
  return true;
}

std::string new_nonce(DomeSim::Impl &d) {
  const double t = d.now();
  for (auto it = d.nonces.begin(); it != d.nonces.end();) {
    it = t - it->second.born > kFreshSeconds ? d.nonces.erase(it) : std::next(it);
  }
  while (d.nonces.size() >= kMaxNonces) {
    auto oldest = d.nonces.begin();
    for (auto it = d.nonces.begin(); it != d.nonces.end(); ++it) {
      if (it->second.born < oldest->second.born) oldest = it;
    }
    d.nonces.erase(oldest);
  }
  const std::string n = md5_hex(random_bytes(16));
  d.nonces[n] = {t, 0};
  return n;
}

enum class Digest { ok, stale, refused };

// An Authorization header's digest: our user and realm, the request's own
// path, one of our nonces with a growing count. Lock held.
Digest digest_ok(DomeSim::Impl &d, const HttpRequest &req,
                 const std::map<std::string, std::string> &f) {
  auto get = [&](const char *k) {
    const auto it = f.find(k);
    return it == f.end() ? std::string() : it->second;
  };
  if (get("username") != d.opt.user.user || get("realm") != kRealm || get("uri") != req.target) {
    return Digest::refused;
  }
  const auto n = d.nonces.find(get("nonce"));
  if (n == d.nonces.end() || d.now() - n->second.born > kFreshSeconds) return Digest::stale;
  const std::string ncs = get("nc");
  char *end = nullptr;
  const unsigned long nc = ncs.empty() ? 0 : std::strtoul(ncs.c_str(), &end, 16);
  if (get("qop") == "auth" && (ncs.empty() || *end != '\0' || nc <= n->second.nc)) {
    return Digest::refused;
  }
  if (!digest_matches(f, d.opt.user.password, req.method)) return Digest::refused;
  n->second.nc = static_cast<uint32_t>(nc);
  return Digest::ok;
}

}  // namespace

bool dome_authorised(DomeSim::Impl &d, const HttpRequest &req, const Envelope *env,
                     HttpAnswer *res) {
  if (d.opt.user.empty()) return true;
  std::lock_guard<std::mutex> lock(d.mu);
  const pugi::xml_node tok = env != nullptr ? path(env->header, "Security/UsernameToken") : pugi::xml_node();
  if (tok && d.opt.auth != DomeAuth::digest) {
    std::string why;
    if (token_ok(d, tok, &why)) return true;
    refuse_token(res, why);
    return false;
  }
  bool stale = false;
  if (d.opt.auth != DomeAuth::token) {
    const std::string *auth = req.header("authorization");
    if (const auto f = parse_digest_header(auth != nullptr ? *auth : std::string())) {
      const Digest v = digest_ok(d, req, *f);
      if (v == Digest::ok) return true;
      stale = v == Digest::stale;
    }
    DigestChallenge c;
    c.realm = kRealm;
    c.nonce = new_nonce(d);
    c.stale = stale;
    res->headers.emplace_back("WWW-Authenticate", challenge_header(c));
    set_reply(res, dome_fault(401, "env:Sender", {"ter:NotAuthorized"}, "authentication needed"));
    return false;
  }
  refuse_token(res, "a UsernameToken is needed");
  return false;
}

}  // namespace zelt_tool
