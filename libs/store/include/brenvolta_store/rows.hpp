#pragma once

#include <brenvolta_core/json_read.hpp>
#include <brenvolta_store/error.hpp>
#include <brenvolta_store/sqlite.hpp>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// Column decoders shared by every row reader of the store. They run inside
// the row adapters' callbacks and report DbError, never the core Error; the
// code that runs the statement turns that into Error::Storage. Columns are
// addressed by name. A stored value that does not decode is never replaced by
// a default: it fails the row with a conversion failure,
// "Conversion error from type Text at index: {}, {}".
// BRV_COLUMN(target, expr): assigns a decoded column value (a DbResult) to
// `target`, or returns the column's failure from the enclosing row reader.
#define BRV_COLUMN(target, expr)                                      \
  do {                                                                \
    auto brv_column_ = (expr);                                        \
    if (!brv_column_) return db_fail(std::move(brv_column_).error()); \
    target = std::move(*brv_column_);                                 \
  } while (false)

namespace brenvolta_store::rows {

// The cause of a conversion failure for a stored text that no enumeration
// value matches: the column's name, "=" and the stored text.
struct InvalidValue {
  std::string text;

  // "invalid stored value: {}".
  std::string message() const { return "invalid stored value: " + text; }
};

// A type read from its stored text with T::parse(text), which returns
// std::expected<T, E> whose error has text() (ids, Timestamp, CalendarDate).
template <typename T>
concept TextParsed = requires(std::string_view text) {
  {T::parse(text)};
  {T::parse(text)->to_string()};
  {T::parse(text).error().text()};
};

// The integer-range cause of u64_col and of other unsigned columns.
inline constexpr std::string_view kOutOfRange = "out of range integral type conversion attempted";

// The named column as non-NULL text parsed into T. A failed parse reports the
// column's real position (0 if the name cannot be resolved).
template <TextParsed T>
DbResult<T> parse(const sqlite::Row& row, std::string_view column) {
  auto text = row.text_view(column);
  if (!text) return db_fail(std::move(text).error());
  auto value = T::parse(*text);
  if (!value) {
    auto index = row.index(column);
    return db_fail(DbError::conversion("Text", index ? *index : 0, value.error().text()));
  }
  return std::move(*value);
}

// As parse(), but NULL gives none; a failed parse reports index 0. The empty
// text is not NULL: it is parsed (and fails for every type served).
template <TextParsed T>
DbResult<std::optional<T>> parse_opt(const sqlite::Row& row, std::string_view column) {
  auto text = row.optional_text_view(column);
  if (!text) return db_fail(std::move(text).error());
  if (!*text) return std::optional<T>();
  auto value = T::parse(**text);
  if (!value) return db_fail(DbError::conversion("Text", 0, value.error().text()));
  return std::optional<T>(std::move(*value));
}

// The named column as non-NULL text handed to `parser`, which returns an
// optional value (an enumeration's own parser); none fails at index 0 with
// InvalidValue "<column>=<stored text>".
template <typename Parser>
auto parse_with(const sqlite::Row& row, std::string_view column, Parser&& parser)
    -> DbResult<typename std::invoke_result_t<Parser&, std::string_view>::value_type> {
  auto text = row.text_view(column);
  if (!text) return db_fail(std::move(text).error());
  auto value = parser(*text);
  if (!value) {
    const InvalidValue cause{std::string(column) + "=" + std::string(*text)};
    return db_fail(DbError::conversion("Text", 0, cause.message()));
  }
  return std::move(*value);
}

// The named non-NULL TEXT column holding one JSON document read as T with
// T's JSON reader; a document that does not read fails at index 0 with the
// reader's message as cause.
template <typename T>
DbResult<T> json_col(const sqlite::Row& row, std::string_view column) {
  auto text = row.text(column);
  if (!text) return db_fail(std::move(text).error());
  auto value = brenvolta_core::json::read_text<T>(*text);
  if (!value) {
    const brenvolta_core::Error& error = value.error();
    const auto* reading = error.get_if<brenvolta_core::Error::Serialization>();
    return db_fail(DbError::conversion("Text", 0, reading ? reading->message : error.message()));
  }
  return std::move(*value);
}

// The named INTEGER column as an unsigned count; a negative value fails at
// index 0 with the integer-range cause.
DbResult<std::uint64_t> u64_col(const sqlite::Row& row, std::string_view column);

// The named TEXT column holding one JSON document read as T by its JSON
// reader; a text that does not read fails with the conversion failure
// carrying the reader's message.
template <typename T>
DbResult<T> json_record(const sqlite::Row& row, std::string_view column) {
  auto text = row.text(column);
  if (!text) return db_fail(std::move(text).error());
  auto value = brenvolta_core::json::read_text<T>(*text);
  if (!value) {
    const auto* reading = value.error().template get_if<brenvolta_core::Error::Serialization>();
    return db_fail(
        DbError::conversion("Text", 0, reading ? reading->message : value.error().message()));
  }
  return std::move(*value);
}

}  // namespace brenvolta_store::rows
