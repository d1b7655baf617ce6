// SOAP envelopes, faults and the reading helpers (conventions in soap.h).
#include "onvif/soap.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "onvif/auth.h"

namespace zelt_tool::onvif {

std::string xml_escape(const std::string &s) {
  std::string o;
  o.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': o += "&amp;"; break;
      case '<': o += "&lt;"; break;
      case '>': o += "&gt;"; break;
      case '"': o += "&quot;"; break;
      case '\'': o += "&apos;"; break;
      default:
        // Control characters other than tab and line breaks cannot stand in
        // XML 1.0 at all.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r') {
          o += ' ';
        } else {
          o += c;
        }
    }
  }
  return o;
}

std::string xml_number(double v) {
  if (!std::isfinite(v)) v = 0;
  char b[40];
  std::snprintf(b, sizeof b, "%.9g", v);
  // snprintf follows LC_NUMERIC; the tool never changes it, but a comma
  // would make the number unreadable to every peer.
  for (char *p = b; *p; ++p) {
    if (*p == ',') *p = '.';
  }
  return b;
}

std::string username_token_header(const std::string &user, const std::string &password,
                                   const std::string &nonce, const std::string &created) {
  const std::string digest = base64_encode(sha1(nonce + created + password));
  return std::string("<wsse:Security env:mustUnderstand=\"true\" xmlns:wsse=\"") + kNsWsse +
         "\" xmlns:wsu=\"" + kNsWsu + "\"><wsse:UsernameToken><wsse:Username>" +
         xml_escape(user) + "</wsse:Username><wsse:Password Type=\"" + kPasswordDigest + "\">" +
         digest + "</wsse:Password><wsse:Nonce EncodingType=\"" + kBase64Binary + "\">" +
         base64_encode(nonce) + "</wsse:Nonce><wsu:Created>" + xml_escape(created) +
         "</wsu:Created></wsse:UsernameToken></wsse:Security>";
}

std::string envelope(const std::string &header, const std::string &body) {
  std::string e = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<env:Envelope xmlns:env=\"") +
                  kNsEnv + "\" xmlns:tds=\"" + kNsDevice + "\" xmlns:trt=\"" + kNsMedia +
                  "\" xmlns:tptz=\"" + kNsPtz + "\" xmlns:tt=\"" + kNsSchema + "\" xmlns:ter=\"" +
                  kNsError + "\">";
  if (!header.empty()) e += "<env:Header>" + header + "</env:Header>";
  e += "<env:Body>" + body + "</env:Body></env:Envelope>\n";
  return e;
}

std::string fault_envelope(const std::string &code, const std::vector<std::string> &subcodes,
                           const std::string &reason) {
  // Subcodes nest: the first is the outermost.
  std::string sub;
  for (auto it = subcodes.rbegin(); it != subcodes.rend(); ++it) {
    sub = "<env:Subcode><env:Value>" + xml_escape(*it) + "</env:Value>" + sub + "</env:Subcode>";
  }
  return envelope("", "<env:Fault><env:Code><env:Value>" + xml_escape(code) + "</env:Value>" + sub +
                          "</env:Code><env:Reason><env:Text xml:lang=\"en\">" +
                          xml_escape(reason) + "</env:Text></env:Reason></env:Fault>");
}

// ---------------------------------------------------------------- reading

const char *local_name(const pugi::xml_node &n) {
  const char *name = n.name();
  const char *colon = std::strrchr(name, ':');
  return colon != nullptr ? colon + 1 : name;
}

pugi::xml_node child(const pugi::xml_node &n, const char *local) {
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element && std::strcmp(local_name(c), local) == 0) return c;
  }
  return {};
}

std::vector<pugi::xml_node> children(const pugi::xml_node &n, const char *local) {
  std::vector<pugi::xml_node> out;
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element && std::strcmp(local_name(c), local) == 0) out.push_back(c);
  }
  return out;
}

pugi::xml_node path(const pugi::xml_node &n, const std::string &p) {
  pugi::xml_node cur = n;
  size_t start = 0;
  while (cur && start <= p.size()) {
    const size_t slash = p.find('/', start);
    const std::string part = p.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    cur = child(cur, part.c_str());
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return cur;
}

namespace {

std::string trim(const std::string &s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

std::optional<double> number(const std::string &text) {
  const std::string t = trim(text);
  if (t.empty()) return std::nullopt;
  char *end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  if (end == t.c_str() || *end != '\0' || !std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace

std::string child_text(const pugi::xml_node &n, const char *local) {
  return trim(child(n, local).text().get());
}

std::optional<double> attr_number(const pugi::xml_node &n, const char *attr) {
  const pugi::xml_attribute a = n.attribute(attr);
  if (!a) return std::nullopt;
  return number(a.value());
}

std::optional<double> text_number(const pugi::xml_node &n, const char *local) {
  const pugi::xml_node c = child(n, local);
  if (!c) return std::nullopt;
  return number(c.text().get());
}

bool parse_envelope(const std::string &text, Envelope *out, std::string *error) {
  // Default options: no DOCTYPE processing beyond skipping it, only XML's
  // own entities.
  const pugi::xml_parse_result r = out->doc.load_buffer(text.data(), text.size());
  if (!r) {
    *error = std::string("not XML: ") + r.description() + " at byte " + std::to_string(r.offset);
    return false;
  }
  const pugi::xml_node env = out->doc.document_element();
  if (std::strcmp(local_name(env), "Envelope") != 0) {
    *error = "not a SOAP envelope";
    return false;
  }
  out->header = child(env, "Header");
  const pugi::xml_node body = child(env, "Body");
  if (!body) {
    *error = "a SOAP envelope without a Body";
    return false;
  }
  out->body = pugi::xml_node();
  for (pugi::xml_node c = body.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element) {
      out->body = c;
      break;
    }
  }
  if (!out->body) {
    *error = "an empty SOAP Body";
    return false;
  }
  return true;
}

std::optional<FaultInfo> read_fault(const Envelope &e) {
  if (std::strcmp(local_name(e.body), "Fault") != 0) return std::nullopt;
  FaultInfo f;
  pugi::xml_node code = child(e.body, "Code");
  f.code = child_text(code, "Value");
  for (pugi::xml_node sub = child(code, "Subcode"); sub; sub = child(sub, "Subcode")) {
    const std::string v = child_text(sub, "Value");
    if (v.empty()) continue;
    if (!f.subcode.empty()) f.subcode += "/";
    f.subcode += v;
  }
  f.reason = trim(child(child(e.body, "Reason"), "Text").text().get());
  // SOAP 1.1 faults (some older firmware): faultcode and faultstring.
  if (f.code.empty()) f.code = child_text(e.body, "faultcode");
  if (f.reason.empty()) f.reason = child_text(e.body, "faultstring");
  return f;
}

std::optional<double> parse_duration(const std::string &text) {
  const std::string s = trim(text);
  if (s.size() < 3 || s[0] != 'P') return std::nullopt;
  size_t i = 1;
  bool in_time = false, any = false;
  double total = 0;
  while (i < s.size()) {
    if (s[i] == 'T') {
      if (in_time) return std::nullopt;
      in_time = true;
      ++i;
      continue;
    }
    const char *start = s.c_str() + i;
    char *end = nullptr;
    const double v = std::strtod(start, &end);
    if (end == start || *end == '\0' || !std::isfinite(v) || v < 0) return std::nullopt;
    const char unit = *end;
    i = size_t(end - s.c_str()) + 1;
    if (!in_time && unit == 'D') {
      total += v * 86400;
    } else if (in_time && unit == 'H') {
      total += v * 3600;
    } else if (in_time && unit == 'M') {
      total += v * 60;
    } else if (in_time && unit == 'S') {
      total += v;
    } else {
      return std::nullopt;  // years and months have no fixed length
    }
    any = true;
  }
  if (!any) return std::nullopt;
  return total;
}

std::string format_duration(double seconds) {
  if (!(seconds > 0)) seconds = 0;
  char b[48];
  std::snprintf(b, sizeof b, "PT%.3fS", seconds);
  // Drop trailing zeros of the fraction: PT1.500S -> PT1.5S, PT2.000S -> PT2S.
  std::string s = b;
  const size_t dot = s.find('.');
  size_t end = s.size() - 1;  // the 'S'
  size_t last = end;
  while (last > dot + 1 && s[last - 1] == '0') --last;
  if (last == dot + 1) last = dot;
  return s.substr(0, last) + "S";
}

}  // namespace zelt_tool::onvif
