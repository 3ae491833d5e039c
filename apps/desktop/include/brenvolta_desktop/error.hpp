#pragma once

// CommandError: the one failure value of every command. The page reads it by
// "kind" and "code" and marks form fields from "fields".

#include <brenvolta_core/error.hpp>
#include <brenvolta_core/json_writer.hpp>
#include <brenvolta_core/validation.hpp>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace brenvolta_desktop_lib::error {

struct CommandError {
  std::string kind;     // error class: "validation", "not_found", "conflict", "rule", …
  std::string code;     // reason within the class: a fixed code, an entity name or a rule code
  std::string message;  // English text; for converted errors the core error's text
  std::vector<brenvolta_core::FieldError> fields;  // field errors; empty unless validation

  // The one conversion of a core error: message = its display text; kind and
  // code by case (validation/validation_failed with the field list,
  // not_found and conflict with the entity name, rule with
  // invalid_transition, the rule code or idempotency_mismatch,
  // database/incompatible_database, database/corrupt_database,
  // backup/backup_failed, internal/internal for storage and serialization).
  // The last five cases are written to the diagnostic log at "ERROR" first.
  static CommandError from(brenvolta_core::Error error);

  // An error of a handler's own, with an empty field list. Logs nothing.
  static CommandError make(std::string kind, std::string code, std::string message);

  friend bool operator==(const CommandError&, const CommandError&) = default;
};

// The JSON form: exactly the members "code", "fields", "kind", "message" in
// this order; "fields" always an array of {"code", "field"}, with "max" after
// them where the error carries a limit.
nlohmann::ordered_json to_json_value(const CommandError& error);
void to_json(nlohmann::ordered_json& out, const CommandError& error);
void to_json(nlohmann::json& out, const CommandError& error);
// The same JSON form written as text.
void write_json(brenvolta_core::json::Writer& out, const CommandError& error);

}  // namespace brenvolta_desktop_lib::error

namespace brenvolta_desktop_lib {
using error::CommandError;

// What every command function returns.
template <typename T>
using CommandResult = std::expected<T, CommandError>;

inline std::unexpected<CommandError> fail(CommandError error) {
  return std::unexpected<CommandError>(std::move(error));
}
}  // namespace brenvolta_desktop_lib
