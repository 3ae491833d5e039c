#include "snapshot_members.hpp"

#include <cstring>

namespace brenvolta_store::queries {
namespace {

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Where a number or literal ends.
bool ends_scalar(char c) {
  return is_blank(c) || c == ',' || c == '}' || c == ']';
}

// A walk through one JSON text by pointers; every step answers nullptr at
// anything it does not expect, and the caller gives up.
class Walk {
 public:
  explicit Walk(std::string_view text) : end_(text.data() + text.size()) {}

  const char* blank(const char* at) const {
    while (at < end_ && is_blank(*at)) ++at;
    return at;
  }

  // After the closing quote of the string whose opening quote is at `at`.
  const char* string_end(const char* at) const {
    ++at;
    while (at < end_) {
      const auto* quote = static_cast<const char*>(std::memchr(at, '"', end_ - at));
      if (quote == nullptr) return nullptr;
      // The quote closes the string unless an odd number of backslashes
      // stands right before it.
      const char* back = quote;
      while (back > at && back[-1] == '\\') --back;
      if ((quote - back) % 2 == 0) return quote + 1;
      at = quote + 1;
    }
    return nullptr;
  }

  // After the value that starts at `at`.
  const char* skip(const char* at) const {
    if (at >= end_) return nullptr;
    if (*at == '"') return string_end(at);
    if (*at == '{' || *at == '[') {
      int depth = 0;
      while (at < end_) {
        const char c = *at;
        if (c == '"') {
          at = string_end(at);
          if (at == nullptr) return nullptr;
          continue;
        }
        if (c == '{' || c == '[') {
          ++depth;
        } else if ((c == '}' || c == ']') && --depth == 0) {
          return at + 1;
        }
        ++at;
      }
      return nullptr;
    }
    // A number, true, false or null: up to the next delimiter.
    const char* start = at;
    while (at < end_ && !ends_scalar(*at)) ++at;
    return at == start ? nullptr : at;
  }

  // Goes through the members of the object that starts at `at`, calling
  // `seen(key, value)` with each key as written and the position of its
  // value until it answers true. False when the object ends first or is not
  // one, and at a key holding an escape: SQLite compares such a key as
  // written or as decoded, by its version.
  template <typename Seen>
  bool members(const char* at, Seen&& seen) const {
    at = blank(at);
    if (at >= end_ || *at != '{') return false;
    at = blank(at + 1);
    while (at < end_ && *at == '"') {
      const char* key_end = string_end(at);
      if (key_end == nullptr) return false;
      const std::string_view key(at + 1, static_cast<std::size_t>(key_end - at - 2));
      if (key.find('\\') != std::string_view::npos) return false;
      at = blank(key_end);
      if (at >= end_ || *at != ':') return false;
      at = blank(at + 1);
      if (seen(key, at)) return true;
      at = skip(at);
      if (at == nullptr) return false;
      at = blank(at);
      if (at >= end_ || *at != ',') return false;
      at = blank(at + 1);
    }
    return false;
  }

  // The value of the first member named `key` of the object at `at`.
  const char* member(const char* at, std::string_view key) const {
    const char* found = nullptr;
    members(at, [&](std::string_view k, const char* value) {
      if (k != key) return false;
      found = value;
      return true;
    });
    return found;
  }

  // The string at `at` when it holds no escape.
  std::optional<std::string_view> plain_string(const char* at) const {
    if (at == nullptr || at >= end_ || *at != '"') return std::nullopt;
    const char* end = string_end(at);
    if (end == nullptr) return std::nullopt;
    const std::string_view inner(at + 1, static_cast<std::size_t>(end - at - 2));
    if (inner.find('\\') != std::string_view::npos) return std::nullopt;
    return inner;
  }

  // The integer at `at` when it is written "-?(0|[1-9][0-9]*)" with at most
  // 18 digits, so that it fits in 64 bits.
  std::optional<std::int64_t> plain_integer(const char* at) const {
    if (at == nullptr) return std::nullopt;
    const bool negative = at < end_ && *at == '-';
    if (negative) ++at;
    const char* digit = at;
    std::int64_t value = 0;
    while (digit < end_ && *digit >= '0' && *digit <= '9') {
      value = value * 10 + (*digit - '0');
      ++digit;
    }
    const auto digits = digit - at;
    if (digits == 0 || digits > 18 || (digits > 1 && *at == '0')) return std::nullopt;
    if (digit < end_ && !ends_scalar(*digit)) return std::nullopt;
    return negative ? -value : value;
  }

 private:
  const char* end_;
};

}  // namespace

std::optional<SnapshotMembers> plain_snapshot_members(std::string_view snapshot) {
  const Walk walk(snapshot);
  // The first "recipient" and the first "totals" of the snapshot, found in
  // one pass over its members.
  const char* recipient = nullptr;
  const char* totals = nullptr;
  walk.members(snapshot.data(), [&](std::string_view key, const char* value) {
    if (recipient == nullptr && key == "recipient") recipient = value;
    if (totals == nullptr && key == "totals") totals = value;
    return recipient != nullptr && totals != nullptr;
  });
  if (recipient == nullptr || totals == nullptr) return std::nullopt;
  const auto name = walk.plain_string(walk.member(recipient, "name"));
  const auto net = walk.plain_integer(walk.member(totals, "net"));
  const auto gross = walk.plain_integer(walk.member(totals, "gross"));
  if (!name || !net || !gross) return std::nullopt;
  return SnapshotMembers{*name, *net, *gross};
}

}  // namespace brenvolta_store::queries
