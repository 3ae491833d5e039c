// The request hash and the applied-operation steps of the runner.
#include <brenvolta_core/change.hpp>
#include <brenvolta_core/hashing.hpp>
#include <brenvolta_core/services/idempotent.hpp>

namespace brenvolta_core::services {

namespace {

// Turns a request into a hash, and finds or stores operations that were already applied. The
// public hash functions differ only in how they obtain the JSON text; all of them end in
// hash_text, which runs SHA-256 over the name, a zero byte and the text. The zero byte keeps the
// two parts apart, so "ab" with "c" and "a" with "bc" give different bytes. What store_operation
// writes is what a later look-up compares.
Result<std::string> hash_text(std::string_view operation_name, const std::string& text) {
  std::string bytes;
  bytes.reserve(operation_name.size() + 1 + text.size());
  bytes.append(operation_name);
  bytes.push_back('\0');
  bytes.append(text);
  return hashing::sha256_hex(bytes);
}

}  // namespace

Result<std::string> hash_request(std::string_view operation_name, const nlohmann::json& request) {
  auto text = BRV_TRY(json::dump(request));
  return hash_text(operation_name, text);
}

Result<std::string> hash_ordered_request(std::string_view operation_name,
                                         const nlohmann::ordered_json& request) {
  // ordered_json keeps insertion order, so the text is dumped sorted. Otherwise the same fields
  // added in another order would give another hash.
  auto text = BRV_TRY(json::dump_sorted(request));
  return hash_text(operation_name, text);
}

Result<std::string> hash_canonical_request(std::string_view operation_name,
                                           const json::Canonical& request) {
  const auto& text = request.text();
  if (!text) return fail(text.error());
  return hash_text(operation_name, *text);
}

namespace detail {

Result<Lookup> look_up_operation(ports::IdempotencyLog& log, const OperationContext& ctx,
                                 const OperationId& operation_id, std::string_view operation_name,
                                 const std::string& request_hash) {
  auto stored = BRV_TRY(log.find_operation(operation_id));
  // An empty Lookup means that the id has not been recorded yet.
  if (!stored) return Lookup{};
  // Name, hash and organization must all match. Renaming an operation makes repeats of ids stored
  // under the old name fail here.
  if (stored->command != operation_name || stored->request_hash != request_hash ||
      stored->organization_id != ctx.organization_id) {
    return fail(Error::idempotency_mismatch(operation_id.to_string()));
  }
  return Lookup{std::move(stored->result)};
}

Result<void> store_operation(ports::IdempotencyLog& log, const OperationContext& ctx,
                             const OperationId& operation_id, std::string_view operation_name,
                             std::string request_hash, std::string result_text) {
  return log.record_operation(
      AppliedOperation::create(ctx, operation_id, std::string(operation_name),
                               std::move(request_hash), std::move(result_text)));
}

}  // namespace detail
}  // namespace brenvolta_core::services
