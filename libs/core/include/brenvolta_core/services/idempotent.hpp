#pragma once

// The idempotent operation runner. Every change of business data is one named
// operation ("customer.create", "invoice.issue", …) run inside the caller's
// write transaction and keyed by an operation id the caller chose: the first
// run stores its result under the id, a retry with the same request gets that
// stored result back without writing anything, and a different request under
// a known id is refused.
#include <brenvolta_core/ids.hpp>
#include <brenvolta_core/json.hpp>
#include <brenvolta_core/json_canonical.hpp>
#include <brenvolta_core/ports.hpp>
#include <brenvolta_core/record.hpp>
#include <brenvolta_core/result.hpp>
#include <concepts>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace brenvolta_core::services {

// The request hash of an operation: SHA-256 over the UTF-8 bytes of the
// operation name, one 0x00 byte and the request's compact JSON text with
// object keys in ascending byte order at every level, as 64 lower-case hex
// digits. Fails with Error::Serialization when the request cannot be written
// (a text that is no valid UTF-8).
Result<std::string> hash_request(std::string_view operation_name, const nlohmann::json& request);
// The same hash of a request built in declaration order: its keys are sorted
// as it is written, so both forms of one request hash alike.
Result<std::string> hash_ordered_request(std::string_view operation_name,
                                         const nlohmann::ordered_json& request);
// The same hash of a request already in canonical text.
Result<std::string> hash_canonical_request(std::string_view operation_name,
                                           const json::Canonical& request);

// The canonical text of a request object whose members `members(sink)`
// writes into either member sink (json::Writer, json::TreeMembers); should a
// text in it be no valid UTF-8, the error its sorted tree gives, as
// hash_ordered_request gives it.
template <typename Members>
Result<json::Canonical> canonical_request(const Members& members) {
  json::Writer out(json::Writer::Order::sorted);
  out.begin_object();
  members(out);
  out.end_object();
  if (auto text = std::move(out).finish()) return json::Canonical::of_text(std::move(*text));
  nlohmann::ordered_json tree = nlohmann::ordered_json::object();
  json::TreeMembers sink(tree);
  members(sink);
  return fail(json::dump_sorted(tree).error());
}

// A body's result beside the compact JSON text the body already wrote for it
// (the text result_text would give): the text is stored as it stands. A
// replay gives the stored value back with the stored text.
template <typename T>
struct WithText {
  T value;
  std::string text;
};

namespace detail {

template <typename T>
inline constexpr bool kWithText = false;
template <typename T>
inline constexpr bool kWithText<WithText<T>> = true;

// What the applied-operation log says about an operation id.
struct Lookup {
  // The stored result text when the id was applied with the same name, hash
  // and organization; none when the id is new.
  std::optional<std::string> replay;
};

// Looks the id up and compares command, request hash and organization, in
// this order; any difference fails with Error::IdempotencyMismatch naming the
// id. Actor and device are not compared.
Result<Lookup> look_up_operation(ports::IdempotencyLog& log, const OperationContext& ctx,
                                 const OperationId& operation_id, std::string_view operation_name,
                                 const std::string& request_hash);

// Stores the applied operation with its result text.
Result<void> store_operation(ports::IdempotencyLog& log, const OperationContext& ctx,
                             const OperationId& operation_id, std::string_view operation_name,
                             std::string request_hash, std::string result_text);

// The compact JSON text of a result in its own (declaration) order; nothing
// is "null".
template <typename T>
Result<std::string> result_text(const T& value) {
  if constexpr (json::Written<T>) {
    return json::written_text(value);
  } else {
    nlohmann::ordered_json out;
    try {
      out = value;
    } catch (const std::exception& e) {
      return fail(Error::serialization(e.what()));
    }
    return json::dump(out);
  }
}

template <typename Body, typename Tx>
using BodyResult = std::invoke_result_t<Body&, Tx&, const OperationContext&>;

}  // namespace detail

namespace detail {

// idempotent with the request already hashed.
template <typename Tx, typename Body>
BodyResult<Body, Tx> run_once(Tx& tx, const OperationContext& ctx, const OperationId& operation_id,
                              std::string_view operation_name, std::string hash, Body&& body) {
  using Value = typename BodyResult<Body, Tx>::value_type;
  ports::IdempotencyLog& log = tx;

  auto found = BRV_TRY(look_up_operation(log, ctx, operation_id, operation_name, hash));
  if (found.replay) {
    if constexpr (std::is_void_v<Value>) {
      return {};
    } else if constexpr (kWithText<Value>) {
      auto value = BRV_TRY(json::read_text<decltype(Value::value)>(*found.replay));
      return Value{std::move(value), std::move(*found.replay)};
    } else {
      return json::read_text<Value>(*found.replay);
    }
  }

  if constexpr (std::is_void_v<Value>) {
    BRV_TRY(body(tx, ctx));
    BRV_TRY(store_operation(log, ctx, operation_id, operation_name, std::move(hash), "null"));
    return {};
  } else if constexpr (kWithText<Value>) {
    auto value = BRV_TRY(body(tx, ctx));
    BRV_TRY(store_operation(log, ctx, operation_id, operation_name, std::move(hash), value.text));
    return value;
  } else {
    auto value = BRV_TRY(body(tx, ctx));
    auto text = BRV_TRY(result_text(value));
    BRV_TRY(
        store_operation(log, ctx, operation_id, operation_name, std::move(hash), std::move(text)));
    return value;
  }
}

}  // namespace detail

// Runs `body(tx, ctx)` at most once for `operation_id`:
//   1. hashes the request under the operation name (hash_request);
//   2. looks the id up; a stored operation with the same name, hash and
//      organization is replayed: its stored result is read back with the
//      result type's JSON reader (Error::Serialization if it does not read)
//      and returned, and nothing is written; any other stored operation fails
//      with Error::IdempotencyMismatch;
//   3. otherwise runs the body; its error is returned unchanged;
//   4. stores the applied operation with the result's compact JSON text
//      ("null" for a body without value) and returns the body's result.
// Everything happens in the caller's transaction, which must be rolled back
// when an error is returned; the body records its own changes. `tx` must
// implement ports::IdempotencyLog and is handed to the body as it is.
template <typename Tx, typename Body>
requires std::convertible_to<Tx&, ports::IdempotencyLog&> &&
    std::invocable<Body&, Tx&, const OperationContext&>
        detail::BodyResult<Body, Tx> idempotent(Tx& tx, const OperationContext& ctx,
                                                const OperationId& operation_id,
                                                std::string_view operation_name,
                                                const nlohmann::json& request, Body&& body) {
  auto hash = BRV_TRY(hash_request(operation_name, request));
  return detail::run_once(tx, ctx, operation_id, operation_name, std::move(hash),
                          std::forward<Body>(body));
}

// The same with the request in declaration order (hashed with its keys
// sorted), so a request built from a record's own form needs no sorted copy,
// or with the request written in canonical text already. (Deduced, so a
// braced request still means the generic value.)
template <typename Tx, typename Request, typename Body>
requires(std::same_as<Request, nlohmann::ordered_json> || std::same_as<Request, json::Canonical>) &&
    std::convertible_to<Tx&, ports::IdempotencyLog&>&& std::
        invocable<Body&, Tx&, const OperationContext&> detail::BodyResult<Body, Tx> idempotent(
            Tx& tx, const OperationContext& ctx, const OperationId& operation_id,
            std::string_view operation_name, const Request& request, Body&& body) {
  Result<std::string> hash;
  if constexpr (std::same_as<Request, json::Canonical>) {
    hash = hash_canonical_request(operation_name, request);
  } else {
    hash = hash_ordered_request(operation_name, request);
  }
  if (!hash) return fail(std::move(hash).error());
  return detail::run_once(tx, ctx, operation_id, operation_name, std::move(*hash),
                          std::forward<Body>(body));
}

}  // namespace brenvolta_core::services
