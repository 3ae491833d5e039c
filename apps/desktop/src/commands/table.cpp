/*
 * Builds the list that ties command names from the frontend to the functions that carry them out.
 * An entry holds a name, a mode and a handler; the handler reads its arguments from the Call by
 * camelCase name, passes them on with the state or the platform, and turns the result into an
 * Answer. Handlers hold no logic of their own: checks on content and access to the store happen in
 * the called functions. The groups defined here are joined in command_table with those that the
 * invoicing, photos, documents, reminders and email modules supply.
 */
#include <brenvolta_desktop/commands/cases.hpp>
#include <brenvolta_desktop/commands/data.hpp>
#include <brenvolta_desktop/commands/documents.hpp>
#include <brenvolta_desktop/commands/email.hpp>
#include <brenvolta_desktop/commands/invoicing.hpp>
#include <brenvolta_desktop/commands/photos.hpp>
#include <brenvolta_desktop/commands/records.hpp>
#include <brenvolta_desktop/commands/reminders.hpp>
#include <brenvolta_desktop/commands/system.hpp>
#include <brenvolta_desktop/commands/table.hpp>
#include <brenvolta_desktop/commands/workspace.hpp>
#include <brenvolta_desktop/dispatch/encode.hpp>

namespace brenvolta_desktop_lib {

namespace {

using dispatch::Answer;
using dispatch::Call;
using dispatch::Mode;

// Commands for the workspace as a whole. app_status goes through value_answer because it returns a
// plain AppStatus: a store that cannot be opened is described inside that value, not as a failed
// command. The others return a CommandResult and go through answer.
std::vector<dispatch::Command> workspace_commands() {
  namespace workspace = commands::workspace;
  return {
      {"app_status", Mode::sync,
       [](Call& call) { return dispatch::value_answer(workspace::app_status(call.state())); }},
      {"initialize_workspace", Mode::sync,
       [](Call& call) {
         // BRV_ARG leaves the handler when an argument cannot be read, so the command does not
         // start on partial input. The members inside InitInput are snake_case, such as
         // organization_name, although the argument names in this table are camelCase.
         auto input = BRV_ARG(call.required<workspace::InitInput>("input"));
         return dispatch::answer(workspace::initialize_workspace(call.state(), input));
       }},
      {"recover_restore", Mode::sync,
       [](Call& call) { return dispatch::answer(workspace::recover_restore(call.state())); }},
      {"dashboard", Mode::sync,
       [](Call& call) { return dispatch::answer(workspace::dashboard(call.state())); }},
      {"statistics", Mode::sync,
       [](Call& call) {
         // The dates stay text here and are parsed in compute_statistics, so a malformed date or a
         // reversed period is reported by the command and not as an argument error.
         auto from = BRV_ARG(call.required<std::string>("from"));
         auto to = BRV_ARG(call.required<std::string>("to"));
         return dispatch::answer(workspace::statistics(call.state(), from, to));
       }},
  };
}

// Customers, vehicles, employees and jobs follow one pattern. Reading commands take an id or
// filters; creating takes opId and data; changing an existing record takes opId, id and version as
// well. A new changing command in this group should keep that shape, since the frontend has to
// send these names exactly.
std::vector<dispatch::Command> record_commands() {
  namespace records = commands::records;
  using brenvolta_core::CustomerData;
  using brenvolta_core::EmployeeData;
  using brenvolta_core::JobData;
  using brenvolta_core::JobStatus;
  using brenvolta_core::VehicleData;
  using std::optional;
  using std::string;
  using std::uint64_t;
  return {
      {"list_customers", Mode::sync,
       [](Call& call) {
         // A search may be left out, while includeArchived must be sent, so the caller has to
         // decide openly whether archived customers belong in the list.
         auto search = BRV_ARG(call.optional<string>("search"));
         auto include_archived = BRV_ARG(call.required<bool>("includeArchived"));
         return dispatch::answer(records::list_customers(call.state(), search, include_archived));
       }},
      {"get_customer", Mode::sync,
       [](Call& call) {
         auto id = BRV_ARG(call.required<string>("id"));
         return dispatch::answer(records::get_customer(call.state(), id));
       }},
      {"create_customer", Mode::sync,
       [](Call& call) {
         // opId comes from the caller and is handed on as it is; no handler in this table makes
         // one up. Creating sends neither id nor version, since there is no record yet to name.
         auto op_id = BRV_ARG(call.required<string>("opId"));
         auto data = BRV_ARG(call.required<CustomerData>("data"));
         return dispatch::answer(records::create_customer(call.state(), op_id, data));
       }},
      {"update_customer", Mode::sync,
       [](Call& call) {
         auto op_id = BRV_ARG(call.required<string>("opId"));
         auto id = BRV_ARG(call.required<string>("id"));
         // The version is required, so a caller must have read the customer before changing it.
         // The handler only passes it on and compares nothing itself.
         auto version = BRV_ARG(call.required<uint64_t>("version"));
         auto data = BRV_ARG(call.required<CustomerData>("data"));
         return dispatch::answer(records::update_customer(call.state(), op_id, id, version, data));
       }},
      {"set_customer_archived", Mode::sync,
       [](Call& call) {
         auto op_id = BRV_ARG(call.required<string>("opId"));
         auto id = BRV_ARG(call.required<string>("id"));
         auto version = BRV_ARG(call.required<uint64_t>("version"));
         // The flag carries the wanted state, so one command serves both directions: true archives
         // the customer and false brings it back.
         auto archived = BRV_ARG(call.required<bool>("archived"));
         return dispatch::answer(
             records::set_customer_archived(call.state(), op_id, id, version, archived));
       }},
      {"list_vehicles", Mode::sync,
       [](Call& call) {
         // Both filters are optional and independent: a call may send either, both or none. Unlike
         // the customer and employee lists, this one takes no includeArchived argument.
         auto customer_id = BRV_ARG(call.optional<string>("customerId"));
         auto search = BRV_ARG(call.optional<string>("search"));
         return dispatch::answer(records::list_vehicles(call.state(), customer_id, search));
       }},
      {"get_vehicle", Mode::sync,
       [](Call& call) {
         auto id = BRV_ARG(call.required<string>("id"));
         return dispatch::answer(records::get_vehicle(call.state(), id));
       }},
      {"create_vehicle", Mode::sync,
       [](Call& call) {
         auto op_id = BRV_ARG(call.required<string>("opId"));
         // The whole VehicleData object is read at once, so an unreadable member fails the command
         // before anything is created.
         auto data = BRV_ARG(call.required<VehicleData>("data"));
         return dispatch::answer(records::create_vehicle(call.state(), op_id, data));
       }},
      {"update_vehicle", Mode::sync,
       [](Call& call) {
         auto op_id = BRV_ARG(call.required<string>("opId"));
         auto id = BRV_ARG(call.required<string>("id"));
         // Same contract as update_customer: id and version name the record being changed, and
         // data brings its new content.
         auto version = BRV_ARG(call.required<uint64_t>("version"));
         auto data = BRV_ARG(call.required<VehicleData>("data"));
         return dispatch::answer(records::update_vehicle(call.state(), op_id, id, version, data));
       }},
      {"set_vehicle_archived", Mode::sync,
       [](Call& call) {
         auto op_id = BRV_ARG(call.required<string>("opId"));
         auto id = BRV_ARG(call.required<string>("id"));
         auto version = BRV_ARG(call.required<uint64_t>("version"));
         // Works like the flag of set_customer_archived, here for a vehicle.
         auto archived = BRV_ARG(call.required<bool>("archived"));
         return dispatch::answer(
             records::set_vehicle_archived(call.state(), op_id, id, version, archived));
       }},
      {"list_employees", Mode::sync,
       [](Call& call) {
         auto search = BRV_ARG(call.optional<string>("search"));
         // Required for the same reason as in list_customers: leaving it out is an error, not a
         // silent default.
         auto include_archived = BRV_ARG(call.required<bool>("includeArchived"));
         return dispatch::answer(records::list_employees(call.state(), search, include_archived));
       }},
      {"create_employee", Mode::sync,
       [](Call& call) {
         auto op_id = BRV_ARG(call.required<string>("opId"));
         auto data = BRV_ARG(call.required<EmployeeData>("data"));
         return dispatch::answer(records::create_employee(call.state(), op_id, data));
       }},
      {"update_employee", Mode::sync,
       [](Call& call) {
         auto op_id = BRV_ARG(call.required<string>("opId"));
         auto id = BRV_ARG(call.required<string>("id"));
         auto version = BRV_ARG(call.required<uint64_t>("version"));
         // Employees have list, create, update and archive commands but no command in this group
         // that reads a single one, so the frontend takes the data to edit from the list.
         auto data = BRV_ARG(call.required<EmployeeData>("data"));
         return dispatch::answer(records::update_employee(call.state(), op_id, id, version, data));
       }},
      {"set_employee_archived", Mode::sync,
       [](Call& call) {
         auto op_id = BRV_ARG(call.required<string>("opId"));
         auto id = BRV_ARG(call.required<string>("id"));
         auto version = BRV_ARG(call.required<uint64_t>("version"));
         auto archived = BRV_ARG(call.required<bool>("archived"));
         return dispatch::answer(
             records::set_employee_archived(call.state(), op_id, id, version, archived));
       }},
      {"list_jobs", Mode::sync,
       [](Call& call) {
         // Read directly as a JobStatus, so a value that is no known status ends the handler here.
         // Without the argument the list is not narrowed by status.
         auto status = BRV_ARG(call.optional<JobStatus>("status"));
         return dispatch::answer(records::list_jobs(call.state(), status));
       }},
      {"get_job", Mode::sync,
       [](Call& call) {
         auto id = BRV_ARG(call.required<string>("id"));
         return dispatch::answer(records::get_job(call.state(), id));
       }},
      {"calendar_jobs", Mode::sync,
       [](Call& call) {
         // The two ends of the calendar range are passed on as text; this handler neither parses
         // them nor checks their order.
         auto from = BRV_ARG(call.required<string>("from"));
         auto to = BRV_ARG(call.required<string>("to"));
         return dispatch::answer(records::calendar_jobs(call.state(), from, to));
       }},
      {"create_job", Mode::sync,
       [](Call& call) {
         auto op_id = BRV_ARG(call.required<string>("opId"));
         // JobData serves both create_job and update_job_details, so a change to that type affects
         // what the frontend must send to both.
         auto data = BRV_ARG(call.required<JobData>("data"));
         return dispatch::answer(records::create_job(call.state(), op_id, data));
       }},
      {"update_job_details", Mode::sync,
       [](Call& call) {
         auto op_id = BRV_ARG(call.required<string>("opId"));
         auto id = BRV_ARG(call.required<string>("id"));
         auto version = BRV_ARG(call.required<uint64_t>("version"));
         // Replaces the details only through this command; moving a job to another status is a
         // separate command, change_job_status, with its own arguments.
         auto data = BRV_ARG(call.required<JobData>("data"));
         return dispatch::answer(
             records::update_job_details(call.state(), op_id, id, version, data));
       }},
      {"change_job_status", Mode::sync,
       [](Call& call) {
         auto op_id = BRV_ARG(call.required<string>("opId"));
         auto id = BRV_ARG(call.required<string>("id"));
         auto version = BRV_ARG(call.required<uint64_t>("version"));
         // Names the status to move to, not the current one. Whether the move is allowed is not
         // decided in this handler.
         auto to = BRV_ARG(call.required<JobStatus>("to"));
         return dispatch::answer(records::change_job_status(call.state(), op_id, id, version, to));
       }},
      {"audit_trail", Mode::sync,
       [](Call& call) {
         // The type is plain text here, so an unknown type is not caught while reading the
         // arguments, unlike an unknown job status.
         auto entity_type = BRV_ARG(call.required<string>("entityType"));
         auto entity_id = BRV_ARG(call.required<string>("entityId"));
         return dispatch::answer(records::audit_trail(call.state(), entity_type, entity_id));
       }},
  };
}

// Commands for the calculation of a job, its settings and its work catalog. The changing ones take
// opId first, and the saving ones take an optional expectedVersion where the record commands
// demand a version.
std::vector<dispatch::Command> case_commands() {
  namespace cases = commands::cases;
  using brenvolta_core::pdr::CalculationData;
  using brenvolta_core::pdr::PdrSettings;
  using brenvolta_core::pdr::WorkCatalog;
  using std::string;
  using std::uint64_t;
  return {
      {"get_case", Mode::sync,
       [](Call& call) {
         auto id = BRV_ARG(call.required<string>("id"));
         return dispatch::answer(cases::get_case(call.state(), id));
       }},
      {"preview_calculation", Mode::sync,
       [](Call& call) {
         // The only command in this group that gets no state: the result depends on the sent data
         // alone, so it can be called on each edit without touching the store or needing an opId.
         auto data = BRV_ARG(call.required<CalculationData>("data"));
         return dispatch::answer(cases::preview_calculation(data));
       }},
      {"save_calculation", Mode::sync,
       [](Call& call) {
         auto op_id = BRV_ARG(call.required<string>("opId"));
         auto job_id = BRV_ARG(call.required<string>("jobId"));
         // Optional because a job may have no saved calculation yet and then there is no version
         // to name. Sending 3 passes on 3; leaving it out passes on an empty optional, which is
         // not the same as 0.
         auto expected = BRV_ARG(call.optional<uint64_t>("expectedVersion"));
         auto data = BRV_ARG(call.required<CalculationData>("data"));
         return dispatch::answer(
             cases::save_calculation(call.state(), op_id, job_id, expected, data));
       }},
      {"create_draft_from_calculation", Mode::sync,
       [](Call& call) {
         auto op_id = BRV_ARG(call.required<string>("opId"));
         auto job_id = BRV_ARG(call.required<string>("jobId"));
         // The draft is made from the job's calculation, so the caller sends only the job and the
         // tax code, no amounts.
         auto tax_code = BRV_ARG(call.required<string>("taxCode"));
         return dispatch::answer(
             cases::create_draft_from_calculation(call.state(), op_id, job_id, tax_code));
       }},
      {"get_pdr_settings", Mode::sync,
       [](Call& call) { return dispatch::answer(cases::get_pdr_settings(call.state())); }},
      {"update_pdr_settings", Mode::sync,
       [](Call& call) {
         auto op_id = BRV_ARG(call.required<string>("opId"));
         auto expected = BRV_ARG(call.optional<uint64_t>("expectedVersion"));
         // The caller sends a complete PdrSettings object and not just the changed members, so it
         // should start from what get_pdr_settings returned.
         auto settings = BRV_ARG(call.required<PdrSettings>("settings"));
         return dispatch::answer(
             cases::update_pdr_settings(call.state(), op_id, expected, settings));
       }},
      {"get_work_catalog", Mode::sync,
       [](Call& call) { return dispatch::answer(cases::get_work_catalog(call.state())); }},
      {"update_work_catalog", Mode::sync,
       [](Call& call) {
         auto op_id = BRV_ARG(call.required<string>("opId"));
         auto expected = BRV_ARG(call.optional<uint64_t>("expectedVersion"));
         // As with the settings, the complete catalog is sent, not a single entry of it.
         auto catalog = BRV_ARG(call.required<WorkCatalog>("catalog"));
         return dispatch::answer(
             cases::update_work_catalog(call.state(), op_id, expected, catalog));
       }},
      {"install_starter_catalog", Mode::sync,
       [](Call& call) {
         // Takes nothing but the opId: the content of the starter catalog is not supplied by the
         // caller.
         auto op_id = BRV_ARG(call.required<string>("opId"));
         return dispatch::answer(cases::install_starter_catalog(call.state(), op_id));
       }},
  };
}

// Backup, restore, export and account mapping. In this group the commands that get the platform
// app are async, and those that work on the state alone are sync; a new command that uses the app
// belongs with the async ones.
std::vector<dispatch::Command> data_commands() {
  namespace data = commands::data;
  using brenvolta_core::accounting::AccountMapping;
  using brenvolta_core::accounting::ExportRequest;
  return {
      {"create_backup", Mode::async,
       [](Call& call) { return dispatch::answer(data::create_backup(call.app(), call.state())); }},
      {"choose_backup_for_restore", Mode::async,
       [](Call& call) {
         // Restoring takes two calls. This one picks the backup, and confirm_restore or
         // cancel_restore then settles it. Neither of those takes an argument that names a backup,
         // so the choice has to be kept in the state between the calls.
         return dispatch::answer(data::choose_backup_for_restore(call.app(), call.state()));
       }},
      {"confirm_restore", Mode::sync,
       [](Call& call) { return dispatch::answer(data::confirm_restore(call.state())); }},
      {"cancel_restore", Mode::sync,
       [](Call& call) {
         // Cancelling has no result to hand over, so the frontend gets null.
         data::cancel_restore(call.state());
         return Answer::null();
       }},
      {"export_all_data", Mode::async,
       [](Call& call) {
         return dispatch::answer(data::export_all_data(call.app(), call.state()));
       }},
      {"preview_export", Mode::sync,
       [](Call& call) {
         // Preview and execution take the same ExportRequest, so a previewed request can be sent
         // on unchanged. Only execute_export needs an opId.
         auto request = BRV_ARG(call.required<ExportRequest>("request"));
         return dispatch::answer(data::preview_export(call.state(), request));
       }},
      {"execute_export", Mode::sync,
       [](Call& call) {
         auto op_id = BRV_ARG(call.required<std::string>("opId"));
         auto request = BRV_ARG(call.required<ExportRequest>("request"));
         return dispatch::answer(data::execute_export(call.state(), op_id, request));
       }},
      {"export_history", Mode::sync,
       [](Call& call) { return dispatch::answer(data::export_history(call.state())); }},
      {"save_export", Mode::async,
       [](Call& call) {
         // Saving refers to an export by id and takes no ExportRequest, so the file can be saved
         // again later without repeating the request.
         auto id = BRV_ARG(call.required<std::string>("id"));
         return dispatch::answer(data::save_export(call.app(), call.state(), id));
       }},
      {"get_account_mapping", Mode::sync,
       [](Call& call) { return dispatch::answer(data::get_account_mapping(call.state())); }},
      {"update_account_mapping", Mode::sync,
       [](Call& call) {
         auto op_id = BRV_ARG(call.required<std::string>("opId"));
         // Optional for the same reason as in save_calculation: a mapping may not have been stored
         // yet.
         auto expected = BRV_ARG(call.optional<std::uint64_t>("expectedVersion"));
         auto mapping = BRV_ARG(call.required<AccountMapping>("mapping"));
         return dispatch::answer(
             data::update_account_mapping(call.state(), op_id, expected, mapping));
       }},
  };
}

// Commands about the program itself. The two that talk to the update service are async, are marked
// Waits::on_network and receive the stop token; these three belong together, since a network wait
// without the token could not be ended from outside.
std::vector<dispatch::Command> system_commands() {
  namespace system = commands::system;
  return {
      {"update_status", Mode::sync,
       [](Call& call) { return dispatch::value_answer(system::update_status(call.app())); }},
      {"check_for_update", Mode::async,
       [](Call& call) {
         // The token reaches updater::check, so a running check can be told to stop.
         return dispatch::answer(system::check_for_update(call.app(), call.stop_token()));
       },
       dispatch::Waits::on_network},
      {"install_update", Mode::async,
       [](Call& call) {
         // Needs the state besides the app because the installation backs up the store, closes it
         // and reopens it on failure.
         return dispatch::answer(
             system::install_update(call.app(), call.state(), call.stop_token()));
       },
       dispatch::Waits::on_network},
      {"open_log_folder", Mode::sync,
       [](Call& call) { return dispatch::answer(system::open_log_folder(call.app())); }},
      {"log_frontend_error", Mode::sync,
       [](Call& call) {
         auto message = BRV_ARG(call.required<std::string>("message"));
         // Logging returns nothing, so the answer is null. The message is shortened inside the
         // function, so the handler passes it whole.
         system::log_frontend_error(message);
         return Answer::null();
       }},
      {"open_third_party_notices", Mode::sync,
       [](Call& call) { return dispatch::answer(system::open_third_party_notices(call.app())); }},
  };
}

}  // namespace

// Joins the groups in the order listed, keeping the order inside each group. Duplicate names are
// not looked for here, so a new command needs a name that no other group uses.
std::vector<dispatch::Command> command_table() {
  std::vector<dispatch::Command> table;
  // The elements of an initializer list are const, so part is taken by value: moving out of the
  // copy works, while moving through a reference would silently copy each command.
  for (auto part : {workspace_commands(), record_commands(), case_commands(),
                    commands::invoicing::command_entries(), commands::photos::command_entries(),
                    commands::documents::command_entries(), commands::reminders::command_entries(),
                    data_commands(), commands::email::command_entries(), system_commands()}) {
    for (auto& command : part) table.push_back(std::move(command));
  }
  return table;
}

}  // namespace brenvolta_desktop_lib
