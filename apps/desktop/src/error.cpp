/*
 * Turns core errors into the CommandError a command's caller receives, and writes that as JSON.
 * CommandError::from logs the graver kinds and maps each kind to a pair of kind and code; the
 * to_json functions and write_json then emit the same members, through a JSON value or straight to
 * a writer.
 */
#include <brenvolta_desktop/diagnostics.hpp>
#include <brenvolta_desktop/error.hpp>

namespace brenvolta_desktop_lib::error {

namespace {

using brenvolta_core::Error;

// Merges the lambdas into one callable; the using declaration makes their call operators overloads
// of each other, so std::visit picks by alternative.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Spelled out for compilers without deduction for aggregates (clang 16).
template <typename... F>
Overloaded(F...) -> Overloaded<F...>;

// Errors outside this list, such as validation or a conflict, reach the caller without a log line.
// A new kind of error is not logged until it is added here.
bool is_logged(const Error& error) {
  return error.is<Error::IncompatibleDatabase>() || error.is<Error::Integrity>() ||
         error.is<Error::Backup>() || error.is<Error::Storage>() ||
         error.is<Error::Serialization>();
}

// Keys are inserted alphabetically because ordered_json keeps insertion order while json sorts:
// both then give code, fields, kind, message.
template <typename Json>
Json json_of(const CommandError& error) {
  Json fields = Json::array();
  for (const auto& field : error.fields) {
    Json item = Json::object();
    item["code"] = field.code;
    item["field"] = field.field;
    if (field.max) item["max"] = *field.max;
    fields.push_back(std::move(item));
  }
  Json out = Json::object();
  out["code"] = error.code;
  out["fields"] = std::move(fields);
  out["kind"] = error.kind;
  out["message"] = error.message;
  return out;
}

}  // namespace

CommandError CommandError::from(Error error) {
  std::string message = error.message();
  if (is_logged(error)) diagnostics::log(diagnostics::kError, message);
  // There is no catch-all lambda, so a new alternative of the error fails to compile until it is
  // mapped here.
  return std::visit(
      Overloaded{
          [&](const Error::Validation& e) {
            // Moving the message is possible because a single branch runs per visit. This branch
            // alone fills the fields; the others go through make(), which leaves them empty.
            return CommandError{"validation", "validation_failed", std::move(message),
                                e.errors.items()};
          },
          [&](const Error::NotFound& e) { return make("not_found", e.entity, message); },
          [&](const Error::Conflict& e) { return make("conflict", e.entity, message); },
          [&](const Error::InvalidTransition&) {
            return make("rule", "invalid_transition", message);
          },
          [&](const Error::Rule& e) { return make("rule", e.code, message); },
          [&](const Error::IdempotencyMismatch&) {
            return make("rule", "idempotency_mismatch", message);
          },
          [&](const Error::IncompatibleDatabase&) {
            return make("database", "incompatible_database", message);
          },
          [&](const Error::Integrity&) { return make("database", "corrupt_database", message); },
          [&](const Error::Backup&) { return make("backup", "backup_failed", message); },
          [&](const Error::Storage&) { return make("internal", "internal", message); },
          [&](const Error::Serialization&) { return make("internal", "internal", message); },
      },
      error.value());
}

CommandError CommandError::make(std::string kind, std::string code, std::string message) {
  return CommandError{std::move(kind), std::move(code), std::move(message), {}};
}

nlohmann::ordered_json to_json_value(const CommandError& error) {
  return json_of<nlohmann::ordered_json>(error);
}

void to_json(nlohmann::ordered_json& out, const CommandError& error) {
  out = json_of<nlohmann::ordered_json>(error);
}

void to_json(nlohmann::json& out, const CommandError& error) {
  out = json_of<nlohmann::json>(error);
}

// Keep the keys and their order in step with json_of. An error without fields still writes an
// empty array, whereas a field without a max omits that key instead of writing null.
void write_json(brenvolta_core::json::Writer& out, const CommandError& error) {
  out.begin_object();
  out.field("code", error.code);
  out.key("fields");
  out.begin_array();
  for (const auto& field : error.fields) {
    out.begin_object();
    out.field("code", field.code);
    out.field("field", field.field);
    if (field.max) out.field("max", *field.max);
    out.end_object();
  }
  out.end_array();
  out.field("kind", error.kind);
  out.field("message", error.message);
  out.end_object();
}

}  // namespace brenvolta_desktop_lib::error
