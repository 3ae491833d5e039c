/*
 * Reads an integer column as an unsigned 64-bit number; a stored -1 gives a conversion error
 * instead of wrapping to 18446744073709551615.
 */
#include <brenvolta_store/rows.hpp>

namespace brenvolta_store::rows {

DbResult<std::uint64_t> u64_col(const sqlite::Row& row, std::string_view column) {
  auto value = row.integer(column);
  if (!value) return db_fail(std::move(value).error());
  if (*value < 0) return db_fail(DbError::conversion("Text", 0, kOutOfRange));
  return static_cast<std::uint64_t>(*value);
}

}  // namespace brenvolta_store::rows
