// The bookkeeping commands through the command table: a period previewed,
// recorded, listed and saved, and the account mapping read and written.
#include <gtest/gtest.h>

#include <algorithm>
#include <brenvolta_core/hashing.hpp>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "command_harness.hpp"

namespace {

using brenvolta_desktop_lib::platform::DialogKind;
using nlohmann::json;

// A new id with each call, so two commands in a test do not share one by accident.
std::string op() {
  return brenvolta_core::OperationId::new_id().to_string();
}

// Periods and payments both use this date, so what a test records falls inside its one-day period.
std::string today() {
  return brenvolta_core::Timestamp::now().date().to_string();
}

// Binary mode keeps the byte order mark and the CRLF line ends as they were written.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The fields of one CSV line (no field of these tests holds a ";").
std::vector<std::string> fields_of(const std::string& line) {
  // Starts with one empty field, so there is one field more than there are separators: "a;;b"
  // gives three and an empty line gives one.
  std::vector<std::string> out(1);
  for (const char c : line) {
    if (c == ';') {
      out.emplace_back();
    } else {
      out.back() += c;
    }
  }
  return out;
}

class BookkeepingCommands : public ::testing::Test {
 protected:
  void SetUp() override { h.initialize(); }

  // Refusals come back as JSON like results do, so a test can look at "kind" and "code" in the
  // same way as at a value.
  json ask(const std::string& command, const json& args = json::object()) {
    return h.json(command, args.dump());
  }

  // Both ends are the same day. `confirm` stays false unless a test passes true, so by default a
  // second export of the same records is expected to be refused.
  json request(bool confirm = false) const {
    return {{"period_from", today()},
            {"period_to", today()},
            {"include_payments", true},
            {"confirm_reexport", confirm}};
  }

  void configure() {
    const json config = json::parse(R"({
      "issuer": {"name": "Beulen PDR GmbH", "street": "Hauptstr. 1", "postal_code": "12345",
                 "city": "Musterstadt", "country_code": "DE", "tax_number": "12/345/67890"},
      "tax_codes": [{"code": "ust19", "label": "USt 19 %", "rate_percent": "19",
                     "treatment": "taxable", "invoice_note": null}],
      "tax_rounding": "per_tax_code_total",
      "invoice_series": {"series": "RE", "prefix": "RE-", "width": 5, "yearly_reset": false},
      "cancellation_series": {"series": "ST", "prefix": "ST-", "width": 5, "yearly_reset": false},
      "payment_terms_days": 14})");
    // A null expected version stands for "nothing stored yet", and the answer 1 is the version
    // just created. On failure ASSERT leaves only this function; the calling test goes on.
    ASSERT_EQ(ask("update_invoicing_config",
                  {{"opId", op()}, {"expectedVersion", nullptr}, {"config", config}}),
              1);
  }

  // An invoice of 100.00 € net issued today.
  json issue() {
    const auto invoice = h.issue_invoice(h.create_customer()["id"]);
    // EXPECT rather than ASSERT, because the fatal form returns without a value and so works only
    // in void functions.
    EXPECT_TRUE(invoice.contains("document_number")) << invoice;
    return invoice;
  }

  // A cash payment of `cents` received today.
  json pay(const json& invoice, std::int64_t cents) {
    const auto paid = ask("record_payment", {{"opId", op()},
                                             {"input",
                                              {{"document_id", invoice["id"]},
                                               {"amount", cents},
                                               {"method", "cash"},
                                               {"received_on", today()}}}});
    EXPECT_TRUE(paid.contains("id")) << paid;
    return paid;
  }

  // One invoice of 100.00 € net issued today, paid in cash.
  void issue_and_pay() {
    configure();
    // 10000 cents net plus 19 % tax, 1900, is 11900, so the payment settles the invoice exactly.
    pay(issue(), 11900);
  }

  CommandHarness h;
};

TEST_F(BookkeepingCommands, FreshDatabaseHasNoMappingAndNoHistory) {
  EXPECT_EQ(ask("get_account_mapping"), nullptr);
  EXPECT_EQ(ask("export_history"), json::array());
  // The period ends before it begins; the refusal has to name the field at fault and not just
  // fail.
  auto refused = ask("preview_export", {{"request",
                                         {{"period_from", "2025-03-31"},
                                          {"period_to", "2025-03-01"},
                                          {"include_payments", false},
                                          {"confirm_reexport", false}}}});
  EXPECT_EQ(refused["code"], "validation_failed");
  EXPECT_EQ(refused["fields"][0]["field"], "period_to");
  EXPECT_EQ(refused["fields"][0]["code"], "before_period_from");
  // A freshly made id belongs to no recorded export.
  EXPECT_EQ(ask("save_export", {{"id", op()}})["code"], "accounting_export");
  EXPECT_TRUE(h.platform.shown_dialogs().empty());  // no dialog before the lookup
}

TEST_F(BookkeepingCommands, PeriodIsPreviewedRecordedListedAndSaved) {
  issue_and_pay();
  // The blank before 8400 is deliberate: the stored mapping below must come back without it.
  const json mapping = {{"revenue_account_by_tax_code", {{"ust19", " 8400"}}},
                        {"receivables_account", "1400"},
                        {"payment_account_by_method", {{"cash", "1000"}}}};
  EXPECT_EQ(ask("update_account_mapping",
                {{"opId", op()}, {"expectedVersion", nullptr}, {"mapping", mapping}}),
            1);
  // Compares the raw body, which also fixes the order of the keys; a comparison of parsed objects
  // would not notice a change there.
  EXPECT_EQ(
      h.call("get_account_mapping").body,
      R"({"mapping":{"revenue_account_by_tax_code":{"ust19":"8400"},"receivables_account":"1400",)"
      R"("payment_account_by_method":{"cash":"1000"}},"version":1})");
  // Version 1 now exists, so a null expected version no longer fits and the same update becomes a
  // conflict.
  EXPECT_EQ(ask("update_account_mapping",
                {{"opId", op()}, {"expectedVersion", nullptr}, {"mapping", mapping}})["kind"],
            "conflict");

  const auto preview = ask("preview_export", {{"request", request()}});
  // One row for the invoice and one for its payment.
  ASSERT_EQ(preview["row_count"], 2) << preview;
  EXPECT_EQ(preview["validation"]["errors"], json::array());
  const auto manifest = ask("execute_export", {{"opId", op()}, {"request", request()}});
  ASSERT_TRUE(manifest.contains("id")) << manifest;
  // The recorded export must have the very contents that were previewed.
  EXPECT_EQ(manifest["content_sha256"], preview["content_sha256"]);
  // Same period, new operation id, no confirmation: the records are already part of an export, so
  // this is refused. The history below must therefore hold one export, not two.
  EXPECT_EQ(ask("execute_export", {{"opId", op()}, {"request", request()}})["code"],
            "records_already_exported");
  const auto history = ask("export_history");
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0], manifest);

  // Cancelled: nothing written; then saved where the user chose.
  EXPECT_EQ(h.call("save_export", json{{"id", manifest["id"]}}.dump()).body, "null");
  const auto target = h.dir.file("buchungen.csv");
  h.platform.queue_dialog({{target.string()}});
  EXPECT_EQ(ask("save_export", {{"id", manifest["id"]}}), target.string());
  const auto shown = h.platform.shown_dialogs();
  // The cancelled attempt showed a dialog too, so the one that led to the file is at index 1.
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1].kind, DialogKind::save_file);
  EXPECT_FALSE(shown[1].options.title);
  EXPECT_EQ(shown[1].options.file_name, manifest["file_name"]);
  EXPECT_EQ(shown[1].options.filter->name, "CSV");
  std::ifstream in(target, std::ios::binary);
  const std::string bytes(std::istreambuf_iterator<char>(in), {});
  // The literal is split after the byte order mark because the "Be" of the heading would otherwise
  // be read as further hex digits of the last escape.
  EXPECT_TRUE(
      bytes.starts_with("\xEF\xBB\xBF"
                        "Belegart;Belegnummer;"));
  // The recorded hash covers the file as saved, including the byte order mark.
  EXPECT_EQ(brenvolta_core::hashing::sha256_hex(bytes), manifest["content_sha256"]);
}

// Two payments of 2^62 cents on two invoices: their sum leaves the range of
// an amount, so the period cannot be exported; once both are reversed the
// period's payments total 0 and it can, although the sum passes beyond the
// range on the way.
TEST_F(BookkeepingCommands, PaymentsNearTheRangeCountByTheirTotal) {
  // 4611686018427387904 cents. One such amount fits in 64 signed bits, but two make 2^63, one more
  // than the largest value.
  constexpr std::int64_t big = std::int64_t{1} << 62;
  configure();
  const auto first = pay(issue(), big);
  const auto second = pay(issue(), big);

  // Preview and export must refuse alike. Both commands have run before the first pass of the
  // loop.
  for (const auto& refused : {ask("preview_export", {{"request", request()}}),
                              ask("execute_export", {{"opId", op()}, {"request", request()}})}) {
    EXPECT_EQ(refused["kind"], "rule") << refused;
    EXPECT_EQ(refused["code"], "amount_out_of_range");
  }
  // The refused export must leave no trace in the history.
  EXPECT_EQ(ask("export_history"), json::array());

  for (const auto& payment : {first, second}) {
    const auto reversal = ask("reverse_payment", {{"opId", op()},
                                                  {"paymentId", payment["id"]},
                                                  {"reversedOn", today()},
                                                  {"reason", "Fehlbuchung"}});
    // A reversal is a posting of its own with the negative amount, and the original payment
    // remains. That is why the totals below count four payments that add up to 0.
    ASSERT_EQ(reversal["amount"], -big) << reversal;
  }
  // Two invoices of 10000 net and 1900 tax give 20000, 3800 and 23800; the reversals do not touch
  // the documents.
  const json totals = {{"document_count", 2},
                       {"payment_count", 4},
                       {"by_tax_code",
                        {{{"tax_code", "ust19"},
                          {"tax_rate_percent", "19"},
                          {"net", 20000},
                          {"tax", 3800},
                          {"gross", 23800}}}},
                       {"documents_gross", 23800},
                       {"payments_total", 0}};
  const auto preview = ask("preview_export", {{"request", request()}});
  // Two invoices, two payments and two reversals.
  ASSERT_EQ(preview["row_count"], 6) << preview;
  EXPECT_EQ(preview["totals"], totals);
  const auto manifest = ask("execute_export", {{"opId", op()}, {"request", request()}});
  ASSERT_TRUE(manifest.contains("id")) << manifest;
  EXPECT_EQ(manifest["totals"], totals);
  EXPECT_EQ(manifest["content_sha256"], preview["content_sha256"]);

  const auto target = h.dir.file("buchungen.csv");
  h.platform.queue_dialog({{target.string()}});
  ASSERT_EQ(ask("save_export", {{"id", manifest["id"]}}), target.string());
  std::string content = read_file(target);
  ASSERT_TRUE(content.starts_with("\xEF\xBB\xBF"));
  std::vector<std::vector<std::string>> lines;
  // Starts behind the three bytes of the byte order mark and moves past each CRLF. Text after the
  // last CRLF would not become a line.
  for (std::size_t at = 3, end; (end = content.find("\r\n", at)) != std::string::npos;
       at = end + 2) {
    lines.push_back(fields_of(content.substr(at, end - at)));
  }
  // The heading and the six rows.
  ASSERT_EQ(lines.size(), 7u) << content;
  ASSERT_EQ(lines[0].size(), 21u);
  EXPECT_EQ(lines[0][9], "Netto");
  EXPECT_EQ(lines[0][10], "Steuer");
  EXPECT_EQ(lines[0][11], "Brutto");
  std::vector<std::string> figures;  // net, tax and gross of each row
  for (std::size_t i = 1; i < lines.size(); ++i) {
    // Payment rows are expected to have empty net and tax fields, which leaves just the two
    // joining blanks before the gross amount.
    figures.push_back(lines[i][9] + " " + lines[i][10] + " " + lines[i][11]);
  }
  // The first two rows must be the invoices. The order among the payments is not part of this
  // test, so they are sorted; "-" sorts before digits, which puts the reversals first.
  std::sort(figures.begin() + 2, figures.end());
  // 2^62 cents written with a decimal comma are 46116860184273879,04; all digits must survive,
  // which a detour through a double would not allow.
  EXPECT_EQ(figures,
            (std::vector<std::string>{"100,00 19,00 119,00", "100,00 19,00 119,00",
                                      "  -46116860184273879,04", "  -46116860184273879,04",
                                      "  46116860184273879,04", "  46116860184273879,04"}));
}

}  // namespace
