// Payments: the method, recording a new payment and the JSON forms.
#include <brenvolta_core/invoice/payment.hpp>
#include <brenvolta_core/json_read.hpp>
#include <brenvolta_core/json_values.hpp>
#include <brenvolta_core/validation.hpp>

#include "invoice/json_fields.hpp"
#include "record_text.hpp"

namespace brenvolta_core::payment {

namespace {

using invoice::detail::or_null;
using Json = nlohmann::ordered_json;

// as_str() indexes this table with the enum value, so the entries must stand in the numeric order
// of PaymentMethod::Value; parse() and read_json() search it instead.
constexpr json::Variant<PaymentMethod::Value> kMethods[] = {
    {PaymentMethod::Cash, "cash"},
    {PaymentMethod::BankTransfer, "bank_transfer"},
    {PaymentMethod::CardExternal, "card_external"},
    {PaymentMethod::Other, "other"},
};

constexpr std::size_t kMaxReference = 200;
constexpr std::size_t kMaxNote = 2000;

// An absent text is never too long, and a text of exactly the limit still passes.
bool longer_than(const std::optional<std::string>& text, std::size_t limit) {
  return text && record_text::char_count(*text) > limit;
}

}  // namespace

// Compares the whole text with each name exactly as written; "Cash" with a capital finds nothing
// and gives nullopt.
std::optional<PaymentMethod> PaymentMethod::parse(std::string_view text) {
  for (const auto& method : kMethods) {
    if (method.name == text) return PaymentMethod(method.value);
  }
  return std::nullopt;
}

std::string_view PaymentMethod::as_str() const {
  return kMethods[value_].name;
}

// Collects every failed check before returning, so one call reports all faulty fields together,
// and builds the payment only when there are none.
Result<Payment> Payment::record(const OperationContext& ctx, const PaymentInput& input) {
  // Cleaned before the length checks, so the limits apply to the text that is stored.
  auto reference = validation::clean(input.reference);
  auto note = validation::clean(input.note);

  ValidationErrors errors;
  // One cent is the least amount accepted; zero and negative amounts are refused.
  if (input.amount < Money::from_cents(1)) errors.add("amount", "must_be_positive");
  // One day of leeway: with ctx.now on 10 June, a receipt dated 11 June passes and 12 June is
  // refused. When add_days() gives no date, the check is skipped.
  const auto tomorrow = ctx.now.date().add_days(1);
  if (tomorrow && input.received_on > *tomorrow) errors.add("received_on", "in_future");
  if (longer_than(reference, kMaxReference)) errors.add_too_long("reference", kMaxReference);
  if (longer_than(note, kMaxNote)) errors.add_too_long("note", kMaxNote);
  if (!errors.empty()) return fail(Error::validation(std::move(errors)));

  // The organization, actor, device and time come from the context, not the input, and a payment
  // recorded here reverses no other one.
  return Payment{
      .id = PaymentId::new_id(),
      .organization_id = ctx.organization_id,
      .document_id = input.document_id,
      .amount = input.amount,
      .method = input.method,
      .received_on = input.received_on,
      .reference = std::move(reference),
      .note = std::move(note),
      .reverses_payment_id = std::nullopt,
      .recorded_at = ctx.now,
      .recorded_by = ctx.actor_id,
      .device_id = ctx.device_id,
  };
}

void to_json(Json& out, PaymentMethod method) {
  out = std::string(method.as_str());
}

void to_json(Json& out, const PaymentInput& input) {
  out = Json::object();
  out["document_id"] = input.document_id;
  out["amount"] = input.amount;
  to_json(out["method"], input.method);
  out["received_on"] = input.received_on;
  out["reference"] = or_null(input.reference);
  out["note"] = or_null(input.note);
}

// Writes each key even when the optional value behind it is unset. The keys must match those of
// read_json() below.
void to_json(Json& out, const Payment& p) {
  out = Json::object();
  out["id"] = p.id;
  out["organization_id"] = p.organization_id;
  out["document_id"] = p.document_id;
  out["amount"] = p.amount;
  to_json(out["method"], p.method);
  out["received_on"] = p.received_on;
  out["reference"] = or_null(p.reference);
  out["note"] = or_null(p.note);
  out["reverses_payment_id"] = or_null(p.reverses_payment_id);
  out["recorded_at"] = p.recorded_at;
  out["recorded_by"] = p.recorded_by;
  out["device_id"] = p.device_id;
}

Result<void> read_json(const json::Node& in, PaymentMethod& out) {
  // The table is keyed by the inner Value, so it is read into a local first; out changes only once
  // read_enum() has succeeded.
  PaymentMethod::Value value = PaymentMethod::Cash;
  BRV_TRY(json::read_enum(in, kMethods, value));
  out = value;
  return {};
}

Result<void> read_json(const json::Node& in, PaymentInput& out) {
  return json::ObjectReader(in, "PaymentInput")
      .required("document_id", out.document_id)
      .required("amount", out.amount)
      .required("method", out.method)
      .required("received_on", out.received_on)
      .optional("reference", out.reference)
      .optional("note", out.note)
      .finish();
}

Result<void> read_json(const json::Node& in, Payment& out) {
  // Takes a payment as it was written: the checks of record() on amount, date and lengths do not
  // run here.
  return json::ObjectReader(in, "Payment")
      .required("id", out.id)
      .required("organization_id", out.organization_id)
      .required("document_id", out.document_id)
      .required("amount", out.amount)
      .required("method", out.method)
      .required("received_on", out.received_on)
      .optional("reference", out.reference)
      .optional("note", out.note)
      .optional("reverses_payment_id", out.reverses_payment_id)
      .required("recorded_at", out.recorded_at)
      .required("recorded_by", out.recorded_by)
      .required("device_id", out.device_id)
      .finish();
}

}  // namespace brenvolta_core::payment
