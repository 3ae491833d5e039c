/*
 * Keeps secrets in memory, with entries_ and failure_ shared under mutex_. get(), set() and
 * remove() first return failure_ if fail_with() has set one, and otherwise work on entries_. The
 * stop tokens are not looked at.
 */
#include <brenvolta_desktop/secrets.hpp>

namespace brenvolta_desktop_lib::secrets {

std::expected<std::optional<std::string>, std::string> MemorySecrets::get(const std::string& key,
                                                                          const std::stop_token&) {
  std::lock_guard guard(mutex_);
  if (failure_) return std::unexpected(*failure_);
  const auto found = entries_.find(key);
  // A missing key is a success with an empty optional, not an error.
  if (found == entries_.end()) return std::optional<std::string>{};
  return std::optional<std::string>(found->second);
}

std::expected<void, std::string> MemorySecrets::set(const std::string& key,
                                                    const std::string& secret,
                                                    const std::stop_token&) {
  std::lock_guard guard(mutex_);
  if (failure_) return std::unexpected(*failure_);
  entries_.insert_or_assign(key, secret);
  return {};
}

std::expected<void, std::string> MemorySecrets::remove(const std::string& key,
                                                       const std::stop_token&) {
  std::lock_guard guard(mutex_);
  if (failure_) return std::unexpected(*failure_);
  entries_.erase(key);
  return {};
}

// The failure lasts until nullopt is given; entries_ is untouched, so the secrets can be read
// again afterwards.
void MemorySecrets::fail_with(std::optional<std::string> text) {
  std::lock_guard guard(mutex_);
  failure_ = std::move(text);
}

}  // namespace brenvolta_desktop_lib::secrets
