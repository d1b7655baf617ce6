// The tool's JSON: nlohmann/json values whose object members keep the order
// they were set in, read and written the same way by every command.
#pragma once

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

}  // namespace zelt_tool
