#pragma once

// Payments: money received against an issued invoice. A payment is written
// once and never changed or deleted; a wrong one is undone by a reversal, a
// second payment with the negated amount that names the payment it reverses.
#include <brenvolta_core/ids.hpp>
#include <brenvolta_core/json_node.hpp>
#include <brenvolta_core/money.hpp>
#include <brenvolta_core/record.hpp>
#include <brenvolta_core/result.hpp>
#include <brenvolta_core/time.hpp>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace brenvolta_core::payment {

// How the money came: "cash", "bank_transfer", "card_external", "other".
class PaymentMethod {
 public:
  enum Value : std::uint8_t { Cash, BankTransfer, CardExternal, Other };

  constexpr PaymentMethod(Value value = Cash) : value_(value) {}
  constexpr operator Value() const { return value_; }

  // Exact match of a text (case-sensitive, no trimming); none otherwise.
  static std::optional<PaymentMethod> parse(std::string_view text);
  std::string_view as_str() const;

 private:
  Value value_;
};

// A payment as the page sends it; Payment::record applies its rules.
struct PaymentInput {
  IssuedDocumentId document_id;
  Money amount;
  PaymentMethod method;
  CalendarDate received_on;
  std::optional<std::string> reference;
  std::optional<std::string> note;

  friend bool operator==(const PaymentInput&, const PaymentInput&) = default;
};

// A stored payment (positive amount, no `reverses_payment_id`) or reversal
// (negative amount naming the payment it reverses).
struct Payment {
  PaymentId id;
  OrganizationId organization_id;
  IssuedDocumentId document_id;
  Money amount;
  PaymentMethod method;
  CalendarDate received_on;
  std::optional<std::string> reference;  // trimmed, at most 200 characters
  std::optional<std::string> note;       // trimmed, at most 2000 characters
  std::optional<PaymentId> reverses_payment_id;
  Timestamp recorded_at;
  ActorId recorded_by;
  DeviceId device_id;

  // A new payment of the context from `input`, or Error::Validation with
  // every failing rule, in this order: amount "must_be_positive" (below one
  // cent), received_on "in_future" (after tomorrow, the UTC date of the
  // context's time), reference "too_long" (above 200 characters after
  // trimming), note "too_long" (above 2000). Reference and note are trimmed
  // and absent when empty; the amount is not compared with anything owed.
  static Result<Payment> record(const OperationContext& ctx, const PaymentInput& input);

  friend bool operator==(const Payment&, const Payment&) = default;
};

// JSON: PaymentMethod is its text; PaymentInput an object of its six keys and
// Payment of its twelve, in declaration order, absent values as null. Both
// read from an object (unknown keys skipped, reference, note and
// reverses_payment_id optional) or from an array of their values.
void to_json(nlohmann::ordered_json& out, PaymentMethod method);
void to_json(nlohmann::ordered_json& out, const PaymentInput& input);
void to_json(nlohmann::ordered_json& out, const Payment& payment);
Result<void> read_json(const json::Node& in, PaymentMethod& out);
Result<void> read_json(const json::Node& in, PaymentInput& out);
Result<void> read_json(const json::Node& in, Payment& out);

}  // namespace brenvolta_core::payment

namespace brenvolta_core {
using payment::Payment;
using payment::PaymentInput;
using payment::PaymentMethod;
}  // namespace brenvolta_core
