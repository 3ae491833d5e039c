#pragma once

// Decoding one request line of the JSON-lines transport: a JSON object whose
// member "cmd" is the command's name, "args" its argument payload (an empty
// object when absent) and "id" any JSON value, written back unchanged with
// the answer. Members are read as a JSON parser reads an object (any order,
// the last of a repeated name counts, other members are ignored).

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace kestrulan_headless {

struct RequestLine {
  std::string id_text;  // the id's compact JSON text, "null" when absent
  std::string command;
  nlohmann::json args;
};

// A line that is no request: the answer's id text and the rejection text.
struct RequestRefusal {
  std::string id_text;
  std::string reason;
};

// The request of `text`, or its refusal: text nested too deeply (the id is
// then null), "request is not valid JSON", or "request needs a \"cmd\" text".
// The common line of a plain id, a plain name and an argument object is read
// in one pass over its envelope; any other line is parsed as a whole, with
// the same result.
std::expected<RequestLine, RequestRefusal> read_request_line(std::string_view text);

}  // namespace kestrulan_headless
