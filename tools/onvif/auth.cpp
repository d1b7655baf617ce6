// Digest authentication, UsernameToken helpers, hashes and base64 on OpenSSL
// (conventions in auth.h).
#include "onvif/auth.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cctype>
#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <vector>

namespace zelt_tool::onvif {

namespace {

std::string digest_raw(const EVP_MD *md, const std::string &data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), out, &len, md, nullptr) != 1) {
    throw std::runtime_error("OpenSSL refused a digest");
  }
  return std::string(reinterpret_cast<const char *>(out), len);
}

std::string hex(const std::string &raw) {
  static const char *d = "0123456789abcdef";
  std::string o;
  o.reserve(raw.size() * 2);
  for (unsigned char c : raw) {
    o += d[c >> 4];
    o += d[c & 15];
  }
  return o;
}

std::string hash_hex(const std::string &algorithm, const std::string &data) {
  return algorithm == "SHA-256" ? sha256_hex(data) : md5_hex(data);
}

std::string lower(std::string s) {
  for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::string sha1(const std::string &data) {
  return digest_raw(EVP_sha1(), data);
}
std::string md5_hex(const std::string &data) {
  return hex(digest_raw(EVP_md5(), data));
}
std::string sha256_hex(const std::string &data) {
  return hex(digest_raw(EVP_sha256(), data));
}

std::string base64_encode(const std::string &bytes) {
  std::vector<unsigned char> out(4 * ((bytes.size() + 2) / 3) + 1);
  const int n = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char *>(bytes.data()),
                                static_cast<int>(bytes.size()));
  return std::string(reinterpret_cast<const char *>(out.data()), size_t(n));
}

std::optional<std::string> base64_decode(const std::string &text) {
  std::string t;
  for (char c : text) {
    if (!std::isspace(static_cast<unsigned char>(c))) t += c;
  }
  if (t.size() % 4 != 0) return std::nullopt;
  if (t.empty()) return std::string();
  std::vector<unsigned char> out(t.size() / 4 * 3 + 1);
  const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char *>(t.data()),
                                static_cast<int>(t.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts the padding as bytes.
  size_t len = size_t(n);
  if (t[t.size() - 1] == '=') --len;
  if (t[t.size() - 2] == '=') --len;
  return std::string(reinterpret_cast<const char *>(out.data()), len);
}

std::string random_bytes(size_t n) {
  std::string s(n, '\0');
  if (n > 0 && RAND_bytes(reinterpret_cast<unsigned char *>(&s[0]), static_cast<int>(n)) != 1) {
    throw std::runtime_error("OpenSSL has no random bytes");
  }
  return s;
}

bool same_secret(const std::string &a, const std::string &b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::optional<std::map<std::string, std::string>> parse_digest_header(const std::string &h) {
  size_t i = 0;
  while (i < h.size() && std::isspace(static_cast<unsigned char>(h[i]))) ++i;
  if (lower(h.substr(i, 6)) != "digest" || (i + 6 < h.size() && !std::isspace(static_cast<unsigned char>(h[i + 6])))) {
    return std::nullopt;
  }
  i += 6;
  std::map<std::string, std::string> f;
  while (i < h.size()) {
    while (i < h.size() && (std::isspace(static_cast<unsigned char>(h[i])) || h[i] == ',')) ++i;
    size_t k = i;
    while (k < h.size() && h[k] != '=' && h[k] != ',') ++k;
    if (k >= h.size() || h[k] != '=') break;
    std::string name = lower(h.substr(i, k - i));
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.pop_back();
    i = k + 1;
    std::string value;
    if (i < h.size() && h[i] == '"') {
      ++i;
      while (i < h.size() && h[i] != '"') {
        if (h[i] == '\\' && i + 1 < h.size()) ++i;
        value += h[i++];
      }
      ++i;  // the closing quote
    } else {
      while (i < h.size() && h[i] != ',') value += h[i++];
      while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) value.pop_back();
    }
    f[name] = value;
  }
  return f;
}

std::optional<DigestChallenge> parse_challenge(const std::string &www) {
  const auto f = parse_digest_header(www);
  if (!f || f->count("nonce") == 0) return std::nullopt;
  DigestChallenge c;
  auto get = [&](const char *k) {
    const auto it = f->find(k);
    return it == f->end() ? std::string() : it->second;
  };
  c.realm = get("realm");
  c.nonce = get("nonce");
  c.opaque = get("opaque");
  const std::string alg = get("algorithm");
  if (!alg.empty()) {
    if (lower(alg) == "md5") {
      c.algorithm = "MD5";
    } else if (lower(alg) == "sha-256") {
      c.algorithm = "SHA-256";
    } else {
      return std::nullopt;  // "-sess" variants and others: not offered by ONVIF devices
    }
  }
  const std::string qop = lower(get("qop"));
  c.qop_auth = qop.find("auth") != std::string::npos;
  c.stale = lower(get("stale")) == "true";
  return c;
}

std::string challenge_header(const DigestChallenge &c) {
  std::string h = "Digest realm=\"" + c.realm + "\", qop=\"auth\", nonce=\"" + c.nonce +
                  "\", algorithm=" + c.algorithm;
  if (!c.opaque.empty()) h += ", opaque=\"" + c.opaque + "\"";
  if (c.stale) h += ", stale=true";
  return h;
}

std::string digest_authorization(const DigestChallenge &c, const std::string &user,
                                 const std::string &password, const std::string &method,
                                 const std::string &uri, uint32_t nc, const std::string &cnonce) {
  const std::string ha1 = hash_hex(c.algorithm, user + ":" + c.realm + ":" + password);
  const std::string ha2 = hash_hex(c.algorithm, method + ":" + uri);
  char ncs[16];
  std::snprintf(ncs, sizeof ncs, "%08x", nc);
  std::string h = "Digest username=\"" + user + "\", realm=\"" + c.realm + "\", nonce=\"" +
                  c.nonce + "\", uri=\"" + uri + "\", algorithm=" + c.algorithm;
  if (c.qop_auth) {
    const std::string resp =
        hash_hex(c.algorithm, ha1 + ":" + c.nonce + ":" + ncs + ":" + cnonce + ":auth:" + ha2);
    h += ", qop=auth, nc=" + std::string(ncs) + ", cnonce=\"" + cnonce + "\", response=\"" + resp +
         "\"";
  } else {
    h += ", response=\"" + hash_hex(c.algorithm, ha1 + ":" + c.nonce + ":" + ha2) + "\"";
  }
  if (!c.opaque.empty()) h += ", opaque=\"" + c.opaque + "\"";
  return h;
}

bool digest_matches(const std::map<std::string, std::string> &f, const std::string &password,
                    const std::string &method) {
  auto get = [&](const char *k) {
    const auto it = f.find(k);
    return it == f.end() ? std::string() : it->second;
  };
  std::string alg = get("algorithm");
  alg = alg.empty() || lower(alg) == "md5" ? "MD5" : lower(alg) == "sha-256" ? "SHA-256" : "";
  if (alg.empty()) return false;
  const std::string ha1 = hash_hex(alg, get("username") + ":" + get("realm") + ":" + password);
  const std::string ha2 = hash_hex(alg, method + ":" + get("uri"));
  std::string want;
  if (lower(get("qop")) == "auth") {
    want = hash_hex(alg, ha1 + ":" + get("nonce") + ":" + get("nc") + ":" + get("cnonce") +
                             ":auth:" + ha2);
  } else {
    want = hash_hex(alg, ha1 + ":" + get("nonce") + ":" + ha2);
  }
  return same_secret(want, lower(get("response")));
}

std::string utc_time_text(int64_t t) {
  const std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char b[32];
  std::strftime(b, sizeof b, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return b;
}

std::optional<int64_t> parse_utc_time(const std::string &text) {
  int y, mo, d, h, mi;
  double s;
  char z = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%lf%c", &y, &mo, &d, &h, &mi, &s, &z) < 6) {
    return std::nullopt;
  }
  if (z != 0 && z != 'Z') return std::nullopt;
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s < 0 || s >= 61) {
    return std::nullopt;
  }
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = static_cast<int>(s);
  return static_cast<int64_t>(timegm(&tm));
}

}  // namespace zelt_tool::onvif
