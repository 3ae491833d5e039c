#pragma once

// Says which SQLite library a test program runs on, by the library's own
// answer (sqlite3_libversion), before the program's first test. A program
// that uses SQLite registers it once:
//
//   ::testing::AddGlobalTestEnvironment(new kestrulan_testing::LoadedSqliteCheck);
//
// With KESTRULAN_TEST_SQLITE_RECORD naming a folder, every run of the program
// writes there a file of its own, "PROGRAM.XXXXXX", holding the version the
// library answers and, on a second line, the file it was loaded from. With
// KESTRULAN_TEST_SQLITE_VERSION naming a release, a run on a library that
// answers another version fails before its first test. Either failure ends
// the program with status 1 at once: a failed set-up would otherwise mark
// every test skipped, which CTest does not count as a failure.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace kestrulan_testing {

class LoadedSqliteCheck : public ::testing::Environment {
 public:
  void SetUp() override {
    // The text the library answers lies in the library itself.
    const char* answer = sqlite3_libversion();
    const std::string version = answer;
    Dl_info info{};
    const std::string file =
        dladdr(answer, &info) != 0 && info.dli_fname ? info.dli_fname : "an unknown file";
    if (const char* folder = std::getenv("KESTRULAN_TEST_SQLITE_RECORD"); folder && *folder) {
      const auto program = std::filesystem::read_symlink("/proc/self/exe").filename().string();
      std::string path = (std::filesystem::path(folder) / (program + ".XXXXXX")).string();
      const int fd = ::mkstemp(path.data());
      const std::string text = version + '\n' + file + '\n';
      const bool written =
          fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
      if (fd >= 0) ::close(fd);
      if (!written) refuse("cannot write " + path);
    }
    if (const char* expected = std::getenv("KESTRULAN_TEST_SQLITE_VERSION");
        expected && *expected && version != expected) {
      refuse("the tests run on SQLite " + version + " from " + file + ", not on " + expected);
    }
  }

 private:
  [[noreturn]] static void refuse(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    std::_Exit(1);
  }
};

}  // namespace kestrulan_testing
