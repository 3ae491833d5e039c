/*
 * Pins the SQLite schema of a new store: the names of its tables, triggers and indexes, the column
 * order of job, and the exact text with which triggers, CHECK and UNIQUE rules refuse a statement.
 * The tests share the Schema fixture, which reads sqlite_schema, fills the guarded tables with
 * rows of known ids and turns the outcome of a statement into a string, empty on success. The
 * guard tests must fill the tables first, since a SQLite trigger fires per row and stays silent on
 * an empty table.
 */
#include <brenvolta_store/migrations.hpp>
#include <set>
#include <vector>

#include "store_fixture.hpp"

namespace {

using fmt::format;

// 64 characters is the length of a SHA-256 digest in hex. The rows store it as plain text, and
// nothing in these tests compares it with a digest of the content.
const std::string kHash = std::string(64, 'a');
// Differs from kHash so that the attachment case really changes sha256. With the same value the
// update would touch no frozen column, and its step to version 2 would be a valid one.
const std::string kOtherHash = std::string(64, 'b');

class Schema : public StoreTest {
 protected:
  // Lists the schema objects of one type ('table', 'view', 'trigger' or 'index') in name order, so
  // that callers can compare the whole list at once and notice an extra object as well as a
  // missing one.
  std::vector<std::string> names(const std::string& type) {
    std::vector<std::string> out;
    // The autoindexes are left out because SQLite creates and numbers them itself for PRIMARY KEY
    // and UNIQUE rules. Other sqlite_ names pass the filter, which is why sqlite_sequence turns up
    // among the tables.
    auto stmt = conn().prepare(
        "SELECT name FROM sqlite_schema WHERE type = ?1 AND name NOT LIKE 'sqlite_autoindex%' "
        "ORDER BY name");
    // EXPECT, not ASSERT: the ASSERT macros of GoogleTest return without a value and so compile
    // only in a function returning void.
    EXPECT_TRUE(stmt);
    EXPECT_TRUE(stmt->bind(1, type));
    while (*stmt->step()) out.push_back(*stmt->row().text(0));
    return out;
  }

  // One row in every table, so that every guard has something to guard.
  void insert_one_of_everything() {
    // Creates organization 1, device 2 and actor 3, the ids that the rows below put in
    // organization_id, device_id and the actor columns. Parents go in before the rows that refer
    // to them, so keep to that order when adding a table.
    insert_identity();
    insert_customer(10);
    // meta() expands to the values of the last six columns, version to archived_at, so a column
    // list that ends with them needs just one placeholder. The rows start at version 1, which
    // makes version = 2 the one valid step in the guard tests.
    exec(format(
        "INSERT INTO vehicle (id, organization_id, customer_id, make, version, created_at, "
        "updated_at, created_by, updated_by, archived_at) VALUES ('{}', '{}', '{}', 'VW', {})",
        fixed_id(11), fixed_id(1), fixed_id(10), meta()));
    insert_job(12, 10, "2025-0001", "anfrage", 11);
    exec(
        format("INSERT INTO audit_log (id, organization_id, at, actor_id, device_id, operation_id, "
               "entity_type, entity_id, entity_version, action, details) VALUES ('{0}', '{1}', "
               "'2025-01-02T00:00:00.000Z', '{2}', '{3}', '{4}', 'customer', '{5}', 1, 'created', "
               "'null')",
               fixed_id(13), fixed_id(1), fixed_id(3), fixed_id(2), fixed_id(99), fixed_id(10)));
    // Two events that differ in id and status only, because the delete rule depends on status:
    // removing 14 (pending) is refused, removing 15 (acked) is allowed. The doubled braces in the
    // payload are fmt's escape and reach SQL as {}.
    for (auto [event, status] : {std::pair{14, "pending"}, std::pair{15, "acked"}}) {
      exec(format(
          "INSERT INTO sync_outbox (event_id, organization_id, entity_type, entity_id, "
          "operation, entity_version, payload_version, payload, operation_id, actor_id, "
          "device_id, created_at, status) VALUES ('{0}', '{1}', 'customer', '{2}', 'upsert', 1, "
          "1, '{{}}', '{3}', '{4}', '{5}', '2025-01-02T00:00:00.000Z', '{6}')",
          fixed_id(event), fixed_id(1), fixed_id(10), fixed_id(99), fixed_id(3), fixed_id(2),
          status));
    }
    // An invoice, then the open draft and the issued draft it came from.
    exec(format(
        "INSERT INTO issued_document (id, organization_id, kind, document_number, issue_date, "
        "service_date, customer_id, job_id, currency, net_total, tax_total, gross_total, "
        "snapshot, snapshot_sha256, config_version, issued_at, issued_by, device_id) VALUES "
        "('{0}', '{1}', 'invoice', 'RE-1', '2025-01-03', '2025-01-03', '{2}', '{3}', 'EUR', "
        "10000, 1900, 11900, '{{}}', '{4}', 1, '2025-01-03T00:00:00.000Z', '{5}', '{6}')",
        fixed_id(30), fixed_id(1), fixed_id(10), fixed_id(12), kHash, fixed_id(3), fixed_id(2)));
    // Draft 20 is open and has no issued document; draft 21 is issued and points at invoice 30,
    // which is why the invoice goes in first. The first may be deleted and the second may not, so
    // both states are needed.
    exec(format(
        "INSERT INTO invoice_draft (id, organization_id, status, issued_document_id, customer_id, "
        "lines, version, created_at, updated_at, created_by, updated_by, archived_at) VALUES "
        "('{0}', '{1}', 'open', NULL, '{2}', '[]', {3});"
        "INSERT INTO invoice_draft (id, organization_id, status, issued_document_id, customer_id, "
        "lines, version, created_at, updated_at, created_by, updated_by, archived_at) VALUES "
        "('{4}', '{1}', 'issued', '{5}', '{2}', '[]', {3})",
        fixed_id(20), fixed_id(1), fixed_id(10), meta(), fixed_id(21), fixed_id(30)));
    // A part payment: 5000 of the invoice's gross 11900 (10000 net plus 1900 tax). The reversal
    // case further down offers -4000 against it and is refused, since that is not -5000.
    exec(format(
        "INSERT INTO payment (id, organization_id, document_id, amount, method, received_on, "
        "recorded_at, recorded_by, device_id) VALUES ('{}', '{}', '{}', 5000, 'cash', "
        "'2025-01-04', '2025-01-04T00:00:00.000Z', '{}', '{}')",
        fixed_id(40), fixed_id(1), fixed_id(30), fixed_id(3), fixed_id(2)));
    // The item names its export through the same {0}, so the export row goes first. Both tables
    // have append-only triggers of their own and each needs a row for them to fire on.
    exec(format(
        "INSERT INTO accounting_export (id, organization_id, provider, period_from, period_to, "
        "manifest, file_name, content, content_sha256, created_at, created_by, device_id) VALUES "
        "('{0}', '{1}', 'csv', '2025-01-01', '2025-01-31', '{{}}', 'export.csv', x'00', '{2}', "
        "'2025-02-01T00:00:00.000Z', '{3}', '{4}');"
        "INSERT INTO accounting_export_item (export_id, source_type, source_id, reference) "
        "VALUES ('{0}', 'issued_document', '{5}', 'RE-1')",
        fixed_id(50), fixed_id(1), kHash, fixed_id(3), fixed_id(2), fixed_id(30)));
    // The revision belongs to version 1 of calculation 60. The two tables follow different rules:
    // updating the calculation is refused for lacking a version step, updating the revision is
    // refused as append-only.
    exec(format(
        "INSERT INTO job_calculation (id, organization_id, job_id, data, version, created_at, "
        "updated_at, created_by, updated_by, archived_at) VALUES ('{0}', '{1}', '{2}', '{{}}', "
        "{3});"
        "INSERT INTO job_calculation_revision (calculation_id, version, data, net_total, "
        "saved_at, saved_by) VALUES ('{0}', 1, '{{}}', 0, '2025-01-02T00:00:00.000Z', '{4}')",
        fixed_id(60), fixed_id(1), fixed_id(12), meta(), fixed_id(3)));
    exec(format(
        "INSERT INTO attachment (id, organization_id, job_id, kind, original_name, media_type, "
        "size_bytes, sha256, panel, caption, version, created_at, updated_at, created_by, "
        "updated_by, archived_at) VALUES ('{}', '{}', '{}', 'photo', 'a.jpg', 'image/jpeg', 10, "
        "'{}', 'motorhaube', NULL, {})",
        fixed_id(70), fixed_id(1), fixed_id(12), kHash, meta()));
    // Case document 80 is of kind invoice and belongs to issued document 30. It takes the single
    // place for an invoice PDF, which a later test relies on when it tries to add number 82.
    exec(
        format("INSERT INTO case_document (id, organization_id, job_id, issued_document_id, kind, "
               "title, file_name, media_type, size_bytes, sha256, source, version, created_at, "
               "updated_at, created_by, updated_by, archived_at) VALUES ('{}', '{}', '{}', '{}', "
               "'invoice', 'Rechnung RE-1', 'RE-1.pdf', 'application/pdf', 10, '{}', '{{}}', {})",
               fixed_id(80), fixed_id(1), fixed_id(12), fixed_id(30), kHash, meta()));
    // A sent message has no editable part: its trigger refuses even an update that just sets
    // archived_at, unlike the tables whose rows are archived.
    exec(format(
        "INSERT INTO email_message (id, organization_id, job_id, data, sent_at, version, "
        "created_at, updated_at, created_by, updated_by, archived_at) VALUES ('{}', '{}', '{}', "
        "'{{}}', '2025-01-05T00:00:00.000Z', {})",
        fixed_id(90), fixed_id(1), fixed_id(12), meta()));
    exec(format(
        "INSERT INTO employee (id, organization_id, last_name, version, created_at, updated_at, "
        "created_by, updated_by, archived_at) VALUES ('{}', '{}', 'Kraus', {})",
        fixed_id(100), fixed_id(1), meta()));
    // Ties together invoice 30, job 12 and case document 80, so it can come only after those
    // three.
    exec(format(
        "INSERT INTO payment_reminder (id, organization_id, invoice_id, job_id, "
        "case_document_id, level, data, version, created_at, updated_at, created_by, "
        "updated_by, archived_at) VALUES ('{}', '{}', '{}', '{}', '{}', 'reminder', '{{}}', {})",
        fixed_id(110), fixed_id(1), fixed_id(30), fixed_id(12), fixed_id(80), meta()));
  }

  // The message of the statement's failure, or "" when it succeeded.
  std::string failure_of(const std::string& sql) {
    // execute_batch() accepts several statements in one string, which the workspace case uses.
    // Returning the whole message lets a test see that the intended rule refused the statement and
    // not some other one.
    auto done = conn().execute_batch(sql);
    return done ? std::string() : done.error().message;
  }
};

// Compares complete lists of names, so a migration that adds or drops a table, trigger, index or
// view fails here until the lists are brought up to date.
TEST_F(Schema, NewFileHasEveryTableAndTrigger) {
  EXPECT_EQ(*store->schema_version(), 9);
  // Must stay in name order, because names() sorts and vectors compare element by element.
  // sqlite_sequence is SQLite's own table, which it adds as soon as a table uses AUTOINCREMENT.
  const std::vector<std::string> tables = {"accounting_export",
                                           "accounting_export_item",
                                           "actor",
                                           "applied_operation",
                                           "attachment",
                                           "audit_log",
                                           "case_document",
                                           "customer",
                                           "device",
                                           "email_message",
                                           "employee",
                                           "invoice_draft",
                                           "issued_document",
                                           "job",
                                           "job_calculation",
                                           "job_calculation_revision",
                                           "number_sequence",
                                           "organization",
                                           "organization_setting",
                                           "payment",
                                           "payment_reminder",
                                           "schema_migration",
                                           "sqlite_sequence",
                                           "sync_outbox",
                                           "vehicle",
                                           "workspace"};
  EXPECT_EQ(names("table"), tables);
  EXPECT_TRUE(names("view").empty());

  // Held in a set, so the order here is free. Trigger names are unique within a database, so going
  // through a set hides no duplicates. The list proves only that the triggers exist; what they
  // refuse is tested further down.
  const std::set<std::string> triggers = {"customer_guard_update",
                                          "customer_guard_delete",
                                          "vehicle_guard_update",
                                          "vehicle_guard_delete",
                                          "job_guard_update",
                                          "job_guard_delete",
                                          "audit_log_append_only_update",
                                          "audit_log_append_only_delete",
                                          "sync_outbox_event_immutable",
                                          "sync_outbox_keep_unacked",
                                          "invoice_draft_guard_update",
                                          "invoice_draft_frozen_when_issued",
                                          "invoice_draft_keep_issued",
                                          "issued_document_immutable",
                                          "issued_document_no_delete",
                                          "issued_document_cancellation_matches",
                                          "payment_immutable",
                                          "payment_no_delete",
                                          "payment_targets_invoice",
                                          "payment_reversal_matches",
                                          "accounting_export_immutable",
                                          "accounting_export_no_delete",
                                          "accounting_export_item_immutable",
                                          "accounting_export_item_no_delete",
                                          "job_calculation_guard_update",
                                          "job_calculation_guard_delete",
                                          "job_calculation_revision_immutable",
                                          "job_calculation_revision_no_delete",
                                          "attachment_guard_update",
                                          "attachment_guard_delete",
                                          "case_document_guard_update",
                                          "case_document_guard_delete",
                                          "email_message_no_update",
                                          "email_message_no_delete",
                                          "employee_guard_update",
                                          "employee_guard_delete",
                                          "payment_reminder_no_update",
                                          "payment_reminder_no_delete"};
  auto found = names("trigger");
  EXPECT_EQ(std::set<std::string>(found.begin(), found.end()), triggers);

  // Holds just the indexes that the schema names itself. Rules written as UNIQUE inside a table
  // become autoindexes, which names() filters out. The unique job number per organization is an
  // example: no index in this list carries it, yet the last test sees it enforced.
  const std::set<std::string> indexes = {"customer_by_org",
                                         "vehicle_by_org",
                                         "vehicle_by_customer",
                                         "job_by_customer",
                                         "job_by_vehicle",
                                         "job_by_status",
                                         "audit_by_entity",
                                         "sync_outbox_by_status",
                                         "sync_outbox_by_entity",
                                         "invoice_draft_by_org",
                                         "invoice_draft_by_job",
                                         "issued_document_one_cancellation",
                                         "issued_document_one_per_draft",
                                         "issued_document_by_date",
                                         "issued_document_by_job",
                                         "issued_document_by_customer",
                                         "payment_one_reversal",
                                         "payment_by_document",
                                         "accounting_export_by_org",
                                         "accounting_export_item_by_source",
                                         "attachment_by_job",
                                         "attachment_by_sha",
                                         "case_document_by_job",
                                         "case_document_one_pdf_per_issued_document",
                                         "email_message_by_job",
                                         "employee_by_org",
                                         "job_by_employee",
                                         "payment_reminder_by_invoice"};
  auto found_indexes = names("index");
  EXPECT_EQ(std::set<std::string>(found_indexes.begin(), found_indexes.end()), indexes);
}

// Fixes the physical column order of job. ALTER TABLE ADD COLUMN in SQLite appends, so the columns
// from damage_type to assigned_employee_id stand behind the metadata that ends with archived_at. A
// query that reads job by position would shift if this order changed.
TEST_F(Schema, JobColumnsEndWithTheCaseColumnsAndTheEmployee) {
  std::string columns;
  auto stmt = conn().prepare("SELECT name FROM pragma_table_info('job') ORDER BY cid");
  ASSERT_TRUE(stmt);
  while (*stmt->step()) columns += *stmt->row().text(0) + ",";
  EXPECT_EQ(columns,
            "id,organization_id,job_number,customer_id,vehicle_id,status,damage_description,"
            "internal_notes,scheduled_start,completed_at,assigned_actor_id,version,created_at,"
            "updated_at,created_by,updated_by,archived_at,damage_type,insurance_company,"
            "insurance_policy_number,claim_number,deductible,custom_reference,repair_start,"
            "repair_end,repair_location,assigned_employee_id,");
}

// Runs statements that must be refused against one filled database. A refused statement leaves its
// row as it was, so the cases do not build on one another and can stand in any order.
TEST_F(Schema, GuardAndAppendOnlyTriggersAbortWithTheirMessages) {
  insert_one_of_everything();
  const std::string c = fixed_id(10), v = fixed_id(11), j = fixed_id(12);
  // The statement and the complete error text expected for it. The text matters because a foreign
  // key or a CHECK could refuse the same statement for another reason.
  struct Case {
    std::string sql;
    std::string message;
  };
  // The cases break one rule at a time. With customer at version 1, changing city alone leaves the
  // version at 1, version + 2 gives 3, and the third statement steps to 2 correctly but touches
  // created_at; one message covers all three. The cancellation carries -10000, -1800 and -11800,
  // which add up but do not negate the invoice's 1900 and 11900. The payment for organization 5
  // names an existing invoice, but one of organization 1. Statements without WHERE hit the single
  // row of their table.
  const std::vector<Case> cases = {
      {format("UPDATE customer SET city = 'Graz' WHERE id = '{}'", c),
       "customer: immutable column changed or version not incremented"},
      {format("UPDATE customer SET version = version + 2 WHERE id = '{}'", c),
       "customer: immutable column changed or version not incremented"},
      {format("UPDATE customer SET created_at = 'x', version = 2 WHERE id = '{}'", c),
       "customer: immutable column changed or version not incremented"},
      {format("DELETE FROM customer WHERE id = '{}'", c),
       "customer: rows are archived, not deleted"},
      {format("UPDATE vehicle SET make = 'BMW' WHERE id = '{}'", v),
       "vehicle: immutable column changed or version not incremented"},
      {format("UPDATE vehicle SET created_by = '{}', version = 2 WHERE id = '{}'", fixed_id(4), v),
       "vehicle: immutable column changed or version not incremented"},
      {format("DELETE FROM vehicle WHERE id = '{}'", v), "vehicle: rows are archived, not deleted"},
      {format("UPDATE job SET job_number = '2025-0002', version = 2 WHERE id = '{}'", j),
       "job: immutable column changed or version not incremented"},
      {format("UPDATE job SET organization_id = '{}', version = 2 WHERE id = '{}'", fixed_id(5), j),
       "job: immutable column changed or version not incremented"},
      {format("UPDATE job SET id = '{}', version = 2 WHERE id = '{}'", fixed_id(6), j),
       "job: immutable column changed or version not incremented"},
      {format("DELETE FROM job WHERE id = '{}'", j), "job: rows are archived, not deleted"},
      {"UPDATE audit_log SET action = 'updated'", "audit_log is append-only"},
      {"DELETE FROM audit_log", "audit_log is append-only"},
      {format("UPDATE sync_outbox SET payload = '[]' WHERE event_id = '{}'", fixed_id(14)),
       "sync_outbox: event content is immutable"},
      {format("DELETE FROM sync_outbox WHERE event_id = '{}'", fixed_id(14)),
       "sync_outbox: unacknowledged events cannot be deleted"},
      {format("UPDATE invoice_draft SET customer_notes = 'x' WHERE id = '{}'", fixed_id(20)),
       "invoice_draft: immutable column changed or version not incremented"},
      {format("UPDATE invoice_draft SET customer_notes = 'x', version = 2 WHERE id = '{}'",
              fixed_id(21)),
       "invoice_draft: issued drafts are frozen"},
      {format("DELETE FROM invoice_draft WHERE id = '{}'", fixed_id(21)),
       "invoice_draft: issued drafts cannot be deleted"},
      {"UPDATE issued_document SET due_date = '2025-02-01'",
       "issued_document: issued documents are immutable"},
      {"DELETE FROM issued_document", "issued_document: issued documents cannot be deleted"},
      {format("INSERT INTO issued_document (id, organization_id, kind, document_number, "
              "issue_date, service_date, customer_id, corrects_document_id, currency, net_total, "
              "tax_total, gross_total, snapshot, snapshot_sha256, config_version, issued_at, "
              "issued_by, device_id) VALUES ('{}', '{}', 'cancellation', 'ST-1', '2025-01-05', "
              "'2025-01-05', '{}', '{}', 'EUR', -10000, -1800, -11800, '{{}}', '{}', 1, "
              "'2025-01-05T00:00:00.000Z', '{}', '{}')",
              fixed_id(31), fixed_id(1), c, fixed_id(30), kHash, fixed_id(3), fixed_id(2)),
       "issued_document: cancellation does not match an invoice"},
      {"UPDATE payment SET note = 'x'", "payment: payments are immutable; record a reversal"},
      {"DELETE FROM payment", "payment: payments cannot be deleted; record a reversal"},
      {format("INSERT INTO payment (id, organization_id, document_id, amount, method, "
              "received_on, recorded_at, recorded_by, device_id) VALUES ('{}', '{}', '{}', 100, "
              "'cash', '2025-01-04', '2025-01-04T00:00:00.000Z', '{}', '{}')",
              fixed_id(41), fixed_id(5), fixed_id(30), fixed_id(3), fixed_id(2)),
       "payment: payments must reference an invoice"},
      {format("INSERT INTO payment (id, organization_id, document_id, amount, method, "
              "received_on, reverses_payment_id, recorded_at, recorded_by, device_id) VALUES "
              "('{}', '{}', '{}', -4000, 'cash', '2025-01-04', '{}', '2025-01-04T00:00:00.000Z', "
              "'{}', '{}')",
              fixed_id(42), fixed_id(1), fixed_id(30), fixed_id(40), fixed_id(3), fixed_id(2)),
       "payment: reversal does not match the original payment"},
      {"UPDATE accounting_export SET file_name = 'x.csv'",
       "accounting_export: export history is append-only"},
      {"DELETE FROM accounting_export", "accounting_export: export history is append-only"},
      {"UPDATE accounting_export_item SET reference = 'x'",
       "accounting_export_item: export history is append-only"},
      {"DELETE FROM accounting_export_item",
       "accounting_export_item: export history is append-only"},
      {"UPDATE job_calculation SET data = '[]'",
       "job_calculation: immutable column changed or version not incremented"},
      {"DELETE FROM job_calculation", "job_calculation: calculations are not deleted"},
      {"UPDATE job_calculation_revision SET net_total = 1",
       "job_calculation_revision is append-only"},
      {"DELETE FROM job_calculation_revision", "job_calculation_revision is append-only"},
      {format("UPDATE attachment SET sha256 = '{}', version = 2", kOtherHash),
       "attachment: immutable column changed or version not incremented"},
      {"DELETE FROM attachment", "attachment: rows are archived, not deleted"},
      {"UPDATE case_document SET title = 'Neu', version = 2",
       "case_document: content is immutable"},
      {"DELETE FROM case_document", "case_document: rows are archived, not deleted"},
      {"UPDATE email_message SET archived_at = '2025-01-06T00:00:00.000Z'",
       "email_message: sent messages are immutable"},
      {"DELETE FROM email_message", "email_message: sent messages are kept"},
      {"UPDATE employee SET role = 'Meister'",
       "employee: immutable column changed or version not incremented"},
      {"DELETE FROM employee", "employee: rows are archived, not deleted"},
      {"UPDATE payment_reminder SET archived_at = '2025-01-06T00:00:00.000Z'",
       "payment_reminder: sent reminders are immutable"},
      {"DELETE FROM payment_reminder", "payment_reminder: sent reminders are kept"},
  };
  for (const auto& test : cases) {
    // The cases share one EXPECT line, so the SQL is attached to a failure to tell which case it
    // was.
    SCOPED_TRACE(test.sql);
    // An accepted statement gives an empty string here, so a trigger that has gone missing fails
    // the comparison too.
    EXPECT_EQ(failure_of(test.sql), test.message);
  }
}

// The counterpart of the refusal test: a trigger that refused every update with the right message
// would pass the test above and fail here.
TEST_F(Schema, GuardsLetOrdinaryChangesThrough) {
  insert_one_of_everything();
  // These statements do take effect, in this order and on one database, so a second update of the
  // same row would need version = 3. Outbox bookkeeping such as attempts and last_error takes no
  // version at all. Event 15 may go because it is acknowledged, draft 20 because it is still open.
  // A case document accepts archived_at, whereas a new title was refused. The cancellation negates
  // 10000, 1900 and 11900 exactly; the refused one had a tax of -1800.
  const std::vector<std::string> allowed = {
      format("UPDATE customer SET city = 'Graz', version = 2 WHERE id = '{}'", fixed_id(10)),
      format("UPDATE job SET status = 'besichtigung', version = 2 WHERE id = '{}'", fixed_id(12)),
      "UPDATE attachment SET caption = 'Delle', panel = 'dach', version = 2",
      "UPDATE case_document SET archived_at = '2025-01-06T00:00:00.000Z', version = 2",
      format("UPDATE sync_outbox SET attempts = 1, last_error = 'x' WHERE event_id = '{}'",
             fixed_id(14)),
      format("DELETE FROM sync_outbox WHERE event_id = '{}'", fixed_id(15)),
      format("DELETE FROM invoice_draft WHERE id = '{}'", fixed_id(20)),
      // A cancellation with exactly the negated totals of the invoice.
      format("INSERT INTO issued_document (id, organization_id, kind, document_number, "
             "issue_date, service_date, customer_id, corrects_document_id, currency, net_total, "
             "tax_total, gross_total, snapshot, snapshot_sha256, config_version, issued_at, "
             "issued_by, device_id) VALUES ('{}', '{}', 'cancellation', 'ST-1', '2025-01-05', "
             "'2025-01-05', '{}', '{}', 'EUR', -10000, -1900, -11900, '{{}}', '{}', 1, "
             "'2025-01-05T00:00:00.000Z', '{}', '{}')",
             fixed_id(31), fixed_id(1), fixed_id(10), fixed_id(30), kHash, fixed_id(3),
             fixed_id(2)),
      // A reminder letter beside the invoice's own PDF for the same document.
      format("INSERT INTO case_document (id, organization_id, job_id, issued_document_id, kind, "
             "title, file_name, media_type, size_bytes, sha256, source, version, created_at, "
             "updated_at, created_by, updated_by, archived_at) VALUES ('{}', '{}', NULL, '{}', "
             "'reminder', 'Zahlungserinnerung', 'z.pdf', 'application/pdf', 10, '{}', '{{}}', {})",
             fixed_id(81), fixed_id(1), fixed_id(30), kHash, meta()),
  };
  // After this loop issued document 30 has two case documents: 80 of kind invoice and 81 of kind
  // reminder. The insert that follows is again of kind invoice and is refused, so the uniqueness
  // of issued_document_id depends on the kind, although SQLite's message names the column alone.
  for (const auto& sql : allowed) {
    SCOPED_TRACE(sql);
    EXPECT_EQ(failure_of(sql), "");
  }
  // A second PDF of the kind "invoice" for the same issued document is refused.
  EXPECT_EQ(failure_of(format(
                "INSERT INTO case_document (id, organization_id, job_id, issued_document_id, "
                "kind, title, file_name, media_type, size_bytes, sha256, source, version, "
                "created_at, updated_at, created_by, updated_by, archived_at) VALUES ('{}', '{}', "
                "NULL, '{}', 'invoice', 'Rechnung', 'r.pdf', 'application/pdf', 10, '{}', '{{}}', "
                "{})",
                fixed_id(82), fixed_id(1), fixed_id(30), kHash, meta())),
            "UNIQUE constraint failed: case_document.issued_document_id");
}

TEST_F(Schema, ChecksRefuseMalformedRows) {
  insert_identity();
  insert_customer(10);
  // SQLite puts the text of a CHECK expression into its message, so rewording a CHECK in the
  // schema changes these strings even if its meaning stays. The two workspace rows omit singleton
  // and collide on its default; the value 2, which would avoid the collision, fails the CHECK.
  // substr(1) cuts a 36 character id to 35, and the VIN has 16 characters instead of 17. The lone
  // brace is not JSON at all, while {} is valid JSON but not the array that lines requires.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {format("INSERT INTO workspace (id, organization_id, device_id, local_actor_id, "
              "created_at) VALUES ('{0}', '{1}', '{2}', '{3}', 'x');"
              "INSERT INTO workspace (id, organization_id, device_id, local_actor_id, "
              "created_at) VALUES ('{4}', '{1}', '{2}', '{3}', 'x')",
              fixed_id(7), fixed_id(1), fixed_id(2), fixed_id(3), fixed_id(8)),
       "UNIQUE constraint failed: workspace.singleton"},
      {format("INSERT INTO workspace (id, singleton, organization_id, device_id, local_actor_id, "
              "created_at) VALUES ('{}', 2, '{}', '{}', '{}', 'x')",
              fixed_id(9), fixed_id(1), fixed_id(2), fixed_id(3)),
       "CHECK constraint failed: singleton = 1"},
      {format("INSERT INTO customer (id, organization_id, kind, country_code, version, "
              "created_at, updated_at, created_by, updated_by) VALUES ('{}', '{}', 'individual', "
              "'DEU', 1, 'x', 'x', '{}', '{}')",
              fixed_id(11), fixed_id(1), fixed_id(3), fixed_id(3)),
       "CHECK constraint failed: length(country_code) = 2"},
      {format("INSERT INTO customer (id, organization_id, kind, country_code, version, "
              "created_at, updated_at, created_by, updated_by) VALUES ('{}', '{}', 'company', "
              "'DE', 1, 'x', 'x', '{}', '{}')",
              fixed_id(11), fixed_id(1), fixed_id(3), fixed_id(3)),
       "CHECK constraint failed: kind IN ('individual', 'business')"},
      {format("INSERT INTO customer (id, organization_id, kind, country_code, version, "
              "created_at, updated_at, created_by, updated_by) VALUES ('{}', '{}', 'individual', "
              "'DE', 1, 'x', 'x', '{}', '{}')",
              fixed_id(11).substr(1), fixed_id(1), fixed_id(3), fixed_id(3)),
       "CHECK constraint failed: length(id) = 36"},
      {format("INSERT INTO vehicle (id, organization_id, make, vin, version, created_at, "
              "updated_at, created_by, updated_by) VALUES ('{}', '{}', 'VW', '{}', 1, 'x', 'x', "
              "'{}', '{}')",
              fixed_id(12), fixed_id(1), std::string(16, 'W'), fixed_id(3), fixed_id(3)),
       "CHECK constraint failed: vin IS NULL OR length(vin) = 17"},
      {format("INSERT INTO vehicle (id, organization_id, make, mileage_km, version, created_at, "
              "updated_at, created_by, updated_by) VALUES ('{}', '{}', 'VW', -1, 1, 'x', 'x', "
              "'{}', '{}')",
              fixed_id(12), fixed_id(1), fixed_id(3), fixed_id(3)),
       "CHECK constraint failed: mileage_km IS NULL OR mileage_km >= 0"},
      {format("INSERT INTO organization_setting (organization_id, key, value, version, "
              "updated_at, updated_by) VALUES ('{}', 'k', '{{', 1, 'x', '{}')",
              fixed_id(1), fixed_id(3)),
       "CHECK constraint failed: json_valid(value)"},
      {format("INSERT INTO invoice_draft (id, organization_id, status, customer_id, lines, "
              "version, created_at, updated_at, created_by, updated_by) VALUES ('{}', '{}', "
              "'open', '{}', '{{}}', 1, 'x', 'x', '{}', '{}')",
              fixed_id(20), fixed_id(1), fixed_id(10), fixed_id(3), fixed_id(3)),
       "CHECK constraint failed: json_valid(lines) AND json_type(lines) = 'array'"},
  };
  // Ids such as 11 and 12 come up repeatedly in the list. That works because a refused row is not
  // stored, so the next statement does not meet its id.
  for (const auto& [sql, message] : refused) {
    SCOPED_TRACE(sql);
    EXPECT_EQ(failure_of(sql), message);
  }
}

// The number is unique per organization, not across the database. Both halves are shown:
// organization 4 may use the number of organization 1, but organization 1 may not use it twice.
TEST_F(Schema, JobNumbersRepeatAcrossOrganizationsOnly) {
  insert_identity();
  // A second organization with its own device and actor, under the ids 4, 5 and 6 instead of 1, 2
  // and 3.
  insert_identity(4, 5, 6);
  insert_customer(10);
  insert_customer(11, 4);
  insert_job(20, 10, "2025-0001", "anfrage");
  // std::nullopt means no vehicle; it is passed just to reach the last argument, the organization.
  insert_job(21, 11, "2025-0001", "anfrage", std::nullopt, 4);
  // Id 22 is new, so the sole conflict is the pair of organization 1 and 2025-0001, which job 20
  // already holds. SQLite lists both columns, which shows that the rule covers the pair.
  EXPECT_EQ(failure_of(format("INSERT INTO job (id, organization_id, job_number, customer_id, "
                              "status, version, created_at, updated_at, created_by, updated_by) "
                              "VALUES ('{}', '{}', '2025-0001', '{}', 'anfrage', 1, 'x', 'x', "
                              "'{}', '{}')",
                              fixed_id(22), fixed_id(1), fixed_id(10), fixed_id(3), fixed_id(3))),
            "UNIQUE constraint failed: job.organization_id, job.job_number");
}

}  // namespace
