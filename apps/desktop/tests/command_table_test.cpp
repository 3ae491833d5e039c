/*
 * Compares the command table with a hand-kept list of names and modes, so that adding, dropping or
 * renaming a command, or moving it to the other mode, needs a matching change here. The list is
 * first checked against its own totals. Then the table is copied into a map, noting repeated
 * names, and the two maps are compared in both directions. Differences are gathered into lists
 * first, so one run reports them together.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <brenvolta_desktop/commands/table.hpp>
#include <map>
#include <ranges>
#include <string>
#include <vector>

namespace {

using brenvolta_desktop_lib::dispatch::Mode;

// Short names for the two modes keep the long list below readable, one command to a line.
constexpr Mode sync = Mode::sync;
constexpr Mode async = Mode::async;

// The one hundred commands the page may call, each with the way it runs: the fourteen that
// wait on a dialog, the mail server or the update service run on the runtime.
const std::map<std::string, Mode>& expected_commands() {
  // Built on the first call and kept for the life of the process, so the returned reference stays
  // valid. A name written twice here would be dropped silently by the map; the size check in the
  // test brings that to light.
  static const std::map<std::string, Mode> commands = {
      {"app_status", sync},
      {"initialize_workspace", sync},
      {"dashboard", sync},
      {"statistics", sync},
      {"statistics_report", async},
      {"list_customers", sync},
      {"get_customer", sync},
      {"create_customer", sync},
      {"update_customer", sync},
      {"set_customer_archived", sync},
      {"list_vehicles", sync},
      {"get_vehicle", sync},
      {"create_vehicle", sync},
      {"update_vehicle", sync},
      {"set_vehicle_archived", sync},
      {"list_employees", sync},
      {"create_employee", sync},
      {"update_employee", sync},
      {"set_employee_archived", sync},
      {"list_jobs", sync},
      {"get_job", sync},
      {"calendar_jobs", sync},
      {"create_job", sync},
      {"update_job_details", sync},
      {"change_job_status", sync},
      {"audit_trail", sync},
      {"create_backup", async},
      {"choose_backup_for_restore", async},
      {"confirm_restore", sync},
      {"cancel_restore", sync},
      {"recover_restore", sync},
      {"export_all_data", async},
      {"update_status", sync},
      {"check_for_update", async},
      {"install_update", async},
      {"open_log_folder", sync},
      {"log_frontend_error", sync},
      {"open_third_party_notices", sync},
      {"get_case", sync},
      {"preview_calculation", sync},
      {"save_calculation", sync},
      {"create_draft_from_calculation", sync},
      {"get_pdr_settings", sync},
      {"update_pdr_settings", sync},
      {"get_work_catalog", sync},
      {"update_work_catalog", sync},
      {"install_starter_catalog", sync},
      {"list_photos", sync},
      {"import_photos", async},
      {"photo_thumbnail", sync},
      {"photo_image", sync},
      {"update_photo", sync},
      {"set_photo_archived", sync},
      {"save_photo", async},
      {"list_case_documents", sync},
      {"generate_case_document", sync},
      {"issued_document_pdf", sync},
      {"upload_case_document", async},
      {"open_case_document", sync},
      {"save_case_document", async},
      {"set_case_document_archived", sync},
      {"get_document_settings", sync},
      {"update_document_settings", sync},
      {"choose_logo", async},
      {"stored_image", sync},
      {"get_invoicing_config", sync},
      {"update_invoicing_config", sync},
      {"get_line_templates", sync},
      {"update_line_templates", sync},
      {"list_drafts", sync},
      {"get_draft", sync},
      {"create_draft", sync},
      {"update_draft", sync},
      {"discard_draft", sync},
      {"preview_draft", sync},
      {"issue_invoice", sync},
      {"list_documents", sync},
      {"get_document", sync},
      {"cancel_invoice", sync},
      {"copy_document_to_draft", sync},
      {"record_payment", sync},
      {"reverse_payment", sync},
      {"get_reminder_settings", sync},
      {"update_reminder_settings", sync},
      {"invoice_reminders", sync},
      {"preview_payment_reminder", sync},
      {"issue_payment_reminder", sync},
      {"get_email_setup", sync},
      {"update_email_settings", sync},
      {"update_email_templates", sync},
      {"send_test_email", async},
      {"prepare_email", sync},
      {"send_email", async},
      {"list_sent_emails", sync},
      {"preview_export", sync},
      {"execute_export", sync},
      {"export_history", sync},
      {"save_export", async},
      {"get_account_mapping", sync},
      {"update_account_mapping", sync},
  };
  return commands;
}

TEST(CommandTable, HoldsExactlyTheHundredCommandsEachInItsMode) {
  const auto& expected = expected_commands();
  // Checks the list before it serves as the measure. With one name entered twice the map would
  // hold 99 entries and the test would stop here.
  ASSERT_EQ(expected.size(), 100u);
  // The views::values part passes on just the modes, so this counts the asynchronous entries.
  // Changing a command's mode on purpose means changing this total too.
  ASSERT_EQ(std::ranges::count(expected | std::views::values, async), 14);

  std::map<std::string, Mode> table;
  std::vector<std::string> repeated;
  for (const auto& command : brenvolta_desktop_lib::command_table()) {
    // The emplace call leaves an existing entry alone and reports false, so the first mode listed
    // counts and the second listing ends up in `repeated`. Copying straight into a map would hide
    // the duplicate.
    if (!table.emplace(command.name, command.mode).second) repeated.push_back(command.name);
  }
  EXPECT_TRUE(repeated.empty()) << "listed twice: " << testing::PrintToString(repeated);

  // A renamed command shows up twice: its new name as unknown and its old one as missing.
  std::vector<std::string> unknown, missing, wrong_mode;
  for (const auto& [name, mode] : table) {
    const auto want = expected.find(name);
    // A name that is not expected has no mode to compare, so the mode is looked at only when the
    // lookup succeeded.
    if (want == expected.end()) {
      unknown.push_back(name);
    } else if (want->second != mode) {
      wrong_mode.push_back(name);
    }
  }
  // The loop above starts from the table and cannot notice what the table lacks; this one goes the
  // other way.
  for (const auto& [name, mode] : expected) {
    if (!table.contains(name)) missing.push_back(name);
  }
  // These are EXPECT checks, so a failure in one list does not keep the others from being printed.
  EXPECT_TRUE(unknown.empty()) << "not one of the hundred: " << testing::PrintToString(unknown);
  EXPECT_TRUE(missing.empty()) << "missing: " << testing::PrintToString(missing);
  EXPECT_TRUE(wrong_mode.empty()) << "in the other mode: " << testing::PrintToString(wrong_mode);
}

}  // namespace
