// The bookkeeping export's rows, reconciliation, account mapping and JSON
// forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <brenvolta_core/accounting/manifest.hpp>
#include <brenvolta_core/accounting/reconciliation.hpp>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "accounting_support.hpp"

namespace {

using namespace brenvolta_core;
using namespace brenvolta_core::accounting;
using namespace brenvolta_core::accounting::testing;
using invoice::testing::Pairs;
using invoice::testing::text_error;
using invoice::testing::value_error;

// Falls back to the message for other kinds of error, so a failed comparison shows what really
// came back.
std::string rule_of(const Error& error) {
  const auto* rule = error.get_if<Error::Rule>();
  return rule ? rule->code : error.message();
}

// Writes an issue as code:detail, with "-" for no detail, so that a whole report compares as one
// list, order included.
std::vector<std::string> codes(const std::vector<ExportIssue>& issues) {
  std::vector<std::string> out;
  for (const auto& i : issues) out.push_back(i.code + ":" + i.detail.value_or("-"));
  return out;
}

// ---- Rows -------------------------------------------------------------------

TEST(AccountingRowsTest, OrdersDocumentsByDateThenNumberBytesAndReportsPerRecord) {
  // The snapshot version makes this document unusable for rows. It yields an error and a source
  // entry, but no row.
  auto old_format = document(1, "RE-9", "2025-03-02", {{"U", "19", 100, 19}});
  old_format.snapshot.schema_version = 2;
  const std::vector<invoice::IssuedDocument> documents = {
      document(2, "RE-9", "2025-03-01", {{"U", "19", 100, 19}, {"V", "7", 100, 7}}),
      document(3, "RE-10", "2025-03-01", {{"U", "19", 100, 19}}), old_format};
  // Same date and higher id first, so the order of the result can come only from the ids.
  const std::vector<Payment> payments = {
      payment_of(21, documents[0], 50, "2025-02-01", PaymentMethod::Cash),
      payment_of(20, documents[0], 50, "2025-02-01", PaymentMethod::Cash)};
  AccountMapping mapping;
  // Leaves out tax code U and the cash method. Such gaps are reported as errors in a successful
  // result, and the rows are still built without the account.
  mapping.revenue_account_by_tax_code = {{"V", "8300"}};
  mapping.receivables_account = "1400";

  auto built = rows::build_rows(documents, paired(payments, documents), mapping);
  ASSERT_TRUE(built) << built.error().message();
  std::vector<std::string> lines;
  for (const auto& row : built->rows) {
    // The id is 36 characters long; its last three are enough to tell the records apart, such as
    // 002 for document 2.
    lines.push_back(row.document_number + " " + row.tax_code.value_or("-") + " " +
                    row.revenue_account.value_or("-") + " " + row.source_id.substr(33));
  }
  // RE-10 before RE-9 (bytes, not numbers); a payment dated before every
  // document still comes last; equal payments by id.
  EXPECT_EQ(lines, (std::vector<std::string>{"RE-10 U - 003", "RE-9 U - 002", "RE-9 V 8300 002",
                                             "RE-9 - - 020", "RE-9 - - 021"}));
  // Errors follow the order of the records, documents before payments. Equal ones are not merged:
  // U is missing for two documents and is reported twice.
  EXPECT_EQ(codes(built->report.errors),
            (std::vector<std::string>{
                "unmapped_tax_code:U", "unmapped_tax_code:U", "unsupported_snapshot_version:-",
                "unmapped_payment_method:cash", "unmapped_payment_method:cash"}));
  EXPECT_EQ(built->report.errors[2].source->source_id, old_format.id.to_string());
  EXPECT_TRUE(built->report.warnings.empty());
  // Three documents and two payments. That there are also five rows is chance: RE-9 with id 2
  // gives two, the old format none.
  ASSERT_EQ(built->sources.size(), 5u);
  EXPECT_EQ(built->sources[2].reference, "RE-9");  // the old format keeps its source
  EXPECT_EQ(built->rows[3].description, "Zahlung RE-9");
}

TEST(AccountingRowsTest, DescriptionJoinsTheGroupsLinesAndIsCutAt500Characters) {
  // With the separator of three characters this makes 499, so a tail of one character reaches
  // exactly 500. The limit counts characters: "ä" takes two bytes and still fits.
  const std::string x496(496, 'x');
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ä", x496 + " | ä"},   // exactly 500 characters: unchanged
      {"äö", x496 + " | …"},  // 501: the first 499 and the ellipsis
  };
  for (const auto& [tail, expected] : cases) {
    // Line y has a tax code without a group and appears in no description. It stands between the
    // two U lines, which are joined across it.
    auto d = document(1, "RE-1", "2025-03-01", {{"U", "19", 100, 19}, {"X", "0", 0, 0}},
                      {{x496, "U"}, {"y", "V"}, {tail, "U"}});
    auto built = rows::build_rows({d}, {}, std::nullopt);
    ASSERT_TRUE(built);
    EXPECT_EQ(built->rows[0].description, expected) << tail;
    EXPECT_EQ(built->rows[1].description, "");  // a group no line carries
  }
}

TEST(AccountingRowsTest, GroupWhoseGrossOverflowsFailsTheCall) {
  // Net and tax fit one by one, but their sum is one cent past the largest amount. Unlike an
  // unmapped account, this is not an entry in the report: there is no result at all.
  auto d = document(1, "RE-1", "2025-03-01", {{"U", "19", INT64_MAX, 1}});
  auto built = rows::build_rows({d}, {}, std::nullopt);
  ASSERT_FALSE(built);
  EXPECT_EQ(rule_of(built.error()), "amount_out_of_range");
}

// ---- Reconciliation -----------------------------------------------------------

std::vector<invoice::IssuedDocument> reconciliation_documents() {
  // Covers the cases that grouping has to settle: the rates 19 and 19.00 under one code, codes
  // that differ only in case, a code that is the beginning of another, and a cancellation that
  // takes back just the ust19 part of RE-1.
  return {
      document(1, "RE-1", "2025-03-01", {{"ust19", "19", 10000, 1900}, {"ust7", "7", 1000, 70}}),
      document(2, "RE-2", "2025-03-02", {{"ust19", "19.00", 500, 95}, {"USt19", "19", 100, 19}}),
      document(3, "ST-1", "2025-03-03", {{"ust19", "19", -10000, -1900}}, {},
               invoice::CorrectedDocument{fixed<IssuedDocumentId>(1), "RE-1", day("2025-03-01")}),
      document(4, "RE-3", "2025-03-04", {{"ust", "0", 300, 0}}),
  };
}

TEST(AccountingReconciliationTest, TotalsMergeRatesByValueAndSortCodesByBytes) {
  const auto documents = reconciliation_documents();
  // Payment and reversal add up to zero, yet both count in payment_count.
  std::vector<Payment> payments = {payment_of(10, documents[0], 11970, "2025-03-05"),
                                   payment_of(11, documents[0], -11970, "2025-03-06")};
  auto totals = reconciliation::from_sources(documents, paired(payments, documents));
  ASSERT_TRUE(totals) << totals.error().message();
  const auto text = json::to_text(*totals);
  // ust19 is 10000 + 500 - 10000 = 500 net and 1900 + 95 - 1900 = 95 tax. The four gross sums 119,
  // 300, 595 and 1070 make up the 2084 of documents_gross. In byte order the capital U comes
  // first, and ust comes before the longer ust19.
  EXPECT_EQ(*text,
            R"({"document_count":4,"payment_count":2,"by_tax_code":[)"
            R"({"tax_code":"USt19","tax_rate_percent":"19","net":100,"tax":19,"gross":119},)"
            R"({"tax_code":"ust","tax_rate_percent":"0","net":300,"tax":0,"gross":300},)"
            R"({"tax_code":"ust19","tax_rate_percent":"19","net":500,"tax":95,"gross":595},)"
            R"({"tax_code":"ust7","tax_rate_percent":"7","net":1000,"tax":70,"gross":1070}],)"
            R"("documents_gross":2084,"payments_total":0})");
  EXPECT_EQ(json::read_text<ReconciliationTotals>(*text), *totals);
}

TEST(AccountingReconciliationTest, ShuffledRowsReconcileAndAnyMissingOrChangedRowFails) {
  auto documents = reconciliation_documents();
  // If one side counted this document and the other did not, the totals would differ by 833 cents
  // and the check of the complete rows would fail.
  auto old_format = document(9, "RE-0", "2025-03-01", {{"ust19", "19", 700, 133}});
  old_format.snapshot.schema_version = 3;  // skipped by the rows and by the totals alike
  documents.push_back(old_format);
  std::vector<Payment> payments = {payment_of(10, documents[0], 500, "2025-03-05"),
                                   payment_of(11, documents[1], 714, "2025-03-05")};
  const auto pairs = paired(payments, documents);
  const auto built = rows::build_rows(documents, pairs, std::nullopt);
  const auto totals = reconciliation::from_sources(documents, pairs);
  ASSERT_TRUE(built && totals);
  // Six tax groups from the four readable documents, and two payments.
  ASSERT_EQ(built->rows.size(), 8u);

  // The fixed seed makes the generator give the same numbers on every run.
  std::mt19937 random(7);
  for (int round = 0; round < 20; ++round) {
    auto rows = built->rows;
    std::shuffle(rows.begin(), rows.end(), random);
    EXPECT_TRUE(reconciliation::verify_rows(*totals, rows));
    // Every one of the eight rows has a gross other than zero, so leaving it out moves a total. A
    // row of zeros added to the data would break this loop.
    for (std::size_t drop = 0; drop < rows.size(); ++drop) {
      auto fewer = rows;
      fewer.erase(fewer.begin() + static_cast<std::ptrdiff_t>(drop));
      auto checked = reconciliation::verify_rows(*totals, fewer);
      ASSERT_FALSE(checked) << "dropped row " << drop;
      EXPECT_EQ(rule_of(checked.error()), "export_reconciliation_failed");
    }
  }
  auto changed = built->rows;
  // Changes the gross by one cent and leaves net and tax alone, so the gross has to be compared
  // for itself and not derived from the other two.
  changed[0].gross = Money::from_cents(changed[0].gross.cents() + 1);
  EXPECT_FALSE(reconciliation::verify_rows(*totals, changed));
  auto no_rate = built->rows;
  // A document row without a rate belongs to no group. It must fail the check and not be passed
  // over.
  no_rate[0].tax_rate.reset();
  EXPECT_EQ(rule_of(reconciliation::verify_rows(*totals, no_rate).error()),
            "export_reconciliation_failed");
  // The counts are not compared with the rows.
  auto counted = *totals;
  // Rows cannot confirm this number anyway, since one document may fill several of them, as RE-1
  // does.
  counted.document_count = 99;
  EXPECT_TRUE(reconciliation::verify_rows(counted, built->rows));
}

TEST(AccountingReconciliationTest, InvoiceAndItsCancellationLeaveZeroEntries) {
  // Here the cancellation takes back both tax groups of RE-1, unlike the one in
  // reconciliation_documents.
  const auto documents = std::vector<invoice::IssuedDocument>{
      reconciliation_documents()[0],
      document(3, "ST-1", "2025-03-03", {{"ust19", "19", -10000, -1900}, {"ust7", "7", -1000, -70}},
               {},
               invoice::CorrectedDocument{fixed<IssuedDocumentId>(1), "RE-1", day("2025-03-01")})};
  auto totals = reconciliation::from_sources(documents, {});
  ASSERT_TRUE(totals);
  // Groups that cancel out stay in the list with zero amounts; they are not removed.
  ASSERT_EQ(totals->by_tax_code.size(), 2u);
  EXPECT_EQ(totals->by_tax_code[0].gross, Money::zero());
  EXPECT_EQ(totals->documents_gross, Money::zero());
  EXPECT_EQ(totals->document_count, 2u);
}

// Sums near the range of an amount: a sum may pass beyond it on the way;
// only a finished total outside it fails, in from_sources and verify_rows.
TEST(AccountingReconciliationTest, OnlyATotalOutsideTheRangeFails) {
  // 2^62: a single amount fits easily, but two of them make 2^63, one more than the largest 64-bit
  // value.
  constexpr std::int64_t big = std::int64_t{1} << 62;
  struct Case {
    const char* name;
    std::vector<std::int64_t> document_nets;  // one document of one group "U" each, no tax
    std::vector<std::int64_t> payments;
    // Empty means that the totals must fail.
    std::optional<std::pair<std::int64_t, std::int64_t>> totals;  // documents, payments
  };
  // "reversed" climbs to 2^63 halfway and returns to 0, so a sum kept in 64 bits would overflow.
  // "largest" ends at 2^63 - 1 and "smallest" at -2^63, both just inside the range. One cent more,
  // as in "documents beyond", is outside.
  const std::vector<Case> cases = {
      {"reversed", {big, big, -big, -big}, {big, big, -big, -big}, std::pair{0, 0}},
      {"largest", {big, big - 1}, {big, big - 1}, std::pair{INT64_MAX, INT64_MAX}},
      {"smallest", {-big, -big}, {-big, -big}, std::pair{INT64_MIN, INT64_MIN}},
      {"payments beyond", {}, {big, big}, std::nullopt},
      {"payments below", {}, {-big, -big, -1}, std::nullopt},
      {"documents beyond", {big, big - 1, 1}, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<invoice::IssuedDocument> documents;
    for (std::size_t i = 0; i < c.document_nets.size(); ++i) {
      // Without tax the gross equals the net, so each row stays in range and only adding them up
      // can fail.
      documents.push_back(document(static_cast<int>(i) + 1, "RE-" + std::to_string(i + 1),
                                   "2025-03-01", {{"U", "19", c.document_nets[i], 0}}));
    }
    // A payment needs a document to refer to. This one has no tax groups, so it adds nothing to
    // the totals or to the groups.
    if (documents.empty()) documents.push_back(document(99, "RE-99", "2025-03-01", {}));
    std::vector<Payment> payments;
    for (std::size_t i = 0; i < c.payments.size(); ++i) {
      payments.push_back(
          payment_of(static_cast<int>(i) + 10, documents[0], c.payments[i], "2025-03-05"));
    }
    const auto pairs = paired(payments, documents);
    const auto built = rows::build_rows(documents, pairs, std::nullopt);
    // Holds for the failing cases too: build_rows checks the amounts of single rows, not their sum
    // over all records.
    ASSERT_TRUE(built) << built.error().message();
    const auto totals = reconciliation::from_sources(documents, pairs);
    if (!c.totals) {
      ASSERT_FALSE(totals);
      EXPECT_EQ(rule_of(totals.error()), "amount_out_of_range");
      // The empty totals do not match these rows either. Getting the range error shows that the
      // sums are checked for range before a mismatch is reported.
      const auto checked = reconciliation::verify_rows(ReconciliationTotals{}, built->rows);
      ASSERT_FALSE(checked);
      EXPECT_EQ(rule_of(checked.error()), "amount_out_of_range");
      continue;
    }
    ASSERT_TRUE(totals) << totals.error().message();
    EXPECT_EQ(totals->documents_gross.cents(), c.totals->first);
    EXPECT_EQ(totals->payments_total.cents(), c.totals->second);
    ASSERT_EQ(totals->by_tax_code.size(), 1u);
    EXPECT_EQ(totals->by_tax_code[0].net.cents(), c.totals->first);
    EXPECT_EQ(totals->by_tax_code[0].gross.cents(), c.totals->first);
    EXPECT_EQ(totals->payment_count, c.payments.size());
    EXPECT_TRUE(reconciliation::verify_rows(*totals, built->rows));
  }
}

// ---- Account mapping ------------------------------------------------------------

TEST(AccountMappingTest, NormalizationTrimsAndChecksEveryAccount) {
  using Map = std::map<std::string, std::string>;
  struct Case {
    std::string name;
    Map revenue;
    std::string receivables;
    Map payment;
    // Pairs of field and code, in the order in which they are reported. Empty stands for success.
    Pairs errors;
  };
  // Accounts take 1 to 20 characters after trimming; hyphen and dot pass, while slash, inner
  // space, underscore and umlaut do not. Each field reports a code once, however many entries are
  // bad, so two bad revenue accounts give one error. Receivables come first, then revenue, then
  // payment, where "invalid" precedes "unknown_method". Method names are case-sensitive, and tax
  // codes may be empty.
  const std::vector<Case> cases = {
      {"valid with leading zero and hyphen", {{"19", "08400"}}, " 1400 ", {{" cash ", "-1.0"}}, {}},
      {"empty maps", {}, "1400", {}, {}},
      {"empty tax code key", {{"", "8400"}}, "1400", {}, {}},
      {"exactly 20 characters", {}, std::string(20, 'A'), {}, {}},
      {"21 characters", {}, std::string(21, 'A'), {}, {{"receivables_account", "invalid"}}},
      {"all blank receivables", {}, "   ", {}, {{"receivables_account", "invalid"}}},
      {"slash", {{"19", "84/00"}}, "1400", {}, {{"revenue_account_by_tax_code", "invalid"}}},
      {"two bad revenue accounts",
       {{"19", "8 4"}, {"7", "a_b"}},
       "1400",
       {},
       {{"revenue_account_by_tax_code", "invalid"}}},
      {"umlaut", {}, "1400", {{"cash", "Kässe"}}, {{"payment_account_by_method", "invalid"}}},
      {"foreign method",
       {},
       "1400",
       {{"Cash", "1000"}},
       {{"payment_account_by_method", "unknown_method"}}},
      {"bad account and foreign method",
       {},
       "1400",
       {{"cash", ""}, {"paypal", "1"}},
       {{"payment_account_by_method", "invalid"}, {"payment_account_by_method", "unknown_method"}}},
      {"everything wrong",
       {{"19", "!"}},
       "",
       {{"x", "?"}},
       {{"receivables_account", "invalid"},
        {"revenue_account_by_tax_code", "invalid"},
        {"payment_account_by_method", "invalid"},
        {"payment_account_by_method", "unknown_method"}}},
  };
  for (const auto& c : cases) {
    AccountMapping mapping{c.revenue, c.receivables, c.payment};
    auto normalized = mapping.normalized();
    Pairs errors;
    if (!normalized) errors = invoice::testing::pairs_of(normalized.error());
    EXPECT_EQ(errors, c.errors) << c.name;
  }

  // Trimming makes two pairs of keys collide. The map is walked in byte order, not as written
  // here: " 19" comes before "19", so 8401 is replaced by 8400, and "7 " comes after " 7", so 2
  // wins.
  AccountMapping mapping{{{"19", " 8400 "}, {" 19", "8401"}, {" 7", "1"}, {"7 ", "2"}},
                         " 1400\t",
                         {{" cash ", "1000"}}};
  auto normalized = mapping.normalized();
  ASSERT_TRUE(normalized);
  EXPECT_EQ(normalized->revenue_account_by_tax_code, (Map{{"19", "8400"}, {"7", "2"}}));
  EXPECT_EQ(normalized->receivables_account, "1400");
  EXPECT_EQ(normalized->payment_account_by_method, (Map{{"cash", "1000"}}));
}

TEST(AccountMappingTest, JsonKeepsDeclarationOrderAndSortedMembers) {
  // The empty receivables account is accepted here although normalized() would refuse it: reading
  // checks the form, not the accounts. The unknown key is ignored.
  auto read = json::read_value<AccountMapping>(nlohmann::json::parse(
      R"({"payment_account_by_method":{"other":"4","cash":"1","card_external":"3","bank_transfer":"2"},)"
      R"("receivables_account":"","revenue_account_by_tax_code":{},"extra":[1]})"));
  ASSERT_TRUE(read) << read.error().message();
  // Direct text output keeps the fields in declared order but sorts the members of the maps,
  // whatever order they were read in.
  EXPECT_EQ(
      *json::to_text(*read),
      R"({"revenue_account_by_tax_code":{},"receivables_account":"",)"
      R"("payment_account_by_method":{"bank_transfer":"2","card_external":"3","cash":"1","other":"4"}})");
  // By way of a JSON value the outer keys are sorted as well, so the two outputs differ in bytes.
  // Text that is compared or stored byte for byte must stick to one of the two ways.
  EXPECT_EQ(
      *json::dump(*json::to_value(*read)),
      R"({"payment_account_by_method":{"bank_transfer":"2","card_external":"3","cash":"1","other":"4"},)"
      R"("receivables_account":"","revenue_account_by_tax_code":{}})");
  EXPECT_EQ(json::read_value<AccountMapping>(nlohmann::json::parse(R"([{}, "1", {}])")),
            (AccountMapping{{}, "1", {}}));
  EXPECT_NE(
      value_error<AccountMapping>(R"({"revenue_account_by_tax_code":{},"receivables_account":"1"})")
          .find("missing field `payment_account_by_method`"),
      std::string::npos);
  EXPECT_NE(
      value_error<AccountMapping>(
          R"({"revenue_account_by_tax_code":{"19":null},"receivables_account":"1","payment_account_by_method":{}})")
          .find("invalid type: null"),
      std::string::npos);
  // Within a map the last of two equal keys wins without an error. This differs from a repeated
  // field of a struct, which CsvFormat refuses.
  auto repeated = json::read_text<AccountMapping>(
      R"({"revenue_account_by_tax_code":{"19":"1","19":"2"},"receivables_account":"1","payment_account_by_method":{}})");
  ASSERT_TRUE(repeated);
  EXPECT_EQ(repeated->revenue_account_by_tax_code.at("19"), "2");
}

// ---- Request, report and manifest JSON -------------------------------------------

TEST(AccountingJsonTest, RequestIsCheckedAndReadStrictly) {
  // 2024 is a leap year, so the period ends just one day before it starts, the smallest possible
  // reversal.
  ExportRequest request{day("2024-03-01"), day("2024-02-29"), false, false};
  ASSERT_FALSE(request.validate());
  EXPECT_EQ(invoice::testing::pairs_of(request.validate().error()),
            (Pairs{{"period_to", "before_period_from"}}));
  // A period of a single day is valid, since both ends may be equal.
  request.period_to = request.period_from;
  EXPECT_TRUE(request.validate());

  struct Case {
    std::string text;
    std::string outcome;
  };
  // A string is not taken for a boolean, a day that the calendar lacks is refused, and the array
  // form needs all four values in field order.
  const std::vector<Case> cases = {
      {R"({"period_from":"2024-01-01","period_to":"2024-01-31","include_payments":true,"confirm_reexport":false})",
       "ok"},
      {R"(["2024-01-01","2024-01-31",true,false])", "ok"},
      {R"({"period_from":"2024-01-01","period_to":"2024-01-31","include_payments":true})",
       "missing field `confirm_reexport`"},
      {R"({"period_from":"2024-01-01","period_to":"2024-01-31","include_payments":"true","confirm_reexport":false})",
       "invalid type: string \"true\", expected a boolean"},
      {R"({"period_from":"2024-02-30","period_to":"2024-03-31","include_payments":true,"confirm_reexport":false})",
       "input is out of range"},
      {R"(["2024-01-01","2024-01-31",true])", "invalid length 3"},
  };
  for (const auto& c : cases) {
    const auto outcome = value_error<ExportRequest>(c.text);
    EXPECT_NE(outcome.find(c.outcome), std::string::npos) << c.text << " -> " << outcome;
  }
}

TEST(AccountingJsonTest, IssuesReportsAndConfigurationsWriteEveryKey) {
  ValidationReport report;
  EXPECT_EQ(*json::to_text(report), R"({"errors":[],"warnings":[]})");
  // No source and no detail: both keys are still written, as null.
  report.warning("no_account_mapping", std::nullopt, std::nullopt);
  EXPECT_EQ(*json::to_text(report.warnings[0]),
            R"({"code":"no_account_mapping","source":null,"detail":null})");
  // Reading is more lenient than writing: a missing source or detail counts as none.
  EXPECT_EQ(json::read_text<ExportIssue>(R"({"code":"no_account_mapping"})"), report.warnings[0]);
  EXPECT_NE(text_error<SourceRef>(R"({"source_type":"job","source_id":"x","reference":"y"})")
                .find("unknown variant `job`"),
            std::string::npos);

  ExportConfiguration configuration{CsvFormat::default_layout(), std::nullopt, std::nullopt,
                                    std::nullopt};
  const auto text = *json::to_text(configuration);
  // The three settings without a value appear as null after the layout instead of being dropped.
  EXPECT_TRUE(text.ends_with(
      R"(,"csv_format_version":null,"account_mapping":null,"account_mapping_version":null})"));
  // The layout alone is enough to read a configuration; the rest comes back as not set.
  const std::string only_layout =
      R"({"csv_format":)" + *json::to_text(CsvFormat::default_layout()) + "}";
  EXPECT_EQ(json::read_text<ExportConfiguration>(only_layout), configuration);
}

TEST(AccountingJsonTest, ManifestRoundTripsAndNeedsEveryKey) {
  ExportManifest m;
  m.id = fixed<AccountingExportId>(1);
  m.provider = "generic_csv";
  m.format_version = 7;
  m.request = {day("2024-01-01"), day("2024-01-31"), true, true};
  m.configuration.csv_format = CsvFormat::default_layout();
  m.row_count = 3;
  m.sources = {{SourceType::payment, "p", "RE-1"}};
  // The name is derived from the two dates of the request, so the request has to be filled in
  // first.
  m.file_name = export_file_name(m.request);
  m.reexport_of = {fixed<AccountingExportId>(2)};
  m.created_at = *Timestamp::parse("2024-02-01T08:00:00.000Z");
  EXPECT_EQ(m.file_name, "kestrulan-buchungen_2024-01-01_2024-01-31.csv");
  const auto text = *json::to_text(m);
  EXPECT_EQ(json::read_text<ExportManifest>(text), m);
  // Cuts off the opening brace and writes it again with an unknown key behind it, which the reader
  // has to skip.
  const auto with_extra = "{\"extra\":1," + text.substr(1);
  EXPECT_EQ(json::read_text<ExportManifest>(with_extra), m);

  // ordered_json keeps the keys in their written order, so the text differs from the original in
  // the removed key alone.
  auto without = nlohmann::ordered_json::parse(text);
  without.erase("reexport_of");
  EXPECT_NE(text_error<ExportManifest>(without.dump()).find("missing field `reexport_of`"),
            std::string::npos);
  // The key is back, but null does not stand for an empty list. The optional parts of the
  // configuration do accept null.
  without["reexport_of"] = nullptr;
  EXPECT_NE(text_error<ExportManifest>(without.dump()).find("invalid type: null"),
            std::string::npos);
}

}  // namespace
