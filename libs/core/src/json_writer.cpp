// The JSON text writer: escaping, numbers and the value types' texts.
#include <brenvolta_core/json_write.hpp>
#include <brenvolta_core/json_writer.hpp>

namespace brenvolta_core::json {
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
  if (!append_string(out_, text) && !error_) {
    // The error dump gives for this text, which names the offending byte.
    auto dumped = dump(nlohmann::ordered_json(std::string(text)));
    error_ = dumped ? Error::serialization("invalid UTF-8") : std::move(dumped).error();
  }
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
