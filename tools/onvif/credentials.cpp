// Credentials from a file or the environment (conventions in credentials.h).
#include "onvif/credentials.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace zelt_tool::onvif {

namespace {

bool clean(const std::string &s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f || c == '"') return false;
  }
  return true;
}

}  // namespace

bool check_credentials(const Credentials &c, const std::string &from, std::string *error) {
  if (c.user.empty() && c.password.empty()) return true;
  if (c.user.empty()) {
    *error = from + ": a password without a user name";
    return false;
  }
  if (c.password.empty()) {
    *error = from + ": the user has no password";
    return false;
  }
  if (!clean(c.user) || !clean(c.password)) {
    *error = from + ": the user name or the password holds a control character or a double quote";
    return false;
  }
  return true;
}

bool load_credentials(const std::string &file, Credentials *out, std::string *error,
                      std::string *warning) {
  *out = Credentials{};
  if (file.empty()) {
    const char *u = std::getenv(kUserVariable);
    const char *p = std::getenv(kPasswordVariable);
    out->user = u != nullptr ? u : "";
    out->password = p != nullptr ? p : "";
    return check_credentials(*out, std::string(kUserVariable) + "/" + kPasswordVariable, error);
  }
  std::ifstream f(file, std::ios::binary);
  if (!f) {
    *error = file + ": cannot open the credentials file";
    return false;
  }
  struct stat st {};
  if (stat(file.c_str(), &st) == 0 && (st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    *warning = file + ": the credentials file can be read by other users (chmod 600 it)";
  }
  std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (text.size() > 4096) {
    *error = file + ": not a credentials file (longer than 4 KB)";
    return false;
  }
  std::istringstream in(text);
  std::getline(in, out->user);
  std::getline(in, out->password);
  for (std::string *s : {&out->user, &out->password}) {
    if (!s->empty() && s->back() == '\r') s->pop_back();
  }
  if (out->user.empty()) {
    *error = file + ": the first line (the user name) is empty";
    return false;
  }
  return check_credentials(*out, file, error);
}

}  // namespace zelt_tool::onvif
