/*
 * Carries a failure as a value: one variant holding one of the case structs, each with the details
 * of its own kind of failure. Code that fails builds an Error through a named factory or straight
 * from a case struct, and both ways end in the same converting constructors. Code that handles it
 * asks is() or get_if() for a case, or takes message() as text.
 */
#pragma once

#include <brenvolta_core/validation.hpp>
#include <cstdint>
#include <string>
#include <variant>

namespace brenvolta_core {

// The one error of domain, store and document code. Exactly eleven cases, in
// this order; each displays with a fixed message template (see message()).
// Entity names, status names and rule codes are fixed texts of the code.
class Error {
 public:
  struct Validation {
    ValidationErrors errors;
  };
  struct NotFound {
    std::string entity;
    std::string id;
  };
  struct Conflict {
    std::string entity;
    std::string id;
    // Both versions have the same type, so the compiler cannot catch a swap: expected comes first
    // here and in conflict().
    std::uint64_t expected_version = 0;
    std::uint64_t current_version = 0;
  };
  struct InvalidTransition {
    std::string from;
    std::string to;
  };
  struct Rule {
    std::string code;
  };
  struct IdempotencyMismatch {
    std::string operation_id;
  };
  // This and the four structs below have the same shape; only their distinct types tell the cases
  // apart in the variant.
  struct IncompatibleDatabase {
    std::string message;
  };
  struct Integrity {
    std::string message;
  };
  struct Backup {
    std::string message;
  };
  struct Storage {
    std::string message;
  };
  struct Serialization {
    std::string message;
  };

  using Case =
      std::variant<Validation, NotFound, Conflict, InvalidTransition, Rule, IdempotencyMismatch,
                   IncompatibleDatabase, Integrity, Backup, Storage, Serialization>;

  // These constructors must stay implicit, because the factories below return a bare case struct
  // and rely on the conversion.
  Error(Validation v) : value_(std::move(v)) {}
  Error(NotFound v) : value_(std::move(v)) {}
  Error(Conflict v) : value_(std::move(v)) {}
  Error(InvalidTransition v) : value_(std::move(v)) {}
  Error(Rule v) : value_(std::move(v)) {}
  Error(IdempotencyMismatch v) : value_(std::move(v)) {}
  Error(IncompatibleDatabase v) : value_(std::move(v)) {}
  Error(Integrity v) : value_(std::move(v)) {}
  Error(Backup v) : value_(std::move(v)) {}
  Error(Storage v) : value_(std::move(v)) {}
  Error(Serialization v) : value_(std::move(v)) {}

  static Error validation(ValidationErrors errors) { return Validation{std::move(errors)}; }
  static Error not_found(std::string entity, std::string id) {
    return NotFound{std::move(entity), std::move(id)};
  }
  // Arguments follow the field order: expected 3 and current 5 give expected_version 3 and
  // current_version 5.
  static Error conflict(std::string entity, std::string id, std::uint64_t expected,
                        std::uint64_t current) {
    return Conflict{std::move(entity), std::move(id), expected, current};
  }
  static Error invalid_transition(std::string from, std::string to) {
    return InvalidTransition{std::move(from), std::move(to)};
  }
  static Error rule(std::string code) { return Rule{std::move(code)}; }
  static Error idempotency_mismatch(std::string operation_id) {
    return IdempotencyMismatch{std::move(operation_id)};
  }
  static Error incompatible_database(std::string m) { return IncompatibleDatabase{std::move(m)}; }
  static Error integrity(std::string m) { return Integrity{std::move(m)}; }
  static Error backup(std::string m) { return Backup{std::move(m)}; }
  static Error storage(std::string m) { return Storage{std::move(m)}; }
  static Error serialization(std::string m) { return Serialization{std::move(m)}; }

  // The reference points into this Error and must not outlive it.
  const Case& value() const { return value_; }
  // Position of the case in the list above (0 = Validation … 10 = Serialization).
  std::size_t index() const { return value_.index(); }

  // C must be one of the case structs; another type does not compile.
  template <typename C>
  bool is() const {
    return std::holds_alternative<C>(value_);
  }
  // Null when a different case is held. The pointer ends with this Error or with an assignment to
  // it.
  template <typename C>
  const C* get_if() const {
    return std::get_if<C>(&value_);
  }

  // The display text, e.g. "customer <id> not found".
  std::string message() const;

 private:
  Case value_;
};

}  // namespace brenvolta_core
