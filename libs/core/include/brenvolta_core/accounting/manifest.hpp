#pragma once

// The description of a recorded bookkeeping export (its manifest), the
// configuration it was made with, the earlier exports it repeats, and the
// preview of an export before it is recorded.
#include <brenvolta_core/accounting/csv.hpp>
#include <brenvolta_core/accounting/mapping.hpp>
#include <brenvolta_core/accounting/reconciliation.hpp>
#include <brenvolta_core/accounting/request.hpp>
#include <brenvolta_core/ids.hpp>
#include <brenvolta_core/json_node.hpp>
#include <brenvolta_core/result.hpp>
#include <brenvolta_core/time.hpp>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace brenvolta_core::accounting {

// The provider of the one export format, and the format's manifest version.
inline constexpr std::string_view kProvider = "generic_csv";
inline constexpr std::uint32_t kFormatVersion = 1;

// The CSV layout and account mapping in force, with the versions of the
// settings documents they came from (none: the default layout, no mapping).
// Its compact JSON text is what `configuration_sha256` digests.
struct ExportConfiguration {
  CsvFormat csv_format;
  std::optional<std::uint64_t> csv_format_version;
  std::optional<AccountMapping> account_mapping;
  std::optional<std::uint64_t> account_mapping_version;

  friend bool operator==(const ExportConfiguration&, const ExportConfiguration&) = default;
};

// An earlier recorded export that contains some of the same records.
struct PreviousExport {
  AccountingExportId id;
  Timestamp created_at;
  std::string file_name;

  friend bool operator==(const PreviousExport&, const PreviousExport&) = default;
};

// A recorded export, formed once and never changed. Invariants: no errors in
// `validation`, `row_count` at least 1, `reexport_of` empty unless the
// request confirmed the re-export.
struct ExportManifest {
  AccountingExportId id;
  OrganizationId organization_id;
  std::string provider;
  std::uint32_t format_version = 0;
  ExportRequest request;
  ExportConfiguration configuration;
  std::string configuration_sha256;
  ValidationReport validation;
  ReconciliationTotals totals;
  std::uint64_t row_count = 0;
  std::vector<SourceRef> sources;
  std::string file_name;
  std::string content_sha256;
  std::vector<AccountingExportId> reexport_of;  // oldest first
  Timestamp created_at;
  ActorId created_by;
  DeviceId device_id;

  friend bool operator==(const ExportManifest&, const ExportManifest&) = default;
};

// What an export would hold, without its content.
struct ExportPreview {
  ExportRequest request;
  std::uint64_t row_count = 0;
  ReconciliationTotals totals;
  ValidationReport validation;
  std::vector<PreviousExport> previous_exports;
  std::string file_name;
  std::string content_sha256;

  friend bool operator==(const ExportPreview&, const ExportPreview&) = default;
};

// "kestrulan-buchungen_{from}_{to}.csv" with both days as YYYY-MM-DD.
std::string export_file_name(const ExportRequest& request);

// JSON forms: every key in declaration order and always written, absent
// values as null. Readers: the configuration needs only `csv_format`; the
// manifest all 17 keys, none of them null.
void to_json(nlohmann::ordered_json& out, const ExportConfiguration& configuration);
void to_json(nlohmann::ordered_json& out, const PreviousExport& previous);
void to_json(nlohmann::ordered_json& out, const ExportManifest& manifest);
void to_json(nlohmann::ordered_json& out, const ExportPreview& preview);
Result<void> read_json(const json::Node& in, ExportConfiguration& out);
Result<void> read_json(const json::Node& in, ExportManifest& out);

}  // namespace brenvolta_core::accounting
