#pragma once

// The services of photos: registering an imported photo on a job, changing
// its details, and archiving or restoring it. Each is an idempotent
// operation inside the caller's write transaction; any failure leaves
// nothing of it once the transaction rolls back. Photos are never deleted.
#include <brenvolta_core/attachment.hpp>
#include <brenvolta_core/ids.hpp>
#include <brenvolta_core/ports.hpp>
#include <brenvolta_core/record.hpp>
#include <brenvolta_core/result.hpp>
#include <brenvolta_core/services/change.hpp>
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

namespace brenvolta_core::services::attachments {

// The repositories the photo services use, borrowed from one open
// transaction that implements all of them.
class AttachmentRepositories {
 public:
  template <typename Tx>
  requires std::derived_from<Tx, ports::ChangeLog> &&
      std::derived_from<Tx, ports::IdempotencyLog> && std::derived_from<Tx, ports::JobRepository> &&
      std::derived_from<Tx, ports::AttachmentRepository>
      AttachmentRepositories(Tx& tx)  // NOLINT: implicit, so services take the transaction directly
      : changes_(tx), operations_(tx), jobs_(tx), attachments_(tx) {}

  operator ports::IdempotencyLog&() const { return operations_; }

  ports::ChangeLog& changes() const { return changes_; }
  ports::JobRepository& jobs() const { return jobs_; }
  ports::AttachmentRepository& attachments() const { return attachments_; }

 private:
  ports::ChangeLog& changes_;
  ports::IdempotencyLog& operations_;
  ports::JobRepository& jobs_;
  ports::AttachmentRepository& attachments_;
};

// The upsert change of a photo: entity attachment, its id and version, the
// photo as payload, details {"job_id", "sha256"}.
Result<Change> attachment_change(const Attachment& attachment, std::string action);

// The photo of the context's organization with that id, archived or not;
// Error::NotFound "attachment" otherwise.
Result<Attachment> load_attachment(ports::AttachmentRepository& attachments,
                                   const OperationContext& ctx, const AttachmentId& id);

// "attachment.register_photo", request {"details", "file", "job_id",
// "name"}: the job must exist in the organization (archived or not, any
// status); Attachment::create (its field errors as Error::Validation), the
// insert and the change "added". The file is trusted as the file store
// imported it.
Result<Attachment> register_photo(const AttachmentRepositories& repos, const OperationContext& ctx,
                                  const OperationId& operation_id, const JobId& job_id,
                                  std::string_view name, const StoredFile& file,
                                  const AttachmentDetails& details);

// "attachment.update", request {"details", "expected_version", "id"}: the
// photo must hold the expected version; both panel and caption are replaced
// by the normalized details (an archived photo stays archived), the next
// version written and the change "updated" recorded.
Result<Attachment> update_photo(const AttachmentRepositories& repos, const OperationContext& ctx,
                                const OperationId& operation_id, const AttachmentId& id,
                                std::uint64_t expected_version, const AttachmentDetails& details);

// "attachment.set_archived", request {"archived", "expected_version",
// "id"}: the photo must hold the expected version; archived_at becomes the
// context's time (also when it was archived already) or none, the next
// version is written and the change "archived" or "restored" recorded.
Result<Attachment> set_photo_archived(const AttachmentRepositories& repos,
                                      const OperationContext& ctx, const OperationId& operation_id,
                                      const AttachmentId& id, std::uint64_t expected_version,
                                      bool archived);

}  // namespace brenvolta_core::services::attachments
