/*
 * Runs service calls inside write transactions of the shared fixture, then reads the tables back
 * to see what each call left behind. The first three tests follow one operation id through
 * services::idempotent: the body runs, its result is kept as JSON in applied_operation, and a
 * later call with the same id and request is answered from that row. The last test checks the
 * references of a job without going through idempotent.
 */
#include <brenvolta_core/services/idempotent.hpp>
#include <brenvolta_core/services/steps.hpp>

#include "services_fixture.hpp"

namespace {

using brenvolta_core::Error;
using brenvolta_core::OperationContext;
using brenvolta_core::OperationId;
using brenvolta_core::Result;
using brenvolta_store::SqliteTx;
namespace services = brenvolta_core::services;

using Runner = ServicesTest;

TEST_F(Runner, AnOperationWithoutValueStoresNullAndIsNotRunAgain) {
  const auto op = OperationId::new_id();
  const nlohmann::json request = {{"key", "job_number.prefix"}};
  int runs = 0;
  // Every call reuses op and request, so the second one counts as a replay of the first.
  auto run = [&]() {
    return write([&](SqliteTx& tx) {
      return services::idempotent(
          tx, ctx, op, "settings.touch", request,
          [&](SqliteTx& t, const OperationContext& c) -> Result<void> {
            ++runs;
            BRV_TRY(services::put_config_setting(t, c, op, "job_number.prefix", std::nullopt,
                                                 nlohmann::json("B-")));
            return {};
          });
    });
  };
  ASSERT_TRUE(run());
  EXPECT_EQ(scalar("SELECT result FROM applied_operation"), "null");
  const auto before = counts();
  auto replay = run();
  ASSERT_TRUE(replay) << replay.error().message();
  EXPECT_EQ(runs, 1);
  // Equal counts show that the replay added no rows, while runs staying at 1 shows that the body
  // was skipped.
  EXPECT_EQ(counts(), before);
}

TEST_F(Runner, AValueIsStoredInItsJsonFormAndReadBack) {
  const auto op = OperationId::new_id();
  auto body = [](SqliteTx& tx, const OperationContext& c) {
    // The inner call takes a fresh id on each run, apart from the op that guards the whole
    // operation. The object is written as b, a but stored as a, b, because nlohmann::json keeps
    // its keys sorted.
    return services::put_config_setting(tx, c, OperationId::new_id(), "invoicing", std::nullopt,
                                        nlohmann::json{{"b", 1}, {"a", 2}});
  };
  auto first = write([&](SqliteTx& tx) {
    return services::idempotent(tx, ctx, op, "invoicing.update", {{"x", 1}}, body);
  });
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(*first, 1u);
  EXPECT_EQ(scalar("SELECT result FROM applied_operation"), "1");
  EXPECT_EQ(scalar("SELECT value FROM organization_setting"), R"({"a":2,"b":1})");
  auto replay = write([&](SqliteTx& tx) {
    return services::idempotent(tx, ctx, op, "invoicing.update", {{"x", 1}}, body);
  });
  ASSERT_TRUE(replay);
  EXPECT_EQ(*replay, 1u);

  // A stored result that no longer reads as the result type.
  exec("UPDATE applied_operation SET result = '\"eins\"'");
  // The stored text is valid JSON but a string, while the body returns a number. The replay must
  // report this as a serialization error.
  auto unreadable = write([&](SqliteTx& tx) {
    return services::idempotent(tx, ctx, op, "invoicing.update", {{"x", 1}}, body);
  });
  ASSERT_FALSE(unreadable);
  EXPECT_TRUE(unreadable.error().is<Error::Serialization>()) << unreadable.error().message();
}

TEST_F(Runner, AFailingBodyStoresNoOperation) {
  const auto op = OperationId::new_id();
  auto failing = write([&](SqliteTx& tx) {
    return services::idempotent(tx, ctx, op, "job.create", {},
                                [](SqliteTx&, const OperationContext&) -> Result<int> {
                                  return brenvolta_core::fail(Error::rule("nope"));
                                });
  });
  ASSERT_FALSE(failing);
  EXPECT_EQ(failing.error().message(), "business rule violated: nope");
  // The error leaves through the transaction, so no row may remain that would answer a later call
  // with this id.
  EXPECT_EQ(scalar("SELECT count(*) FROM applied_operation"), "0");
}

TEST_F(Runner, JobReferencesOfAnActiveCustomerWithoutVehicleOrEmployeePass) {
  auto customer = make_customer();
  brenvolta_core::JobData data;
  // Only the customer is set; the vehicle and employee references keep their defaults and must not
  // be looked up as missing.
  data.customer_id = customer.id;
  auto checked = write([&](SqliteTx& tx) -> Result<bool> {
    BRV_TRY(services::check_job_references(tx, ctx, data));
    return true;
  });
  EXPECT_TRUE(checked) << checked.error().message();
  // A newly made id belongs to no stored customer, so the same data now fails with NotFound.
  data.customer_id = brenvolta_core::CustomerId::new_id();
  auto missing = write([&](SqliteTx& tx) -> Result<bool> {
    BRV_TRY(services::check_job_references(tx, ctx, data));
    return true;
  });
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().get_if<Error::NotFound>()->entity, "customer");
}

}  // namespace
