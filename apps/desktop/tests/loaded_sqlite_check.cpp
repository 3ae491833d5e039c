// Every run of the desktop's tests says which SQLite library it runs on.
#include <kestrulan_testing/loaded_sqlite.hpp>

namespace {

[[maybe_unused]] const auto* const loaded_sqlite_check =
    ::testing::AddGlobalTestEnvironment(new kestrulan_testing::LoadedSqliteCheck);

}  // namespace
