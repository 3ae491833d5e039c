#pragma once

// The secret store: the operating system's store of secrets (the SMTP
// password), reached by key. Errors are the store's own texts. OsSecrets is
// the Secret Service of the desktop session (through libsecret);
// MemorySecrets keeps the secrets in memory for tests and the headless
// driver.

#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

namespace brenvolta_desktop_lib::secrets {

// The one key in use: the password of the SMTP account.
inline constexpr const char* kSmtpPassword = "smtp-password";

// Implementations are shared between threads. Every call is given the
// program's stop: once it is requested (the program closes), a call that
// waits on the store ends soon with an error, and one made after it fails
// at once.
class SecretStore {
 public:
  virtual ~SecretStore() = default;

  // The stored secret, none when the key has no entry, or the store's error.
  virtual std::expected<std::optional<std::string>, std::string> get(
      const std::string& key, const std::stop_token& stop) = 0;
  // Creates or replaces the entry of `key`.
  virtual std::expected<void, std::string> set(const std::string& key, const std::string& secret,
                                               const std::stop_token& stop) = 0;
  // Removes the entry of `key`; succeeds also when there is none.
  virtual std::expected<void, std::string> remove(const std::string& key,
                                                  const std::stop_token& stop) = 0;
};

// Entries of the Secret Service identified by the attributes service = the
// application identifier and account = the key; the value is the secret as
// UTF-8 text. Every call reaches the service anew, nothing is cached. Without
// a running service (no session bus, no keyring daemon) every call fails
// with the service's text; the secret is then never kept anywhere else.
// A service that does not answer, or a keyring whose unlock prompt stays
// open, holds a call up until the stop cancels it.
class OsSecrets final : public SecretStore {
 public:
  std::expected<std::optional<std::string>, std::string> get(const std::string& key,
                                                             const std::stop_token& stop) override;
  std::expected<void, std::string> set(const std::string& key, const std::string& secret,
                                       const std::stop_token& stop) override;
  std::expected<void, std::string> remove(const std::string& key,
                                          const std::stop_token& stop) override;
};

// Never waits, so it takes no notice of the stop.
class MemorySecrets final : public SecretStore {
 public:
  std::expected<std::optional<std::string>, std::string> get(const std::string& key,
                                                             const std::stop_token& stop) override;
  std::expected<void, std::string> set(const std::string& key, const std::string& secret,
                                       const std::stop_token& stop) override;
  std::expected<void, std::string> remove(const std::string& key,
                                          const std::stop_token& stop) override;

  // Makes every operation fail with `text` from now on (none: work again),
  // as a store that denies access does.
  void fail_with(std::optional<std::string> text);

 private:
  std::mutex mutex_;
  std::map<std::string, std::string> entries_;
  std::optional<std::string> failure_;
};

}  // namespace brenvolta_desktop_lib::secrets
