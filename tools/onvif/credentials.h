// A dome's user name and password, for the client and for the simulator's
// one user. They come from the environment (ZELT_ONVIF_USER and
// ZELT_ONVIF_PASSWORD) or from a file of two lines, the user name then the
// password; never from the command line, so that they show up in no process
// list, shell history or log.
#pragma once

#include <string>

namespace zelt_tool::onvif {

inline constexpr const char *kUserVariable = "ZELT_ONVIF_USER";
inline constexpr const char *kPasswordVariable = "ZELT_ONVIF_PASSWORD";

struct Credentials {
  std::string user;
  std::string password;
  bool empty() const { return user.empty(); }
};

// From `file` when it is not empty, else from the environment (none there:
// empty credentials, true). False with *error for an unreadable file, a
// file without a user line, a user without a password, or a name or
// password with a control character or a double quote (they would end up
// inside a header). *warning is set when the file can be read by others.
bool load_credentials(const std::string &file, Credentials *out, std::string *error,
                      std::string *warning);

// The rules of load_credentials for credentials from elsewhere (a form of
// the workbench): a password needs a user and a user a password, neither
// holds a control character or a double quote. `from` names the source in
// *error, which never holds the values.
bool check_credentials(const Credentials &c, const std::string &from, std::string *error);

}  // namespace zelt_tool::onvif
