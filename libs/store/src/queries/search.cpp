/*
 * Turns search text into the LIKE pattern that the list queries bind, and reads a text column as
 * JSON.
 */
#include <brenvolta_core/json_read.hpp>
#include <brenvolta_core/validation.hpp>
#include <brenvolta_store/queries/search.hpp>

namespace brenvolta_store::queries {

std::string like_pattern(std::string_view search) {
  const std::string trimmed = brenvolta_core::validation::clean(search).value_or(std::string());
  std::string pattern;
  pattern.reserve(trimmed.size() + 2);
  pattern.push_back('%');
  for (char c : trimmed) {
    // Escaped, these characters match themselves under the statements' ESCAPE clause: 50%_a
    // becomes %50\%\_a%. Blank input that clean gives no value for ends as %%, which matches any
    // text but not NULL.
    if (c == '\\' || c == '%' || c == '_') pattern.push_back('\\');
    pattern.push_back(c);
  }
  pattern.push_back('%');
  return pattern;
}

sqlite::Value search_param(const std::optional<std::string_view>& search) {
  // No search must be NULL rather than a pattern, since the statements skip the search on "?3 IS
  // NULL".
  if (!search) return sqlite::Null{};
  return like_pattern(*search);
}

DbResult<nlohmann::json> json_col(const sqlite::Row& row, std::string_view column) {
  auto text = row.text(column);
  if (!text) return db_fail(std::move(text).error());
  auto value = brenvolta_core::json::read_text<nlohmann::json>(*text);
  if (!value) {
    // A serialization error gives its own message; any other kind falls back to the general one.
    const auto* reading = value.error().get_if<brenvolta_core::Error::Serialization>();
    return db_fail(
        DbError::conversion("Text", 0, reading ? reading->message : value.error().message()));
  }
  return std::move(*value);
}

}  // namespace brenvolta_store::queries
