// Parsing JSON text into a Tree that keeps member order, repeated keys and
// byte positions, through nlohmann's SAX interface; wrapping parsed values.
#include <fmt/format.h>

#include <algorithm>
#include <brenvolta_core/json_node.hpp>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brenvolta_core::json {
namespace {

using detail::Member;
using detail::NodeData;

// Deeper nesting than this is refused, so no reader recurses without bound.
constexpr std::size_t max_depth = 128;

// An iterator over the text that publishes how many bytes the parser has
// taken, so the SAX events can learn where each token ended.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator(const char* base, const char* at, std::size_t* consumed)
      : base_(base), at_(at), consumed_(consumed) {}

  reference operator*() const { return *at_; }
  CountingIterator& operator++() {
    // The count is taken from the position, not added up, so copies made by the parser cannot
    // count a byte twice.
    ++at_;
    *consumed_ = static_cast<std::size_t>(at_ - base_);
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  friend bool operator==(const CountingIterator& a, const CountingIterator& b) {
    return a.at_ == b.at_;
  }

 private:
  const char* base_;
  const char* at_;
  // Points at the counter in Tree::parse(), shared by all copies of the iterator and read by
  // Builder.
  std::size_t* consumed_;
};

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool is_number_char(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// The reader's wording of a syntax error that nlohmann reports as `what`.
std::string syntax_reason(std::string_view what, std::string_view token, bool after_comma) {
  // Matches fragments of nlohmann's messages, so the order of the tests counts: "unexpected end of
  // input; expected ']'" must be caught as an early end before the plain "; expected ']'" test. A
  // message that matches nothing falls through to "expected value".
  auto has = [&](std::string_view part) { return what.find(part) != std::string_view::npos; };
  if (has("number overflow")) return "number out of range";
  if (has("missing closing quote")) return "EOF while parsing a string";
  if (has("control character"))
    return "control character (\\u0000-\\u001F) found while parsing a string";
  if (has("ill-formed UTF-8")) return "invalid unicode code point";
  if (has("surrogate")) return "lone leading surrogate in hex escape";
  if (has("must be followed by 4 hex digits") || has("forbidden character after backslash"))
    return "invalid escape";
  if (has("invalid number")) return "invalid number";
  if (has("invalid literal")) {
    // Holds for a misspelt true, false or null, where the token begins like one, as in "nul".
    return !token.empty() && (token[0] == 't' || token[0] == 'f' || token[0] == 'n')
               ? "expected ident"
               : "expected value";
  }
  if (has("unexpected end of input")) {
    if (has("; expected ']'")) return "EOF while parsing a list";
    if (has("; expected '}'") || has("; expected ':'") || has("; expected string literal"))
      return "EOF while parsing an object";
    return "EOF while parsing a value";
  }
  if (has("expected end of input")) return "trailing characters";
  // Stands before the next tests because the message for {"a":1,} also says "; expected string
  // literal", which would read as a bad key.
  if ((has("unexpected ']'") || has("unexpected '}'")) && after_comma) return "trailing comma";
  if (has("; expected string literal")) return "key must be a string";
  if (has("; expected ':'")) return "expected `:`";
  if (has("; expected '}'")) return "expected `,` or `}`";
  if (has("; expected ']'")) return "expected `,` or `]`";
  return "expected value";
}

// Builds the tree from the SAX events.
class Builder {
 public:
  Builder(std::string_view text, const std::size_t* consumed) : text_(text), consumed_(consumed) {}

  bool null() { return scalar(Kind::null, *consumed_); }
  bool boolean(bool value) {
    // scalar() has to come first: it creates the node and sets last_, into which the value is then
    // stored.
    if (!scalar(Kind::boolean, *consumed_)) return false;
    last_->boolean = value;
    return true;
  }
  bool number_integer(std::int64_t value) {
    if (!scalar(Kind::integer, number_end())) return false;
    last_->integer = value;
    return true;
  }
  bool number_unsigned(std::uint64_t value) {
    if (!scalar(Kind::unsigned_integer, number_end())) return false;
    last_->unsigned_integer = value;
    return true;
  }
  bool number_float(double value, const std::string&) {
    if (!scalar(Kind::floating, number_end())) return false;
    last_->floating = value;
    return true;
  }
  bool string(std::string& value) {
    if (!scalar(Kind::string, *consumed_)) return false;
    last_->text = std::move(value);
    return true;
  }
  bool binary(nlohmann::json::binary_t&) { return fail_here("expected value"); }
  bool start_object(std::size_t) { return open(Kind::object); }
  bool key(std::string& key) {
    // The key waits here until the next value arrives, when add() moves it into the new member.
    // Setting last_end_ to its end lets the start of that value be searched from after the key.
    key_ = std::move(key);
    key_end_ = *consumed_;
    last_end_ = key_end_;
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Kind::array); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t position, const std::string& token,
                   const nlohmann::detail::exception& ex) {
    std::string_view what = ex.what();
    // Starts from the end of the last good token. For [1,] that is 2, where a comma stands, so at
    // becomes 3 and the offset 4, reported as a trailing comma.
    std::size_t at = skip_blanks(last_end_);
    bool after_comma = false;
    // When the separator itself is what the parser objects to, it must not be stepped over.
    bool separator_unexpected = what.find("unexpected ','") != std::string_view::npos ||
                                what.find("unexpected ':'") != std::string_view::npos;
    if (at < text_.size() && (text_[at] == ',' || text_[at] == ':') && !separator_unexpected) {
      after_comma = text_[at] == ',';
      at = skip_blanks(at + 1);
    }
    std::size_t offset;
    if (what.find("unexpected end of input") != std::string_view::npos ||
        what.find("missing closing quote") != std::string_view::npos) {
      offset = text_.size();
    } else if (what.find("last read:") != std::string_view::npos) {
      offset = position;  // the lexer stopped on the faulty character
    } else {
      offset = at + 1;  // the token that should not stand here
    }
    error_ = {syntax_reason(what, token, after_comma), std::min(offset, text_.size())};
    return false;
  }

  NodeData& root() { return root_; }
  const std::optional<std::pair<std::string, std::size_t>>& error() const { return error_; }

 private:
  std::size_t skip_blanks(std::size_t from) const {
    while (from < text_.size() && is_blank(text_[from])) ++from;
    return from;
  }

  // Where a number just read ends: the parser has looked one character
  // past it, unless the text ended there.
  std::size_t number_end() const {
    // In [12] the count is 4 after the look at the bracket, so the number ends at 3. A bare 12
    // leaves the count at 2, the end of the text, with a digit as last byte, and 2 is the end. The
    // character test tells the two apart.
    std::size_t n = *consumed_;
    if (n == text_.size() && n > 0 && is_number_char(text_[n - 1])) return n;
    return n - 1;
  }

  // Adds a value at the current place and gives it.
  NodeData* add(Kind kind) {
    NodeData* node;
    if (stack_.empty()) {
      node = &root_;
    } else if (stack_.back()->kind == Kind::array) {
      // Growing items may move earlier siblings, but those are closed; the containers on stack_
      // sit in vectors that gain nothing while a child is open, so their pointers hold.
      node = &stack_.back()->items.emplace_back();
    } else {
      auto& member = stack_.back()->members.emplace_back();
      member.key = std::move(key_);
      member.key_end = key_end_;
      node = &member.value;
    }
    node->kind = kind;
    // Passes the blanks and the comma or colon since the last token to find the first byte of the
    // value.
    std::size_t begin = last_end_;
    while (begin < text_.size() &&
           (is_blank(text_[begin]) || text_[begin] == ',' || text_[begin] == ':'))
      ++begin;
    node->begin = begin;
    return node;
  }

  bool scalar(Kind kind, std::size_t end) {
    last_ = add(kind);
    last_->end = end;
    last_end_ = end;
    return true;
  }

  bool open(Kind kind) {
    // With max_depth 128, 127 containers may be open at once; the next is refused before a node is
    // made for it.
    if (stack_.size() + 1 >= max_depth) return fail_here("recursion limit exceeded");
    NodeData* node = add(kind);
    // The bracket has just been taken, so it stands one byte back.
    node->begin = *consumed_ - 1;
    stack_.push_back(node);
    last_end_ = *consumed_;
    return true;
  }

  bool close() {
    stack_.back()->end = *consumed_;
    stack_.pop_back();
    last_end_ = *consumed_;
    return true;
  }

  bool fail_here(std::string reason) {
    error_ = {std::move(reason), std::min(*consumed_, text_.size())};
    return false;
  }

  std::string_view text_;
  const std::size_t* consumed_;
  NodeData root_;
  NodeData* last_ = nullptr;
  // The open containers, outermost first. They point at or below root_, which therefore must not
  // be moved until parsing is over.
  std::vector<NodeData*> stack_;
  std::string key_;
  std::size_t key_end_ = 0;
  // End of the last token recorded, from which value starts and error places are searched.
  std::size_t last_end_ = 0;
  std::optional<std::pair<std::string, std::size_t>> error_;
};

Result<void> convert(const nlohmann::json& value, NodeData& out, std::size_t depth) {
  // The outermost value has depth 0, so 127 is the deepest level converted. The bound also limits
  // this function's own recursion.
  if (depth >= max_depth) return fail(Error::serialization("recursion limit exceeded"));
  switch (value.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      out.kind = Kind::null;
      break;
    case nlohmann::json::value_t::boolean:
      out.kind = Kind::boolean;
      out.boolean = value.get<bool>();
      break;
    case nlohmann::json::value_t::number_integer: {
      auto v = value.get<std::int64_t>();
      // Stored as unsigned, the way the parser reports non-negative integers, so 5 has the same
      // kind whether it came from text or from a value.
      if (v >= 0) {
        out.kind = Kind::unsigned_integer;
        out.unsigned_integer = static_cast<std::uint64_t>(v);
      } else {
        out.kind = Kind::integer;
        out.integer = v;
      }
      break;
    }
    case nlohmann::json::value_t::number_unsigned:
      out.kind = Kind::unsigned_integer;
      out.unsigned_integer = value.get<std::uint64_t>();
      break;
    case nlohmann::json::value_t::number_float:
      out.kind = Kind::floating;
      out.floating = value.get<double>();
      break;
    case nlohmann::json::value_t::string:
      out.kind = Kind::string;
      out.text = value.get_ref<const std::string&>();
      break;
    case nlohmann::json::value_t::array:
      out.kind = Kind::array;
      out.items.resize(value.size());
      for (std::size_t i = 0; i < value.size(); ++i)
        BRV_TRY(convert(value[i], out.items[i], depth + 1));
      break;
    case nlohmann::json::value_t::object:
      out.kind = Kind::object;
      out.members.reserve(value.size());
      for (const auto& [key, member] : value.items()) {
        auto& m = out.members.emplace_back();
        m.key = key;
        BRV_TRY(convert(member, m.value, depth + 1));
      }
      break;
    case nlohmann::json::value_t::binary:
      return fail(Error::serialization("binary values have no JSON form"));
  }
  return {};
}

}  // namespace

std::string position_suffix(const std::vector<std::size_t>& newlines, std::size_t offset) {
  auto before = std::lower_bound(newlines.begin(), newlines.end(), offset);
  std::size_t line = static_cast<std::size_t>(before - newlines.begin()) + 1;
  std::size_t line_start = before == newlines.begin() ? 0 : *(before - 1) + 1;
  return fmt::format(" at line {} column {}", line, offset - line_start);
}

Result<Tree> Tree::parse(std::string_view text) {
  auto impl = std::make_unique<Impl>();
  impl->source.text = true;
  // Kept with the tree, because nodes still place their errors by it after parsing is over.
  for (std::size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n') impl->source.newlines.push_back(i);

  // Declared before the builder and the iterators, which all hold its address; the iterators write
  // it and the builder reads it.
  std::size_t consumed = 0;
  Builder builder(text, &consumed);
  bool ok = false;
  try {
    CountingIterator first(text.data(), text.data(), &consumed);
    CountingIterator last(text.data(), text.data() + text.size(), &consumed);
    ok = nlohmann::json::sax_parse(first, last, &builder);
  } catch (const std::exception& e) {
    return fail(Error::serialization(e.what()));
  }
  if (!ok) {
    auto [reason, offset] =
        builder.error().value_or(std::pair<std::string, std::size_t>{"expected value", 0});
    return fail(Error::serialization(reason + position_suffix(impl->source.newlines, offset)));
  }
  // Moved only now, when stack_ and last_ are no longer used.
  impl->root = std::move(builder.root());
  return Tree(std::move(impl));
}

Result<Tree> Tree::of(const nlohmann::json& value) {
  auto impl = std::make_unique<Impl>();
  BRV_TRY(convert(value, impl->root, 0));
  return Tree(std::move(impl));
}

Result<void> check_nesting(std::string_view text, std::size_t limit) {
  // Counts brackets in one pass without building a tree or recursing. It judges depth alone: a [
  // closed by } or left open is not reported.
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') {
      ++line;
      line_start = i + 1;
    }
    if (in_string) {
      // An escaped character is passed over, so the inner quote in "a\"[" does not end the string
      // and the bracket after it is not counted.
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) {
        return fail(Error::serialization(fmt::format(
            "recursion limit exceeded at line {} column {}", line, i + 1 - line_start)));
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return {};
}

Node Tree::root() const {
  // The node points into impl_, so it must not outlive the tree.
  return Node(&impl_->root, &impl_->source, Node::no_pin);
}

}  // namespace brenvolta_core::json
