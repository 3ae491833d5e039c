#pragma once

// The value types (ids, times, money, decimals) as members of records read
// with the JSON toolkit. Their own readers give the texts; this adds the
// position when the value was read from JSON text.
#include <brenvolta_core/decimal.hpp>
#include <brenvolta_core/ids.hpp>
#include <brenvolta_core/json_read.hpp>
#include <brenvolta_core/money.hpp>
#include <brenvolta_core/time.hpp>

namespace brenvolta_core::json {

namespace detail {
// `in` as the value types' readers take it (an array or object as an empty
// one: they refuse it by its type alone).
nlohmann::json scalar_copy(const Node& in);
// A value type's reading text for `in`, positioned like the toolkit's own.
Error value_error(const Node& in, const std::string& message);
}  // namespace detail

Result<void> read_json(const Node& in, ids::Uuid& out);
Result<void> read_json(const Node& in, time::Timestamp& out);
Result<void> read_json(const Node& in, time::CalendarDate& out);
Result<void> read_json(const Node& in, money::Money& out);
Result<void> read_json(const Node& in, Decimal& out);

template <typename Tag>
Result<void> read_json(const Node& in, ids::Id<Tag>& out) {
  ids::Uuid uuid;
  BRV_TRY(read_json(in, uuid));
  out = ids::Id<Tag>(uuid);
  return {};
}

}  // namespace brenvolta_core::json
