#pragma once

// The SQLite library the program runs on, held against the oldest release
// it works with (the JSON functions built in), which the build states.

#include <optional>
#include <string>
#include <string_view>

namespace brenvolta_store::sqlite {

// The oldest release, e.g. "3.38.0".
std::string_view minimum_version();

// Why the library of version number `number` (as sqlite3_libversion_number
// gives it: 3038000 for 3.38.0) and version text `text` cannot be used:
// "SQLite 3.37.2 is too old; Kestrulan needs SQLite 3.38.0 or newer". None
// when it can.
std::optional<std::string> refuse_library(int number, std::string_view text);

// The same for the library this process has loaded.
std::optional<std::string> refuse_loaded_library();

}  // namespace brenvolta_store::sqlite
