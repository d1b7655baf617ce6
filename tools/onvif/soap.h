// SOAP 1.2 as ONVIF speaks it, shared by the client (onvif/client.h) and the
// dome simulator (domesim/): the namespaces, envelopes with and without a
// WS-Security header, faults, and reading answers with pugixml.
//
// Conventions: elements are found by their local name whatever prefix the
// peer chose (peers differ: "tptz:", "ns2:", a default namespace); text
// written into XML always goes through xml_escape(); numbers are written
// with the C locale's "%.9g"; no DTD or entity beyond XML's five is ever
// expanded (pugixml does not load external entities).
#pragma once

#include <pugixml.hpp>

#include <optional>
#include <string>
#include <vector>

namespace zelt_tool::onvif {

// Namespaces.
inline constexpr const char *kNsEnv = "http://www.w3.org/2003/05/soap-envelope";
inline constexpr const char *kNsDevice = "http://www.onvif.org/ver10/device/wsdl";
inline constexpr const char *kNsMedia = "http://www.onvif.org/ver10/media/wsdl";
inline constexpr const char *kNsPtz = "http://www.onvif.org/ver20/ptz/wsdl";
inline constexpr const char *kNsSchema = "http://www.onvif.org/ver10/schema";
inline constexpr const char *kNsError = "http://www.onvif.org/ver10/error";
inline constexpr const char *kNsWsse =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";
inline constexpr const char *kNsWsu =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";
inline constexpr const char *kPasswordDigest =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0"
    "#PasswordDigest";
inline constexpr const char *kBase64Binary =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-soap-message-security-1.0"
    "#Base64Binary";

// PTZ spaces (the node lists which of them it supports).
inline constexpr const char *kPanTiltPositionGeneric =
    "http://www.onvif.org/ver10/tptz/PanTiltSpaces/PositionGenericSpace";
inline constexpr const char *kPanTiltPositionDegrees =
    "http://www.onvif.org/ver10/tptz/PanTiltSpaces/SphericalPositionSpaceDegrees";
inline constexpr const char *kPanTiltVelocityGeneric =
    "http://www.onvif.org/ver10/tptz/PanTiltSpaces/VelocityGenericSpace";
inline constexpr const char *kPanTiltVelocityDegrees =
    "http://www.onvif.org/ver10/tptz/PanTiltSpaces/VelocitySpaceDegrees";
inline constexpr const char *kPanTiltSpeedGeneric =
    "http://www.onvif.org/ver10/tptz/PanTiltSpaces/GenericSpeedSpace";
inline constexpr const char *kZoomPositionGeneric =
    "http://www.onvif.org/ver10/tptz/ZoomSpaces/PositionGenericSpace";
inline constexpr const char *kZoomPositionMillimetre =
    "http://www.onvif.org/ver10/tptz/ZoomSpaces/PositionSpaceMillimeter";
inline constexpr const char *kZoomVelocityGeneric =
    "http://www.onvif.org/ver10/tptz/ZoomSpaces/VelocityGenericSpace";
inline constexpr const char *kZoomSpeedGeneric =
    "http://www.onvif.org/ver10/tptz/ZoomSpaces/ZoomGenericSpeedSpace";

// Text for an XML element or attribute value.
std::string xml_escape(const std::string &s);
// A double as XML wants it ("%.9g", never a locale's comma; non-finite: 0).
std::string xml_number(double v);

// A WS-Security UsernameToken header (PasswordDigest) for the user; the
// caller supplies the nonce bytes and the Created time ("2024-05-01T12:00:00Z").
std::string username_token_header(const std::string &user, const std::string &password,
                                  const std::string &nonce, const std::string &created);

// A whole request or answer: the envelope with the ONVIF prefixes declared
// (tds, trt, tptz, tt, ter), `header` (may be empty) and `body` inside.
std::string envelope(const std::string &header, const std::string &body);

// A SOAP fault answer: code "env:Sender" or "env:Receiver", subcodes such as
// "ter:InvalidArgVal" then "ter:NoProfile" (outermost first), and a reason.
std::string fault_envelope(const std::string &code, const std::vector<std::string> &subcodes,
                           const std::string &reason);

// ---------------------------------------------------------------- reading

// The local part of an element name ("tt:PanTilt" -> "PanTilt").
const char *local_name(const pugi::xml_node &n);
// The first child element with that local name (an empty node when none).
pugi::xml_node child(const pugi::xml_node &n, const char *local);
// All child elements with that local name.
std::vector<pugi::xml_node> children(const pugi::xml_node &n, const char *local);
// Follows a path of local names separated by '/': "PTZStatus/Position/PanTilt".
pugi::xml_node path(const pugi::xml_node &n, const std::string &p);
// The trimmed text of a child (empty when missing).
std::string child_text(const pugi::xml_node &n, const char *local);
// A number from an attribute or a child's text; nothing when missing or not
// a finite number.
std::optional<double> attr_number(const pugi::xml_node &n, const char *attr);
std::optional<double> text_number(const pugi::xml_node &n, const char *local);

// A parsed envelope: its Header and the first element of its Body.
struct Envelope {
  pugi::xml_document doc;
  pugi::xml_node header;
  pugi::xml_node body;  // the operation's element (request or answer) or the Fault
};
// Parses text as an envelope; false with *error on a malformed document or
// one without an Envelope and a Body.
bool parse_envelope(const std::string &text, Envelope *out, std::string *error);

// What a fault says: its subcodes joined outermost first, and the reason.
struct FaultInfo {
  std::string code;     // "env:Sender" or "env:Receiver" as the peer wrote it
  std::string subcode;  // "ter:InvalidArgVal/ter:NoProfile"; empty when none given
  std::string reason;
};
// The fault of an envelope whose body is a Fault; nothing otherwise.
std::optional<FaultInfo> read_fault(const Envelope &e);

// An xs:duration of seconds ("PT1S", "PT0.5S", "PT1M2.5S"; nothing for other
// forms or a negative value), and back (the shortest "PTnS").
std::optional<double> parse_duration(const std::string &s);
std::string format_duration(double seconds);

}  // namespace zelt_tool::onvif
