// The export configuration, manifest and preview with their JSON forms.
#include <brenvolta_core/accounting/manifest.hpp>
#include <brenvolta_core/json_read.hpp>
#include <brenvolta_core/json_values.hpp>

#include "invoice/json_fields.hpp"

namespace brenvolta_core::accounting {

using invoice::detail::array_of;
using invoice::detail::or_null;

// Names the export file after its period and converts the export's configuration, manifest and
// preview to JSON, reading the first and second back. The writers fill an object key by key and
// leave nested parts to their own to_json(); the readers bind the same keys to fields through
// json::ObjectReader, so a key has to be changed on both sides. The manifest shares the request,
// totals, validation, file name and content hash with the preview and adds the configuration, the
// sources and the creation details. A period of January 2024 gives a name ending in
// "2024-01-01_2024-01-31.csv".
std::string export_file_name(const ExportRequest& request) {
  return "kestrulan-buchungen_" + request.period_from.to_string() + "_" +
         request.period_to.to_string() + ".csv";
}

void to_json(nlohmann::ordered_json& out, const ExportConfiguration& configuration) {
  out = nlohmann::ordered_json::object();
  to_json(out["csv_format"], configuration.csv_format);
  // Assigning null first creates the key in its place, so an absent version still appears in the
  // object and the key order stays fixed.
  out["csv_format_version"] = nullptr;
  if (configuration.csv_format_version) {
    out["csv_format_version"] = *configuration.csv_format_version;
  }
  out["account_mapping"] = or_null(configuration.account_mapping);
  out["account_mapping_version"] = nullptr;
  if (configuration.account_mapping_version) {
    out["account_mapping_version"] = *configuration.account_mapping_version;
  }
}

void to_json(nlohmann::ordered_json& out, const PreviousExport& previous) {
  out = nlohmann::ordered_json::object();
  out["id"] = previous.id;
  out["created_at"] = previous.created_at;
  out["file_name"] = previous.file_name;
}

void to_json(nlohmann::ordered_json& out, const ExportManifest& m) {
  out = nlohmann::ordered_json::object();
  out["id"] = m.id;
  out["organization_id"] = m.organization_id;
  out["provider"] = m.provider;
  out["format_version"] = m.format_version;
  to_json(out["request"], m.request);
  to_json(out["configuration"], m.configuration);
  out["configuration_sha256"] = m.configuration_sha256;
  to_json(out["validation"], m.validation);
  reconciliation::to_json(out["totals"], m.totals);
  out["row_count"] = m.row_count;
  out["sources"] = array_of(m.sources);
  out["file_name"] = m.file_name;
  out["content_sha256"] = m.content_sha256;
  // The reference must be used up before the next key is added: ordered_json keeps its members in
  // a vector, and an insertion can move them and leave the reference dangling. Starting from an
  // explicit array writes an empty list as [] and not as null.
  auto& reexport_of = out["reexport_of"] = nlohmann::ordered_json::array();
  for (const auto& id : m.reexport_of) reexport_of.push_back(id);
  out["created_at"] = m.created_at;
  out["created_by"] = m.created_by;
  out["device_id"] = m.device_id;
}

void to_json(nlohmann::ordered_json& out, const ExportPreview& p) {
  out = nlohmann::ordered_json::object();
  to_json(out["request"], p.request);
  out["row_count"] = p.row_count;
  reconciliation::to_json(out["totals"], p.totals);
  to_json(out["validation"], p.validation);
  // Earlier exports appear here as entries with id, time and file name, whereas the manifest's
  // reexport_of lists bare ids.
  out["previous_exports"] = array_of(p.previous_exports);
  out["file_name"] = p.file_name;
  out["content_sha256"] = p.content_sha256;
}

// Only the CSV format is required; the mapping and both version numbers may be absent, matching
// the nulls the writer produces for them.
Result<void> read_json(const json::Node& in, ExportConfiguration& out) {
  return json::ObjectReader(in, "ExportConfiguration")
      .required("csv_format", out.csv_format)
      .optional("csv_format_version", out.csv_format_version)
      .optional("account_mapping", out.account_mapping)
      .optional("account_mapping_version", out.account_mapping_version)
      .finish();
}

// Every key is required. Adding another required one makes manifests stored without it unreadable,
// so a later addition has to be optional.
Result<void> read_json(const json::Node& in, ExportManifest& out) {
  return json::ObjectReader(in, "ExportManifest")
      .required("id", out.id)
      .required("organization_id", out.organization_id)
      .required("provider", out.provider)
      .required("format_version", out.format_version)
      .required("request", out.request)
      .required("configuration", out.configuration)
      .required("configuration_sha256", out.configuration_sha256)
      .required("validation", out.validation)
      .required("totals", out.totals)
      .required("row_count", out.row_count)
      .required("sources", out.sources)
      .required("file_name", out.file_name)
      .required("content_sha256", out.content_sha256)
      .required("reexport_of", out.reexport_of)
      .required("created_at", out.created_at)
      .required("created_by", out.created_by)
      .required("device_id", out.device_id)
      .finish();
}

}  // namespace brenvolta_core::accounting
