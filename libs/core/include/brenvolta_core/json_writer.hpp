#pragma once

#include <brenvolta_core/error.hpp>
#include <brenvolta_core/ids.hpp>
#include <brenvolta_core/money.hpp>
#include <brenvolta_core/result.hpp>
#include <brenvolta_core/time.hpp>
#include <concepts>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

// Writing compact JSON text value by value, without building a tree first:
// the bytes are exactly those json::dump writes for the same values (no
// blanks, members in the order written, the escaping of json_write.hpp). A
// text that is no valid UTF-8 makes the whole text fail with the error dump
// gives for it.
//
// A record whose JSON form is written both ways defines its members once, as
// a function template over a member sink: the Writer itself, or TreeMembers,
// which sets the members of an nlohmann object.
//   template <typename Sink> void members(Sink& out, const Customer& c) {
//     out.field("id", c.id); ...
//   }
namespace brenvolta_core::json {

class Writer;

// A value already written as compact JSON text, copied as it stands. In a
// sorted Writer it must be canonical text itself.
struct RawText {
  std::string_view text;
};

// A type with a JSON form written by a `write_json(Writer&, const T&)` found
// by argument-dependent lookup.
template <typename T>
concept Written = requires(Writer& out, const T& value) {
  write_json(out, value);
};

class Writer {
 public:
  // The order of an object's members in the text: as written, or the
  // canonical order of request hashes and outbox payloads (names in
  // ascending byte order at every level, the bytes dump gives for the
  // sorted value). Sorting expects the names of one object to be distinct.
  enum class Order : std::uint8_t { written, sorted };

  // Room for a typical answer from the start, so the text seldom grows.
  explicit Writer(Order order = Order::written) : sorted_(order == Order::sorted) {
    out_.reserve(kStartCapacity);
  }

  void begin_object() {
    open('{');
    if (sorted_) frames_.push_back(Frame{out_.size(), members_.size()});
  }
  void end_object() {
    if (sorted_) sort_members();
    close('}');
  }
  void begin_array() {
    open('[');
    if (sorted_) frames_.push_back(Frame{out_.size(), members_.size()});
  }
  void end_array() {
    if (sorted_) frames_.pop_back();
    close(']');
  }
  // The name of the next member of the open object.
  void key(std::string_view name);

  void null();
  void boolean(bool value);
  void integer(std::int64_t value);
  void unsigned_integer(std::uint64_t value);
  void string(std::string_view text);
  void raw(std::string_view text);

  // One member: its name, then its value as write() writes it.
  template <typename T>
  void field(std::string_view name, const T& value) {
    key(name);
    write(value);
  }

  // A value: null for an absent optional, texts, booleans and integers as
  // such, an enumeration by its as_str(), a vector as an array, anything
  // else by its write_json.
  template <typename T>
  void write(const T& value) {
    if constexpr (std::is_same_v<T, std::nullptr_t>) {
      null();
    } else if constexpr (std::is_same_v<T, bool>) {
      boolean(value);
    } else if constexpr (std::signed_integral<T>) {
      integer(value);
    } else if constexpr (std::unsigned_integral<T>) {
      unsigned_integer(value);
    } else if constexpr (std::is_same_v<T, RawText>) {
      raw(value.text);
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
      string(value);
    } else if constexpr (requires { value.as_str(); }) {
      string(value.as_str());
    } else {
      write_json(*this, value);
    }
  }
  template <typename T>
  void write(const std::optional<T>& value) {
    if (value) {
      write(*value);
    } else {
      null();
    }
  }
  template <typename T>
  void write(const std::vector<T>& values) {
    begin_array();
    for (const auto& value : values) write(value);
    end_array();
  }

  // The text written, or the error of its first text that is no valid UTF-8.
  Result<std::string> finish() &&;

 private:
  void open(char bracket);
  void close(char bracket);
  void separate() {
    if (after_value_) out_.push_back(',');
  }
  // Puts the members of the object being closed in canonical order.
  void sort_members();

  // An open object or array in sorted order: where its text starts (after
  // the bracket) and its first entry in members_.
  struct Frame {
    std::size_t text_at = 0;
    std::size_t first_member = 0;
  };
  // A member of an open object: its name (in names_) and its text, from the
  // name's opening quote to the end of its value.
  struct Member {
    std::size_t name_at = 0;
    std::size_t name_size = 0;
    std::size_t text_at = 0;
    std::size_t text_end = 0;
  };

  static constexpr std::size_t kStartCapacity = 512;

  std::string out_;
  bool after_value_ = false;  // a value was written since the last key or opening
  bool sorted_ = false;
  std::optional<Error> error_;
  std::vector<Frame> frames_;
  std::vector<Member> members_;
  std::string names_;
  std::string scratch_;
};

void write_json(Writer& out, const ids::Uuid& uuid);
void write_json(Writer& out, const time::Timestamp& timestamp);
void write_json(Writer& out, const time::CalendarDate& date);
void write_json(Writer& out, money::Money amount);

template <typename Tag>
void write_json(Writer& out, const ids::Id<Tag>& id) {
  write_json(out, id.uuid());
}

// The compact text of `value` written by a Writer.
template <typename T>
Result<std::string> written_text(const T& value) {
  Writer out;
  out.write(value);
  return std::move(out).finish();
}

// The canonical text of `value` (members sorted at every level).
template <typename T>
Result<std::string> canonical_text(const T& value) {
  Writer out(Writer::Order::sorted);
  out.write(value);
  return std::move(out).finish();
}

// The member sink over an nlohmann object: each member set as nlohmann
// converts its value (null for an absent optional, an enumeration by its
// as_str(), a vector as an array), so the tree is the one the record's
// to_json always built.
class TreeMembers {
 public:
  explicit TreeMembers(nlohmann::ordered_json& object) : object_(object) {}

  template <typename T>
  void field(std::string_view name, const T& value) {
    object_[std::string(name)] = tree(value);
  }

  nlohmann::ordered_json& object() { return object_; }

 private:
  template <typename T>
  static nlohmann::ordered_json tree(const T& value) {
    if constexpr (requires { value.as_str(); }) {
      return std::string(value.as_str());
    } else if constexpr (std::is_same_v<T, RawText>) {
      return nlohmann::ordered_json::parse(value.text);
    } else {
      return nlohmann::ordered_json(value);
    }
  }
  template <typename T>
  static nlohmann::ordered_json tree(const std::optional<T>& value) {
    if (!value) return nullptr;
    return tree(*value);
  }
  template <typename T>
  static nlohmann::ordered_json tree(const std::vector<T>& values) {
    auto out = nlohmann::ordered_json::array();
    for (const auto& value : values) out.push_back(tree(value));
    return out;
  }

  nlohmann::ordered_json& object_;
};

// A record's two JSON forms from its one member list `members(sink, value)`
// (a function template instantiated for each sink): the nlohmann object,
// and the object written by a Writer.
template <typename T, typename Members>
void set_object(nlohmann::ordered_json& out, const T& value, Members members) {
  out = nlohmann::ordered_json::object();
  TreeMembers sink(out);
  members(sink, value);
}
template <typename T, typename Members>
void write_object(Writer& out, const T& value, Members members) {
  out.begin_object();
  members(out, value);
  out.end_object();
}

}  // namespace brenvolta_core::json
