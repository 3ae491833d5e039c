// The messages of the JSON readers about one value.
#include <fmt/format.h>

#include <brenvolta_core/json_node.hpp>
#include <charconv>
#include <cstdlib>
#include <string>
#include <string_view>

namespace brenvolta_core::json {
namespace {

// A float as the reader names it: plain decimal digits of the shortest text
// that reads back as the same number, never an exponent, with ".0" added
// when it has no fraction (1.0, 12.5, 100000000000000000000.0, 0.0000001).
std::string float_text(double value) {
  char buf[64];
  // Scientific form has one digit before the point, so digits and exponent can be split apart:
  // 12.5 arrives as 1.25e+01.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  if (ec != std::errc()) return "NaN";
  std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  std::string out;
  if (!sci.empty() && sci[0] == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  auto e = sci.find('e');
  if (e == std::string_view::npos) return std::string(sci);  // inf, nan
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits.push_back(c);
  int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
  // For 12.5 the digits are 125 and the exponent is 1, so the point goes after 2 digits.
  int point = exponent + 1;  // digits before the decimal point
  if (point <= 0) {
    // A value below 1: 1e-07 has point -6, so six zeros go between "0." and the digit 1.
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    // No fraction: 1e+20 has one digit and point 21, so twenty zeros follow it before ".0".
    out += digits;
    out.append(static_cast<std::size_t>(point) - digits.size(), '0');
    out += ".0";
  } else {
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

// A text quoted the way the reader's messages quote strings.
std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  // Read as unsigned so that bytes of 0x80 and above do not compare as negative and land among the
  // control characters; UTF-8 sequences pass through unchanged.
  for (unsigned char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7f)
          out += fmt::format("\\u{{{:x}}}", c);
        else
          out.push_back(static_cast<char>(c));
    }
  }
  out += '"';
  return out;
}

}  // namespace

// An object counts its members, repeated keys included; a scalar has size 0.
std::size_t Node::size() const {
  if (kind() == Kind::array) return data_->items.size();
  if (kind() == Kind::object) return data_->members.size();
  return 0;
}

Node Node::item(std::size_t index) const {
  // The index must be below size(), as nothing checks it here. The child carries on the source and
  // the pin, so its errors are placed by the same rules as the parent's.
  return Node(&data_->items[index], source_, pinned_);
}

std::string_view Node::key(std::size_t index) const {
  return data_->members[index].key;
}

Node Node::value(std::size_t index) const {
  return Node(&data_->members[index].value, source_, pinned_);
}

std::size_t Node::key_end(std::size_t index) const {
  return data_->members[index].key_end;
}

Result<std::string_view> Node::string(std::string_view expected) const {
  if (!is_string()) return fail(invalid_type(expected));
  // A view into the tree's own text, valid only as long as the tree keeps that node.
  return std::string_view(data_->text);
}

std::string Node::unexpected() const {
  switch (kind()) {
    case Kind::null:
      return "null";
    case Kind::boolean:
      return boolean() ? "boolean `true`" : "boolean `false`";
    case Kind::integer:
      return fmt::format("integer `{}`", integer());
    case Kind::unsigned_integer:
      return fmt::format("integer `{}`", unsigned_integer());
    case Kind::floating:
      return fmt::format("floating point `{}`", float_text(floating()));
    case Kind::string:
      return "string " + debug_quoted(text());
    case Kind::array:
      return "sequence";
    case Kind::object:
      return "map";
  }
  return "value";
}

Error Node::invalid_type(std::string_view expected) const {
  // A sequence or map is refused where it begins; any other value once read.
  std::size_t at = (is_array() || is_object()) ? begin() : end();
  return fail_at(at, fmt::format("invalid type: {}, expected {}", unexpected(), expected));
}

// For a value whose kind fits but whose content does not; unlike invalid_type(), it points at the
// end even for a sequence or map.
Error Node::invalid_value(std::string_view expected) const {
  return fail_at(end(), fmt::format("invalid value: {}, expected {}", unexpected(), expected));
}

// The length is the one the caller passes, not size().
Error Node::invalid_length(std::size_t length, std::string_view expected) const {
  return fail_at(end(), fmt::format("invalid length {}, expected {}", length, expected));
}

Error Node::error(std::string_view reason) const {
  return fail_at(end(), reason);
}

Error Node::error_at_start(std::string_view reason) const {
  return fail_at(begin(), reason);
}

Error Node::fail_at(std::size_t offset, std::string_view reason) const {
  // Without a text behind the tree there are no lines to count, so the reason stands alone.
  if (!source_->text) return Error::serialization(std::string(reason));
  // A pin overrides the offset chosen by the caller, so errors in nodes that share it all report
  // one position.
  if (pinned_ != no_pin) offset = pinned_;
  return Error::serialization(std::string(reason) + position_suffix(source_->newlines, offset));
}

}  // namespace brenvolta_core::json
