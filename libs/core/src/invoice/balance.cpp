// The balance of an issued document.
#include <brenvolta_core/invoice/balance.hpp>

namespace brenvolta_core::invoice::document {

std::string_view as_str(PaymentState state) {
  switch (state) {
    case PaymentState::open:
      return "open";
    case PaymentState::partially_paid:
      return "partially_paid";
    case PaymentState::paid:
      return "paid";
    case PaymentState::overpaid:
      return "overpaid";
    case PaymentState::cancelled:
      return "cancelled";
  }
  // Reached only by a value outside the enumerators; the switch has no default, so compilers can
  // warn about a missing state.
  return "open";
}

Result<Balance> Balance::compute(Money gross, Money paid, bool cancelled) {
  // Comes before the subtraction, so a cancelled document owes nothing whatever was paid, and the
  // paid amount is still reported.
  if (cancelled) return Balance{gross, paid, Money::zero(), PaymentState::cancelled};
  const Money outstanding = BRV_TRY(gross.checked_sub(paid));
  PaymentState state = PaymentState::overpaid;
  // Tested first, so a gross of zero without payment is open, not paid. Otherwise the sign
  // decides: gross 100 with 120 paid leaves -20, which keeps the initial overpaid.
  if (paid == Money::zero()) {
    state = PaymentState::open;
  } else if (outstanding > Money::zero()) {
    state = PaymentState::partially_paid;
  } else if (outstanding == Money::zero()) {
    state = PaymentState::paid;
  }
  return Balance{gross, paid, outstanding, state};
}

void to_json(nlohmann::ordered_json& out, PaymentState state) {
  out = std::string(as_str(state));
}

void to_json(nlohmann::ordered_json& out, const Balance& balance) {
  out = nlohmann::ordered_json::object();
  out["gross"] = balance.gross;
  out["paid"] = balance.paid;
  out["outstanding"] = balance.outstanding;
  to_json(out["state"], balance.state);
}

}  // namespace brenvolta_core::invoice::document
