#pragma once

#include <brenvolta_store/sqlite.hpp>
#include <type_traits>
#include <utility>
#include <vector>

// The two ways the store reads result rows. Every statement that reads rows
// runs through one of them with a row reader: a function from the current row
// to one value or one DbError. Users prepare and release the statement; the
// adapters neither prepare nor keep statements.
namespace brenvolta_store {

template <typename Reader>
using RowValue = typename std::invoke_result_t<Reader&, const sqlite::Row&>::value_type;

// Binds ?1 … ?n and reads the first result row with `reader`. A statement
// without rows fails with the no-rows failure ("Query returned no rows"); the
// statement is stepped once only, so further rows are never looked at.
template <typename Reader>
DbResult<RowValue<Reader>> read_first_row(sqlite::Statement& stmt, const sqlite::Params& params,
                                          Reader&& reader) {
  if (auto bound = stmt.bind_all(params); !bound) return db_fail(std::move(bound).error());
  auto stepped = stmt.step();
  if (!stepped) return db_fail(std::move(stepped).error());
  if (!*stepped) return db_fail(DbError::no_rows());
  return reader(stmt.row());
}

// Binds ?1 … ?n and reads every result row with `reader`, in the order the
// statement delivers them. The first failure is the whole result: values read
// before it are discarded.
template <typename Reader>
DbResult<std::vector<RowValue<Reader>>> read_all_rows(sqlite::Statement& stmt,
                                                      const sqlite::Params& params,
                                                      Reader&& reader) {
  if (auto bound = stmt.bind_all(params); !bound) return db_fail(std::move(bound).error());
  std::vector<RowValue<Reader>> values;
  while (true) {
    auto stepped = stmt.step();
    if (!stepped) return db_fail(std::move(stepped).error());
    if (!*stepped) break;
    auto value = reader(stmt.row());
    if (!value) return db_fail(std::move(value).error());
    values.push_back(std::move(*value));
  }
  return values;
}

// The "none" rule: the no-rows failure becomes an absent value; every other
// failure passes on.
template <typename T>
DbResult<std::optional<T>> optional_row(DbResult<T>&& result) {
  if (result) return std::optional<T>(std::move(*result));
  if (result.error().is_no_rows()) return std::optional<T>();
  return db_fail(std::move(result).error());
}

}  // namespace brenvolta_store
