// The two ways an ONVIF device checks a user, for the client and the dome
// simulator alike: HTTP digest authentication (RFC 7616: MD5 or SHA-256,
// qop "auth") and the WS-Security UsernameToken with a password digest
// (base64 of SHA-1 over nonce, creation time and password). The hashes,
// base64 and random nonces come from OpenSSL.
//
// Nothing here logs or returns a password; the digests it makes are the
// only form in which a password leaves the process.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace zelt_tool::onvif {

// Raw digests (binary strings) and their lower-case hexadecimal form.
std::string sha1(const std::string &data);
std::string md5_hex(const std::string &data);
std::string sha256_hex(const std::string &data);

std::string base64_encode(const std::string &bytes);
// Nothing for text that is not base64.
std::optional<std::string> base64_decode(const std::string &text);

// `n` bytes from OpenSSL's random generator.
std::string random_bytes(size_t n);

// Constant-time comparison (so that an answer's timing says nothing about
// how much of a digest was right).
bool same_secret(const std::string &a, const std::string &b);

// The name=value pairs of a Digest header ("Digest realm="x", nonce=...").
// Nothing when the header is not a Digest one.
std::optional<std::map<std::string, std::string>> parse_digest_header(const std::string &header);

// The challenge a server sends in WWW-Authenticate.
struct DigestChallenge {
  std::string realm, nonce, opaque;
  std::string algorithm = "MD5";  // "MD5" or "SHA-256"
  bool qop_auth = true;           // the server offers qop="auth"
  bool stale = false;             // the nonce expired; the credentials were right
};
std::optional<DigestChallenge> parse_challenge(const std::string &www_authenticate);
std::string challenge_header(const DigestChallenge &c);

// The Authorization header for one request: `nc` counts the requests made
// with this nonce (1, 2, ...), `cnonce` is the client's nonce.
std::string digest_authorization(const DigestChallenge &c, const std::string &user,
                                 const std::string &password, const std::string &method,
                                 const std::string &uri, uint32_t nc, const std::string &cnonce);

// What a server checks: the response a client sent in its Authorization
// fields (parsed by parse_digest_header), for the password it knows.
bool digest_matches(const std::map<std::string, std::string> &fields, const std::string &password,
                    const std::string &method);

// UTC time as ONVIF writes it, "2024-05-01T12:00:00Z", for a Unix time, and
// back (nothing for other forms).
std::string utc_time_text(int64_t unix_seconds);
std::optional<int64_t> parse_utc_time(const std::string &text);

}  // namespace zelt_tool::onvif
