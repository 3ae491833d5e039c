/*
 * Turns an Error into one line of text by visiting the variant it holds, with one lambda for each
 * kind of error.
 */
#include <fmt/format.h>

#include <brenvolta_core/error.hpp>

namespace brenvolta_core {

namespace {

// Inherits from the lambdas it is given and pulls in their call operators, so overload resolution
// picks the one whose parameter type matches. Without the using-declaration, the same name coming
// from several bases would be ambiguous.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Spelled out for compilers without deduction for aggregates (clang 16).
template <typename... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

std::string Error::message() const {
  // There is no catch-all lambda, so a new alternative in the variant fails to compile until it
  // gets a text here.
  return std::visit(
      Overloaded{
          [](const Validation& e) { return fmt::format("validation failed: {}", e.errors.text()); },
          [](const NotFound& e) { return fmt::format("{} {} not found", e.entity, e.id); },
          [](const Conflict& e) {
            // With expected version 3 and current version 5, the text ends in "(expected version
            // 3, current version 5)".
            return fmt::format(
                "{} {} was modified concurrently (expected version {}, current version {})",
                e.entity, e.id, e.expected_version, e.current_version);
          },
          [](const InvalidTransition& e) {
            return fmt::format("job status transition {} -> {} is not allowed", e.from, e.to);
          },
          [](const Rule& e) { return fmt::format("business rule violated: {}", e.code); },
          [](const IdempotencyMismatch& e) {
            return fmt::format("operation {} was already applied with a different request",
                               e.operation_id);
          },
          [](const IncompatibleDatabase& e) {
            return fmt::format("incompatible database: {}", e.message);
          },
          [](const Integrity& e) {
            return fmt::format("database integrity check failed: {}", e.message);
          },
          [](const Backup& e) { return fmt::format("backup error: {}", e.message); },
          [](const Storage& e) { return fmt::format("storage error: {}", e.message); },
          [](const Serialization& e) { return fmt::format("serialization error: {}", e.message); },
      },
      value_);
}

}  // namespace brenvolta_core
