/*
 * Gives tests an open store in a temporary folder, with shortcuts for filling and querying it
 * through raw SQL. SetUp opens the store, and exec, scalar and the insert helpers then run on that
 * store's own connection. Rows go by small integers, which fixed_id turns into id text, so a test
 * can name a row again by its number. Foreign keys are enforced, so an identity is inserted first,
 * then a customer, then a job.
 */
#pragma once

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <brenvolta_store/store.hpp>
#include <optional>
#include <string>

#include <kestrulan_testing/temp_dir.hpp>

// The 36-character id text "00000000-0000-7000-8000-<n as 12 digits>".
inline std::string fixed_id(int n) {
  // Zero padding keeps the length at 36 characters: 10 ends in 000000000010.
  return fmt::format("00000000-0000-7000-8000-{:012}", n);
}

// A store opened on a new database file in a temporary folder.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = brenvolta_store::Store::open(db_path());
    // A fatal failure here keeps the test body from running, so tests can dereference store
    // without a check.
    ASSERT_TRUE(opened) << opened.error().message();
    store.emplace(std::move(*opened));
  }

  std::filesystem::path db_path() const { return dir.file("kestrulan.db"); }
  brenvolta_store::sqlite::Connection& conn() { return store->connection(); }

  // Runs a batch that must succeed.
  void exec(const std::string& sql) {
    auto done = conn().execute_batch(sql);
    // ASSERT leaves exec but not its caller: the test is marked as failed and runs on.
    ASSERT_TRUE(done) << done.error().message << "\n" << sql;
  }

  // The first column of the first row as text, or the error message.
  std::string scalar(const std::string& sql) {
    auto stmt = conn().prepare(sql);
    if (!stmt) return stmt.error().message;
    auto stepped = stmt->step();
    if (!stepped) return stepped.error().message;
    if (!*stepped) return "<no row>";
    auto row = stmt->row();
    if (row.type(0) == brenvolta_store::sqlite::ColumnType::Null) return "<null>";
    if (row.type(0) == brenvolta_store::sqlite::ColumnType::Integer) {
      return std::to_string(*row.integer(0));
    }
    return row.text(0).value_or("<not text>");
  }

  // The organization id(1) with its device id(2) and actor id(3).
  void insert_identity(int org = 1, int device = 2, int actor = 3) {
    exec(fmt::format(
        "INSERT INTO organization (id, name, created_at) VALUES ('{0}', 'Dellenwerk', "
        "'2025-01-01T00:00:00.000Z');"
        "INSERT INTO device (id, organization_id, display_name, registered_at) VALUES ('{1}', "
        "'{0}', 'Werkstatt-PC', '2025-01-01T00:00:00.000Z');"
        "INSERT INTO actor (id, organization_id, kind, display_name, created_at) VALUES ('{2}', "
        "'{0}', 'local_owner', 'Mia', '2025-01-01T00:00:00.000Z');",
        fixed_id(org), fixed_id(device), fixed_id(actor)));
  }

  // The RecordMeta columns' values of a new record by actor id(3).
  static std::string meta(int version = 1) {
    // Six values, version through archived_at, so these columns must end the INSERT's list in this
    // order.
    return fmt::format(
        "{}, '2025-01-02T00:00:00.000Z', '2025-01-02T00:00:00.000Z', '{}', '{}', NULL", version,
        fixed_id(3), fixed_id(3));
  }

  void insert_customer(int id, int org = 1, int version = 1) {
    exec(fmt::format(
        "INSERT INTO customer (id, organization_id, kind, last_name, country_code, version, "
        "created_at, updated_at, created_by, updated_by, archived_at) VALUES ('{}', '{}', "
        "'individual', 'Huber', 'DE', {})",
        fixed_id(id), fixed_id(org), meta(version)));
  }

  void insert_job(int id, int customer, const std::string& number, const std::string& status,
                  std::optional<int> vehicle = std::nullopt, int org = 1) {
    // The vehicle id brings its own quotes, so that a missing one becomes SQL NULL and not the
    // text 'NULL'.
    exec(fmt::format(
        "INSERT INTO job (id, organization_id, job_number, customer_id, vehicle_id, status, "
        "version, created_at, updated_at, created_by, updated_by, archived_at) VALUES ('{}', "
        "'{}', '{}', '{}', {}, '{}', {})",
        fixed_id(id), fixed_id(org), number, fixed_id(customer),
        vehicle ? fmt::format("'{}'", fixed_id(*vehicle)) : std::string("NULL"), status, meta()));
  }

  // Declared before store so that it is destroyed after it: the store goes first, then the folder
  // holding its database.
  TempDir dir;
  std::optional<brenvolta_store::Store> store;
};
