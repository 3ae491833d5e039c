#pragma once

#include <brenvolta_core/json_write.hpp>
#include <brenvolta_core/json_writer.hpp>
#include <brenvolta_core/result.hpp>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

// A JSON value kept as its canonical text (compact, object keys in
// ascending byte order at every level): the form outbox payloads are stored
// in, written once when the value is known.
namespace brenvolta_core::json {

class Canonical {
 public:
  // The value null.
  Canonical() = default;
  // A generic value written as dump writes it; a text in it that is no
  // valid UTF-8 leaves the error dump gave in place of the text.
  Canonical(const nlohmann::json& value)  // NOLINT(google-explicit-constructor)
      : text_(dump(value)) {}
  // Braces go to a generic value first: {{"id", x}} would otherwise build
  // the array ["id", x].
  Canonical(std::initializer_list<nlohmann::json>) = delete;

  // The text a Writer in sorted order wrote.
  static Canonical of_text(std::string text) {
    Canonical out;
    out.text_ = std::move(text);
    return out;
  }

  // The text, or the error writing the value gave.
  const Result<std::string>& text() const { return text_; }

  friend bool operator==(const Canonical& a, const Canonical& b) {
    if (a.text_.has_value() != b.text_.has_value()) return false;
    return a.text_ ? *a.text_ == *b.text_ : a.text_.error().message() == b.text_.error().message();
  }

 private:
  Result<std::string> text_ = std::string("null");
};

// The value's text as dump gives it.
inline Result<std::string> dump(const Canonical& value) {
  return value.text();
}

// The canonical form of a generic value, of a value in declaration order,
// or of a record: written straight by a Writer when the record has a
// write_json, otherwise through its sorted generic value. Fails as
// json::sorted does (Error::Serialization naming the first text in
// declaration order that is no valid UTF-8).
inline Result<Canonical> canonical(const nlohmann::json& value) {
  return Canonical::of_text(BRV_TRY(dump(value)));
}
inline Result<Canonical> canonical(const nlohmann::ordered_json& value) {
  return canonical(BRV_TRY(sorted(value)));
}
template <typename T>
Result<Canonical> canonical(const T& record) {
  if constexpr (Written<T>) {
    // A failure is rare: the sorted value then names the bad text.
    if (auto text = canonical_text(record)) return Canonical::of_text(std::move(*text));
  }
  return canonical(BRV_TRY(to_value(record)));
}

}  // namespace brenvolta_core::json
