// JSON reader and writer (see json.h).
#include "json.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace zelt_tool {

Json Json::boolean(bool b) {
  Json j;
  j.type_ = Type::boolean;
  j.b_ = b;
  return j;
}
Json Json::number(double d) {
  Json j;
  j.type_ = Type::number;
  j.num_ = d;
  return j;
}
Json Json::string(std::string s) {
  Json j;
  j.type_ = Type::string;
  j.str_ = std::move(s);
  return j;
}
Json Json::array() {
  Json j;
  j.type_ = Type::array;
  return j;
}
Json Json::object() {
  Json j;
  j.type_ = Type::object;
  return j;
}

const Json *Json::find(const std::string &key) const {
  for (const auto &m : obj_) {
    if (m.first == key) return &m.second;
  }
  return nullptr;
}

Json &Json::set(const std::string &key, Json v) {
  for (auto &m : obj_) {
    if (m.first == key) {
      m.second = std::move(v);
      return m.second;
    }
  }
  obj_.emplace_back(key, std::move(v));
  return obj_.back().second;
}

Json &Json::push(Json v) {
  arr_.push_back(std::move(v));
  return arr_.back();
}

namespace {

std::string quote(const std::string &s) {
  std::string o = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        o += "\\\"";
        break;
      case '\\':
        o += "\\\\";
        break;
      case '\n':
        o += "\\n";
        break;
      case '\t':
        o += "\\t";
        break;
      case '\r':
        o += "\\r";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          o += buf;
        } else {
          o += char(c);
        }
    }
  }
  return o + "\"";
}

std::string number_text(double d) {
  if (!std::isfinite(d)) return "null";
  char buf[32];
  if (d == std::floor(d) && std::fabs(d) < 1e15) {
    std::snprintf(buf, sizeof buf, "%.0f", d);
  } else {
    std::snprintf(buf, sizeof buf, "%.17g", d);
  }
  return buf;
}

}  // namespace

std::string Json::dump(int indent) const {
  const std::string pad(size_t(indent) * 2, ' '), pad2(size_t(indent + 1) * 2, ' ');
  switch (type_) {
    case Type::null:
      return "null";
    case Type::boolean:
      return b_ ? "true" : "false";
    case Type::number:
      return number_text(num_);
    case Type::string:
      return quote(str_);
    case Type::array: {
      bool flat = true;
      for (const Json &v : arr_) flat = flat && v.type_ != Type::array && v.type_ != Type::object;
      std::string o = "[";
      for (size_t i = 0; i < arr_.size(); ++i) {
        if (flat) {
          o += (i ? ", " : "") + arr_[i].dump(indent + 1);
        } else {
          o += (i ? ",\n" : "\n") + pad2 + arr_[i].dump(indent + 1);
        }
      }
      if (!flat && !arr_.empty()) o += "\n" + pad;
      return o + "]";
    }
    case Type::object: {
      std::string o = "{";
      for (size_t i = 0; i < obj_.size(); ++i) {
        o += (i ? ",\n" : "\n") + pad2 + quote(obj_[i].first) + ": " +
             obj_[i].second.dump(indent + 1);
      }
      if (!obj_.empty()) o += "\n" + pad;
      return o + "}";
    }
  }
  return "null";
}

namespace {

struct Parser {
  explicit Parser(const std::string &text) : s(text) {}
  const std::string &s;
  size_t i = 0;
  std::string err;

  int line() const {
    int l = 1;
    for (size_t k = 0; k < i && k < s.size(); ++k) l += s[k] == '\n';
    return l;
  }
  bool fail(const std::string &what) {
    if (err.empty()) err = "line " + std::to_string(line()) + ": " + what;
    return false;
  }
  void ws() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  }
  bool lit(const char *w) {
    size_t k = 0;
    while (w[k] && i + k < s.size() && s[i + k] == w[k]) ++k;
    if (w[k]) return false;
    i += k;
    return true;
  }
  bool str(std::string *out) {
    if (s[i] != '"') return fail("expected a string");
    ++i;
    while (i < s.size() && s[i] != '"') {
      char c = s[i++];
      if (c == '\\') {
        if (i >= s.size()) break;
        const char e = s[i++];
        switch (e) {
          case 'n':
            c = '\n';
            break;
          case 't':
            c = '\t';
            break;
          case 'r':
            c = '\r';
            break;
          case 'u': {
            if (i + 4 > s.size()) return fail("bad \\u escape");
            const long v = std::strtol(s.substr(i, 4).c_str(), nullptr, 16);
            i += 4;
            c = v < 0x80 ? char(v) : '?';
            break;
          }
          default:
            c = e;
        }
      }
      *out += c;
    }
    if (i >= s.size()) return fail("unterminated string");
    ++i;
    return true;
  }
  bool value(Json *out, int depth) {
    if (depth > 64) return fail("nested too deeply");
    ws();
    if (i >= s.size()) return fail("unexpected end of text");
    const char c = s[i];
    if (c == '{') {
      ++i;
      *out = Json::object();
      ws();
      if (i < s.size() && s[i] == '}') return ++i, true;
      for (;;) {
        ws();
        std::string key;
        if (i >= s.size() || !str(&key)) return fail("expected a member name");
        ws();
        if (i >= s.size() || s[i] != ':') return fail("expected ':' after \"" + key + "\"");
        ++i;
        Json v;
        if (!value(&v, depth + 1)) return false;
        out->set(key, std::move(v));
        ws();
        if (i < s.size() && s[i] == ',') {
          ++i;
          continue;
        }
        if (i < s.size() && s[i] == '}') return ++i, true;
        return fail("expected ',' or '}'");
      }
    }
    if (c == '[') {
      ++i;
      *out = Json::array();
      ws();
      if (i < s.size() && s[i] == ']') return ++i, true;
      for (;;) {
        Json v;
        if (!value(&v, depth + 1)) return false;
        out->push(std::move(v));
        ws();
        if (i < s.size() && s[i] == ',') {
          ++i;
          continue;
        }
        if (i < s.size() && s[i] == ']') return ++i, true;
        return fail("expected ',' or ']'");
      }
    }
    if (c == '"') {
      std::string v;
      if (!str(&v)) return false;
      *out = Json::string(std::move(v));
      return true;
    }
    if (lit("true")) return *out = Json::boolean(true), true;
    if (lit("false")) return *out = Json::boolean(false), true;
    if (lit("null")) return *out = Json(), true;
    const char *b = s.c_str() + i;
    char *e = nullptr;
    const double d = std::strtod(b, &e);
    if (e == b) return fail(std::string("unexpected character '") + c + "'");
    i += size_t(e - b);
    *out = Json::number(d);
    return true;
  }
};

}  // namespace

bool Json::parse(const std::string &text, Json *out, std::string *error) {
  Parser p(text);
  Json v;
  if (!p.value(&v, 0)) {
    *error = p.err;
    return false;
  }
  p.ws();
  if (p.i != text.size()) {
    p.fail("text after the end of the value");
    *error = p.err;
    return false;
  }
  *out = std::move(v);
  return true;
}

}  // namespace zelt_tool
