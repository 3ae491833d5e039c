// The customer operations.
#include <brenvolta_core/services/records.hpp>

#include "record_operations.hpp"

namespace brenvolta_core::services::records {
namespace {

// Adapts customers to the shared record templates. CustomerTraits names the types and supplies the
// steps for loading, building, storing and describing a Customer, and the public functions pass it
// with an operation name and a check to the templates in detail. The traits hold no state, so
// repositories and context arrive with each call that needs them. Creating and updating add no
// check of their own, while archiving brings one that looks at the customer's open jobs.
struct CustomerTraits {
  using Record = Customer;
  using Data = CustomerData;
  using Id = CustomerId;
  static constexpr std::string_view entity = "customer";
  static constexpr std::string_view archived_code = "customer_archived";

  static Result<Customer> load(const RecordRepositories& r, const OperationContext& c,
                               const CustomerId& id) {
    return load_customer(r.customers(), c, id);
  }
  // The return type is deduced, so whatever Customer::create returns reaches detail::create
  // unchanged, including its error type.
  static auto create(const OperationContext& c, const CustomerData& data) {
    return Customer::create(c, data);
  }
  static Result<void> insert(const RecordRepositories& r, const Customer& customer) {
    return r.customers().insert_customer(customer);
  }
  static Result<void> update(const RecordRepositories& r, const Customer& customer) {
    return r.customers().update_customer(customer);
  }
  static Result<Change> change(const Customer& customer, std::string action) {
    return Change::of_customer(customer, std::move(action), nullptr);
  }
};

}  // namespace

Result<Customer> create_customer(const RecordRepositories& repos, const OperationContext& ctx,
                                 const OperationId& operation_id, const CustomerData& data) {
  return detail::create<CustomerTraits>(repos, ctx, operation_id, "customer.create", data,
                                        detail::no_check);
}

Result<Customer> update_customer(const RecordRepositories& repos, const OperationContext& ctx,
                                 const OperationId& operation_id, const CustomerId& id,
                                 std::uint64_t expected_version, const CustomerData& data) {
  return detail::update<CustomerTraits>(repos, ctx, operation_id, "customer.update", id,
                                        expected_version, data, detail::no_check);
}

Result<Customer> set_customer_archived(const RecordRepositories& repos, const OperationContext& ctx,
                                       const OperationId& operation_id, const CustomerId& id,
                                       std::uint64_t expected_version, bool archived) {
  // The check is a lambda without captures: it can work only from the repositories, the context
  // and the stored record it is handed.
  return detail::set_archived<CustomerTraits>(
      repos, ctx, operation_id, "customer.set_archived", id, expected_version, archived,
      [](const RecordRepositories& r, const OperationContext& c,
         const Customer& stored) -> Result<void> {
        // The count is limited to the context's organization. Zero lets the call go on, and a
        // single open job is enough to refuse it. If the count itself fails, that error is
        // returned instead of the rule.
        auto open = BRV_TRY(r.jobs().count_open_jobs_for_customer(c.organization_id, stored.id));
        if (open != 0) return fail(Error::rule("customer_has_open_jobs"));
        return {};
      });
}

}  // namespace brenvolta_core::services::records
