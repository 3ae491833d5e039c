#pragma once

// A sent e-mail: its content (EmailMessageData, also the input every
// outgoing message is checked with) and the immutable record of a message
// the SMTP server accepted (EmailMessage, table email_message).
#include <brenvolta_core/ids.hpp>
#include <brenvolta_core/json_node.hpp>
#include <brenvolta_core/record.hpp>
#include <brenvolta_core/result.hpp>
#include <brenvolta_core/time.hpp>
#include <brenvolta_core/validation.hpp>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace brenvolta_core::email {

// One attached case document, under the file name it was attached with.
struct SentAttachment {
  CaseDocumentId document_id;
  std::string file_name;

  friend bool operator==(const SentAttachment&, const SentAttachment&) = default;
};

struct EmailMessageData {
  std::vector<std::string> to;
  std::vector<std::string> cc;
  std::vector<std::string> bcc;
  std::string subject;
  std::string body;  // plain text
  std::vector<SentAttachment> attachments;
  std::string message_id;  // the Message-ID header with its angle brackets; empty until built

  // Trims the entries of to, cc and bcc, drops the empty ones and keeps one
  // of every run of directly repeated entries (exact comparison); trims the
  // subject. Then reports, in this order: to "required" (none left), to /
  // cc / bcc "invalid" (once per list, for the first invalid address), to
  // "too_many" (over 20 addresses in all), subject "invalid" (empty or with
  // a line break), subject "too_long" (over 200 characters), body
  // "too_long" (over 20,000 characters). Body, attachments and message id
  // are kept as they are.
  std::expected<EmailMessageData, ValidationErrors> normalized() &&;
  std::expected<EmailMessageData, ValidationErrors> normalized() const& {
    return EmailMessageData(*this).normalized();
  }

  friend bool operator==(const EmailMessageData&, const EmailMessageData&) = default;
};

// The record of one message the server accepted. Never changed, archived or
// deleted: its version is always 1.
struct EmailMessage {
  EmailMessageId id;
  OrganizationId organization_id;
  std::optional<JobId> job_id;
  EmailMessageData data;
  Timestamp sent_at;
  RecordMeta meta;

  // A new record of already normalized data: a fresh id, the context's
  // organization, time and actor, version 1.
  static EmailMessage sent(const OperationContext& ctx, std::optional<JobId> job_id,
                           EmailMessageData data);

  friend bool operator==(const EmailMessage&, const EmailMessage&) = default;
};

// JSON: SentAttachment {"document_id", "file_name"}; EmailMessageData {"to",
// "cc", "bcc", "subject", "body", "attachments", "message_id"} with the
// message id null when empty (reading: it may be missing or null, every
// other key is required); both also read from an array of all their values.
// EmailMessage {"id", "organization_id", "job_id" (null without a job),
// "data", "sent_at", then the RecordMeta keys}, read from an object only.
void to_json(nlohmann::ordered_json& out, const SentAttachment& attachment);
void to_json(nlohmann::ordered_json& out, const EmailMessageData& data);
void to_json(nlohmann::ordered_json& out, const EmailMessage& message);
Result<void> read_json(const json::Node& in, SentAttachment& out);
Result<void> read_json(const json::Node& in, EmailMessageData& out);
Result<void> read_json(const json::Node& in, EmailMessage& out);

}  // namespace brenvolta_core::email
