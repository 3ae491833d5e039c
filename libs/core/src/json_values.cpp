// The value types' readers over toolkit nodes.
#include <brenvolta_core/json_values.hpp>

namespace brenvolta_core::json {

namespace detail {

// Arrays and objects come back empty whatever they hold, so a value type's reader sees their kind
// but not their contents, and large containers cost no copying.
nlohmann::json scalar_copy(const Node& in) {
  switch (in.kind()) {
    case Kind::null:
      return nullptr;
    case Kind::boolean:
      return in.boolean();
    case Kind::integer:
      return in.integer();
    case Kind::unsigned_integer:
      return in.unsigned_integer();
    case Kind::floating:
      return in.floating();
    case Kind::string:
      return in.text();
    case Kind::array:
      return nlohmann::json::array();
    case Kind::object:
      return nlohmann::json::object();
  }
  return nullptr;
}

// Containers have their error placed at their start; scalars use the node's ordinary error
// position.
Error value_error(const Node& in, const std::string& message) {
  return in.is_array() || in.is_object() ? in.error_at_start(message) : in.error(message);
}

}  // namespace detail

namespace {

// Runs a reader of generic values on a node and ties its message to the node's position. On
// failure out is left untouched.
template <typename T, typename Reader>
Result<void> read_with(const Node& in, T& out, Reader reader) {
  // The copy is a temporary that ends with this statement, so the reader's result must not refer
  // into it.
  auto value = reader(detail::scalar_copy(in));
  if (!value) return fail(detail::value_error(in, value.error()));
  out = *value;
  return {};
}

}  // namespace

Result<void> read_json(const Node& in, ids::Uuid& out) {
  return read_with(in, out, [](const nlohmann::json& v) { return ids::read_uuid(v); });
}
Result<void> read_json(const Node& in, time::Timestamp& out) {
  return read_with(in, out, [](const nlohmann::json& v) { return time::read_timestamp(v); });
}
Result<void> read_json(const Node& in, time::CalendarDate& out) {
  return read_with(in, out, [](const nlohmann::json& v) { return time::read_date(v); });
}
Result<void> read_json(const Node& in, money::Money& out) {
  return read_with(in, out, [](const nlohmann::json& v) { return money::read_money(v); });
}
// A floating node reaches read_decimal as the double from floating(), not as its source digits.
Result<void> read_json(const Node& in, Decimal& out) {
  return read_with(in, out, [](const nlohmann::json& v) { return read_decimal(v); });
}

}  // namespace brenvolta_core::json
