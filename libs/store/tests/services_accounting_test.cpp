// The bookkeeping export on a real store: preview and recording of a
// period, the refusals, re-export protection, the append-only history and
// the account mapping update.
#include <gtest/gtest.h>

#include <brenvolta_core/hashing.hpp>
#include <brenvolta_core/invoice/config.hpp>
#include <brenvolta_core/json.hpp>
#include <brenvolta_core/services/accounting.hpp>
#include <brenvolta_core/services/invoicing.hpp>
#include <brenvolta_store/queries/exports.hpp>
#include <brenvolta_store/tx.hpp>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "store_fixture.hpp"

namespace {

using brenvolta_core::CalendarDate;
using brenvolta_core::Error;
using brenvolta_core::IssuedDocumentId;
using brenvolta_core::Money;
using brenvolta_core::OperationContext;
using brenvolta_core::OperationId;
using brenvolta_core::Payment;
using brenvolta_core::PaymentInput;
using brenvolta_core::PaymentMethod;
using brenvolta_core::Result;
using brenvolta_core::accounting::AccountMapping;
using brenvolta_core::accounting::ExportManifest;
using brenvolta_core::accounting::ExportRequest;
using brenvolta_core::invoice::InvoiceDraftData;
using brenvolta_core::invoice::InvoicingConfig;
using brenvolta_core::invoice::IssuedDocument;
using brenvolta_store::SqliteTx;
namespace acc = brenvolta_core::services::accounting;
namespace inv = brenvolta_core::services::invoicing;
namespace json = brenvolta_core::json;
namespace queries = brenvolta_store::queries;

constexpr int kCustomer = 10;

CalendarDate date(const std::string& text) {
  return *CalendarDate::parse(text);
}

// Reduces an error to the part a test compares: the bare code for a rule, such as
// nothing_to_export, field and code for a validation, such as "period_to: before_period_from", and
// the full message for other kinds, such as a version conflict.
std::string code_of(const Error& error) {
  if (const auto* r = error.get_if<Error::Rule>()) return r->code;
  if (const auto* v = error.get_if<Error::Validation>()) return v->errors.text();
  return error.message();
}

template <typename T>
std::string outcome(const Result<T>& result) {
  return result ? "ok" : code_of(result.error());
}

// The defaults include payments and give no confirmation for a re-export, so an overlap with an
// earlier export is refused unless a test opts in.
ExportRequest period(const std::string& from, const std::string& to, bool payments = true,
                     bool confirm = false) {
  return {date(from), date(to), payments, confirm};
}

// The blanks around 8400 are stripped when the mapping is saved, which two tests check by reading
// back 8400. The fields are set by position: revenue account per tax code, receivables account,
// then account per payment method.
AccountMapping full_mapping() {
  return {{{"ust19", " 8400 "}}, "1400", {{"bank_transfer", "1200"}, {"cash", "1000"}}};
}

// Runs the invoicing and accounting services against a store with one organization and one
// customer. ctx carries the identity and the clock; invoice(), pay() and cancel() move that clock
// to their own day, so a test calls at() afterwards to fix the time of the export.
class AccountingServicesTest : public StoreTest {
 protected:
  // Runs the body in one write transaction and hands back its result. It is a template so that
  // each service call can keep its own Result type.
  template <typename Op>
  auto write(Op&& body) {
    return store->write([&](SqliteTx& tx) { return body(tx); });
  }

  void SetUp() override {
    StoreTest::SetUp();
    // A failed ASSERT in StoreTest::SetUp() ends just that function, not this one, so the state
    // has to be checked before the store is used.
    if (HasFatalFailure()) return;
    insert_identity();
    exec(fmt::format(
        "INSERT INTO customer (id, organization_id, kind, first_name, last_name, street, "
        "postal_code, city, country_code, version, created_at, updated_at, created_by, "
        "updated_by, archived_at) VALUES ('{}', '{}', 'individual', 'Anna', 'Huber', "
        "'Ringstr. 5', '80331', 'München', 'DE', {})",
        fixed_id(kCustomer), fixed_id(1), meta()));
    ctx.organization_id = *brenvolta_core::OrganizationId::parse(fixed_id(1));
    ctx.device_id = *brenvolta_core::DeviceId::parse(fixed_id(2));
    ctx.actor_id = *brenvolta_core::ActorId::parse(fixed_id(3));
    at("2025-01-02");
    // The 19 % rate gives the amounts used throughout: 10000 cents net become 11900 gross, and
    // 5000 become 5950.
    auto config = json::read_value<InvoicingConfig>(nlohmann::json::parse(R"({
      "issuer": {"name": "Dellenwerk GmbH", "street": "Hauptstr. 1", "postal_code": "12345",
                 "city": "Musterstadt", "country_code": "DE", "tax_number": "12/345/67890"},
      "tax_codes": [{"code": "ust19", "label": "USt 19 %", "rate_percent": "19",
                     "treatment": "taxable", "invoice_note": null}],
      "tax_rounding": "per_tax_code_total",
      "invoice_series": {"series": "RE", "prefix": "RE-", "width": 5, "yearly_reset": true},
      "cancellation_series": {"series": "ST", "prefix": "ST-", "width": 5, "yearly_reset": true},
      "payment_terms_days": 14, "invoice_text": null})"));
    ASSERT_TRUE(config) << config.error().message();
    auto done = write([&](SqliteTx& tx) {
      return inv::update_invoicing_config(tx, ctx, next_op(), std::nullopt, *config);
    });
    ASSERT_TRUE(done) << done.error().message();
  }

  // Sets the clock to 10:00 UTC of the day. It stays there until the next call and may go
  // backwards, as when a January invoice is issued after an export made in February.
  void at(const std::string& day) {
    ctx.now = *brenvolta_core::Timestamp::parse(day + "T10:00:00.000Z");
  }
  // A new id per call, from 1001 upwards, clear of the small numbers used for rows. With a
  // repeated id the service would treat the call as a replay of the earlier one.
  OperationId next_op() { return *OperationId::parse(fixed_id(1000 + ++ops_)); }

  // An invoice of `cents` net issued on `day`.
  IssuedDocument invoice(const std::string& day, std::int64_t cents = 10000) {
    at(day);
    // One line with quantity 1 and no discount, so the unit price in cents is also the net total.
    auto data = json::read_value<InvoiceDraftData>(nlohmann::json::parse(
        R"({"customer_id":")" + fixed_id(kCustomer) + R"(","job_id":null,"service_date":")" + day +
        R"(","lines":[{"description":"Delle Tür","quantity":"1","unit":null,"unit_price":)" +
        std::to_string(cents) + R"(,"discount_percent":"0","tax_code":"ust19"}]})"));
    EXPECT_TRUE(data) << data.error().message();
    auto draft =
        write([&](SqliteTx& tx) { return inv::create_invoice_draft(tx, ctx, next_op(), *data); });
    EXPECT_TRUE(draft) << draft.error().message();
    auto issued = write([&](SqliteTx& tx) {
      return inv::issue_invoice(tx, ctx, next_op(), draft->id, draft->meta.version, date(day));
    });
    EXPECT_TRUE(issued) << issued.error().message();
    return *issued;
  }
  Payment pay(const IssuedDocument& d, std::int64_t cents, const std::string& day,
              PaymentMethod method = PaymentMethod::BankTransfer) {
    at(day);
    const PaymentInput input{d.id,        Money::from_cents(cents), method, date(day), "Ref 1",
                             std::nullopt};
    auto paid = write([&](SqliteTx& tx) { return inv::record_payment(tx, ctx, next_op(), input); });
    EXPECT_TRUE(paid) << paid.error().message();
    return *paid;
  }
  // Returns the cancellation, a document with its own number and negative totals. The invoice d
  // stays in the export beside it.
  IssuedDocument cancel(const IssuedDocument& d, const std::string& day) {
    at(day);
    auto done = write([&](SqliteTx& tx) {
      return inv::cancel_invoice(tx, ctx, next_op(), d.id, date(day), "Fehler");
    });
    EXPECT_TRUE(done) << done.error().message();
    return *done;
  }

  // expected is the version the caller last saw, or std::nullopt if there is none yet; the result
  // is the new version. Passing op repeats an earlier operation. next_op() is evaluated even then,
  // as an argument of value_or(), and merely uses up an id.
  Result<std::uint64_t> save_mapping(const AccountMapping& mapping,
                                     std::optional<std::uint64_t> expected,
                                     std::optional<OperationId> op = std::nullopt) {
    return write([&](SqliteTx& tx) {
      return acc::update_account_mapping(tx, ctx, op.value_or(next_op()), expected, mapping);
    });
  }
  Result<brenvolta_core::accounting::ExportPreview> preview(const ExportRequest& request) {
    return store->read([&](SqliteTx& tx) { return acc::preview_csv_export(tx, ctx, request); });
  }
  Result<ExportManifest> execute(const ExportRequest& request,
                                 std::optional<OperationId> op = std::nullopt) {
    return write([&](SqliteTx& tx) {
      return acc::execute_csv_export(tx, ctx, op.value_or(next_op()), request);
    });
  }

  // Row counts of the tables that recording an operation adds to. Equal strings before and after a
  // call mean that it added no row there, which is how replays and refusals are checked.
  std::string footprint() {
    std::string out;
    for (const char* table : {"accounting_export", "accounting_export_item", "audit_log",
                              "sync_outbox", "applied_operation"}) {
      out += std::string(table) + "=" + scalar(std::string("SELECT count(*) FROM ") + table) + " ";
    }
    return out;
  }

  OperationContext ctx;
  int ops_ = 0;
};

TEST_F(AccountingServicesTest, PreviewAndRecordingOfAPeriodAgreeAndAreStoredWhole) {
  const auto a = invoice("2025-01-10");
  const auto b = invoice("2025-01-20", 5000);
  pay(a, 11900, "2025-01-25");
  ASSERT_EQ(outcome(save_mapping(full_mapping(), std::nullopt)), "ok");
  at("2025-02-01");

  const auto request = period("2025-01-01", "2025-01-31");
  auto shown = preview(request);
  ASSERT_TRUE(shown) << shown.error().message();
  // Two invoices and one payment. The documents add up to 11900 + 5950 = 17850 gross, and the
  // payment is summed on its own.
  EXPECT_EQ(shown->row_count, 3u);
  EXPECT_EQ(shown->totals.documents_gross, Money::from_cents(17850));
  EXPECT_EQ(shown->totals.payments_total, Money::from_cents(11900));
  EXPECT_TRUE(shown->validation.errors.empty() && shown->validation.warnings.empty());
  EXPECT_EQ(shown->file_name, "kestrulan-buchungen_2025-01-01_2025-01-31.csv");

  const auto op = next_op();
  auto recorded = execute(request, op);
  ASSERT_TRUE(recorded) << recorded.error().message();
  EXPECT_EQ(recorded->row_count, shown->row_count);
  EXPECT_EQ(recorded->totals, shown->totals);
  EXPECT_EQ(recorded->validation, shown->validation);
  EXPECT_EQ(recorded->content_sha256, shown->content_sha256);
  EXPECT_TRUE(recorded->reexport_of.empty());
  EXPECT_EQ(recorded->provider, "generic_csv");
  EXPECT_EQ(recorded->configuration.account_mapping_version, 1u);
  EXPECT_EQ(recorded->configuration.account_mapping->revenue_account_by_tax_code.at("ust19"),
            "8400");  // stored normalized
  // Documents come before payments, so index 2 is the payment. It is referenced by the number of
  // the invoice it pays.
  ASSERT_EQ(recorded->sources.size(), 3u);
  EXPECT_EQ(recorded->sources[2].reference, a.document_number);

  // Content, manifest, hashes and items as stored.
  auto content = queries::export_content(*store, ctx.organization_id, recorded->id);
  ASSERT_TRUE(content) << content.error().message();
  // The literal is split because a hex escape takes in every hex digit that follows: the B and e
  // of Belegart would become part of \xBF. The three bytes are the UTF-8 byte order mark.
  EXPECT_TRUE(
      content->starts_with("\xEF\xBB\xBF"
                           "Belegart;"));
  EXPECT_EQ(brenvolta_core::hashing::sha256_hex(*content), recorded->content_sha256);
  // ordered_json keeps the keys in stored order. The plain json type would sort them, and dump()
  // could then give other bytes than the ones that were hashed.
  const auto stored =
      nlohmann::ordered_json::parse(scalar("SELECT manifest FROM accounting_export"));
  EXPECT_EQ(brenvolta_core::hashing::sha256_hex(stored["configuration"].dump()),
            recorded->configuration_sha256);
  EXPECT_EQ(
      scalar("SELECT period_from || ' ' || period_to || ' ' || file_name FROM accounting_export"),
      "2025-01-01 2025-01-31 " + recorded->file_name);
  // The subquery sorts by rowid, the order of insertion, before group_concat() joins the rows, so
  // the text shows the documents first and then the payment.
  EXPECT_EQ(scalar("SELECT group_concat(source_type || ':' || reference, ' ') FROM "
                   "(SELECT * FROM accounting_export_item ORDER BY rowid)"),
            "issued_document:" + a.document_number + " issued_document:" + b.document_number +
                " payment:" + a.document_number);
  EXPECT_EQ(
      scalar("SELECT action || ' ' || details FROM audit_log WHERE entity_type = "
             "'accounting_export'"),
      R"(exported {"file_name":"kestrulan-buchungen_2025-01-01_2025-01-31.csv","reexport_of":[],"rows":3})");
  EXPECT_EQ(scalar("SELECT substr(payload, 1, 40) FROM sync_outbox WHERE entity_type = "
                   "'accounting_export'"),
            R"({"configuration":{"account_mapping":{"pa)");

  auto history = queries::export_history(*store, ctx.organization_id);
  ASSERT_TRUE(history) << history.error().message();
  ASSERT_EQ(history->size(), 1u);
  EXPECT_EQ(history->front(), *recorded);

  // The same operation again gives the first manifest back, even after new
  // documents of the period, and writes nothing.
  invoice("2025-01-31");
  // Taken after the extra invoice, which writes rows itself. That invoice would raise the row
  // count from 3 to 4 if the replay built the export again.
  const auto before = footprint();
  auto again = execute(request, op);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *recorded);
  EXPECT_EQ(footprint(), before);
  auto changed = request;
  // The confirmation flag is part of the request that is compared, so switching it on is enough to
  // make the same operation id a conflict.
  changed.confirm_reexport = true;
  EXPECT_EQ(outcome(execute(changed, op)),
            "operation " + op.to_string() + " was already applied with a different request");
}

TEST_F(AccountingServicesTest, RefusalsLeaveNothingBehind) {
  at("2025-03-01");
  const auto start = footprint();
  auto empty = preview(period("2025-01-01", "2025-01-31", false));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->row_count, 0u);
  // A missing mapping is just a warning, and an export without one can be recorded; what stops
  // this period is that it has no rows.
  ASSERT_EQ(empty->validation.warnings.size(), 1u);
  EXPECT_EQ(empty->validation.warnings[0].code, "no_account_mapping");
  EXPECT_EQ(outcome(execute(period("2025-01-01", "2025-01-31", false))), "nothing_to_export");
  EXPECT_EQ(outcome(preview(period("2025-02-01", "2025-01-31"))), "period_to: before_period_from");

  invoice("2025-02-10");
  AccountMapping lacking = full_mapping();
  // Now a mapping exists but lacks ust19. Unlike no mapping at all, this is an error and blocks
  // the export.
  lacking.revenue_account_by_tax_code.clear();
  ASSERT_EQ(outcome(save_mapping(lacking, std::nullopt)), "ok");
  const auto after_setup = footprint();
  auto shown = preview(period("2025-02-01", "2025-02-28"));
  ASSERT_TRUE(shown);
  ASSERT_EQ(shown->validation.errors.size(), 1u);
  EXPECT_EQ(shown->validation.errors[0].code, "unmapped_tax_code");
  EXPECT_EQ(shown->validation.errors[0].detail, "ust19");
  EXPECT_EQ(outcome(execute(period("2025-02-01", "2025-02-28"))), "export_has_errors");
  EXPECT_EQ(footprint(), after_setup);
  // Shows that the footprint does react to writes, without which the equality above would prove
  // little.
  EXPECT_NE(start, after_setup);

  // A stored layout that does not read fails preview and recording alike.
  exec(
      "INSERT INTO organization_setting (organization_id, key, value, version, updated_at, "
      "updated_by) VALUES ('" +
      fixed_id(1) +
      "', 'accounting.csv_format', '{\"delimiter\":\";\"}', "
      "1, '2025-01-01T00:00:00.000Z', '" +
      fixed_id(3) + "')");
  // The stored text is valid JSON with a delimiter alone, so what fails is reading it as a layout,
  // at the field decimal_separator.
  EXPECT_EQ(outcome(preview(period("2025-02-01", "2025-02-28"))),
            "serialization error: missing field `decimal_separator`");
}

TEST_F(AccountingServicesTest, RecordsAlreadyExportedNeedConfirmationAndAreLinked) {
  const auto january = invoice("2025-01-15");
  const auto february = invoice("2025-02-05");
  pay(january, 11900, "2025-02-03");  // paid in the next period: its invoice is loaded by id
  ASSERT_EQ(outcome(save_mapping(full_mapping(), std::nullopt)), "ok");
  at("2025-02-10");
  // Holds the January invoice alone, as its payment is dated 3 February. That one shared record is
  // enough to make the overlapping period below a re-export.
  auto first = execute(period("2025-01-01", "2025-01-31"));
  ASSERT_TRUE(first) << first.error().message();

  const auto overlap = period("2025-01-15", "2025-02-15");
  auto shown = preview(overlap);
  ASSERT_TRUE(shown) << shown.error().message();
  EXPECT_EQ(shown->row_count, 3u);
  ASSERT_EQ(shown->validation.warnings.size(), 1u);
  EXPECT_EQ(shown->validation.warnings[0].code, "records_already_exported");
  EXPECT_EQ(shown->validation.warnings[0].detail, "1 earlier export(s)");
  ASSERT_EQ(shown->previous_exports.size(), 1u);
  EXPECT_EQ(shown->previous_exports[0].id, first->id);
  EXPECT_EQ(outcome(execute(overlap)), "records_already_exported");

  auto confirmed = overlap;
  confirmed.confirm_reexport = true;
  auto second = execute(confirmed);
  ASSERT_TRUE(second) << second.error().message();
  EXPECT_EQ(second->reexport_of, (std::vector{first->id}));

  // Both earlier exports, oldest first, each once.
  auto third = execute(period("2025-01-01", "2025-02-28", true, true));
  ASSERT_TRUE(third);
  // The January invoice sits in both earlier exports and the February records in the second, so
  // the list is built from several hits on the same export.
  EXPECT_EQ(third->reexport_of, (std::vector{first->id, second->id}));
  auto history = queries::export_history(*store, ctx.organization_id);
  ASSERT_TRUE(history);
  ASSERT_EQ(history->size(), 3u);
  // The history runs newest first, the reverse of reexport_of, although the clock did not move
  // between the three exports.
  EXPECT_EQ((*history)[0].id, third->id);
  (void)february;
}

TEST_F(AccountingServicesTest, CancellationOfAnEarlierPeriodWarnsButIsExported) {
  const auto old = invoice("2025-01-30");
  const auto inside = invoice("2025-02-02");
  const auto cancelled_old = cancel(old, "2025-02-03");
  cancel(inside, "2025-02-04");
  at("2025-02-10");
  auto shown = preview(period("2025-02-01", "2025-02-28"));
  ASSERT_TRUE(shown) << shown.error().message();
  // No mapping is saved in this test, so the warning about that is the other of the two.
  // Cancelling the February invoice gives none, since both documents lie in the period.
  ASSERT_EQ(shown->validation.warnings.size(), 2u);
  EXPECT_EQ(shown->validation.warnings[1].code, "cancels_document_from_earlier_period");
  EXPECT_EQ(shown->validation.warnings[1].detail, old.document_number);
  EXPECT_EQ(shown->validation.warnings[1].source->reference, cancelled_old.document_number);
  // 11900 for the February invoice, minus 11900 twice for the two cancellations.
  EXPECT_EQ(shown->totals.documents_gross, Money::from_cents(-11900));
  EXPECT_EQ(outcome(execute(period("2025-02-01", "2025-02-28"))), "ok");
}

TEST_F(AccountingServicesTest, ExportHistoryIsAppendOnlyAndReadWhole) {
  EXPECT_EQ(queries::export_history(*store, ctx.organization_id)->size(), 0u);
  invoice("2025-01-10");
  at("2025-02-01");
  auto recorded = execute(period("2025-01-01", "2025-01-31"));
  ASSERT_TRUE(recorded);
  for (const auto& [statement, message] : std::vector<std::pair<std::string, std::string>>{
           {"UPDATE accounting_export SET file_name = 'x'",
            "accounting_export: export history is append-only"},
           {"DELETE FROM accounting_export", "accounting_export: export history is append-only"},
           {"UPDATE accounting_export_item SET reference = 'x'",
            "accounting_export_item: export history is append-only"},
           {"DELETE FROM accounting_export_item",
            "accounting_export_item: export history is append-only"}}) {
    auto done = conn().execute_batch(statement);
    ASSERT_FALSE(done) << statement;
    EXPECT_EQ(done.error().message, message);
  }
  const auto other = *brenvolta_core::OrganizationId::parse(fixed_id(77));
  // The lookup includes the organization: an existing export id asked for by another organization
  // is reported as not found.
  EXPECT_EQ(outcome(queries::export_content(*store, other, recorded->id)),
            "accounting_export " + recorded->id.to_string() + " not found");

  // A stored manifest that does not read fails the whole history.
  exec("DROP TRIGGER accounting_export_immutable");
  // Possible just because the trigger was dropped first; the loop above showed it refusing an
  // update of this table.
  exec("UPDATE accounting_export SET manifest = json_remove(manifest, '$.device_id')");
  auto history = queries::export_history(*store, ctx.organization_id);
  ASSERT_FALSE(history);
  // An unreadable row is reported as a storage error, and no partial list is returned.
  EXPECT_TRUE(history.error().get_if<Error::Storage>() != nullptr);
  EXPECT_NE(history.error().message().find("missing field `device_id`"), std::string::npos);
}

TEST_F(AccountingServicesTest, MappingUpdateChecksVersionsAndReplaysByOperation) {
  at("2025-02-01");
  const auto op = next_op();
  auto untrimmed = full_mapping();
  EXPECT_EQ(outcome(save_mapping(untrimmed, std::nullopt, op)), "ok");
  EXPECT_EQ(*save_mapping(untrimmed, std::nullopt, op), 1u);  // replayed, nothing written
  auto other = untrimmed;
  other.receivables_account = "1401";
  // The request is checked against the one first stored under the id before versions come into
  // play: the outdated std::nullopt is not what gets reported.
  EXPECT_EQ(outcome(save_mapping(other, std::nullopt, op)),
            "operation " + op.to_string() + " was already applied with a different request");
  EXPECT_EQ(
      scalar("SELECT value FROM organization_setting WHERE key = 'accounting.account_mapping'"),
      R"({"payment_account_by_method":{"bank_transfer":"1200","cash":"1000"},)"
      R"("receivables_account":"1400","revenue_account_by_tax_code":{"ust19":"8400"}})");

  // With a fresh id the same std::nullopt counts as version 0 and clashes with the stored version
  // 1.
  EXPECT_EQ(outcome(save_mapping(other, std::nullopt)),
            "setting accounting.account_mapping was modified concurrently (expected version 0, "
            "current version 1)");
  EXPECT_EQ(*save_mapping(other, 1u), 2u);
  EXPECT_EQ(outcome(save_mapping(other, 1u)),
            "setting accounting.account_mapping was modified concurrently (expected version 1, "
            "current version 2)");
  // A single blank is empty once trimmed, so it does not count as an account.
  other.receivables_account = " ";
  EXPECT_EQ(outcome(save_mapping(other, 2u)), "receivables_account: invalid");
  // Versions 1 and 2 left one audit entry each; the replay and the refused calls left none.
  EXPECT_EQ(scalar("SELECT count(*) FROM audit_log WHERE entity_id = 'accounting.account_mapping'"),
            "2");
  auto read = store->read([&](SqliteTx& tx) { return acc::account_mapping(tx, ctx); });
  ASSERT_TRUE(read && *read);
  EXPECT_EQ((*read)->second, 2u);
  EXPECT_EQ((*read)->first.receivables_account, "1401");
}

}  // namespace
