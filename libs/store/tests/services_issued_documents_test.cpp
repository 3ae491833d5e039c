// Issuing, paying, reversing, cancelling and copying documents through the
// invoicing services on a real store, with the job's billing status and the
// stored snapshot's integrity.
#include <gtest/gtest.h>

#include <limits>
#include <regex>

#include "issued_documents_fixture.hpp"

namespace {

// ---- The whole road of an invoice ---------------------------------------------

TEST_F(IssuedDocumentServicesTest, IssuedInvoiceFreezesItsContentAndMovesTheJob) {
  const auto d = draft();
  const auto op = next_op();
  auto document = issue(op, d);
  ASSERT_TRUE(document) << document.error().message();
  const auto& s = document->snapshot;
  EXPECT_EQ(document->kind, DocumentKind::Invoice);
  EXPECT_EQ(document->document_number, "RE-2025-00001");
  EXPECT_EQ(document->draft_id, d.id);
  // The line is 100.00 net plus 19.00 tax, so the gross is 11900 cents. The test day is
  // 2025-03-01, and the due date lies 14 days after it.
  EXPECT_EQ(s.totals.gross, Money::from_cents(11900));
  EXPECT_EQ(s.due_date, date("2025-03-15"));
  EXPECT_EQ(s.job_number, "A-2025-00001");
  ASSERT_TRUE(s.vehicle);
  EXPECT_EQ(s.vehicle->registration_number, "M-AB 123");
  EXPECT_EQ(s.recipient.name, "Anna Huber");
  EXPECT_FALSE(s.recipient.company_name);
  EXPECT_EQ(s.closing_text, "Vielen Dank für Ihren Auftrag.");
  EXPECT_TRUE(s.tax_notes.empty());
  EXPECT_EQ(s.config_version, 1u);

  // Stored as the canonical text, hashed, and read back unchanged.
  const std::string stored = scalar("SELECT snapshot FROM issued_document");
  // The column must equal a fresh serialisation of the snapshot byte for byte, because the hash is
  // taken over exactly this text. Any change in key order, spacing or escaping would break the
  // comparison.
  EXPECT_EQ(stored, *s.canonical_json());
  // The line break inside the notes has to be stored as the two characters \n, since the raw
  // string compares literally. The next check fixes the end of the text: absent values are written
  // as null rather than left out, and config_version closes the object.
  EXPECT_NE(stored.find(R"("customer_notes":"Bitte\nbar zahlen")"), std::string::npos);
  EXPECT_NE(stored.find(R"("corrects":null,"cancellation_reason":null,"config_version":1})"),
            std::string::npos);
  EXPECT_EQ(document->snapshot_sha256,
            brenvolta_core::invoice::DocumentSnapshot::sha256_of(stored));
  auto read = queries::issued_document(*store, ctx.organization_id, document->id);
  ASSERT_TRUE(read && *read);
  EXPECT_EQ(**read, *document);
  EXPECT_EQ(*queries::verify_document_integrity(*store, ctx.organization_id, document->id), true);
  // The document's own JSON nests the canonical text byte for byte.
  EXPECT_NE(json::to_text(*document)->find("\"snapshot\":" + stored + ","), std::string::npos);

  // The draft goes from version 1 to 2 and keeps the id of the document made from it. That link is
  // stored in both directions, as the document also carries draft_id.
  EXPECT_EQ(scalar("SELECT status || ' ' || version || ' ' || issued_document_id FROM "
                   "invoice_draft WHERE id = '" +
                   d.id.to_string() + "'"),
            "issued 2 " + document->id.to_string());
  EXPECT_EQ(job_status(), "abgerechnet v2");
  // The inner select orders by rowid so that group_concat sees the entries as they were written:
  // document, then draft, then job. All three carry the id of the one operation that caused them.
  EXPECT_EQ(scalar("SELECT group_concat(entity_type || ':' || action, ' ') FROM (SELECT * FROM "
                   "audit_log WHERE operation_id = '" +
                   op.to_string() + "' ORDER BY rowid)"),
            "issued_document:issued invoice_draft:issued job:status_changed");
  // A move made by billing adds a reason to from and to. A status change made through the jobs
  // service records just those two.
  EXPECT_EQ(scalar("SELECT details FROM audit_log WHERE entity_type = 'job'"),
            R"({"from":"abgeschlossen","reason":"billing","to":"abgerechnet"})");
  EXPECT_EQ(
      scalar("SELECT details FROM audit_log WHERE entity_type = 'issued_document'"),
      R"({"corrects":null,"document_number":"RE-2025-00001","gross":11900,"kind":"invoice"})");

  // A replay answers the stored document and draws nothing.
  const std::string before = footprint();
  auto again = issue(op, d);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *document);
  EXPECT_EQ(footprint(), before);
  // The same id with another version is another request.
  InvoiceDraft other = d;
  // Version 2 is also what the stored draft has reached by now, so neither refusal below can come
  // from a version conflict. The first shows that the recorded request is compared under its
  // operation id, the second that an issued draft is refused even when the version fits.
  other.meta.version = 2;
  EXPECT_EQ(outcome(issue(op, other)),
            "operation " + op.to_string() + " was already applied with a different request");
  // Another id: the draft is issued, whatever version is sent.
  EXPECT_EQ(outcome(issue(next_op(), other)), "draft_already_issued");
}

TEST_F(IssuedDocumentServicesTest, PaymentsReversalsAndCancellationMoveTheJobBackAndForth) {
  const auto invoice = issued(draft());
  // The invoice is over 119.00, so 50.00 leaves 69.00 open. The job follows only full payment,
  // which is why its version stays at 2 until the next call.
  auto first = pay(invoice.id, 5000);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(balance(invoice.id).state, PaymentState::partially_paid);
  EXPECT_EQ(job_status(), "abgerechnet v2");  // partial payment: nothing written to the job

  auto rest = pay(invoice.id, 6900);
  ASSERT_TRUE(rest);
  EXPECT_EQ(balance(invoice.id).state, PaymentState::paid);
  EXPECT_EQ(job_status(), "bezahlt v3");
  // Overpaying is accepted: 129.00 received against 119.00 makes the outstanding amount negative,
  // -10.00. The job is already bezahlt, so no new version is written for it.
  auto extra = pay(invoice.id, 1000);
  ASSERT_TRUE(extra);
  const auto over = balance(invoice.id);
  EXPECT_EQ(over.state, PaymentState::overpaid);
  EXPECT_EQ(over.outstanding, Money::from_cents(-1000));
  EXPECT_EQ(job_status(), "bezahlt v3");

  // Reversing the payment of 69.00 € leaves money outstanding again.
  const auto op = next_op();
  // A reversal is a payment row of its own with the negated amount and a link to the row it
  // undoes; the reason becomes its trimmed note. Of 129.00 received 60.00 remain, so 59.00 are
  // outstanding and the job falls back to abgerechnet.
  auto reversal = reverse(op, *rest, "  falsch gebucht  ");
  ASSERT_TRUE(reversal) << reversal.error().message();
  EXPECT_EQ(reversal->amount, Money::from_cents(-6900));
  EXPECT_EQ(reversal->reverses_payment_id, rest->id);
  EXPECT_EQ(reversal->note, "falsch gebucht");
  EXPECT_EQ(reversal->method, PaymentMethod::BankTransfer);
  EXPECT_EQ(balance(invoice.id).outstanding, Money::from_cents(5900));
  EXPECT_EQ(job_status(), "abgerechnet v4");
  EXPECT_EQ(scalar("SELECT details FROM audit_log WHERE action = 'reversed'"),
            R"({"amount":-6900,"document_id":")" + invoice.id.to_string() + R"("})");
  // The request is compared as it was given, before trimming. The same padded reason is a replay,
  // while the trimmed one under the same id is a different request, although both would store the
  // same note.
  auto replay = reverse(op, *rest, "  falsch gebucht  ");
  ASSERT_TRUE(replay);
  EXPECT_EQ(*replay, *reversal);
  EXPECT_EQ(outcome(reverse(op, *rest, "falsch gebucht")),
            "operation " + op.to_string() + " was already applied with a different request");
  EXPECT_EQ(outcome(reverse(next_op(), *rest, "nochmal")), "payment_already_reversed");
  EXPECT_EQ(outcome(reverse(next_op(), *reversal, "zurück")), "cannot_reverse_a_reversal");

  // Money stands on the invoice: no cancellation until every payment is reversed.
  EXPECT_EQ(outcome(cancel(invoice.id, "Fehler")), "invoice_has_payments");
  // With 69.00 already reversed, undoing 50.00 and 10.00 brings the received sum to zero and the
  // state to open. The job was put back to abgerechnet by the first reversal, so these two leave
  // its version at 4.
  ASSERT_TRUE(reverse(next_op(), *first, "storno"));
  ASSERT_TRUE(reverse(next_op(), *extra, "storno"));
  EXPECT_EQ(balance(invoice.id).state, PaymentState::open);
  EXPECT_EQ(job_status(), "abgerechnet v4");

  // A cancellation is a document of its own with a number from its own series. It negates the
  // quantity and keeps the unit price: -1 times 100.00 gives -100.00 net, -19.00 tax and -119.00
  // gross.
  auto cancellation = cancel(invoice.id, "  Rechnung fehlerhaft ");
  ASSERT_TRUE(cancellation) << cancellation.error().message();
  const auto& s = cancellation->snapshot;
  EXPECT_EQ(cancellation->kind, DocumentKind::Cancellation);
  EXPECT_EQ(cancellation->document_number, "ST-2025-00001");
  EXPECT_EQ(cancellation->corrects_document_id, invoice.id);
  EXPECT_FALSE(cancellation->draft_id);
  EXPECT_EQ(s.totals.gross, Money::from_cents(-11900));
  EXPECT_EQ(s.lines.at(0).quantity.to_string(), "-1");
  EXPECT_EQ(s.lines.at(0).unit_price, Money::from_cents(10000));
  EXPECT_EQ(s.tax_groups.at(0).tax, Money::from_cents(-1900));
  EXPECT_EQ(s.cancellation_reason, "Rechnung fehlerhaft");
  // What asks the customer for money is dropped: due date, closing text and notes are empty. The
  // recipient equals the one in the invoice's snapshot, so both documents name the same party.
  EXPECT_FALSE(s.due_date);
  EXPECT_FALSE(s.closing_text);
  EXPECT_FALSE(s.customer_notes);
  ASSERT_TRUE(s.corrects);
  EXPECT_EQ(s.corrects->document_number, "RE-2025-00001");
  EXPECT_EQ(s.recipient, invoice.snapshot.recipient);
  EXPECT_EQ(balance(invoice.id).state, PaymentState::cancelled);
  // The job returns to abgeschlossen, the state from which it can be billed again. The second
  // invoice further down depends on this step.
  EXPECT_EQ(job_status(), "abgeschlossen v5");
  EXPECT_EQ(*queries::cancellation_of(*store, ctx.organization_id, invoice.id), cancellation->id);

  // What a cancelled invoice and a cancellation refuse.
  EXPECT_EQ(outcome(pay(invoice.id, 100)), "document_cancelled");
  EXPECT_EQ(outcome(pay(cancellation->id, 100)), "payments_only_on_invoices");
  EXPECT_EQ(outcome(cancel(invoice.id, "nochmal")), "document_already_cancelled");
  EXPECT_EQ(outcome(cancel(cancellation->id, "x")), "only_invoices_can_be_cancelled");
  EXPECT_EQ(outcome(copy(cancellation->id)), "only_invoices_can_be_copied");

  // A cancelled invoice is copied into an open draft and billed anew.
  auto copied = copy(invoice.id);
  ASSERT_TRUE(copied) << copied.error().message();
  EXPECT_EQ(copied->status, brenvolta_core::invoice::DraftStatus::Open);
  EXPECT_EQ(copied->meta.version, 1u);
  EXPECT_EQ(copied->data.lines.size(), 1u);
  EXPECT_EQ(copied->data.lines[0].description, "Delle Tür vorne links");
  EXPECT_EQ(copied->data.job_id, invoice.job_id);
  // The copy takes over lines and job but leaves the payment terms unset. It starts as a new draft
  // at version 1, and its audit entry names the invoice it came from.
  EXPECT_FALSE(copied->data.payment_terms_days);
  EXPECT_EQ(
      scalar("SELECT details FROM audit_log WHERE entity_id = '" + copied->id.to_string() + "'"),
      R"({"copied_from":")" + invoice.id.to_string() + R"("})");
  EXPECT_EQ(job_status(), "abgeschlossen v5");
  // Copying alone did not touch the job; issuing the copy does. The new invoice gets the next
  // number, since a cancelled invoice keeps RE-2025-00001.
  const auto second = issued(*copied);
  EXPECT_EQ(second.document_number, "RE-2025-00002");
  EXPECT_EQ(job_status(), "abgerechnet v6");

  auto payments = queries::payments_for_document(*store, ctx.organization_id, invoice.id);
  ASSERT_TRUE(payments);
  // Three payments and their three reversals are six rows, and 5000 + 6900 + 1000 - 6900 - 5000 -
  // 1000 is zero. The refused payments left no row.
  EXPECT_EQ(payments->size(), 6u);
  EXPECT_EQ(*rows_total(invoice.id), Money::zero());
}

// ---- Refusals ---------------------------------------------------------------

TEST_F(IssuedDocumentServicesTest, IssueReportsTheFirstFailingRuleAndWritesNothing) {
  // Each case issues its draft on the given day and compares the text that outcome() makes of the
  // error. Several field errors of one document appear together in that text, separated by spaces.
  struct Case {
    std::string name;
    InvoiceDraft draft;
    std::string day;
    std::string expected;
  };
  const auto plain = draft(std::nullopt);
  // Built through the service itself with nothing but a customer, so that lines and service date
  // are both missing. An empty draft may be stored; the requirements apply when it is issued.
  auto empty_draft = write([&](SqliteTx& tx) {
    InvoiceDraftData data;
    data.customer_id = *brenvolta_core::CustomerId::parse(fixed_id(kCustomer));
    return inv::create_invoice_draft(tx, ctx, next_op(), data);
  });
  ASSERT_TRUE(empty_draft);
  // Only the copy in memory claims version 7; the stored draft stays at version 1. This is what a
  // client with outdated data would send.
  InvoiceDraft stale = plain;
  stale.meta.version = 7;
  const std::vector<Case> cases = {
      {"two days back", plain, "2025-02-27", "issue_date_not_today"},
      {"the day after tomorrow", plain, "2025-03-03", "issue_date_not_today"},
      {"stale version", stale, "2025-03-01",
       "invoice_draft " + plain.id.to_string() +
           " was modified concurrently (expected version 7, current version 1)"},
      {"no lines, no service date", *empty_draft, "2025-03-01",
       "lines:required service_date:required"},
      {"zero total", draft(std::nullopt, kCustomer, "ust19", "1", 0), "2025-03-01",
       "invoice_total_not_positive"},
      {"no address", draft(std::nullopt, kNoAddress), "2025-03-01",
       "recipient.street:required_for_invoice recipient.postal_code:required_for_invoice "
       "recipient.city:required_for_invoice"},
      {"reverse charge without VAT id", draft(std::nullopt, kBusiness, "rc"), "2025-03-01",
       "recipient.vat_id:required_for_reverse_charge"},
      {"job not completed", draft(kOpenJob), "2025-03-01", "job_not_completed"},
  };
  // Some drafts are written while the list above is being built, so the footprint has to be taken
  // after it. Comparing it after each case shows that a refusal leaves no rows and uses up no
  // number.
  const std::string before = footprint();
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(issue(next_op(), c.draft, c.day)), c.expected) << c.name;
    EXPECT_EQ(footprint(), before) << c.name;
  }
  // Yesterday and tomorrow are accepted; a business customer shows its company.
  EXPECT_TRUE(issue(next_op(), plain, "2025-02-28"));
  // Supplies the VAT id whose absence made the reverse charge case fail. The statement bypasses
  // the services and therefore sets the version itself; the snapshot must later report customer
  // version 2.
  exec("UPDATE customer SET vat_id = 'DE123456789', version = 2 WHERE id = '" +
       fixed_id(kBusiness) + "'");
  auto reverse_charge = issue(next_op(), draft(std::nullopt, kBusiness, "rc"), "2025-03-02");
  ASSERT_TRUE(reverse_charge) << reverse_charge.error().message();
  EXPECT_EQ(reverse_charge->snapshot.recipient.company_name, "Karosserie AG");
  EXPECT_EQ(reverse_charge->snapshot.tax_notes,
            std::vector<std::string>{"Steuerschuldnerschaft des Leistungsempfängers"});
  EXPECT_EQ(reverse_charge->snapshot.recipient.customer_version, 2u);
}

TEST_F(IssuedDocumentServicesTest, PaymentRulesAreReportedTogetherAndWriteNothing) {
  const auto invoice = issued(draft(std::nullopt));
  const std::string before = footprint();
  // Three faults in one payment are reported in one answer instead of one at a time. The test day
  // is 2025-03-01, so 2025-03-03 is two days ahead and refused, while the payment further down
  // dated 2025-03-02 passes.
  EXPECT_EQ(outcome(pay(invoice.id, 0, "2025-03-03", std::string(201, 'x'))),
            "amount:must_be_positive received_on:in_future reference:too_long");
  EXPECT_EQ(outcome(pay(*IssuedDocumentId::parse(fixed_id(99)), 100)),
            "issued_document " + fixed_id(99) + " not found");
  EXPECT_EQ(footprint(), before);

  // The smallest allowed amount, one cent, with the latest allowed date. A reference of blanks is
  // accepted but stored as absent.
  auto accepted = pay(invoice.id, 1, "2025-03-02", "   ");
  ASSERT_TRUE(accepted) << accepted.error().message();
  EXPECT_FALSE(accepted->reference);
  EXPECT_EQ(scalar("SELECT details FROM audit_log WHERE action = 'recorded'"),
            R"({"amount":1,"document_id":")" + invoice.id.to_string() + R"("})");

  // A reason of blanks counts as missing. The next line sends an empty reason and a future date
  // and gets only the date error, so here the rules are not collected: the date is checked before
  // the reason.
  EXPECT_EQ(outcome(reverse(next_op(), *accepted, "   ")), "reason:required");
  EXPECT_EQ(outcome(reverse(next_op(), *accepted, "", "2025-03-03")), "received_on:in_future");
  // The reason is stored as the payment's note, and its length is reported under that name. The
  // limit is 2000 characters: 2001 fail here and 2000 pass in the last line of this test.
  EXPECT_EQ(outcome(reverse(next_op(), *accepted, std::string(2001, 'x'))), "note:too_long");
  Payment missing = *accepted;
  missing.id = *brenvolta_core::PaymentId::parse(fixed_id(98));
  EXPECT_EQ(outcome(reverse(next_op(), missing, "x")), "payment " + fixed_id(98) + " not found");
  EXPECT_TRUE(reverse(next_op(), *accepted, std::string(2000, 'x')));
}

TEST_F(IssuedDocumentServicesTest, PaymentsWhoseTotalWouldLeaveTheAmountsAreRefused) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const auto invoice = issued(draft(std::nullopt));
  // A single payment of the largest 64-bit amount is accepted, because the sum still fits. The
  // balance holds too: 11900 - kMax is negative but within range.
  auto all = pay(invoice.id, kMax);
  ASSERT_TRUE(all) << all.error().message();
  const std::string before = footprint();
  // Both amounts would push the sum past the limit, one by far and one by a single cent. They must
  // end as a rule error before anything is written, not as an overflowed total.
  for (std::int64_t cents : {kMax, std::int64_t{1}}) {
    const auto refused = pay(invoice.id, cents);
    ASSERT_FALSE(refused) << cents;
    EXPECT_EQ(refused.error().message(), "business rule violated: amount_out_of_range");
    EXPECT_EQ(footprint(), before) << cents;
  }
  EXPECT_EQ(*rows_total(invoice.id), Money::from_cents(kMax));
  EXPECT_EQ(balance(invoice.id).outstanding, Money::from_cents(11900 - kMax));

  // Once reversed, the room is there again.
  ASSERT_TRUE(reverse(next_op(), *all, "Tippfehler"));
  // The three rows kMax, -kMax and kMax net to kMax and fit, although the two positive ones alone
  // would not. The limit therefore applies to the net sum, and one more cent is refused again.
  auto again = pay(invoice.id, kMax);
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(outcome(pay(invoice.id, 1)), "amount_out_of_range");
  EXPECT_EQ(*rows_total(invoice.id), Money::from_cents(kMax));
}

TEST_F(IssuedDocumentServicesTest, CancellationChecksReasonAndDate) {
  const auto invoice = issued(draft(std::nullopt));
  EXPECT_EQ(outcome(cancel(invoice.id, " \t ")), "reason:required");
  EXPECT_EQ(outcome(cancel(invoice.id, std::string(501, 'x'))), "reason:too_long");
  // The day before is within the one day of tolerance around the test day, but it lies before the
  // invoice's own date, so the second rule refuses it. 2025-03-03 is after the invoice and fails
  // the tolerance instead.
  EXPECT_EQ(outcome(cancel(invoice.id, "x", "2025-02-28")), "cancellation_before_original");
  EXPECT_EQ(outcome(cancel(invoice.id, "x", "2025-03-03")), "issue_date_not_today");
  EXPECT_EQ(count("issued_document"), "1");
  // 500 characters of which each is two bytes are accepted.
  std::string umlauts;
  for (int i = 0; i < 500; ++i) umlauts += "ä";
  auto cancellation = cancel(invoice.id, umlauts);
  ASSERT_TRUE(cancellation) << cancellation.error().message();
  // The cancellation gets the first number of its series, so the four refused attempts above used
  // none up.
  EXPECT_EQ(cancellation->document_number, "ST-2025-00001");
}

// ---- Numbers ------------------------------------------------------------------

TEST_F(IssuedDocumentServicesTest, NumbersStayGapFreeWhenIssuingFailsAfterDrawing) {
  // Failures after the number was drawn: in the job's status change (the
  // first invoice only moves the job), in the document's change record, in
  // the draft's update and in the draft's audit entry.
  const auto trigger = [](const std::string& when) {
    // Every trigger has the same name, so the loop can drop whichever is active. RAISE(ABORT)
    // makes the matching statement fail with the given text, which comes back as a storage error.
    return "CREATE TRIGGER sabotage " + when + " BEGIN SELECT RAISE(ABORT, 'disk full'); END";
  };
  // The job trigger has to come first: after the first invoice the job is already billed, later
  // rounds no longer update it, and the trigger would not fire. The applied_operation entry hits
  // the record that makes replays possible.
  const std::vector<std::string> sabotage = {
      trigger("BEFORE UPDATE ON job"),
      trigger("BEFORE INSERT ON sync_outbox"),
      trigger("BEFORE UPDATE ON invoice_draft"),
      trigger("BEFORE INSERT ON audit_log WHEN NEW.entity_type = 'invoice_draft'"),
      trigger("BEFORE INSERT ON applied_operation"),
      trigger("BEFORE INSERT ON sync_outbox"),
  };
  std::vector<std::string> numbers;
  for (std::size_t i = 0; i < sabotage.size(); ++i) {
    // The draft is created before the trigger exists, so that only issuing runs into it.
    const auto d = draft(kJob);
    const auto op = next_op();
    exec(sabotage[i]);
    auto failed = issue(op, d);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "storage error: disk full");
    exec("DROP TRIGGER sabotage");
    // The failed operation left nothing behind, so its id runs it afresh.
    auto document = issue(op, d);
    ASSERT_TRUE(document) << document.error().message();
    numbers.push_back(document->document_number);
  }
  // Each round issues twice, once in vain and once with success, yet the numbers run from 1 to 6
  // without a gap. The draw is rolled back together with the failed operation.
  EXPECT_EQ(numbers, (std::vector<std::string>{"RE-2025-00001", "RE-2025-00002", "RE-2025-00003",
                                               "RE-2025-00004", "RE-2025-00005", "RE-2025-00006"}));
}

TEST_F(IssuedDocumentServicesTest, ANumberAlreadyIssuedIsARuleErrorNotAnInternalOne) {
  const auto first = issued(draft(std::nullopt));
  EXPECT_EQ(first.document_number, "RE-2025-00001");
  // The series renamed: its new counter starts again at 1 under the same prefix.
  configure(R"({"series": "RE2", "prefix": "RE-", "width": 5, "yearly_reset": true})", 1);
  const auto d = draft(std::nullopt);
  const std::string before = footprint();
  // The second attempt shows that the first gave its number back. Had the new counter kept its
  // step, it would now stand at 2, and RE-2025-00002 would have been free.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto refused = issue(next_op(), d);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().get_if<Error::Rule>()) << refused.error().message();
    EXPECT_EQ(code_of(refused.error()), "document_number_taken");
    EXPECT_EQ(footprint(), before);
  }
  // A series of its own issues again.
  configure(R"({"series": "RE2", "prefix": "R2-", "width": 5, "yearly_reset": true})", 2);
  // The draft survived both refusals and can still be issued. Its number is 1 because the RE2
  // counter was not moved by them.
  auto document = issue(next_op(), d);
  ASSERT_TRUE(document) << document.error().message();
  EXPECT_EQ(document->document_number, "R2-2025-00001");
}

// ---- Storage ------------------------------------------------------------------

TEST_F(IssuedDocumentServicesTest, StoreRefusesASnapshotThatDoesNotMatchItsHash) {
  const auto invoice = issued(draft(std::nullopt));
  // The number is changed both in the document and in its snapshot, so the two agree with each
  // other, but the hash is still that of the original text. Inserting through the transaction
  // skips the services and tests the store's own check.
  IssuedDocument forged = invoice;
  forged.id = *IssuedDocumentId::parse(fixed_id(70));
  forged.document_number = forged.snapshot.document_number = "RE-X";
  auto refused = write([&](SqliteTx& tx) { return tx.insert_issued_document(forged); });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "storage error: snapshot hash mismatch");
  EXPECT_EQ(count("issued_document"), "1");
}

TEST_F(IssuedDocumentServicesTest, IntegrityCheckNoticesEveryChangeOfTheStoredDocument) {
  const auto invoice = issued(draft(std::nullopt));
  const auto where = " WHERE id = '" + invoice.id.to_string() + "'";
  // The trigger guards issued documents against updates. It is removed so that the changes below
  // can reach the row at all.
  exec("DROP TRIGGER issued_document_immutable");
  auto intact = [&] {
    auto ok = queries::verify_document_integrity(*store, ctx.organization_id, invoice.id);
    EXPECT_TRUE(ok) << ok.error().message();
    return ok.value_or(true);
  };
  EXPECT_TRUE(intact());
  // A leading space leaves the JSON valid and its meaning the same, but the hash covers bytes, so
  // the check fails. Cutting the first character off again restores the exact text, and the check
  // passes.
  exec("UPDATE issued_document SET snapshot = ' ' || snapshot" + where);
  EXPECT_FALSE(intact());
  exec("UPDATE issued_document SET snapshot = substr(snapshot, 2)" + where);
  EXPECT_TRUE(intact());
  // Here the snapshot and its hash stay untouched. Only the columns beside it change, by one cent
  // each so that their difference is still the tax of 1900; the check must therefore compare them
  // with the snapshot.
  exec("UPDATE issued_document SET gross_total = 11901, net_total = 10001" + where);
  EXPECT_FALSE(intact());
  // The totals are put back first, so the failure that follows is due to the hash alone: its upper
  // case form is not accepted as equal.
  exec(
      "UPDATE issued_document SET gross_total = 11900, net_total = 10000, snapshot_sha256 = "
      "upper(snapshot_sha256)" +
      where);
  EXPECT_FALSE(intact());
  // CHECK constraints are switched off so that the empty object can be stored. It is valid JSON
  // but no snapshot, and the answer is an error instead of false: a document that cannot be read
  // has not been compared. An unknown id is an error as well.
  exec("PRAGMA ignore_check_constraints = ON; UPDATE issued_document SET snapshot = '{}'" + where);
  auto unreadable = queries::verify_document_integrity(*store, ctx.organization_id, invoice.id);
  ASSERT_FALSE(unreadable);
  EXPECT_TRUE(unreadable.error().get_if<Error::Serialization>());
  auto none = queries::verify_document_integrity(*store, ctx.organization_id,
                                                 *IssuedDocumentId::parse(fixed_id(99)));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "storage error: Query returned no rows");
}

TEST_F(IssuedDocumentServicesTest, ReadsNeverFindAnotherOrganizationsDocuments) {
  const auto invoice = issued(draft(std::nullopt));
  const auto other = *brenvolta_core::OrganizationId::parse(fixed_id(5));
  // The two reads answer a foreign organization differently: the document query succeeds with an
  // empty result, while the balance reports the document as not found.
  EXPECT_FALSE(*queries::issued_document(*store, other, invoice.id));
  EXPECT_EQ(code_of(queries::document_balance(*store, other, invoice.id).error()),
            "issued_document " + invoice.id.to_string() + " not found");
  // Both ends of the date range are included, so a range of one day finds that day's invoice. A
  // range whose start lies after its end is empty and not an error.
  auto listed = queries::list_issued_documents(*store, ctx.organization_id, date("2025-03-01"),
                                               date("2025-03-01"));
  ASSERT_TRUE(listed);
  EXPECT_EQ(listed->size(), 1u);
  EXPECT_TRUE(queries::list_issued_documents(*store, ctx.organization_id, date("2025-03-02"),
                                             date("2025-03-01"))
                  ->empty());
  auto ctx_other = ctx;
  ctx_other.organization_id = other;
  auto load =
      store->read([&](SqliteTx& tx) { return inv::load_document(tx, ctx_other, invoice.id); });
  ASSERT_FALSE(load);
  EXPECT_TRUE(load.error().get_if<Error::NotFound>());
}

// Every JSON text the program wrote for an issued, paid and cancelled
// invoice (settings, lines, snapshots, audit details, outbox payloads) is
// judged by a hardened connection's json_valid and json_type exactly as by
// SQLite's own: each column a CHECK constraint of the schema judges, row by
// row.
TEST_F(IssuedDocumentServicesTest, ProgramsOwnDocumentsAreJudgedAlikeWhenHardened) {
  // Two invoices give the columns varied content: one partly paid, one cancelled with a reason
  // that contains characters outside ASCII.
  const auto paid = issued(draft());
  ASSERT_TRUE(pay(paid.id, 5000));
  const auto cancelled = issued(draft());
  auto cancellation = cancel(cancelled.id, "Doppelt erfasst – Müller");
  ASSERT_TRUE(cancellation) << cancellation.error().message();
  auto hardened = brenvolta_store::sqlite::Connection::open(
                      db_path(), brenvolta_store::sqlite::kOpenReadOnlyNoFollow)
                      .value();
  ASSERT_TRUE(hardened.harden());
  // The columns come from the schema's own text, so a new json_valid constraint on a plain column
  // name is covered without a change here.
  auto listed = conn().prepare_uncached("SELECT name, sql FROM sqlite_schema WHERE type = 'table'");
  ASSERT_TRUE(listed);
  std::vector<std::pair<std::string, std::string>> checked;
  const std::regex call(R"(json_valid\((\w+)\))");
  while (*listed->step()) {
    const std::string table = *listed->row().text(0);
    const std::string sql = *listed->row().text(1);
    for (std::sregex_iterator it(sql.begin(), sql.end(), call), end; it != end; ++it) {
      checked.emplace_back(table, (*it)[1].str());
    }
  }
  // Guards against an empty run: if the pattern stopped matching the schema, the loop below would
  // compare nothing and still pass.
  ASSERT_GE(checked.size(), 10u);
  std::size_t judged = 0;
  for (const auto& [table, column] : checked) {
    // quote() turns NULL into text, so that group_concat does not skip such rows. A row with an
    // object gives 1'object' and one without a value NULLNULL; ordering by rowid keeps both
    // answers comparable.
    const std::string sql = fmt::format(
        "SELECT group_concat(quote(json_valid({0})) || quote(json_type({0})), ',') FROM (SELECT "
        "{0} FROM {1} ORDER BY rowid)",
        column, table);
    const std::string own = scalar(sql);
    auto stmt = hardened.prepare_uncached(sql);
    ASSERT_TRUE(stmt) << stmt.error().message;
    ASSERT_TRUE(*stmt->step());
    const auto row = stmt->row();
    // An empty table makes group_concat return NULL. It is mapped to the same <null> that scalar()
    // gives, so that both sides compare equal; such columns do not count as judged.
    const std::string answer =
        row.type(0) == brenvolta_store::sqlite::ColumnType::Null ? "<null>" : *row.text(0);
    EXPECT_EQ(answer, own) << table << "." << column;
    if (own != "<null>") ++judged;
  }
  EXPECT_GE(judged, 4u);
}

}  // namespace
