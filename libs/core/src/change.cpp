// Entity types, change operations and the idempotency record.
#include <array>
#include <brenvolta_core/change.hpp>
#include <utility>

namespace brenvolta_core::change {
namespace {

// The position of a text is the numeric value of its EntityType: "customer" belongs to 0, "job" to
// 2. A new type needs its text at the matching place and a larger array size.
constexpr std::array<std::string_view, 14> entity_type_texts = {
    "customer",        "vehicle",          "job",           "setting",
    "invoice_draft",   "issued_document",  "payment",       "accounting_export",
    "job_calculation", "attachment",       "case_document", "email_message",
    "employee",        "payment_reminder",
};

}  // namespace

std::string_view as_str(EntityType type) {
  return entity_type_texts[static_cast<std::size_t>(type)];
}

// Turns the position found back into the enum value, the reverse of as_str. An unknown text gives
// an empty optional.
std::optional<EntityType> parse_entity_type(std::string_view text) {
  for (std::size_t i = 0; i < entity_type_texts.size(); ++i)
    if (entity_type_texts[i] == text) return static_cast<EntityType>(i);
  return std::nullopt;
}

std::string_view as_str(ChangeOperation operation) {
  return operation == ChangeOperation::upsert ? "upsert" : "delete";
}

std::optional<ChangeOperation> parse_change_operation(std::string_view text) {
  if (text == "upsert") return ChangeOperation::upsert;
  // The enumerator is called remove because delete is a C++ keyword; the text stays "delete".
  if (text == "delete") return ChangeOperation::remove;
  return std::nullopt;
}

// Organization, actor, device and time come from the context, while hash and result are stored as
// passed in.
AppliedOperation AppliedOperation::create(const OperationContext& ctx, OperationId operation_id,
                                          std::string command, std::string request_hash,
                                          std::string result) {
  return AppliedOperation{
      operation_id,      ctx.organization_id, std::move(command), std::move(request_hash),
      std::move(result), ctx.actor_id,        ctx.device_id,      ctx.now};
}

}  // namespace brenvolta_core::change
