// The Host header check of our servers (zelt serve and zelt dome-sim): a
// request must name the server as the client reached it. A page that
// reached a loopback server under another name (DNS rebinding: a name of
// the attacker's that resolves to 127.0.0.1) names that name, and is
// refused before anything else looks at the request.
#pragma once

#include <string>
#include <vector>

namespace zelt_tool {

// The names a request may give in its Host header for a server listening
// on address:port: the address (an IPv6 one in brackets), localhost and the
// loopback addresses, each with the port (or without it for port 80); for
// the wildcard addresses (0.0.0.0, ::) any address literal, which no
// rebinding name can be.
class HostCheck {
 public:
  HostCheck(const std::string &address, int port);
  bool allows(const std::string &host) const;

 private:
  std::vector<std::string> names_;
  int port_;
  bool any_literal_;
};

// Whether `addr` is an IPv4 or IPv6 address literal.
bool is_ip_address(const std::string &addr);

}  // namespace zelt_tool
