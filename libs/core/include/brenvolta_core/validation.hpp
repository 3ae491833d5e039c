#pragma once

#include <cstddef>
#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brenvolta_core {

class Error;

namespace validation {

// One rule violation: the field's JSON key (or a dotted path such as
// "lines.description", never with an element index) and a snake_case reason.
// Both are fixed texts of the code, never user data. A violated limit also
// carries the limit itself, so that a form can say it: `max` is the most
// characters of a "too_long" text or the most entries of a "too_many" list.
struct FieldError {
  std::string field;
  std::string code;
  std::optional<std::size_t> max = std::nullopt;

  // The same violation: field and code; the limit only explains the code.
  friend bool operator==(const FieldError& a, const FieldError& b) {
    return a.field == b.field && a.code == b.code;
  }
};

// The violations of one input in the order the normalizer found them; the same
// field may appear more than once. Empty means valid.
class ValidationErrors {
 public:
  void add(std::string field, std::string code);
  // (field, "too_long") for a text longer than `max` characters.
  void add_too_long(std::string field, std::size_t max);
  // (field, "too_many") for a list of more than `max` entries.
  void add_too_many(std::string field, std::size_t max);

  bool empty() const { return items_.empty(); }
  std::size_t size() const { return items_.size(); }
  const std::vector<FieldError>& items() const { return items_; }

  // Empty gives success; otherwise Error::Validation carrying the whole list.
  // Include <brenvolta_core/result.hpp> to call it.
  std::expected<void, Error> into_result() &&;

  // "field: code" items joined by ", "; empty for an empty list.
  std::string text() const;

  friend bool operator==(const ValidationErrors&, const ValidationErrors&) = default;

 private:
  std::vector<FieldError> items_;
};

// Removes every leading and trailing Unicode White_Space character; absent or
// nothing left gives absent. Inner whitespace is kept.
std::optional<std::string> clean(const std::optional<std::string>& text);
std::optional<std::string> clean(std::string_view text);
inline std::optional<std::string> clean(const char* text) {
  return clean(std::string_view(text));
}

void to_json(nlohmann::json& out, const FieldError& error);
void to_json(nlohmann::ordered_json& out, const FieldError& error);

}  // namespace validation

using validation::FieldError;
using validation::ValidationErrors;

}  // namespace brenvolta_core
