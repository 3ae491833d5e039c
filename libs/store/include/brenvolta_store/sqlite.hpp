#pragma once

#include <brenvolta_store/error.hpp>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// A thin RAII layer over the SQLite C API: one connection, its prepared
// statements, parameter binding by index and by name, stepping, and column
// access by index or by name. Every failure is a DbError; nothing here throws
// (apart from std::bad_alloc) and nothing here knows the core Error.
namespace brenvolta_store::sqlite {

using Blob = std::vector<std::uint8_t>;

class StatementCache;

// The column names of a prepared statement, lower-cased for look-up by name,
// as they were when SQLite had prepared it `prepared_as` times anew (-1: not
// read yet). SQLite prepares a statement anew when the schema it was
// prepared against has changed, which may change its columns.
struct ColumnNames {
  std::vector<std::string> lowered;
  int prepared_as = -1;
};

// SQL NULL.
struct Null {
  friend bool operator==(Null, Null) = default;
};

// A value bound to a statement parameter.
using Value = std::variant<Null, std::int64_t, std::string, Blob>;
using Params = std::vector<Value>;

// Text when present, else NULL.
inline Value optional_text(const std::optional<std::string>& text) {
  return text ? Value(*text) : Value(Null{});
}
inline Value optional_integer(const std::optional<std::int64_t>& value) {
  return value ? Value(*value) : Value(Null{});
}

// A value bound to a named parameter such as ":kind".
struct NamedValue {
  std::string_view name;
  Value value;
};
using NamedParams = std::vector<NamedValue>;

// SQLite's storage classes.
enum class ColumnType { Integer, Real, Text, Blob, Null };
std::string_view column_type_name(ColumnType type);

// `name` as an SQL identifier in double quotes, a double quote in it written
// twice: safe to put into the text of a statement whatever the name holds.
std::string quoted_identifier(std::string_view name);

// The current result row of a stepped statement; valid until the statement is
// stepped again, reset or destroyed. Columns are addressed by their 0-based
// position or by name; names compare ASCII letters without regard to case and
// the first matching column is used.
class Row {
 public:
  explicit Row(sqlite3_stmt* stmt) : stmt_(stmt) {}
  Row(sqlite3_stmt* stmt, const std::vector<std::string>* names) : stmt_(stmt), names_(names) {}

  int column_count() const;
  std::string_view column_name(int index) const;
  ColumnType type(int index) const;
  // Position of the named column, or "Invalid column name: {}".
  DbResult<int> index(std::string_view name) const;

  // TEXT only (valid UTF-8); anything else is an invalid column type.
  DbResult<std::string> text(int index) const;
  DbResult<std::string> text(std::string_view name) const;
  // As text(), without a copy: the view is valid until the statement is
  // stepped again, reset or destroyed.
  DbResult<std::string_view> text_view(int index) const;
  DbResult<std::string_view> text_view(std::string_view name) const;
  DbResult<std::optional<std::string_view>> optional_text_view(std::string_view name) const;
  // TEXT or NULL.
  DbResult<std::optional<std::string>> optional_text(int index) const;
  DbResult<std::optional<std::string>> optional_text(std::string_view name) const;
  // INTEGER only.
  DbResult<std::int64_t> integer(int index) const;
  DbResult<std::int64_t> integer(std::string_view name) const;
  // INTEGER or NULL.
  DbResult<std::optional<std::int64_t>> optional_integer(int index) const;
  DbResult<std::optional<std::int64_t>> optional_integer(std::string_view name) const;
  // INTEGER, true when not 0.
  DbResult<bool> boolean(int index) const;
  DbResult<bool> boolean(std::string_view name) const;
  // REAL only.
  DbResult<double> real(int index) const;
  // The bytes of a TEXT value as stored, without the UTF-8 check; valid
  // until the row changes. TEXT only.
  DbResult<std::string_view> raw_text(int index) const;
  // BLOB only.
  DbResult<Blob> bytes(int index) const;
  DbResult<Blob> bytes(std::string_view name) const;

 private:
  DbResult<void> expect(int index, ColumnType wanted) const;
  DbResult<int> checked_index(int index) const;

  sqlite3_stmt* stmt_;
  // The statement's column names in ASCII lower case, when it keeps them.
  const std::vector<std::string>* names_ = nullptr;
  // Where index() looks first: after the column it found last, since
  // readers mostly read the columns in their order.
  mutable std::size_t next_ = 0;
};

// One prepared statement. When destroyed it is finalized, or, when it came
// from its connection's statement cache, reset, cleared of its bindings and
// handed back to the cache.
class Statement {
 public:
  Statement() = default;
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Statement(Statement&& other) noexcept
      : db_(std::exchange(other.db_, nullptr)),
        stmt_(std::exchange(other.stmt_, nullptr)),
        cache_(std::move(other.cache_)),
        sql_(std::move(other.sql_)),
        names_(std::exchange(other.names_, {})) {}
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Number of parameters the statement has, as SQLite reports it.
  int parameter_count() const;

  // Binds one parameter, 1-based.
  DbResult<void> bind(int index, const Value& value);
  // Binds one named parameter (the name with its prefix, e.g. ":kind").
  DbResult<void> bind(std::string_view name, const Value& value);
  // Binds ?1 … ?n in order; their number must equal parameter_count().
  DbResult<void> bind_all(const Params& params);
  // The same without copying texts and blobs: `params` must outlive every
  // step until the statement is reset or released.
  DbResult<void> bind_all_borrowed(const Params& params);
  // Binds named parameters; their number must equal parameter_count() and
  // every name must be one of the statement's.
  DbResult<void> bind_all(const NamedParams& params);

  // Steps once: true when a row is available through row().
  DbResult<bool> step();
  Row row() const;

  // Runs a statement for its effect (after its parameters are bound) and
  // returns the number of rows it changed; a statement that delivers a row
  // fails with "Execute returned results - did you mean to call query?".
  DbResult<std::int64_t> run();

  DbResult<void> reset();

 private:
  friend class Connection;
  Statement(sqlite3* db, sqlite3_stmt* stmt, std::shared_ptr<StatementCache> cache, std::string sql,
            ColumnNames names = {})
      : db_(db),
        stmt_(stmt),
        cache_(std::move(cache)),
        sql_(std::move(sql)),
        names_(std::move(names)) {}

  DbError last_error(int rc) const;
  // bind_all, copying texts and blobs or (`borrowed`) reading them in place.
  DbResult<void> bind_positional(const Params& params, bool borrowed);
  // Finalizes the statement or hands it back to its cache.
  void release() noexcept;

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  // The cache the statement goes back to, and its text as the cache's key.
  std::shared_ptr<StatementCache> cache_;
  std::string sql_;
  // Read at the first row() after SQLite prepared the statement (again);
  // kept with the statement in the cache.
  mutable ColumnNames names_;
};

// The idle prepared statements of one connection, keyed by their SQL text:
// a statement in use is out of the cache, so two users of one text never
// share a statement. It keeps at most `capacity` statements and drops the
// least recently used one beyond that. Closing finalizes what it holds and
// makes it finalize whatever comes back later, so a closed connection leaves
// no statement behind. Statements keep working across schema changes:
// SQLite prepares a statement anew when the schema it was prepared against
// has changed.
class StatementCache {
 public:
  explicit StatementCache(std::size_t capacity) : capacity_(capacity) { idle_.reserve(capacity); }
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;
  ~StatementCache() { close(); }

  // Takes the most recently used idle statement of `sql` out of the cache,
  // or gives nullptr (and the key moved out in `sql_out` and the names in
  // `names_out` stay empty).
  sqlite3_stmt* take(std::string_view sql, std::string& sql_out, ColumnNames& names_out);
  // Keeps a statement that was reset and cleared, with the column names
  // read for it (finalizes it once closed).
  void give_back(std::string sql, sqlite3_stmt* stmt, ColumnNames names) noexcept;
  // Finalizes every idle statement; later returns are finalized at once.
  void close() noexcept;

  bool is_open() const { return open_; }
  std::size_t size() const { return idle_.size(); }

 private:
  struct Entry {
    std::string sql;
    sqlite3_stmt* stmt;
    ColumnNames names;
  };
  std::size_t capacity_;
  bool open_ = true;
  // Least recently used first.
  std::vector<Entry> idle_;
};

// The flags the store opens its database with: READWRITE | CREATE | NOMUTEX
// (0x8006), never URI.
inline constexpr int kOpenReadWriteCreateNoMutex = 0x00000002 | 0x00000004 | 0x00008000;

// The flags of a read-only look at a file that may come from outside (a
// backup): READONLY | NOMUTEX | NOFOLLOW, so a symbolic link is refused.
inline constexpr int kOpenReadOnlyNoFollow = 0x00000001 | 0x00008000 | 0x01000000;
// The flags of a read-write connection on such a file: READWRITE | NOMUTEX |
// NOFOLLOW, never CREATE.
inline constexpr int kOpenReadWriteNoFollow = 0x00000002 | 0x00008000 | 0x01000000;

// The number of idle statements a connection keeps for reuse.
inline constexpr std::size_t kStatementCacheCapacity = 128;

// One SQLite connection and its statement cache; closed when destroyed, the
// cached statements finalized first so that the file is really closed.
class Connection {
 public:
  Connection() = default;
  Connection(Connection&& other) noexcept
      : db_(std::exchange(other.db_, nullptr)), cache_(std::move(other.cache_)) {}
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Opens the file with the given flags and the default VFS; the path is a
  // plain file name (URI names are not enabled).
  static DbResult<Connection> open(const std::filesystem::path& path, int flags);

  bool is_open() const { return db_ != nullptr; }

  // Runs a batch of statements separated by semicolons. A batch of one
  // statement ("BEGIN IMMEDIATE", "COMMIT") runs through the cache.
  DbResult<void> execute_batch(std::string_view sql);
  // Prepares exactly one statement, reusing an idle one of the same text
  // from the cache; the statement goes back to the cache when destroyed.
  DbResult<Statement> prepare(std::string_view sql);
  // Prepares exactly one statement that is finalized when destroyed.
  DbResult<Statement> prepare_uncached(std::string_view sql);
  // Prepares, binds and runs one statement for its effect; returns the number
  // of changed rows.
  DbResult<std::int64_t> execute(std::string_view sql, const Params& params = {});
  DbResult<std::int64_t> execute(std::string_view sql, const NamedParams& params);

  DbResult<void> busy_timeout(int milliseconds);
  // Turns on SQLite's defensive mode and turns off the trust in the schema:
  // triggers, views and CHECK constraints may then call only harmless
  // functions, and the schema cannot be written directly. json_valid(X) and
  // json_type(X), which the schema's CHECK constraints use, are replaced by
  // stand-ins marked harmless that ask SQLite's own functions (on a database
  // in memory held for this connection), so a hardened connection judges
  // every value exactly as one that is not. Every connection on a database
  // that comes from a backup is hardened before its first statement.
  DbResult<void> harden();
  // True while no transaction is open.
  bool is_autocommit() const;
  // Rows changed by the most recent INSERT, UPDATE or DELETE.
  std::int64_t changes() const;

  sqlite3* handle() const { return db_; }
  // Idle statements held by the cache.
  std::size_t cached_statements() const { return cache_ ? cache_->size() : 0; }

 private:
  explicit Connection(sqlite3* db);
  void close() noexcept;

  sqlite3* db_ = nullptr;
  std::shared_ptr<StatementCache> cache_;
};

}  // namespace brenvolta_store::sqlite
