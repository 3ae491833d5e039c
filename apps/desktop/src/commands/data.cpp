#include <fcntl.h>
#include <unistd.h>

#include <brenvolta_core/json.hpp>
#include <brenvolta_desktop/commands/data.hpp>
#include <brenvolta_desktop/text.hpp>
#include <brenvolta_store/restore.hpp>
#include <cerrno>
#include <ctime>
#include <system_error>

namespace brenvolta_desktop_lib::commands::data {

namespace {

using brenvolta_store::Store;

// A chosen folder as a path; none when the dialog was cancelled.
CommandResult<std::optional<std::filesystem::path>> ask_folder(platform::Platform& app,
                                                               std::string title) {
  const auto chosen = app.pick_folder({std::move(title), std::nullopt, std::nullopt});
  if (!chosen) return std::optional<std::filesystem::path>();
  auto path = platform::location_path(*chosen);
  if (!path) return fail(CommandError::make("io", "invalid_path", std::move(path).error()));
  return std::optional<std::filesystem::path>(std::move(*path));
}

CommandError write_failed(int error) {
  return CommandError::make("io", "write_failed", std::system_category().message(error));
}

// Creates or replaces the file at `path` with `bytes`, owner-only.
CommandResult<void> write_file(const std::filesystem::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return fail(write_failed(errno));
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      ::close(fd);
      return fail(write_failed(error));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::close(fd) != 0) return fail(write_failed(errno));
  return {};
}

}  // namespace

void to_json(nlohmann::ordered_json& out, const BackupResult& result) {
  out = nlohmann::ordered_json::object();
  out["directory"] = result.directory;
  out["manifest"] = brenvolta_core::json::to_ordered(result.manifest);
}

void to_json(nlohmann::ordered_json& out, const RestoreResult& result) {
  out = nlohmann::ordered_json::object();
  out["previous_database"] = nullptr;
  if (result.previous_database) out["previous_database"] = *result.previous_database;
}

CommandResult<std::optional<BackupResult>> create_backup(platform::Platform& app,
                                                         state::AppState& state) {
  const auto folder = BRV_TRY(ask_folder(app, "Zielordner für die Datensicherung"));
  if (!folder) return std::optional<BackupResult>();
  return state.with([&](Store& store) -> CommandResult<std::optional<BackupResult>> {
    auto info = store.create_verified_backup(*folder);
    if (!info) return fail(CommandError::from(std::move(info).error()));
    return BackupResult{text::display(info->directory), std::move(info->manifest)};
  });
}

CommandResult<std::optional<BackupResult>> choose_backup_for_restore(platform::Platform& app,
                                                                     state::AppState& state) {
  const auto folder = BRV_TRY(ask_folder(app, "Datensicherung auswählen"));
  if (!folder) return std::optional<BackupResult>();
  auto manifest = brenvolta_store::backup::verify_backup(*folder);
  if (!manifest) return fail(CommandError::from(std::move(manifest).error()));
  state.set_pending_restore(*folder);
  return BackupResult{text::display(*folder), std::move(*manifest)};
}

CommandResult<RestoreResult> confirm_restore(state::AppState& state) {
  auto folder = state.take_pending_restore();
  if (!folder) return fail(CommandError::make("rule", "no_backup_selected", "no backup selected"));
  if (auto closed = state.close_for_restore(); !closed) {
    state.set_pending_restore(std::move(folder));
    return fail(std::move(closed).error());
  }
  auto report = brenvolta_store::backup::restore_backup(*folder, state.path());
  state.reopen();
  if (!report) return fail(CommandError::from(std::move(report).error()));
  RestoreResult result;
  if (report->previous) result.previous_database = text::display(*report->previous);
  return result;
}

void cancel_restore(state::AppState& state) {
  state.set_pending_restore(std::nullopt);
}

std::string export_file_name() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char date[16] = {};
  std::strftime(date, sizeof date, "%Y-%m-%d", &local);
  return std::string("kestrulan-daten-") + date + ".json";
}

CommandResult<std::optional<std::string>> export_all_data(platform::Platform& app,
                                                          state::AppState& state) {
  const auto document = BRV_TRY(state.with([](Store& store) -> CommandResult<nlohmann::json> {
    auto exported = store.export_json();
    if (!exported) return fail(CommandError::from(std::move(exported).error()));
    return std::move(*exported);
  }));
  auto text = brenvolta_core::json::dump_pretty(document);
  if (!text) {
    const auto* reading = text.error().get_if<brenvolta_core::Error::Serialization>();
    return fail(CommandError::make("internal", "internal",
                                   reading ? reading->message : text.error().message()));
  }
  const auto chosen = app.save_file(
      {"Alle Daten exportieren", export_file_name(), platform::FileFilter{"JSON", {"json"}}});
  if (!chosen) return std::optional<std::string>();
  auto path = platform::location_path(*chosen);
  if (!path) return fail(CommandError::make("io", "invalid_path", std::move(path).error()));
  BRV_TRY(write_file(*path, *text));
  return std::optional<std::string>(text::display(*path));
}

}  // namespace brenvolta_desktop_lib::commands::data
