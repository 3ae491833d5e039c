#pragma once

// How far an issued document has been paid. Computed on demand from the
// document's gross total, the sum of its payments and whether it was
// cancelled; never stored.
#include <brenvolta_core/money.hpp>
#include <brenvolta_core/result.hpp>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

namespace brenvolta_core::invoice::document {

// The settlement state of a balance; written as its text, never read.
enum class PaymentState : std::uint8_t { open, partially_paid, paid, overpaid, cancelled };

// "open", "partially_paid", "paid", "overpaid", "cancelled".
std::string_view as_str(PaymentState state);

struct Balance {
  Money gross;        // as passed in
  Money paid;         // as passed in: payments with reversals counted negative
  Money outstanding;  // gross - paid; 0 when cancelled
  PaymentState state = PaymentState::open;

  // A cancelled document is "cancelled" with outstanding 0 (no subtraction,
  // so this never fails). Otherwise outstanding = gross - paid (Error::Rule
  // "amount_out_of_range" on overflow) and the state is, tested in this
  // order: open when paid is 0, partially_paid when outstanding > 0, paid
  // when it is 0, overpaid below 0.
  static Result<Balance> compute(Money gross, Money paid, bool cancelled);

  friend bool operator==(const Balance&, const Balance&) = default;
};

// JSON: {"gross", "paid", "outstanding", "state"}, amounts in cents.
void to_json(nlohmann::ordered_json& out, PaymentState state);
void to_json(nlohmann::ordered_json& out, const Balance& balance);

}  // namespace brenvolta_core::invoice::document

namespace brenvolta_core::invoice {
using document::Balance;
using document::PaymentState;
}  // namespace brenvolta_core::invoice
