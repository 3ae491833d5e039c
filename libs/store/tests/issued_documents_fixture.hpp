/*
 * Prepares a store for invoicing tests and wraps the service calls in writes, so that a test reads
 * as a sequence of business steps. SetUp inserts the rows and fills ctx before it configures
 * invoicing, and the helpers then share ctx and one operation counter. The usual path is draft,
 * issue, then pay or cancel, with the object returned by one step passed to the next. Helpers that
 * return a Result leave a refusal to the test, and outcome turns it into short text; draft and
 * issued instead record a test failure when the service refuses.
 */
#pragma once

// The issued-documents fixture: a store with an identity, customers, a
// vehicle, two jobs and a configured invoice series, and helpers that make
// drafts, issue, pay, reverse, cancel and copy through the invoicing services.
#include <gtest/gtest.h>

#include <brenvolta_core/invoice/config.hpp>
#include <brenvolta_core/json.hpp>
#include <brenvolta_core/services/invoicing.hpp>
#include <brenvolta_store/document_rows.hpp>
#include <brenvolta_store/draft_rows.hpp>
#include <brenvolta_store/queries/invoicing.hpp>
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
using brenvolta_core::invoice::DocumentKind;
using brenvolta_core::invoice::InvoiceDraft;
using brenvolta_core::invoice::InvoiceDraftData;
using brenvolta_core::invoice::InvoicingConfig;
using brenvolta_core::invoice::IssuedDocument;
using brenvolta_core::invoice::PaymentState;
using brenvolta_store::SqliteTx;
namespace inv = brenvolta_core::services::invoicing;
namespace json = brenvolta_core::json;
namespace queries = brenvolta_store::queries;

// These numbers become row ids through fixed_id. Ids 1 to 3 belong to the organization, device and
// actor in ctx, and operation ids start above 1000, so a new row number should stay clear of both
// ranges.
constexpr int kCustomer = 10;
constexpr int kBusiness = 11;
constexpr int kNoAddress = 12;
constexpr int kVehicle = 30;
constexpr int kJob = 20;
constexpr int kOpenJob = 21;

// The parse result is dereferenced without a check, so text must be a valid date such as
// 2025-03-01.
CalendarDate date(const std::string& text) {
  return *CalendarDate::parse(text);
}

// The rule code, the field errors as "field:code" joined by blanks, or the
// message of any other error.
std::string code_of(const Error& error) {
  if (const auto* r = error.get_if<Error::Rule>()) return r->code;
  if (const auto* v = error.get_if<Error::Validation>()) {
    std::string out;
    // Errors keep the order of items(), and the blank goes only between entries: errors x on field
    // a and y on field b give "a:x b:y".
    for (const auto& e : v->errors.items())
      out += (out.empty() ? "" : " ") + e.field + ":" + e.code;
    return out;
  }
  return error.message();
}

// Success and failure both become a string, so one EXPECT_EQ covers either case and prints the
// actual code when it fails.
template <typename T>
std::string outcome(const Result<T>& result) {
  return result ? "ok" : code_of(result.error());
}

// The series is pasted into the JSON without quotes, so it must be a complete JSON value such as
// kSeries. Malformed text makes nlohmann's parse throw; well-formed JSON that does not fit the
// config type comes back as a failed result, which is recorded as a test failure and replaced by
// an empty config.
InvoicingConfig config_of(const std::string& invoice_series) {
  auto config = json::read_value<InvoicingConfig>(nlohmann::json::parse(R"({
    "issuer": {"name": "Dellenwerk GmbH", "street": "Hauptstr. 1", "postal_code": "12345",
               "city": "Musterstadt", "country_code": "DE", "tax_number": "12/345/67890"},
    "tax_codes": [{"code": "ust19", "label": "USt 19 %", "rate_percent": "19",
                   "treatment": "taxable", "invoice_note": null},
                  {"code": "rc", "label": "Reverse Charge", "rate_percent": "0",
                   "treatment": "reverse_charge", "invoice_note": "Steuerschuldnerschaft des Leistungsempfängers"}],
    "tax_rounding": "per_tax_code_total",
    "invoice_series": )" + invoice_series + R"(,
    "cancellation_series": {"series": "ST", "prefix": "ST-", "width": 5, "yearly_reset": true},
    "payment_terms_days": 14, "invoice_text": "Vielen Dank für Ihren Auftrag."})"));
  EXPECT_TRUE(config) << config.error().message();
  return config.value_or(InvoicingConfig{});
}

// The series that SetUp configures. A test that needs another one passes its own JSON object to
// configure.
const std::string kSeries =
    R"({"series": "RE", "prefix": "RE-", "width": 5, "yearly_reset": true})";

class IssuedDocumentServicesTest : public StoreTest {
 protected:
  // The return type is that of store->write for the given body, so one wrapper serves drafts,
  // documents and payments alike.
  template <typename Op>
  auto write(Op&& body) {
    return store->write([&](SqliteTx& tx) { return body(tx); });
  }

  void SetUp() override {
    StoreTest::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so without this check
    // the inserts would run against a store that was not set up.
    if (HasFatalFailure()) return;
    insert_identity();
    insert_customer_with_address(kCustomer, "individual", "NULL", "NULL");
    insert_customer_with_address(kBusiness, "business", "'Karosserie AG'", "NULL");
    insert_customer(kNoAddress);
    // meta() fills the last six columns, version to archived_at, and the literal NULL before it is
    // the vin.
    exec(fmt::format(
        "INSERT INTO vehicle (id, organization_id, customer_id, make, model, registration_number, "
        "vin, version, created_at, updated_at, created_by, updated_by, archived_at) VALUES ('{}', "
        "'{}', '{}', 'VW', 'Golf', 'M-AB 123', NULL, {})",
        fixed_id(kVehicle), fixed_id(1), fixed_id(kCustomer), meta()));
    // kJob is "abgeschlossen" and has the vehicle; kOpenJob is still "in_bearbeitung" and has
    // none. Both belong to kCustomer.
    insert_job(kJob, kCustomer, "A-2025-00001", "abgeschlossen", kVehicle);
    insert_job(kOpenJob, kCustomer, "A-2025-00002", "in_bearbeitung");
    ctx.organization_id = *brenvolta_core::OrganizationId::parse(fixed_id(1));
    ctx.device_id = *brenvolta_core::DeviceId::parse(fixed_id(2));
    ctx.actor_id = *brenvolta_core::ActorId::parse(fixed_id(3));
    // The clock is fixed at the day that issue, pay, reverse and cancel use by default, so results
    // do not depend on when the tests run.
    ctx.now = *brenvolta_core::Timestamp::parse("2025-03-01T10:00:00.000Z");
    // Comes last because configure passes ctx to the service. It also uses up the first operation
    // id, 1001, so a test's own ids start at 1002.
    configure(kSeries, std::nullopt);
  }

  // company and vat are SQL fragments, not plain values: pass "NULL" or a text with its own
  // quotes, such as "'Karosserie AG'". kind is quoted by the statement.
  void insert_customer_with_address(int id, const std::string& kind, const std::string& company,
                                    const std::string& vat) {
    exec(fmt::format(
        "INSERT INTO customer (id, organization_id, kind, company_name, first_name, last_name, "
        "street, postal_code, city, country_code, vat_id, version, created_at, updated_at, "
        "created_by, updated_by, archived_at) VALUES ('{}', '{}', '{}', {}, 'Anna', 'Huber', "
        "'Ringstr. 5', '80331', 'München', 'DE', {}, {})",
        fixed_id(id), fixed_id(1), kind, company, vat, meta()));
  }

  void configure(const std::string& series, std::optional<std::uint64_t> expected) {
    auto done = write([&](SqliteTx& tx) {
      return inv::update_invoicing_config(tx, ctx, next_op(), expected, config_of(series));
    });
    ASSERT_TRUE(done) << done.error().message();
  }

  // Counts up before use, so no id is handed out twice within a test. Keep the returned id in a
  // variable to send the same operation again.
  OperationId next_op() { return *OperationId::parse(fixed_id(1000 + ++ops_)); }

  // An open draft of `customer` with one line of 100.00 € net per unit.
  InvoiceDraft draft(std::optional<int> job = kJob, int customer = kCustomer,
                     const std::string& tax_code = "ust19", const std::string& quantity = "1",
                     std::int64_t unit_price = 10000) {
    // The quotes are added here because a missing job must appear as a bare JSON null, not as a
    // string.
    std::string job_text = job ? "\"" + fixed_id(*job) + "\"" : "null";
    // quantity is sent as a JSON string, while unit_price is a plain number in cents: 10000 is
    // 100.00 €. quantity and tax_code are inserted unescaped, so they must not contain quotes or
    // backslashes.
    auto data = json::read_value<InvoiceDraftData>(nlohmann::json::parse(
        R"({"customer_id":")" + fixed_id(customer) + R"(","job_id":)" + job_text +
        R"(,"service_date":"2025-02-27","customer_notes":"Bitte\nbar zahlen","lines":[{"description":"Delle Tür vorne links","quantity":")" +
        quantity + R"(","unit":"Stk","unit_price":)" + std::to_string(unit_price) +
        R"(,"discount_percent":"0","tax_code":")" + tax_code + R"("}]})"));
    EXPECT_TRUE(data) << data.error().message();
    auto made =
        write([&](SqliteTx& tx) { return inv::create_invoice_draft(tx, ctx, next_op(), *data); });
    EXPECT_TRUE(made) << made.error().message();
    return *made;
  }

  // The caller supplies the operation id, so a test can repeat the same operation. The version
  // comes from d, which therefore has to be the latest copy of the draft if it was changed after
  // it was made.
  Result<IssuedDocument> issue(const OperationId& op, const InvoiceDraft& d,
                               const std::string& day = "2025-03-01") {
    return write([&](SqliteTx& tx) {
      return inv::issue_invoice(tx, ctx, op, d.id, d.meta.version, date(day));
    });
  }
  IssuedDocument issued(const InvoiceDraft& d) {
    auto document = issue(next_op(), d);
    EXPECT_TRUE(document) << document.error().message();
    return *document;
  }

  Result<Payment> pay(const IssuedDocumentId& id, std::int64_t cents,
                      const std::string& day = "2025-03-01",
                      std::optional<std::string> reference = {}) {
    // Filled by position: document, amount, method, day, reference and an empty last field. A
    // change to the order of PaymentInput's fields must be followed here.
    const PaymentInput input{id,        Money::from_cents(cents), PaymentMethod::BankTransfer,
                             date(day), std::move(reference),     std::nullopt};
    return write([&](SqliteTx& tx) { return inv::record_payment(tx, ctx, next_op(), input); });
  }
  // Takes the operation id from the caller, as issue does, while pay, cancel and copy draw a new
  // one for each call.
  Result<Payment> reverse(const OperationId& op, const Payment& p, const std::string& reason,
                          const std::string& day = "2025-03-01") {
    return write(
        [&](SqliteTx& tx) { return inv::reverse_payment(tx, ctx, op, p.id, date(day), reason); });
  }
  Result<IssuedDocument> cancel(const IssuedDocumentId& id, const std::string& reason,
                                const std::string& day = "2025-03-01") {
    return write([&](SqliteTx& tx) {
      return inv::cancel_invoice(tx, ctx, next_op(), id, date(day), reason);
    });
  }
  Result<InvoiceDraft> copy(const IssuedDocumentId& id) {
    return write([&](SqliteTx& tx) { return inv::copy_document_to_draft(tx, ctx, next_op(), id); });
  }

  // A failed query is recorded as a test failure and yields a default balance, so the test carries
  // on to its later checks.
  brenvolta_core::invoice::Balance balance(const IssuedDocumentId& id) {
    auto b = queries::document_balance(*store, ctx.organization_id, id);
    EXPECT_TRUE(b) << b.error().message();
    return b.value_or(brenvolta_core::invoice::Balance{});
  }
  // Status and version in one string, for example "abgeschlossen v2" for version 2, so a single
  // comparison also shows whether the row was rewritten.
  std::string job_status(int job = kJob) {
    return scalar("SELECT status || ' v' || version FROM job WHERE id = '" + fixed_id(job) + "'");
  }
  std::string count(const std::string& table) { return scalar("SELECT count(*) FROM " + table); }
  Result<Money> rows_total(const IssuedDocumentId& id) {
    return brenvolta_store::rows::payments_total(conn(), ctx.organization_id, id);
  }
  // The number of rows of every table a document operation writes to.
  std::string footprint() {
    std::string out;
    for (const char* table : {"issued_document", "payment", "invoice_draft", "audit_log",
                              "sync_outbox", "applied_operation", "job"}) {
      out += std::string(table) + "=" + count(table) + " ";
    }
    return out + scalar("SELECT group_concat(series || ':' || next_value) FROM number_sequence");
  }

  OperationContext ctx;
  // GoogleTest creates a new fixture object for each test, so the numbering restarts with every
  // test.
  int ops_ = 0;
};

}  // namespace
