// Payment reminders on a real store: the preparation's checks, the three
// levels with their fees, issuing with the letter's case document, the stale
// check, replays and the reminder settings.
#include <gtest/gtest.h>

#include <brenvolta_core/services/reminders.hpp>
#include <functional>

#include "issued_documents_fixture.hpp"

namespace {

using brenvolta_core::DocumentFile;
using brenvolta_core::PaymentReminder;
using brenvolta_core::ReminderData;
using brenvolta_core::ReminderLevel;
using brenvolta_core::ReminderRequest;
using brenvolta_core::ReminderSettings;
namespace rem = brenvolta_core::services::reminders;

// Gives each test one issued invoice and helpers for the two steps of a reminder: prepare()
// computes what the letter will say, and issue_reminder() stores it together with the request it
// was prepared from. The prepared data has to be handed back unchanged, or issuing is refused.
class ReminderServicesTest : public IssuedDocumentServicesTest {
 protected:
  // The invoice of 119,00 €, due on 2025-03-15.
  void SetUp() override {
    IssuedDocumentServicesTest::SetUp();
    // A fatal failure in the base SetUp returns from that function alone. Without this check the
    // invoice would be issued on a fixture that is not fully set up.
    if (HasFatalFailure()) return;
    invoice = issued(draft());
  }

  // The defaults form a valid first request: 2025-03-20 is five days after the due date, and the
  // deadline follows seven days later, on 2025-03-27. Tests change single parts of it to break one
  // rule at a time.
  ReminderRequest request(ReminderLevel level, const std::string& day = "2025-03-20",
                          std::int64_t fee = 0, std::string text = "Offen: {{betrag}}") {
    const auto reminder_date = date(day);
    return ReminderRequest{
        invoice.id,     level, reminder_date, *reminder_date.add_days(7), Money::from_cents(fee),
        std::move(text)};
  }

  // Preparing runs in a read transaction, so a test can call it as often as it likes to look at
  // the figures.
  Result<ReminderData> prepare(const ReminderRequest& r) {
    return store->read([&](SqliteTx& tx) { return rem::prepare_reminder(tx, ctx, r); });
  }

  // Takes the operation id from the caller, so that a test can send the same id twice. The printed
  // data is compared with the current state when the reminder is issued.
  Result<PaymentReminder> issue_reminder(const OperationId& op, const ReminderRequest& r,
                                         const ReminderData& printed) {
    return write([&](SqliteTx& tx) {
      return rem::issue_payment_reminder(tx, ctx, op, r, printed, letter_file());
    });
  }

  // Prepares and issues the request, which must succeed.
  PaymentReminder issue_next(const ReminderRequest& r) {
    auto printed = prepare(r);
    // EXPECT is used because ASSERT returns without a value and cannot stand in a function that
    // returns a reminder.
    EXPECT_TRUE(printed) << printed.error().message();
    // A new operation id per call makes this a new reminder and not a replay of the previous one.
    auto issued_reminder = issue_reminder(next_op(), r, *printed);
    EXPECT_TRUE(issued_reminder) << issued_reminder.error().message();
    return *issued_reminder;
  }

  // An empty result means that the three levels have been issued. A failed read also ends up
  // empty, but is reported by the EXPECT first.
  std::optional<ReminderLevel> next_level() {
    auto level =
        store->read([&](SqliteTx& tx) { return rem::next_reminder_level(tx, ctx, invoice.id); });
    EXPECT_TRUE(level) << level.error().message();
    return level.value_or(std::nullopt);
  }

  // The values are fixed, so a test can compare a stored document with a new call of this
  // function.
  static DocumentFile letter_file() {
    return DocumentFile{std::string(64, 'a'), 1234, brenvolta_core::DocumentMediaType::Pdf};
  }

  // Joins the row counts of the four tables into one string. A single comparison then covers them
  // together, and a failure message shows which table differs.
  std::string reminder_footprint() {
    return "case_document=" + count("case_document") +
           " payment_reminder=" + count("payment_reminder") + " audit_log=" + count("audit_log") +
           " applied_operation=" + count("applied_operation");
  }

  // Set in SetUp. request() and next_level() refer to it, so a test about another invoice has to
  // replace the id in the request.
  IssuedDocument invoice;
};

// ---- Preparation ----------------------------------------------------------------

TEST_F(ReminderServicesTest, PreparedReminderCarriesTheInvoiceFiguresAndTheFilledText) {
  // Covers the three fates of a placeholder: one with a value is filled in, {{iban}} is known but
  // has no value and becomes empty, and {{unbekannt}} is left standing as written. The outer
  // blanks test the trimming.
  auto data = prepare(request(ReminderLevel::Reminder, "2025-03-16", 250,
                              "  {{kunde}}: {{betrag}} + {{gebuehren}} = {{gesamtbetrag}} bis "
                              "{{zahlungsziel}}, IBAN [{{iban}}] {{unbekannt}}  "));
  ASSERT_TRUE(data) << data.error().message();
  EXPECT_EQ(data->level, ReminderLevel::Reminder);
  EXPECT_EQ(data->invoice_number, "RE-2025-00001");
  EXPECT_EQ(data->invoice_date, date("2025-03-01"));
  EXPECT_EQ(data->invoice_due_date, date("2025-03-15"));
  EXPECT_EQ(data->recipient_name, "Anna Huber");
  EXPECT_EQ(data->invoice_gross, Money::from_cents(11900));
  EXPECT_EQ(data->paid, Money::from_cents(0));
  EXPECT_EQ(data->outstanding, Money::from_cents(11900));
  EXPECT_EQ(data->previous_fees, Money::from_cents(0));
  // 11900 outstanding plus 0 in earlier fees plus the new fee of 250 gives 12150 cents.
  EXPECT_EQ(data->total, Money::from_cents(12150));
  // Trimmed, filled; the issuer has no bank account, so the IBAN is empty.
  EXPECT_EQ(data->text,
            "Anna Huber: 119,00 € + 2,50 € = 121,50 € bis 23.03.2025, IBAN [] {{unbekannt}}");
}

// The outstanding amount follows the payments: 11900 less 4000 leaves 7900, a second payment of
// 7900 settles the invoice, and reversing that one opens the 7900 again.
TEST_F(ReminderServicesTest, PaymentsReduceTheOutstandingAmountAndReversalsRestoreIt) {
  auto payment = pay(invoice.id, 4000);
  ASSERT_TRUE(payment) << payment.error().message();
  auto data = prepare(request(ReminderLevel::Reminder));
  ASSERT_TRUE(data) << data.error().message();
  EXPECT_EQ(data->paid, Money::from_cents(4000));
  EXPECT_EQ(data->outstanding, Money::from_cents(7900));

  ASSERT_TRUE(pay(invoice.id, 7900));
  EXPECT_EQ(outcome(prepare(request(ReminderLevel::Reminder))), "invoice_settled");
  auto paid = queries::payments_for_document(*store, ctx.organization_id, invoice.id);
  ASSERT_TRUE(paid && paid->size() == 2);
  // The last listed payment is the one of 7900. Reversing the first one instead would leave 4000
  // outstanding and fail the check below.
  ASSERT_TRUE(reverse(next_op(), paid->back(), "Rücklastschrift"));
  auto again = prepare(request(ReminderLevel::Reminder));
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(again->outstanding, Money::from_cents(7900));
}

// Most requests below break more than one rule, so the expected text shows which check comes
// first: the fields, then the invoice and its state, then the level, then the date.
TEST_F(ReminderServicesTest, PreparationChecksComeInTheirOrder) {
  auto cancelled = issued(draft(std::nullopt));
  ASSERT_TRUE(cancel(cancelled.id, "Doppelt"));
  // Unwraps the query result and then the optional inside it, which leaves the id of the
  // cancellation document. A case below passes it off as an invoice.
  const auto cancellation =
      queries::cancellation_of(*store, ctx.organization_id, cancelled.id).value().value();
  auto overpaid = issued(draft(std::nullopt));
  // Settles this invoice with a single payment of 200,00 €, for the case that must report
  // invoice_settled before the wrong level.
  ASSERT_TRUE(pay(overpaid.id, 20000));

  // The change function alters a valid request in place, and expected is the text that outcome()
  // gives for the result.
  struct Case {
    std::string name;
    std::function<void(ReminderRequest&)> change;
    std::string expected;
  };
  // Limits are tested from both sides: a text of 8001 characters is refused and one of 8000
  // passes, and a reminder dated on the due date is refused while one dated a day later passes.
  const std::vector<Case> cases = {
      {"blank text and equal deadline, all reported",
       [](ReminderRequest& r) {
         // Three fields are wrong and the invoice is unknown. The field errors are reported
         // together, in the order text, fee, deadline, and the invoice is not mentioned because it
         // is looked up later. A deadline equal to the reminder date is already invalid.
         r.text = "  ";
         r.fee = Money::from_cents(-1);
         r.deadline = r.reminder_date;
         r.invoice_id = IssuedDocumentId::new_id();
       },
       "text:required fee:must_not_be_negative deadline:invalid"},
      {"text too long as sent", [](ReminderRequest& r) { r.text = std::string(8001, 'x'); },
       "text:too_long"},
      {"unknown invoice before the level",
       [](ReminderRequest& r) {
         r.invoice_id = *IssuedDocumentId::parse(fixed_id(999));
         // Second would be out of order for an invoice without reminders, but the unknown invoice
         // is reported first.
         r.level = ReminderLevel::Second;
       },
       "issued_document " + fixed_id(999) + " not found"},
      {"a cancellation document", [&](ReminderRequest& r) { r.invoice_id = cancellation; },
       "reminder_needs_invoice"},
      {"a cancelled invoice", [&](ReminderRequest& r) { r.invoice_id = cancelled.id; },
       "invoice_cancelled"},
      {"settled before the level",
       [&](ReminderRequest& r) {
         r.invoice_id = overpaid.id;
         // No reminder has been issued for this invoice, so First would be out of order. The
         // settled state has to win.
         r.level = ReminderLevel::First;
       },
       "invoice_settled"},
      {"level out of order before the date",
       [](ReminderRequest& r) {
         r.level = ReminderLevel::First;
         // The due date is too early for a reminder as well, so this case shows that the level is
         // checked before the date.
         r.reminder_date = date("2025-03-15");
         r.deadline = date("2025-03-22");
       },
       "reminder_level_order"},
      {"reminder date on the due date",
       [](ReminderRequest& r) {
         // On the due date itself the invoice does not yet count as overdue. The level is right
         // here, so the date is what is refused.
         r.reminder_date = date("2025-03-15");
         r.deadline = date("2025-03-22");
       },
       "invoice_not_overdue"},
      {"one day after the due date",
       [](ReminderRequest& r) { r.reminder_date = date("2025-03-16"); }, "ok"},
      {"zero fee and exactly 8000 characters",
       [](ReminderRequest& r) { r.text = std::string(8000, 'x'); }, "ok"},
  };
  for (const auto& c : cases) {
    // Each case starts from a new valid request, so the changes do not add up.
    auto r = request(ReminderLevel::Reminder);
    c.change(r);
    EXPECT_EQ(outcome(prepare(r)), c.expected) << c.name;
  }
}

// ---- Levels, fees and issuing -------------------------------------------------

TEST_F(ReminderServicesTest, ThreeLevelsInOrderWithTheirFeesThenExhausted) {
  EXPECT_EQ(next_level(), ReminderLevel::Reminder);
  // The fee of 500 matters later: it becomes part of the previous fees of the next two levels.
  const auto first_letter = issue_next(request(ReminderLevel::Reminder, "2025-03-20", 500));
  EXPECT_EQ(next_level(), ReminderLevel::First);
  EXPECT_EQ(outcome(prepare(request(ReminderLevel::Reminder, "2025-03-28"))),
            "reminder_level_order");

  // The fee placeholder stands for the sum of earlier and new fees: 500 plus 1000 gives 15,00 €.
  // The total is then 11900 plus 1500. This request is only prepared; the next one is issued.
  auto first = prepare(request(ReminderLevel::First, "2025-03-28", 1000, "{{gebuehren}}"));
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(first->previous_fees, Money::from_cents(500));
  EXPECT_EQ(first->fee, Money::from_cents(1000));
  EXPECT_EQ(first->text, "15,00 €");
  EXPECT_EQ(first->total, Money::from_cents(11900 + 1500));
  const auto second_letter = issue_next(request(ReminderLevel::First, "2025-03-28", 1000));
  EXPECT_EQ(next_level(), ReminderLevel::Second);
  const auto third_letter = issue_next(request(ReminderLevel::Second, "2025-04-10", 1500));
  // The previous fees are now 500 plus 1000. With the new fee of 1500 that makes 3000 on top of
  // the 11900 of the invoice.
  EXPECT_EQ(third_letter.data.previous_fees, Money::from_cents(1500));
  EXPECT_EQ(third_letter.data.total, Money::from_cents(11900 + 3000));
  EXPECT_EQ(next_level(), std::nullopt);
  // Once the last level is issued, the exhausted error replaces the one about the order, even for
  // levels that would be out of order.
  for (auto level : {ReminderLevel::Reminder, ReminderLevel::First, ReminderLevel::Second}) {
    EXPECT_EQ(outcome(prepare(request(level, "2025-05-01"))), "reminder_levels_exhausted");
  }

  auto listed = queries::reminders_for_invoice(*store, ctx.organization_id, invoice.id);
  ASSERT_TRUE(listed) << listed.error().message();
  // The reminders must be listed in the order they were issued and be equal to what issuing
  // returned.
  EXPECT_EQ(*listed, (std::vector{first_letter, second_letter, third_letter}));
}

// Issuing stores two things under one operation: the letter as a case document and the reminder
// that points to it. The test checks both, and the audit entries for them.
TEST_F(ReminderServicesTest, IssuedReminderRegistersItsLetterAndRecordsBothChanges) {
  const auto op = next_op();
  const auto r = request(ReminderLevel::Reminder, "2025-03-20", 500);
  auto printed = prepare(r);
  ASSERT_TRUE(printed);
  auto reminder = issue_reminder(op, r, *printed);
  ASSERT_TRUE(reminder) << reminder.error().message();
  EXPECT_EQ(reminder->data, *printed);
  EXPECT_EQ(reminder->invoice_id, invoice.id);
  EXPECT_EQ(reminder->job_id, invoice.job_id);
  EXPECT_EQ(reminder->meta.version, 1u);

  auto tx_doc = store->read([&](SqliteTx& tx) {
    return tx.get_case_document(ctx.organization_id, reminder->case_document_id);
  });
  ASSERT_TRUE(tx_doc && *tx_doc);
  // The first dereference opens the result, the second the optional that would be empty if the
  // document did not exist. Both were asserted just above.
  const auto& document = **tx_doc;
  EXPECT_EQ(document.kind, brenvolta_core::CaseDocumentKind::Reminder);
  EXPECT_EQ(document.title, "Zahlungserinnerung RE-2025-00001");
  EXPECT_EQ(document.file_name, "Zahlungserinnerung RE-2025-00001 2025-03-20.pdf");
  EXPECT_EQ(document.issued_document_id, invoice.id);
  EXPECT_EQ(document.job_id, invoice.job_id);
  EXPECT_EQ(document.file, letter_file());
  EXPECT_EQ(document.source,
            (nlohmann::json{{"invoice_id", invoice.id.to_string()}, {"level", "reminder"}}));
  // Sorting by rowid shows the order of writing: the case document is recorded before the reminder
  // that carries its id.
  EXPECT_EQ(scalar("SELECT group_concat(entity_type || ':' || action, ' ') FROM (SELECT * FROM "
                   "audit_log WHERE operation_id = '" +
                   op.to_string() + "' ORDER BY rowid)"),
            "case_document:added payment_reminder:issued");
  // The total of 12400 is the 11900 outstanding plus the fee of 500, in cents.
  EXPECT_EQ(scalar("SELECT details FROM audit_log WHERE action = 'issued' AND entity_type = "
                   "'payment_reminder'"),
            R"({"fee":500,"invoice":"RE-2025-00001","level":"reminder","total":12400})");
  EXPECT_EQ(scalar("SELECT level FROM payment_reminder"), "reminder");

  // The dunning letters' file names read 1-Mahnung and 2-Mahnung.
  auto first = issue_next(request(ReminderLevel::First, "2025-03-21"));
  auto first_doc = store->read([&](SqliteTx& tx) {
    return tx.get_case_document(ctx.organization_id, first.case_document_id);
  });
  ASSERT_TRUE(first_doc && *first_doc);
  EXPECT_EQ((*first_doc)->title, "1. Mahnung RE-2025-00001");
  // The title has "1. Mahnung" and the file name "1-Mahnung". The date in the file name is the
  // reminder date of the request.
  EXPECT_EQ((*first_doc)->file_name, "1-Mahnung RE-2025-00001 2025-03-21.pdf");
}

// Between preparing and issuing, the letter may no longer match the books. Issuing then has to
// refuse it, since the customer would get a letter with wrong figures.
TEST_F(ReminderServicesTest, StalePrintedDataIsRefusedAndNothingIsWritten) {
  const auto r = request(ReminderLevel::Reminder);
  auto printed = prepare(r);
  ASSERT_TRUE(printed);
  // The payment lowers the outstanding amount from 11900 to 10900 cents, so the data prepared
  // above is out of date.
  ASSERT_TRUE(pay(invoice.id, 1000));
  // Taken after the payment, so that rows written by the payment itself are not mistaken for those
  // of a refused reminder.
  const auto before = reminder_footprint();
  EXPECT_EQ(outcome(issue_reminder(next_op(), r, *printed)), "reminder_stale");
  // Prepared after the payment, so the figures are current. One added dot in the text is enough to
  // make the data count as stale.
  auto changed_text = *prepare(r);
  changed_text.text += ".";
  EXPECT_EQ(outcome(issue_reminder(next_op(), r, changed_text)), "reminder_stale");
  EXPECT_EQ(reminder_footprint(), before);
}

TEST_F(ReminderServicesTest, RetriedIssueGetsTheStoredReminderBack) {
  const auto op = next_op();
  const auto r = request(ReminderLevel::Reminder);
  auto printed = *prepare(r);
  auto first = issue_reminder(op, r, printed);
  ASSERT_TRUE(first) << first.error().message();
  const auto after = reminder_footprint();

  // The same id, request and printed data return the stored reminder, although this level has
  // already been issued and a new request for it would be refused.
  auto replayed = issue_reminder(op, r, printed);
  ASSERT_TRUE(replayed) << replayed.error().message();
  EXPECT_EQ(*replayed, *first);
  EXPECT_EQ(reminder_footprint(), after);
  // The printed data is part of the comparison too: the request is unchanged, yet another text in
  // the letter makes it a different operation.
  auto other = printed;
  other.text = "anders";
  EXPECT_EQ(outcome(issue_reminder(op, r, other)), "operation " + op.to_string() +
                                                       " was already applied with a different "
                                                       "request");

  // Before preparing again, the command finds the reminder under its id.
  auto found = store->read([&](SqliteTx& tx) { return rem::issued_under(tx, ctx, op, r); });
  ASSERT_TRUE(found && *found);
  EXPECT_EQ(**found, *first);
  // An id that was not used before is no error. The read succeeds with an empty optional, which
  // tells the caller to go on and prepare the letter.
  auto fresh = store->read([&](SqliteTx& tx) { return rem::issued_under(tx, ctx, next_op(), r); });
  ASSERT_TRUE(fresh);
  EXPECT_FALSE(*fresh);
  // Any other request under the id is refused, whatever part of it differs.
  auto other_level = r;
  other_level.level = ReminderLevel::First;
  auto other_fee = r;
  other_fee.fee = Money::from_cents(500);
  auto other_text = r;
  // A trailing blank is enough to count as another request, even though preparing would trim it
  // away.
  other_text.text += " ";
  auto other_deadline = r;
  other_deadline.deadline = *r.deadline.add_days(1);
  // Each copy differs from the stored request in one part, so a part left out of the comparison
  // would make its round fail.
  for (const auto& changed : {other_level, other_fee, other_text, other_deadline}) {
    auto refused =
        store->read([&](SqliteTx& tx) { return rem::issued_under(tx, ctx, op, changed); });
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().get_if<Error::IdempotencyMismatch>()) << refused.error().message();
  }
  EXPECT_EQ(reminder_footprint(), after);
}

// ---- Settings -------------------------------------------------------------------

TEST_F(ReminderServicesTest, SettingsAreVersionedAndNormalized) {
  // Returns the settings together with their version. Before anything is stored these are the
  // defaults and no version.
  auto read_settings = [&] {
    return store->read([&](SqliteTx& tx) { return rem::reminder_settings(tx, ctx); });
  };
  auto fresh = read_settings();
  ASSERT_TRUE(fresh) << fresh.error().message();
  EXPECT_EQ(fresh->first, ReminderSettings::defaults());
  EXPECT_EQ(fresh->second, std::nullopt);

  // The expected version is the one the caller last read. An empty value says that no settings
  // have been stored yet.
  auto update = [&](std::optional<std::uint64_t> expected, const ReminderSettings& s) {
    return write([&](SqliteTx& tx) {
      return rem::update_reminder_settings(tx, ctx, next_op(), expected, s);
    });
  };
  auto settings = ReminderSettings::defaults();
  settings.first.text = "  Erste Mahnung {{betrag}}  ";
  settings.first.fee = Money::from_cents(500);
  EXPECT_EQ(update(std::nullopt, settings), 1u);
  // Claiming that nothing is stored fails once version 1 exists. The message shows the empty
  // expectation as version 0.
  EXPECT_EQ(outcome(update(std::nullopt, settings)),
            "setting reminders.settings was modified concurrently (expected version 0, current "
            "version 1)");
  // Sending the same settings again with the right version is still a change and raises the
  // version to 2.
  EXPECT_EQ(update(1, settings), 2u);
  auto stored = read_settings();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->second, 2u);
  EXPECT_EQ(stored->first.first.text, "Erste Mahnung {{betrag}}");
  EXPECT_EQ(stored->first.first.fee, Money::from_cents(500));

  auto bad = settings;
  // The values 91 and 0 lie outside the allowed range. Both are reported at once, with the
  // reminder level before the first one, whatever order they were set in.
  bad.first.deadline_days = 91;
  bad.reminder.deadline_days = 0;
  EXPECT_EQ(outcome(update(2, bad)),
            "reminder.deadline_days:out_of_range first.deadline_days:out_of_range");
  EXPECT_EQ(read_settings()->second, 2u);

  // Takes one level out of the stored JSON behind the service's back. Reading must then report the
  // missing field and not quietly fall back to the defaults.
  exec(
      "UPDATE organization_setting SET value = json_remove(value, '$.second') WHERE key = "
      "'reminders.settings'");
  auto broken = read_settings();
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().get_if<Error::Serialization>());
  EXPECT_NE(broken.error().message().find("missing field `second`"), std::string::npos)
      << broken.error().message();
}

}  // namespace
