#include "request_line.hpp"

#include <brenvolta_desktop/transport.hpp>
#include <cstddef>
#include <optional>

namespace kestrulan_headless {

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Printable ASCII other than the quotation mark and the backslash: written
// back by the JSON writer exactly as it stands.
bool is_plain(char c) {
  return c >= 0x20 && c <= 0x7E && c != '"' && c != '\\';
}

std::string compact(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The characters of a JSON text made of plain characters only.
std::optional<std::string_view> plain_text(std::string_view value) {
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return std::nullopt;
  const std::string_view inner = value.substr(1, value.size() - 2);
  for (const char c : inner) {
    if (!is_plain(c)) return std::nullopt;
  }
  return inner;
}

// An id whose text the JSON writer writes back byte for byte: a text of
// plain characters, or a non-negative integer of at most 18 digits without a
// leading zero.
bool is_plain_id(std::string_view text) {
  if (plain_text(text)) return true;
  if (text.empty() || text.size() > 18 || (text[0] == '0' && text.size() > 1)) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Reads the members of an object line one after the other, parsing only the
// values it cannot take as they stand. Gives up (none) on anything it does
// not read plainly; the whole text is then parsed instead. Every value it
// passes over is checked, so it never takes invalid text for a request.
class Envelope {
 public:
  explicit Envelope(std::string_view text) : text_(text) {}

  std::optional<RequestLine> read() {
    if (!take('{')) return std::nullopt;
    RequestLine request{"null", {}, nlohmann::json::object()};
    bool has_command = false;
    do {
      const auto key = plain_string();
      if (!key || !take(':')) return std::nullopt;
      const auto value = value_text();
      if (!value) return std::nullopt;
      if (*key == "id") {
        if (is_plain_id(*value)) {
          request.id_text.assign(*value);
        } else {
          auto id = nlohmann::json::parse(*value, nullptr, false);
          if (id.is_discarded()) return std::nullopt;
          request.id_text = compact(id);
        }
      } else if (*key == "cmd") {
        // A name with escapes or other characters, or no text at all, is
        // left to the whole parse.
        const auto name = plain_text(*value);
        if (!name) return std::nullopt;
        request.command.assign(*name);
        has_command = true;
      } else if (*key == "args") {
        request.args = nlohmann::json::parse(*value, nullptr, false);
        if (request.args.is_discarded()) return std::nullopt;
      } else if (!nlohmann::json::accept(*value)) {
        return std::nullopt;
      }
    } while (take(','));
    if (!take('}')) return std::nullopt;
    skip_space();
    if (pos_ != text_.size() || !has_command) return std::nullopt;
    return request;
  }

 private:
  void skip_space() {
    while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
  }

  bool take(char c) {
    skip_space();
    if (pos_ == text_.size() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }

  // A member name of plain characters: its characters.
  std::optional<std::string_view> plain_string() {
    skip_space();
    if (pos_ == text_.size() || text_[pos_] != '"') return std::nullopt;
    const std::size_t start = ++pos_;
    while (pos_ < text_.size() && is_plain(text_[pos_])) ++pos_;
    if (pos_ == text_.size() || text_[pos_] != '"') return std::nullopt;
    return text_.substr(start, pos_++ - start);
  }

  // The text from here to where the value starting here ends, were it
  // valid: a string to its closing quotation mark, an array or object to its
  // matching bracket, anything else to the next blank, comma or bracket.
  // Whether it is valid is for the caller to check.
  std::optional<std::string_view> value_text() {
    skip_space();
    const std::size_t start = pos_;
    if (pos_ == text_.size()) return std::nullopt;
    const char first = text_[pos_];
    if (first == '"') {
      if (!skip_string()) return std::nullopt;
    } else if (first == '{' || first == '[') {
      std::size_t depth = 0;
      do {
        if (pos_ == text_.size()) return std::nullopt;
        const char c = text_[pos_];
        if (c == '"') {
          if (!skip_string()) return std::nullopt;
          continue;
        }
        if (c == '{' || c == '[') ++depth;
        if (c == '}' || c == ']') --depth;
        ++pos_;
      } while (depth > 0);
    } else {
      while (pos_ < text_.size() && !is_space(text_[pos_]) && text_[pos_] != ',' &&
             text_[pos_] != '}' && text_[pos_] != ']') {
        ++pos_;
      }
    }
    if (pos_ == start) return std::nullopt;
    return text_.substr(start, pos_ - start);
  }

  // Passes over the string starting here, to after its closing quotation
  // mark; false when the text ends first.
  bool skip_string() {
    for (++pos_; pos_ < text_.size(); ++pos_) {
      if (text_[pos_] == '\\') {
        ++pos_;
      } else if (text_[pos_] == '"') {
        ++pos_;
        return true;
      }
    }
    return false;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

std::expected<RequestLine, RequestRefusal> read_request_line(std::string_view text) {
  // Checked before parsing: the id is written back recursively with the
  // answer.
  if (auto refusal = brenvolta_desktop_lib::transport::too_deep(text)) {
    return std::unexpected(RequestRefusal{"null", std::move(*refusal)});
  }
  if (auto request = Envelope(text).read()) return std::move(*request);

  nlohmann::json request = nlohmann::json::parse(text, nullptr, false);
  nlohmann::json id;
  const bool is_object = request.is_object();
  if (is_object) {
    if (auto found = request.find("id"); found != request.end()) id = std::move(*found);
  }
  const auto cmd = is_object ? request.find("cmd") : request.end();
  if (!is_object || cmd == request.end() || !cmd->is_string()) {
    return std::unexpected(RequestRefusal{compact(id), request.is_discarded()
                                                           ? "request is not valid JSON"
                                                           : "request needs a \"cmd\" text"});
  }
  RequestLine line{compact(id), std::move(cmd->get_ref<std::string&>()), nlohmann::json::object()};
  if (auto found = request.find("args"); found != request.end()) line.args = std::move(*found);
  return line;
}

}  // namespace kestrulan_headless
