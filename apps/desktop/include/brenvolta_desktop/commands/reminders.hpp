#pragma once

// The commands of payment reminders: the reminder settings (read and saved
// as a versioned settings document), the reminders of an invoice with the
// level that comes next, the preview of a reminder letter and its issue,
// which renders the letter, stores its PDF and then records the reminder.
#include <brenvolta_core/reminder/reminder.hpp>
#include <brenvolta_desktop/dispatch/dispatcher.hpp>
#include <brenvolta_desktop/error.hpp>
#include <brenvolta_desktop/state.hpp>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <vector>

namespace brenvolta_desktop_lib::commands::reminders {

using brenvolta_core::PaymentReminder;
using brenvolta_core::ReminderData;
using brenvolta_core::ReminderLevel;
using brenvolta_core::ReminderRequest;
using brenvolta_core::ReminderSettings;

// invoice_reminders: {"reminders" oldest first, "next_level" or null}.
struct InvoiceReminders {
  std::vector<PaymentReminder> reminders;
  std::optional<ReminderLevel> next_level;
};
void to_json(nlohmann::ordered_json& out, const InvoiceReminders& value);

// get_reminder_settings: {"settings", "version" (null while none are
// stored), "defaults", "placeholders" as [placeholder, description] pairs}.
struct VersionedReminderSettings {
  ReminderSettings settings;
  std::optional<std::uint64_t> version;
};
void to_json(nlohmann::ordered_json& out, const VersionedReminderSettings& value);

// The invoice itself is not looked up: an unknown id answers no reminders
// and "reminder".
CommandResult<InvoiceReminders> invoice_reminders(state::AppState& state, std::string_view id);
CommandResult<VersionedReminderSettings> get_reminder_settings(state::AppState& state);
CommandResult<std::uint64_t> update_reminder_settings(state::AppState& state,
                                                      std::string_view op_id,
                                                      std::optional<std::uint64_t> expected_version,
                                                      const ReminderSettings& settings);
// The letter's content; nothing is stored.
CommandResult<ReminderData> preview_payment_reminder(state::AppState& state,
                                                     const ReminderRequest& request);
// Under one store lock: a reminder already issued under `op_id` is answered
// as it is; otherwise the letter is prepared, rendered and its PDF stored,
// then the reminder is issued from exactly that content ("reminder_stale"
// when the data changed in between). A PDF stored before a failed issue
// stays in the file store, unreferenced.
CommandResult<PaymentReminder> issue_payment_reminder(state::AppState& state,
                                                      std::string_view op_id,
                                                      const ReminderRequest& request);

// The command table's entries of these commands.
std::vector<dispatch::Command> command_entries();

}  // namespace brenvolta_desktop_lib::commands::reminders
