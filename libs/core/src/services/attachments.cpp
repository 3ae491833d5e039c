// The services of photos.
#include <brenvolta_core/json_write.hpp>
#include <brenvolta_core/services/attachments.hpp>
#include <brenvolta_core/services/idempotent.hpp>
#include <brenvolta_core/services/steps.hpp>

#include "services/record_operations.hpp"

namespace brenvolta_core::services::attachments {

namespace {

// Writes `next` over its stored version and records the change.
Result<Attachment> store_change(const AttachmentRepositories& repos, const OperationContext& ctx,
                                const OperationId& operation_id, Attachment next,
                                std::string action) {
  // The update goes first: if it fails, the function returns here and no change is recorded for a
  // write that did not happen.
  BRV_TRY(repos.attachments().update_attachment(next));
  auto change = BRV_TRY(attachment_change(next, std::move(action)));
  BRV_TRY(record_change(repos.changes(), ctx, operation_id, std::move(change)));
  return next;
}

// The stored photo, checked to hold the expected version.
Result<Attachment> load_at_version(const AttachmentRepositories& repos, const OperationContext& ctx,
                                   const AttachmentId& id, std::uint64_t expected_version) {
  auto stored = BRV_TRY(load_attachment(repos.attachments(), ctx, id));
  // A mismatch ends the operation before anything is written, so an edit based on an outdated copy
  // does not replace a newer one.
  BRV_TRY(check_version("attachment", id.to_string(), expected_version, stored.meta.version));
  return stored;
}

}  // namespace

// The details carry the job id and the file hash whatever the action is, so "added", "updated",
// "archived" and "restored" entries have the same form.
Result<Change> attachment_change(const Attachment& attachment, std::string action) {
  nlohmann::json details = {{"job_id", attachment.job_id.to_string()},
                            {"sha256", attachment.file.sha256}};
  return Change::of_record(EntityType::attachment, attachment, std::move(action),
                           std::move(details));
}

Result<Attachment> load_attachment(ports::AttachmentRepository& attachments,
                                   const OperationContext& ctx, const AttachmentId& id) {
  auto stored = BRV_TRY(attachments.get_attachment(ctx.organization_id, id));
  // An absent photo becomes a not_found error here, so callers get either a stored photo or an
  // error and need no check for an empty result.
  if (!stored) return fail(not_found("attachment", id.to_string()));
  return std::move(*stored);
}

Result<Attachment> register_photo(const AttachmentRepositories& repos, const OperationContext& ctx,
                                  const OperationId& operation_id, const JobId& job_id,
                                  std::string_view name, const StoredFile& file,
                                  const AttachmentDetails& details) {
  auto sent_file = BRV_TRY(json::to_value(file));
  auto sent_details = BRV_TRY(json::to_value(details));
  // Holds the four inputs that describe the photo, as plain JSON to be passed to idempotent along
  // with the operation id.
  const nlohmann::json request = {{"job_id", job_id.to_string()},
                                  {"name", std::string(name)},
                                  {"file", std::move(sent_file)},
                                  {"details", std::move(sent_details)}};
  AttachmentRepositories tx = repos;
  return idempotent(
      tx, ctx, operation_id, "attachment.register_photo", request,
      [&](const AttachmentRepositories& r, const OperationContext& c) -> Result<Attachment> {
        // The loaded job is not used; the call is there to stop the registration, before anything
        // is inserted, when the job cannot be loaded.
        BRV_TRY(load_job(r.jobs(), c, job_id));
        auto created = Attachment::create(c, job_id, name, file, details);
        // Values that Attachment::create refuses are returned as a validation error, and neither
        // photo nor change is written.
        if (!created) return fail(Error::validation(std::move(created).error()));
        BRV_TRY(r.attachments().insert_attachment(*created));
        auto change = BRV_TRY(attachment_change(*created, "added"));
        BRV_TRY(record_change(r.changes(), c, operation_id, std::move(change)));
        return std::move(*created);
      });
}

Result<Attachment> update_photo(const AttachmentRepositories& repos, const OperationContext& ctx,
                                const OperationId& operation_id, const AttachmentId& id,
                                std::uint64_t expected_version, const AttachmentDetails& details) {
  auto sent = BRV_TRY(json::to_value(details));
  const nlohmann::json request = {
      {"id", id.to_string()}, {"expected_version", expected_version}, {"details", std::move(sent)}};
  AttachmentRepositories tx = repos;
  return idempotent(
      tx, ctx, operation_id, "attachment.update", request,
      [&](const AttachmentRepositories& r, const OperationContext& c) -> Result<Attachment> {
        // The version is checked before the details, so a request with both an outdated version
        // and invalid details gets the version error.
        Attachment next = BRV_TRY(load_at_version(r, c, id, expected_version));
        auto normalized = details.normalized();
        if (!normalized) return fail(Error::validation(std::move(normalized).error()));
        // Replaces the details as a whole: nothing is merged from the stored ones, so the caller
        // has to send the fields that should stay as well.
        next.details = std::move(*normalized);
        next.meta = next.meta.changed(c);
        return store_change(r, c, operation_id, std::move(next), "updated");
      });
}

// Only the meta data changes; file and details stay as they are. The present state is not checked,
// so archiving an archived photo writes a new archived_at and records another change.
Result<Attachment> set_photo_archived(const AttachmentRepositories& repos,
                                      const OperationContext& ctx, const OperationId& operation_id,
                                      const AttachmentId& id, std::uint64_t expected_version,
                                      bool archived) {
  const auto request = records::detail::archive_request(id, expected_version, archived);
  AttachmentRepositories tx = repos;
  return idempotent(
      tx, ctx, operation_id, "attachment.set_archived", request,
      [&](const AttachmentRepositories& r, const OperationContext& c) -> Result<Attachment> {
        Attachment next = BRV_TRY(load_at_version(r, c, id, expected_version));
        next.meta = next.meta.changed(c);
        // Has to follow changed(c), whose result replaces the whole meta and would overwrite a
        // value set earlier.
        next.meta.archived_at = archived ? std::optional<Timestamp>(c.now) : std::nullopt;
        return store_change(r, c, operation_id, std::move(next),
                            archived ? "archived" : "restored");
      });
}

}  // namespace brenvolta_core::services::attachments
