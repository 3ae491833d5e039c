// The export request, source references and the validation report with
// their JSON forms.
#include <brenvolta_core/accounting/request.hpp>
#include <brenvolta_core/hashing.hpp>
#include <brenvolta_core/json_read.hpp>
#include <brenvolta_core/json_values.hpp>

#include "invoice/json_fields.hpp"

namespace brenvolta_core::accounting {

using invoice::detail::array_of;
using invoice::detail::or_null;

namespace {

// Carries the export request, the references to its sources and the validation report to and from
// JSON, and checks that a period does not run backwards. The report gathers issues through error()
// and warning(), which differ only in the list they append to, so the order of calls is the order
// in the JSON. kSourceTypes serves both directions: as_str() indexes it by enumerator value and
// the reader matches names against it, so its entries must stay in enumerator order.
constexpr json::Variant<SourceType> kSourceTypes[] = {
    {SourceType::issued_document, "issued_document"},
    {SourceType::payment, "payment"},
};

}  // namespace

// Both ends may be the same day, which gives a period of one day; only an end before the start
// fails, and the error is attached to period_to.
std::expected<void, ValidationErrors> ExportRequest::validate() const {
  if (period_to < period_from) {
    ValidationErrors errors;
    errors.add("period_to", "before_period_from");
    return std::unexpected(std::move(errors));
  }
  return {};
}

// The index is not checked, so the type must be one of the declared enumerators. The returned view
// points to text in a constant table and stays valid for the whole run.
std::string_view as_str(SourceType type) {
  return kSourceTypes[static_cast<std::size_t>(type)].name;
}

// Only records the issue: nothing is returned or thrown, so a caller can go on and gather further
// ones, and has to look at the list itself to learn whether the export may proceed.
void ValidationReport::error(std::string code, std::optional<SourceRef> source,
                             std::optional<std::string> detail) {
  errors.push_back({std::move(code), std::move(source), std::move(detail)});
}

void ValidationReport::warning(std::string code, std::optional<SourceRef> source,
                               std::optional<std::string> detail) {
  warnings.push_back({std::move(code), std::move(source), std::move(detail)});
}

std::string sha256_hex(std::string_view bytes) {
  return hashing::sha256_hex(bytes);
}

void to_json(nlohmann::ordered_json& out, const ExportRequest& request) {
  out = nlohmann::ordered_json::object();
  out["period_from"] = request.period_from;
  out["period_to"] = request.period_to;
  out["include_payments"] = request.include_payments;
  out["confirm_reexport"] = request.confirm_reexport;
}

void to_json(nlohmann::ordered_json& out, SourceType type) {
  out = std::string(as_str(type));
}

void to_json(nlohmann::ordered_json& out, const SourceRef& source) {
  out = nlohmann::ordered_json::object();
  to_json(out["source_type"], source.source_type);
  out["source_id"] = source.source_id;
  out["reference"] = source.reference;
}

// An issue without a source or detail keeps its keys, so each issue has the same three.
void to_json(nlohmann::ordered_json& out, const ExportIssue& issue) {
  out = nlohmann::ordered_json::object();
  out["code"] = issue.code;
  out["source"] = or_null(issue.source);
  out["detail"] = or_null(issue.detail);
}

void to_json(nlohmann::ordered_json& out, const ValidationReport& report) {
  out = nlohmann::ordered_json::object();
  out["errors"] = array_of(report.errors);
  out["warnings"] = array_of(report.warnings);
}

// Both flags must be given, as a missing one is an error and not taken as false. The order of the
// two dates is not checked here; that is left to validate().
Result<void> read_json(const json::Node& in, ExportRequest& out) {
  return json::ObjectReader(in, "ExportRequest")
      .required("period_from", out.period_from)
      .required("period_to", out.period_to)
      .required("include_payments", out.include_payments)
      .required("confirm_reexport", out.confirm_reexport)
      .finish();
}

Result<void> read_json(const json::Node& in, SourceType& out) {
  return json::read_enum(in, kSourceTypes, out);
}

Result<void> read_json(const json::Node& in, SourceRef& out) {
  return json::ObjectReader(in, "SourceRef")
      .required("source_type", out.source_type)
      .required("source_id", out.source_id)
      .required("reference", out.reference)
      .finish();
}

Result<void> read_json(const json::Node& in, ExportIssue& out) {
  return json::ObjectReader(in, "ExportIssue")
      .required("code", out.code)
      .optional("source", out.source)
      .optional("detail", out.detail)
      .finish();
}

// Both lists are required even when empty, so a report that lacks "errors" is refused instead of
// passing as one without errors.
Result<void> read_json(const json::Node& in, ValidationReport& out) {
  return json::ObjectReader(in, "ValidationReport")
      .required("errors", out.errors)
      .required("warnings", out.warnings)
      .finish();
}

}  // namespace brenvolta_core::accounting
