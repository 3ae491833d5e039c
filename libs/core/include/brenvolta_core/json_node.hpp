#pragma once

#include <brenvolta_core/error.hpp>
#include <brenvolta_core/result.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace brenvolta_core::json {

// The JSON type of a value as the readers see it. Non-negative integers are
// `unsigned_integer`, negative ones `integer`, anything with a fraction or an
// exponent (or out of the 64-bit ranges) `floating`.
enum class Kind : std::uint8_t {
  null,
  boolean,
  integer,
  unsigned_integer,
  floating,
  string,
  array,
  object,
};

namespace detail {
struct Member;
// One parsed value. Offsets are byte positions in the source text: `begin`
// at the value's first character, `end` just after its last one.
struct NodeData {
  Kind kind = Kind::null;
  bool boolean = false;
  std::int64_t integer = 0;
  std::uint64_t unsigned_integer = 0;
  double floating = 0;
  std::string text;
  std::vector<NodeData> items;
  std::vector<Member> members;
  std::size_t begin = 0;
  std::size_t end = 0;
};
struct Member {
  std::string key;
  std::size_t key_end = 0;  // just after the key's closing quote
  NodeData value;
};
struct Source {
  bool text = false;                  // read from JSON text (positions known)
  std::vector<std::size_t> newlines;  // offsets of every line feed in the text
};
}  // namespace detail

// A read-only handle on one value of a Tree, with the messages the readers
// report about it. Read from text, an object keeps every member in the
// order of the text, repeated keys included, and every message ends with
// " at line L column C"; read from a parsed value, an object holds each key
// once in sorted order and messages carry no position.
class Node {
 public:
  Kind kind() const { return data_->kind; }
  bool is_null() const { return kind() == Kind::null; }
  bool is_string() const { return kind() == Kind::string; }
  bool is_array() const { return kind() == Kind::array; }
  bool is_object() const { return kind() == Kind::object; }
  bool is_number() const {
    return kind() == Kind::integer || kind() == Kind::unsigned_integer || kind() == Kind::floating;
  }
  // Whether the value was read from JSON text (not from a parsed value).
  bool from_text() const { return source_->text; }

  bool boolean() const { return data_->boolean; }
  std::int64_t integer() const { return data_->integer; }
  std::uint64_t unsigned_integer() const { return data_->unsigned_integer; }
  double floating() const { return data_->floating; }
  const std::string& text() const { return data_->text; }

  // Array elements, or object members in the order described above.
  std::size_t size() const;
  Node item(std::size_t index) const;
  std::string_view key(std::size_t index) const;
  Node value(std::size_t index) const;

  // The string's text, or the invalid-type error naming `expected`.
  Result<std::string_view> string(std::string_view expected = "a string") const;

  // What the value is in messages: "null", "boolean `true`", "integer `5`",
  // "floating point `1.5`", "string \"abc\"", "sequence" or "map".
  std::string unexpected() const;
  // "invalid type: {unexpected}, expected {expected}".
  Error invalid_type(std::string_view expected) const;
  // "invalid value: {unexpected}, expected {expected}".
  Error invalid_value(std::string_view expected) const;
  // "invalid length {length}, expected {expected}", reported at the value's end.
  Error invalid_length(std::size_t length, std::string_view expected) const;
  // Any other reason (e.g. a parser's message), reported at the value's end.
  Error error(std::string_view reason) const;
  // The same, reported where the value begins (a sequence or map refused
  // by its type).
  Error error_at_start(std::string_view reason) const;

 private:
  friend class Tree;
  friend class ObjectReader;
  friend Result<std::size_t> read_variant(const Node&, const std::vector<std::string_view>&);

  Node(const detail::NodeData* data, const detail::Source* source, std::size_t pinned)
      : data_(data), source_(source), pinned_(pinned) {}

  // The same value, every message of it and of its parts reported at `offset`.
  Node pinned_at(std::size_t offset) const { return Node(data_, source_, offset); }
  std::size_t key_end(std::size_t index) const;
  std::size_t begin() const { return data_->begin; }
  std::size_t end() const { return data_->end; }
  // `reason` with the position of `offset` appended when read from text.
  Error fail_at(std::size_t offset, std::string_view reason) const;

  static constexpr std::size_t no_pin = static_cast<std::size_t>(-1);

  const detail::NodeData* data_;
  const detail::Source* source_;
  std::size_t pinned_ = no_pin;
};

// An owned JSON document that Nodes point into. Moving a Tree keeps its
// Nodes valid.
class Tree {
 public:
  // Parses JSON text. Syntax errors (invalid UTF-8 included) give
  // Error::Serialization "{reason} at line L column C".
  static Result<Tree> parse(std::string_view text);
  // Wraps an already parsed value (each key once, sorted).
  static Result<Tree> of(const nlohmann::json& value);

  Node root() const;

 private:
  struct Impl {
    detail::NodeData root;
    detail::Source source;
  };
  explicit Tree(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
  std::unique_ptr<Impl> impl_;
};

// The message of a position: " at line L column C" for byte offset `offset`
// of a text whose line feeds are at `newlines` (lines from 1; the column is
// the number of bytes of the line up to the offset).
std::string position_suffix(const std::vector<std::size_t>& newlines, std::size_t offset);

}  // namespace brenvolta_core::json
