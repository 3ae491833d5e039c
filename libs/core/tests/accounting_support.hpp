#pragma once

// Hand-made issued documents and payments for the bookkeeping export tests.
#include <brenvolta_core/accounting/rows.hpp>
#include <brenvolta_core/invoice/issued_document.hpp>
#include <brenvolta_core/invoice/payment.hpp>
#include <cstdint>
#include <string>
#include <vector>

#include "invoice_support.hpp"

namespace brenvolta_core::accounting::testing {

using invoice::testing::dec;

// An id of any type whose text ends in the given number.
template <typename Id>
Id fixed(int n) {
  char text[40];
  std::snprintf(text, sizeof text, "00000000-0000-7000-8000-%012d", n);
  return *Id::parse(text);
}

inline CalendarDate day(const char* text) {
  return *CalendarDate::parse(text);
}

struct Group {
  std::string code;
  std::string rate;
  std::int64_t net;
  std::int64_t tax;
};

struct Line {
  std::string description;
  std::string tax_code;
};

// An invoice (or, with `corrects`, a cancellation) with its groups and
// lines; the totals follow from the groups.
inline invoice::IssuedDocument document(int id, std::string number, const char* issued,
                                        std::vector<Group> groups, std::vector<Line> lines = {},
                                        std::optional<invoice::CorrectedDocument> corrects = {}) {
  invoice::IssuedDocument d;
  d.id = fixed<IssuedDocumentId>(id);
  d.kind = corrects ? invoice::DocumentKind::Cancellation : invoice::DocumentKind::Invoice;
  d.document_number = number;
  auto& s = d.snapshot;
  s.kind = d.kind;
  s.document_number = number;
  s.issue_date = day(issued);
  s.service_date = day(issued);
  if (!corrects) s.due_date = *day(issued).add_days(14);
  s.recipient.customer_id = fixed<CustomerId>(500);
  s.recipient.name = "Anna Huber";
  s.job_number = "A-2025-00001";
  std::vector<Money> nets;
  std::vector<Money> taxes;
  for (const auto& g : groups) {
    invoice::calculation::TaxGroup group;
    group.code = g.code;
    group.rate_percent = dec(g.rate);
    group.net = Money::from_cents(g.net);
    group.tax = Money::from_cents(g.tax);
    s.tax_groups.push_back(group);
    nets.push_back(group.net);
    taxes.push_back(group.tax);
  }
  for (const auto& l : lines) {
    invoice::calculation::CalculatedLine line;
    line.description = l.description;
    line.tax_code = l.tax_code;
    s.lines.push_back(line);
  }
  // A total that no amount can hold (groups made to overflow) is left at zero.
  const Money net = Money::sum(nets).value_or(Money::zero());
  const Money tax = Money::sum(taxes).value_or(Money::zero());
  s.totals = {net, tax, net.checked_add(tax).value_or(Money::zero())};
  s.corrects = std::move(corrects);
  return d;
}

inline Payment payment_of(int id, const invoice::IssuedDocument& paid, std::int64_t cents,
                          const char* received, PaymentMethod method = PaymentMethod::BankTransfer,
                          std::optional<std::string> reference = {},
                          std::optional<PaymentId> reverses = {}) {
  Payment p;
  p.id = fixed<PaymentId>(id);
  p.document_id = paid.id;
  p.amount = Money::from_cents(cents);
  p.method = method;
  p.received_on = day(received);
  p.reference = std::move(reference);
  p.reverses_payment_id = reverses;
  p.recorded_at = Timestamp::start_of_day(day(received));
  return p;
}

// The payments paired with their documents, in the order given.
inline std::vector<rows::PaymentWithDocument> paired(
    const std::vector<Payment>& payments, const std::vector<invoice::IssuedDocument>& documents) {
  std::vector<rows::PaymentWithDocument> out;
  for (const auto& p : payments) {
    for (const auto& d : documents) {
      if (d.id == p.document_id) out.push_back({&p, &d});
    }
  }
  return out;
}

}  // namespace brenvolta_core::accounting::testing
