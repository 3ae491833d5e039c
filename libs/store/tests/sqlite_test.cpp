/*
 * Exercises the SQLite layer from opening a connection to hardening it, mostly against real
 * database files in temporary folders. Statements come from a connection, are bound, stepped and
 * read through Row, and go back to the connection's cache when they are dropped; several tests
 * depend on that order. Failures come back as values whose kind and exact message are compared, so
 * a changed text breaks a test. The last tests compare a hardened connection's JSON functions with
 * those of a plain one.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <brenvolta_store/row_adapters.hpp>
#include <brenvolta_store/sqlite.hpp>
#include <brenvolta_store/sqlite_library.hpp>
#include <kestrulan_testing/temp_dir.hpp>

namespace {

using brenvolta_store::DbError;
using brenvolta_store::read_all_rows;
using brenvolta_store::read_first_row;
using namespace brenvolta_store::sqlite;

// Gives each test its own database with two rows: row 1 is fully filled, row 2 has NULL in both
// name and data. Tests use row 2 wherever they need a NULL. The table is STRICT, so a value of the
// wrong type is refused on insert instead of being stored as it is.
class SqliteLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Connection::open(dir.file("layer.db"), kOpenReadWriteCreateNoMutex);
    ASSERT_TRUE(opened) << opened.error().message;
    conn = std::move(*opened);
    ASSERT_TRUE(conn.execute_batch(
        "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT, data BLOB) STRICT;"
        "INSERT INTO t (id, name, data) VALUES (1, 'eins', x'0102'), (2, NULL, NULL);"));
  }

  // Declared before conn because members are destroyed in reverse order: the connection closes its
  // file before the folder goes away.
  TempDir dir;
  Connection conn;
};

// A library older than the oldest release the program works with is
// refused, naming both; that release and every newer one are taken, the
// loaded library among them.
TEST(SqliteLibrary, OlderThanTheMinimumIsRefused) {
  EXPECT_EQ(minimum_version(), "3.38.0");
  // The number packs the version as major * 1000000 + minor * 1000 + patch, so 3.37.2 is 3037002.
  // The text is passed separately and appears in the message.
  EXPECT_EQ(refuse_library(3037002, "3.37.2"),
            "SQLite 3.37.2 is too old; Kestrulan needs SQLite 3.38.0 or newer");
  EXPECT_EQ(refuse_library(3031001, "3.31.1"),
            "SQLite 3.31.1 is too old; Kestrulan needs SQLite 3.38.0 or newer");
  // The first pair is exactly the minimum and guards against an off-by-one comparison; 4.0.0
  // checks that a higher major version with a lower minor one still passes.
  for (const auto& [number, text] : {std::pair{3038000, "3.38.0"}, std::pair{3040001, "3.40.1"},
                                     std::pair{3053002, "3.53.2"}, std::pair{4000000, "4.0.0"}}) {
    EXPECT_EQ(refuse_library(number, text), std::nullopt) << text;
  }
  EXPECT_EQ(refuse_loaded_library(), std::nullopt);
}

TEST_F(SqliteLayer, BindsByIndexAndByName) {
  ASSERT_TRUE(
      conn.execute("INSERT INTO t (id, name) VALUES (?1, ?2)", Params{3, std::string("drei")}));
  ASSERT_TRUE(conn.execute("INSERT INTO t (id, name, data) VALUES (:id, :name, :data)",
                           NamedParams{{":id", 4}, {":name", Null{}}, {":data", Blob{9, 8}}}));
  auto stmt = conn.prepare("SELECT id, name, data FROM t WHERE id >= ?1 ORDER BY id");
  ASSERT_TRUE(stmt);
  // The {3} is bound to ?1, which leaves out the fixture's rows 1 and 2 and reads only the two
  // inserted above.
  auto rows =
      read_all_rows(*stmt, {3}, [](const Row& row) -> brenvolta_store::DbResult<std::string> {
        auto id = row.integer("ID");  // names compare without regard to ASCII case
        if (!id) return std::unexpected(id.error());
        auto name = row.optional_text("name");
        if (!name) return std::unexpected(name.error());
        // The type is checked first because row 3 was inserted without data and the result of
        // bytes() is dereferenced unchecked. Row 4 holds two bytes and a NULL name, which gives
        // "4:-:2".
        auto data = row.type(2) == ColumnType::Null ? Blob{} : *row.bytes(2);
        return std::to_string(*id) + ":" + name->value_or("-") + ":" + std::to_string(data.size());
      });
  ASSERT_TRUE(rows) << rows.error().message;
  EXPECT_EQ(*rows, (std::vector<std::string>{"3:drei:0", "4:-:2"}));
}

// Each case reads the column "name" as text, so the SQL and the parameters alone decide which
// failure appears. Row 2 has a NULL there, id 99 matches nothing, and the aliases turn an integer
// into "name" or remove that name from the result.
TEST_F(SqliteLayer, ReportsItsOwnFailuresWithFixedTexts) {
  struct Case {
    const char* sql;
    Params params;
    DbError::Kind kind;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"SELECT name FROM t WHERE id = ?1",
       {},
       DbError::Kind::ParameterCount,
       "Wrong number of parameters passed to query. Got 0, needed 1"},
      {"SELECT name FROM t WHERE id = ?1",
       {1, 2},
       DbError::Kind::ParameterCount,
       "Wrong number of parameters passed to query. Got 2, needed 1"},
      {"SELECT name FROM t WHERE id = ?1", {99}, DbError::Kind::NoRows, "Query returned no rows"},
      {"SELECT name FROM t WHERE id = ?1",
       {2},
       DbError::Kind::InvalidColumnType,
       "Invalid column type Null at index: 0, name: name"},
      {"SELECT id AS name FROM t WHERE id = ?1",
       {1},
       DbError::Kind::InvalidColumnType,
       "Invalid column type Integer at index: 0, name: name"},
      {"SELECT id AS other FROM t WHERE id = ?1",
       {1},
       DbError::Kind::InvalidColumnName,
       "Invalid column name: name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    auto stmt = conn.prepare(c.sql);
    // Preparing succeeds in every case, even with a wrong parameter count; the failure only shows
    // once read_first_row binds, steps and reads.
    ASSERT_TRUE(stmt);
    auto value = read_first_row(*stmt, c.params, [](const Row& row) { return row.text("name"); });
    ASSERT_FALSE(value);
    EXPECT_EQ(value.error().kind, c.kind);
    EXPECT_EQ(value.error().message, c.message);
  }
}

// The query yields two rows, yet a single value comes back without an error. ORDER BY makes it
// certain that this is id 1.
TEST_F(SqliteLayer, FirstRowStepsOnceAndIgnoresFurtherRows) {
  auto stmt = conn.prepare("SELECT id FROM t ORDER BY id");
  ASSERT_TRUE(stmt);
  auto id = read_first_row(*stmt, {}, [](const Row& row) { return row.integer(0); });
  ASSERT_TRUE(id);
  EXPECT_EQ(*id, 1);
}

TEST_F(SqliteLayer, ListReadFailsWholeOnOneBadRow) {
  auto stmt = conn.prepare("SELECT name FROM t ORDER BY id");
  ASSERT_TRUE(stmt);
  // Row 1 reads well as "eins", but the NULL in row 2 makes the whole call an error, so a caller
  // never gets a shortened list.
  auto names = read_all_rows(*stmt, {}, [](const Row& row) { return row.text(0); });
  ASSERT_FALSE(names);
  EXPECT_EQ(names.error().message, "Invalid column type Null at index: 0, name: name");

  auto none = conn.prepare("SELECT name FROM t WHERE id > 10");
  ASSERT_TRUE(none);
  // No rows is a success with an empty list here, unlike read_first_row, which reports NoRows.
  auto empty = read_all_rows(*none, {}, [](const Row& row) { return row.text(0); });
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST_F(SqliteLayer, SqliteErrorsCarrySqliteMessages) {
  // RAISE(ABORT) makes the trigger's own text the SQLite error message. The trigger stays in place
  // for the rest of the test and also stops the batch delete at the end.
  ASSERT_TRUE(conn.execute_batch(
      "CREATE TRIGGER t_no_delete BEFORE DELETE ON t BEGIN SELECT RAISE(ABORT, 't: kept'); END;"));
  auto deleted = conn.execute("DELETE FROM t WHERE id = ?1", Params{1});
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error().kind, DbError::Kind::Sqlite);
  EXPECT_EQ(deleted.error().message, "t: kept");

  // The fixture already holds id 1, so the primary key refuses a second one.
  auto duplicate = conn.execute("INSERT INTO t (id) VALUES (1)");
  ASSERT_FALSE(duplicate);
  EXPECT_EQ(duplicate.error().message, "UNIQUE constraint failed: t.id");

  // Only a STRICT table refuses this; an ordinary TEXT column would store the BLOB unchanged.
  auto wrong_type = conn.execute("INSERT INTO t (id, name) VALUES (5, ?1)", Params{Blob{1}});
  ASSERT_FALSE(wrong_type);
  EXPECT_EQ(wrong_type.error().message, "cannot store BLOB value in TEXT column t.name");

  // The same trigger failure must come through execute_batch too. It fires per row, so it needs
  // the fixture's rows, which the refused delete above left in place.
  auto batch = conn.execute_batch("DELETE FROM t;");
  ASSERT_FALSE(batch);
  EXPECT_EQ(batch.error().message, "t: kept");
}

TEST_F(SqliteLayer, RefusesUnknownNamesAndStatementsThatReturnRows) {
  // The name is misspelt on purpose. SQLite treats an unbound parameter as NULL, so without this
  // check the update would silently clear the name of row 1.
  auto unknown = conn.execute("UPDATE t SET name = :name WHERE id = 1", NamedParams{{":nme", 1}});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "Invalid parameter name: :nme");

  auto rows = conn.execute("SELECT 1");
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error().kind, DbError::Kind::ExecuteReturnedResults);

  // SQLite compiles only the first statement of a text and hands back the rest. A second statement
  // is refused here rather than dropped, while a trailing comment is accepted.
  auto two = conn.prepare("SELECT 1; SELECT 2");
  ASSERT_FALSE(two);
  EXPECT_EQ(two.error().kind, DbError::Kind::InvalidQuery);
  EXPECT_TRUE(conn.prepare("SELECT 1; -- trailing comment\n"));
}

TEST_F(SqliteLayer, TextMustBeValidUtf8) {
  // 0x66 is "f", but the byte 0xff occurs nowhere in valid UTF-8. SQLite stores such text without
  // complaint, so the check has to happen when the column is read.
  ASSERT_TRUE(conn.execute("INSERT INTO t (id, name) VALUES (7, CAST(x'66ff' AS TEXT))"));
  auto stmt = conn.prepare("SELECT name FROM t WHERE id = 7");
  ASSERT_TRUE(stmt);
  auto name = read_first_row(*stmt, {}, [](const Row& row) { return row.text(0); });
  ASSERT_FALSE(name);
  EXPECT_EQ(name.error().message,
            "Conversion error from type Text at index: 0, invalid utf-8 sequence");
}

// The statement cache: a statement goes back to its connection after use
// and comes out again for the same text, fresh as a newly prepared one.
TEST_F(SqliteLayer, ReusedStatementsStartFresh) {
  // The statement lives only inside this call, so it is back in the cache before the next call
  // asks for the same text. Failures are returned as text with a prefix, so that one comparison
  // covers both outcomes.
  const auto name_of = [&](const Params& params) -> std::optional<std::string> {
    auto stmt = conn.prepare("SELECT name FROM t WHERE id = ?1");
    // ASSERT_TRUE returns without a value and cannot be used in a function that returns one, hence
    // EXPECT_TRUE followed by an explicit return.
    EXPECT_TRUE(stmt);
    if (!stmt) return std::nullopt;
    auto row = read_first_row(*stmt, params, [](const Row& r) { return r.optional_text(0); });
    if (!row) return std::string("error: ") + row.error().message;
    return row->value_or("-");
  };
  EXPECT_EQ(name_of({1}), "eins");
  EXPECT_EQ(conn.cached_statements(), 1u);
  // The reused statement neither keeps the old binding nor skips its check.
  EXPECT_EQ(name_of({}), "error: Wrong number of parameters passed to query. Got 0, needed 1");
  // This run follows a failed one, which must not have spoiled the cached statement. Row 2 has a
  // NULL name, shown as "-".
  EXPECT_EQ(name_of({2}), "-");
  EXPECT_EQ(conn.cached_statements(), 1u);

  // A statement left after its first row of several holds no read open:
  // VACUUM refuses while any statement is still running.
  {
    // The block ends with one of two rows read, so dropping the statement has to end its run
    // before VACUUM.
    auto stmt = conn.prepare("SELECT id FROM t ORDER BY id");
    ASSERT_TRUE(stmt);
    ASSERT_TRUE(stmt->step());
  }
  auto vacuum = conn.execute_batch("VACUUM");
  EXPECT_TRUE(vacuum) << vacuum.error().message;

  // Two users of one text at once each get a statement of their own.
  auto outer = conn.prepare("SELECT id FROM t ORDER BY id");
  ASSERT_TRUE(outer);
  std::vector<std::int64_t> pairs;
  while (*outer->step()) {
    const auto id = *outer->row().integer(0);
    // The outer statement is in the middle of its run and must not be handed out again, as
    // resetting it would upset the loop.
    auto inner = conn.prepare("SELECT id FROM t ORDER BY id");
    ASSERT_TRUE(inner);
    auto all = read_all_rows(*inner, {}, [](const Row& r) { return r.integer(0); });
    ASSERT_TRUE(all);
    // Packs the outer id and the inner row count into one number: id 1 with two rows gives 12, id
    // 2 gives 22. An inner read that disturbed the outer one would change the list.
    pairs.push_back(id * 10 + static_cast<std::int64_t>(all->size()));
  }
  EXPECT_EQ(pairs, (std::vector<std::int64_t>{12, 22}));
}

// The lambda prepares the same text each time while the table changes between calls. SQLite
// compiles a statement again when it meets a changed schema on stepping, so the columns must be
// read after step(), not remembered from an earlier run.
TEST_F(SqliteLayer, CachedStatementsFollowSchemaChanges) {
  const auto columns = [&]() -> std::vector<std::string> {
    auto stmt = conn.prepare("SELECT * FROM t WHERE id = 1");
    EXPECT_TRUE(stmt);
    std::vector<std::string> names;
    if (!stmt || !*stmt->step()) return names;
    const Row row = stmt->row();
    for (int i = 0; i < row.column_count(); ++i) names.emplace_back(row.column_name(i));
    // Look-up by name sees the columns of this run.
    EXPECT_EQ(row.index("Note").value_or(-1), row.column_count() == 4 ? 3 : -1);
    return names;
  };
  EXPECT_EQ(columns(), (std::vector<std::string>{"id", "name", "data"}));
  ASSERT_TRUE(conn.execute_batch("ALTER TABLE t ADD COLUMN note TEXT"));
  EXPECT_EQ(columns(), (std::vector<std::string>{"id", "name", "data", "note"}));
  ASSERT_TRUE(
      conn.execute_batch("DROP TABLE t; CREATE TABLE t (id INTEGER PRIMARY KEY) STRICT;"
                         "INSERT INTO t (id) VALUES (1);"));
  // The recreated table has fewer columns than before, so names kept from the four-column run
  // would show up here.
  EXPECT_EQ(columns(), (std::vector<std::string>{"id"}));
  ASSERT_TRUE(conn.execute_batch("DROP TABLE t"));
  auto gone = conn.prepare("SELECT * FROM t WHERE id = 1");
  ASSERT_TRUE(gone);  // the cached statement; its run reports the missing table
  auto stepped = gone->step();
  ASSERT_FALSE(stepped);
  EXPECT_EQ(stepped.error().message, "no such table: t");
}

TEST_F(SqliteLayer, SingleStatementBatchesRunThroughTheCache) {
  ASSERT_TRUE(conn.execute_batch("BEGIN IMMEDIATE"));
  ASSERT_TRUE(conn.execute_batch("DELETE FROM t WHERE id = 2"));
  ASSERT_TRUE(conn.execute_batch("ROLLBACK"));
  ASSERT_TRUE(conn.execute_batch("BEGIN IMMEDIATE"));
  EXPECT_FALSE(conn.is_autocommit());
  // The refused BEGIN leaves the outer transaction open, which is why the COMMIT below still
  // succeeds.
  auto nested = conn.execute_batch("BEGIN IMMEDIATE");
  ASSERT_FALSE(nested);
  EXPECT_EQ(nested.error().message, "cannot start a transaction within a transaction");
  ASSERT_TRUE(conn.execute_batch("COMMIT"));
  EXPECT_TRUE(conn.is_autocommit());
  // Four different texts ran: BEGIN IMMEDIATE, the DELETE, ROLLBACK and COMMIT. BEGIN IMMEDIATE
  // ran three times but takes one place, and the fixture's batch of several statements adds none.
  EXPECT_EQ(conn.cached_statements(), 4u);
  auto rows = conn.prepare("SELECT COUNT(*) FROM t");
  ASSERT_TRUE(rows);
  // Still two rows, because the DELETE was rolled back.
  EXPECT_EQ(read_first_row(*rows, {}, [](const Row& r) { return r.integer(0); }).value_or(0), 2);
  // Statements that deliver rows are stepped to their end, as sqlite3_exec does.
  EXPECT_TRUE(conn.execute_batch("SELECT id FROM t"));
  // Text that holds no statement at all counts as success, not as an invalid query.
  EXPECT_TRUE(conn.execute_batch(""));
  EXPECT_TRUE(conn.execute_batch("-- nothing but a comment"));
  auto bad = conn.execute_batch("SELEC 1");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "near \"SELEC\": syntax error");
}

TEST(SqliteCache, ClosingFinalizesEveryStatement) {
  TempDir dir;
  const auto path = dir.file("closing.db");
  // Declared outside the block so that the statement can outlive both connections, and after dir
  // so that it is gone before the folder is removed.
  std::optional<Statement> in_use;
  {
    auto opened = Connection::open(path, kOpenReadWriteCreateNoMutex);
    ASSERT_TRUE(opened);
    Connection conn = std::move(*opened);
    // WAL mode gives the test something visible to watch: the "-wal" file stays as long as the
    // database is open.
    ASSERT_TRUE(conn.execute_batch("PRAGMA journal_mode = WAL"));
    ASSERT_TRUE(conn.execute_batch("CREATE TABLE t (id INTEGER PRIMARY KEY)"));
    ASSERT_TRUE(conn.execute("INSERT INTO t (id) VALUES (?1)", Params{1}));
    EXPECT_GT(conn.cached_statements(), 0u);
    ASSERT_TRUE(std::filesystem::exists(dir.file("closing.db-wal")));
    // A moved connection keeps its cache; the moved-from one holds none.
    Connection moved = std::move(conn);
    EXPECT_EQ(conn.cached_statements(), 0u);
    auto stmt = moved.prepare("SELECT id FROM t");
    ASSERT_TRUE(stmt);
    // Moving the statement out keeps it from returning to the cache when the block ends, so it is
    // the one statement left after the connection objects are destroyed.
    in_use.emplace(std::move(*stmt));
  }
  // The statement still in use keeps the file open until it goes.
  EXPECT_TRUE(std::filesystem::exists(dir.file("closing.db-wal")));
  in_use.reset();
  // The last connection closing a WAL database checkpoints and removes the
  // log: it does so only once no statement is left.
  EXPECT_FALSE(std::filesystem::exists(dir.file("closing.db-wal")));
}

TEST(SqliteOpen, MissingFolderFailsWithSqliteText) {
  TempDir dir;
  // SQLite creates a missing database file when asked to, but not the folders above it, so opening
  // fails.
  auto opened = Connection::open(dir.file("missing/x.db"), kOpenReadWriteCreateNoMutex);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message, "unable to open database file");
}

// What `function`(?1) answers for `value` on `conn`: the value as SQLite's
// quote() writes it, or the failure's code and text.
std::string json_answer(Connection& conn, const std::string& function, const Value& value) {
  // A function name cannot be bound as a parameter, so it is joined into the SQL; callers pass
  // fixed names only. quote() keeps types apart: the text array comes back as 'array' in quotes,
  // the number 0 as a bare 0, and NULL as the word NULL.
  auto stmt = conn.prepare_uncached("SELECT quote(" + function + "(?1))");
  if (!stmt) return "prepare: " + stmt.error().message;
  if (auto bound = stmt->bind(1, value); !bound) return "bind: " + bound.error().message;
  auto stepped = stmt->step();
  // The code is part of the answer, so two connections that fail with the same text but different
  // codes do not count as equal.
  if (!stepped) return fmt::format("error {}: {}", stepped.error().code, stepped.error().message);
  return stmt->row().text(0).value_or("<not text>");
}

// The stand-ins of a hardened connection answer json_valid and json_type
// exactly as SQLite's own functions of the same library do, on the values
// where another JSON reader differs from SQLite's: lone surrogate escapes,
// nesting beyond SQLite's limit, the JSON5 forms newer SQLite reads, BLOBs
// (JSONB to newer SQLite), a NUL inside a text, invalid UTF-8, numbers and
// NULL.
TEST(SqliteHardened, JsonFunctionsAnswerAsSqlitesOwn) {
  auto hardened = Connection::open(":memory:", kOpenReadWriteCreateNoMutex).value();
  ASSERT_TRUE(hardened.harden());
  auto own = Connection::open(":memory:", kOpenReadWriteCreateNoMutex).value();
  // Builds depth empty arrays inside each other: nested(3) is "[[[]]]".
  const auto nested = [](std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
  };
  // Strings holding a NUL pass their length, since the constructor would otherwise stop at the
  // NUL. In the last of them that is 11: three bytes for "[1]", one NUL and seven for "garbage".
  // The raw strings keep their backslashes, so the escapes reach SQLite undecoded.
  const std::vector<Value> values = {
      std::string(R"("\ud800")"),
      std::string(R"("\udc00\ud800")"),
      std::string(R"("\ud83d\ude00")"),
      nested(999),
      nested(1000),
      nested(1001),
      nested(3000),
      std::string(R"({"a":)") + nested(2000) + "}",
      std::string("{a:1}"),
      std::string("[1,]"),
      std::string("{\"a\":1,}"),
      std::string("0x1F"),
      std::string("'x'"),
      std::string("Infinity"),
      std::string("-NaN"),
      std::string("+1"),
      std::string(".5"),
      std::string("1."),
      std::string("01"),
      std::string("/* c */ 1"),
      std::string("1 // c"),
      std::string("\"a\\\nb\""),
      std::string("\v1"),
      std::string("1e999"),
      std::string("-0"),
      std::string("18446744073709551616"),
      std::string(" {\"a\" : [1, 2.5, true, null, \"€\"]} "),
      std::string("\"M\u00fcller\""),
      std::string(),
      std::string(" "),
      std::string("\"a\0b\"", 5),
      std::string("1\0", 2),
      std::string("[1]\0garbage", 11),
      std::string("\"\xff\""),
      std::string("\"\xc3\""),
      Blob{'{', '}'},
      Blob{'[', '1', ']'},
      Blob{},
      Blob{0x00},
      Blob{0x13, '1'},
      Blob{0x0b, 0x13, '1'},
      Blob{0x0c},
      std::int64_t{5},
      std::int64_t{-1},
      Null{},
  };
  for (const std::string function : {"json_valid", "json_type"}) {
    for (std::size_t i = 0; i < values.size(); ++i) {
      SCOPED_TRACE(fmt::format("{} of value {}", function, i));
      // No fixed answers are written down, because they differ between SQLite releases; both
      // connections use the same loaded library, so equality is the rule that holds for each of
      // them.
      EXPECT_EQ(json_answer(hardened, function, values[i]), json_answer(own, function, values[i]));
    }
  }
}

// A CHECK constraint calling them judges a row on a hardened connection as
// on one that is not: "\ud800" is taken, nesting 3,000 deep refused.
TEST(SqliteHardened, CheckConstraintsJudgeAsOnAConnectionThatIsNot) {
  TempDir dir;
  const auto path = dir.file("checked.db");
  {
    auto conn = Connection::open(path, kOpenReadWriteCreateNoMutex).value();
    // The constraint is stored in the file, but its functions are looked up on whichever
    // connection inserts. NOT NULL matters because SQLite accepts a row whose CHECK yields NULL.
    ASSERT_TRUE(conn.execute_batch(
        "CREATE TABLE s (value TEXT NOT NULL CHECK (json_valid(value) AND json_type(value) <> "
        "'null')) STRICT"));
  }
  const std::string deep = std::string(3000, '[') + std::string(3000, ']');
  for (const bool harden : {false, true}) {
    SCOPED_TRACE(harden ? "hardened" : "as opened");
    // Each round opens the file anew, so the first insert without hardening cannot lend anything
    // to the hardened one.
    auto conn = Connection::open(path, kOpenReadWriteNoFollow).value();
    if (harden) {
      ASSERT_TRUE(conn.harden());
    }
    EXPECT_TRUE(conn.execute("INSERT INTO s VALUES (?1)", Params{std::string(R"("\ud800")")}));
    auto refused = conn.execute("INSERT INTO s VALUES (?1)", Params{deep});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message,
              "CHECK constraint failed: json_valid(value) AND json_type(value) <> 'null'");
    // Empties the table, so both rounds start from the same state.
    ASSERT_TRUE(conn.execute_batch("DELETE FROM s"));
  }
}

// The stand-ins keep answering after the connection is moved, and after
// hardening again, which makes them anew.
TEST(SqliteHardened, StandInsOutliveMovesAndHardeningAgain) {
  auto first = Connection::open(":memory:", kOpenReadWriteCreateNoMutex).value();
  // Hardening twice before the move covers both cases at once: the answers below come from
  // functions registered a second time and then carried to another object.
  ASSERT_TRUE(first.harden());
  ASSERT_TRUE(first.harden());
  Connection moved = std::move(first);
  EXPECT_EQ(json_answer(moved, "json_type", std::string("[1]")), "'array'");
  EXPECT_EQ(json_answer(moved, "json_valid", std::string("[1")), "0");
  auto own = Connection::open(":memory:", kOpenReadWriteCreateNoMutex).value();
  // The answer for NULL is compared with a plain connection instead of a fixed text, while the two
  // checks above name their expected answers.
  EXPECT_EQ(json_answer(moved, "json_valid", Null{}), json_answer(own, "json_valid", Null{}));
}

}  // namespace
