/*
 * Tests registering, hiding, listing and reading case documents, and storing document settings,
 * against a real store. A base fixture prepares a customer and a job, and its helpers wrap each
 * service call in a write transaction, so a test passes input in and checks the returned result,
 * the stored rows and the audit and outbox counts. Raw SQL inserts stand in for issued invoices
 * and for rows the services refuse to create. A derived fixture instead issues an actual invoice
 * through the invoicing services, so that registrations can be checked against its kind and job.
 */
#include <brenvolta_core/invoice/config.hpp>
#include <brenvolta_core/json.hpp>
#include <brenvolta_core/services/documents.hpp>
#include <brenvolta_core/services/invoicing.hpp>
#include <brenvolta_store/case_document_rows.hpp>
#include <brenvolta_store/queries/documents.hpp>

#include "services_fixture.hpp"

namespace {

using brenvolta_core::CaseDocument;
using brenvolta_core::CaseDocumentKind;
using brenvolta_core::DocumentFile;
using brenvolta_core::DocumentMediaType;
using brenvolta_core::DocumentSettings;
using brenvolta_core::Error;
using brenvolta_core::ImageRef;
using brenvolta_core::IssuedDocumentId;
using brenvolta_core::JobData;
using brenvolta_core::JobId;
using brenvolta_core::MediaType;
using brenvolta_core::NewCaseDocument;
using brenvolta_core::OperationId;
using brenvolta_core::Result;
using brenvolta_store::SqliteTx;
namespace documents = brenvolta_core::services::documents;
namespace invoicing = brenvolta_core::services::invoicing;
namespace records = brenvolta_core::services::records;
namespace queries = brenvolta_store::queries;

// Flattens an error into one string so table-driven tests can compare different error types: a
// rule gives its bare code, a missing or conflicting entity gets a prefix, as in "not_found:job".
// Other errors, validation among them, fall through to their full message, so those expectations
// spell out the whole text.
std::string code_of(const Error& error) {
  if (const auto* rule = error.get_if<Error::Rule>()) return rule->code;
  if (const auto* missing = error.get_if<Error::NotFound>()) return "not_found:" + missing->entity;
  if (const auto* conflict = error.get_if<Error::Conflict>()) return "conflict:" + conflict->entity;
  return error.message();
}

// Gives each test one customer and one job, plus helpers whose version and operation arguments can
// be set to stale or repeated values on purpose.
class DocumentServices : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    // A fatal assertion in the base set-up only leaves that function, so without this check the
    // code below would run on a half-built fixture.
    if (HasFatalFailure()) return;
    auto customer = make_customer();
    JobData data;
    data.customer_id = customer.id;
    auto made = write(
        [&](SqliteTx& tx) { return records::create_job(tx, ctx, OperationId::new_id(), data); });
    ASSERT_TRUE(made) << made.error().message();
    job_id = made->id;
    // Kept as text because it is only pasted into the raw SQL of insert_invoice.
    customer_id = customer.id.to_string();
  }

  // Builds an input that registers successfully as it stands; tests then spoil a single field to
  // provoke one particular refusal. The 64 repeated characters merely have the shape of a SHA-256
  // hex digest.
  NewCaseDocument upload(const std::string& title = "Gutachten") const {
    return NewCaseDocument{job_id,
                           std::nullopt,
                           CaseDocumentKind::Upload,
                           title,
                           title + ".pdf",
                           DocumentFile{std::string(64, 'c'), 1200, DocumentMediaType::Pdf},
                           nlohmann::json::object()};
  }

  // The default argument is evaluated on each call, so every plain call is a new operation. Pass
  // the same id twice to exercise a replay.
  Result<CaseDocument> register_document(const NewCaseDocument& input,
                                         OperationId op = OperationId::new_id()) {
    return write(
        [&](SqliteTx& tx) { return documents::register_case_document(tx, ctx, op, input); });
  }

  // The version is passed separately instead of being read from the document, so a test can send
  // an outdated one; only the id is taken from the document.
  Result<CaseDocument> set_archived(const CaseDocument& document, std::uint64_t version,
                                    bool archived, int seconds_later = 1) {
    const auto when = later(seconds_later);
    return write([&](SqliteTx& tx) {
      return documents::set_case_document_archived(tx, when, OperationId::new_id(), document.id,
                                                   version, archived);
    });
  }

  // An issued invoice of the job, inserted as the issuing would store it.
  IssuedDocumentId insert_invoice(const std::string& number) {
    const auto id = IssuedDocumentId::new_id();
    // Doubled braces are fmt escapes: the snapshot column receives a literal {} and consumes no
    // argument.
    exec(fmt::format(
        "INSERT INTO issued_document (id, organization_id, kind, document_number, issue_date, "
        "service_date, customer_id, job_id, currency, net_total, tax_total, gross_total, "
        "snapshot, snapshot_sha256, config_version, issued_at, issued_by, device_id) VALUES "
        "('{}', '{}', 'invoice', '{}', '2026-03-05', '2026-03-05', '{}', '{}', 'EUR', 100, 19, "
        "119, '{{}}', '{}', 1, '2026-03-05T10:00:00.000Z', '{}', '{}')",
        id.to_string(), ctx.organization_id.to_string(), number, customer_id, job_id.to_string(),
        std::string(64, 'e'), ctx.actor_id.to_string(), ctx.device_id.to_string()));
    return id;
  }

  // A case document row of `kind` for the issued document, written directly.
  std::string insert_issued_pdf(const IssuedDocumentId& issued, const std::string& kind,
                                const std::string& created_at) {
    const auto id = brenvolta_core::CaseDocumentId::new_id().to_string();
    // Numbered placeholders let one argument fill two columns: {6} is both created_at and
    // updated_at, {7} both created_by and updated_by. The row starts at version 1 and unarchived,
    // which the version checks in the tests depend on.
    exec(fmt::format(
        "INSERT INTO case_document (id, organization_id, job_id, issued_document_id, kind, title, "
        "file_name, media_type, size_bytes, sha256, source, version, created_at, updated_at, "
        "created_by, updated_by, archived_at) VALUES ('{0}', '{1}', '{2}', '{3}', '{4}', 'T', "
        "'t.pdf', 'application/pdf', 10, '{5}', '{{}}', 1, '{6}', '{6}', '{7}', '{7}', NULL)",
        id, ctx.organization_id.to_string(), job_id.to_string(), issued.to_string(), kind,
        std::string(64, 'd'), created_at, ctx.actor_id.to_string()));
    return id;
  }

  JobId job_id;
  std::string customer_id;
};

// Covers one registration from stored row to audit entry, then the same operation id sent again
// with equal and with different input.
TEST_F(DocumentServices, RegistersAnUploadOnceAndRecordsTheChange) {
  const auto before = counts();
  const auto op = OperationId::new_id();
  auto input = upload();
  // Keys are given out of order on purpose: the stored text must come out sorted, as
  // {"a":2,"z":1}.
  input.source = {{"z", 1}, {"a", 2}};
  auto first = register_document(input, op);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(first->kind, CaseDocumentKind::Upload);
  EXPECT_EQ(first->meta.version, 1u);
  EXPECT_EQ(scalar("SELECT source FROM case_document"), R"({"a":2,"z":1})");
  EXPECT_EQ(scalar("SELECT action FROM audit_log ORDER BY rowid DESC LIMIT 1"), "added");
  EXPECT_EQ(scalar("SELECT json_extract(details, '$.sha256') FROM audit_log ORDER BY rowid DESC "
                   "LIMIT 1"),
            std::string(64, 'c'));
  // One registration must add exactly one outbox row and one audit row; counts() holds numbers as
  // text, hence the conversion.
  auto after = counts();
  EXPECT_EQ(std::stoi(after["sync_outbox"]), std::stoi(before.at("sync_outbox")) + 1);
  EXPECT_EQ(std::stoi(after["audit_log"]), std::stoi(before.at("audit_log")) + 1);

  // Repeating the operation id with the same input returns the first result and adds no second
  // row.
  auto replay = register_document(input, op);
  ASSERT_TRUE(replay);
  EXPECT_EQ(*replay, *first);
  EXPECT_EQ(scalar("SELECT count(*) FROM case_document"), "1");
  // The same operation id with a different title is an error, not a replay, so an id cannot be
  // reused for another request.
  auto other = register_document(upload("Anderer Titel"), op);
  ASSERT_FALSE(other);
  EXPECT_TRUE(other.error().is<Error::IdempotencyMismatch>());

  auto read = queries::case_document(*store, ctx.organization_id, first->id);
  // Two checks in one: the outer result says the read succeeded, the inner optional that a row was
  // found.
  ASSERT_TRUE(read && *read);
  EXPECT_EQ(**read, *first);
}

// Each case breaks one thing in an otherwise valid upload; afterwards both the table counts and
// the document table must be untouched.
TEST_F(DocumentServices, RefusesSourcesThatDoNotFitAndWritesNothing) {
  const auto before = counts();
  struct Case {
    const char* name;
    NewCaseDocument input;
    const char* code;
  };
  // Changes only the kind. The upload names no issued document, so a kind that needs one has
  // nothing to refer to.
  auto kind = [&](CaseDocumentKind k) {
    auto input = upload();
    input.kind = k;
    return input;
  };
  auto unknown_job = upload();
  unknown_job.job_id = JobId::new_id();
  // Breaks two fields at once to show that validation reports them together; a title of only
  // blanks counts as missing.
  auto invalid = upload("   ");
  invalid.file.sha256 = "kurz";
  const std::vector<Case> cases = {
      {"invoice without document", kind(CaseDocumentKind::Invoice), "document_source_mismatch"},
      {"cancellation without document", kind(CaseDocumentKind::Cancellation),
       "document_source_mismatch"},
      {"reminder", kind(CaseDocumentKind::Reminder), "document_source_mismatch"},
      {"unknown job", unknown_job, "not_found:job"},
      {"invalid input", invalid, "validation failed: title: required, sha256: invalid"},
  };
  for (const auto& c : cases) {
    auto result = register_document(c.input);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(code_of(result.error()), c.code) << c.name;
  }
  EXPECT_EQ(counts(), before);
  EXPECT_EQ(scalar("SELECT count(*) FROM case_document"), "0");
}

// Follows the version through the cycle: registered at 1, hidden at 2, a stale request refused,
// restored at 3.
TEST_F(DocumentServices, HidesAndRestoresWithTheirVersions) {
  auto document = register_document(upload());
  ASSERT_TRUE(document);
  auto hidden = set_archived(*document, 1, true);
  ASSERT_TRUE(hidden) << hidden.error().message();
  EXPECT_EQ(hidden->meta.version, 2u);
  EXPECT_EQ(hidden->meta.archived_at, later(1).now);
  EXPECT_EQ(scalar("SELECT action FROM audit_log ORDER BY rowid DESC LIMIT 1"), "archived");
  // The document is at version 2 by now, so expecting 1 must fail. The full message is compared
  // because code_of would drop the two version numbers.
  auto stale = set_archived(*document, 1, false);
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().message(),
            fmt::format("case_document {} was modified concurrently (expected version 1, current "
                        "version 2)",
                        document->id.to_string()));
  // The local document is still the copy from registration, which does no harm since only its id
  // is used; the current version 2 is given explicitly.
  auto restored = set_archived(*document, 2, false, 2);
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->meta.version, 3u);
  EXPECT_FALSE(restored->meta.archived_at);
  EXPECT_EQ(scalar("SELECT action FROM audit_log ORDER BY rowid DESC LIMIT 1"), "restored");

  // A copy with a fresh id stands for a document that does not exist, and must yield not-found
  // instead of a version conflict.
  CaseDocument missing = *document;
  missing.id = brenvolta_core::CaseDocumentId::new_id();
  auto not_there = set_archived(missing, 1, true);
  ASSERT_FALSE(not_there);
  EXPECT_EQ(code_of(not_there.error()), "not_found:case_document");
}

// Hiding is refused for both the invoice PDF and a reminder letter, as both rows refer to an
// issued document.
TEST_F(DocumentServices, DocumentsOfIssuedDocumentsCannotBeHidden) {
  const auto invoice = insert_invoice("RE-1");
  const auto pdf_id = insert_issued_pdf(invoice, "invoice", "2026-03-05T10:00:00.000Z");
  // The reminder is dated a day after the invoice PDF, so a lookup that simply took the newest row
  // would return the wrong one below.
  const auto reminder_id = insert_issued_pdf(invoice, "reminder", "2026-03-06T10:00:00.000Z");
  for (const auto& id : {pdf_id, reminder_id}) {
    auto stored = queries::case_document(*store, ctx.organization_id,
                                         *brenvolta_core::CaseDocumentId::parse(id));
    ASSERT_TRUE(stored && *stored);
    // Stored version is 1 and 5 is sent, so both the version check and the hiding rule would
    // object; the conflict must win.
    auto stale = set_archived(**stored, 5, true);
    ASSERT_FALSE(stale);
    EXPECT_EQ(code_of(stale.error()), "conflict:case_document") << "the version comes first";
    auto refused = set_archived(**stored, 1, true);
    ASSERT_FALSE(refused);
    EXPECT_EQ(code_of(refused.error()), "invoice_pdf_cannot_be_hidden");
    // Version 1 still fits because the refused attempt changed nothing, and asking to restore a
    // document that is not hidden succeeds.
    EXPECT_TRUE(set_archived(**stored, 1, false));
  }
  // The invoice's PDF is found for it; the reminder letter never is.
  auto found = queries::case_document_for_issued(*store, ctx.organization_id, invoice);
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->id.to_string(), pdf_id);
  // With a reminder as its only document, the lookup must succeed and return empty, not fall back
  // to the reminder.
  const auto only_reminder = insert_invoice("RE-2");
  insert_issued_pdf(only_reminder, "reminder", "2026-03-07T10:00:00.000Z");
  auto none = queries::case_document_for_issued(*store, ctx.organization_id, only_reminder);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

// Checks ordering, the tie-break on equal times, and the flag that includes hidden documents.
TEST_F(DocumentServices, ListsTheNewestFirstAndHiddenOnlyWhenAsked) {
  std::vector<CaseDocument> made;
  for (int i = 0; i < 3; ++i) {
    // Documents 0 and 1 share the instant at 5 seconds and document 2 follows at 10, giving both a
    // tie and a clear newest.
    const auto when = later(i == 2 ? 10 : 5);
    auto document = write([&](SqliteTx& tx) {
      return documents::register_case_document(tx, when, OperationId::new_id(),
                                               upload("Dokument " + std::to_string(i)));
    });
    ASSERT_TRUE(document);
    made.push_back(*document);
  }
  // Hides the newest one, so the visible list holds just the tied pair and the full list starts
  // with the hidden document.
  ASSERT_TRUE(set_archived(made[2], 1, true, 11));
  auto visible = queries::list_case_documents(*store, ctx.organization_id, job_id, false);
  ASSERT_TRUE(visible);
  auto all = queries::list_case_documents(*store, ctx.organization_id, job_id, true);
  ASSERT_TRUE(all);
  auto ids = [](const std::vector<CaseDocument>& list) {
    std::vector<std::string> out;
    for (const auto& d : list) out.push_back(d.id.to_string());
    return out;
  };
  // Two at the same instant come in ascending id order, after the newer one.
  auto same_time = std::vector<std::string>{made[0].id.to_string(), made[1].id.to_string()};
  std::sort(same_time.begin(), same_time.end());
  EXPECT_EQ(ids(*visible), same_time);
  same_time.insert(same_time.begin(), made[2].id.to_string());
  EXPECT_EQ(ids(*all), same_time);
  // An unknown job gives an empty list, not an error.
  auto other_job = queries::list_case_documents(*store, ctx.organization_id, JobId::new_id(), true);
  ASSERT_TRUE(other_job);
  EXPECT_TRUE(other_job->empty());
}

// Damages a stored row by hand and checks which damage the reader accepts and which it reports.
TEST_F(DocumentServices, StoredRowsThatDoNotDecodeFailTheRead) {
  auto document = register_document(upload());
  ASSERT_TRUE(document);
  const auto id = document->id.to_string();
  // The trigger guards updates of this table, so it is dropped before the raw UPDATE statements
  // that follow.
  exec("DROP TRIGGER case_document_guard_update");
  // The text null is valid JSON, so the row still decodes and the source reads as a JSON null.
  exec("UPDATE case_document SET source = 'null' WHERE id = '" + id + "'");
  auto null_source = queries::case_document(*store, ctx.organization_id, document->id);
  ASSERT_TRUE(null_source && *null_source);
  EXPECT_TRUE((*null_source)->source.is_null());
  // The source stays null from the step before, which was shown to be readable, so the failure
  // comes from the unparsable time alone.
  exec("UPDATE case_document SET created_at = 'gestern' WHERE id = '" + id + "'");
  auto bad_time = queries::case_document(*store, ctx.organization_id, document->id);
  ASSERT_FALSE(bad_time);
  EXPECT_TRUE(bad_time.error().is<Error::Storage>()) << bad_time.error().message();
  auto listed = queries::list_case_documents(*store, ctx.organization_id, job_id, true);
  EXPECT_FALSE(listed) << "a list with a bad row fails as a whole";
}

// Walks the settings from absent to version 2, then checks a replay and a rejected value.
TEST_F(DocumentServices, SettingsAreVersionedAndValidated) {
  // The padded and the blank text check normalising: "  AGB  " is stored as "AGB" and "   "
  // becomes no value at all.
  const DocumentSettings sent{ImageRef{std::string(64, 'f'), MediaType::Png}, "  AGB  ", "   "};
  const auto op = OperationId::new_id();
  // The expected version is empty when the caller believes that nothing is stored yet; on success
  // the result is the new version number.
  auto update = [&](std::optional<std::uint64_t> expected, const DocumentSettings& settings,
                    OperationId id) {
    return write([&](SqliteTx& tx) {
      return documents::update_document_settings(tx, ctx, id, expected, settings);
    });
  };
  auto read = [&]() {
    return store->read([&](SqliteTx& tx) { return documents::document_settings(tx, ctx); });
  };
  auto nothing = read();
  ASSERT_TRUE(nothing);
  EXPECT_FALSE(*nothing);

  auto first = update(std::nullopt, sent, op);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(*first, 1u);
  auto stored = read();
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->first.repair_order_terms, "AGB");
  EXPECT_FALSE((*stored)->first.estimate_note);
  EXPECT_EQ((*stored)->first.logo, sent.logo);
  EXPECT_EQ(scalar("SELECT json_extract(value, '$.logo.sha256') FROM organization_setting WHERE "
                   "key = 'documents.settings'"),
            std::string(64, 'f'));

  // Settings now exist, so an empty expected version conflicts. The new operation id keeps this
  // from being answered as a replay.
  auto again = update(std::nullopt, sent, OperationId::new_id());
  ASSERT_FALSE(again);
  EXPECT_EQ(code_of(again.error()), "conflict:setting");
  auto second = update(1, DocumentSettings{}, OperationId::new_id());
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, 2u);
  // The settings are at version 2 and the empty expectation would conflict as above, so the answer
  // 1 shows that the repeated id is recognised before versions are compared.
  auto replay = update(std::nullopt, sent, op);
  ASSERT_TRUE(replay);
  EXPECT_EQ(*replay, 1u) << "a repeated operation answers its stored result";

  const auto rows = counts();
  // Sends the current version 2, leaving the text of 8001 characters as the sole reason to refuse;
  // the row counts must stay the same.
  auto too_long = update(2, DocumentSettings{std::nullopt, std::string(8001, 'a'), std::nullopt},
                         OperationId::new_id());
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error().message(), "validation failed: repair_order_terms: too_long");
  EXPECT_EQ(counts(), rows);
}

}  // namespace

namespace {

// Registrations for issued documents, made by issuing through the invoicing
// services.
class IssuedDocumentRegistration : public DocumentServices {
 protected:
  // The order matters: the configuration is stored first, then a customer with a full address is
  // created, then a draft, which is finally issued. An assertion after each step stops the set-up
  // with that step's message before a failed result is dereferenced.
  void SetUp() override {
    DocumentServices::SetUp();
    if (HasFatalFailure()) return;
    auto config = brenvolta_core::json::read_value<brenvolta_core::invoice::InvoicingConfig>(
        nlohmann::json::parse(R"({
      "issuer": {"name": "Dellenwerk GmbH", "street": "Hauptstr. 1", "postal_code": "12345",
                 "city": "Musterstadt", "country_code": "DE", "tax_number": "12/345/67890"},
      "tax_codes": [{"code": "ust19", "label": "USt 19 %", "rate_percent": "19",
                     "treatment": "taxable", "invoice_note": null}],
      "tax_rounding": "per_tax_code_total",
      "invoice_series": {"series": "RE", "prefix": "RE-", "width": 5, "yearly_reset": true},
      "cancellation_series": {"series": "ST", "prefix": "ST-", "width": 5, "yearly_reset": true},
      "payment_terms_days": 14})"));
    ASSERT_TRUE(config) << config.error().message();
    auto stored = write([&](SqliteTx& tx) {
      return invoicing::update_invoicing_config(tx, ctx, OperationId::new_id(), std::nullopt,
                                                *config);
    });
    ASSERT_TRUE(stored) << stored.error().message();
    // The qualification is needed because the new variable already hides the helper of the same
    // name inside its own initialiser.
    brenvolta_core::CustomerData person = ServicesTest::person("Huber");
    person.street = "Ringstr. 5";
    person.postal_code = "80331";
    person.city = "München";
    auto customer = write([&](SqliteTx& tx) {
      return records::create_customer(tx, ctx, OperationId::new_id(), person);
    });
    ASSERT_TRUE(customer) << customer.error().message();
    // The JSON is assembled from adjacent raw strings around the new customer's id and the current
    // date. It names no job, so the issued invoice has none either.
    auto data = brenvolta_core::json::read_value<brenvolta_core::invoice::InvoiceDraftData>(
        nlohmann::json::parse(
            R"({"customer_id":")" + customer->id.to_string() + R"(","service_date":")" +
            ctx.now.date().to_string() +
            R"(","lines":[{"description":"Delle","quantity":"1","unit":null,)"
            R"("unit_price":10000,"discount_percent":"0","tax_code":"ust19"}]})"));
    ASSERT_TRUE(data) << data.error().message();
    auto draft = write([&](SqliteTx& tx) {
      return invoicing::create_invoice_draft(tx, ctx, OperationId::new_id(), *data);
    });
    ASSERT_TRUE(draft) << draft.error().message();
    // Issuing takes the version the draft was just created with, and uses the same day for the
    // issue date as for the service date.
    auto issued = write([&](SqliteTx& tx) {
      return invoicing::issue_invoice(tx, ctx, OperationId::new_id(), draft->id,
                                      draft->meta.version, ctx.now.date());
    });
    ASSERT_TRUE(issued) << issued.error().message();
    invoice = *issued;
  }

  // Always refers to the issued invoice, while kind and job are left to the caller so that either
  // can be made to disagree with it.
  NewCaseDocument pdf_of(CaseDocumentKind kind, std::optional<JobId> job) const {
    auto input = upload("Rechnung");
    input.kind = kind;
    input.job_id = job;
    input.issued_document_id = invoice.id;
    return input;
  }

  // Filled by the last step of SetUp; its id and its empty job are what the cases below are
  // measured against.
  brenvolta_core::invoice::IssuedDocument invoice;
};

// A registration must match the issued document in kind and job, and a second one for the same
// invoice fails.
TEST_F(IssuedDocumentRegistration, OnlyThePdfOfTheDocumentsKindAndJobFits) {
  // The "another job" case depends on this: the fixture's job exists, so it is refused only
  // because the invoice has no job.
  ASSERT_FALSE(invoice.job_id);
  struct Case {
    const char* name;
    NewCaseDocument input;
    const char* code;
  };
  auto unknown = pdf_of(CaseDocumentKind::Invoice, std::nullopt);
  unknown.issued_document_id = IssuedDocumentId::new_id();
  // Both the job and the issued document are unknown here, which pins the order of the checks: the
  // missing job is reported.
  auto unknown_job = pdf_of(CaseDocumentKind::Invoice, JobId::new_id());
  unknown_job.issued_document_id = IssuedDocumentId::new_id();
  const std::vector<Case> cases = {
      {"cancellation for an invoice", pdf_of(CaseDocumentKind::Cancellation, std::nullopt),
       "document_source_mismatch"},
      {"estimate", pdf_of(CaseDocumentKind::Estimate, std::nullopt), "document_source_mismatch"},
      {"reminder", pdf_of(CaseDocumentKind::Reminder, std::nullopt), "document_source_mismatch"},
      {"another job", pdf_of(CaseDocumentKind::Invoice, job_id), "document_source_mismatch"},
      {"unknown document", unknown, "not_found:issued_document"},
      {"unknown job first", unknown_job, "not_found:job"},
  };
  for (const auto& c : cases) {
    auto result = register_document(c.input);
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(code_of(result.error()), c.code) << c.name;
  }
  auto registered = register_document(pdf_of(CaseDocumentKind::Invoice, std::nullopt));
  ASSERT_TRUE(registered) << registered.error().message();
  EXPECT_FALSE(registered->job_id);
  // The helper draws a new operation id, so this is a second registration and not a replay. It
  // fails with a storage error, and the count confirms that one row remains.
  auto second = register_document(pdf_of(CaseDocumentKind::Invoice, std::nullopt));
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().is<Error::Storage>()) << second.error().message();
  EXPECT_EQ(scalar("SELECT count(*) FROM case_document"), "1");
}

}  // namespace
