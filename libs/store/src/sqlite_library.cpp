/*
 * Checks that the SQLite library loaded at run time is recent enough, and gives the refusal as
 * text, or nothing when it will do.
 */
#include <fmt/format.h>
#include <sqlite3.h>

#include <brenvolta_store/sqlite_library.hpp>

namespace brenvolta_store::sqlite {

std::string_view minimum_version() {
  return KESTRULAN_SQLITE_MINIMUM;
}

std::optional<std::string> refuse_library(int number, std::string_view text) {
  // The number alone decides; `text` appears just in the message.
  if (number >= KESTRULAN_SQLITE_MINIMUM_NUMBER) return std::nullopt;
  return fmt::format("SQLite {} is too old; Kestrulan needs SQLite {} or newer", text,
                     minimum_version());
}

std::optional<std::string> refuse_loaded_library() {
  return refuse_library(sqlite3_libversion_number(), sqlite3_libversion());
}

}  // namespace brenvolta_store::sqlite
