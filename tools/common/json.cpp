// Reading and writing the tool's JSON (see json.h).
#include "common/json.h"

namespace zelt_tool {

bool parse_json(const std::string &text, Json *out, std::string *error) {
  try {
    *out = Json::parse(text);
    return true;
  } catch (const Json::exception &e) {
    // what() is "[json.exception.KIND.N] MESSAGE"; a syntax error's message
    // is "parse error at line L, column C: WHAT", given as "line L: WHAT (column C)".
    std::string what = e.what();
    const size_t close = what.find("] ");
    if (close != std::string::npos) what.erase(0, close + 2);
    const std::string at = "parse error at line ";
    const size_t column = what.find(", column "), colon = what.find(": ");
    if (what.rfind(at, 0) == 0 && column != std::string::npos && colon != std::string::npos &&
        column < colon) {
      what = "line " + what.substr(at.size(), column - at.size()) + ": " +
             what.substr(colon + 2) + " (column " +
             what.substr(column + 9, colon - column - 9) + ")";
    }
    *error = what;
    return false;
  }
}

std::string json_text(const Json &j) {
  return j.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

}  // namespace zelt_tool
