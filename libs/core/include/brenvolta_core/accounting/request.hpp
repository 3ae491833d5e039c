#pragma once

// What frames every bookkeeping export: the request of a period, the
// references to the documents and payments it covers, and the report of what
// preparing it found.
#include <brenvolta_core/json_node.hpp>
#include <brenvolta_core/result.hpp>
#include <brenvolta_core/time.hpp>
#include <brenvolta_core/validation.hpp>
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brenvolta_core::accounting {

// The period of an export (both days included) and its two switches.
struct ExportRequest {
  CalendarDate period_from;
  CalendarDate period_to;
  bool include_payments = false;
  bool confirm_reexport = false;  // the user accepts records already in an earlier export

  // ("period_to", "before_period_from") when `period_to` is earlier than
  // `period_from`; nothing else is checked (a single day is valid, there is
  // no upper bound and no check against today).
  std::expected<void, ValidationErrors> validate() const;

  friend bool operator==(const ExportRequest&, const ExportRequest&) = default;
};

// "issued_document" or "payment".
enum class SourceType : std::uint8_t { issued_document, payment };
std::string_view as_str(SourceType type);

// One document or payment an export covers. `reference` is the document
// number: of the document itself, or of the invoice a payment belongs to.
struct SourceRef {
  SourceType source_type = SourceType::issued_document;
  std::string source_id;  // the id's text form
  std::string reference;

  friend bool operator==(const SourceRef&, const SourceRef&) = default;
};

// One finding of preparing an export.
struct ExportIssue {
  std::string code;
  std::optional<SourceRef> source;  // none for a finding about the whole export
  std::optional<std::string> detail;

  friend bool operator==(const ExportIssue&, const ExportIssue&) = default;
};

// The findings in the order found: errors forbid recording the export,
// warnings are shown and recorded.
struct ValidationReport {
  std::vector<ExportIssue> errors;
  std::vector<ExportIssue> warnings;

  void error(std::string code, std::optional<SourceRef> source, std::optional<std::string> detail);
  void warning(std::string code, std::optional<SourceRef> source,
               std::optional<std::string> detail);

  friend bool operator==(const ValidationReport&, const ValidationReport&) = default;
};

// SHA-256 of exactly `bytes` as 64 lower-case hex digits.
std::string sha256_hex(std::string_view bytes);

// JSON forms, keys in declaration order and every key always written (absent
// values as null). Readers: ExportRequest needs all four keys (dates as
// "YYYY-MM-DD" strings, the switches as booleans); SourceRef all three;
// ExportIssue only `code`; ValidationReport both lists. All also read from
// an array of their fields.
void to_json(nlohmann::ordered_json& out, const ExportRequest& request);
void to_json(nlohmann::ordered_json& out, SourceType type);
void to_json(nlohmann::ordered_json& out, const SourceRef& source);
void to_json(nlohmann::ordered_json& out, const ExportIssue& issue);
void to_json(nlohmann::ordered_json& out, const ValidationReport& report);
Result<void> read_json(const json::Node& in, ExportRequest& out);
Result<void> read_json(const json::Node& in, SourceType& out);
Result<void> read_json(const json::Node& in, SourceRef& out);
Result<void> read_json(const json::Node& in, ExportIssue& out);
Result<void> read_json(const json::Node& in, ValidationReport& out);

}  // namespace brenvolta_core::accounting
