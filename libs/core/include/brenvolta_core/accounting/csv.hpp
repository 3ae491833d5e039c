#pragma once

// The CSV layout of the bookkeeping export and its rendering. The layout is
// the settings document "accounting.csv_format", which the system only
// reads; while it is absent the default layout applies.
#include <brenvolta_core/accounting/rows.hpp>
#include <brenvolta_core/json_node.hpp>
#include <brenvolta_core/money.hpp>
#include <brenvolta_core/result.hpp>
#include <brenvolta_core/time.hpp>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brenvolta_core::accounting::csv {

// "german" writes dates as "%d.%m.%Y", "iso" as "%Y-%m-%d".
enum class DateFormat : std::uint8_t { german, iso };
// "utf8_bom" begins the file with EF BB BF, "utf8" does not.
enum class CsvEncoding : std::uint8_t { utf8_bom, utf8 };

// The 24 columns; each reads the ExportRow field of the same name.
enum class CsvColumn : std::uint8_t {
  record_type,
  document_number,
  document_date,
  service_date,
  due_date,
  customer_id,
  customer_name,
  customer_vat_id,
  job_number,
  description,
  tax_code,
  tax_rate,
  net,
  tax,
  gross,
  currency,
  revenue_account,
  receivables_account,
  payment_date,
  payment_method,
  payment_reference,
  payment_account,
  corrects_document_number,
  source_id,
};

// The column's JSON name, its German header text, and whether its cells are
// free text that gets the formula guard.
std::string_view as_str(CsvColumn column);
std::string_view header(CsvColumn column);
bool is_text_column(CsvColumn column);

struct CsvFormat {
  std::string delimiter = ";";          // one character, in UTF-8
  std::string decimal_separator = ",";  // one character, in UTF-8
  DateFormat date_format = DateFormat::german;
  CsvEncoding encoding = CsvEncoding::utf8_bom;
  std::vector<CsvColumn> columns;  // used as given: may be empty or repeat a column

  // ";", ",", german, utf8_bom and the 21 default columns (job_number last).
  static CsvFormat default_layout();

  // The whole file: the byte order mark for utf8_bom, the header line, one
  // line per row, every line ended by CR LF. Cannot fail.
  std::string render(const std::vector<rows::ExportRow>& rows) const;

  // The unquoted text of one cell (empty for an absent value).
  std::string cell(const rows::ExportRow& row, CsvColumn column) const;
  // `text` as written into a line: with `guarded` a non-empty text that
  // begins with "=", "+", "-", "@", a tab or a CR gets a leading "'"; then
  // it is quoted (inner quotes doubled) when it contains the delimiter, a
  // quote, CR or LF, or begins or ends with a blank.
  std::string field(std::string_view text, bool guarded) const;
  std::string date(const std::optional<CalendarDate>& value) const;
  // Cents with exactly two fraction digits, "-" when negative, no grouping.
  std::string money(const std::optional<Money>& value) const;
  // Every "." replaced by the decimal separator.
  std::string decimal(std::string_view number) const;

  friend bool operator==(const CsvFormat&, const CsvFormat&) = default;
};

// JSON form: the five keys in declaration order, the separators as
// one-character strings, the enumerations and columns by their names.
// Reading needs all five keys; each separator must be exactly one
// character, and a delimiter that is a quotation mark, CR, LF or the byte
// order mark is refused, since no file could be read back with it.
void to_json(nlohmann::ordered_json& out, DateFormat format);
void to_json(nlohmann::ordered_json& out, CsvEncoding encoding);
void to_json(nlohmann::ordered_json& out, CsvColumn column);
void to_json(nlohmann::ordered_json& out, const CsvFormat& format);
Result<void> read_json(const json::Node& in, DateFormat& out);
Result<void> read_json(const json::Node& in, CsvEncoding& out);
Result<void> read_json(const json::Node& in, CsvColumn& out);
Result<void> read_json(const json::Node& in, CsvFormat& out);

}  // namespace brenvolta_core::accounting::csv

namespace brenvolta_core::accounting {
using csv::CsvFormat;
}  // namespace brenvolta_core::accounting
