#pragma once

// Payment reminders: the three levels an overdue invoice is followed up
// with, the settings each level offers (letter text, fee, deadline), the
// page's request for one reminder, the printed content of a letter and the
// stored record of an issued one, with the filling of a letter text.
#include <array>
#include <brenvolta_core/ids.hpp>
#include <brenvolta_core/json_node.hpp>
#include <brenvolta_core/money.hpp>
#include <brenvolta_core/record.hpp>
#include <brenvolta_core/result.hpp>
#include <brenvolta_core/time.hpp>
#include <brenvolta_core/validation.hpp>
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace brenvolta_core::reminder {

// The level of a reminder, in the order of issuing and of comparison:
// "reminder" (Zahlungserinnerung) < "first" (1. Mahnung) < "second"
// (2. Mahnung).
class ReminderLevel {
 public:
  enum Value : std::uint8_t { Reminder, First, Second };

  constexpr ReminderLevel(Value value = Reminder) : value_(value) {}
  constexpr operator Value() const { return value_; }

  // Exact match of the JSON text; none otherwise.
  static std::optional<ReminderLevel> parse(std::string_view text);
  std::string_view as_str() const;
  // "Zahlungserinnerung", "1. Mahnung", "2. Mahnung".
  std::string_view label() const;
  // The level after this one; none after "second".
  std::optional<ReminderLevel> next() const;

 private:
  Value value_;
};

// What the settings offer for one level.
struct LevelSettings {
  std::string text;                 // the letter text with placeholders
  Money fee;                        // cents
  std::uint16_t deadline_days = 7;  // days from the reminder date to the deadline

  friend bool operator==(const LevelSettings&, const LevelSettings&) = default;
};

inline constexpr std::string_view kReminderSettingsKey = "reminders.settings";

// The settings document "reminders.settings".
struct ReminderSettings {
  LevelSettings reminder;
  LevelSettings first;
  LevelSettings second;

  // Used while nothing is stored: fee 0 and 7 days on every level, and the
  // German standard letters.
  static ReminderSettings defaults();

  // Per level, in level order, all errors collected: the text trimmed and
  // not empty ("<level>.text" "required"), the fee not negative
  // ("<level>.fee" "must_not_be_negative"), the days within 1 to 90
  // ("<level>.deadline_days" "out_of_range"), the trimmed text at most 8000
  // characters ("<level>.text" "too_long"). Gives the settings with trimmed
  // texts.
  std::expected<ReminderSettings, ValidationErrors> normalized() const;

  const LevelSettings& of(ReminderLevel level) const;

  friend bool operator==(const ReminderSettings&, const ReminderSettings&) = default;
};

// The page's request to preview or issue one reminder.
struct ReminderRequest {
  IssuedDocumentId invoice_id;
  ReminderLevel level;
  CalendarDate reminder_date;
  CalendarDate deadline;
  Money fee;
  std::string text;

  // Errors in this order: "text" "required" (blank), "text" "too_long"
  // (above 8000 characters as sent), "fee" "must_not_be_negative",
  // "deadline" "invalid" (not after the reminder date).
  Result<void> validate() const;

  friend bool operator==(const ReminderRequest&, const ReminderRequest&) = default;
};

// The printed content of one reminder letter. Invariants of a prepared one:
// outstanding > 0, deadline after reminder_date, reminder_date after the
// due date (or the issue date without one), total = outstanding +
// previous_fees + fee.
struct ReminderData {
  ReminderLevel level;
  CalendarDate reminder_date;
  CalendarDate deadline;
  std::string invoice_number;
  CalendarDate invoice_date;
  std::optional<CalendarDate> invoice_due_date;
  std::string recipient_name;
  Money invoice_gross;
  Money paid;           // payments with reversals counted negative
  Money outstanding;    // invoice_gross - paid
  Money previous_fees;  // the fees of the reminders already issued
  Money fee;
  Money total;
  std::string text;  // the filled letter text

  friend bool operator==(const ReminderData&, const ReminderData&) = default;
};

// An issued reminder letter; written once, never changed.
struct PaymentReminder {
  PaymentReminderId id;
  OrganizationId organization_id;
  IssuedDocumentId invoice_id;
  std::optional<JobId> job_id;
  CaseDocumentId case_document_id;  // the letter's PDF
  ReminderData data;
  RecordMeta meta;

  // A new record of the context (fresh id, version 1).
  static PaymentReminder create(const OperationContext& ctx, const IssuedDocumentId& invoice_id,
                                const std::optional<JobId>& job_id,
                                const CaseDocumentId& case_document_id, ReminderData data);

  friend bool operator==(const PaymentReminder&, const PaymentReminder&) = default;
};

// The placeholders of a letter text in the order they are filled, with the
// description the settings page shows.
struct Placeholder {
  std::string_view token;
  std::string_view description;
};
inline constexpr std::array<Placeholder, 13> kPlaceholders = {{
    {"{{kunde}}", "Name des Kunden"},
    {"{{rechnungsnummer}}", "Rechnungsnummer"},
    {"{{rechnungsdatum}}", "Rechnungsdatum"},
    {"{{faelligkeitsdatum}}", "Ursprüngliche Fälligkeit"},
    {"{{betrag}}", "Offener Rechnungsbetrag"},
    {"{{gebuehren}}", "Mahngebühren (alle Stufen)"},
    {"{{gesamtbetrag}}", "Offener Betrag inkl. Gebühren"},
    {"{{zahlungsziel}}", "Neues Zahlungsziel"},
    {"{{kontoinhaber}}", "Kontoinhaber"},
    {"{{iban}}", "IBAN"},
    {"{{bic}}", "BIC"},
    {"{{bankname}}", "Bankname"},
    {"{{firmenname}}", "Ihr Firmenname"},
}};

// The texts that replace the placeholders, one per entry of kPlaceholders
// in that order; empty for what does not exist.
struct TextValues {
  std::string customer;
  std::string invoice_number;
  std::string invoice_date;
  std::string due_date;
  std::string outstanding;
  std::string fees;
  std::string total;
  std::string deadline;
  std::string account_holder;
  std::string iban;
  std::string bic;
  std::string bank_name;
  std::string company_name;
};

// Replaces every occurrence of each placeholder by its value, one
// placeholder after the other over the whole text in the order of
// kPlaceholders: a value holding a later placeholder is replaced again by
// that one. Other texts in double braces stay as they are.
std::string render(std::string_view text, const TextValues& values);

// The title of a letter's case document: "<label> <invoice number>".
std::string letter_title(ReminderLevel level, std::string_view invoice_number);
// Its file name: the label with every ". " as "-", the invoice number and
// the reminder date, blank-separated, then ".pdf" ("1-Mahnung RE-1
// 2025-03-14.pdf").
std::string letter_file_name(ReminderLevel level, std::string_view invoice_number,
                             const CalendarDate& reminder_date);

// "%d.%m.%Y", the date form of letter texts.
std::string date_text(const CalendarDate& date);

// JSON: levels are their texts; LevelSettings {"text", "fee",
// "deadline_days"}, ReminderSettings {"reminder", "first", "second"},
// ReminderRequest and ReminderData objects of their fields in declaration
// order (invoice_due_date written as null when absent, optional when read),
// PaymentReminder {"id", "organization_id", "invoice_id", "job_id",
// "case_document_id", "data", then the RecordMeta keys}. All but
// PaymentReminder also read from arrays of their values; unknown keys are
// skipped.
void to_json(nlohmann::ordered_json& out, ReminderLevel level);
void to_json(nlohmann::ordered_json& out, const LevelSettings& settings);
void to_json(nlohmann::ordered_json& out, const ReminderSettings& settings);
void to_json(nlohmann::ordered_json& out, const ReminderRequest& request);
void to_json(nlohmann::ordered_json& out, const ReminderData& data);
void to_json(nlohmann::ordered_json& out, const PaymentReminder& reminder);
Result<void> read_json(const json::Node& in, ReminderLevel& out);
Result<void> read_json(const json::Node& in, LevelSettings& out);
Result<void> read_json(const json::Node& in, ReminderSettings& out);
Result<void> read_json(const json::Node& in, ReminderRequest& out);
Result<void> read_json(const json::Node& in, ReminderData& out);
Result<void> read_json(const json::Node& in, PaymentReminder& out);

}  // namespace brenvolta_core::reminder

namespace brenvolta_core {
using reminder::LevelSettings;
using reminder::PaymentReminder;
using reminder::ReminderData;
using reminder::ReminderLevel;
using reminder::ReminderRequest;
using reminder::ReminderSettings;
}  // namespace brenvolta_core
