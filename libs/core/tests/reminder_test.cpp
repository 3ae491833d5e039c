// Reminder levels, the settings' defaults and rules, request validation, the
// filling of letter texts, letter titles and file names, and the JSON forms.
#include <gtest/gtest.h>

#include <brenvolta_core/json.hpp>
#include <brenvolta_core/reminder/reminder.hpp>
#include <string>

namespace {

using namespace brenvolta_core;
using reminder::TextValues;

// Joins the errors as "field:code" with single blanks, in the order they were collected, so one
// string comparison checks fields, codes and order together. No errors gives an empty string.
std::string fields(const ValidationErrors& errors) {
  std::string out;
  for (const auto& e : errors.items()) out += (out.empty() ? "" : " ") + e.field + ":" + e.code;
  return out;
}

// Reduces a result to one comparable string: "ok" on success, the joined list for a validation
// error, and the plain message for another kind of error, which then shows up in the failed
// comparison.
std::string fields(const Result<void>& result) {
  if (result) return "ok";
  const auto* v = result.error().get_if<Error::Validation>();
  return v ? fields(v->errors) : result.error().message();
}

// Dereferences the parse result unchecked, so it may only be given literals that are real dates.
CalendarDate date(std::string_view text) {
  return *CalendarDate::parse(text);
}

TEST(ReminderLevelTest, OrderLabelsAndNext) {
  EXPECT_LT(ReminderLevel(ReminderLevel::Reminder), ReminderLevel(ReminderLevel::First));
  EXPECT_LT(ReminderLevel(ReminderLevel::First), ReminderLevel(ReminderLevel::Second));
  EXPECT_EQ(ReminderLevel(ReminderLevel::Reminder).label(), "Zahlungserinnerung");
  EXPECT_EQ(ReminderLevel(ReminderLevel::Second).label(), "2. Mahnung");
  // The chain ends at Second: next() gives an empty optional there instead of repeating the last
  // level.
  EXPECT_EQ(ReminderLevel(ReminderLevel::Reminder).next(), ReminderLevel::First);
  EXPECT_EQ(ReminderLevel(ReminderLevel::Second).next(), std::nullopt);
  // Parsing is case-sensitive; the spelling used in the JSON test below is "first".
  EXPECT_EQ(ReminderLevel::parse("First"), std::nullopt);
}

TEST(ReminderLetterTest, TitleAndFileName) {
  EXPECT_EQ(reminder::letter_title(ReminderLevel::First, "RE-2025-00007"),
            "1. Mahnung RE-2025-00007");
  // The title keeps the label "1. Mahnung", while the file name turns its ". " into a hyphen.
  // "Zahlungserinnerung" has no number and goes in unchanged.
  EXPECT_EQ(reminder::letter_file_name(ReminderLevel::First, "RE-2025-00007", date("2025-03-14")),
            "1-Mahnung RE-2025-00007 2025-03-14.pdf");
  EXPECT_EQ(reminder::letter_file_name(ReminderLevel::Reminder, "RE-1", date("2025-03-14")),
            "Zahlungserinnerung RE-1 2025-03-14.pdf");
  EXPECT_EQ(reminder::letter_file_name(ReminderLevel::Second, "RE-1", date("2025-03-14")),
            "2-Mahnung RE-1 2025-03-14.pdf");
}

TEST(ReminderSettingsTest, DefaultsOfferNoFeeAndSevenDays) {
  const auto d = ReminderSettings::defaults();
  for (const auto* level : {&d.reminder, &d.first, &d.second}) {
    EXPECT_EQ(level->fee, Money::from_cents(0));
    EXPECT_EQ(level->deadline_days, 7);
    EXPECT_TRUE(level->text.starts_with("Sehr geehrte Damen und Herren,\n\n"));
    EXPECT_TRUE(
        level->text.ends_with("als gegenstandslos.\n\nMit freundlichen Grüßen\n{{firmenname}}"));
  }
  // The first letter asks for no fee, so its default text must not contain the fee placeholder;
  // the First text shows both the fee and the total.
  EXPECT_EQ(d.reminder.text.find("{{gebuehren}}"), std::string::npos);
  EXPECT_NE(d.first.text.find("Mahngebühren: {{gebuehren}}\nGesamtbetrag: {{gesamtbetrag}}"),
            std::string::npos);
  EXPECT_NE(d.second.text.find("Wir bitten Sie letztmalig"), std::string::npos);
  // The defaults must already be trimmed and within the limits: normalizing them succeeds and
  // changes nothing.
  EXPECT_EQ(d.normalized(), d);
}

TEST(ReminderSettingsTest, NormalizationCollectsErrorsInLevelOrder) {
  struct Case {
    std::string name;
    // A plain function pointer, so the lambdas in the table must not capture anything.
    void (*change)(ReminderSettings&);
    std::string expected;
  };
  const Case cases[] = {
      {"bounds accepted",
       [](ReminderSettings& s) {
         // Both ends are inclusive: 1 and 90 days pass, and so does a text of exactly 8000
         // characters. The next case steps just outside with 0 and 91.
         s.reminder.deadline_days = 1;
         s.first.deadline_days = 90;
         s.second.text = std::string(8000, 'x');
       },
       "ok"},
      {"zero and 91 days",
       [](ReminderSettings& s) {
         s.reminder.deadline_days = 0;
         s.second.deadline_days = 91;
       },
       "reminder.deadline_days:out_of_range second.deadline_days:out_of_range"},
      {"blank text and negative fee",
       [](ReminderSettings& s) {
         // Blanks, newlines and tabs are all trimmed, which leaves an empty text. Within a level
         // the text error comes before the fee error.
         s.first.text = " \n\t ";
         s.first.fee = Money::from_cents(-1);
       },
       "first.text:required first.fee:must_not_be_negative"},
      {"long text counted after trimming",
       [](ReminderSettings& s) {
         // 8004 characters shrink to 8000 by trimming and raise no error, whereas 7999 plus two
         // umlauts stay above the limit. The fee error of First comes before the text error of
         // Second because levels are gone through one after the other.
         s.reminder.text = "  " + std::string(8000, 'x') + "  ";
         s.second.text = std::string(7999, 'x') + "äö";
         s.first.fee = Money::from_cents(-5);
       },
       "first.fee:must_not_be_negative second.text:too_long"},
  };
  for (const auto& c : cases) {
    // Each case starts from fresh defaults, so a change made by one case can't reach the next.
    auto s = ReminderSettings::defaults();
    c.change(s);
    auto n = s.normalized();
    EXPECT_EQ(n ? "ok" : fields(n.error()), c.expected) << c.name;
  }
  auto s = ReminderSettings::defaults();
  s.first.text = "  Text  \n";
  // normalized() returns the trimmed text, not just a verdict on it.
  EXPECT_EQ(s.normalized()->first.text, "Text");
}

TEST(ReminderRequestTest, ValidationOrder) {
  // A valid base request: the deadline is one day after the reminder date and the fee is zero,
  // both of which are accepted.
  ReminderRequest r{IssuedDocumentId::new_id(), ReminderLevel::Reminder, date("2025-03-20"),
                    date("2025-03-21"),         Money::from_cents(0),    "Text"};
  EXPECT_EQ(fields(r.validate()), "ok");
  auto bad = r;
  bad.text = "   ";
  bad.fee = Money::from_cents(-1);
  // A deadline on the reminder date itself is refused. It is set last here but also reported last,
  // after text and fee.
  bad.deadline = bad.reminder_date;
  EXPECT_EQ(fields(bad.validate()), "text:required fee:must_not_be_negative deadline:invalid");
  bad = r;
  bad.text = std::string(7999, 'x') + "  ";  // too long as sent, even though trimming shortens it
  EXPECT_EQ(fields(bad.validate()), "text:too_long");
  // 8000 blanks are within the length limit but empty once trimmed, so only "required" is
  // reported, not two errors for one field.
  bad.text = std::string(8000, ' ');
  EXPECT_EQ(fields(bad.validate()), "text:required");
}

TEST(ReminderRenderTest, FillsAllThirteenPlaceholdersInTheirOrder) {
  // The values are given by position, so this list has to follow the member order of TextValues.
  const TextValues v{
      "Anna Huber",  "RE-1",     "01.03.2025", "15.03.2025",      "119,00 €",
      "5,00 €",      "124,00 €", "27.03.2025", "Dellenwerk GmbH", "DE02120300000000202051",
      "BYLADEM1001", "DKB",      "Dellenwerk"};
  std::string text;
  // The template is built from the placeholder table itself. The output matches only if the table
  // order and the member order agree and each token is replaced by its own value.
  for (const auto& p : reminder::kPlaceholders) text += std::string(p.token) + "|";
  EXPECT_EQ(reminder::render(text, v),
            "Anna Huber|RE-1|01.03.2025|15.03.2025|119,00 €|5,00 €|124,00 €|27.03.2025|"
            "Dellenwerk GmbH|DE02120300000000202051|BYLADEM1001|DKB|Dellenwerk|");
  EXPECT_EQ(reminder::kPlaceholders[3].description, "Ursprüngliche Fälligkeit");
}

TEST(ReminderRenderTest, PlainReplacementInSequence) {
  TextValues v;
  v.customer = "Firma {{betrag}}";  // replaced again when its turn comes
  v.outstanding = "10,00 €";
  v.bank_name = "{{kunde}}";  // an earlier placeholder stays
  // Traced: {{kunde}} becomes "Firma {{betrag}}", and the later {{betrag}} step turns that into
  // "Firma 10,00 €". {{bankname}} is filled after {{kunde}} has had its turn, so the inserted
  // token survives. The unset IBAN gives an empty string, and {{Betrag}} and {{x}} match no token
  // and stay as they are.
  EXPECT_EQ(reminder::render("{{kunde}} / {{betrag}} {{betrag}} / {{Betrag}} {{x}} / "
                             "IBAN {{iban}}. / {{bankname}}",
                             v),
            "Firma 10,00 € / 10,00 € 10,00 € / {{Betrag}} {{x}} / IBAN . / {{kunde}}");
}

TEST(ReminderJsonTest, DataReadsFromObjectsArraysAndTaggedLevels) {
  // The sums are consistent: 11900 outstanding + 500 previous fees + 1000 fee = 13400 total.
  const ReminderData d{ReminderLevel::First,
                       date("2025-03-20"),
                       date("2025-03-27"),
                       "RE-1",
                       date("2025-03-01"),
                       std::nullopt,
                       "Anna",
                       Money::from_cents(11900),
                       Money::from_cents(0),
                       Money::from_cents(11900),
                       Money::from_cents(500),
                       Money::from_cents(1000),
                       Money::from_cents(13400),
                       "Text"};
  auto text = json::to_text(d);
  ASSERT_TRUE(text);
  // Keys appear in declaration order, amounts are whole cents, and an absent due date is written
  // as null rather than left out.
  EXPECT_EQ(*text, R"({"level":"first","reminder_date":"2025-03-20","deadline":"2025-03-27",)"
                   R"("invoice_number":"RE-1","invoice_date":"2025-03-01","invoice_due_date":null,)"
                   R"("recipient_name":"Anna","invoice_gross":11900,"paid":0,"outstanding":11900,)"
                   R"("previous_fees":500,"fee":1000,"total":13400,"text":"Text"})");
  EXPECT_EQ(json::read_text<ReminderData>(*text), d);
  // The same record as an array, read by position, with the level given as an object whose single
  // key is its name and whose value is null.
  EXPECT_EQ(json::read_text<ReminderData>(
                R"([{"first":null},"2025-03-20","2025-03-27","RE-1","2025-03-01",null,"Anna",)"
                R"(11900,0,11900,500,1000,13400,"Text"])"),
            d);
  // With only the level present, the error names the next field in declaration order.
  auto missing = json::read_text<ReminderData>(R"({"level":"first"})");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message().find("missing field `reminder_date`"), std::string::npos);
  // A missing level is an error; it isn't filled from the defaults.
  auto settings = json::read_value<ReminderSettings>(nlohmann::json::parse(
      R"({"reminder":{"text":"a","fee":0,"deadline_days":7},"first":{"text":"b","fee":0,"deadline_days":7}})"));
  ASSERT_FALSE(settings);
  EXPECT_NE(settings.error().message().find("missing field `second`"), std::string::npos);
}

}  // namespace
