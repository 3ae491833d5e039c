/*
 * Wraps SQLite's C API in owning C++ types that report failures as DbError values. A Connection
 * takes a prepared statement out of its cache, or compiles the text, and hands it to a Statement.
 * The Statement binds values, steps, and lends out Row objects that read the current row by index
 * or name without type conversion. On release a cached statement goes back reset and unbound.
 * Connection and Statement share the cache by pointer, so either may be destroyed first: after the
 * connection closes, a returning statement is finalized instead of kept.
 */
#include <fmt/format.h>
#include <sqlite3.h>

#include <brenvolta_store/sqlite.hpp>
#include <cstring>

namespace brenvolta_store {

// The second field is 0 in the factories below because these failures are found by the wrapper and
// carry no SQLite result code.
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

// Changes A to Z whatever the locale, and leaves bytes of 0x80 and above alone, so UTF-8 names
// keep their other letters exactly.
char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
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
    // The lead byte gives the length and the top bits of the code point. A stray continuation byte
    // such as 0x80 matches none of the three patterns and is refused.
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
    // A sequence cut off by the end of the text is refused here, before the loop below would read
    // past the end.
    if (i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: E2 82 AC starts with cp = 0x02, becomes 0x82, then
      // 0x20AC.
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    // The length must be the shortest that fits: C0 80 decodes to 0, which is below 0x80, and is
    // refused as overlong.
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

// The extended code and message belong to the latest call on the connection, so this has to run
// before another call replaces them. Without a connection the general text for `rc` is all there
// is.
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
      // A block comment left open runs to the end of the text, so nothing executable can follow
      // it.
      if (end == nullptr) return true;
      p = end + 2;
    } else {
      return false;
    }
  }
  return true;
}

// The schema's CHECK constraints call json_valid(X) and json_type(X), which
// SQLite 3.40 does not mark as harmless, so a connection that does not trust
// the schema could not read it. The stand-ins are marked harmless and ask
// SQLite's own functions of the same library, on a database in memory of
// their own, so that they answer exactly as those do: the same result for
// every value (NULL, a BLOB and a number included, passed on as they are),
// the same error text and code.
//
// A judge is used only from within the functions of the one connection it
// was made for, which runs one statement step at a time, and it goes with
// the last of those functions (SQLite drops them when the connection closes
// or the function is made again).
class JsonJudge {
 public:
  JsonJudge() = default;
  JsonJudge(const JsonJudge&) = delete;
  JsonJudge& operator=(const JsonJudge&) = delete;
  ~JsonJudge() {
    // Finalizing or closing a null pointer does nothing, so this also cleans up a judge whose
    // open() stopped halfway. The statements go first, which lets the close finish at once.
    sqlite3_finalize(valid_);
    sqlite3_finalize(type_);
    sqlite3_close_v2(db_);
  }

  static DbResult<std::shared_ptr<JsonJudge>> open() {
    // The judge owns its handles from the start: whichever step below fails, returning destroys it
    // and releases what was already opened.
    auto judge = std::make_shared<JsonJudge>();
    int rc =
        sqlite3_open_v2(":memory:", &judge->db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    // Every step runs only while `rc` is still SQLITE_OK, so the first failure is the one
    // reported.
    if (rc == SQLITE_OK) rc = prepare(*judge, "SELECT json_valid(?1)", &judge->valid_);
    if (rc == SQLITE_OK) rc = prepare(*judge, "SELECT json_type(?1)", &judge->type_);
    if (rc != SQLITE_OK) return db_fail(error_of(judge->db_, rc));
    return judge;
  }

  sqlite3_stmt* valid() const { return valid_; }
  sqlite3_stmt* type() const { return type_; }

 private:
  static int prepare(JsonJudge& judge, const char* sql, sqlite3_stmt** stmt) {
    return sqlite3_prepare_v3(judge.db_, sql, -1, SQLITE_PREPARE_PERSISTENT, stmt, nullptr);
  }

  sqlite3* db_ = nullptr;
  sqlite3_stmt* valid_ = nullptr;
  sqlite3_stmt* type_ = nullptr;
};

// The answer of the judge's statement `stmt` for the function's argument.
void ask_judge(sqlite3_context* ctx, sqlite3_stmt* stmt, sqlite3_value* argument) {
  // The value is bound as it is, which keeps its type: NULL, a number or a BLOB reaches the
  // judge's function unchanged.
  int rc = sqlite3_bind_value(stmt, 1, argument);
  if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW) {
    // sqlite3_result_value copies the answer, so the reset below may discard the judge's row.
    sqlite3_result_value(ctx, sqlite3_column_value(stmt, 0));
  } else if (rc == SQLITE_NOMEM) {
    sqlite3_result_error_nomem(ctx);
  } else {
    sqlite3_result_error(ctx, sqlite3_errmsg(sqlite3_db_handle(stmt)), -1);
    // sqlite3_result_error sets the code to SQLITE_ERROR, so the real code has to be set after the
    // text.
    sqlite3_result_error_code(ctx, rc);
  }
  // The judge's statements are reused for every call, so each call leaves them reset and without a
  // hold on the argument, on failure as well.
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
}

JsonJudge& judge_of(sqlite3_context* ctx) {
  // The user data is a pointer to a heap-allocated shared_ptr, hence the two dereferences.
  return **static_cast<std::shared_ptr<JsonJudge>*>(sqlite3_user_data(ctx));
}

void json_valid_function(sqlite3_context* ctx, int, sqlite3_value** args) {
  ask_judge(ctx, judge_of(ctx).valid(), args[0]);
}

void json_type_function(sqlite3_context* ctx, int, sqlite3_value** args) {
  ask_judge(ctx, judge_of(ctx).type(), args[0]);
}

// SQLite calls this once for each registered function. It deletes that function's own shared_ptr;
// the judge itself goes when the last owner does.
void release_judge(void* judge) {
  delete static_cast<std::shared_ptr<JsonJudge>*>(judge);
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

// Doubles every inner quote, so the name cannot end the identifier early: a"b becomes "a""b".
std::string quoted_identifier(std::string_view name) {
  std::string out = "\"";
  for (const char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  out += '"';
  return out;
}

// ---- Row ----

int Row::column_count() const {
  return sqlite3_column_count(stmt_);
}

// The view points into memory of the statement and ends with it, or earlier if SQLite compiles the
// statement again. A missing name gives an empty view.
std::string_view Row::column_name(int index) const {
  const char* name = sqlite3_column_name(stmt_, index);
  return name ? std::string_view(name) : std::string_view();
}

// Has to be asked before a value is converted, because SQLite leaves the type undefined after a
// conversion. The getters below check the type first and then read it in that same type.
ColumnType Row::type(int index) const {
  return to_column_type(sqlite3_column_type(stmt_, index));
}

DbResult<int> Row::index(std::string_view name) const {
  // With the lowered names at hand the wanted name is lowered once and compared byte for byte.
  // Without them, or for a name over 64 bytes, the slower loop at the end compares letter by
  // letter.
  if (names_ != nullptr) {
    char lowered[64];
    if (name.size() <= sizeof lowered) {
      for (std::size_t i = 0; i < name.size(); ++i) lowered[i] = ascii_lower(name[i]);
      const std::string_view key(lowered, name.size());
      const auto& names = *names_;
      // Guesses that columns are read in the order they were selected. For id, name, total read in
      // that order, each lookup matches at its first comparison; any other order falls to the
      // scan, which moves the guess to the column after the match.
      if (next_ < names.size() && names[next_] == key) return static_cast<int>(next_++);
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == key) {
          next_ = i + 1;
          return static_cast<int>(i);
        }
      }
      return db_fail(DbError::invalid_column_name(name));
    }
  }
  const int n = column_count();
  for (int i = 0; i < n; ++i) {
    if (ascii_iequal(column_name(i), name)) return i;
  }
  return db_fail(DbError::invalid_column_name(name));
}

// SQLite leaves reading a column out of range undefined, so the getters pass here before they ask
// for a type or value. A row of 3 columns accepts 0 to 2.
DbResult<int> Row::checked_index(int index) const {
  if (index < 0 || index >= column_count()) {
    return db_fail(DbError{DbError::Kind::InvalidColumnName, 0,
                           fmt::format("Invalid column index: {}", index)});
  }
  return index;
}

// Demands the stored type itself, where SQLite would convert silently: the integer 5 read as text
// is an error, not "5". The error names the type that was found.
DbResult<void> Row::expect(int index, ColumnType wanted) const {
  const ColumnType actual = type(index);
  if (actual != wanted) {
    return db_fail(
        DbError::invalid_column_type(index, column_name(index), column_type_name(actual)));
  }
  return {};
}

// The view reads SQLite's own memory and is good until the statement is stepped, reset or
// released. Use text() for a value that must live longer.
DbResult<std::string_view> Row::text_view(int index) const {
  auto i = checked_index(index);
  if (!i) return db_fail(i.error());
  if (auto ok = expect(index, ColumnType::Text); !ok) return db_fail(ok.error());
  // The text is fetched before its size, the order SQLite asks for: sqlite3_column_bytes then
  // counts the bytes of that very text.
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  const int size = sqlite3_column_bytes(stmt_, index);
  const std::string_view value(data ? data : "", data ? static_cast<std::size_t>(size) : 0);
  // SQLite stores whatever bytes it was given as text, so the encoding is checked on the way out.
  if (!valid_utf8(value)) {
    return db_fail(DbError::conversion("Text", index, "invalid utf-8 sequence"));
  }
  return value;
}

DbResult<std::string_view> Row::text_view(std::string_view name) const {
  auto i = index(name);
  if (!i) return db_fail(i.error());
  return text_view(*i);
}

DbResult<std::optional<std::string_view>> Row::optional_text_view(std::string_view name) const {
  auto i = index(name);
  if (!i) return db_fail(i.error());
  // Only NULL becomes an empty optional. A number or BLOB still fails in text_view as a wrong
  // type.
  if (type(*i) == ColumnType::Null) return std::optional<std::string_view>();
  auto value = text_view(*i);
  if (!value) return db_fail(value.error());
  return std::optional<std::string_view>(*value);
}

DbResult<std::string> Row::text(int index) const {
  auto value = text_view(index);
  if (!value) return db_fail(value.error());
  // Copies the text, so the result outlives the next step.
  return std::string(*value);
}

DbResult<std::string> Row::text(std::string_view name) const {
  auto i = index(name);
  if (!i) return db_fail(i.error());
  return text(*i);
}

DbResult<std::optional<std::string>> Row::optional_text(int index) const {
  // The index is checked here as well as in text(), because type() below already touches the
  // column.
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

// Goes through integer(), so 0 is false and any other integer, such as -1, is true, while NULL is
// a type error and not false.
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

DbResult<double> Row::real(int index) const {
  auto i = checked_index(index);
  if (!i) return db_fail(i.error());
  // A value stored as an integer is refused and not widened to a double.
  if (auto ok = expect(index, ColumnType::Real); !ok) return db_fail(ok.error());
  return sqlite3_column_double(stmt_, index);
}

// Like text_view but without the UTF-8 check, for callers that want the stored bytes even when
// they are not well formed.
DbResult<std::string_view> Row::raw_text(int index) const {
  auto i = checked_index(index);
  if (!i) return db_fail(i.error());
  if (auto ok = expect(index, ColumnType::Text); !ok) return db_fail(ok.error());
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  const int size = sqlite3_column_bytes(stmt_, index);
  if (data == nullptr) return std::string_view();
  return std::string_view(data, static_cast<std::size_t>(size));
}

DbResult<Blob> Row::bytes(int index) const {
  auto i = checked_index(index);
  if (!i) return db_fail(i.error());
  if (auto ok = expect(index, ColumnType::Blob); !ok) return db_fail(ok.error());
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, index));
  const int size = sqlite3_column_bytes(stmt_, index);
  // SQLite returns a null pointer for a BLOB of length zero, which is a valid empty value here.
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
    // Gives up the statement held so far before taking the other one. The exchange below then
    // leaves `other` without a statement, so its destructor has nothing to release.
    release();
    db_ = std::exchange(other.db_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
    cache_ = std::move(other.cache_);
    sql_ = std::move(other.sql_);
    names_ = std::exchange(other.names_, {});
  }
  return *this;
}

Statement::~Statement() {
  release();
}

void Statement::release() noexcept {
  // A statement that was moved from, or released already, ends here, so releasing twice does no
  // harm.
  if (stmt_ == nullptr) return;
  sqlite3_stmt* stmt = std::exchange(stmt_, nullptr);
  if (cache_ && cache_->is_open()) {
    // The reset ends any read the statement still holds open; its answer
    // repeats the last step's failure, which was reported already.
    sqlite3_reset(stmt);
    // Bindings survive a reset. Cleared, the idle statement holds no pointers to borrowed
    // parameters that are about to be destroyed, and its next user does not inherit old values.
    sqlite3_clear_bindings(stmt);
    cache_->give_back(std::move(sql_), stmt, std::exchange(names_, {}));
  } else {
    // Reached when there is no cache or the connection was closed first. In the second case
    // finalizing the last statement lets SQLite complete the postponed close.
    sqlite3_finalize(stmt);
  }
  cache_.reset();
}

DbError Statement::last_error(int rc) const {
  return error_of(db_, rc);
}

// SQLite answers with the highest parameter number: a text with :id used twice needs 1, one with
// ?5 alone needs 5.
int Statement::parameter_count() const {
  return sqlite3_bind_parameter_count(stmt_);
}

namespace {

// Binds `value` to parameter `index`; `keep` is SQLITE_TRANSIENT (SQLite
// copies texts and blobs) or SQLITE_STATIC (it reads them in place).
int bind_value(sqlite3_stmt* stmt, int index, const Value& value, sqlite3_destructor_type keep) {
  if (std::holds_alternative<Null>(value)) return sqlite3_bind_null(stmt, index);
  if (const auto* i = std::get_if<std::int64_t>(&value)) {
    return sqlite3_bind_int64(stmt, index, static_cast<sqlite3_int64>(*i));
  }
  if (const auto* s = std::get_if<std::string>(&value)) {
    return sqlite3_bind_text64(stmt, index, s->data(), s->size(), keep, SQLITE_UTF8);
  }
  if (const auto* b = std::get_if<Blob>(&value)) {
    return sqlite3_bind_blob64(stmt, index, b->data(), b->size(), keep);
  }
  return SQLITE_OK;
}

}  // namespace

DbResult<void> Statement::bind(int index, const Value& value) {
  // SQLite copies the value, so the caller may drop it as soon as this returns.
  const int rc = bind_value(stmt_, index, value, SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) return db_fail(last_error(rc));
  return {};
}

DbResult<void> Statement::bind_positional(const Params& params, bool borrowed) {
  const sqlite3_destructor_type keep = borrowed ? SQLITE_STATIC : SQLITE_TRANSIENT;
  const auto needed = static_cast<std::size_t>(parameter_count());
  // SQLite would treat a parameter left unbound as NULL without complaint, so a wrong count is
  // refused before anything is bound.
  if (params.size() != needed) return db_fail(DbError::parameter_count(params.size(), needed));
  for (std::size_t i = 0; i < params.size(); ++i) {
    // SQLite counts parameters from 1, so params[0] goes to parameter 1.
    const int rc = bind_value(stmt_, static_cast<int>(i + 1), params[i], keep);
    if (rc != SQLITE_OK) return db_fail(last_error(rc));
  }
  return {};
}

// Texts and blobs are read in place, so `params` must stay alive and unchanged until the statement
// is bound anew or released.
DbResult<void> Statement::bind_all_borrowed(const Params& params) {
  return bind_positional(params, true);
}

DbResult<void> Statement::bind(std::string_view name, const Value& value) {
  // SQLite wants the name nul-terminated; short names need no allocation.
  char buffer[64];
  std::string long_name;
  const char* key = buffer;
  // One byte is kept for the terminator: 63 characters fit the buffer, 64 go to the string.
  if (name.size() < sizeof buffer) {
    std::memcpy(buffer, name.data(), name.size());
    buffer[name.size()] = '\0';
  } else {
    long_name.assign(name);
    key = long_name.c_str();
  }
  const int index = sqlite3_bind_parameter_index(stmt_, key);
  // Parameter numbers start at 1, so 0 means no such name. The name includes its prefix, as in
  // ":id".
  if (index == 0) return db_fail(DbError::invalid_parameter_name(name));
  return bind(index, value);
}

DbResult<void> Statement::bind_all(const Params& params) {
  return bind_positional(params, false);
}

// The values are copied, unlike in bind_all_borrowed. The first name or value that fails ends the
// loop and its error is returned.
DbResult<void> Statement::bind_all(const NamedParams& params) {
  const auto needed = static_cast<std::size_t>(parameter_count());
  if (params.size() != needed) return db_fail(DbError::parameter_count(params.size(), needed));
  for (const auto& p : params) {
    if (auto ok = bind(p.name, p.value); !ok) return ok;
  }
  return {};
}

Row Statement::row() const {
  // SQLite compiles a statement again by itself after a schema change, which can change the
  // columns of a SELECT *. The counter tells when that happened, so the lowered names are built
  // once per compilation and not once per row.
  const int prepared_as = sqlite3_stmt_status(stmt_, SQLITE_STMTSTATUS_REPREPARE, 0);
  if (names_.prepared_as != prepared_as) {
    const int n = sqlite3_column_count(stmt_);
    names_.lowered.resize(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      const char* name = sqlite3_column_name(stmt_, i);
      auto& lowered = names_.lowered[static_cast<std::size_t>(i)];
      lowered.assign(name ? name : "");
      for (char& c : lowered) c = ascii_lower(c);
    }
    names_.prepared_as = prepared_as;
  }
  // The row points at the names inside this Statement, so it must not be used after the Statement
  // is moved or destroyed.
  return Row(stmt_, &names_.lowered);
}

// True means a row is ready to read, false that the statement has run to its end.
DbResult<bool> Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return db_fail(last_error(rc));
}

// For statements that yield no rows; a row is reported as an error. The count is that of the
// latest INSERT, UPDATE or DELETE on the connection, so after a CREATE TABLE it still shows the
// earlier one.
DbResult<std::int64_t> Statement::run() {
  auto stepped = step();
  if (!stepped) return db_fail(stepped.error());
  if (*stepped) return db_fail(DbError::execute_returned_results());
  return static_cast<std::int64_t>(sqlite3_changes64(db_));
}

// Makes the statement ready to run again and keeps its bindings. After a failed step SQLite
// repeats that step's error here, although the reset itself was done.
DbResult<void> Statement::reset() {
  const int rc = sqlite3_reset(stmt_);
  if (rc != SQLITE_OK) return db_fail(last_error(rc));
  return {};
}

// ---- StatementCache ----

sqlite3_stmt* StatementCache::take(std::string_view sql, std::string& sql_out,
                                   ColumnNames& names_out) {
  // Searches from the most recently returned entry and needs the same text byte for byte. The
  // entry leaves the cache while in use, so a second user of the same text compiles its own
  // statement and never shares one.
  for (auto it = idle_.rbegin(); it != idle_.rend(); ++it) {
    if (it->sql == sql) {
      sqlite3_stmt* stmt = it->stmt;
      sql_out = std::move(it->sql);
      names_out = std::move(it->names);
      // A reverse iterator's base() is one element further on, so the next one's base() is the
      // match itself: for the last of 3 entries that is index 2.
      idle_.erase(std::next(it).base());
      return stmt;
    }
  }
  return nullptr;
}

void StatementCache::give_back(std::string sql, sqlite3_stmt* stmt, ColumnNames names) noexcept {
  if (!open_) {
    sqlite3_finalize(stmt);
    return;
  }
  // Entries are added at the back and taken out on use, so the front one has been idle the longest
  // and makes room.
  if (idle_.size() >= capacity_) {
    sqlite3_finalize(idle_.front().stmt);
    idle_.erase(idle_.begin());
  }
  // Reserved up to the capacity, so this never allocates.
  idle_.push_back(Entry{std::move(sql), stmt, std::move(names)});
}

void StatementCache::close() noexcept {
  // Set first, so that statements still in use are finalized and not kept when they come back
  // later.
  open_ = false;
  for (auto& entry : idle_) sqlite3_finalize(entry.stmt);
  idle_.clear();
}

// ---- Connection ----

Connection::Connection(sqlite3* db)
    : db_(db), cache_(std::make_shared<StatementCache>(kStatementCacheCapacity)) {}

void Connection::close() noexcept {
  // Idle statements are finalized before the close, so the close is
  // complete; one still in use finalizes itself when it is destroyed.
  if (cache_) cache_->close();
  cache_.reset();
  if (db_ != nullptr) sqlite3_close_v2(std::exchange(db_, nullptr));
}

// The present connection is closed before the other is taken over, and the exchange leaves `other`
// with nothing to close.
Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    close();
    db_ = std::exchange(other.db_, nullptr);
    cache_ = std::move(other.cache_);
  }
  return *this;
}

Connection::~Connection() {
  close();
}

DbResult<Connection> Connection::open(const std::filesystem::path& path, int flags) {
  const std::string name = path.string();
  // c_str() would end at the nul byte, so SQLite would open a different, shorter path than the one
  // asked for.
  if (name.find('\0') != std::string::npos) {
    return db_fail(DbError::invalid_path("path contains a nul byte"));
  }
  // SQLite's memory statistics take a global lock around every allocation;
  // nothing here reads them. Only possible before SQLite starts, so once,
  // before the first connection.
  static const int kNoMemoryStatistics = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  (void)kNoMemoryStatistics;
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(name.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually hands back a connection even when opening fails. The error is read from it
    // first, then it is closed, as it would leak otherwise.
    DbError error = db ? DbError::sqlite(sqlite3_extended_errcode(db), sqlite3_errmsg(db))
                       : DbError::sqlite(rc, sqlite3_errstr(rc));
    if (db != nullptr) sqlite3_close_v2(db);
    return db_fail(std::move(error));
  }
  // From here on result codes carry the detailed form, for example SQLITE_BUSY_SNAPSHOT in place
  // of plain SQLITE_BUSY.
  sqlite3_extended_result_codes(db, 1);
  return Connection(db);
}

namespace {

// The one statement `sql` holds: the prepared statement, nullptr for a text
// without any statement, or the failure (also "Multiple statements
// provided" for a text with more than one).
DbResult<sqlite3_stmt*> prepare_one(sqlite3* db, std::string_view sql, unsigned flags) {
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  const int rc =
      sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), flags, &stmt, &tail);
  if (rc != SQLITE_OK) return db_fail(error_of(db, rc));
  // An empty text, or one of comments alone, compiles without error to no statement; the callers
  // decide what that means.
  if (stmt == nullptr) return nullptr;
  // `tail` points into `sql`, which need not be nul-terminated.
  const std::string rest(tail, sql.data() + sql.size());
  // SQLite compiles the first statement and leaves the rest in `tail`. "SELECT 1; -- done" passes,
  // while "SELECT 1; SELECT 2" is refused, since the second would otherwise be dropped silently.
  if (!only_trivia(rest.c_str())) {
    sqlite3_finalize(stmt);
    return db_fail(DbError::invalid_query("Multiple statements provided"));
  }
  return stmt;
}

}  // namespace

DbResult<void> Connection::execute_batch(std::string_view sql) {
  if (cache_) {
    // One statement runs prepared through the cache, stepped to its end as
    // sqlite3_exec steps it; anything else (several statements, none, a
    // text that does not prepare) goes to sqlite3_exec itself.
    std::string key;
    ColumnNames names;
    sqlite3_stmt* cached = cache_->take(sql, key, names);
    if (cached == nullptr) {
      auto prepared = prepare_one(db_, sql, SQLITE_PREPARE_PERSISTENT);
      // A failure is not returned here: sqlite3_exec below meets the same text again and either
      // runs it or reports the error.
      if (prepared && *prepared != nullptr) {
        cached = *prepared;
        key = std::string(sql);
      }
    }
    if (cached != nullptr) {
      // The Statement owns the handle from here on, so it returns to the cache on success and on
      // failure. The error is read before the destructor resets it.
      Statement stmt(db_, cached, cache_, std::move(key), std::move(names));
      int rc = SQLITE_ROW;
      while (rc == SQLITE_ROW) rc = sqlite3_step(cached);
      if (rc != SQLITE_DONE) return db_fail(error_of(db_, rc));
      return {};
    }
  }
  const std::string text(sql);
  char* message = nullptr;
  const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    // The message belongs to SQLite and has to be used before sqlite3_free releases it.
    DbError error =
        DbError::sqlite(sqlite3_extended_errcode(db_), message ? message : sqlite3_errmsg(db_));
    sqlite3_free(message);
    return db_fail(std::move(error));
  }
  return {};
}

DbResult<Statement> Connection::prepare(std::string_view sql) {
  if (!cache_) return prepare_uncached(sql);
  std::string key;
  ColumnNames names;
  // A hit brings its text and lowered names along, so both go back to the cache together with the
  // statement later.
  if (sqlite3_stmt* stmt = cache_->take(sql, key, names)) {
    return Statement(db_, stmt, cache_, std::move(key), std::move(names));
  }
  auto stmt = prepare_one(db_, sql, SQLITE_PREPARE_PERSISTENT);
  if (!stmt) return db_fail(std::move(stmt).error());
  // Unlike execute_batch, which accepts a text without a statement, a caller here expects
  // something to bind and step.
  if (*stmt == nullptr) return db_fail(DbError::invalid_query("SQL statement is empty"));
  return Statement(db_, *stmt, cache_, std::string(sql));
}

// For texts not worth keeping: without a cache the Statement finalizes its handle when it is
// released.
DbResult<Statement> Connection::prepare_uncached(std::string_view sql) {
  auto stmt = prepare_one(db_, sql, 0);
  if (!stmt) return db_fail(std::move(stmt).error());
  if (*stmt == nullptr) return db_fail(DbError::invalid_query("SQL statement is empty"));
  return Statement(db_, *stmt);
}

DbResult<std::int64_t> Connection::execute(std::string_view sql, const Params& params) {
  auto stmt = prepare(sql);
  if (!stmt) return db_fail(stmt.error());
  // The statement is released before `params` go.
  if (auto ok = stmt->bind_all_borrowed(params); !ok) return db_fail(ok.error());
  return stmt->run();
}

// Shares the cache with the positional form, but binds copies of the values.
DbResult<std::int64_t> Connection::execute(std::string_view sql, const NamedParams& params) {
  auto stmt = prepare(sql);
  if (!stmt) return db_fail(stmt.error());
  if (auto ok = stmt->bind_all(params); !ok) return db_fail(ok.error());
  return stmt->run();
}

// Sets how long SQLite keeps retrying a locked database before it gives up with SQLITE_BUSY. Zero
// or less turns the waiting off.
DbResult<void> Connection::busy_timeout(int milliseconds) {
  const int rc = sqlite3_busy_timeout(db_, milliseconds);
  if (rc != SQLITE_OK) return db_fail(error_of(db_, rc));
  return {};
}

// Limits what a schema from elsewhere can do through this connection. Store::open calls it right
// after opening, before anything is read. The settings apply one after another, and a failure does
// not undo the earlier ones.
DbResult<void> Connection::harden() {
  // Innocuous is what lets an untrusted schema call the functions at all. Deterministic keeps them
  // usable where SQLite demands it, such as in index expressions.
  constexpr int kFlags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
  auto judge = JsonJudge::open();
  if (!judge) return db_fail(std::move(judge).error());
  int rc = sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  // From here on the schema's views, triggers and constraints may call only functions marked
  // innocuous, which is why the two JSON functions are registered anew below.
  if (rc == SQLITE_OK) rc = sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  // SQLite releases what it is given also when making the function fails.
  if (rc == SQLITE_OK) {
    // Replaces the one-argument form. Every registration gets a shared_ptr of its own, so SQLite
    // can release them one by one.
    rc = sqlite3_create_function_v2(db_, "json_valid", 1, kFlags,
                                    new std::shared_ptr<JsonJudge>(*judge), json_valid_function,
                                    nullptr, nullptr, release_judge);
  }
  if (rc == SQLITE_OK) {
    // json_type with a path, its two-argument form, remains SQLite's own.
    rc = sqlite3_create_function_v2(db_, "json_type", 1, kFlags,
                                    new std::shared_ptr<JsonJudge>(*judge), json_type_function,
                                    nullptr, nullptr, release_judge);
  }
  if (rc != SQLITE_OK) return db_fail(error_of(db_, rc));
  return {};
}

// False while a transaction is open, true otherwise.
bool Connection::is_autocommit() const {
  return sqlite3_get_autocommit(db_) != 0;
}

std::int64_t Connection::changes() const {
  return static_cast<std::int64_t>(sqlite3_changes64(db_));
}

}  // namespace brenvolta_store::sqlite
