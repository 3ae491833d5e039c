/*
 * Builds a payment reminder from two records. The invoice snapshot supplies the sender, the
 * recipient, the job number and the bank details; the reminder data supplies the level, dates,
 * amounts and text. Both must belong to the same invoice, because the printed invoice number and
 * the payment reference come from the reminder data while the address comes from the snapshot.
 */
#include <fmt/format.h>

#include <brenvolta_documents/build.hpp>
#include <brenvolta_documents/format.hpp>

namespace brenvolta_documents::build {

using brenvolta_core::Money;
using brenvolta_core::ReminderData;
using brenvolta_core::invoice::DocumentSnapshot;

namespace {

// The last row prints the total from the data; it is not summed from the rows above. With 200
// invoiced, 50 paid and 15 in fees, the rows read 200, -50 and 15.
model::TotalsSection reminder_totals(const ReminderData& data) {
  model::TotalsSection section;
  section.rows.push_back(
      {fmt::format("Rechnung {} vom {}", data.invoice_number, format::date(data.invoice_date)),
       format::money(data.invoice_gross), false});
  if (data.paid != Money::from_cents(0)) {
    // Negating a stored sum of cents cannot leave the range the payments
    // came from; on the impossible overflow the row shows the sum as it is.
    const auto negated = data.paid.checked_neg();
    section.rows.push_back({"bereits bezahlt", format::money(negated.value_or(data.paid)), false});
  }
  // Earlier fees and the new one share a row; a zero sum, or one that overflows and so has no
  // value, adds none.
  const auto fees = data.previous_fees.checked_add(data.fee);
  if (fees && *fees != Money::from_cents(0)) {
    section.rows.push_back({"Mahngebühren", format::money(*fees), false});
  }
  section.rows.push_back({fmt::format("Zu zahlen bis {}", format::date(data.deadline)),
                          format::money(data.total), true});
  return section;
}

}  // namespace

Built payment_reminder(const DocumentSnapshot& snapshot, const ReminderData& data,
                       const std::optional<Logo>& logo) {
  Built out;
  auto& m = out.model;
  m.title = std::string(data.level.label());
  m.letterhead = letterhead(snapshot.issuer, logo, out.files);
  m.sender_line = sender_line(snapshot.issuer);
  m.recipient = snapshot_recipient(snapshot);
  m.info.push_back({"Datum", format::date(data.reminder_date)});
  m.info.push_back({"Rechnungsnr.", data.invoice_number});
  if (snapshot.job_number) m.info.push_back({"Auftrag", *snapshot.job_number});

  m.sections.push_back(reminder_totals(data));
  m.sections.push_back(model::TextSection{std::nullopt, data.text, false});
  // Without bank details the whole section is left out, including the payment reference.
  if (const auto& bank = snapshot.issuer.bank) {
    model::FactsSection facts;
    facts.title = "Bankverbindung";
    facts.rows.push_back({"Kontoinhaber", bank->account_holder});
    facts.rows.push_back({"IBAN", bank->iban});
    if (bank->bic) facts.rows.push_back({"BIC", *bank->bic});
    if (bank->bank_name) facts.rows.push_back({"Bank", *bank->bank_name});
    facts.rows.push_back({"Verwendungszweck", data.invoice_number});
    m.sections.push_back(std::move(facts));
  }
  return out;
}

}  // namespace brenvolta_documents::build
