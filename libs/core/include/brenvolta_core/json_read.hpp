#pragma once

#include <brenvolta_core/json_node.hpp>
#include <brenvolta_core/result.hpp>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Readers of JSON forms. Every readable type T has one overload
//   Result<void> read_json(const json::Node& in, T& out);
// found by argument-dependent lookup (declare it in T's namespace, or in
// brenvolta_core::json). Records build theirs with ObjectReader, enumerations
// with read_enum. Failures are Error::Serialization with the reader's text.
namespace brenvolta_core::json {

// ---- Values of the standard types ------------------------------------------

// A JSON boolean ("a boolean").
Result<void> read_json(const Node& in, bool& out);
// A JSON string ("a string").
Result<void> read_json(const Node& in, std::string& out);
// Any JSON number ("f64").
Result<void> read_json(const Node& in, double& out);
// Any JSON value; of a key repeated in text the last occurrence is kept.
Result<void> read_json(const Node& in, nlohmann::json& out);

namespace detail {
// "invalid value"/"invalid type" checks of an integer of `bits` bits;
// gives the value as 128-bit-free pieces through the out-parameters.
Result<void> read_integer(const Node& in, bool is_signed, int bits, std::int64_t& as_signed,
                          std::uint64_t& as_unsigned);
}  // namespace detail

// A JSON integer within T's range; the expectation names T as "u32", "i64" ….
template <std::integral T>
requires(!std::same_as<T, bool>) Result<void> read_json(const Node& in, T& out) {
  std::int64_t s = 0;
  std::uint64_t u = 0;
  BRV_TRY(detail::read_integer(in, std::is_signed_v<T>,
                               std::numeric_limits<T>::digits + (std::is_signed_v<T> ? 1 : 0), s,
                               u));
  out = std::is_signed_v<T> ? static_cast<T>(s) : static_cast<T>(u);
  return {};
}

// null reads as none, anything else as T.
template <typename T>
Result<void> read_json(const Node& in, std::optional<T>& out) {
  if (in.is_null()) {
    out.reset();
    return {};
  }
  T value{};
  BRV_TRY(read_json(in, value));
  out = std::move(value);
  return {};
}

// A JSON array of T ("a sequence").
template <typename T>
Result<void> read_json(const Node& in, std::vector<T>& out) {
  if (!in.is_array()) return fail(in.invalid_type("a sequence"));
  out.clear();
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    T value{};
    BRV_TRY(read_json(in.item(i), value));
    out.push_back(std::move(value));
  }
  return {};
}

// ---- Records ----------------------------------------------------------------

// Reads one record the way every record of the system is read:
//   - from an object: members in the order met, unknown keys skipped, a key
//     repeated in text refused with "duplicate field `{}`", and after the
//     last member the first missing required field (declaration order)
//     reported as "missing field `{}`";
//   - from an array of the field values in declaration order (records
//     without flattened parts only): too few give "invalid length {n},
//     expected struct {name} with {count} elements", too many "trailing
//     characters" (text) or "invalid length {n}, expected fewer elements in
//     array" (parsed value);
//   - anything else: "invalid type: {}, expected struct {name}".
// Usage:
//   BRV_TRY(json::ObjectReader(in, "TaxCode")
//               .required("code", out.code)
//               .optional("invoice_note", out.invoice_note)
//               .finish());
// `out` fields must start with their default values. A record with
// flattened parts (e.g. RecordMeta) calls flatten() before the fields of each
// part: the fields before it are read first, then each part in turn, and
// such a record is read from an object only.
class ObjectReader {
 public:
  ObjectReader(const Node& in, std::string_view name) : in_(in), name_(name) {}

  // A required field: a missing key fails with "missing field `{}`".
  template <typename T>
  ObjectReader& required(std::string_view key, T& out) {
    fields_.push_back({key, &out, &read_into<T>, nullptr, Mode::required, group_});
    return *this;
  }
  // An optional field: a missing key or null gives none. In the array form
  // its position must be present (null for none).
  template <typename T>
  ObjectReader& optional(std::string_view key, std::optional<T>& out) {
    fields_.push_back({key, &out, &read_into<std::optional<T>>, &reset<T>, Mode::optional, group_});
    return *this;
  }
  // A field with a default: a missing key, or a missing position at the end
  // of the array form, keeps `out` as it is.
  template <typename T>
  ObjectReader& defaulted(std::string_view key, T& out) {
    fields_.push_back({key, &out, &read_into<T>, nullptr, Mode::defaulted, group_});
    return *this;
  }
  // Starts the fields of the next flattened part.
  ObjectReader& flatten() {
    ++group_;
    return *this;
  }

  // Reads the fields bound above.
  Result<void> finish();

 private:
  enum class Mode : std::uint8_t { required, optional, defaulted };
  struct Field {
    std::string_view key;
    void* out;
    Result<void> (*read)(const Node&, void*);
    void (*reset)(void*);
    Mode mode;
    std::size_t group;
  };
  template <typename T>
  static Result<void> read_into(const Node& in, void* out) {
    return read_json(in, *static_cast<T*>(out));
  }
  template <typename T>
  static void reset(void* out) {
    static_cast<std::optional<T>*>(out)->reset();
  }
  Result<void> finish_object();
  Result<void> finish_array();

  Node in_;
  std::string_view name_;
  std::vector<Field> fields_;
  std::size_t group_ = 0;
};

// ---- Enumerations -------------------------------------------------------------

// Reads a value of an enumeration without payload: a JSON string naming it,
// or a one-key object {"name": null}. Gives the index of the name in `names`
// (declaration order). Unknown names fail with "unknown variant `{}`,
// expected {}" listing `names`; other JSON types fail with "invalid type: …,
// expected string or map" (parsed value) or "expected value" (text).
Result<std::size_t> read_variant(const Node& in, const std::vector<std::string_view>& names);

// One value of an enumeration and its JSON name.
template <typename E>
struct Variant {
  E value;
  std::string_view name;
};

// read_variant over a table of an enumeration's values in declaration order.
template <typename E, std::size_t N>
Result<void> read_enum(const Node& in, const Variant<E> (&table)[N], E& out) {
  std::vector<std::string_view> names;
  names.reserve(N);
  for (const auto& v : table) names.push_back(v.name);
  auto index = BRV_TRY(read_variant(in, names));
  out = table[index].value;
  return {};
}

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`": the expectation of a name list.
std::string one_of(const std::vector<std::string_view>& names);

// ---- Entry points -------------------------------------------------------------

// Parses JSON text into a generic value (of a repeated key the last wins).
Result<nlohmann::json> parse(std::string_view text);

// Refuses text whose arrays and objects nest more than `limit` levels deep,
// with the reader's message "recursion limit exceeded at line L column C"
// (the position of the first bracket past the limit). Looks only at the
// brackets outside strings, builds nothing and does not recurse, so it can
// guard outside text before anything walks the parsed value recursively.
Result<void> check_nesting(std::string_view text, std::size_t limit);

// Reads T from JSON text (stored results, JSON columns): repeated keys are
// refused and messages end with " at line L column C".
template <typename T>
Result<T> read_text(std::string_view text) {
  auto tree = BRV_TRY(Tree::parse(text));
  T out{};
  BRV_TRY(read_json(tree.root(), out));
  return out;
}

// Reads T from an already parsed value (command arguments, settings documents).
template <typename T>
Result<T> read_value(const nlohmann::json& value) {
  auto tree = BRV_TRY(Tree::of(value));
  T out{};
  BRV_TRY(read_json(tree.root(), out));
  return out;
}

}  // namespace brenvolta_core::json
