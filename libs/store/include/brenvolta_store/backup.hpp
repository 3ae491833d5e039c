#pragma once

// The backup folder: a self-contained copy of the database ("kestrulan.db",
// in rollback journal mode), a flat copy of every stored file the database
// refers to ("attachments/<sha256>") and "manifest.json", which lists each of
// them with its size and SHA-256. While it is written the folder is named
// "<name>.partial"; one rename gives it its final name
// "kestrulan-backup-<label>". Writing is Store::create_backup (store.hpp);
// this header holds the format, the shared helpers, the two read-only
// inspections of a database file and the verification.

#include <brenvolta_core/ids.hpp>
#include <brenvolta_core/json_node.hpp>
#include <brenvolta_core/result.hpp>
#include <brenvolta_core/time.hpp>
#include <brenvolta_store/schema_check.hpp>
#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace brenvolta_store::backup {

// The version of the folder format that this program writes and reads.
inline constexpr std::uint32_t kFormatVersion = 1;
// The highest schema version accepted in a database copy.
inline constexpr std::int64_t kSupportedSchemaVersion = 9;
// The name of the database copy inside a backup folder.
inline constexpr std::string_view kDatabaseName = "kestrulan.db";
inline constexpr std::string_view kManifestName = "manifest.json";
// The prefix of every backup folder's name and the suffix of one being written.
inline constexpr std::string_view kFolderPrefix = "kestrulan-backup-";
inline constexpr std::string_view kPartialSuffix = ".partial";

// One file of a backup: its name relative to the folder ("kestrulan.db" or
// "attachments/<sha256>"), its role ("database" or "attachment"), its size
// and the SHA-256 of its content (64 lower-case hex digits).
struct BackupFile {
  std::string name;
  std::string role;
  std::uint64_t size = 0;
  std::string sha256;

  friend bool operator==(const BackupFile&, const BackupFile&) = default;
};

// The content of "manifest.json". The three workspace members are set
// together or not at all (a database without workspace). `files` lists the
// database first, then one attachment per referenced hash in ascending
// order; `record_counts` holds the rows of each counted table of the copy.
struct BackupManifest {
  std::uint32_t format_version = kFormatVersion;
  std::string app_version;
  brenvolta_core::Timestamp created_at;
  std::optional<brenvolta_core::WorkspaceId> workspace_id;
  std::optional<brenvolta_core::OrganizationId> organization_id;
  std::optional<std::string> organization_name;
  std::int64_t schema_version = 0;
  std::vector<BackupFile> files;
  std::map<std::string, std::int64_t> record_counts;

  friend bool operator==(const BackupManifest&, const BackupManifest&) = default;
};

// Members in declaration order, absent values as null. The compact form of
// this value is what the commands hand to the page.
void to_json(nlohmann::ordered_json& out, const BackupFile& file);
void to_json(nlohmann::ordered_json& out, const BackupManifest& manifest);
// Reads the records as "struct BackupFile" / "struct BackupManifest" (object
// or array of the values in key order; the workspace members optional).
brenvolta_core::Result<void> read_json(const brenvolta_core::json::Node& in, BackupFile& out);
brenvolta_core::Result<void> read_json(const brenvolta_core::json::Node& in, BackupManifest& out);
// The text of "manifest.json": two-space indentation, UTF-8 unescaped, no
// line feed after the closing brace.
brenvolta_core::Result<std::string> manifest_text(const BackupManifest& manifest);

// A finished backup: its folder, the manifest written into it, and how the
// live database's schema differed from the migrations' (each difference
// mended in the backup's copy: an unexpected object left out, a missing or
// changed one made again).
struct BackupInfo {
  std::filesystem::path directory;
  BackupManifest manifest;
  std::vector<schema::Difference> mended;
};

// "%Y%m%d-%H%M%S-%3f" of the UTC instant: always 19 characters.
std::string timestamp_label(brenvolta_core::Timestamp at);

// Size and SHA-256 of a file.
struct FileDigest {
  std::uint64_t size = 0;
  std::string sha256;

  friend bool operator==(const FileDigest&, const FileDigest&) = default;
};

// Streams the file through SHA-256 in pieces of 64 KiB. The file is opened
// without following a symbolic link and must be a regular file. Failures:
// Error::Backup "open: {}" or "read: {}" with the system's text.
brenvolta_core::Result<FileDigest> file_digest(const std::filesystem::path& path);

// Flushes an existing file's data to stable storage (opened for writing,
// never created or truncated); answers the system's error, if any.
std::error_code sync_path(const std::filesystem::path& path);

// The path's last component with `suffix` appended, in the same folder.
std::filesystem::path sibling(const std::filesystem::path& path, std::string_view suffix);

// Error::Backup carrying `message` unchanged.
brenvolta_core::Error backup_error(std::string message);
// Error::Backup "{step}: {system text}".
brenvolta_core::Error step_error(std::string_view step, std::error_code error);

// What the inspection of a database file reports.
struct DatabaseFacts {
  std::int64_t schema_version = 0;
  std::map<std::string, std::int64_t> record_counts;
};

// The thirteen counted tables, in the order they are counted.
const std::vector<std::string_view>& counted_tables();

// How a database file is read: through read calls, or through a memory map
// (faster for a large file, but only for a copy this process has just made
// in a folder of its own: a mapped file that shrinks would end the process).
enum class CopyReading { read_calls, mapped };

// Opens the file read-only (hardened, no symbolic link) and checks it:
// "PRAGMA integrity_check" must answer "ok" (else Error::Integrity with its
// first line; virtual tables that SQLite cannot open are left out of it,
// every page of the file is not), the schema version must not exceed 9 (else
// Error::IncompatibleDatabase), its "sqlite_schema" must be exactly the one
// the migrations make for that version, SQLite's statistics tables aside
// (else Error::Backup naming the first object that is extra, missing or
// changed, e.g. "backup database has an unexpected trigger: t_evil"), then
// counts the rows of each counted table
// that exists. Writes nothing. `database` must reach the file without a
// symbolic link anywhere on the way (a resolved path).
brenvolta_core::Result<DatabaseFacts> inspect_database(
    const std::filesystem::path& database, CopyReading reading = CopyReading::read_calls);

// The distinct stored-file hashes the database refers to (the logo of the
// document settings, the "sha256" columns of "attachment" and
// "case_document" where those tables exist), ascending. Read-only.
brenvolta_core::Result<std::vector<std::string>> referenced_attachments(
    const std::filesystem::path& database, CopyReading reading = CopyReading::read_calls);

// Decides whether a backup folder can be trusted, in this order, stopping at
// the first failure (every failure is Error::Backup unless said otherwise):
//  1. a folder name ending in ".partial": "incomplete backup (interrupted
//     while writing)"; the chosen path is then resolved once (links on the
//     way to the folder are the user's; a failure is the step error "read
//     manifest"), and the resolved folder's name is checked the same way;
//  2. reads "manifest.json" (step error "read manifest") and parses it
//     ("invalid manifest: {}");
//  3. format_version 1, else "unsupported backup format {}";
//  4. names and roles before any path is joined: exactly one "database"
//     entry named "kestrulan.db", listed first (else "backup manifest must
//     list the database first and only once"), every other entry an
//     attachment named "attachments/<its sha256>" with 64 lower-case hex
//     digits (else "unexpected file in backup: {}");
//  5. every listed file, opened without following symbolic links as a
//     regular file, hashed: "{} does not match its checksum" on a size or
//     hash difference, step errors "open"/"read";
//  6. inspect_database of the copy (its errors pass through, the schema
//     comparison among them), whose schema version and counts must equal
//     the manifest's: "database content does
//     not match the manifest";
//  7. every referenced hash listed as an attachment: "photo {} is missing
//     from the backup".
// Reads only; returns the manifest as read. The listed files of step 5 are
// hashed on a few threads at once; the failure answered is still the first
// in list order. `reading` is how steps 6 and 7 read the copy (mapped only
// for a backup this process has just written).
brenvolta_core::Result<BackupManifest> verify_backup(const std::filesystem::path& folder,
                                                     CopyReading reading = CopyReading::read_calls);

}  // namespace brenvolta_store::backup
