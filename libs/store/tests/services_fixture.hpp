#pragma once

// A workspace on a temporary database and the helpers the end-to-end tests of
// the record and job services share.
#include <brenvolta_core/services/jobs.hpp>
#include <brenvolta_core/services/records.hpp>
#include <brenvolta_store/store.hpp>
#include <map>
#include <string>

#include "store_fixture.hpp"

class ServicesTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    if (HasFatalFailure()) return;
    auto workspace = store->initialize_workspace({"Dellenwerk", "Werkstatt-PC", "Mia"});
    ASSERT_TRUE(workspace) << workspace.error().message();
    auto context = store->local_context();
    ASSERT_TRUE(context) << context.error().message();
    ctx = *context;
  }

  // The context at a later time, as a later command would make it.
  brenvolta_core::OperationContext later(int seconds) const {
    auto next = ctx;
    next.now =
        brenvolta_core::Timestamp::from_unix_millis(ctx.now.unix_millis() + seconds * 1000LL);
    return next;
  }

  // Runs `op(SqliteTx&)` in one write transaction of the store.
  template <typename Op>
  auto write(Op op) {
    return store->write(op);
  }

  // The rows of every table an operation writes to.
  std::map<std::string, std::string> counts() {
    std::map<std::string, std::string> out;
    for (const char* table : {"customer", "vehicle", "employee", "job", "audit_log", "sync_outbox",
                              "applied_operation", "number_sequence", "organization_setting"}) {
      out[table] = scalar(std::string("SELECT count(*) FROM ") + table);
    }
    return out;
  }

  // A trigger that makes every INSERT into `table` fail with `message`.
  void fail_inserts_into(const std::string& table, const std::string& message = "injected") {
    exec("CREATE TRIGGER fail_" + table + " BEFORE INSERT ON " + table +
         " BEGIN SELECT RAISE(ABORT, '" + message + "'); END");
  }
  void stop_failing(const std::string& table) { exec("DROP TRIGGER fail_" + table); }

  static brenvolta_core::CustomerData person(const std::string& last_name) {
    brenvolta_core::CustomerData data;
    data.kind = brenvolta_core::CustomerKind::Individual;
    data.first_name = "Anna";
    data.last_name = last_name;
    data.country_code = "DE";
    return data;
  }

  brenvolta_core::Customer make_customer(const std::string& last_name = "Huber") {
    auto made = write([&](brenvolta_store::SqliteTx& tx) {
      return brenvolta_core::services::records::create_customer(
          tx, ctx, brenvolta_core::OperationId::new_id(), person(last_name));
    });
    EXPECT_TRUE(made) << made.error().message();
    return *made;
  }

  brenvolta_core::Customer archive_customer(const brenvolta_core::Customer& customer) {
    auto done = write([&](brenvolta_store::SqliteTx& tx) {
      return brenvolta_core::services::records::set_customer_archived(
          tx, ctx, brenvolta_core::OperationId::new_id(), customer.id, customer.meta.version, true);
    });
    EXPECT_TRUE(done) << done.error().message();
    return *done;
  }

  brenvolta_core::OperationContext ctx;
};
