// The JSON text writer: escaping, numbers and the value types' texts.
#include <algorithm>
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
  if (sorted_) {
    if (members_.size() > frames_.back().first_member) members_.back().text_end = out_.size();
    members_.push_back(Member{names_.size(), name.size(), out_.size() + (after_value_ ? 1 : 0), 0});
    names_.append(name);
  }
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

void Writer::raw(std::string_view text) {
  separate();
  out_.append(text);
  after_value_ = true;
}

void Writer::sort_members() {
  const Frame frame = frames_.back();
  frames_.pop_back();
  const auto first = members_.begin() + static_cast<std::ptrdiff_t>(frame.first_member);
  if (first == members_.end()) return;
  members_.back().text_end = out_.size();
  const std::size_t names_at = first->name_at;
  const auto name = [this](const Member& m) {
    return std::string_view(names_).substr(m.name_at, m.name_size);
  };
  const auto before = [&](const Member& a, const Member& b) { return name(a) < name(b); };
  if (!std::is_sorted(first, members_.end(), before)) {
    // The members' texts are rewritten in order; the object's length stays
    // the same, so what enclosing objects noted about their members holds.
    // Objects have few members: an insertion sort, stable and without a
    // buffer of its own.
    for (auto m = first + 1; m != members_.end(); ++m) {
      for (auto at = m; at != first && before(*at, *(at - 1)); --at) std::iter_swap(at, at - 1);
    }
    scratch_.clear();
    for (auto m = first; m != members_.end(); ++m) {
      if (m != first) scratch_.push_back(',');
      scratch_.append(out_, m->text_at, m->text_end - m->text_at);
    }
    out_.replace(frame.text_at, out_.size() - frame.text_at, scratch_);
  }
  names_.resize(names_at);
  members_.erase(first, members_.end());
}

Result<std::string> Writer::finish() && {
  if (error_) return fail(std::move(*error_));
  return std::move(out_);
}

// Ids, stamps and dates are written from the stack, not through a string.
void write_json(Writer& out, const ids::Uuid& uuid) {
  char text[36];
  uuid.to_chars(text);
  out.string(std::string_view(text, sizeof text));
}

void write_json(Writer& out, const time::Timestamp& timestamp) {
  char text[24];
  if (timestamp.to_chars(text)) return out.string(std::string_view(text, sizeof text));
  out.string(timestamp.to_string());
}

void write_json(Writer& out, const time::CalendarDate& date) {
  char text[10];
  if (date.to_chars(text)) return out.string(std::string_view(text, sizeof text));
  out.string(date.to_string());
}

void write_json(Writer& out, money::Money amount) {
  out.integer(amount.cents());
}

}  // namespace brenvolta_core::json
