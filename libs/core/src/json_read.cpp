// Readers of the standard types, records and enumerations.
#include <fmt/format.h>

#include <brenvolta_core/json_read.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace brenvolta_core::json {

Result<void> read_json(const Node& in, bool& out) {
  if (in.kind() != Kind::boolean) return fail(in.invalid_type("a boolean"));
  out = in.boolean();
  return {};
}

Result<void> read_json(const Node& in, std::string& out) {
  // A node that is not a string leaves through BRV_TRY before the assignment, so out keeps its old
  // text on failure.
  auto text = BRV_TRY(in.string());
  out.assign(text);
  return {};
}

// Whole numbers are accepted as well as fractions. Beyond 2^53 the cast rounds: 9007199254740993
// is stored as 9007199254740992.
Result<void> read_json(const Node& in, double& out) {
  switch (in.kind()) {
    case Kind::floating:
      out = in.floating();
      return {};
    case Kind::integer:
      out = static_cast<double>(in.integer());
      return {};
    case Kind::unsigned_integer:
      out = static_cast<double>(in.unsigned_integer());
      return {};
    default:
      return fail(in.invalid_type("f64"));
  }
}

// Copies the node and everything below it by recursion, one call per nesting level. Containers are
// filled in place, so after a failure out may hold the members read so far.
Result<void> read_json(const Node& in, nlohmann::json& out) {
  switch (in.kind()) {
    case Kind::null:
      out = nullptr;
      break;
    case Kind::boolean:
      out = in.boolean();
      break;
    case Kind::integer:
      out = in.integer();
      break;
    case Kind::unsigned_integer:
      out = in.unsigned_integer();
      break;
    case Kind::floating:
      out = in.floating();
      break;
    case Kind::string:
      out = in.text();
      break;
    case Kind::array:
      out = nlohmann::json::array();
      for (std::size_t i = 0; i < in.size(); ++i) {
        nlohmann::json item;
        BRV_TRY(read_json(in.item(i), item));
        out.push_back(std::move(item));
      }
      break;
    case Kind::object:
      out = nlohmann::json::object();
      for (std::size_t i = 0; i < in.size(); ++i) {
        nlohmann::json member;
        BRV_TRY(read_json(in.value(i), member));
        out[std::string(in.key(i))] = std::move(member);  // a later repeat replaces
      }
      break;
  }
  return {};
}

namespace detail {

// Range check shared by the integer widths. The unsigned branch sets both outputs, the signed
// branch only as_signed, so a caller reads the one that matches is_signed.
Result<void> read_integer(const Node& in, bool is_signed, int bits, std::int64_t& as_signed,
                          std::uint64_t& as_unsigned) {
  std::string expected = fmt::format("{}{}", is_signed ? 'i' : 'u', bits);
  if (in.kind() == Kind::unsigned_integer) {
    std::uint64_t v = in.unsigned_integer();
    // For 8 bits the limit is 127 signed and 255 unsigned. 64 unsigned bits are a case of their
    // own because shifting a 64-bit value by 64 is undefined.
    std::uint64_t max = is_signed
                            ? (std::uint64_t{1} << (bits - 1)) - 1
                            : (bits == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1);
    if (v > max) return fail(in.invalid_value(expected));
    as_unsigned = v;
    as_signed = static_cast<std::int64_t>(v);
    return {};
  }
  // Only the lower bound is tested here, which relies on this kind carrying negative numbers and
  // on the others arriving as unsigned_integer.
  if (in.kind() == Kind::integer) {
    std::int64_t v = in.integer();
    if (!is_signed) return fail(in.invalid_value(expected));
    // For 8 bits this gives -128. At 64 bits negating the shifted value would overflow, hence the
    // constant.
    std::int64_t min = bits == 64 ? INT64_MIN : -(std::int64_t{1} << (bits - 1));
    if (v < min) return fail(in.invalid_value(expected));
    as_signed = v;
    return {};
  }
  return fail(in.invalid_type(expected));
}

}  // namespace detail

Result<void> ObjectReader::finish() {
  if (in_.is_object()) return finish_object();
  // An array matches fields by position alone, so it is accepted only for a record without
  // flattened groups.
  if (in_.is_array() && group_ == 0) return finish_array();
  return fail(in_.invalid_type(fmt::format("struct {}", name_)));
}

// Makes one pass per group, the record's own fields first. Each pass ends with its missing-field
// check, so a missing own field is reported before any error in a flattened part.
Result<void> ObjectReader::finish_object() {
  std::vector<bool> seen(fields_.size(), false);
  for (std::size_t group = 0; group <= group_; ++group) {
    // The record's own fields are read where they stand; a flattened part
    // is read from the collected members, so its messages point at the
    // end of the object.
    Node in = group == 0 ? in_ : in_.pinned_at(in_.end());
    for (std::size_t m = 0; m < in.size(); ++m) {
      std::string_view key = in.key(m);
      std::size_t f = 0;
      while (f < fields_.size() && (fields_[f].group != group || fields_[f].key != key)) ++f;
      // Unknown keys are skipped, and so are keys that belong to another group, which that group's
      // pass picks up.
      if (f == fields_.size()) continue;
      // Tested before the value is read, so a repeat is reported even if its value is also bad.
      if (seen[f]) return fail(in.fail_at(in.key_end(m), fmt::format("duplicate field `{}`", key)));
      seen[f] = true;
      BRV_TRY(fields_[f].read(in.value(m), fields_[f].out));
    }
    for (std::size_t f = 0; f < fields_.size(); ++f) {
      if (fields_[f].group != group || seen[f]) continue;
      if (fields_[f].mode == Mode::required)
        return fail(in.fail_at(in.end(), fmt::format("missing field `{}`", fields_[f].key)));
      // An absent optional field is reset, while a defaulted one keeps what its target already
      // holds.
      if (fields_[f].mode == Mode::optional) fields_[f].reset(fields_[f].out);
    }
  }
  return {};
}

Result<void> ObjectReader::finish_array() {
  std::size_t count = fields_.size();
  for (std::size_t f = 0; f < count; ++f) {
    if (f < in_.size()) {
      BRV_TRY(fields_[f].read(in_.item(f), fields_[f].out));
    } else if (fields_[f].mode != Mode::defaulted) {
      // With three fields and two elements, f is 2 here, which is also the length reported. Unlike
      // in an object, an absent optional field fails too.
      return fail(in_.invalid_length(
          f, fmt::format("struct {} with {} element{}", name_, count, count == 1 ? "" : "s")));
    }
  }
  // Surplus elements are looked at only after the fields have been read, so a bad element within
  // the record is reported first.
  if (in_.size() > count) {
    if (in_.from_text())
      return fail(in_.fail_at(in_.item(count).begin() + 1, "trailing characters"));
    return fail(in_.invalid_length(in_.size(), "fewer elements in array"));
  }
  return {};
}

std::string one_of(const std::vector<std::string_view>& names) {
  if (names.size() == 1) return fmt::format("`{}`", names[0]);
  if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
  std::string out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += fmt::format("`{}`", names[i]);
  }
  return out;
}

// Accepts a bare name or an object whose one key is the name and whose value is null, and returns
// the name's index in names.
Result<std::size_t> read_variant(const Node& in, const std::vector<std::string_view>& names) {
  auto find = [&](std::string_view name, std::size_t at) -> Result<std::size_t> {
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) return i;
    std::string reason =
        names.empty() ? fmt::format("unknown variant `{}`, there are no variants", name)
                      : fmt::format("unknown variant `{}`, expected {}", name, one_of(names));
    return fail(in.fail_at(at, reason));
  };
  if (in.is_string()) return find(in.text(), in.end());
  if (in.is_object()) {
    // A tree not read from text is refused for its size before its key is looked up. For text the
    // first member is examined first, and a second one is reported only after it proves good.
    if (!in.from_text() && in.size() != 1) return fail(in.invalid_value("map with a single key"));
    if (in.size() == 0) return fail(in.fail_at(in.end(), "expected value"));
    auto index = BRV_TRY(find(in.key(0), in.key_end(0)));
    Node unit = in.value(0);
    if (!unit.is_null()) return fail(unit.invalid_type("unit"));
    if (in.size() > 1) return fail(in.fail_at(unit.end(), "expected value"));
    return index;
  }
  if (in.from_text()) return fail(in.fail_at(in.begin() + 1, "expected value"));
  return fail(in.invalid_type("string or map"));
}

// The generic value is handed back only when the whole tree has been read; a partly filled one is
// dropped with the error.
Result<nlohmann::json> parse(std::string_view text) {
  auto tree = BRV_TRY(Tree::parse(text));
  nlohmann::json out;
  BRV_TRY(read_json(tree.root(), out));
  return out;
}

}  // namespace brenvolta_core::json
