// The e-mail services and the sent e-mail storage against a real store.
#include <gtest/gtest.h>

#include <brenvolta_core/case_document.hpp>
#include <brenvolta_core/email/message.hpp>
#include <brenvolta_core/services/email.hpp>
#include <brenvolta_store/email_rows.hpp>
#include <brenvolta_store/tx.hpp>
#include <string>

#include "store_fixture.hpp"

namespace {

using brenvolta_core::Error;
using brenvolta_core::JobId;
using brenvolta_core::OperationContext;
using brenvolta_core::OperationId;
using brenvolta_core::Result;
using brenvolta_core::email::EmailMessage;
using brenvolta_core::email::EmailMessageData;
using brenvolta_core::email::EmailSettings;
using brenvolta_store::SqliteTx;
namespace mail = brenvolta_core::services::email;

// Operation ids start above 900, so they stay apart from the ids 1 to 99 that the tests give to
// records. The same n gives the same id, which is how a test sends a replay; a new n is a new
// operation.
OperationId op(int n) {
  return *OperationId::parse(fixed_id(900 + n));
}

// Settings that pass validation. The default host is already in normalized form, so account() also
// serves as the expected value after a save with blanks or capitals in the host.
EmailSettings account(std::string host = "smtp.example.de") {
  EmailSettings s;
  s.host = std::move(host);
  s.port = 587;
  s.username = "werkstatt";
  s.from_address = "info@dellenwerk.de";
  return s;
}

class EmailServicesTest : public StoreTest {
 protected:
  // A fatal failure in the base set-up only returns from that function, so it is checked here
  // before the store is used. Both jobs belong to customer 10; only the job id tells their
  // messages and documents apart.
  void SetUp() override {
    StoreTest::SetUp();
    if (HasFatalFailure()) return;
    insert_identity();
    insert_customer(10);
    insert_job(20, 10, "2025-0001", "in_bearbeitung");
    insert_job(21, 10, "2025-0002", "in_bearbeitung");
    ctx.organization_id = *brenvolta_core::OrganizationId::parse(fixed_id(1));
    ctx.device_id = *brenvolta_core::DeviceId::parse(fixed_id(2));
    ctx.actor_id = *brenvolta_core::ActorId::parse(fixed_id(3));
    ctx.now = *brenvolta_core::Timestamp::parse("2025-03-01T10:00:00.000Z");
  }

  // Saves in one write transaction and returns the new version. `expected` is the version the
  // caller last saw, and nullopt says that no settings are stored yet.
  Result<std::uint64_t> save(int n, std::optional<std::uint64_t> expected,
                             const EmailSettings& settings) {
    return store->write([&](SqliteTx& tx) {
      return mail::update_email_settings(tx, ctx, op(n), expected, settings);
    });
  }
  // Uses EXPECT because ASSERT cannot return from a function with a result. After a failed read
  // the test goes on with empty settings.
  mail::StoredEmailSettings stored() {
    auto read = store->read([&](SqliteTx& tx) { return mail::email_settings(tx, ctx); });
    EXPECT_TRUE(read) << read.error().message();
    return read.value_or(mail::StoredEmailSettings{});
  }
  std::string count(const std::string& table) { return scalar("SELECT count(*) FROM " + table); }

  OperationContext ctx;
};

TEST_F(EmailServicesTest, SettingsAreSavedNormalizedWithVersions) {
  EXPECT_EQ(stored().settings, std::nullopt);
  EXPECT_EQ(stored().version, std::nullopt);

  ASSERT_EQ(save(1, std::nullopt, account(" SMTP.Example.DE ")), 1u);
  EXPECT_EQ(stored().settings, account());
  EXPECT_EQ(stored().version, 1u);
  // The stored text is compared exactly: keys are in alphabetical order and unset fields are
  // written as null instead of being left out.
  EXPECT_EQ(scalar("SELECT value FROM organization_setting WHERE key = 'email.settings'"),
            R"({"bcc_self":false,"from_address":"info@dellenwerk.de","from_name":null,)"
            R"("host":"smtp.example.de","port":587,"reply_to":null,"security":"start_tls",)"
            R"("username":"werkstatt"})");
  EXPECT_EQ(scalar("SELECT entity_type || ' ' || entity_id || ' ' || action FROM audit_log"),
            "setting email.settings updated");

  // The same operation again writes nothing; the request covers the
  // settings as sent, so blanks around the host make another request.
  ASSERT_EQ(save(1, std::nullopt, account(" SMTP.Example.DE ")), 1u);
  EXPECT_EQ(count("audit_log"), "1");
  EXPECT_EQ(count("sync_outbox"), "1");
  // Without the blanks this still normalizes to the stored host, but it differs from what
  // operation 1 sent, so it is refused instead of replayed.
  auto other = save(1, std::nullopt, account("SMTP.Example.DE"));
  ASSERT_FALSE(other);
  EXPECT_TRUE(other.error().get_if<Error::IdempotencyMismatch>());

  // A new operation id is no replay, so the version check runs. The nullopt is reported as
  // expected version 0.
  auto first_again = save(2, std::nullopt, account());
  ASSERT_FALSE(first_again);
  EXPECT_EQ(first_again.error().message(),
            "setting email.settings was modified concurrently (expected version 0, current "
            "version 1)");
  // Saving equal settings still raises the version from 1 to 2, which makes the expected version 1
  // of the next save stale.
  ASSERT_EQ(save(3, 1, account()), 2u);
  auto stale = save(4, 1, account());
  ASSERT_FALSE(stale);
  EXPECT_TRUE(stale.error().get_if<Error::Conflict>());
  EXPECT_EQ(stored().version, 2u);
}

TEST_F(EmailServicesTest, InvalidSettingsLeaveNoTrace) {
  // Two fields are wrong at once, to show that validation collects all errors, host before port,
  // and does not stop at the first.
  EmailSettings bad = account("");
  bad.port = 0;
  auto refused = save(1, std::nullopt, bad);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "validation failed: host: invalid, port: out_of_range");
  EXPECT_EQ(count("organization_setting"), "0");
  EXPECT_EQ(count("applied_operation"), "0");
  // Operation id 1 is free again because the refused save left no row in applied_operation. With
  // one there, these other settings would be a mismatch.
  EXPECT_EQ(save(1, std::nullopt, account()), 1u);
}

TEST_F(EmailServicesTest, SentMessagesAreStoredOnceAndNeverChanged) {
  EmailMessageData data;
  data.to = {"kunde@example.de"};
  data.subject = "Rechnung";
  data.body = "Guten Tag";
  data.message_id = "<a@dellenwerk.de>";
  const auto job = *JobId::parse(fixed_id(20));
  EmailMessage older = EmailMessage::sent(ctx, job, data);
  OperationContext later = ctx;
  later.now = *brenvolta_core::Timestamp::parse("2025-03-02T10:00:00.000Z");
  EmailMessage newer = EmailMessage::sent(later, job, data);
  EmailMessage without_job = EmailMessage::sent(later, std::nullopt, data);
  EmailMessage other_job = EmailMessage::sent(later, *JobId::parse(fixed_id(21)), data);
  ASSERT_TRUE(store->write([&](SqliteTx& tx) -> Result<void> {
    // The older message goes in first, so a list in insertion order would fail the check for
    // newest first below.
    for (const auto* m : {&older, &newer, &without_job, &other_job}) {
      BRV_TRY(tx.insert_email_message(*m));
    }
    return {};
  }));

  auto listed =
      brenvolta_store::rows::list_email_messages(store->connection(), ctx.organization_id, job);
  ASSERT_TRUE(listed) << listed.error().message();
  // The message without a job and the one of job 21 must not appear here, although they have the
  // same organization and the same time as `newer`.
  EXPECT_EQ(*listed, (std::vector<EmailMessage>{newer, older}));
  EXPECT_EQ(scalar("SELECT job_id IS NULL FROM email_message WHERE id = '" +
                   without_job.id.to_string() + "'"),
            "1");

  auto again = store->write([&](SqliteTx& tx) { return tx.insert_email_message(older); });
  ASSERT_FALSE(again);
  EXPECT_TRUE(again.error().get_if<Error::Storage>());
  // These statements go straight to the connection, past the store's own methods, so the refusal
  // has to come from the database itself.
  for (const char* sql : {"UPDATE email_message SET data = '{}'", "DELETE FROM email_message"}) {
    auto changed = store->connection().execute(sql);
    ASSERT_FALSE(changed) << sql;
  }
  EXPECT_EQ(count("email_message"), "4");

  // A stored data object without "message_id" reads with an empty one.
  exec("DROP TRIGGER email_message_no_update");
  exec("UPDATE email_message SET data = json_remove(data, '$.message_id') WHERE id = '" +
       older.id.to_string() + "'");
  listed =
      brenvolta_store::rows::list_email_messages(store->connection(), ctx.organization_id, job);
  ASSERT_TRUE(listed);
  // The list is newest first, so the last entry is `older`, the row changed above.
  EXPECT_EQ(listed->back().data.message_id, "");
}

// A case document of the job `job` (none: of no job, which the schema
// allows only for an issued document's PDF; not needed here).
brenvolta_core::CaseDocument document_of(const OperationContext& ctx, int job, const char* name) {
  brenvolta_core::NewCaseDocument input;
  input.job_id = *JobId::parse(fixed_id(job));
  input.kind = brenvolta_core::CaseDocumentKind::Upload;
  input.title = name;
  input.file_name = name;
  input.file = {std::string(64, 'a'), 10, brenvolta_core::DocumentMediaType::Pdf};
  input.source = nlohmann::json::object();
  return brenvolta_core::CaseDocument::create(ctx, std::move(input)).value();
}

TEST_F(EmailServicesTest, RecordingChecksJobAndAttachmentsAndReplays) {
  // One document for each job: `a` fits messages of job 20, `b` does not.
  const auto a = document_of(ctx, 20, "a.pdf");
  const auto b = document_of(ctx, 21, "b.pdf");
  ASSERT_TRUE(store->write([&](SqliteTx& tx) -> Result<void> {
    BRV_TRY(tx.insert_case_document(a));
    return tx.insert_case_document(b);
  }));
  const auto job = *JobId::parse(fixed_id(20));
  const auto record = [&](int n, std::optional<JobId> for_job, EmailMessageData data) {
    return store->write(
        [&](SqliteTx& tx) { return mail::record_sent_email(tx, ctx, op(n), for_job, data); });
  };
  EmailMessageData data;
  data.to = {" kunde@example.de "};
  data.subject = "Rechnung";
  data.body = "Text";
  data.message_id = "<1@dellenwerk.de>";
  data.attachments = {{a.id, "a.pdf"}};

  // Each case replaces only the job and the attachments of otherwise valid data, so the error can
  // come from nothing else. In the third case `a` is fine and `b` belongs to job 21: one wrong
  // document refuses the whole message.
  const struct {
    const char* name;
    std::optional<JobId> job;
    std::vector<brenvolta_core::email::SentAttachment> attachments;
    std::string error;
  } refusals[] = {
      {"job that does not exist",
       *JobId::parse(fixed_id(99)),
       {},
       "job " + fixed_id(99) + " not found"},
      {"document that does not exist",
       job,
       {{*brenvolta_core::CaseDocumentId::parse(fixed_id(98)), "x"}},
       "case_document " + fixed_id(98) + " not found"},
      {"document of another job",
       job,
       {{a.id, "a.pdf"}, {b.id, "b.pdf"}},
       "validation failed: attachments: invalid"},
      {"document of a job for a message without job",
       std::nullopt,
       {{a.id, "a.pdf"}},
       "validation failed: attachments: invalid"},
  };
  // Each refusal gets its own operation id from 10 on, so none can be taken for a replay and id 1
  // stays unused for the successful call.
  int n = 10;
  for (const auto& c : refusals) {
    EmailMessageData d = data;
    d.attachments = c.attachments;
    auto refused = record(n++, c.job, d);
    ASSERT_FALSE(refused) << c.name;
    EXPECT_EQ(refused.error().message(), c.error) << c.name;
  }
  EXPECT_EQ(count("email_message"), "0");
  EXPECT_EQ(count("applied_operation"), "0");

  auto first = record(1, job, data);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(first->data.to, std::vector<std::string>{"kunde@example.de"});
  EXPECT_EQ(first->job_id, job);
  // The audit entry names attachments by file name and holds subject and recipients, but neither
  // the body nor the message id.
  EXPECT_EQ(
      scalar("SELECT action || ' ' || entity_type || ' ' || details FROM audit_log"),
      R"(sent email_message {"attachments":["a.pdf"],"subject":"Rechnung","to":["kunde@example.de"]})");
  auto again = record(1, job, data);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *first);
  EXPECT_EQ(count("email_message"), "1");
  // Only the message id changes, which is enough to make it another request under operation 1.
  data.message_id = "<2@dellenwerk.de>";
  auto other = record(1, job, data);
  ASSERT_FALSE(other);
  EXPECT_TRUE(other.error().get_if<Error::IdempotencyMismatch>());
}

}  // namespace
