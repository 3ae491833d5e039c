/*
 * Converts the backup manifest to and from JSON and holds small helpers for backup files: time
 * labels, digests, flushing, sibling paths and step errors. Writing goes through the to_json
 * overloads and manifest_text; reading enters at the manifest's read_json, which relies on those
 * for BackupFile and RecordCounts. Both directions spell out the key names separately, so a
 * renamed key has to change in both.
 */
#include <fcntl.h>
#include <fmt/chrono.h>
#include <fmt/format.h>
#include <unistd.h>

#include <brenvolta_core/json.hpp>
#include <brenvolta_core/json_values.hpp>
#include <brenvolta_store/backup.hpp>
#include <cerrno>

#include "backup_io.hpp"

namespace brenvolta_store::backup {

using brenvolta_core::Error;
using brenvolta_core::Result;

namespace {

// The manifest's map of row counts, read as a JSON object of integers.
struct RecordCounts {
  // Wrapped in a struct so that the read_json overload below can be chosen for it by type.
  std::map<std::string, std::int64_t> counts;
};

Result<void> read_json(const brenvolta_core::json::Node& in, RecordCounts& out) {
  if (!in.is_object()) return brenvolta_core::fail(in.invalid_type("a map"));
  out.counts.clear();
  for (std::size_t i = 0; i < in.size(); ++i) {
    std::int64_t count = 0;
    BRV_TRY(brenvolta_core::json::read_json(in.value(i), count));
    // Should a table name come up twice, the later count replaces the earlier one.
    out.counts[std::string(in.key(i))] = count;
  }
  return {};
}

}  // namespace

void to_json(nlohmann::ordered_json& out, const BackupFile& file) {
  out = nlohmann::ordered_json::object();
  out["name"] = file.name;
  out["role"] = file.role;
  out["size"] = file.size;
  out["sha256"] = file.sha256;
}

void to_json(nlohmann::ordered_json& out, const BackupManifest& manifest) {
  out = nlohmann::ordered_json::object();
  out["format_version"] = manifest.format_version;
  out["app_version"] = manifest.app_version;
  out["created_at"] = manifest.created_at;
  // An absent value is written as null rather than left out, so the manifest has the same keys
  // with or without a workspace.
  out["workspace_id"] = nullptr;
  if (manifest.workspace_id) out["workspace_id"] = *manifest.workspace_id;
  out["organization_id"] = nullptr;
  if (manifest.organization_id) out["organization_id"] = *manifest.organization_id;
  out["organization_name"] = nullptr;
  if (manifest.organization_name) out["organization_name"] = *manifest.organization_name;
  out["schema_version"] = manifest.schema_version;
  // Set before the loop, so that a manifest without files still carries the key, with an empty
  // array; record_counts below is handled the same way.
  out["files"] = nlohmann::ordered_json::array();
  for (const auto& file : manifest.files) out["files"].push_back(file);
  out["record_counts"] = nlohmann::ordered_json::object();
  for (const auto& [table, count] : manifest.record_counts) out["record_counts"][table] = count;
}

Result<void> read_json(const brenvolta_core::json::Node& in, BackupFile& out) {
  return brenvolta_core::json::ObjectReader(in, "BackupFile")
      .required("name", out.name)
      .required("role", out.role)
      .required("size", out.size)
      .required("sha256", out.sha256)
      .finish();
}

Result<void> read_json(const brenvolta_core::json::Node& in, BackupManifest& out) {
  RecordCounts counts;
  BRV_TRY(brenvolta_core::json::ObjectReader(in, "BackupManifest")
              .required("format_version", out.format_version)
              .required("app_version", out.app_version)
              .required("created_at", out.created_at)
              .optional("workspace_id", out.workspace_id)
              .optional("organization_id", out.organization_id)
              .optional("organization_name", out.organization_name)
              .required("schema_version", out.schema_version)
              .required("files", out.files)
              .required("record_counts", counts)
              .finish());
  // Reached only when the whole object was read, so a failure leaves record_counts as it was,
  // while other fields of `out` may already be overwritten.
  out.record_counts = std::move(counts.counts);
  return {};
}

Result<std::string> manifest_text(const BackupManifest& manifest) {
  // The ordered JSON type keeps the keys in the order to_json inserted them.
  return brenvolta_core::json::dump_pretty(brenvolta_core::json::to_ordered(manifest));
}

std::string timestamp_label(brenvolta_core::Timestamp at) {
  // 5 March 2024, 14:07:09.042 UTC gives "20240305-140709-042". The zero-padded parts run from
  // year to millisecond, so labels sort as text in order of time.
  return fmt::format("{:%Y%m%d-%H%M%S}-{:03}", at.utc_tm(), at.subsecond_millis() % 1000);
}

Result<FileDigest> file_digest(const std::filesystem::path& path) {
  auto fd = io::open_regular(path);
  if (!fd) return brenvolta_core::fail(step_error("open", fd.error()));
  return io::digest_fd(fd->get());
}

std::error_code sync_path(const std::filesystem::path& path) {
  int fd = -1;
  do {
    // O_NOFOLLOW makes a symbolic link at the end of the path fail instead of flushing its target,
    // and opening for writing makes a directory fail. An open interrupted by a signal is tried
    // again.
    fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return io::last_error();
  io::Fd file(fd);
  if (auto synced = io::sync_fd(file.get())) return synced;
  // Closed explicitly so that an error reported only by the close still reaches the caller.
  return file.close();
}

std::filesystem::path sibling(const std::filesystem::path& path, std::string_view suffix) {
  const auto name = path.filename();
  // Without a usable file name the suffix becomes an entry inside the directory: with ".tmp",
  // "/data/" gives "/data/.tmp", while "/data/shop.db" gives "/data/shop.db.tmp".
  if (name.empty() || name == "..") return path / std::string(suffix);
  auto result = path;
  result.replace_filename(name.native() + std::string(suffix));
  return result;
}

Error backup_error(std::string message) {
  return Error::backup(std::move(message));
}

Error step_error(std::string_view step, std::error_code error) {
  return Error::backup(fmt::format("{}: {}", step, error.message()));
}

const std::vector<std::string_view>& counted_tables() {
  // Built once on the first call and kept until the program ends, so callers may hold on to the
  // reference; the views point at string literals.
  static const std::vector<std::string_view> tables = {
      "organization",      "customer",      "vehicle",         "job",
      "job_calculation",   "invoice_draft", "issued_document", "payment",
      "accounting_export", "audit_log",     "sync_outbox",     "attachment",
      "case_document"};
  return tables;
}

}  // namespace brenvolta_store::backup
