// A small JSON value with a reader and a writer: enough for the readable
// description that the tool writes beside a calibration result and reads
// back. Numbers are doubles; object members keep their order.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace zelt_tool {

class Json {
 public:
  enum class Type { null, boolean, number, string, array, object };

  Json() = default;
  static Json boolean(bool b);
  static Json number(double d);
  static Json string(std::string s);
  static Json array();
  static Json object();

  Type type() const { return type_; }
  bool is_number() const { return type_ == Type::number; }
  double as_number() const { return num_; }
  bool as_bool() const { return b_; }
  const std::string &as_string() const { return str_; }
  const std::vector<Json> &items() const { return arr_; }
  const std::vector<std::pair<std::string, Json>> &members() const { return obj_; }

  // Object member by name, or nullptr.
  const Json *find(const std::string &key) const;
  Json &set(const std::string &key, Json v);  // object: add or replace
  Json &push(Json v);                         // array: append

  // Text with two-space indentation; arrays of numbers stay on one line.
  std::string dump(int indent = 0) const;

  // Parses text; on failure returns false and sets *error to
  // "line N: what is wrong".
  static bool parse(const std::string &text, Json *out, std::string *error);

 private:
  Type type_ = Type::null;
  bool b_ = false;
  double num_ = 0;
  std::string str_;
  std::vector<Json> arr_;
  std::vector<std::pair<std::string, Json>> obj_;
};

}  // namespace zelt_tool
