// The JSON text writer: escaping, numbers and the value types' texts.
#include <array>
#include <brenvolta_core/json_write.hpp>
#include <brenvolta_core/json_writer.hpp>
#include <brenvolta_core/utf8.hpp>
#include <charconv>

namespace brenvolta_core::json {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// The bytes a text cannot simply copy: the quotation mark, the backslash, the
// control characters and every byte of a multi-byte UTF-8 sequence.
constexpr std::array<bool, 256> kSpecial = [] {
  std::array<bool, 256> special{};
  for (std::size_t c = 0; c < 256; ++c) special[c] = c < 0x20 || c == '"' || c == '\\' || c >= 0x80;
  return special;
}();

// Appends `text` with what JSON requires escaped; false (and the output cut
// short) when `text` is no valid UTF-8.
bool append_escaped(std::string& out, std::string_view text) {
  std::size_t plain = 0;  // start of the bytes not yet copied
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!kSpecial[c]) {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      const std::size_t length = utf8::sequence_length(text.substr(i));
      if (length == 0) return false;
      i += length;
      continue;
    }
    out.append(text.substr(plain, i - plain));
    out.push_back('\\');
    switch (c) {
      case '"':
        out.push_back('"');
        break;
      case '\\':
        out.push_back('\\');
        break;
      case '\b':
        out.push_back('b');
        break;
      case '\t':
        out.push_back('t');
        break;
      case '\n':
        out.push_back('n');
        break;
      case '\f':
        out.push_back('f');
        break;
      case '\r':
        out.push_back('r');
        break;
      default:
        out.append("u00");
        out.push_back(kHexDigits[c >> 4]);
        out.push_back(kHexDigits[c & 0x0F]);
    }
    plain = ++i;
  }
  out.append(text.substr(plain));
  return true;
}

template <typename Integer>
void append_integer(std::string& out, Integer value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

}  // namespace

void Writer::open(char bracket) {
  separate();
  out_.push_back(bracket);
  after_value_ = false;
}

void Writer::close(char bracket) {
  out_.push_back(bracket);
  after_value_ = true;
}

void Writer::key(std::string_view name) {
  string(name);
  out_.push_back(':');
  after_value_ = false;
}

void Writer::null() {
  separate();
  out_.append("null");
  after_value_ = true;
}

void Writer::boolean(bool value) {
  separate();
  out_.append(value ? "true" : "false");
  after_value_ = true;
}

void Writer::integer(std::int64_t value) {
  separate();
  append_integer(out_, value);
  after_value_ = true;
}

void Writer::unsigned_integer(std::uint64_t value) {
  separate();
  append_integer(out_, value);
  after_value_ = true;
}

void Writer::string(std::string_view text) {
  separate();
  out_.push_back('"');
  if (!append_escaped(out_, text) && !error_) {
    // The error dump gives for this text, which names the offending byte.
    auto dumped = dump(nlohmann::ordered_json(std::string(text)));
    error_ = dumped ? Error::serialization("invalid UTF-8") : std::move(dumped).error();
  }
  out_.push_back('"');
  after_value_ = true;
}

Result<std::string> Writer::finish() && {
  if (error_) return fail(std::move(*error_));
  return std::move(out_);
}

void write_json(Writer& out, const ids::Uuid& uuid) {
  out.string(uuid.to_string());
}

void write_json(Writer& out, const time::Timestamp& timestamp) {
  out.string(timestamp.to_string());
}

void write_json(Writer& out, const time::CalendarDate& date) {
  out.string(date.to_string());
}

void write_json(Writer& out, money::Money amount) {
  out.integer(amount.cents());
}

}  // namespace brenvolta_core::json
