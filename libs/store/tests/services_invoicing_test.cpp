// The invoicing services against a real store: drafts and the two settings
// documents, with replay, refusal, conflicts and rollback.
#include <gtest/gtest.h>

#include <brenvolta_core/invoice/config.hpp>
#include <brenvolta_core/json.hpp>
#include <brenvolta_core/services/invoicing.hpp>
#include <brenvolta_store/draft_rows.hpp>
#include <brenvolta_store/tx.hpp>
#include <nlohmann/json.hpp>
#include <string>

#include "store_fixture.hpp"

namespace {

using brenvolta_core::Error;
using brenvolta_core::InvoiceDraftId;
using brenvolta_core::OperationContext;
using brenvolta_core::OperationId;
using brenvolta_core::Result;
using brenvolta_core::invoice::InvoiceDraft;
using brenvolta_core::invoice::InvoiceDraftData;
using brenvolta_core::invoice::InvoicingConfig;
using brenvolta_core::invoice::LineTemplates;
using brenvolta_store::SqliteTx;
namespace inv = brenvolta_core::services::invoicing;
namespace json = brenvolta_core::json;

// Keeps operation ids above 900, away from the record ids of these tests, which are below 100.
// Passing the same n twice means sending the same operation again.
OperationId op(int n) {
  return *OperationId::parse(fixed_id(900 + n));
}

// Builds draft data through the JSON reader. The reader does not validate, so data such as a
// quantity of 0 gets through and reaches the service. If reading fails, the test is marked failed
// and goes on with empty data.
InvoiceDraftData data_of(const std::string& text) {
  auto data = json::read_value<InvoiceDraftData>(nlohmann::json::parse(text));
  EXPECT_TRUE(data) << data.error().message();
  return data.value_or(InvoiceDraftData{});
}

// A draft of customer id(10) with one line; `extra` adds or replaces keys.
InvoiceDraftData sample_data(const std::string& quantity = "1.50", int customer = 10,
                             const std::string& job = "null") {
  // `job` is pasted in as raw JSON, so a caller must put the quotes around an id itself, while
  // `quantity` is already quoted here. The blanks around the description and the quantity 1.50
  // give normalization something to do: they are stored as "Delle Tür" and "1.5".
  return data_of(
      R"({"customer_id":")" + fixed_id(customer) + R"(","job_id":)" + job +
      R"(,"lines":[{"description":" Delle Tür ","quantity":")" + quantity +
      R"(","unit":"Stk","unit_price":4500,"discount_percent":"0","tax_code":"ust19"}]})");
}

// Reduces an error to one text, the code for a rule and the message for anything else, so that one
// table of cases can expect both kinds.
std::string code_of(const Error& error) {
  if (const auto* r = error.get_if<Error::Rule>()) return r->code;
  return error.message();
}

class InvoicingServicesTest : public StoreTest {
 protected:
  // Job 20 is an open job of customer 10. Job 21 belongs to customer 11 and is cancelled, for the
  // case that a draft names a cancelled job. The early return keeps a failed base set-up from
  // being followed by inserts.
  void SetUp() override {
    StoreTest::SetUp();
    if (HasFatalFailure()) return;
    insert_identity();
    insert_customer(10);
    insert_customer(11);
    insert_job(20, 10, "2025-0001", "in_bearbeitung");
    insert_job(21, 11, "2025-0002", "storniert");
    ctx.organization_id = *brenvolta_core::OrganizationId::parse(fixed_id(1));
    ctx.device_id = *brenvolta_core::DeviceId::parse(fixed_id(2));
    ctx.actor_id = *brenvolta_core::ActorId::parse(fixed_id(3));
    ctx.now = *brenvolta_core::Timestamp::parse("2025-03-01T10:00:00.000Z");
  }

  // Runs any body in one write transaction and passes its result through, so the same helper
  // serves the services and direct calls of the repository.
  template <typename Op>
  auto write(Op&& body) {
    return store->write([&](SqliteTx& tx) { return body(tx); });
  }

  // Like the two helpers below, this ties n to the operation id: the same n with the same
  // arguments is a replay, and with other arguments a mismatch.
  Result<InvoiceDraft> create(int n, const InvoiceDraftData& data) {
    return write([&](SqliteTx& tx) { return inv::create_invoice_draft(tx, ctx, op(n), data); });
  }
  // `version` is the one the caller last saw, not the one to be written; a successful update
  // returns the draft with version + 1.
  Result<InvoiceDraft> update(int n, const InvoiceDraftId& id, std::uint64_t version,
                              const InvoiceDraftData& data) {
    return write(
        [&](SqliteTx& tx) { return inv::update_invoice_draft(tx, ctx, op(n), id, version, data); });
  }
  Result<void> discard(int n, const InvoiceDraftId& id, std::uint64_t version) {
    return write(
        [&](SqliteTx& tx) { return inv::discard_invoice_draft(tx, ctx, op(n), id, version); });
  }
  std::string count(const std::string& table) { return scalar("SELECT count(*) FROM " + table); }

  OperationContext ctx;
};

// ---- Draft storage ----------------------------------------------------------

TEST_F(InvoicingServicesTest, StoredDraftReadsBackAndKeepsNormalizedLines) {
  auto created = create(1, sample_data());
  ASSERT_TRUE(created) << created.error().message();
  // Lines keep the field order of the draft, not the alphabetical order of the settings documents,
  // and are stored after normalization.
  EXPECT_EQ(scalar("SELECT lines FROM invoice_draft"),
            R"([{"description":"Delle Tür","quantity":"1.5","unit":"Stk","unit_price":4500,)"
            R"("discount_percent":"0","tax_code":"ust19"}])");
  auto read = brenvolta_store::rows::get_draft(conn(), ctx.organization_id, created->id);
  // Two levels are checked: the outer one fails on a read error, the inner one is empty when there
  // is no such draft.
  ASSERT_TRUE(read && *read);
  EXPECT_EQ(**read, *created);
  auto open = brenvolta_store::rows::list_open_drafts(conn(), ctx.organization_id);
  ASSERT_TRUE(open);
  EXPECT_EQ(open->size(), 1u);
  // Another organization never sees it.
  auto foreign = brenvolta_store::rows::get_draft(
      conn(), *brenvolta_core::OrganizationId::parse(fixed_id(5)), created->id);
  // The read itself succeeds and finds nothing. A draft of another organization looks the same as
  // one that does not exist, not like an error.
  ASSERT_TRUE(foreign);
  EXPECT_FALSE(*foreign);
}

TEST_F(InvoicingServicesTest, StoredValuesThatDoNotDecodeFailTheRow) {
  auto created = create(1, sample_data());
  ASSERT_TRUE(created);
  // The first text is valid JSON, but its line lacks the other fields. The second needs the check
  // constraints switched off, because the table would not take 70000 otherwise.
  const std::array<std::string, 2> corruptions = {
      "UPDATE invoice_draft SET lines = '[{\"description\":\"x\"}]'",
      "PRAGMA ignore_check_constraints = ON; UPDATE invoice_draft SET payment_terms_days = "
      "70000"};
  for (const auto& sql : corruptions) {
    // The guard trigger would stand in the way of changing the row by hand. IF EXISTS is needed
    // for the second pass, when it is already gone.
    exec("DROP TRIGGER IF EXISTS invoice_draft_guard_update");
    exec(sql);
    auto read = brenvolta_store::rows::get_draft(conn(), ctx.organization_id, created->id);
    ASSERT_FALSE(read) << sql;
    EXPECT_TRUE(read.error().get_if<Error::Storage>()) << read.error().message();
    exec("PRAGMA ignore_check_constraints = OFF");
    // Makes the row readable again, so that the next corruption alone can be the cause of the next
    // failure.
    exec(
        "UPDATE invoice_draft SET lines = '[]', payment_terms_days = NULL, version = version + "
        "1");
  }
}

TEST_F(InvoicingServicesTest, StaleUpdateAndDeleteOfTheRepositoryAreConflicts) {
  auto created = create(1, sample_data());
  ASSERT_TRUE(created);
  InvoiceDraft stale = *created;
  stale.meta.version = 3;  // expects 2, stored 1
  auto updated = write([&](SqliteTx& tx) { return tx.update_invoice_draft(stale); });
  ASSERT_FALSE(updated);
  EXPECT_EQ(updated.error().message(),
            "invoice_draft " + created->id.to_string() +
                " was modified concurrently (expected version 2, current version 1)");
  // Delete compares the version as it stands, while update takes a draft whose version is already
  // raised. The same object with version 3 therefore reports expected version 3 here and 2 above.
  auto deleted = write([&](SqliteTx& tx) { return tx.delete_invoice_draft(stale); });
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error().message(),
            "invoice_draft " + created->id.to_string() +
                " was modified concurrently (expected version 3, current version 1)");
  // An unknown id has to be told apart from a wrong version: it is not found, not a conflict.
  stale.id = *InvoiceDraftId::parse(fixed_id(77));
  deleted = write([&](SqliteTx& tx) { return tx.delete_invoice_draft(stale); });
  ASSERT_FALSE(deleted);
  EXPECT_TRUE(deleted.error().get_if<Error::NotFound>());
}

// ---- Draft operations -------------------------------------------------------

TEST_F(InvoicingServicesTest, CreateReplaysAndRefusesAnotherRequestUnderItsId) {
  auto first = create(1, sample_data());
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(first->meta.version, 1u);
  EXPECT_EQ(first->status, brenvolta_core::invoice::DraftStatus::Open);
  EXPECT_EQ(count("audit_log"), "1");
  EXPECT_EQ(scalar("SELECT action || ' ' || entity_type FROM audit_log"), "created invoice_draft");

  // The replay returns the draft of the first call, id and times included, and adds no draft,
  // audit or outbox row.
  auto again = create(1, sample_data());
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *first);
  EXPECT_EQ(count("invoice_draft"), "1");
  EXPECT_EQ(count("audit_log"), "1");
  EXPECT_EQ(count("sync_outbox"), "1");

  // 1.5 instead of 1.50 normalizes alike but is another request.
  auto other = create(1, sample_data("1.5"));
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().message(),
            "operation " + op(1).to_string() + " was already applied with a different request");
  // An operation id is bound to the kind of request as well: the id used for the create cannot be
  // used for an update.
  auto as_update = update(1, first->id, 1, sample_data());
  ASSERT_FALSE(as_update);
  EXPECT_TRUE(as_update.error().get_if<Error::IdempotencyMismatch>());

  // Only the operation id prevents duplicates. Equal data under a new id makes a second draft.
  auto second = create(2, sample_data());
  ASSERT_TRUE(second);
  EXPECT_NE(second->id, first->id);
}

TEST_F(InvoicingServicesTest, CreateChecksReferencesBeforeValidationAndRollsBack) {
  // Customer 11 is archived before the cases run, so the first of them finds a customer that
  // exists but may not be used.
  exec("UPDATE customer SET archived_at = '2025-02-01T00:00:00.000Z', version = 2 WHERE id = '" +
       fixed_id(11) + "'");
  struct Case {
    InvoiceDraftData data;
    std::string expected;
  };
  // The first case has two faults, an archived customer and the quantity 0. It must report the
  // customer, which shows that references are checked first; the last case shows that the quantity
  // alone fails validation.
  const std::vector<Case> cases = {
      {sample_data("0", 11), "customer_archived"},
      {sample_data("1", 99), "customer " + fixed_id(99) + " not found"},
      {sample_data("1", 10, "\"" + fixed_id(98) + "\""), "job " + fixed_id(98) + " not found"},
      {sample_data("1", 10, "\"" + fixed_id(21) + "\""), "job_cancelled"},
      {sample_data("0", 10), "validation failed"},
  };
  int n = 10;
  for (const auto& c : cases) {
    auto result = create(n++, c.data);
    ASSERT_FALSE(result) << c.expected;
    // Only the start of the text is compared, so "validation failed" matches without naming the
    // fields.
    EXPECT_EQ(code_of(result.error()).substr(0, c.expected.size()), c.expected);
  }
  EXPECT_EQ(count("invoice_draft"), "0");
  EXPECT_EQ(count("audit_log"), "0");
  EXPECT_EQ(count("applied_operation"), "0");
  // A job of another customer is accepted.
  EXPECT_TRUE(create(20, sample_data("1", 10, "\"" + fixed_id(20) + "\"")));
}

TEST_F(InvoicingServicesTest, UpdateChecksVersionAndReferencesOnlyWhenTheyChange) {
  auto created = create(1, sample_data("1", 10, "\"" + fixed_id(20) + "\""));
  ASSERT_TRUE(created);
  // Sending the same data again is still an update: the version goes from 1 to 2, while the
  // creation time stays.
  auto v2 = update(2, created->id, 1, created->data);
  ASSERT_TRUE(v2) << v2.error().message();
  EXPECT_EQ(v2->meta.version, 2u);
  EXPECT_EQ(v2->meta.created_at, created->meta.created_at);

  auto stale = update(3, created->id, 1, created->data);
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().message(),
            "invoice_draft " + created->id.to_string() +
                " was modified concurrently (expected version 1, current version 2)");

  // Archives the customer after the draft was made. From here on, an update passes only if it does
  // not make the service check the customer again.
  exec("UPDATE customer SET archived_at = '2025-02-01T00:00:00.000Z', version = 2 WHERE id = '" +
       fixed_id(10) + "'");
  // Customer 10 and job 20 stay as they are and only the quantity goes from 1 to 3, so the
  // archived customer does not matter.
  auto lines_only = update(4, created->id, 2, sample_data("3", 10, "\"" + fixed_id(20) + "\""));
  ASSERT_TRUE(lines_only) << lines_only.error().message();
  // Dropping the job counts as a change of references. The customer is then checked too, although
  // it is the same one as before, and the update is refused.
  auto job_removed = update(5, created->id, 3, sample_data("3", 10));
  ASSERT_FALSE(job_removed);
  EXPECT_EQ(code_of(job_removed.error()), "customer_archived");

  auto missing = update(6, *InvoiceDraftId::parse(fixed_id(77)), 1, created->data);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "invoice_draft " + fixed_id(77) + " not found");
  // Create, operation 2 and operation 4 wrote versions 1, 2 and 3. The refused updates added no
  // higher one.
  EXPECT_EQ(scalar("SELECT max(entity_version) FROM audit_log"), "3");
}

TEST_F(InvoicingServicesTest, DiscardDeletesRecordsTheDeleteAndReplays) {
  auto created = create(1, sample_data());
  ASSERT_TRUE(created);
  // Raises the draft to version 2, so that a discard with version 1 is stale.
  ASSERT_TRUE(update(2, created->id, 1, created->data));
  auto stale = discard(3, created->id, 1);
  ASSERT_FALSE(stale);
  EXPECT_TRUE(stale.error().get_if<Error::Conflict>());

  ASSERT_TRUE(discard(4, created->id, 2));
  EXPECT_EQ(count("invoice_draft"), "0");
  // The newest row comes first. A delete counts as one more version, so discarding version 2 is
  // recorded as 3.
  EXPECT_EQ(scalar("SELECT action || ' ' || entity_version FROM audit_log ORDER BY rowid DESC"),
            "deleted 3");
  // A delete passes on only the id, not the last contents of the draft.
  EXPECT_EQ(scalar("SELECT operation || ' ' || payload FROM sync_outbox ORDER BY rowid DESC"),
            "delete {\"id\":\"" + created->id.to_string() + "\"}");
  // Discard returns no value, so its result is kept as null. The row must still be there, because
  // the replay below relies on it.
  EXPECT_EQ(scalar("SELECT result FROM applied_operation WHERE operation_id = '" +
                   op(4).to_string() + "'"),
            "null");
  // The draft no longer exists, so this can only succeed because the operation is recognized
  // before the draft is looked up. Operation 5 is new and finds nothing.
  EXPECT_TRUE(discard(4, created->id, 2));
  auto gone = discard(5, created->id, 2);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message(), "invoice_draft " + created->id.to_string() + " not found");
}

TEST_F(InvoicingServicesTest, IssuedDraftIsRefusedWhateverVersionIsSent) {
  auto created = create(1, sample_data());
  ASSERT_TRUE(created);
  // Issued by hand: the issuing operation is not part of these tests.
  exec(
      "PRAGMA foreign_keys = OFF; UPDATE invoice_draft SET status = 'issued', "
      "issued_document_id = '" +
      fixed_id(55) + "', version = 2; PRAGMA foreign_keys = ON;");
  // Version 1 is stale and version 2 is current, yet both get the same rule error: the status is
  // checked before the version. The sums give the operations 11, 12, 21 and 22, so no call is a
  // replay.
  for (const std::uint64_t version : {1u, 2u}) {
    auto updated = update(10 + static_cast<int>(version), created->id, version, created->data);
    ASSERT_FALSE(updated);
    EXPECT_EQ(code_of(updated.error()), "draft_already_issued");
    auto discarded = discard(20 + static_cast<int>(version), created->id, version);
    ASSERT_FALSE(discarded);
    EXPECT_EQ(code_of(discarded.error()), "draft_already_issued");
  }
  // The repository's guarded delete leaves an issued draft alone.
  InvoiceDraft issued = *created;
  // Sets the version that is stored, so a version check alone would let the delete through. The
  // conflict comes from the status.
  issued.meta.version = 2;
  auto deleted = write([&](SqliteTx& tx) { return tx.delete_invoice_draft(issued); });
  ASSERT_FALSE(deleted);
  EXPECT_TRUE(deleted.error().get_if<Error::Conflict>());
  EXPECT_EQ(count("invoice_draft"), "1");
}

// ---- Settings ---------------------------------------------------------------

InvoicingConfig valid_config() {
  // A complete configuration that passes validation and is already in normalized form, so it reads
  // back equal. Tests for a refusal change one value of it.
  auto config = json::read_value<InvoicingConfig>(nlohmann::json::parse(R"({
    "issuer": {"name": "Dellenwerk GmbH", "street": "Hauptstr. 1", "postal_code": "12345",
               "city": "Musterstadt", "country_code": "DE", "tax_number": "12/345/67890"},
    "tax_codes": [{"code": "ust19", "label": "USt 19 %", "rate_percent": "19",
                   "treatment": "taxable", "invoice_note": null}],
    "tax_rounding": "per_tax_code_total",
    "invoice_series": {"series": "RE", "prefix": "RE-", "width": 5, "yearly_reset": true},
    "cancellation_series": {"series": "ST", "prefix": "ST-", "width": 5, "yearly_reset": true},
    "payment_terms_days": 14})"));
  EXPECT_TRUE(config) << config.error().message();
  return config.value_or(InvoicingConfig{});
}

// Reads without validating: blank descriptions, negative prices and duplicate keys get through, so
// that the service is what refuses them.
LineTemplates templates_of(const std::string& text) {
  auto t = json::read_value<LineTemplates>(nlohmann::json::parse(text));
  EXPECT_TRUE(t) << t.error().message();
  return t.value_or(LineTemplates{});
}

TEST_F(InvoicingServicesTest, NewWorkspaceHasNoConfigurationAndNoTemplates) {
  // The two settings differ when nothing is stored: a missing configuration is a rule error,
  // missing templates are an empty list without a version.
  auto config = store->read([&](SqliteTx& tx) { return inv::invoicing_config(tx, ctx); });
  ASSERT_FALSE(config);
  EXPECT_EQ(code_of(config.error()), "invoicing_not_configured");
  auto templates = store->read([&](SqliteTx& tx) { return inv::line_templates(tx, ctx); });
  ASSERT_TRUE(templates);
  EXPECT_TRUE(templates->first.items.empty());
  EXPECT_FALSE(templates->second);
}

TEST_F(InvoicingServicesTest, ConfigurationIsStoredVersionedAndReadBack) {
  auto update = [&](int n, std::optional<std::uint64_t> expected, const InvoicingConfig& c) {
    return write(
        [&](SqliteTx& tx) { return inv::update_invoicing_config(tx, ctx, op(n), expected, c); });
  };
  auto v1 = update(1, std::nullopt, valid_config());
  ASSERT_TRUE(v1) << v1.error().message();
  EXPECT_EQ(*v1, 1u);
  auto read = store->read([&](SqliteTx& tx) { return inv::invoicing_config(tx, ctx); });
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(read->first, valid_config());
  EXPECT_EQ(read->second, 1u);

  // Operation 2 is new, so nothing is replayed. The nullopt claims that nothing is stored and
  // counts as expected version 0 against the stored 1.
  auto again = update(2, std::nullopt, valid_config());
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(),
            "setting invoicing was modified concurrently (expected version 0, current version 1)");

  // The expected version 1 is right, so the refusal can only come from the empty configuration.
  InvoicingConfig blank;
  auto invalid = update(3, 1, blank);
  ASSERT_FALSE(invalid);
  EXPECT_TRUE(invalid.error().get_if<Error::Validation>());

  // Everything but the series name is valid: invoices may not use the series "job".
  InvoicingConfig job_series = valid_config();
  job_series.invoice_series.series = "job";
  auto reserved = update(4, 1, job_series);
  ASSERT_FALSE(reserved);
  EXPECT_TRUE(reserved.error().get_if<Error::Validation>());

  // Sends operation 1 again while version 1 is stored. Run anew, the nullopt would be a conflict,
  // so the answer 1 has to be the recorded result.
  auto replay = update(1, std::nullopt, valid_config());
  ASSERT_TRUE(replay);
  EXPECT_EQ(*replay, 1u);
  EXPECT_EQ(scalar("SELECT version FROM organization_setting WHERE key = 'invoicing'"), "1");
  EXPECT_EQ(count("audit_log"), "1");

  // A stored document that does not read is a serialization error.
  exec("UPDATE organization_setting SET value = '\"x\"' WHERE key = 'invoicing'");
  // The stored value is valid JSON, but a string where an object is expected, so it fails when it
  // is decoded.
  read = store->read([&](SqliteTx& tx) { return inv::invoicing_config(tx, ctx); });
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().get_if<Error::Serialization>()) << read.error().message();
}

TEST_F(InvoicingServicesTest, LineTemplatesAreStoredWithSortedKeysAndHashedAsPassed) {
  auto update = [&](int n, std::optional<std::uint64_t> expected, const LineTemplates& t) {
    return write(
        [&](SqliteTx& tx) { return inv::update_line_templates(tx, ctx, op(n), expected, t); });
  };
  const auto one = templates_of(R"({"items":[{"key":"D1","description":"Delle klein",)"
                                R"("unit_price":100}]})");
  auto v1 = update(1, std::nullopt, one);
  ASSERT_TRUE(v1) << v1.error().message();
  EXPECT_EQ(*v1, 1u);
  // The input has neither unit nor tax code; the stored text writes both as null and sorts the
  // keys. The outbox payload below holds the same text under "value".
  const std::string stored =
      R"({"items":[{"description":"Delle klein","key":"D1","tax_code":null,"unit":null,)"
      R"("unit_price":100}]})";
  EXPECT_EQ(scalar("SELECT value FROM organization_setting WHERE key = 'line_templates'"), stored);
  EXPECT_EQ(scalar("SELECT payload FROM sync_outbox"),
            R"({"key":"line_templates","value":)" + stored + "}");

  // A blank that normalization would remove still makes another request.
  const auto padded = templates_of(R"({"items":[{"key":"D1 ","description":"Delle klein",)"
                                   R"("unit_price":100}]})");
  auto mismatch = update(1, std::nullopt, padded);
  ASSERT_FALSE(mismatch);
  EXPECT_TRUE(mismatch.error().get_if<Error::IdempotencyMismatch>());

  // An expected version above the stored one is a conflict as well, not only one below it.
  auto stale = update(2, 3, padded);
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().message(),
            "setting line_templates was modified concurrently "
            "(expected version 3, current version 1)");

  const auto invalid = templates_of(R"({"items":[{"key":"A","description":" ","unit_price":-1},)"
                                    R"({"key":"A","description":"x","unit_price":0}]})");
  // The expected version 1 is right, so validation decides. It finds three errors: the blank
  // description, the price of -1 and the key "A" used twice. A price of 0 is accepted.
  auto refused = update(3, 1, invalid);
  ASSERT_FALSE(refused);
  const auto* v = refused.error().get_if<Error::Validation>();
  ASSERT_TRUE(v);
  EXPECT_EQ(v->errors.items().size(), 3u);

  // The refused operations 2 and 3 changed nothing, so version 1 is still the right one to expect.
  auto v2 = update(4, 1, padded);
  ASSERT_TRUE(v2);
  EXPECT_EQ(*v2, 2u);
  auto read = store->read([&](SqliteTx& tx) { return inv::line_templates(tx, ctx); });
  ASSERT_TRUE(read);
  // The key "D1 " was stored as "D1", so the contents equal the first save, but the version still
  // went up to 2.
  EXPECT_EQ(read->first, one);
  EXPECT_EQ(read->second, 2u);
}

}  // namespace
