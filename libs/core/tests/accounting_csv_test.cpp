// The bookkeeping CSV: the rows of a small period rendered byte for byte in
// the default layout, read back by Python's csv module, the field rules, and
// the layout's JSON form.
#include <gtest/gtest.h>

#include <brenvolta_core/accounting/csv.hpp>
#include <brenvolta_core/accounting/rows.hpp>
#include <cstdlib>
#include <fstream>
#include <kestrulan_testing/temp_dir.hpp>
#include <string>
#include <vector>

#include "accounting_support.hpp"

namespace {

using namespace brenvolta_core;
using namespace brenvolta_core::accounting;
using namespace brenvolta_core::accounting::testing;
using csv::CsvColumn;
using invoice::testing::text_error;
using invoice::testing::value_error;

// Names both tax codes and the one payment method that Period uses, so build_rows has nothing to
// report. A tax code or method added to Period needs an entry here, or the checks for an empty
// report fail.
AccountMapping mapping() {
  AccountMapping m;
  m.revenue_account_by_tax_code = {{"ust19", "8400"}, {"ust7", "8300"}};
  m.receivables_account = "1400";
  m.payment_account_by_method = {{"bank_transfer", "1200"}};
  return m;
}

// Two invoices, a cancellation of an earlier invoice, a payment and its
// reversal.
struct Period {
  // payments refer to entries of this vector, so the constructor fills it first.
  std::vector<invoice::IssuedDocument> documents;
  std::vector<Payment> payments;

  // Documents go in as 3, 1 and 5 March and the reversal goes in before its payment. The golden
  // text is in date order, so it also proves that build_rows sorts its input.
  Period() {
    // Two tax groups give two rows. The first and third lines share ust19 and end up in one
    // description joined by " | ", while the ust7 line between them goes to the other row. The
    // rate "7.00" is written as 7.
    auto a =
        document(1, "RE-2025-00010", "2025-03-03",
                 {{"ust19", "19", 10000, 1900}, {"ust7", "7.00", 5000, 350}},
                 {{"=SUMME(A1)", "ust19"}, {"Hagel \"groß\"", "ust7"}, {"Delle Tür", "ust19"}});
    // The semicolon is the default delimiter, so this name has to come out in quotes.
    a.snapshot.recipient.name = "Müller; Söhne";
    a.snapshot.recipient.vat_id = "DE123";
    auto b = document(2, "RE-2025-00009", "2025-03-01", {{"ust19", "19", 20000, 3800}},
                      {{"Ausbeulen\nTür", "ust19"}});
    // The corrected document, id 99, is not among the period's documents. Its number in the export
    // therefore comes from this CorrectedDocument and not from a lookup in the vector.
    auto c = document(3, "ST-2025-00001", "2025-03-05", {{"ust19", "19", -10000, -1900}},
                      {{"Storno", "ust19"}},
                      invoice::CorrectedDocument{fixed<IssuedDocumentId>(99), "RE-2025-00001",
                                                 day("2025-02-20")});
    documents = {a, b, c};
    // The reversal carries the negative amount and the id of payment 10, and has no reference,
    // which leaves its reference column empty.
    payments = {payment_of(11, documents[1], -23800, "2025-03-06", PaymentMethod::BankTransfer,
                           std::nullopt, fixed<PaymentId>(10)),
                payment_of(10, documents[1], 23800, "2025-03-04", PaymentMethod::BankTransfer,
                           "-Überweisung 1")};
  }

  // A failed build is recorded as a test failure with its message, and the caller goes on with
  // empty rows instead of stopping here.
  rows::BuiltRows built(const std::optional<AccountMapping>& m) const {
    auto out = rows::build_rows(documents, paired(payments, documents), m);
    EXPECT_TRUE(out) << out.error().message();
    return out.value_or(rows::BuiltRows{});
  }
};

// Must stay above kGolden, which copies it while being initialized; objects in one source file are
// initialized in the order of their definitions.
const std::string kHeader =
    "Belegart;Belegnummer;Belegdatum;Leistungsdatum;Kunde;USt-IdNr. Kunde;Beschreibung;"
    "Steuerschlüssel;Steuersatz %;Netto;Steuer;Brutto;Währung;Erlöskonto;Forderungskonto;"
    "Zahlungsdatum;Zahlungsart;Zahlungsreferenz;Zahlungskonto;Storniert Beleg;Auftragsnummer\r\n";

// The header and six rows: two for RE-2025-00010, one for each of the other documents and one per
// payment. Payment rows carry the date of their document and put the amount under Brutto, leaving
// service date, tax, net and revenue account empty. The quoted line break makes the first row span
// two physical lines.
const std::string kGolden =
    "\xEF\xBB\xBF" + kHeader +
    "Rechnung;RE-2025-00009;01.03.2025;01.03.2025;Anna Huber;;\"Ausbeulen\nTür\";ust19;19;200,00;"
    "38,00;238,00;EUR;8400;1400;;;;;;A-2025-00001\r\n"
    "Rechnung;RE-2025-00010;03.03.2025;03.03.2025;\"Müller; Söhne\";DE123;'=SUMME(A1) | Delle "
    "Tür;ust19;19;100,00;19,00;119,00;EUR;8400;1400;;;;;;A-2025-00001\r\n"
    "Rechnung;RE-2025-00010;03.03.2025;03.03.2025;\"Müller; Söhne\";DE123;\"Hagel \"\"groß\"\"\";"
    "ust7;7;50,00;3,50;53,50;EUR;8300;1400;;;;;;A-2025-00001\r\n"
    "Stornorechnung;ST-2025-00001;05.03.2025;05.03.2025;Anna Huber;;Storno;ust19;19;-100,00;"
    "-19,00;-119,00;EUR;8400;1400;;;;;RE-2025-00001;A-2025-00001\r\n"
    "Zahlung;RE-2025-00009;01.03.2025;;Anna Huber;;Zahlung RE-2025-00009;;;;;238,00;EUR;;1400;"
    "04.03.2025;Überweisung;'-Überweisung 1;1200;;A-2025-00001\r\n"
    "Zahlung;RE-2025-00009;01.03.2025;;Anna Huber;;Storno Zahlung RE-2025-00009;;;;;-238,00;EUR;;"
    "1400;06.03.2025;Überweisung;;1200;;A-2025-00001\r\n";

TEST(AccountingCsvTest, DefaultLayoutRendersThePeriodByteForByte) {
  const Period period;
  const auto built = period.built(mapping());
  EXPECT_TRUE(built.report.errors.empty());
  EXPECT_TRUE(built.report.warnings.empty());
  EXPECT_EQ(CsvFormat::default_layout().render(built.rows), kGolden);

  // Documents first in document order, then payments by date, each once.
  std::vector<std::string> sources;
  for (const auto& s : built.sources)
    sources.push_back(std::string(as_str(s.source_type)) + ":" + s.reference);
  // Six rows but five sources: RE-2025-00010 fills two rows and is listed once.
  EXPECT_EQ(sources, (std::vector<std::string>{"issued_document:RE-2025-00009",
                                               "issued_document:RE-2025-00010",
                                               "issued_document:ST-2025-00001",
                                               "payment:RE-2025-00009", "payment:RE-2025-00009"}));
  // Both payments have the same reference, so the list above cannot tell them apart. Id 10 at
  // index 3 shows that the payment of 4 March comes before its reversal of 6 March.
  EXPECT_EQ(built.sources[3].source_id, fixed<PaymentId>(10).to_string());
}

TEST(AccountingCsvTest, PythonReadsEveryFieldBack) {
  const Period period;
  const TempDir dir;
  const auto csv_path = dir.file("export.csv");
  // The unnamed stream is closed at the end of this statement, so the file is complete before
  // Python opens it. Binary mode keeps the line ends exactly as rendered.
  std::ofstream(csv_path, std::ios::binary)
      << CsvFormat::default_layout().render(period.built(mapping()).rows);
  const auto script = dir.file("check.py");
  // utf-8-sig drops the byte order mark, which would otherwise stick to the first header name.
  // newline='' hands line ends to the csv module untouched, as the break inside a quoted field
  // requires. The guarding apostrophe is part of the data and is still there after reading.
  std::ofstream(script) << R"(import csv, sys
with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:
    records = list(csv.reader(f, delimiter=';'))
assert len(records) == 7, len(records)
assert all(len(r) == 21 for r in records), [len(r) for r in records]
assert records[0][0] == 'Belegart' and records[0][20] == 'Auftragsnummer'
assert records[1][6] == 'Ausbeulen\nTür', records[1][6]
assert records[2][4] == 'Müller; Söhne'
assert records[2][6] == "'=SUMME(A1) | Delle Tür"
assert records[3][6] == 'Hagel "groß"'
assert records[4][9] == '-100,00' and records[4][19] == 'RE-2025-00001'
assert records[6][6] == 'Storno Zahlung RE-2025-00009' and records[6][11] == '-238,00'
)";
  const std::string command = "python3 " + script.string() + " " + csv_path.string();
  // A failed Python assert ends the script with a non-zero status. The test needs python3 on the
  // path.
  EXPECT_EQ(std::system(command.c_str()), 0);
}

TEST(AccountingCsvTest, WithoutMappingTheAccountsStayEmptyAndOneWarningIsGiven) {
  const auto built = Period().built(std::nullopt);
  // One warning covers the whole call, although six rows lack their accounts. ASSERT stops the
  // test before the index below could miss.
  ASSERT_EQ(built.report.warnings.size(), 1u);
  EXPECT_EQ(built.report.warnings[0].code, "no_account_mapping");
  EXPECT_TRUE(built.report.errors.empty());
  for (const auto& row : built.rows) {
    EXPECT_FALSE(row.revenue_account || row.receivables_account || row.payment_account);
  }
}

// The guard and the quoting are separate steps: the apostrophe goes in first, then the result is
// checked for quotes. So "\rx" becomes '\rx and, because of the CR, is quoted as a whole.
TEST(AccountingCsvTest, FieldGuardsFormulasAndQuotesWhatWouldSplitAField) {
  const auto format = CsvFormat::default_layout();
  struct Case {
    std::string text;
    // Turns on the apostrophe before formula characters. Quoting does not depend on it, as "hinten
    // " shows.
    bool guarded;
    std::string written;
  };
  // Spaces force quotes at either end of the text but not in the middle. Inner quotes are doubled,
  // and an empty text stays empty without quotes.
  const std::vector<Case> cases = {
      {"=1+2", true, "'=1+2"},
      {"=1+2", false, "=1+2"},
      {"+49 40", true, "'+49 40"},
      {"-5", true, "'-5"},
      {"@cmd", true, "'@cmd"},
      {"\tTab", true, "'\tTab"},  // a tab is no reason to quote
      {"\rx", true, "\"'\rx\""},  // the guarded CR still forces quotes
      {"a;b", true, "\"a;b\""},
      {"Sagt \"Hi\"", true, "\"Sagt \"\"Hi\"\"\""},
      {" vorn", true, "\" vorn\""},
      {"hinten ", false, "\"hinten \""},
      {"in der Mitte", true, "in der Mitte"},
      {"", true, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format.field(c.text, c.guarded), c.written) << c.text;
  }
}

TEST(AccountingCsvTest, CellsFollowTheLayoutsStyles) {
  auto format = CsvFormat::default_layout();
  rows::ExportRow row;
  // The rate loses its trailing zero, while amounts keep two decimals: 7 cents become 0,07. Large
  // amounts get no thousands separator.
  row.tax_rate = dec("7.50");
  row.net = Money::from_cents(7);
  row.tax = Money::from_cents(-500);
  row.gross = Money::from_cents(123456789);
  row.document_date = day("2025-01-02");
  EXPECT_EQ(format.cell(row, CsvColumn::tax_rate), "7,5");
  EXPECT_EQ(format.cell(row, CsvColumn::net), "0,07");
  EXPECT_EQ(format.cell(row, CsvColumn::tax), "-5,00");
  EXPECT_EQ(format.cell(row, CsvColumn::gross), "1234567,89");
  EXPECT_EQ(format.cell(row, CsvColumn::document_date), "02.01.2025");
  // Dates and methods that are not set give an empty cell, not an error.
  EXPECT_EQ(format.cell(row, CsvColumn::payment_date), "");
  EXPECT_EQ(format.cell(row, CsvColumn::payment_method), "");
  // The smallest 64-bit value has no positive counterpart, so a cell that simply negated the
  // amount would overflow here.
  row.net = Money::from_cents(INT64_MIN);
  EXPECT_EQ(format.cell(row, CsvColumn::net), "-92233720368547758,08");

  format.date_format = csv::DateFormat::iso;
  format.decimal_separator = ".";
  format.delimiter = "\t";
  format.encoding = csv::CsvEncoding::utf8;
  // Header and rows follow this list as it stands, in its order and with repeats.
  format.columns = {CsvColumn::net, CsvColumn::document_number, CsvColumn::net};
  EXPECT_EQ(format.cell(row, CsvColumn::document_date), "2025-01-02");
  EXPECT_EQ(format.cell(row, CsvColumn::tax_rate), "7.5");
  row.document_number = "RE 1";
  // Plain utf8 starts right with the header, without a byte order mark. The negative amount gets
  // no apostrophe, although it begins with a character that is guarded in text fields.
  EXPECT_EQ(format.render({row}),
            "Netto\tBelegnummer\tNetto\r\n"
            "-92233720368547758.08\tRE 1\t-92233720368547758.08\r\n");
  // Without columns the header and both rows are still written, each as a bare line end, which
  // makes three.
  format.columns.clear();
  EXPECT_EQ(format.render({row, row}), "\r\n\r\n\r\n");
}

TEST(AccountingCsvTest, LayoutJsonRoundTripsAndRefusesBrokenDocuments) {
  const auto text = json::to_text(CsvFormat::default_layout());
  ASSERT_TRUE(text);
  // Pins the order of the keys and the stored name of every default column, not just the values.
  EXPECT_EQ(
      *text,
      R"({"delimiter":";","decimal_separator":",","date_format":"german","encoding":"utf8_bom",)"
      R"("columns":["record_type","document_number","document_date","service_date",)"
      R"("customer_name","customer_vat_id","description","tax_code","tax_rate","net","tax",)"
      R"("gross","currency","revenue_account","receivables_account","payment_date",)"
      R"("payment_method","payment_reference","payment_account","corrects_document_number",)"
      R"("job_number"]})");
  EXPECT_EQ(json::read_text<CsvFormat>(*text), CsvFormat::default_layout());

  // Starts after the delimiter and leaves the closing brace off, so a case can put its own
  // delimiter in front and more keys behind. The last two characters are the empty column list,
  // which one case cuts off to append its own.
  const std::string base =
      R"("decimal_separator":",","date_format":"iso","encoding":"utf8","columns":[])";
  struct Case {
    std::string document;
    std::string outcome;  // "ok" or a piece of the reader's message
  };
  // A delimiter is one character, not one byte, so the three-byte euro sign passes and ";;" does
  // not. Unknown keys are ignored, names are matched exactly including case and spaces, and an
  // array is read in field order.
  const std::vector<Case> cases = {
      {R"({"delimiter":"\t",)" + base + R"(,"format":1})", "ok"},
      {R"({"delimiter":"€",)" + base + "}", "ok"},
      {R"({"delimiter":";;",)" + base + "}", "expected a character"},
      {R"({"delimiter":"",)" + base + "}", "expected a character"},
      {R"({"delimiter":"\"",)" + base + "}", "expected a delimiter other than"},
      {R"({"delimiter":"\n",)" + base + "}", "expected a delimiter other than"},
      {R"({"delimiter":"\r",)" + base + "}", "expected a delimiter other than"},
      {R"({"delimiter":"\ufeff",)" + base + "}", "expected a delimiter other than"},
      {R"({"delimiter":";","decimal_separator":",","date_format":"ISO","encoding":"utf8","columns":[]})",
       "unknown variant `ISO`"},
      {R"({"delimiter":";","decimal_separator":",","date_format":"iso","columns":[]})",
       "missing field `encoding`"},
      {R"({"delimiter":";","decimal_separator":",","date_format":"iso","encoding":null,"columns":[]})",
       "invalid type: null"},
      {R"({"delimiter":";",)" + base.substr(0, base.size() - 2) + R"([" net"]})",
       "unknown variant"},
      {R"([";",",","iso","utf8",["net","net"]])", "ok"},
      {R"("csv")", "expected struct CsvFormat"},
  };
  for (const auto& c : cases) {
    const auto outcome = value_error<CsvFormat>(c.document);
    // Success is compared as a whole, errors by a piece of their message.
    if (c.outcome == "ok") {
      EXPECT_EQ(outcome, "ok") << c.document;
    } else {
      EXPECT_NE(outcome.find(c.outcome), std::string::npos) << c.document << " → " << outcome;
    }
  }
  // A parsed nlohmann::json object holds each key once, so a repeated key can be noticed only
  // while the text itself is being read.
  EXPECT_NE(text_error<CsvFormat>(R"({"delimiter":";","delimiter":";",)" + base + "}")
                .find("duplicate field `delimiter`"),
            std::string::npos);
}

}  // namespace
