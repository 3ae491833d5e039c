#pragma once

// The shape the create, update and set-archived operations of customers,
// vehicles and employees share. Each family supplies a Traits type:
//   Record, Data, Id                 the record, its data and its id type;
//   entity, archived_code            "customer", "customer_archived";
//   load(repos, ctx, id)             the shared loader (not found: entity);
//   create(ctx, data)                Record::create (normalizes);
//   insert(repos, record), update(repos, record);
//   change(record, action)           the record's Change builder.
#include <brenvolta_core/json.hpp>
#include <brenvolta_core/services/idempotent.hpp>
#include <brenvolta_core/services/steps.hpp>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>

namespace brenvolta_core::services::records::detail {

// The check of a family that has none at that step.
inline constexpr auto no_check = [](const auto&...) -> Result<void> { return {}; };

// {"data": the data as received}: the request hash sorts its keys, and
// checks its texts, as it writes it.
template <typename Data>
Result<json::Canonical> data_request(const Data& data) {
  return canonical_request([&](auto& out) { out.field("data", data); });
}

// {"data", "expected_version", "id"}, written as above.
template <typename Data, typename Id>
Result<json::Canonical> update_request(const Id& id, std::uint64_t expected_version,
                                       const Data& data) {
  return canonical_request([&](auto& out) {
    out.field("data", data);
    out.field("expected_version", expected_version);
    out.field("id", id);
  });
}

// {"archived", "expected_version", "id"}.
template <typename Id>
nlohmann::json archive_request(const Id& id, std::uint64_t expected_version, bool archived) {
  return nlohmann::json{
      {"archived", archived}, {"expected_version", expected_version}, {"id", id.to_string()}};
}

// Records the change of `value` with `action` under the operation.
template <typename Traits>
Result<void> record(const RecordRepositories& repos, const OperationContext& ctx,
                    const OperationId& operation_id, const typename Traits::Record& value,
                    std::string action) {
  auto change = BRV_TRY(Traits::change(value, std::move(action)));
  return record_change(repos.changes(), ctx, operation_id, std::move(change));
}

// Creation. `check(repos, ctx, data)` runs before the data is validated.
template <typename Traits, typename Check>
Result<typename Traits::Record> create(const RecordRepositories& repos, const OperationContext& ctx,
                                       const OperationId& operation_id, std::string_view name,
                                       const typename Traits::Data& data, Check&& check) {
  const auto request = BRV_TRY(data_request(data));
  RecordRepositories tx = repos;
  return idempotent(tx, ctx, operation_id, name, request,
                    [&](const RecordRepositories& r,
                        const OperationContext& c) -> Result<typename Traits::Record> {
                      BRV_TRY(check(r, c, data));
                      auto created = Traits::create(c, data);
                      if (!created) return fail(Error::validation(std::move(created).error()));
                      BRV_TRY(Traits::insert(r, *created));
                      BRV_TRY(record<Traits>(r, c, operation_id, *created, "created"));
                      return std::move(*created);
                    });
}

// Update of the editable data. `check(repos, ctx, stored, data)` runs after
// the archived check and before normalization.
template <typename Traits, typename Check>
Result<typename Traits::Record> update(const RecordRepositories& repos, const OperationContext& ctx,
                                       const OperationId& operation_id, std::string_view name,
                                       const typename Traits::Id& id,
                                       std::uint64_t expected_version,
                                       const typename Traits::Data& data, Check&& check) {
  const auto request = BRV_TRY(update_request(id, expected_version, data));
  RecordRepositories tx = repos;
  return idempotent(tx, ctx, operation_id, name, request,
                    [&](const RecordRepositories& r,
                        const OperationContext& c) -> Result<typename Traits::Record> {
                      auto stored = BRV_TRY(Traits::load(r, c, id));
                      BRV_TRY(check_version(Traits::entity, id.to_string(), expected_version,
                                            stored.meta.version));
                      if (stored.meta.archived_at)
                        return fail(Error::rule(std::string(Traits::archived_code)));
                      BRV_TRY(check(r, c, stored, data));
                      auto normalized = data.normalized();
                      if (!normalized)
                        return fail(Error::validation(std::move(normalized).error()));
                      auto next = std::move(stored);
                      next.data = std::move(*normalized);
                      next.meta = next.meta.changed(c);
                      next.meta.archived_at.reset();
                      BRV_TRY(Traits::update(r, next));
                      BRV_TRY(record<Traits>(r, c, operation_id, next, "updated"));
                      return next;
                    });
}

// Archiving or restoring. `check_archiving(repos, ctx, stored)` runs only
// when archiving, after the version check.
template <typename Traits, typename Check>
Result<typename Traits::Record> set_archived(const RecordRepositories& repos,
                                             const OperationContext& ctx,
                                             const OperationId& operation_id, std::string_view name,
                                             const typename Traits::Id& id,
                                             std::uint64_t expected_version, bool archived,
                                             Check&& check_archiving) {
  auto request = archive_request(id, expected_version, archived);
  RecordRepositories tx = repos;
  return idempotent(
      tx, ctx, operation_id, name, request,
      [&](const RecordRepositories& r,
          const OperationContext& c) -> Result<typename Traits::Record> {
        auto stored = BRV_TRY(Traits::load(r, c, id));
        BRV_TRY(
            check_version(Traits::entity, id.to_string(), expected_version, stored.meta.version));
        if (archived) BRV_TRY(check_archiving(r, c, stored));
        auto next = std::move(stored);
        next.meta = next.meta.changed(c);
        next.meta.archived_at = archived ? std::optional<Timestamp>(c.now) : std::nullopt;
        BRV_TRY(Traits::update(r, next));
        BRV_TRY(record<Traits>(r, c, operation_id, next, archived ? "archived" : "restored"));
        return next;
      });
}

}  // namespace brenvolta_core::services::records::detail
