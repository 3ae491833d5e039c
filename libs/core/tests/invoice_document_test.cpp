// Issued documents (canonical snapshot text, hash, reading), balances and
// payments: the pure records of issuing and paying.
#include <gtest/gtest.h>

#include <brenvolta_core/invoice/balance.hpp>
#include <brenvolta_core/invoice/issued_document.hpp>
#include <brenvolta_core/invoice/payment.hpp>
#include <brenvolta_core/json.hpp>
#include <limits>
#include <string>

#include "invoice_support.hpp"

namespace {

using brenvolta_core::CalendarDate;
using brenvolta_core::Error;
using brenvolta_core::Money;
using brenvolta_core::OperationContext;
using brenvolta_core::Payment;
using brenvolta_core::PaymentInput;
using brenvolta_core::PaymentMethod;
using brenvolta_core::invoice::Balance;
using brenvolta_core::invoice::DocumentKind;
using brenvolta_core::invoice::DocumentSnapshot;
using brenvolta_core::invoice::IssuedDocument;
using brenvolta_core::invoice::PaymentState;
using brenvolta_core::invoice::testing::dec;
using brenvolta_core::invoice::testing::text_error;
using brenvolta_core::invoice::testing::validation_pairs;
namespace json = brenvolta_core::json;

// The parse result is dereferenced unchecked, so the text has to be a valid date such as
// 2025-03-01.
CalendarDate date(const char* text) {
  return *CalendarDate::parse(text);
}

DocumentSnapshot sample_snapshot() {
  DocumentSnapshot s;
  s.document_number = "RE-2025-00001";
  s.issue_date = date("2025-03-01");
  s.service_date = date("2025-02-27");
  s.issuer.name = "Dellenwerk";
  s.issuer.street = "Hauptstr. 1";
  s.issuer.postal_code = "12345";
  s.issuer.city = "Musterstadt";
  s.issuer.country_code = "DE";
  s.recipient.customer_id =
      *brenvolta_core::CustomerId::parse("0190a0b2-0c3d-7e4f-8a9b-000000000010");
  s.recipient.customer_version = 3;
  s.recipient.name = "Anna Huber";
  s.recipient.street = "Ringstr. 5";
  s.recipient.postal_code = "80331";
  s.recipient.city = "München";
  s.recipient.country_code = "DE";
  brenvolta_core::invoice::CalculatedLine line;
  line.position = 1;
  line.description = "Delle / Tür";
  // The two decimal places are kept: the text says "1.50", not "1.5".
  line.quantity = dec("1.50");
  line.unit_price = Money::from_cents(10000);
  line.discount_percent = dec("-0.00");  // a negative zero never reaches the text
  line.net = Money::from_cents(15000);
  line.tax_code = "ust19";
  line.tax_rate_percent = dec("19");
  s.lines = {line};
  s.totals = {Money::from_cents(15000), Money::from_cents(2850), Money::from_cents(17850)};
  s.customer_notes = "Zeile 1\nZeile 2\x01";
  s.config_version = 4;
  return s;
}

// Compares the complete text, which pins the key order, the explicit nulls, money as integer cents
// and decimals as strings. A moved or dropped key would also change a SHA-256 taken over the text.
TEST(IssuedDocument, CanonicalTextHasItsFixedForm) {
  auto s = sample_snapshot();
  const auto text = *s.canonical_json();
  EXPECT_EQ(text,
            R"({"schema_version":1,"kind":"invoice","document_number":"RE-2025-00001",)"
            R"("issue_date":"2025-03-01","service_date":"2025-02-27","due_date":null,)"
            R"("currency":"EUR","issuer":{"name":"Dellenwerk","street":"Hauptstr. 1",)"
            R"("postal_code":"12345","city":"Musterstadt","country_code":"DE","tax_number":null,)"
            R"("vat_id":null,"email":null,"phone":null,"bank":null,"legal_footer":null},)"
            R"("recipient":{"customer_id":"0190a0b2-0c3d-7e4f-8a9b-000000000010",)"
            R"("customer_version":3,"name":"Anna Huber","company_name":null,)"
            R"("street":"Ringstr. 5","postal_code":"80331","city":"München","country_code":"DE",)"
            R"("vat_id":null},"job_number":null,"vehicle":null,"lines":[{"position":1,)"
            R"("description":"Delle / Tür","quantity":"1.50","unit":null,"unit_price":10000,)"
            R"("discount_percent":"0.00","net":15000,"tax_code":"ust19","tax_rate_percent":"19"}],)"
            R"("tax_groups":[],"totals":{"net":15000,"tax":2850,"gross":17850},"tax_notes":[],)"
            R"("customer_notes":"Zeile 1\nZeile 2\u0001","corrects":null,)"
            R"("cancellation_reason":null,"config_version":4})");
  // An empty closing text keeps its key.
  s.closing_text = "";
  // An unset closing_text has no key at all, as the literal above shows, while due_date or vehicle
  // are written as null. An empty string therefore stays distinct from an unset value.
  EXPECT_NE(s.canonical_json()->find(R"("closing_text":"",)"), std::string::npos);

  // The well-known SHA-256 test vector for "abc", written as lower-case hex.
  EXPECT_EQ(DocumentSnapshot::sha256_of("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(DocumentSnapshot::sha256_of(text), DocumentSnapshot::sha256_of(text));
  EXPECT_EQ(s.calculation().lines, s.lines);
}

TEST(IssuedDocument, SnapshotReadsBackAndOptionalKeysMayBeMissing) {
  const auto s = sample_snapshot();
  auto read = json::read_text<DocumentSnapshot>(*s.canonical_json());
  ASSERT_TRUE(read) << read.error().message();
  auto expected = s;
  // The writer turned -0.00 into 0.00, so the expected copy gets the plain zero before whole
  // snapshots are compared.
  expected.lines[0].discount_percent = dec("0.00");
  EXPECT_EQ(*read, expected);

  // Erasing a key differs from the null that the writer emits; for these fields the reader has to
  // accept both.
  auto without = nlohmann::json::parse(*s.canonical_json());
  for (const char* key :
       {"due_date", "job_number", "vehicle", "customer_notes", "corrects", "cancellation_reason"}) {
    without.erase(key);
  }
  // Unknown keys are ignored, and dump(2) adds indentation to show that layout does not matter
  // when reading.
  without["unknown"] = {1, 2};
  EXPECT_EQ(text_error<DocumentSnapshot>(without.dump(2)), "ok");
  // These two have no default. Even tax_notes, an empty list in the sample, must be present.
  for (const char* key : {"service_date", "tax_notes"}) {
    auto missing = nlohmann::json::parse(*s.canonical_json());
    missing.erase(key);
    // The opening words with their backtick take 15 characters and the closing backtick one more,
    // hence 16 plus the key: 28 for service_date. The cut drops whatever follows the field name in
    // the message.
    EXPECT_EQ(text_error<DocumentSnapshot>(missing.dump()).substr(0, 16 + std::string(key).size()),
              std::string("missing field `") + key + "`");
  }
  EXPECT_NE(text_error<IssuedDocument>("true").find("struct IssuedDocument"), std::string::npos);
}

// Parsing neither folds case nor trims blanks, so a kind has exactly one accepted spelling.
TEST(IssuedDocument, KindIsParsedExactly) {
  EXPECT_EQ(DocumentKind::parse("invoice"), DocumentKind(DocumentKind::Invoice));
  EXPECT_EQ(DocumentKind::parse("cancellation"), DocumentKind(DocumentKind::Cancellation));
  EXPECT_FALSE(DocumentKind::parse("Invoice"));
  EXPECT_FALSE(DocumentKind::parse(" invoice"));
  // The first 27 characters end at the "e" that follows the comma, so the list of accepted kinds
  // is not pinned here.
  EXPECT_EQ(text_error<DocumentKind>(R"("storno")").substr(0, 27), "unknown variant `storno`, e");
}

// Outstanding is gross minus paid, except that a cancelled document owes 0 whatever was paid.
TEST(Balance, ComputesOutstandingAndState) {
  struct Case {
    std::int64_t gross, paid;
    bool cancelled;
    std::int64_t outstanding;
    PaymentState state;
  };
  // The edge rows fix the choice of state. With nothing paid the state is open, even for a gross
  // of 0. A paid sum of -50 counts as partially paid and raises the outstanding amount to 550. A
  // gross of -500 is settled by a paid sum of -500.
  const Case cases[] = {
      {500, 0, false, 500, PaymentState::open},
      {500, 200, false, 300, PaymentState::partially_paid},
      {500, 500, false, 0, PaymentState::paid},
      {500, 600, false, -100, PaymentState::overpaid},
      {500, -50, false, 550, PaymentState::partially_paid},
      {0, 0, false, 0, PaymentState::open},
      {-500, 0, false, -500, PaymentState::open},
      {-500, -500, false, 0, PaymentState::paid},
      {500, 200, true, 0, PaymentState::cancelled},
  };
  for (const auto& c : cases) {
    auto b = Balance::compute(Money::from_cents(c.gross), Money::from_cents(c.paid), c.cancelled);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->outstanding, Money::from_cents(c.outstanding)) << c.gross << " " << c.paid;
    EXPECT_EQ(b->state, c.state) << c.gross << " " << c.paid;
    EXPECT_EQ(b->gross, Money::from_cents(c.gross));
    EXPECT_EQ(b->paid, Money::from_cents(c.paid));
  }
  // Subtracting 1 from the smallest 64-bit value does not fit, and this must come back as an
  // error, not as a wrapped amount. The same amounts succeed when cancelled, because the
  // outstanding amount is then 0.
  const auto min = Money::from_cents(std::numeric_limits<std::int64_t>::min());
  auto overflow = Balance::compute(min, Money::from_cents(1), false);
  ASSERT_FALSE(overflow);
  EXPECT_EQ(overflow.error().message(), "business rule violated: amount_out_of_range");
  EXPECT_TRUE(Balance::compute(min, Money::from_cents(1), true));
  EXPECT_EQ(
      *json::to_text(*Balance::compute(Money::from_cents(500), Money::from_cents(200), false)),
      R"({"gross":500,"paid":200,"outstanding":300,"state":"partially_paid"})");
}

// Breaks four rules at once to show that they are reported together and in a fixed order, then
// passes with values at the limits.
TEST(Payment, RecordChecksEveryRuleAndCleansTexts) {
  OperationContext ctx;
  // Half an hour before midnight UTC, when places further east already have the next date. A
  // receipt date of 2 March is accepted, while 3 March is in the future.
  ctx.now = *brenvolta_core::Timestamp::parse("2025-03-01T23:30:00.000Z");
  PaymentInput input;
  input.amount = Money::from_cents(0);
  input.received_on = date("2025-03-03");
  input.reference = std::string(201, 'r');
  input.note = std::string(2001, 'n');
  using Pairs = brenvolta_core::invoice::testing::Pairs;
  EXPECT_EQ(validation_pairs(Payment::record(ctx, input)), (Pairs{{"amount", "must_be_positive"},
                                                                  {"received_on", "in_future"},
                                                                  {"reference", "too_long"},
                                                                  {"note", "too_long"}}));
  input.amount = Money::from_cents(1);
  input.received_on = date("2025-03-02");  // tomorrow (UTC)
  // Blanks are trimmed before the length is checked: 202 characters go in, 200 remain, and 200 is
  // still allowed.
  input.reference = " " + std::string(200, 'r') + " ";
  // A note of blanks alone is stored as no note, not as an empty text.
  input.note = "  ";
  auto payment = Payment::record(ctx, input);
  ASSERT_TRUE(payment) << payment.error().message();
  EXPECT_EQ(payment->reference, std::string(200, 'r'));
  EXPECT_FALSE(payment->note);
  EXPECT_FALSE(payment->reverses_payment_id);
  // The time comes from the context, so the result does not depend on the system clock.
  EXPECT_EQ(payment->recorded_at, ctx.now);
}

TEST(Payment, MethodAndInputJson) {
  EXPECT_EQ(PaymentMethod::parse("bank_transfer"), PaymentMethod(PaymentMethod::BankTransfer));
  for (const char* text : {"Cash", " cash", "cash ", "transfer"}) {
    EXPECT_FALSE(PaymentMethod::parse(text)) << text;
  }
  const std::string id = "0190a0b2-0c3d-7e4f-8a9b-000000000010";
  // The method may also arrive as an object with the name as key and null as value; it is written
  // back as the plain string. The missing reference and note come back as explicit nulls.
  auto input = json::read_value<PaymentInput>(nlohmann::json::parse(
      R"({"document_id":")" + id +
      R"(","amount":11900,"method":{"card_external":null},"received_on":"2025-03-01"})"));
  ASSERT_TRUE(input) << input.error().message();
  EXPECT_FALSE(input->reference);
  EXPECT_EQ(*json::to_text(*input),
            R"({"document_id":")" + id +
                R"(","amount":11900,"method":"card_external",)"
                R"("received_on":"2025-03-01","reference":null,"note":null})");
  EXPECT_EQ(text_error<PaymentInput>(R"({"document_id":")" + id + R"("})").substr(0, 22),
            "missing field `amount`");
  // A payment input may also be an array, read by position in the order of the written keys. All
  // six places are needed, so the three-element array below fails with its length.
  EXPECT_EQ(text_error<PaymentInput>(R"([")" + id + R"(",1,"cash","2025-03-01",null,null])"), "ok");
  EXPECT_NE(text_error<PaymentInput>(R"([")" + id + R"(",1,"cash"])").find("invalid length 3"),
            std::string::npos);
}

}  // namespace
