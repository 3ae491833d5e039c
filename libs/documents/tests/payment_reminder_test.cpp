// The payment reminder letter: its model by level, fees and bank account,
// and the rendered PDF read back.
#include <gtest/gtest.h>

#include <brenvolta_documents/build.hpp>
#include <string>
#include <variant>
#include <vector>

#include "pdf_fixtures.hpp"

namespace brenvolta_documents::testing {
namespace {

using brenvolta_core::CalendarDate;
using brenvolta_core::Money;
using brenvolta_core::ReminderData;
using brenvolta_core::ReminderLevel;
using brenvolta_core::invoice::DocumentSnapshot;
using brenvolta_core::invoice::config::BankAccount;

// Takes the month first, then the day, always in 2026; the date must exist, as the result is
// dereferenced unchecked.
CalendarDate day(int month, int d) {
  return *CalendarDate::from_ymd(2026, static_cast<unsigned>(month), static_cast<unsigned>(d));
}

// The two flags switch the optional parts that change the letter: the bank account adds a section,
// the job number an info row. Number, dates, recipient and gross amount have to agree with data(),
// which repeats them.
DocumentSnapshot snapshot(bool with_bank, bool with_job) {
  DocumentSnapshot s;
  s.document_number = "RE-2026-0042";
  s.issue_date = day(3, 5);
  s.service_date = day(3, 3);
  s.due_date = day(3, 19);
  s.issuer.name = "Dellenwerk Nord GmbH";
  s.issuer.street = "Industriestraße 12";
  s.issuer.postal_code = "22525";
  s.issuer.city = "Hamburg";
  s.issuer.country_code = "DE";
  if (with_bank) {
    // The last field, the bank's name, stays empty, and the expected labels of the bank section
    // have no row for it.
    s.issuer.bank =
        BankAccount{"Dellenwerk Nord GmbH", "DE02120300000000202051", "BYLADEM1001", std::nullopt};
  }
  s.recipient.name = "Jana Müller";
  s.recipient.street = "Ringstr. 5";
  s.recipient.postal_code = "80331";
  s.recipient.city = "München";
  s.recipient.country_code = "DE";
  if (with_job) s.job_number = "A-2026-00017";
  s.totals.gross = Money::from_cents(11900);
  return s;
}

// Amounts are in cents, and the open amount and total are derived from them. With 5000 paid, 500
// in earlier fees and a new fee of 1000, 6900 is outstanding and the total is 11900 - 5000 + 500 +
// 1000 = 8400. The letter text is fixed and does not follow the amounts.
ReminderData data(ReminderLevel level, std::int64_t paid, std::int64_t previous, std::int64_t fee) {
  ReminderData d;
  d.level = level;
  d.reminder_date = day(4, 2);
  d.deadline = day(4, 9);
  d.invoice_number = "RE-2026-0042";
  d.invoice_date = day(3, 5);
  d.invoice_due_date = day(3, 19);
  d.recipient_name = "Jana Müller";
  d.invoice_gross = Money::from_cents(11900);
  d.paid = Money::from_cents(paid);
  d.outstanding = Money::from_cents(11900 - paid);
  d.previous_fees = Money::from_cents(previous);
  d.fee = Money::from_cents(fee);
  d.total = Money::from_cents(11900 - paid + previous + fee);
  d.text = "Sehr geehrte Damen und Herren,\n\nbitte zahlen Sie 119,00 € bis 09.04.2026.";
  return d;
}

// Flattens each row to "label = value" and marks strong ones with " (fett)", so one comparison
// covers order, text and emphasis. Throws if the first section is not the totals.
std::vector<std::string> total_rows(const model::DocumentModel& m) {
  std::vector<std::string> out;
  for (const auto& row : std::get<model::TotalsSection>(m.sections.at(0)).rows) {
    out.push_back(row.label + " = " + row.value + (row.strong ? " (fett)" : ""));
  }
  return out;
}

TEST(PaymentReminderDocument, FriendlyReminderWithoutFeesHasTwoTotalRows) {
  auto built = build::payment_reminder(snapshot(false, false),
                                       data(ReminderLevel::Reminder, 0, 0, 0), std::nullopt);
  const auto& m = built.model;
  EXPECT_EQ(m.title, "Zahlungserinnerung");
  // Nothing paid and no fees means no row for either, rather than rows showing zero.
  EXPECT_EQ(total_rows(m),
            (std::vector<std::string>{"Rechnung RE-2026-0042 vom 05.03.2026 = 119,00 €",
                                      "Zu zahlen bis 09.04.2026 = 119,00 € (fett)"}));
  ASSERT_EQ(m.info.size(), 2u);
  EXPECT_EQ(m.info[0], (model::Fact{"Datum", "02.04.2026"}));
  EXPECT_EQ(m.info[1], (model::Fact{"Rechnungsnr.", "RE-2026-0042"}));
  EXPECT_EQ(m.sections.size(), 2u);  // no bank account
  EXPECT_EQ(m.recipient.front(), "Jana Müller");
  EXPECT_TRUE(built.files.empty());
}

TEST(PaymentReminderDocument, SecondDunningLetterShowsPaymentsFeesAndTheBank) {
  auto built = build::payment_reminder(snapshot(true, true),
                                       data(ReminderLevel::Second, 5000, 500, 1000), std::nullopt);
  const auto& m = built.model;
  EXPECT_EQ(m.title, "2. Mahnung");
  // Earlier fees and the new one are merged into a single row, 5,00 € + 10,00 € = 15,00 €. The
  // payment is shown as a deduction with the minus sign U+2212.
  EXPECT_EQ(total_rows(m),
            (std::vector<std::string>{"Rechnung RE-2026-0042 vom 05.03.2026 = 119,00 €",
                                      "bereits bezahlt = −50,00 €", "Mahngebühren = 15,00 €",
                                      "Zu zahlen bis 09.04.2026 = 84,00 € (fett)"}));
  EXPECT_EQ(m.info.back(), (model::Fact{"Auftrag", "A-2026-00017"}));
  // The bank account comes third, after the sections present in every letter here; the size is
  // asserted because the next line indexes without a check.
  ASSERT_EQ(m.sections.size(), 3u);
  const auto& bank = std::get<model::FactsSection>(m.sections[2]);
  EXPECT_EQ(bank.title, "Bankverbindung");
  std::vector<std::string> labels;
  for (const auto& row : bank.rows) labels.push_back(row.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"Kontoinhaber", "IBAN", "BIC", "Verwendungszweck"}));
}

TEST(PaymentReminderDocument, RenderedLetterReadsBackAndIsTheSameEachTime) {
  auto built = build::payment_reminder(snapshot(true, true),
                                       data(ReminderLevel::First, 0, 500, 1000), std::nullopt);
  const auto pdf = render_ok(built.model, built.files);
  // Both renderings use the same model, so any difference in the bytes would come from the
  // renderer itself.
  EXPECT_EQ(render_ok(built.model, built.files), pdf);
  const auto text = pdf_text(pdf);
  // The amount due is 119,00 € + 5,00 € + 10,00 € = 134,00 €. In the extracted text the labels are
  // expected ahead of the amounts, not row by row. The second list is checked on its own, so
  // nothing is said about the order between the two.
  expect_in_order(text, {"Rechnung RE-2026-0042 vom 05.03.2026", "Mahngebühren",
                         "Zu zahlen bis 09.04.2026", "119,00 €", "15,00 €", "134,00 €"});
  expect_in_order(text, {"Jana Müller", "1. Mahnung", "bitte zahlen Sie", "Bankverbindung",
                         "DE02120300000000202051"});
  // Looks for the title alone, without its label, so the padding in the info output does not
  // matter here.
  EXPECT_NE(pdf_info(pdf).find("1. Mahnung"), std::string::npos);
  EXPECT_EQ(page_count(pdf), 1);
}

}  // namespace
}  // namespace brenvolta_documents::testing
