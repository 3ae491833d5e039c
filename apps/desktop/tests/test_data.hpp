#pragma once

// Where the tests find their data files (tests/data): the folder named by the environment
// variable KESTRULAN_TEST_DATA, which CTest sets, or else the source folder the build was
// configured from, so that the test program also runs on its own.

#include <cstdlib>
#include <filesystem>

inline std::filesystem::path test_data_dir() {
  if (const char* folder = std::getenv("KESTRULAN_TEST_DATA"); folder && *folder) return folder;
  return KESTRULAN_TEST_DATA_DIR;
}
