// The CSV layout of the bookkeeping export: its JSON form and the rendering
// of rows into the file's text.
#include <fmt/format.h>

#include <brenvolta_core/accounting/csv.hpp>
#include <brenvolta_core/json_read.hpp>
#include <brenvolta_core/utf8.hpp>
#include <utility>

namespace brenvolta_core::accounting::csv {

namespace {

using rows::ExportRecordType;
using rows::ExportRow;

// Renders export rows as the text of a CSV file, following a layout that is itself read from and
// written to JSON. render() drives the work: it walks the configured columns in their order,
// writes a header line, and then passes each column of a row through cell(), which yields the raw
// text, and field(), which guards and quotes it. kColumns ties a column to its JSON name, its
// header and the flag that decides whether its cells are guarded. The tables are indexed by
// enumerator value, so their order must follow the enum declarations.
struct ColumnInfo {
  CsvColumn column;
  std::string_view name;
  std::string_view header;
  bool text;
};

// In declaration order of CsvColumn.
constexpr ColumnInfo kColumns[] = {
    {CsvColumn::record_type, "record_type", "Belegart", false},
    {CsvColumn::document_number, "document_number", "Belegnummer", true},
    {CsvColumn::document_date, "document_date", "Belegdatum", false},
    {CsvColumn::service_date, "service_date", "Leistungsdatum", false},
    {CsvColumn::due_date, "due_date", "Fälligkeit", false},
    {CsvColumn::customer_id, "customer_id", "Kunden-ID", false},
    {CsvColumn::customer_name, "customer_name", "Kunde", true},
    {CsvColumn::customer_vat_id, "customer_vat_id", "USt-IdNr. Kunde", true},
    {CsvColumn::job_number, "job_number", "Auftragsnummer", true},
    {CsvColumn::description, "description", "Beschreibung", true},
    {CsvColumn::tax_code, "tax_code", "Steuerschlüssel", true},
    {CsvColumn::tax_rate, "tax_rate", "Steuersatz %", false},
    {CsvColumn::net, "net", "Netto", false},
    {CsvColumn::tax, "tax", "Steuer", false},
    {CsvColumn::gross, "gross", "Brutto", false},
    {CsvColumn::currency, "currency", "Währung", false},
    {CsvColumn::revenue_account, "revenue_account", "Erlöskonto", true},
    {CsvColumn::receivables_account, "receivables_account", "Forderungskonto", true},
    {CsvColumn::payment_date, "payment_date", "Zahlungsdatum", false},
    {CsvColumn::payment_method, "payment_method", "Zahlungsart", false},
    {CsvColumn::payment_reference, "payment_reference", "Zahlungsreferenz", true},
    {CsvColumn::payment_account, "payment_account", "Zahlungskonto", true},
    {CsvColumn::corrects_document_number, "corrects_document_number", "Storniert Beleg", true},
    {CsvColumn::source_id, "source_id", "Quell-ID", false},
};

// to_json() picks an entry by the numeric value of the enumerator, so entries must stand in
// enumerator order; a swapped pair would write the wrong name without any error.
constexpr json::Variant<DateFormat> kDateFormats[] = {
    {DateFormat::german, "german"},
    {DateFormat::iso, "iso"},
};

// Indexed by enumerator value as well, so the same order rule holds as for kDateFormats.
constexpr json::Variant<CsvEncoding> kEncodings[] = {
    {CsvEncoding::utf8_bom, "utf8_bom"},
    {CsvEncoding::utf8, "utf8"},
};

// U+FEFF in UTF-8. render() puts it once before the header line, so it must stay the very first
// bytes of the file.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The index is not checked. A new CsvColumn needs its row at the matching position in kColumns,
// otherwise the lookup yields a neighbour's row or reads past the end of the array.
const ColumnInfo& info(CsvColumn column) {
  return kColumns[static_cast<std::size_t>(column)];
}

std::string text_or_empty(const std::optional<std::string>& text) {
  return text.value_or(std::string());
}

// These labels go into the file only and are not the JSON names of the methods. Without a default
// label, a compiler that checks enum switches can point out a method missing here; the empty text
// at the end is reached only by a value outside the four cases.
std::string_view method_label(PaymentMethod method) {
  switch (method) {
    case PaymentMethod::Cash:
      return "Bar";
    case PaymentMethod::BankTransfer:
      return "Überweisung";
    case PaymentMethod::CardExternal:
      return "Karte";
    case PaymentMethod::Other:
      return "Sonstige";
  }
  return "";
}

std::string_view record_label(ExportRecordType type) {
  switch (type) {
    case ExportRecordType::Invoice:
      return "Rechnung";
    case ExportRecordType::Cancellation:
      return "Stornorechnung";
    case ExportRecordType::Payment:
      return "Zahlung";
  }
  return "";
}

// One character of a separator: a string holding exactly one Unicode scalar
// value.
Result<void> read_character(const json::Node& in, std::string& out) {
  auto text = BRV_TRY(in.string("a character"));
  // The leading sequence must span the whole text: "ä" has one sequence of 2 bytes and a size of 2
  // and passes, while ";;" has a sequence of 1 byte against a size of 2 and is refused. Testing
  // for empty first keeps an empty text away from sequence_length().
  if (text.empty() || utf8::sequence_length(text) != text.size()) {
    return fail(in.invalid_value("a character"));
  }
  out = std::string(text);
  return {};
}

// Gives a plain string field a type of its own, so that overload resolution picks the read_json()
// below instead of one for strings. It only points at the field, which must outlive it.
struct Separator {
  std::string* text;
};
// A type distinct from Separator because a delimiter has further forbidden characters; a decimal
// separator may be any single character.
struct Delimiter {
  std::string* text;
};

Result<void> read_json(const json::Node& in, Separator& out) {
  return read_character(in, *out.text);
}

// A quotation mark, CR or LF as delimiter would break every quoted field,
// and the byte order mark would be taken for the start of the file.
Result<void> read_json(const json::Node& in, Delimiter& out) {
  // The character is stored in the format before the checks below run, so after a failure the
  // refused value is still there and the format must not be used.
  BRV_TRY(read_character(in, *out.text));
  const std::string& c = *out.text;
  if (c == "\"" || c == "\r" || c == "\n" || c == "\xEF\xBB\xBF") {
    return fail(in.invalid_value(
        "a delimiter other than a quotation mark, a line break or the byte order mark"));
  }
  return {};
}

}  // namespace

std::string_view as_str(CsvColumn column) {
  return info(column).name;
}

std::string_view header(CsvColumn column) {
  return info(column).header;
}

bool is_text_column(CsvColumn column) {
  return info(column).text;
}

// Sets the columns only; the other members keep the values a new CsvFormat starts with. Due date,
// customer id and source id are left out, and the order here is the order in the file, which is
// why the job number comes last although the enum has it earlier.
CsvFormat CsvFormat::default_layout() {
  CsvFormat format;
  using C = CsvColumn;
  format.columns = {C::record_type,
                    C::document_number,
                    C::document_date,
                    C::service_date,
                    C::customer_name,
                    C::customer_vat_id,
                    C::description,
                    C::tax_code,
                    C::tax_rate,
                    C::net,
                    C::tax,
                    C::gross,
                    C::currency,
                    C::revenue_account,
                    C::receivables_account,
                    C::payment_date,
                    C::payment_method,
                    C::payment_reference,
                    C::payment_account,
                    C::corrects_document_number,
                    C::job_number};
  return format;
}

// An absent date gives an empty cell. 5 March 2024 becomes "05.03.2024" in the German form, with
// day and month padded to two digits.
std::string CsvFormat::date(const std::optional<CalendarDate>& value) const {
  if (!value) return {};
  if (date_format == DateFormat::iso) return value->to_string();
  return fmt::format("{:02}.{:02}.{:04}", value->day(), value->month(), value->year());
}

std::string CsvFormat::money(const std::optional<Money>& value) const {
  if (!value) return {};
  const std::int64_t cents = value->cents();
  // Subtracting from zero in unsigned arithmetic gives the right magnitude even for the smallest
  // 64-bit value, whose negation would overflow a signed integer.
  const std::uint64_t magnitude = cents < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(cents)
                                            : static_cast<std::uint64_t>(cents);
  // The sign is written apart from the digits because whole units alone would lose it: -5 cents
  // has 0 units and 5 cents and becomes "-0.05", then "-0,05" with a comma as separator. No
  // thousands grouping is added, so the point is the only character decimal() replaces.
  return decimal(fmt::format("{}{}.{:02}", cents < 0 ? "-" : "", magnitude / 100, magnitude % 100));
}

// Expects a number written with a point. The separator may take several bytes, hence the appending
// instead of replacing in place. It may also equal the delimiter: "12,50" in a comma-delimited
// file is then quoted by field().
std::string CsvFormat::decimal(std::string_view number) const {
  std::string out;
  out.reserve(number.size());
  for (const char c : number) {
    if (c == '.') {
      out += decimal_separator;
    } else {
      out += c;
    }
  }
  return out;
}

// Gives the bare text of one cell, with absent values as empty text. Quoting and guarding are left
// to field(), so the result must not go into a line directly.
std::string CsvFormat::cell(const ExportRow& row, CsvColumn column) const {
  switch (column) {
    case CsvColumn::record_type:
      return std::string(record_label(row.record_type));
    case CsvColumn::document_number:
      return row.document_number;
    case CsvColumn::document_date:
      return date(row.document_date);
    case CsvColumn::service_date:
      return date(row.service_date);
    case CsvColumn::due_date:
      return date(row.due_date);
    case CsvColumn::customer_id:
      return row.customer_id;
    case CsvColumn::customer_name:
      return row.customer_name;
    case CsvColumn::customer_vat_id:
      return text_or_empty(row.customer_vat_id);
    case CsvColumn::job_number:
      return text_or_empty(row.job_number);
    case CsvColumn::description:
      return row.description;
    case CsvColumn::tax_code:
      return text_or_empty(row.tax_code);
    case CsvColumn::tax_rate:
      return row.tax_rate ? decimal(row.tax_rate->normalized().to_string()) : std::string();
    case CsvColumn::net:
      return money(row.net);
    case CsvColumn::tax:
      return money(row.tax);
    case CsvColumn::gross:
      return money(row.gross);
    case CsvColumn::currency:
      return row.currency;
    case CsvColumn::revenue_account:
      return text_or_empty(row.revenue_account);
    case CsvColumn::receivables_account:
      return text_or_empty(row.receivables_account);
    case CsvColumn::payment_date:
      return date(row.payment_date);
    case CsvColumn::payment_method:
      return row.payment_method ? std::string(method_label(*row.payment_method)) : std::string();
    case CsvColumn::payment_reference:
      return text_or_empty(row.payment_reference);
    case CsvColumn::payment_account:
      return text_or_empty(row.payment_account);
    case CsvColumn::corrects_document_number:
      return text_or_empty(row.corrects_document_number);
    case CsvColumn::source_id:
      return row.source_id;
  }
  return {};
}

// Guards first and quotes second, so that the apostrophe ends up inside the quotation marks: with
// ";" as delimiter, the guarded text =A1;B becomes "'=A1;B". Callers pass guarded as false for
// amounts, as a leading minus there belongs to the number and an apostrophe would turn it into
// text.
std::string CsvFormat::field(std::string_view text, bool guarded) const {
  std::string value;
  if (guarded && !text.empty()) {
    const char first = text.front();
    // Spreadsheet programs can take a cell that starts with one of these characters for a formula;
    // the apostrophe in front makes it plain text.
    if (first == '=' || first == '+' || first == '-' || first == '@' || first == '\t' ||
        first == '\r') {
      value = "'";
    }
  }
  value.append(text);
  // Blanks at either end are quoted too, since some readers trim unquoted fields.
  const bool quoted = value.find(delimiter) != std::string::npos ||
                      value.find_first_of("\"\r\n") != std::string::npos ||
                      (!value.empty() && (value.front() == ' ' || value.back() == ' '));
  if (!quoted) return value;
  std::string out = "\"";
  for (const char c : value) {
    // A quotation mark inside a quoted field is doubled, so 5" pipe becomes "5"" pipe".
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

std::string CsvFormat::render(const std::vector<ExportRow>& rows) const {
  std::string out;
  if (encoding == CsvEncoding::utf8_bom) out.append(kByteOrderMark);
  // Header and rows share this helper, which keeps the number and order of fields the same in
  // every line. Every line, the last included, ends in CR LF.
  auto line = [&](auto&& field_of) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (i > 0) out += delimiter;
      out += field_of(columns[i]);
    }
    out += "\r\n";
  };
  // Headers are fixed texts and need no guard, but still pass through field(): "USt-IdNr. Kunde"
  // has to be quoted when the delimiter is a blank. With no rows, the file consists of this line
  // alone.
  line([&](CsvColumn column) { return field(header(column), false); });
  for (const auto& row : rows) {
    line([&](CsvColumn column) { return field(cell(row, column), is_text_column(column)); });
  }
  return out;
}

void to_json(nlohmann::ordered_json& out, DateFormat format) {
  out = std::string(kDateFormats[static_cast<std::size_t>(format)].name);
}

void to_json(nlohmann::ordered_json& out, CsvEncoding encoding) {
  out = std::string(kEncodings[static_cast<std::size_t>(encoding)].name);
}

void to_json(nlohmann::ordered_json& out, CsvColumn column) {
  out = std::string(as_str(column));
}

void to_json(nlohmann::ordered_json& out, const CsvFormat& format) {
  out = nlohmann::ordered_json::object();
  out["delimiter"] = format.delimiter;
  out["decimal_separator"] = format.decimal_separator;
  to_json(out["date_format"], format.date_format);
  to_json(out["encoding"], format.encoding);
  auto& columns = out["columns"] = nlohmann::ordered_json::array();
  for (const auto column : format.columns) columns.push_back(std::string(as_str(column)));
}

Result<void> read_json(const json::Node& in, DateFormat& out) {
  return json::read_enum(in, kDateFormats, out);
}

Result<void> read_json(const json::Node& in, CsvEncoding& out) {
  return json::read_enum(in, kEncodings, out);
}

Result<void> read_json(const json::Node& in, CsvColumn& out) {
  // Built once, on the first call, in the order of kColumns, so the index found in the names is
  // also the index of the row in the table.
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> all;
    for (const auto& column : kColumns) all.push_back(column.name);
    return all;
  }();
  const std::size_t index = BRV_TRY(json::read_variant(in, names));
  out = kColumns[index].column;
  return {};
}

// The two wrappers write straight into the format through their pointers. All five keys are
// required, so a layout never falls back silently to a default for a missing one.
Result<void> read_json(const json::Node& in, CsvFormat& out) {
  Delimiter delimiter{&out.delimiter};
  Separator separator{&out.decimal_separator};
  return json::ObjectReader(in, "CsvFormat")
      .required("delimiter", delimiter)
      .required("decimal_separator", separator)
      .required("date_format", out.date_format)
      .required("encoding", out.encoding)
      .required("columns", out.columns)
      .finish();
}

}  // namespace brenvolta_core::accounting::csv
