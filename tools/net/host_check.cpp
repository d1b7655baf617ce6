// The Host header check (see host_check.h).
#include "net/host_check.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>

namespace zelt_tool {

namespace {

std::string lower(std::string s) {
  for (char &c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

bool is_ip_address(const std::string &a) {
  in_addr a4;
  in6_addr a6;
  return inet_pton(AF_INET, a.c_str(), &a4) == 1 || inet_pton(AF_INET6, a.c_str(), &a6) == 1;
}

HostCheck::HostCheck(const std::string &address, int port)
    : port_(port), any_literal_(address == "0.0.0.0" || address == "::") {
  const bool v6 = address.find(':') != std::string::npos;
  for (const std::string &n : {v6 ? "[" + address + "]" : address, std::string("localhost"),
                               std::string("127.0.0.1"), std::string("[::1]")}) {
    names_.push_back(lower(n) + ":" + std::to_string(port));
    if (port == 80) names_.push_back(lower(n));
  }
}

bool HostCheck::allows(const std::string &host) const {
  const std::string h = lower(host);
  if (std::find(names_.begin(), names_.end(), h) != names_.end()) return true;
  if (!any_literal_) return false;
  // host:port, [v6]:port, or without the port for port 80.
  std::string addr = h, port;
  if (!h.empty() && h[0] == '[') {
    const size_t close = h.find(']');
    if (close == std::string::npos) return false;
    addr = h.substr(1, close - 1);
    port = h.substr(close + 1);
  } else if (const size_t colon = h.rfind(':'); colon != std::string::npos) {
    addr = h.substr(0, colon);
    port = h.substr(colon);
  }
  const bool port_ok = port == ":" + std::to_string(port_) || (port.empty() && port_ == 80);
  return port_ok && is_ip_address(addr);
}

}  // namespace zelt_tool
