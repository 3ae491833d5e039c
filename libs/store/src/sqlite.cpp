#include <fmt/format.h>
#include <sqlite3.h>

#include <brenvolta_store/sqlite.hpp>
#include <cstring>

namespace brenvolta_store {

DbError DbError::no_rows() {
  return DbError{Kind::NoRows, 0, "Query returned no rows"};
}

DbError DbError::parameter_count(std::size_t got, std::size_t needed) {
  return DbError{
      Kind::ParameterCount, 0,
      fmt::format("Wrong number of parameters passed to query. Got {}, needed {}", got, needed)};
}

DbError DbError::invalid_parameter_name(std::string_view name) {
  return DbError{Kind::InvalidParameterName, 0, fmt::format("Invalid parameter name: {}", name)};
}

DbError DbError::invalid_column_name(std::string_view name) {
  return DbError{Kind::InvalidColumnName, 0, fmt::format("Invalid column name: {}", name)};
}

DbError DbError::invalid_column_type(int index, std::string_view name, std::string_view type) {
  return DbError{Kind::InvalidColumnType, 0,
                 fmt::format("Invalid column type {} at index: {}, name: {}", type, index, name)};
}

DbError DbError::conversion(std::string_view type, int index, std::string_view cause) {
  return DbError{Kind::Conversion, 0,
                 fmt::format("Conversion error from type {} at index: {}, {}", type, index, cause)};
}

DbError DbError::execute_returned_results() {
  return DbError{Kind::ExecuteReturnedResults, 0,
                 "Execute returned results - did you mean to call query?"};
}

}  // namespace brenvolta_store

namespace brenvolta_store::sqlite {

namespace {

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) {
      return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Strict UTF-8 check (no overlong forms, no surrogates, at most U+10FFFF).
bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  while (i < s.size()) {
    unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len = 0;
    std::uint32_t cp = 0;
    if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
        cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += len;
  }
  return true;
}

ColumnType to_column_type(int t) {
  switch (t) {
    case SQLITE_INTEGER:
      return ColumnType::Integer;
    case SQLITE_FLOAT:
      return ColumnType::Real;
    case SQLITE_TEXT:
      return ColumnType::Text;
    case SQLITE_BLOB:
      return ColumnType::Blob;
    default:
      return ColumnType::Null;
  }
}

DbError error_of(sqlite3* db, int rc) {
  if (db == nullptr) return DbError::sqlite(rc, sqlite3_errstr(rc));
  return DbError::sqlite(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
}

// True when only blanks, semicolons and comments remain.
bool only_trivia(const char* tail) {
  if (tail == nullptr) return true;
  const char* p = tail;
  while (*p != '\0') {
    if (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == ';') {
      ++p;
    } else if (p[0] == '-' && p[1] == '-') {
      while (*p != '\0' && *p != '\n') ++p;
    } else if (p[0] == '/' && p[1] == '*') {
      const char* end = std::strstr(p + 2, "*/");
      if (end == nullptr) return true;
      p = end + 2;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string_view column_type_name(ColumnType type) {
  switch (type) {
    case ColumnType::Integer:
      return "Integer";
    case ColumnType::Real:
      return "Real";
    case ColumnType::Text:
      return "Text";
    case ColumnType::Blob:
      return "Blob";
    case ColumnType::Null:
      return "Null";
  }
  return "Null";
}

// ---- Row ----

int Row::column_count() const {
  return sqlite3_column_count(stmt_);
}

std::string_view Row::column_name(int index) const {
  const char* name = sqlite3_column_name(stmt_, index);
  return name ? std::string_view(name) : std::string_view();
}

ColumnType Row::type(int index) const {
  return to_column_type(sqlite3_column_type(stmt_, index));
}

DbResult<int> Row::index(std::string_view name) const {
  const int n = column_count();
  for (int i = 0; i < n; ++i) {
    if (ascii_iequal(column_name(i), name)) return i;
  }
  return db_fail(DbError::invalid_column_name(name));
}

DbResult<int> Row::checked_index(int index) const {
  if (index < 0 || index >= column_count()) {
    return db_fail(DbError{DbError::Kind::InvalidColumnName, 0,
                           fmt::format("Invalid column index: {}", index)});
  }
  return index;
}

DbResult<void> Row::expect(int index, ColumnType wanted) const {
  const ColumnType actual = type(index);
  if (actual != wanted) {
    return db_fail(
        DbError::invalid_column_type(index, column_name(index), column_type_name(actual)));
  }
  return {};
}

DbResult<std::string> Row::text(int index) const {
  auto i = checked_index(index);
  if (!i) return db_fail(i.error());
  if (auto ok = expect(index, ColumnType::Text); !ok) return db_fail(ok.error());
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  const int size = sqlite3_column_bytes(stmt_, index);
  std::string value(data ? data : "", static_cast<std::size_t>(size));
  if (!valid_utf8(value)) {
    return db_fail(DbError::conversion("Text", index, "invalid utf-8 sequence"));
  }
  return value;
}

DbResult<std::string> Row::text(std::string_view name) const {
  auto i = index(name);
  if (!i) return db_fail(i.error());
  return text(*i);
}

DbResult<std::optional<std::string>> Row::optional_text(int index) const {
  auto i = checked_index(index);
  if (!i) return db_fail(i.error());
  if (type(index) == ColumnType::Null) return std::optional<std::string>();
  auto value = text(index);
  if (!value) return db_fail(value.error());
  return std::optional<std::string>(std::move(*value));
}

DbResult<std::optional<std::string>> Row::optional_text(std::string_view name) const {
  auto i = index(name);
  if (!i) return db_fail(i.error());
  return optional_text(*i);
}

DbResult<std::int64_t> Row::integer(int index) const {
  auto i = checked_index(index);
  if (!i) return db_fail(i.error());
  if (auto ok = expect(index, ColumnType::Integer); !ok) return db_fail(ok.error());
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, index));
}

DbResult<std::int64_t> Row::integer(std::string_view name) const {
  auto i = index(name);
  if (!i) return db_fail(i.error());
  return integer(*i);
}

DbResult<std::optional<std::int64_t>> Row::optional_integer(int index) const {
  auto i = checked_index(index);
  if (!i) return db_fail(i.error());
  if (type(index) == ColumnType::Null) return std::optional<std::int64_t>();
  auto value = integer(index);
  if (!value) return db_fail(value.error());
  return std::optional<std::int64_t>(*value);
}

DbResult<std::optional<std::int64_t>> Row::optional_integer(std::string_view name) const {
  auto i = index(name);
  if (!i) return db_fail(i.error());
  return optional_integer(*i);
}

DbResult<bool> Row::boolean(int index) const {
  auto value = integer(index);
  if (!value) return db_fail(value.error());
  return *value != 0;
}

DbResult<bool> Row::boolean(std::string_view name) const {
  auto i = index(name);
  if (!i) return db_fail(i.error());
  return boolean(*i);
}

DbResult<Blob> Row::bytes(int index) const {
  auto i = checked_index(index);
  if (!i) return db_fail(i.error());
  if (auto ok = expect(index, ColumnType::Blob); !ok) return db_fail(ok.error());
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, index));
  const int size = sqlite3_column_bytes(stmt_, index);
  if (data == nullptr || size <= 0) return Blob{};
  return Blob(data, data + size);
}

DbResult<Blob> Row::bytes(std::string_view name) const {
  auto i = index(name);
  if (!i) return db_fail(i.error());
  return bytes(*i);
}

// ---- Statement ----

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    if (stmt_ != nullptr) sqlite3_finalize(stmt_);
    db_ = std::exchange(other.db_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

Statement::~Statement() {
  if (stmt_ != nullptr) sqlite3_finalize(stmt_);
}

DbError Statement::last_error(int rc) const {
  return error_of(db_, rc);
}

int Statement::parameter_count() const {
  return sqlite3_bind_parameter_count(stmt_);
}

DbResult<void> Statement::bind(int index, const Value& value) {
  int rc = SQLITE_OK;
  if (std::holds_alternative<Null>(value)) {
    rc = sqlite3_bind_null(stmt_, index);
  } else if (const auto* i = std::get_if<std::int64_t>(&value)) {
    rc = sqlite3_bind_int64(stmt_, index, static_cast<sqlite3_int64>(*i));
  } else if (const auto* s = std::get_if<std::string>(&value)) {
    rc = sqlite3_bind_text64(stmt_, index, s->data(), s->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  } else if (const auto* b = std::get_if<Blob>(&value)) {
    rc = sqlite3_bind_blob64(stmt_, index, b->data(), b->size(), SQLITE_TRANSIENT);
  }
  if (rc != SQLITE_OK) return db_fail(last_error(rc));
  return {};
}

DbResult<void> Statement::bind(std::string_view name, const Value& value) {
  const std::string key(name);
  const int index = sqlite3_bind_parameter_index(stmt_, key.c_str());
  if (index == 0) return db_fail(DbError::invalid_parameter_name(name));
  return bind(index, value);
}

DbResult<void> Statement::bind_all(const Params& params) {
  const auto needed = static_cast<std::size_t>(parameter_count());
  if (params.size() != needed) return db_fail(DbError::parameter_count(params.size(), needed));
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (auto ok = bind(static_cast<int>(i + 1), params[i]); !ok) return ok;
  }
  return {};
}

DbResult<void> Statement::bind_all(const NamedParams& params) {
  const auto needed = static_cast<std::size_t>(parameter_count());
  if (params.size() != needed) return db_fail(DbError::parameter_count(params.size(), needed));
  for (const auto& p : params) {
    if (auto ok = bind(p.name, p.value); !ok) return ok;
  }
  return {};
}

DbResult<bool> Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return db_fail(last_error(rc));
}

DbResult<std::int64_t> Statement::run() {
  auto stepped = step();
  if (!stepped) return db_fail(stepped.error());
  if (*stepped) return db_fail(DbError::execute_returned_results());
  return static_cast<std::int64_t>(sqlite3_changes64(db_));
}

DbResult<void> Statement::reset() {
  const int rc = sqlite3_reset(stmt_);
  if (rc != SQLITE_OK) return db_fail(last_error(rc));
  return {};
}

// ---- Connection ----

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    if (db_ != nullptr) sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

Connection::~Connection() {
  if (db_ != nullptr) sqlite3_close_v2(db_);
}

DbResult<Connection> Connection::open(const std::filesystem::path& path, int flags) {
  const std::string name = path.string();
  if (name.find('\0') != std::string::npos) {
    return db_fail(DbError::invalid_path("path contains a nul byte"));
  }
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    DbError error = db ? DbError::sqlite(sqlite3_extended_errcode(db), sqlite3_errmsg(db))
                       : DbError::sqlite(rc, sqlite3_errstr(rc));
    if (db != nullptr) sqlite3_close_v2(db);
    return db_fail(std::move(error));
  }
  sqlite3_extended_result_codes(db, 1);
  return Connection(db);
}

DbResult<void> Connection::execute_batch(std::string_view sql) {
  const std::string text(sql);
  char* message = nullptr;
  const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    DbError error =
        DbError::sqlite(sqlite3_extended_errcode(db_), message ? message : sqlite3_errmsg(db_));
    sqlite3_free(message);
    return db_fail(std::move(error));
  }
  return {};
}

DbResult<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, &tail);
  if (rc != SQLITE_OK) return db_fail(error_of(db_, rc));
  Statement statement(db_, stmt);
  if (stmt == nullptr) return db_fail(DbError::invalid_query("SQL statement is empty"));
  // `tail` points into `sql`, which need not be nul-terminated.
  const std::string rest(tail, sql.data() + sql.size());
  if (!only_trivia(rest.c_str())) {
    return db_fail(DbError::invalid_query("Multiple statements provided"));
  }
  return statement;
}

DbResult<std::int64_t> Connection::execute(std::string_view sql, const Params& params) {
  auto stmt = prepare(sql);
  if (!stmt) return db_fail(stmt.error());
  if (auto ok = stmt->bind_all(params); !ok) return db_fail(ok.error());
  return stmt->run();
}

DbResult<std::int64_t> Connection::execute(std::string_view sql, const NamedParams& params) {
  auto stmt = prepare(sql);
  if (!stmt) return db_fail(stmt.error());
  if (auto ok = stmt->bind_all(params); !ok) return db_fail(ok.error());
  return stmt->run();
}

DbResult<void> Connection::busy_timeout(int milliseconds) {
  const int rc = sqlite3_busy_timeout(db_, milliseconds);
  if (rc != SQLITE_OK) return db_fail(error_of(db_, rc));
  return {};
}

bool Connection::is_autocommit() const {
  return sqlite3_get_autocommit(db_) != 0;
}

std::int64_t Connection::changes() const {
  return static_cast<std::int64_t>(sqlite3_changes64(db_));
}

}  // namespace brenvolta_store::sqlite
