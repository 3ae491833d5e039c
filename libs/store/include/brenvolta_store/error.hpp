#pragma once

#include <brenvolta_core/result.hpp>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace brenvolta_store {

// A failure of the SQLite layer: either an error SQLite reported (its code and
// its own message, for a trigger's abort exactly the text given to RAISE) or
// one the layer raises itself while binding parameters or decoding columns.
// The message is the display text; everything above the layer carries it on
// inside Error::Storage (see db()).
struct DbError {
  enum class Kind {
    Sqlite,                  // an error reported by SQLite
    NoRows,                  // "Query returned no rows"
    ParameterCount,          // wrong number of bound parameters
    InvalidParameterName,    // a named parameter the statement does not have
    InvalidColumnName,       // a column name that matches no result column
    InvalidColumnType,       // a stored value of the wrong storage class
    Conversion,              // a stored value that does not decode
    ExecuteReturnedResults,  // a statement run for its effect delivered a row
    InvalidQuery,            // empty text or several statements where one is expected
    InvalidPath,             // a path that cannot be handed to SQLite
  };

  Kind kind = Kind::Sqlite;
  int code = 0;  // SQLite's extended result code for Kind::Sqlite, else 0
  std::string message;

  bool is_no_rows() const { return kind == Kind::NoRows; }

  static DbError sqlite(int code, std::string message) {
    return DbError{Kind::Sqlite, code, std::move(message)};
  }
  static DbError no_rows();
  static DbError parameter_count(std::size_t got, std::size_t needed);
  static DbError invalid_parameter_name(std::string_view name);
  static DbError invalid_column_name(std::string_view name);
  // `type` is SQLite's storage class of the stored value ("Null", "Integer", …).
  static DbError invalid_column_type(int index, std::string_view name, std::string_view type);
  // "Conversion error from type {type} at index: {index}, {cause}".
  static DbError conversion(std::string_view type, int index, std::string_view cause);
  static DbError execute_returned_results();
  static DbError invalid_query(std::string message) {
    return DbError{Kind::InvalidQuery, 0, std::move(message)};
  }
  static DbError invalid_path(std::string message) {
    return DbError{Kind::InvalidPath, 0, std::move(message)};
  }
};

template <typename T>
using DbResult = std::expected<T, DbError>;

inline std::unexpected<DbError> db_fail(DbError error) {
  return std::unexpected<DbError>(std::move(error));
}

// The one conversion of a SQLite-layer result into a core result: a value
// passes unchanged, every failure becomes Error::Storage with its message.
template <typename T>
brenvolta_core::Result<T> db(DbResult<T>&& result) {
  if (!result) return brenvolta_core::fail(brenvolta_core::Error::storage(result.error().message));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(result).value();
  }
}

inline brenvolta_core::Error storage_error(const DbError& error) {
  return brenvolta_core::Error::storage(error.message);
}

}  // namespace brenvolta_store
