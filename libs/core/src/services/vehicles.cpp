// The vehicle operations.
#include <brenvolta_core/services/records.hpp>

#include "record_operations.hpp"

namespace brenvolta_core::services::records {
namespace {

// Connects vehicles to the shared templates, which call these static members by name at compile
// time. It holds no state: each function forwards to the repository, loader or record function for
// vehicles, so the templates need no knowledge of the type.
struct VehicleTraits {
  using Record = Vehicle;
  using Data = VehicleData;
  using Id = VehicleId;
  // Names the record in version conflicts; archived_code below is the rule error for updating an
  // archived vehicle.
  static constexpr std::string_view entity = "vehicle";
  static constexpr std::string_view archived_code = "vehicle_archived";

  static Result<Vehicle> load(const RecordRepositories& r, const OperationContext& c,
                              const VehicleId& id) {
    return load_vehicle(r.vehicles(), c, id);
  }
  // Returns the error of Vehicle::create as it is; detail::create wraps it as a validation error.
  static auto create(const OperationContext& c, const VehicleData& data) {
    return Vehicle::create(c, data);
  }
  static Result<void> insert(const RecordRepositories& r, const Vehicle& vehicle) {
    return r.vehicles().insert_vehicle(vehicle);
  }
  static Result<void> update(const RecordRepositories& r, const Vehicle& vehicle) {
    return r.vehicles().update_vehicle(vehicle);
  }
  static Result<Change> change(const Vehicle& vehicle, std::string action) {
    return Change::of_vehicle(vehicle, std::move(action), nullptr);
  }
};

}  // namespace

Result<Vehicle> create_vehicle(const RecordRepositories& repos, const OperationContext& ctx,
                               const OperationId& operation_id, const VehicleData& data) {
  return detail::create<VehicleTraits>(
      repos, ctx, operation_id, "vehicle.create", data,
      [](const RecordRepositories& r, const OperationContext& c,
         const VehicleData& d) -> Result<void> {
        // A vehicle may be created without a customer. One that is named has to exist and must not
        // be archived.
        if (d.customer_id) BRV_TRY(require_active_customer(r.customers(), c, *d.customer_id));
        return {};
      });
}

// The caller's expected version is compared with the stored one before the check below runs.
Result<Vehicle> update_vehicle(const RecordRepositories& repos, const OperationContext& ctx,
                               const OperationId& operation_id, const VehicleId& id,
                               std::uint64_t expected_version, const VehicleData& data) {
  return detail::update<VehicleTraits>(
      repos, ctx, operation_id, "vehicle.update", id, expected_version, data,
      [](const RecordRepositories& r, const OperationContext& c, const Vehicle& stored,
         const VehicleData& d) -> Result<void> {
        // A vehicle keeps the customer it has even when that one was archived
        // meanwhile; only a move to another customer is checked.
        if (d.customer_id && d.customer_id != stored.data.customer_id) {
          BRV_TRY(require_active_customer(r.customers(), c, *d.customer_id));
        }
        return {};
      });
}

// Restoring passes no check beyond the version, so it works whatever the state of the vehicle's
// customer.
Result<Vehicle> set_vehicle_archived(const RecordRepositories& repos, const OperationContext& ctx,
                                     const OperationId& operation_id, const VehicleId& id,
                                     std::uint64_t expected_version, bool archived) {
  return detail::set_archived<VehicleTraits>(
      repos, ctx, operation_id, "vehicle.set_archived", id, expected_version, archived,
      [](const RecordRepositories& r, const OperationContext& c,
         const Vehicle& stored) -> Result<void> {
        // One open job is enough to refuse archiving; the count is taken within the caller's
        // organization.
        auto open = BRV_TRY(r.jobs().count_open_jobs_for_vehicle(c.organization_id, stored.id));
        if (open != 0) return fail(Error::rule("vehicle_has_open_jobs"));
        return {};
      });
}

}  // namespace brenvolta_core::services::records
