// Reminder levels, settings with their defaults and rules, requests, the
// printed content and the stored record, the filling of letter texts and the
// JSON forms.
#include <fmt/format.h>

#include <brenvolta_core/json_read.hpp>
#include <brenvolta_core/json_values.hpp>
#include <brenvolta_core/reminder/reminder.hpp>
#include <utility>

#include "invoice/json_fields.hpp"
#include "record_text.hpp"

namespace brenvolta_core::reminder {

namespace {

using Json = nlohmann::ordered_json;

// Rows stand in the order of the enum values because as_str uses value_ as the index, and kLabels
// has to follow the same order. The names are also the JSON form and the prefix of error paths, so
// renaming one changes what parse and read_json accept.
constexpr json::Variant<ReminderLevel::Value> kLevels[] = {
    {ReminderLevel::Reminder, "reminder"},
    {ReminderLevel::First, "first"},
    {ReminderLevel::Second, "second"},
};
constexpr std::string_view kLabels[] = {"Zahlungserinnerung", "1. Mahnung", "2. Mahnung"};

constexpr std::size_t kMaxText = 8000;
// Both bounds are inclusive: 1 and 90 days pass, 0 and 91 give "out_of_range".
constexpr std::uint16_t kMinDays = 1;
constexpr std::uint16_t kMaxDays = 90;

// The salutation ends in a comma, which is why the bodies passed to default_level begin in lower
// case.
constexpr std::string_view kGreeting = "Sehr geehrte Damen und Herren,\n\n";
constexpr std::string_view kClosing =
    "\n\nSollten Sie die Zahlung inzwischen veranlasst haben, betrachten Sie dieses Schreiben "
    "bitte als gegenstandslos.\n\nMit freundlichen Grüßen\n{{firmenname}}";
// Shared by the first and second level; the default text of the reminder level names only
// {{betrag}} and no fees.
constexpr std::string_view kFeeLines =
    "Offener Rechnungsbetrag: {{betrag}}\nMahngebühren: {{gebuehren}}\nGesamtbetrag: "
    "{{gesamtbetrag}}";

// Wraps a body in greeting and closing and pairs it with a zero fee and a deadline of 7 days,
// which lies between kMinDays and kMaxDays and so passes normalized.
LevelSettings default_level(std::string_view body) {
  std::string text(kGreeting);
  text.append(body);
  text.append(kClosing);
  return LevelSettings{std::move(text), Money::from_cents(0), 7};
}

// Replaces in place, from left to right. The token must not be empty, since find would then match
// at each position and the loop would not end.
void replace_all(std::string& text, std::string_view token, std::string_view value) {
  std::size_t at = 0;
  while ((at = text.find(token, at)) != std::string::npos) {
    text.replace(at, token.size(), value);
    // Continues behind the inserted value, so a value that contains the token itself is not
    // replaced again and the loop ends.
    at += value.size();
  }
}

}  // namespace

std::optional<ReminderLevel> ReminderLevel::parse(std::string_view text) {
  for (const auto& level : kLevels) {
    if (level.name == text) return ReminderLevel(level.value);
  }
  return std::nullopt;
}

std::string_view ReminderLevel::as_str() const {
  return kLevels[value_].name;
}

std::string_view ReminderLevel::label() const {
  return kLabels[value_];
}

// Second is the last level and has no successor; adding 1 there would give an index past the end
// of kLevels and kLabels.
std::optional<ReminderLevel> ReminderLevel::next() const {
  if (value_ == Second) return std::nullopt;
  return ReminderLevel(static_cast<Value>(value_ + 1));
}

ReminderSettings ReminderSettings::defaults() {
  const std::string first_body =
      "trotz unserer Zahlungserinnerung ist die Rechnung Nr. {{rechnungsnummer}} vom "
      "{{rechnungsdatum}} weiterhin offen.\n\n" +
      std::string(kFeeLines) +
      "\n\nBitte überweisen Sie den Gesamtbetrag bis spätestens {{zahlungsziel}} auf unser Konto "
      "(IBAN {{iban}}), Verwendungszweck {{rechnungsnummer}}.";
  const std::string second_body =
      "trotz unserer bisherigen Schreiben ist die Rechnung Nr. {{rechnungsnummer}} vom "
      "{{rechnungsdatum}} weiterhin offen.\n\n" +
      std::string(kFeeLines) +
      "\n\nWir bitten Sie letztmalig, den Gesamtbetrag bis spätestens {{zahlungsziel}} auf unser "
      "Konto (IBAN {{iban}}) zu überweisen, Verwendungszweck {{rechnungsnummer}}.";
  // The entries are positional and fill reminder, first and second in that order, so swapping two
  // would give a level the wrong wording.
  return ReminderSettings{
      default_level(
          "sicher ist es Ihrer Aufmerksamkeit entgangen: Für unsere Rechnung Nr. "
          "{{rechnungsnummer}} vom {{rechnungsdatum}} konnten wir bis heute keinen "
          "Zahlungseingang feststellen. Offen ist noch ein Betrag von {{betrag}}.\n\nBitte "
          "überweisen Sie den Betrag bis zum {{zahlungsziel}} auf unser Konto (IBAN {{iban}}) und "
          "geben Sie als Verwendungszweck {{rechnungsnummer}} an."),
      default_level(first_body),
      default_level(second_body),
  };
}

// Works on a copy and leaves the object itself untouched. Problems of the three levels are
// gathered under paths such as "first.fee", so a caller gets them together; the trimmed copy is
// returned only when there are none.
std::expected<ReminderSettings, ValidationErrors> ReminderSettings::normalized() const {
  ReminderSettings out = *this;
  ValidationErrors errors;
  // The pointers lead into out, so trimming in the loop changes the copy that is returned.
  const std::pair<ReminderLevel, LevelSettings*> levels[] = {
      {ReminderLevel::Reminder, &out.reminder},
      {ReminderLevel::First, &out.first},
      {ReminderLevel::Second, &out.second}};
  for (auto [level, level_settings] : levels) {
    auto& settings = *level_settings;
    const std::string prefix(level.as_str());
    // Trimmed before the checks, so a text of blanks counts as missing and outer whitespace does
    // not count towards kMaxText.
    settings.text = record_text::trim(settings.text);
    if (settings.text.empty()) errors.add(prefix + ".text", "required");
    if (settings.fee < Money::from_cents(0)) errors.add(prefix + ".fee", "must_not_be_negative");
    if (settings.deadline_days < kMinDays || settings.deadline_days > kMaxDays) {
      errors.add(prefix + ".deadline_days", "out_of_range");
    }
    if (record_text::char_count(settings.text) > kMaxText) {
      errors.add_too_long(prefix + ".text", kMaxText);
    }
  }
  if (!errors.empty()) return std::unexpected(std::move(errors));
  return out;
}

// The reference points into this object and is valid only as long as the object lives.
const LevelSettings& ReminderSettings::of(ReminderLevel level) const {
  switch (level) {
    case ReminderLevel::Reminder:
      return reminder;
    case ReminderLevel::First:
      return first;
    case ReminderLevel::Second:
      break;
  }
  return second;
}

// Changes nothing, unlike normalized: the text is trimmed only to test for emptiness, and its
// length is measured with outer whitespace included.
Result<void> ReminderRequest::validate() const {
  ValidationErrors errors;
  if (record_text::trim(text).empty()) errors.add("text", "required");
  if (record_text::char_count(text) > kMaxText) errors.add_too_long("text", kMaxText);
  if (fee < Money::from_cents(0)) errors.add("fee", "must_not_be_negative");
  // The deadline has to be strictly later: with a reminder dated 2 May, a deadline of 2 May is
  // invalid and 3 May passes.
  if (deadline <= reminder_date) errors.add("deadline", "invalid");
  return std::move(errors).into_result();
}

// The id is new on each call, while organization and meta come from ctx. The data is taken over as
// given, with no check here.
PaymentReminder PaymentReminder::create(const OperationContext& ctx,
                                        const IssuedDocumentId& invoice_id,
                                        const std::optional<JobId>& job_id,
                                        const CaseDocumentId& case_document_id, ReminderData data) {
  return PaymentReminder{PaymentReminderId::new_id(),
                         ctx.organization_id,
                         invoice_id,
                         job_id,
                         case_document_id,
                         std::move(data),
                         RecordMeta::created(ctx)};
}

// Fills the tokens listed in kPlaceholders; other text in braces stays as written.
std::string render(std::string_view text, const TextValues& values) {
  // The order must match kPlaceholders, as entry i fills token i. The array takes its size from
  // there, so a placeholder added without a value here would leave a null pointer that the loop
  // dereferences.
  const std::array<const std::string*, kPlaceholders.size()> in_order = {
      &values.customer,       &values.invoice_number, &values.invoice_date, &values.due_date,
      &values.outstanding,    &values.fees,           &values.total,        &values.deadline,
      &values.account_holder, &values.iban,           &values.bic,          &values.bank_name,
      &values.company_name};
  std::string out(text);
  for (std::size_t i = 0; i < kPlaceholders.size(); ++i) {
    // One pass per token covers the whole text, so a placeholder used twice, such as
    // {{rechnungsnummer}} in the default texts, is filled in both places.
    replace_all(out, kPlaceholders[i].token, *in_order[i]);
  }
  return out;
}

std::string letter_title(ReminderLevel level, std::string_view invoice_number) {
  return fmt::format("{} {}", level.label(), invoice_number);
}

std::string letter_file_name(ReminderLevel level, std::string_view invoice_number,
                             const CalendarDate& reminder_date) {
  std::string label(level.label());
  // Turns "1. Mahnung" into "1-Mahnung"; "Zahlungserinnerung" has no ". " and stays as it is.
  replace_all(label, ". ", "-");
  return fmt::format("{} {} {}.pdf", label, invoice_number, reminder_date.to_string());
}

// Pads with zeros, so 5 March 2024 becomes "05.03.2024".
std::string date_text(const CalendarDate& date) {
  return fmt::format("{:02}.{:02}.{:04}", date.day(), date.month(), date.year());
}

// ---- JSON ---------------------------------------------------------------------

void to_json(Json& out, ReminderLevel level) {
  out = std::string(level.as_str());
}

void to_json(Json& out, const LevelSettings& s) {
  // Starting from an empty object drops whatever out held before. ordered_json keeps insertion
  // order, so the order of the assignments is the order in the output.
  out = Json::object();
  out["text"] = s.text;
  out["fee"] = s.fee;
  out["deadline_days"] = s.deadline_days;
}

void to_json(Json& out, const ReminderSettings& s) {
  out = Json::object();
  to_json(out["reminder"], s.reminder);
  to_json(out["first"], s.first);
  to_json(out["second"], s.second);
}

void to_json(Json& out, const ReminderRequest& r) {
  out = Json::object();
  out["invoice_id"] = r.invoice_id;
  to_json(out["level"], r.level);
  out["reminder_date"] = r.reminder_date;
  out["deadline"] = r.deadline;
  out["fee"] = r.fee;
  out["text"] = r.text;
}

void to_json(Json& out, const ReminderData& d) {
  out = Json::object();
  to_json(out["level"], d.level);
  out["reminder_date"] = d.reminder_date;
  out["deadline"] = d.deadline;
  out["invoice_number"] = d.invoice_number;
  out["invoice_date"] = d.invoice_date;
  // The key is written even when there is no due date; read_json takes it as optional.
  out["invoice_due_date"] = invoice::detail::or_null(d.invoice_due_date);
  out["recipient_name"] = d.recipient_name;
  out["invoice_gross"] = d.invoice_gross;
  out["paid"] = d.paid;
  out["outstanding"] = d.outstanding;
  out["previous_fees"] = d.previous_fees;
  out["fee"] = d.fee;
  out["total"] = d.total;
  out["text"] = d.text;
}

void to_json(Json& out, const PaymentReminder& r) {
  out = Json::object();
  out["id"] = r.id;
  out["organization_id"] = r.organization_id;
  out["invoice_id"] = r.invoice_id;
  out["job_id"] = invoice::detail::or_null(r.job_id);
  out["case_document_id"] = r.case_document_id;
  to_json(out["data"], r.data);
  // Puts the meta fields directly beside id rather than in a nested object; read_json reads them
  // back from the same level.
  record::write_fields(out, r.meta);
}

Result<void> read_json(const json::Node& in, ReminderLevel& out) {
  // Read into a local first, so out keeps its old level when read_enum fails.
  ReminderLevel::Value value = ReminderLevel::Reminder;
  BRV_TRY(json::read_enum(in, kLevels, value));
  out = value;
  return {};
}

Result<void> read_json(const json::Node& in, LevelSettings& out) {
  return json::ObjectReader(in, "LevelSettings")
      .required("text", out.text)
      .required("fee", out.fee)
      .required("deadline_days", out.deadline_days)
      .finish();
}

Result<void> read_json(const json::Node& in, ReminderSettings& out) {
  return json::ObjectReader(in, "ReminderSettings")
      .required("reminder", out.reminder)
      .required("first", out.first)
      .required("second", out.second)
      .finish();
}

Result<void> read_json(const json::Node& in, ReminderRequest& out) {
  return json::ObjectReader(in, "ReminderRequest")
      .required("invoice_id", out.invoice_id)
      .required("level", out.level)
      .required("reminder_date", out.reminder_date)
      .required("deadline", out.deadline)
      .required("fee", out.fee)
      .required("text", out.text)
      .finish();
}

Result<void> read_json(const json::Node& in, ReminderData& out) {
  return json::ObjectReader(in, "ReminderData")
      .required("level", out.level)
      .required("reminder_date", out.reminder_date)
      .required("deadline", out.deadline)
      .required("invoice_number", out.invoice_number)
      .required("invoice_date", out.invoice_date)
      .optional("invoice_due_date", out.invoice_due_date)
      .required("recipient_name", out.recipient_name)
      .required("invoice_gross", out.invoice_gross)
      .required("paid", out.paid)
      .required("outstanding", out.outstanding)
      .required("previous_fees", out.previous_fees)
      .required("fee", out.fee)
      .required("total", out.total)
      .required("text", out.text)
      .finish();
}

Result<void> read_json(const json::Node& in, PaymentReminder& out) {
  // Kept as a named variable because record::add_fields has to add the meta fields to this same
  // reader before finish is called.
  json::ObjectReader reader(in, "PaymentReminder");
  reader.required("id", out.id)
      .required("organization_id", out.organization_id)
      .required("invoice_id", out.invoice_id)
      .optional("job_id", out.job_id)
      .required("case_document_id", out.case_document_id)
      .required("data", out.data)
      .flatten();
  record::add_fields(reader, out.meta);
  return reader.finish();
}

}  // namespace brenvolta_core::reminder
