/*
 * Parses, formats and generates UUIDs and converts them to and from JSON. Parsing picks the
 * accepted form by input length and reports the position of a bad character in the whole input.
 * Generation combines a clock, a random source and a counter into version 7 ids that increase
 * strictly within one generator. The random source serves small requests from a buffered block; it
 * and the generator each guard their state with a mutex of their own.
 */
#include <openssl/err.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <brenvolta_core/ids.hpp>
#include <climits>
#include <cstring>

#include "value_json.hpp"

namespace brenvolta_core::ids {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The character that starts at `text[i]`, whole even when it spans several
// UTF-8 bytes, for error texts.
std::string_view char_at(std::string_view text, std::size_t i) {
  // The lead byte tells the length: 0xE2, which starts a euro sign, gives 3. A stray continuation
  // byte counts as one, and substr cuts off at the end of the text.
  const auto lead = static_cast<unsigned char>(text[i]);
  std::size_t length = 1;
  if (lead >= 0xF0) {
    length = 4;
  } else if (lead >= 0xE0) {
    length = 3;
  } else if (lead >= 0xC0) {
    length = 2;
  }
  return text.substr(i, length);
}

// The last character of a non-empty `text`, whole.
std::string_view last_char(std::string_view text) {
  std::size_t i = text.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
  return text.substr(i);
}

// The position is counted in bytes from 1 over the whole input: index 0 after the 9-byte urn
// prefix is reported as position 10.
std::unexpected<UuidParseError> invalid_char(std::string_view text, std::size_t i,
                                             std::size_t offset) {
  return std::unexpected(UuidParseError{
      fmt::format("invalid character: expected a hexadecimal digit, found `{}` at position {}",
                  char_at(text, i), offset + i + 1)});
}

// Decodes 32 hex digits, already checked, into bytes.
std::expected<Uuid, UuidParseError> decode_digits(std::string_view digits) {
  Uuid::Bytes bytes{};
  for (std::size_t i = 0; i < 16; ++i) {
    bytes[i] =
        static_cast<std::uint8_t>(hex_value(digits[2 * i]) << 4 | hex_value(digits[2 * i + 1]));
  }
  return Uuid(bytes);
}

// Relies on parse() passing exactly 32 characters, because decode_digits reads that many without a
// length check.
std::expected<Uuid, UuidParseError> parse_simple(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (hex_value(text[i]) < 0) return invalid_char(text, i, 0);
  }
  return decode_digits(text);
}

// The 36-character hyphenated form standing at `offset` in the whole input.
std::expected<Uuid, UuidParseError> parse_hyphenated(std::string_view body, std::size_t offset) {
  // Characters are checked before groups, so a wrong letter is reported as such even when the
  // hyphens are misplaced too.
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] != '-' && hex_value(body[i]) < 0) return invalid_char(body, i, offset);
  }
  constexpr std::size_t kGroupLengths[] = {8, 4, 4, 4, 12};
  char digits[32];
  std::size_t digit_count = 0;
  std::size_t group = 0;
  std::size_t start = 0;
  // Runs one step past the end so that the end of the text closes the last group just as a hyphen
  // closes the others.
  for (std::size_t i = 0; i <= body.size(); ++i) {
    if (i < body.size() && body[i] != '-') continue;
    const std::size_t length = i - start;
    if (group >= 5) {
      return std::unexpected(
          UuidParseError{"invalid group count: expected 5 groups separated by `-`, found more"});
    }
    if (length != kGroupLengths[group]) {
      return std::unexpected(
          UuidParseError{fmt::format("invalid group length in group {}: expected {}, found {}",
                                     group + 1, kGroupLengths[group], length)});
    }
    // The length has been matched against the table by now, so the five copies together cannot
    // exceed the 32 characters of the buffer.
    body.copy(digits + digit_count, length, start);
    digit_count += length;
    ++group;
    start = i + 1;
  }
  // Five groups of the right lengths make 32 digits and four hyphens in 36
  // characters, so nothing else can be left here.
  return decode_digits(std::string_view(digits, digit_count));
}

void put_big_endian(Uuid::Bytes& bytes, std::size_t at, std::size_t count, std::uint64_t value) {
  for (std::size_t i = 0; i < count; ++i) {
    // Fills from the last byte backwards: 0x010203 with a count of 3 at 9 puts 01, 02 and 03 into
    // bytes 9, 10 and 11.
    bytes[at + count - 1 - i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
}

// A template because nlohmann::json and ordered_json are distinct types; the overloads further
// down forward to it.
template <typename BasicJson>
std::expected<Uuid, std::string> read_uuid_impl(const BasicJson& value) {
  if (!value.is_string()) {
    return std::unexpected(value_json::invalid_type(value, "a formatted UUID string"));
  }
  auto uuid = Uuid::parse(value.template get_ref<const std::string&>());
  if (!uuid) return std::unexpected("UUID parsing failed: " + uuid.error().reason);
  return *uuid;
}

template <typename BasicJson>
void from_json_impl(const BasicJson& in, Uuid& uuid) {
  auto read = read_uuid_impl(in);
  // The from_json hook returns nothing, so failure has to leave as an exception; uuid keeps its
  // old value then.
  if (!read) value_json::throw_read_error(read.error());
  uuid = *read;
}

// The counter fills the 42 bits that follow the version and variant marks, 12 before the variant
// and 30 after it. The timestamp has 48 bits.
constexpr std::uint64_t kCounterBits = 42;
constexpr std::uint64_t kCounterMax = (std::uint64_t{1} << kCounterBits) - 1;
constexpr std::uint64_t kMillisMax = (std::uint64_t{1} << 48) - 1;

}  // namespace

void Uuid::to_chars(std::span<char, 36> text) const {
  char* out = text.data();
  for (std::size_t i = 0; i < 16; ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give the groups 8-4-4-4-12, 36 characters in all, with
    // no terminating zero.
    if (i == 4 || i == 6 || i == 8 || i == 10) *out++ = '-';
    *out++ = kHexDigits[bytes_[i] >> 4];
    *out++ = kHexDigits[bytes_[i] & 0x0F];
  }
}

std::string Uuid::to_string() const {
  char text[36];
  to_chars(text);
  return std::string(text, sizeof text);
}

std::expected<Uuid, UuidParseError> Uuid::parse(std::string_view text) {
  // The four accepted lengths differ, so the size alone selects the form: bare digits, hyphenated,
  // in braces, or with the urn prefix.
  switch (text.size()) {
    case 32:
      return parse_simple(text);
    case 36:
      return parse_hyphenated(text, 0);
    case 38:
      if (text.front() != '{') {
        return std::unexpected(UuidParseError{fmt::format(
            "invalid character: expected `{{`, found `{}` at position 1", char_at(text, 0))});
      }
      if (text.back() != '}') {
        return std::unexpected(UuidParseError{fmt::format(
            "invalid character: expected `}}`, found `{}` at position 38", last_char(text))});
      }
      // The offset 1 accounts for the opening brace in error positions.
      return parse_hyphenated(text.substr(1, 36), 1);
    case 45:
      if (!text.starts_with("urn:uuid:")) {
        return std::unexpected(
            UuidParseError{"invalid prefix: a 45-character UUID must start with `urn:uuid:`"});
      }
      return parse_hyphenated(text.substr(9), 9);
    default:
      return std::unexpected(UuidParseError{fmt::format(
          "invalid length: expected 32, 36, 38 or 45 characters, found {}", text.size())});
  }
}

namespace {

std::expected<void, std::string> rand_bytes(std::span<std::uint8_t> out) {
  // RAND_bytes takes an int, so a larger size would not survive the cast below.
  if (out.size() > static_cast<std::size_t>(INT_MAX)) return std::unexpected("request too large");
  if (RAND_bytes(out.data(), static_cast<int>(out.size())) == 1) return {};
  const unsigned long code = ERR_get_error();
  if (code == 0) return std::unexpected("RAND_bytes failed");
  char buffer[256];
  ERR_error_string_n(code, buffer, sizeof buffer);
  return std::unexpected(std::string(buffer));
}

}  // namespace

std::expected<void, std::string> SystemRandom::fill(std::span<std::uint8_t> out) {
  // Larger requests go straight to OpenSSL, without the lock, and leave the block for the small
  // ones.
  if (out.size() > kBlockSize / 8) return rand_bytes(out);
  std::lock_guard lock(mutex_);
  // A forked child starts a block of its own: the parent's unused bytes
  // would give both processes the same ids.
  const pid_t pid = ::getpid();
  if (pid != block_owner_) used_ = kBlockSize;
  // A remainder too small for the request is dropped, not joined with new bytes: with 6 left and
  // 10 wanted, the whole block is refilled.
  if (kBlockSize - used_ < out.size()) {
    if (auto filled = rand_bytes(block_); !filled) return filled;
    used_ = 0;
    block_owner_ = pid;
  }
  std::memcpy(out.data(), block_.data() + used_, out.size());
  // Bytes handed out are not kept.
  std::memset(block_.data() + used_, 0, out.size());
  used_ += out.size();
  return {};
}

// Created on first use, which C++ makes thread-safe, and shared by all callers.
RandomSource& system_random() {
  static SystemRandom random;
  return random;
}

UuidGenerator::UuidGenerator(const time::Clock& clock, RandomSource& random)
    : clock_(clock), random_(random) {}

// Throws RandomSourceFailure when no random bytes can be had, before the counter or the timestamp
// changes.
Uuid UuidGenerator::next() {
  // Bytes 0-3 are the 32 fresh random bits of the id; bytes 4-9 (42 bits of
  // them) reseed the counter when the millisecond advances.
  std::array<std::uint8_t, 10> random{};
  if (auto filled = random_.fill(random); !filled) {
    throw RandomSourceFailure("could not retrieve random bytes for uuid: " + filled.error());
  }
  std::uint64_t seed = 0;
  for (std::size_t i = 4; i < 10; ++i) seed = seed << 8 | random[i];
  // Six bytes are 48 bits; the mask drops the upper 6 to leave a valid counter value.
  seed &= kCounterMax;

  const auto since_epoch =
      std::chrono::duration_cast<std::chrono::milliseconds>(clock_.now().time_since_epoch());
  // A clock before 1970 counts as 0 and a very late one is capped, so the value fits into its six
  // bytes.
  const std::uint64_t now_millis =
      since_epoch.count() <= 0 ? 0 : std::min<std::uint64_t>(since_epoch.count(), kMillisMax);

  std::uint64_t millis = 0;
  std::uint64_t counter = 0;
  {
    std::lock_guard lock(mutex_);
    // The clock is read before the lock is taken, so another thread may have moved last_millis_
    // on, and the clock itself may step back. Either way the stored time stays and the counter
    // rises: after an id at 1000, a reading of 990 gives 1000 again with the counter one higher.
    if (!started_ || now_millis > last_millis_) {
      last_millis_ = now_millis;
      counter_ = seed;
      started_ = true;
    } else if (counter_ < kCounterMax) {
      ++counter_;
    } else {
      // The counter is used up for this millisecond: continue in the next one.
      ++last_millis_;
      counter_ = seed;
    }
    millis = last_millis_;
    counter = counter_;
  }

  Uuid::Bytes bytes{};
  put_big_endian(bytes, 0, 6, millis);
  // Version 7 and the upper 12 counter bits.
  bytes[6] = static_cast<std::uint8_t>(0x70 | ((counter >> 38) & 0x0F));
  // The cast keeps counter bits 30 to 37; bits 38 to 41 went into byte 6 beside the version.
  bytes[7] = static_cast<std::uint8_t>(counter >> 30);
  // Variant 0b10 and the lower 30 counter bits.
  bytes[8] = static_cast<std::uint8_t>(0x80 | ((counter >> 24) & 0x3F));
  put_big_endian(bytes, 9, 3, counter & 0xFFFFFF);
  // These bits are new for each id, even when the counter merely goes up by one.
  for (std::size_t i = 0; i < 4; ++i) bytes[12 + i] = random[i];
  return Uuid(bytes);
}

// Ids from this generator share one counter, so the increasing order holds across all its callers
// in the process.
UuidGenerator& process_generator() {
  static UuidGenerator generator(time::system_clock(), system_random());
  return generator;
}

std::expected<Uuid, std::string> read_uuid(const nlohmann::json& value) {
  return read_uuid_impl(value);
}
std::expected<Uuid, std::string> read_uuid(const nlohmann::ordered_json& value) {
  return read_uuid_impl(value);
}

void to_json(nlohmann::json& out, const Uuid& uuid) {
  out = uuid.to_string();
}
void to_json(nlohmann::ordered_json& out, const Uuid& uuid) {
  out = uuid.to_string();
}
void from_json(const nlohmann::json& in, Uuid& uuid) {
  from_json_impl(in, uuid);
}
void from_json(const nlohmann::ordered_json& in, Uuid& uuid) {
  from_json_impl(in, uuid);
}

}  // namespace brenvolta_core::ids

std::size_t std::hash<brenvolta_core::ids::Uuid>::operator()(
    const brenvolta_core::ids::Uuid& uuid) const noexcept {
  const auto& b = uuid.bytes();
  std::uint64_t high = 0;
  std::uint64_t low = 0;
  // Bytes 0-7 go into the high half and 8-15 into the low half, each with its first byte on top.
  for (std::size_t i = 0; i < 8; ++i) {
    high = high << 8 | b[i];
    low = low << 8 | b[8 + i];
  }
  // The random low half spreads well; mix in the high half for nil-like ids.
  return static_cast<std::size_t>(low ^ (high * 0x9E3779B97F4A7C15ULL));
}
