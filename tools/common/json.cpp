// Reading and writing the tool's JSON (see json.h).
#include "common/json.h"

#include <cmath>
#include <cstdio>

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

// ------------------------------------------------------------ members

bool JsonFields::fail(const std::string &path, const std::string &what) {
  if (bad_->field.empty()) *bad_ = BadField{path, what};
  return false;
}

std::string JsonFields::range(int64_t lo, int64_t hi) {
  return "must be in " + std::to_string(lo) + ".." + std::to_string(hi);
}

std::string JsonFields::type_of(const Json &v) {
  switch (v.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::string: return "a string";
    case Json::value_t::array: return "an array";
    case Json::value_t::object: return "an object";
    default: return "a number";
  }
}

bool JsonFields::integer(const Json &v, const std::string &path, int64_t lo, int64_t hi,
                         int32_t *out) {
  if (!v.is_number()) return fail(path, "expected an integer, got " + type_of(v));
  const double d = v.get<double>();
  if (!std::isfinite(d) || d != std::floor(d)) return fail(path, "expected an integer");
  if (d < double(lo) || d > double(hi)) return fail(path, range(lo, hi));
  *out = static_cast<int32_t>(d);
  return true;
}

bool JsonFields::number(const Json &v, const std::string &path, double lo, double hi,
                        double *out) {
  if (!v.is_number()) return fail(path, "expected a number, got " + type_of(v));
  const double d = v.get<double>();
  if (!std::isfinite(d) || d < lo || d > hi) {
    char b[64];
    std::snprintf(b, sizeof b, "must be in %g..%g", lo, hi);
    return fail(path, b);
  }
  *out = d;
  return true;
}

const Json *JsonFields::member(const Json &o, const std::string &path, const char *key,
                               bool required) {
  const std::string p = path.empty() ? key : path + "." + key;
  auto it = o.find(key);
  if (it == o.end()) {
    if (required) fail(p, "missing");
    return nullptr;
  }
  return &*it;
}

bool JsonFields::object(const Json &v, const std::string &path) {
  return v.is_object() || fail(path, "expected an object, got " + type_of(v));
}

bool JsonFields::array(const Json &v, const std::string &path, size_t min_n, size_t max_n) {
  if (!v.is_array()) return fail(path, "expected an array, got " + type_of(v));
  if (v.size() < min_n || v.size() > max_n) {
    if (min_n == max_n) return fail(path, "expected " + std::to_string(min_n) + " values");
    if (v.size() < min_n) return fail(path, "expected at least " + std::to_string(min_n));
    return fail(path, "more than " + std::to_string(max_n) + " (the limit)");
  }
  return true;
}

bool JsonFields::size(const Json &o, const std::string &path, const char *key, bool required,
                      int64_t lo, int64_t hi, int32_t *w, int32_t *h) {
  const Json *v = member(o, path, key, required);
  if (v == nullptr) return !required;
  const std::string p = path.empty() ? key : path + "." + key;
  return array(*v, p, 2, 2) && integer((*v)[0], p + "[0]", lo, hi, w) &&
         integer((*v)[1], p + "[1]", lo, hi, h);
}

}  // namespace zelt_tool
