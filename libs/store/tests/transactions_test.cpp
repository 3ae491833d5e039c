/*
 * Checks what the store's read and write leave behind when the operation returns a value, returns
 * an error or throws, and when BEGIN or COMMIT itself fails. The tests insert rows inside a
 * transaction and then count them from outside it, on the same connection; is_autocommit shows
 * that no transaction was left open. Two further tests cover how a failed versioned update is
 * explained and which jobs count as open. The fixture starts with one identity, so the counts
 * start at 1 and not at 0.
 */
#include <brenvolta_store/store.hpp>
#include <stdexcept>

#include "store_fixture.hpp"

namespace {

using brenvolta_core::Error;
using brenvolta_core::fail;
using brenvolta_core::OrganizationId;
using brenvolta_core::Result;
using brenvolta_store::db;
using brenvolta_store::SqliteTx;
using brenvolta_store::VersionedTable;
namespace sqlite = brenvolta_store::sqlite;
namespace tx = brenvolta_store::tx;

OrganizationId org(int n) {
  return *OrganizationId::parse(fixed_id(n));
}

class Transactions : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    // A fatal failure in the base SetUp returns only from that call; without this check
    // insert_identity would use a store that was not opened.
    if (HasFatalFailure()) return;
    insert_identity();
  }

  Result<bool> insert_org(SqliteTx& t, int n) {
    BRV_TRY(db(t.connection().execute(
        "INSERT INTO organization (id, name, created_at) VALUES (?1, 'X', 'x')",
        sqlite::Params{fixed_id(n)})));
    return true;
  }

  std::string organizations() { return scalar("SELECT count(*) FROM organization"); }
};

TEST_F(Transactions, ReadIsAlwaysRolledBack) {
  // The operation succeeds, yet its row is gone afterwards: read hands back the value and still
  // undoes the insert.
  auto read = store->read([&](SqliteTx& t) { return insert_org(t, 50); });
  ASSERT_TRUE(read);
  EXPECT_EQ(organizations(), "1");
  EXPECT_TRUE(conn().is_autocommit());

  auto failed = store->read([&](SqliteTx& t) -> Result<bool> {
    BRV_TRY(insert_org(t, 51));
    return fail(Error::rule("read_failed"));
  });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "business rule violated: read_failed");
  EXPECT_EQ(organizations(), "1");
  EXPECT_TRUE(conn().is_autocommit());
}

TEST_F(Transactions, WriteCommitsValuesAndRollsBackErrors) {
  ASSERT_TRUE(store->write([&](SqliteTx& t) { return insert_org(t, 50); }));
  // The fixture's organization and id(50).
  EXPECT_EQ(organizations(), "2");

  auto failed = store->write([&](SqliteTx& t) -> Result<bool> {
    BRV_TRY(insert_org(t, 51));
    BRV_TRY(insert_org(t, 52));
    return fail(Error::not_found("customer", "x"));
  });
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().is<Error::NotFound>());
  EXPECT_EQ(organizations(), "2");
  EXPECT_TRUE(conn().is_autocommit());
}

// The insert before the throw gives the rollback something to undo, and the exception must still
// reach the caller.
TEST_F(Transactions, ExceptionLeavingTheOperationRollsBack) {
  EXPECT_THROW(store->write([&](SqliteTx& t) -> Result<bool> {
    BRV_TRY(insert_org(t, 51));
    throw std::runtime_error("fault");
  }),
               std::runtime_error);
  EXPECT_EQ(organizations(), "1");
  EXPECT_TRUE(conn().is_autocommit());
}

TEST_F(Transactions, FailedCommitRollsBackAndDiscardsTheValue) {
  auto written = store->write([&](SqliteTx& t) -> Result<bool> {
    // Deferred, the broken reference is only found by COMMIT.
    BRV_TRY(db(t.connection().execute_batch("PRAGMA defer_foreign_keys = ON")));
    // No organization has id(61). The insert itself passes, the operation returns true, and the
    // error comes from COMMIT in place of that value.
    BRV_TRY(db(t.connection().execute(
        "INSERT INTO device (id, organization_id, display_name, registered_at) "
        "VALUES (?1, ?2, 'PC', 'x')",
        sqlite::Params{fixed_id(60), fixed_id(61)})));
    return true;
  });
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message(), "storage error: FOREIGN KEY constraint failed");
  // The one device left is the fixture's id(2).
  EXPECT_EQ(scalar("SELECT count(*) FROM device"), "1");
  EXPECT_TRUE(conn().is_autocommit());
}

TEST_F(Transactions, FailedBeginDoesNotRunTheOperation) {
  bool ran = false;
  auto outer = store->write([&](SqliteTx&) -> Result<bool> {
    // Both writes use the same connection, so the inner BEGIN is refused while the outer
    // transaction is open. The inner error is then passed on as the outer operation's own.
    auto inner = store->write([&](SqliteTx&) -> Result<bool> {
      ran = true;
      return true;
    });
    if (!inner) return fail(inner.error());
    return true;
  });
  ASSERT_FALSE(outer);
  EXPECT_EQ(outer.error().message(),
            "storage error: cannot start a transaction within a transaction");
  EXPECT_FALSE(ran);
}

TEST_F(Transactions, TransactionEndedBySqliteIsNotRolledBackAgain) {
  auto written = store->write([&](SqliteTx& t) -> Result<bool> {
    BRV_TRY(insert_org(t, 51));
    // Ends the transaction behind the store's back. A second ROLLBACK would fail in SQLite, and
    // its error must not replace the operation's "gone".
    BRV_TRY(db(t.connection().execute_batch("ROLLBACK")));
    return fail(Error::rule("gone"));
  });
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message(), "business rule violated: gone");
  EXPECT_EQ(organizations(), "1");
}

TEST_F(Transactions, ConflictTellsAStaleVersionFromAMissingRow) {
  insert_customer(10, 1, 7);
  // A second organization, id(20), which does not own customer 10.
  insert_identity(20, 21, 22);
  struct Case {
    std::string id;
    OrganizationId organization;
    std::string message;
  };
  const std::vector<Case> cases = {
      {fixed_id(10), org(1),
       fmt::format("customer {} was modified concurrently (expected version 4, current version 7)",
                   fixed_id(10))},
      {fixed_id(11), org(1), fmt::format("customer {} not found", fixed_id(11))},
      {fixed_id(10), org(20), fmt::format("customer {} not found", fixed_id(10))},
  };
  for (const auto& c : cases) {
    // The 5 is the version the update would have written, so the expected one is 5 - 1 = 4. The
    // stored version is 7, which makes the first case a conflict. A customer of another
    // organization is reported as not found, just like an absent one.
    Error error = SqliteTx::conflict(conn(), VersionedTable::Customer, c.id, c.organization, 5);
    EXPECT_EQ(error.message(), c.message);
  }
  Error conflict = SqliteTx::conflict(conn(), VersionedTable::Customer, fixed_id(10), org(1), 5);
  const auto* details = conflict.get_if<Error::Conflict>();
  ASSERT_NE(details, nullptr);
  EXPECT_EQ(details->entity, "customer");
  EXPECT_EQ(details->expected_version, 4u);
  EXPECT_EQ(details->current_version, 7u);
}

TEST_F(Transactions, OpenJobsAreThoseNeitherPaidNorCancelled) {
  insert_customer(10);
  insert_customer(11);
  exec(fmt::format(
      "INSERT INTO vehicle (id, organization_id, customer_id, make, version, created_at, "
      "updated_at, created_by, updated_by, archived_at) VALUES ('{}', '{}', '{}', 'VW', {})",
      fixed_id(12), fixed_id(1), fixed_id(10), meta()));
  insert_job(20, 10, "1", "bezahlt", 12);
  insert_job(21, 10, "2", "storniert", 12);
  insert_job(22, 11, "3", "abgerechnet");
  insert_job(23, 11, "4", "anfrage");
  // Archiving does not close a job: 23 is still counted below.
  exec(fmt::format("UPDATE job SET archived_at = 'x', version = 2 WHERE id = '{}'", fixed_id(23)));

  // Vehicle 12 and customer 10 have only jobs 20 and 21, one paid and one cancelled, which gives
  // 0. Customer 11 has 22, which is invoiced but unpaid, and the archived 23, which gives 2. Under
  // organization 20 the same customer gives 0.
  EXPECT_EQ(*tx::count_open_jobs(conn(), tx::OpenJobColumn::VehicleId, org(1), fixed_id(12)), 0u);
  EXPECT_EQ(*tx::count_open_jobs(conn(), tx::OpenJobColumn::CustomerId, org(1), fixed_id(10)), 0u);
  EXPECT_EQ(*tx::count_open_jobs(conn(), tx::OpenJobColumn::CustomerId, org(1), fixed_id(11)), 2u);
  EXPECT_EQ(*tx::count_open_jobs(conn(), tx::OpenJobColumn::CustomerId, org(20), fixed_id(11)), 0u);
}

}  // namespace
