// The tool's JSON: nlohmann/json values whose object members keep the order
// they were set in, read and written the same way by every command.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace zelt_tool {

using Json = nlohmann::ordered_json;

// Parses text; on failure returns false and sets *error to
// "line N: what is wrong (column M)", or for a number beyond a double's
// range to what is wrong alone.
bool parse_json(const std::string &text, Json *out, std::string *error);

// Text with two-space indentation and a final newline; non-finite numbers
// are written as null and bytes that are not UTF-8 as U+FFFD.
std::string json_text(const Json &j);

// A member that does not pass: its path ("pairs[3].pan", "setup.lens") and
// the rule it breaks; text() is "FIELD: what is wrong".
struct BadField {
  std::string field, what;
  std::string text() const { return field + ": " + what; }
};

// Readers of the members of a request or a file, one message for each rule
// wherever it applies. Each returns true when the value is there and
// right; otherwise the first failure is kept in *bad and it returns false.
class JsonFields {
 public:
  explicit JsonFields(BadField *bad) : bad_(bad) {}

  bool fail(const std::string &path, const std::string &what);
  // An integer in lo..hi (a JSON number with no fraction).
  bool integer(const Json &v, const std::string &path, int64_t lo, int64_t hi, int32_t *out);
  // A number in lo..hi (decimals allowed).
  bool number(const Json &v, const std::string &path, double lo, double hi, double *out);
  // Member `key` of object `o` (its path `path`.`key`); null when absent,
  // which fails when it is required.
  const Json *member(const Json &o, const std::string &path, const char *key, bool required);
  bool object(const Json &v, const std::string &path);
  bool array(const Json &v, const std::string &path, size_t min_n, size_t max_n);
  // Member `key` as [width, height], each in lo..hi; absent keeps w and h
  // (and fails when required).
  bool size(const Json &o, const std::string &path, const char *key, bool required, int64_t lo,
            int64_t hi, int32_t *w, int32_t *h);

  // The words of a range rule: "must be in lo..hi".
  static std::string range(int64_t lo, int64_t hi);
  static std::string type_of(const Json &v);

 private:
  BadField *bad_;
};

}  // namespace zelt_tool
