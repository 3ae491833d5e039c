/*
 * Runs the desktop client's e-mail commands: reading and changing the account and templates,
 * drafting a message for a case document, sending it, listing what was sent, and sending a test.
 * Settings, templates and send records live in the store, while the SMTP password comes from the
 * secret store and joins the settings only when a message is about to go out. A real send passes
 * through account lookup, attachment loading, transport and recording, in that order. Its
 * operation id is held throughout, and a record already found under that id takes the place of a
 * second send. The table at the end ties command names and arguments to these functions.
 */
#include <brenvolta_core/json_read.hpp>
#include <brenvolta_core/services/email.hpp>
#include <brenvolta_core/services/invoicing.hpp>
#include <brenvolta_desktop/commands/email.hpp>
#include <brenvolta_desktop/commands/ids.hpp>
#include <brenvolta_desktop/commands/results.hpp>
#include <brenvolta_desktop/dispatch/call.hpp>
#include <brenvolta_desktop/dispatch/encode.hpp>
#include <brenvolta_desktop/mail_message.hpp>
#include <brenvolta_store/email_rows.hpp>
#include <brenvolta_store/queries/documents.hpp>
#include <brenvolta_store/queries/invoicing.hpp>
#include <brenvolta_store/queries/records.hpp>
#include <brenvolta_store/tx.hpp>
#include <variant>

namespace brenvolta_desktop_lib::commands::email {

namespace {

namespace services = brenvolta_core::services::email;
using brenvolta_core::CaseDocument;
using brenvolta_core::CaseDocumentId;
using brenvolta_core::CaseDocumentKind;
using brenvolta_core::JobId;
using brenvolta_core::OperationContext;
using brenvolta_core::OperationId;
using brenvolta_core::OrganizationId;
using brenvolta_core::email::EmailMessageData;
using brenvolta_core::email::SentAttachment;
using brenvolta_core::email::TemplateValues;
using brenvolta_store::SqliteTx;
using brenvolta_store::Store;

constexpr const char* kTestSubject = "Kestrulan: Testnachricht";
constexpr const char* kTestBody =
    "Diese Testnachricht bestätigt, dass Kestrulan über Ihr E-Mail-Konto senden kann.";

// The code stays the same for reading, setting and removing the password; only the secret store's
// own text varies.
CommandError secure_storage_unavailable(const std::string& text) {
  return email_error("secure_storage_unavailable", "secure storage unavailable: " + text);
}

// Builds and sends one message with the account, waiting for the server
// without holding any lock. Answers the Message-ID of the sent message.
CommandResult<std::string> build_and_send(state::AppState& state, const Account& account,
                                          const mail::Outgoing& outgoing,
                                          const std::stop_token& stop) {
  // Building comes first, so a message that cannot be built is reported before the transport is
  // touched.
  auto built = mail::build_message(account.settings, outgoing);
  if (!built) return fail(mail_error(built.error()));
  // The local shared_ptr keeps the mailer alive for the whole blocking wait below, whatever
  // happens to the pointer in the state meanwhile.
  const std::shared_ptr<mail::Mailer> mailer = state.email().mailer;
  // An absent transport is reported in the connection_failed class, so callers see
  // smtp_connection_failed and need no extra error code.
  if (!mailer) {
    return fail(mail_error(
        {mail::MailError::Class::connection_failed, "internal client error: no mail transport"}));
  }
  // get() blocks this thread until the send has an outcome. Only the message member is moved out
  // of built, so message_id is still intact for the return below.
  auto sent =
      mailer->send(account.settings, account.password, std::move(built->message), stop).get();
  // The Message-ID exists from the build on, but it is answered only after a successful send, so a
  // caller holding one knows the send went through.
  if (!sent) return fail(mail_error(sent.error()));
  return std::move(built->message_id);
}

// The value of "{dokument}" for a case document: its kind's German name; for
// a reminder its title without the trailing number (every occurrence at its
// end), trimmed.
std::string document_name(const CaseDocument& document, const std::string& number) {
  // Only reminders take their name from the title; for the other kinds the number plays no part.
  if (document.kind != CaseDocumentKind::Reminder) return std::string(document.kind.label());
  std::string_view title = document.title;
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  // With number "R-7" the title "Zweite Mahnung R-7 R-7 " loses its blank, then one number, then
  // the next blank and number, and ends as "Zweite Mahnung". Blanks are cut at the start of each
  // round, because a blank after the number would hide it from ends_with.
  while (true) {
    while (!title.empty() && blank(title.back())) title.remove_suffix(1);
    // The test for an empty number is needed to end the loop: every title ends with the empty
    // string, and removing zero characters would repeat forever.
    if (number.empty() || !title.ends_with(number)) break;
    title.remove_suffix(number.size());
  }
  while (!title.empty() && blank(title.front())) title.remove_prefix(1);
  return std::string(title);
}

// "{fahrzeug}": make, model and registration number, those present, joined
// by blanks.
std::string vehicle_text(const brenvolta_core::Vehicle& vehicle) {
  std::string out;
  // Absent optional parts become null pointers, so one loop handles missing and empty parts alike.
  // Make "X", no model and registration "K-A 1" give "X K-A 1", with no double blank. The pointers
  // refer into the vehicle, which outlives the loop.
  for (const std::string* part :
       {&vehicle.data.make, vehicle.data.model ? &*vehicle.data.model : nullptr,
        vehicle.data.registration_number ? &*vehicle.data.registration_number : nullptr}) {
    if (!part || part->empty()) continue;
    if (!out.empty()) out += ' ';
    out += *part;
  }
  return out;
}

// The company name of "{firma}": the issuer of the invoicing configuration,
// else the organization's name, else empty.
CommandResult<std::string> company_name(Store& store, const OperationContext& ctx) {
  // A failed read of the configuration is not passed on; it only leads to the workspace name. A
  // failure to read the workspace does end the caller's command.
  auto config = store.read(
      [&](SqliteTx& tx) { return brenvolta_core::services::invoicing::invoicing_config(tx, ctx); });
  if (config) return config->first.issuer.name;
  auto workspace = BRV_CMD_TRY(converted(store.workspace()));
  return workspace ? workspace->organization_name : std::string();
}

// What the attachment step hands to the sending: the checked message and
// its files, or the record of an earlier send under the same operation id.
struct Prepared {
  // Holds the normalized form, which is also what gets sent and recorded; its message_id is filled
  // in only after the send.
  EmailMessageData data;
  std::vector<mail::OutgoingFile> files;
};
using AttachmentStep = std::variant<Prepared, EmailMessage>;

// The record stored under `op` when it recorded this very message (same job
// and content but for the Message-ID); none when the id is new; an
// idempotency mismatch when it holds anything else.
CommandResult<std::optional<EmailMessage>> already_sent(Store& store, const OperationContext& ctx,
                                                        const OperationId& op,
                                                        const std::optional<JobId>& job,
                                                        const EmailMessageData& data) {
  // The caller passes normalized data, and records are written from normalized data too, so the
  // comparison further down is between like forms.
  auto found =
      BRV_CMD_TRY(converted(store.read([&](SqliteTx& tx) { return tx.find_operation(op); })));
  if (!found) return std::optional<EmailMessage>();
  const auto mismatch = [&] {
    return fail(CommandError::from(brenvolta_core::Error::idempotency_mismatch(op.to_string())));
  };
  // This check precedes the parsing, because the result text of another command need not have the
  // shape of an EmailMessage.
  if (found->command != "email.record_sent" || found->organization_id != ctx.organization_id) {
    return mismatch();
  }
  auto stored =
      BRV_CMD_TRY(converted(brenvolta_core::json::read_text<EmailMessage>(found->result)));
  // The comparison works on a copy, so the record that is answered keeps its real Message-ID.
  EmailMessageData sent = stored.data;
  // The incoming data has no Message-ID yet, since one is assigned only after sending. Left in
  // place, the stored id would make every genuine retry look like a different message.
  sent.message_id.clear();
  // Recipients, subject, body and attachments all count: the same id with one word of the body
  // changed is a mismatch, not a retry.
  if (stored.job_id != job || sent != data) return mismatch();
  return std::optional<EmailMessage>(std::move(stored));
}

}  // namespace

CommandError email_error(std::string code, std::string message) {
  return CommandError::make("email", std::move(code), std::move(message));
}

CommandError mail_error(const mail::MailError& error) {
  using Class = mail::MailError::Class;
  // The connection class leaves the switch and shares the final return, which also gives a value
  // outside the listed classes a defined result.
  switch (error.kind) {
    case Class::invalid_message:
      return email_error("invalid_message", error.text);
    case Class::auth_failed:
      return email_error("smtp_auth_failed", error.text);
    case Class::rejected:
      return email_error("smtp_rejected", error.text);
    case Class::connection_failed:
      break;
  }
  return email_error("smtp_connection_failed", error.text);
}

// Joins the stored settings with the password and fails with a separate code for each thing that
// can be absent. Both send_held and send_test_email start here, so neither builds a message
// without a complete account.
CommandResult<Account> account(state::AppState& state, const std::stop_token& stop) {
  auto stored = BRV_CMD_TRY(state.with_ctx([&](Store& store, const OperationContext& ctx)
                                               -> CommandResult<services::StoredEmailSettings> {
    return converted(store.read([&](SqliteTx& tx) { return services::email_settings(tx, ctx); }));
  }));
  if (!stored.settings)
    return fail(email_error("email_not_configured", "no mail account configured"));
  // The secret store is asked after the store callback has returned, so a slow answer from it does
  // not prolong the store access.
  auto password = state.email().secrets->get(secrets::kSmtpPassword, stop);
  if (!password) return fail(secure_storage_unavailable(password.error()));
  // The outer result tells whether the lookup worked, the inner optional whether a password
  // exists. These are different errors: the first concerns the secret store, the second asks for a
  // password to be entered.
  if (!*password) return fail(email_error("email_password_missing", "no SMTP password stored"));
  return Account{std::move(*stored.settings), std::move(**password)};
}

// The password argument has three meanings: absent leaves the stored one alone, an empty string
// removes it, and other text replaces it. Settings can therefore be saved without entering the
// password again.
CommandResult<std::uint64_t> update_email_settings(state::AppState& state, std::string_view op_id,
                                                   std::optional<std::uint64_t> expected_version,
                                                   const EmailSettings& settings,
                                                   const std::optional<std::string>& password,
                                                   const std::stop_token& stop) {
  const auto op = BRV_CMD_TRY(commands::op(op_id));
  secrets::SecretStore& secrets = *state.email().secrets;
  // Carries the detailed error out of the transaction, whose callback can return only a core error
  // and so has no room for the secret store's text.
  std::optional<CommandError> secret_failure;
  auto version = state.with_write_ctx(
      [&](Store& store, const OperationContext& ctx) -> CommandResult<std::uint64_t> {
        return converted(store.write([&](SqliteTx& tx) -> brenvolta_core::Result<std::uint64_t> {
          // The settings are written first, so a failure here returns before the secret store is
          // touched.
          auto written =
              BRV_TRY(services::update_email_settings(tx, ctx, op, expected_version, settings));
          if (!password) return written;
          // The password is stored before the settings are committed, so a
          // failing secret store rolls the settings back.
          auto stored = password->empty() ? secrets.remove(secrets::kSmtpPassword, stop)
                                          : secrets.set(secrets::kSmtpPassword, *password, stop);
          if (!stored) {
            secret_failure = secure_storage_unavailable(stored.error());
            // Returning a failure is what makes the write roll back; the caller receives the
            // fuller error kept in secret_failure instead of this one.
            return brenvolta_core::fail(brenvolta_core::Error::rule("secure_storage_unavailable"));
          }
          return written;
        }));
      });
  // Must be looked at before version, which in this case holds only the converted rule error.
  if (secret_failure) return fail(std::move(*secret_failure));
  return version;
}

// Each optional key is first set to null and then overwritten if there is a value, so the reader
// finds every key in each answer. The ordered object also keeps the keys in the order of
// assignment.
void to_json(nlohmann::ordered_json& out, const EmailSetup& setup) {
  using brenvolta_core::json::to_ordered;
  out = nlohmann::ordered_json::object();
  out["settings"] = nullptr;
  if (setup.settings) out["settings"] = to_ordered(*setup.settings);
  out["version"] = nullptr;
  if (setup.version) out["version"] = *setup.version;
  out["password_set"] = setup.password_set;
  out["templates"] = to_ordered(setup.templates);
  out["templates_version"] = nullptr;
  if (setup.templates_version) out["templates_version"] = *setup.templates_version;
  nlohmann::ordered_json effective = nlohmann::ordered_json::array();
  // Walks the kinds by number, which relies on their values running from 0 to count - 1 without
  // gaps.
  for (std::size_t k = 0; k < CaseDocumentKind::count; ++k) {
    const CaseDocumentKind kind(static_cast<CaseDocumentKind::Value>(k));
    // Each entry is a two-element array, the kind's string followed by its template. It does not
    // become an object, because the outer value is an array and the first element is a plain
    // string.
    effective.push_back(
        {std::string(kind.as_str()), to_ordered(setup.templates.template_for(kind))});
  }
  out["effective"] = std::move(effective);
  nlohmann::ordered_json placeholders = nlohmann::ordered_json::array();
  for (const auto& p : brenvolta_core::email::kPlaceholders) {
    placeholders.push_back({std::string(p.placeholder), std::string(p.description)});
  }
  out["placeholders"] = std::move(placeholders);
}

void to_json(nlohmann::ordered_json& out, const DraftAttachment& attachment) {
  out = nlohmann::ordered_json::object();
  out["id"] = attachment.id;
  out["file_name"] = attachment.file_name;
  out["title"] = attachment.title;
}

DraftAttachment attachment_of(const CaseDocument& document) {
  return DraftAttachment{document.id.to_string(), document.file_name, document.title};
}

void to_json(nlohmann::ordered_json& out, const EmailDraft& draft) {
  out = nlohmann::ordered_json::object();
  out["job_id"] = nullptr;
  if (draft.job_id) out["job_id"] = *draft.job_id;
  out["to"] = draft.to;
  out["subject"] = draft.subject;
  out["body"] = draft.body;
  // Indexing creates the key with a null value, which the overload for attachments then turns into
  // an object in place.
  to_json(out["attachment"], draft.attachment);
  // Starting from an explicit array makes a draft without other documents yield [] and not null.
  nlohmann::ordered_json others = nlohmann::ordered_json::array();
  for (const auto& other : draft.other_documents) {
    nlohmann::ordered_json one;
    to_json(one, other);
    others.push_back(std::move(one));
  }
  out["other_documents"] = std::move(others);
}

// Only job_id may be left out. The list keys have to be present, so a message without copies still
// names its cc.
brenvolta_core::Result<void> read_json(const brenvolta_core::json::Node& in, SendEmailInput& out) {
  return brenvolta_core::json::ObjectReader(in, "SendEmailInput")
      .optional("job_id", out.job_id)
      .required("document_ids", out.document_ids)
      .required("to", out.to)
      .required("cc", out.cc)
      .required("subject", out.subject)
      .required("body", out.body)
      .finish();
}

// Tells whether a password is stored without ever putting the password itself into the answer.
CommandResult<EmailSetup> get_email_setup(state::AppState& state, const std::stop_token& stop) {
  auto password = state.email().secrets->get(secrets::kSmtpPassword, stop);
  if (!password) return fail(secure_storage_unavailable(password.error()));
  const bool password_set = password->has_value();
  // Only the presence flag is needed from here on, so the secret is dropped from this variable
  // before the store is read.
  password = std::optional<std::string>();
  return state.with_ctx([&](Store& store,
                            const OperationContext& ctx) -> CommandResult<EmailSetup> {
    // Settings and templates carry separate versions, because each has its own update command with
    // its own expected version.
    auto settings = BRV_CMD_TRY(
        converted(store.read([&](SqliteTx& tx) { return services::email_settings(tx, ctx); })));
    auto templates = BRV_CMD_TRY(
        converted(store.read([&](SqliteTx& tx) { return services::email_templates(tx, ctx); })));
    return EmailSetup{std::move(settings.settings), settings.version, password_set,
                      std::move(templates.templates), templates.version};
  });
}

CommandResult<std::uint64_t> update_email_templates(state::AppState& state, std::string_view op_id,
                                                    std::optional<std::uint64_t> expected_version,
                                                    const EmailTemplates& templates) {
  // The id is parsed before the write context is entered, so a malformed one ends the command
  // without touching the store.
  const auto op = BRV_CMD_TRY(commands::op(op_id));
  return state.with_write_ctx(
      [&](Store& store, const OperationContext& ctx) -> CommandResult<std::uint64_t> {
        return converted(store.write([&](SqliteTx& tx) {
          return services::update_email_templates(tx, ctx, op, expected_version, templates);
        }));
      });
}

// Gathers the document's job, issued document, customer and vehicle, fills the template for its
// kind with them, and answers a draft to edit. It only reads: nothing is sent or recorded, so it
// may be repeated freely.
CommandResult<EmailDraft> prepare_email(state::AppState& state, std::string_view document_id) {
  const auto id = BRV_CMD_TRY(parse_id<CaseDocumentId>(document_id));
  return state.with_ctx([&](Store& store,
                            const OperationContext& ctx) -> CommandResult<EmailDraft> {
    const OrganizationId& org = ctx.organization_id;
    auto document = BRV_CMD_TRY(converted(brenvolta_store::queries::case_document(store, org, id)));
    if (!document)
      return fail(CommandError::make("not_found", "case_document", "case_document not found"));
    std::optional<brenvolta_core::Job> job;
    // A document need not belong to a job; without one, the job, the vehicle and the list of other
    // documents stay empty.
    if (document->job_id) {
      job = BRV_CMD_TRY(converted(brenvolta_store::queries::job(store, org, *document->job_id)));
    }
    // An invoice, a cancellation or a reminder letter names its issued
    // document; one that no longer exists counts as absent.
    std::optional<brenvolta_core::invoice::IssuedDocument> issued;
    if (document->issued_document_id) {
      issued = BRV_CMD_TRY(converted(
          brenvolta_store::queries::issued_document(store, org, *document->issued_document_id)));
    }
    std::optional<brenvolta_core::Customer> customer;
    std::optional<brenvolta_core::Vehicle> vehicle;
    // The job's customer takes precedence and the issued document's is the fallback. The condition
    // also guards the expression below, which would otherwise read an empty issued.
    if (job || issued) {
      customer = BRV_CMD_TRY(converted(brenvolta_store::queries::customer(
          store, org, job ? job->data.customer_id : issued->customer_id)));
    }
    if (job && job->data.vehicle_id) {
      vehicle = BRV_CMD_TRY(
          converted(brenvolta_store::queries::vehicle(store, org, *job->data.vehicle_id)));
    }

    TemplateValues values;
    // The issued document's number wins over the job's. An invoice "R-12" on job "A-5" gives
    // number "R-12" and job "A-5"; a document with no issued number on the same job gives "A-5"
    // for both. With neither, the number is empty.
    values.number = issued ? issued->document_number : job ? job->job_number : std::string();
    values.company = BRV_CMD_TRY(company_name(store, ctx));
    if (customer) values.customer = customer->data.display_name();
    // Needs values.number to be set already, since that is the text cut from the end of a
    // reminder's title.
    values.document = document_name(*document, values.number);
    values.job = job ? job->job_number : std::string();
    if (vehicle) values.vehicle = vehicle_text(*vehicle);

    auto templates = BRV_CMD_TRY(
        converted(store.read([&](SqliteTx& tx) { return services::email_templates(tx, ctx); })));
    const auto chosen = templates.templates.template_for(document->kind);

    EmailDraft draft;
    if (document->job_id) {
      draft.job_id = document->job_id->to_string();
      auto others = BRV_CMD_TRY(converted(
          brenvolta_store::queries::list_case_documents(store, org, *document->job_id, false)));
      for (const auto& other : others) {
        // The document itself is skipped because it is already the draft's attachment and would be
        // offered twice.
        if (other.id != document->id) draft.other_documents.push_back(attachment_of(other));
      }
    }
    // Without a known address the recipient list stays empty and is left for the user to fill; a
    // draft is still answered.
    if (customer && customer->data.email) draft.to = {*customer->data.email};
    draft.subject = brenvolta_core::email::render(chosen.subject, values);
    draft.body = brenvolta_core::email::render(chosen.body, values);
    draft.attachment = attachment_of(*document);
    return draft;
  });
}

// The send under operation id `op`, its id held: the account, the
// attachment step (which answers the record of an earlier send of the same
// message), the send and the recording step.
CommandResult<EmailMessage> send_held(state::AppState& state, const OperationId& op,
                                      const std::optional<JobId>& job,
                                      const std::vector<CaseDocumentId>& document_ids,
                                      const SendEmailInput& input, const std::stop_token& stop) {
  // The qualified name is required: inside its own initializer the new variable account already
  // hides the function of that name.
  auto account = BRV_CMD_TRY(email::account(state, stop));

  // Everything that can be checked locally is checked in this step, before any contact with the
  // server. The callback returns either a full Prepared or an earlier record, and the store
  // context ends with it, ahead of the network wait.
  auto step = BRV_CMD_TRY(state.with_write_ctx([&](Store& store, const OperationContext& ctx)
                                                   -> CommandResult<AttachmentStep> {
    Prepared prepared;
    EmailMessageData data;
    for (const auto& id : document_ids) {
      auto document = BRV_CMD_TRY(
          converted(brenvolta_store::queries::case_document(store, ctx.organization_id, id)));
      if (!document) {
        return fail(CommandError::make("not_found", "case_document", "case_document not found"));
      }
      // Both sides are optional, so a message without a job accepts only documents without a job,
      // and one for a job accepts only that job's documents.
      if (document->job_id != job) {
        return fail(email_error("attachment_mismatch", "document belongs to another job"));
      }
      auto bytes = BRV_CMD_TRY(
          converted(brenvolta_store::queries::case_document_bytes(store, ctx.organization_id, id)));
      // The file contents are copied out here, so the send needs no store access later. The record
      // keeps only the id and file name of each attachment.
      prepared.files.push_back({document->file_name,
                                std::string(document->file.media_type.as_str()),
                                std::string(bytes.begin(), bytes.end())});
      data.attachments.push_back(SentAttachment{document->id, document->file_name});
    }
    data.to = input.to;
    data.cc = input.cc;
    // The copy to the sender is part of the compared and recorded data, so a retry has to arrive
    // at the same bcc to count as the same message.
    if (account.settings.bcc_self) data.bcc = {account.settings.from_address};
    data.subject = input.subject;
    data.body = input.body;
    // Called on an rvalue, so data is used up here; from this point on only normalized may be
    // read.
    auto normalized = std::move(data).normalized();
    if (!normalized) {
      return fail(
          CommandError::from(brenvolta_core::Error::validation(std::move(normalized).error())));
    }
    // A retry of a message already sent answers its record instead of
    // sending it a second time.
    auto earlier = BRV_CMD_TRY(already_sent(store, ctx, op, job, *normalized));
    if (earlier) return AttachmentStep(std::move(*earlier));
    prepared.data = std::move(*normalized);
    return AttachmentStep(std::move(prepared));
  }));
  // An earlier record ends the command here, before a message is built, and is answered with the
  // Message-ID of the original send.
  if (auto* earlier = std::get_if<EmailMessage>(&step)) return std::move(*earlier);
  auto& prepared = std::get<Prepared>(step);

  mail::Outgoing outgoing;
  // Filled from the normalized data and not from input, so what is sent agrees with what is
  // recorded below.
  outgoing.to = prepared.data.to;
  outgoing.cc = prepared.data.cc;
  outgoing.bcc = prepared.data.bcc;
  outgoing.subject = prepared.data.subject;
  outgoing.body = prepared.data.body;
  outgoing.attachments = std::move(prepared.files);
  // A failure returns from here with nothing recorded, so the same operation id can be used again
  // to try the send once more.
  prepared.data.message_id = BRV_CMD_TRY(build_and_send(state, account, outgoing, stop));

  return state.with_ctx(
      [&](Store& store, const OperationContext& ctx) -> CommandResult<EmailMessage> {
        return converted(store.write([&](SqliteTx& tx) {
          // Recording comes last, so a record under the id stands for a message whose send
          // succeeded. It is also what already_sent finds when the id is used again.
          return services::record_sent_email(tx, ctx, op, job, prepared.data);
        }));
      });
}

CommandResult<EmailMessage> send_email(state::AppState& state, std::string_view op_id,
                                       const SendEmailInput& input, std::stop_token stop) {
  // All ids are parsed before the operation is held, so malformed input fails at once and neither
  // waits for another call nor makes one wait.
  const auto op = BRV_CMD_TRY(commands::op(op_id));
  std::optional<JobId> job;
  if (input.job_id) job = BRV_CMD_TRY(parse_id<JobId>(*input.job_id));
  std::vector<CaseDocumentId> document_ids;
  for (const auto& text : input.document_ids) {
    document_ids.push_back(BRV_CMD_TRY(parse_id<CaseDocumentId>(text)));
  }
  // One send per operation id at a time: a second call under the id (a
  // double click, a retry while the first still waits for the server) waits,
  // with no store lock held, until the first has recorded its message or
  // failed, and sends nothing of its own. It answers the first's failure, or
  // after its success what a retry answers, holding the id in turn: the
  // record of the same message, or the mismatch of another one.
  while (true) {
    auto held = state.operation_holds().hold(op);
    if (auto* waited = std::get_if<state::OperationHolds::Waited>(&held)) {
      if (waited->failure) return fail(std::move(*waited->failure));
      continue;
    }
    // A reference into held, which lives until the end of this loop round and so keeps the id held
    // for the whole of send_held.
    auto& hold = std::get<state::OperationHolds::Hold>(held);
    auto sent = send_held(state, op, job, document_ids, input, stop);
    // The outcome has to be reported to the hold on both paths, since calls waiting on the same id
    // act on it.
    if (sent) {
      hold.succeeded();
    } else {
      // The error is copied, not moved, because sent is still returned to this caller afterwards.
      hold.failed(sent.error());
    }
    return sent;
  }
}

CommandResult<std::vector<EmailMessage>> list_sent_emails(state::AppState& state,
                                                          std::string_view job_id) {
  const auto job = BRV_CMD_TRY(parse_id<JobId>(job_id));
  // The organization comes from the context and not from the caller, so a job id from another
  // organization does not widen the listing.
  return state.with_ctx(
      [&](Store& store, const OperationContext& ctx) -> CommandResult<std::vector<EmailMessage>> {
        return converted(brenvolta_store::rows::list_email_messages(store.connection(),
                                                                    ctx.organization_id, job));
      });
}

// Uses the same account lookup and transport as a real send, so a success shows that the stored
// settings and password work together. It takes no operation id and writes no record: every call
// sends a new message, and none appears among the sent e-mails.
CommandResult<void> send_test_email(state::AppState& state, const std::string& to,
                                    std::stop_token stop) {
  auto account = BRV_CMD_TRY(email::account(state, stop));
  EmailMessageData test;
  test.to = {to};
  test.subject = kTestSubject;
  test.body = kTestBody;
  // Puts the typed address through the same validation as a real message, so a bad one is refused
  // before the server is contacted.
  auto normalized = std::move(test).normalized();
  if (!normalized) {
    return fail(
        CommandError::from(brenvolta_core::Error::validation(std::move(normalized).error())));
  }
  mail::Outgoing outgoing;
  outgoing.to = normalized->to;
  outgoing.subject = normalized->subject;
  outgoing.body = normalized->body;
  // The Message-ID is dropped, as there is no record to keep it in; only a failure matters here.
  BRV_CMD_TRY(build_and_send(state, account, outgoing, stop));
  return {};
}

// Each entry gives the name, the mode, a handler that unpacks the named arguments, and for some
// the kind of waiting. The argument keys are part of the interface to the caller, so renaming one
// here breaks its calls. The two commands that talk to the mail server are async and marked as
// waiting on the network; the others are sync.
std::vector<dispatch::Command> command_entries() {
  using dispatch::Call;
  using dispatch::Mode;
  using std::optional;
  using std::string;
  using std::uint64_t;
  return {
      {"get_email_setup", Mode::sync,
       [](Call& call) {
         return dispatch::answer(get_email_setup(call.state(), call.stop_token()));
       }},
      {"update_email_settings", Mode::sync,
       [](Call& call) {
         auto op_id = BRV_ARG(call.required<string>("opId"));
         auto expected_version = BRV_ARG(call.optional<uint64_t>("expectedVersion"));
         auto settings = BRV_ARG(call.required<EmailSettings>("settings"));
         // Must stay optional: an absent password keeps the stored one, while an empty string
         // deletes it.
         auto password = BRV_ARG(call.optional<string>("password"));
         return dispatch::answer(update_email_settings(call.state(), op_id, expected_version,
                                                       settings, password, call.stop_token()));
       }},
      {"update_email_templates", Mode::sync,
       [](Call& call) {
         auto op_id = BRV_ARG(call.required<string>("opId"));
         auto expected_version = BRV_ARG(call.optional<uint64_t>("expectedVersion"));
         auto templates = BRV_ARG(call.required<EmailTemplates>("templates"));
         return dispatch::answer(
             update_email_templates(call.state(), op_id, expected_version, templates));
       }},
      {"prepare_email", Mode::sync,
       [](Call& call) {
         auto document_id = BRV_ARG(call.required<string>("documentId"));
         return dispatch::answer(prepare_email(call.state(), document_id));
       }},
      {"send_email", Mode::async,
       [](Call& call) {
         auto op_id = BRV_ARG(call.required<string>("opId"));
         auto input = BRV_ARG(call.required<SendEmailInput>("input"));
         // The call's stop token is passed down through the account lookup to the mailer, so a
         // stop request reaches the network wait.
         return dispatch::answer(send_email(call.state(), op_id, input, call.stop_token()));
       },
       dispatch::Waits::on_network},
      {"list_sent_emails", Mode::sync,
       [](Call& call) {
         auto job_id = BRV_ARG(call.required<string>("jobId"));
         return dispatch::answer(list_sent_emails(call.state(), job_id));
       }},
      {"send_test_email", Mode::async,
       [](Call& call) {
         auto to = BRV_ARG(call.required<string>("to"));
         return dispatch::answer(send_test_email(call.state(), to, call.stop_token()));
       },
       dispatch::Waits::on_network},
  };
}

}  // namespace brenvolta_desktop_lib::commands::email
