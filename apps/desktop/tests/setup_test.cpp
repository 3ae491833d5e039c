/*
 * Checks the start-up step: where the application folder lies, which folders and files a first
 * start makes and with what modes, and which failures stop it. Tests that expect the step to
 * succeed run it in a child process through EXPECT_EXIT and read the results from disk afterwards,
 * because the log folder is set for the whole process. The one call made in the test process
 * itself is expected to fail before a log folder is set.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <brenvolta_desktop/diagnostics.hpp>
#include <brenvolta_desktop/setup.hpp>
#include <brenvolta_desktop/version.hpp>
#include <cstdlib>
#include <kestrulan_testing/scoped_env.hpp>
#include <optional>
#include <string>

#include "dispatch_fixture.hpp"

namespace setup = brenvolta_desktop_lib::setup;

namespace {

unsigned mode_of(const std::filesystem::path& path) {
  // Starts zeroed, so a path that stat cannot read gives mode 0 and fails a comparison with 0700.
  // stat follows symbolic links.
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

// The setup step in a child process (the log folder is process-wide): exits
// 0 when it completed with an open store.
[[noreturn]] void run_setup_in_child(const std::filesystem::path& folder) {
  // Both ways to fail end in exit code 1: no state at all, or a state whose store did not open.
  // _Exit leaves at once, without destructors or exit handlers of the copied test process.
  auto state = setup::run_setup(folder, memory_email_services());
  std::_Exit(state && (*state)->open_error() == std::nullopt ? 0 : 1);
}

}  // namespace

TEST(SetupTest, ApplicationFolderFollowsXdgConfigHomeThenHome) {
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", "/tmp/xdg-config");
    EXPECT_EQ(setup::application_folder(),
              std::filesystem::path("/tmp/xdg-config/de.kestrulan.desktop"));
  }
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
    ScopedEnv home("HOME", "/home/werkstatt");
    EXPECT_EQ(setup::application_folder(),
              std::filesystem::path("/home/werkstatt/.config/de.kestrulan.desktop"));
  }
  {
    // A relative XDG_CONFIG_HOME is not a valid setting and is ignored.
    ScopedEnv xdg("XDG_CONFIG_HOME", "relative/config");
    ScopedEnv home("HOME", "/home/werkstatt");
    EXPECT_EQ(setup::application_folder(),
              std::filesystem::path("/home/werkstatt/.config/de.kestrulan.desktop"));
  }
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
    ScopedEnv home("HOME", std::nullopt);
    // With neither variable to build on there is no folder, rather than a relative or guessed one.
    EXPECT_FALSE(setup::application_folder().has_value());
  }
}

TEST(SetupTest, StartLineNamesVersionSystemAndArchitecture) {
  EXPECT_EQ(setup::start_line(), "Kestrulan 0.4.0 started (linux x86_64)");
}

TEST(SetupTest, CreatesPrivateFoldersWithParents) {
  TempDir dir;
  const auto folder = dir.file("a") / "b" / "de.kestrulan.desktop";
  ASSERT_TRUE(setup::create_private_folders(folder).has_value());
  // The parent made on the way gets 0700 too, not just the last folder.
  EXPECT_EQ(mode_of(dir.file("a")), 0700u);
  EXPECT_EQ(mode_of(folder), 0700u);
  // An existing folder is taken as it is.
  ::chmod(folder.c_str(), 0750);
  ASSERT_TRUE(setup::create_private_folders(folder).has_value());
  EXPECT_EQ(mode_of(folder), 0750u);
  // A file in the way is the system's error.
  write_file(dir.file("file"), "x");
  // The parent of "sub" is a regular file, so the system answers ENOTDIR, whose text is compared
  // below.
  const auto blocked = setup::create_private_folders(dir.file("file") / "sub");
  ASSERT_FALSE(blocked.has_value());
  EXPECT_EQ(blocked.error(), "Not a directory");
}

TEST(SetupDeathTest, FirstStartCreatesFoldersLogAndDatabase) {
  TempDir dir;
  const auto folder = dir.file("config") / "de.kestrulan.desktop";
  EXPECT_EXIT(run_setup_in_child(folder), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(folder / "logs"), 0700u);
  EXPECT_TRUE(std::filesystem::exists(folder / "kestrulan.db"));
  EXPECT_TRUE(std::filesystem::exists(folder / "kestrulan.lock"));
  const std::string log = read_file(folder / "logs" / "kestrulan.log");
  // A single line: 20 characters before the level, then the 45 from " INFO" to the line break, 65
  // in all. The time varies, so the text is compared from offset 20.
  ASSERT_EQ(log.size(), 65u) << log;
  EXPECT_EQ(log.substr(20), " INFO Kestrulan 0.4.0 started (linux x86_64)\n");
}

TEST(SetupDeathTest, WithoutALogFolderStartUpStillCompletes) {
  TempDir dir;
  write_file(dir.file("logs"), "a file where the folder should be");
  EXPECT_EXIT(run_setup_in_child(dir.path()), ::testing::ExitedWithCode(0), "");
  EXPECT_TRUE(std::filesystem::is_regular_file(dir.file("logs")));
  EXPECT_TRUE(std::filesystem::exists(dir.file("kestrulan.db")));
}

TEST(SetupTest, AnApplicationFolderThatCannotBeMadeStopsTheStep) {
  TempDir dir;
  write_file(dir.file("blocked"), "x");
  auto state = setup::run_setup(dir.file("blocked") / "app", memory_email_services());
  ASSERT_FALSE(state.has_value());
  EXPECT_EQ(state.error(), "Not a directory");
  // The step must fail before it sets the process-wide log folder. This also needs the other tests
  // to keep their successful runs in a child.
  EXPECT_FALSE(brenvolta_desktop_lib::diagnostics::log_dir().has_value());
}
