// The content of an outgoing message, its checks, and the sent e-mail
// record with their JSON forms.
#include <brenvolta_core/email/message.hpp>
#include <brenvolta_core/email/settings.hpp>
#include <brenvolta_core/json_read.hpp>
#include <brenvolta_core/json_values.hpp>
#include <brenvolta_core/record.hpp>
#include <ranges>

#include "invoice/json_fields.hpp"
#include "record_json.hpp"
#include "record_text.hpp"

namespace brenvolta_core::email {

namespace {

// Cleans up and checks the content of an outgoing message, wraps checked content in a record of
// the sending, and maps both to and from JSON. The checks live in normalized() alone: sent() and
// the read_json functions take the data as it comes, so content has to pass through normalized()
// first. The nested parts share their JSON code, with the record writing its content under "data"
// and the content writing its attachments as an array.
constexpr std::size_t kMaxAddresses = 20;
constexpr std::size_t kMaxSubject = 200;
constexpr std::size_t kMaxBody = 20'000;

// Trims every entry, drops the empty ones and keeps one of each run of
// directly repeated entries.
void clean_addresses(std::vector<std::string>& list) {
  std::vector<std::string> kept;
  kept.reserve(list.size());
  for (const std::string& entry : list) {
    std::string trimmed = record_text::trim(entry);
    if (trimmed.empty()) continue;
    // Compares with the last kept entry, not the last input entry: "a", "", "a" leaves one "a",
    // while "a", "b", "a" keeps all three. The match is exact, so a difference in case makes two
    // entries.
    if (!kept.empty() && kept.back() == trimmed) continue;
    kept.push_back(std::move(trimmed));
  }
  list = std::move(kept);
}

// True for an empty list, so an empty "to" is reported as required and not as invalid too.
bool all_valid(const std::vector<std::string>& list) {
  return std::ranges::all_of(list, [](const std::string& a) { return is_valid_address(a); });
}

}  // namespace

// Consumes the message: its content is moved out even when the checks fail, and the caller then
// gets the errors alone. All checks run before the return, so one call can report several fields.
// Body and attachments pass through untrimmed.
std::expected<EmailMessageData, ValidationErrors> EmailMessageData::normalized() && {
  EmailMessageData d = std::move(*this);
  // Cleaning comes before the checks, so that blank entries neither fail the address check nor
  // count towards the limit.
  clean_addresses(d.to);
  clean_addresses(d.cc);
  clean_addresses(d.bcc);
  d.subject = record_text::trim(d.subject);

  ValidationErrors errors;
  if (d.to.empty()) errors.add("to", "required");
  if (!all_valid(d.to)) errors.add("to", "invalid");
  if (!all_valid(d.cc)) errors.add("cc", "invalid");
  if (!all_valid(d.bcc)) errors.add("bcc", "invalid");
  // The three lists share one limit: 18 in "to" and 2 in "cc" pass, one more in "bcc" fails. The
  // error is filed under "to" whichever list is the long one.
  if (d.to.size() + d.cc.size() + d.bcc.size() > kMaxAddresses)
    errors.add_too_many("to", kMaxAddresses);
  // The subject becomes a single header line, which a line break inside it would end early.
  if (d.subject.empty() || d.subject.find_first_of("\r\n") != std::string::npos) {
    errors.add("subject", "invalid");
  }
  if (record_text::char_count(d.subject) > kMaxSubject) errors.add_too_long("subject", kMaxSubject);
  if (record_text::char_count(d.body) > kMaxBody) errors.add_too_long("body", kMaxBody);
  if (!errors.empty()) return std::unexpected(std::move(errors));
  return d;
}

// Each call asks for a new id, so passing the same data twice gives two records. The sending time
// and the meta data come from the same context.
EmailMessage EmailMessage::sent(const OperationContext& ctx, std::optional<JobId> job_id,
                                EmailMessageData data) {
  return EmailMessage{
      EmailMessageId::new_id(), ctx.organization_id, job_id, std::move(data), ctx.now,
      RecordMeta::created(ctx)};
}

void to_json(nlohmann::ordered_json& out, const SentAttachment& attachment) {
  out = nlohmann::ordered_json::object();
  out["document_id"] = attachment.document_id;
  out["file_name"] = attachment.file_name;
}

void to_json(nlohmann::ordered_json& out, const EmailMessageData& data) {
  out = nlohmann::ordered_json::object();
  out["to"] = data.to;
  out["cc"] = data.cc;
  out["bcc"] = data.bcc;
  out["subject"] = data.subject;
  out["body"] = data.body;
  out["attachments"] = invoice::detail::array_of(data.attachments);
  // The key is written in either case: null stands for an empty id, and the reader turns a missing
  // id back into an empty string.
  out["message_id"] = nullptr;
  if (!data.message_id.empty()) out["message_id"] = data.message_id;
}

void to_json(nlohmann::ordered_json& out, const EmailMessage& message) {
  out = nlohmann::ordered_json::object();
  out["id"] = message.id;
  out["organization_id"] = message.organization_id;
  out["job_id"] = record_json::or_null(message.job_id);
  out["data"] = message.data;
  out["sent_at"] = message.sent_at;
  // Gets the message object itself, so the meta fields have no key of their own; the reader adds
  // them to its own field list in the same way.
  record::write_fields(out, message.meta);
}

Result<void> read_json(const json::Node& in, SentAttachment& out) {
  return json::ObjectReader(in, "SentAttachment")
      .required("document_id", out.document_id)
      .required("file_name", out.file_name)
      .finish();
}

Result<void> read_json(const json::Node& in, EmailMessageData& out) {
  std::optional<std::string> message_id;
  BRV_TRY(json::ObjectReader(in, "EmailMessageData")
              .required("to", out.to)
              .required("cc", out.cc)
              .required("bcc", out.bcc)
              .required("subject", out.subject)
              .required("body", out.body)
              .required("attachments", out.attachments)
              .optional("message_id", message_id)
              .finish());
  // Reached only after finish() succeeded, since BRV_TRY returns early on an error.
  out.message_id = message_id.value_or("");
  return {};
}

Result<void> read_json(const json::Node& in, EmailMessage& out) {
  json::ObjectReader reader(in, "EmailMessage");
  reader.required("id", out.id)
      .required("organization_id", out.organization_id)
      .optional("job_id", out.job_id)
      .required("data", out.data)
      .required("sent_at", out.sent_at)
      .flatten();
  // Must come before finish(), which closes the list of fields.
  record::add_fields(reader, out.meta);
  return reader.finish();
}

}  // namespace brenvolta_core::email
