// The Secret Service of the desktop session, through libsecret.
#include <libsecret/secret.h>

#include <brenvolta_desktop/secrets.hpp>
#include <brenvolta_desktop/version.hpp>
#include <memory>
#include <string>

namespace brenvolta_desktop_lib::secrets {

namespace {

// Entries are found by the two attributes alone, whoever wrote them.
const SecretSchema kSchema = {
    "de.kestrulan.desktop.Secret",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
     {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
     {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
};

const std::string kService(kAppIdentifier);

constexpr const char* kStopped =
    "the call to the secret service was stopped because the program is closing";

// A cancellable for one call that is cancelled once `stop` is requested (at
// once when it already is), from whichever thread requests it.
class CancelOnStop {
 public:
  // on_stop_ takes its pointer from cancellable_, which is built before it. With a stop already
  // requested the callback runs inside this constructor, so cancelled() is true as soon as the
  // object exists.
  explicit CancelOnStop(const std::stop_token& stop)
      : cancellable_(g_cancellable_new()), on_stop_(stop, Cancel{cancellable_.get()}) {}

  GCancellable* get() const { return cancellable_.get(); }
  bool cancelled() const { return g_cancellable_is_cancelled(cancellable_.get()); }

  // The service's text of a failure, or the stop's when the call was
  // cancelled; frees `error`.
  std::string take_message(GError* error) const {
    // Cancellation wins over the error's own text, so callers see kStopped even if the service
    // reported something else.
    std::string text = cancelled()               ? kStopped
                       : error && error->message ? error->message
                                                 : "secret service failure";
    // text already holds a copy of the message. Only this local pointer is reset; the caller's
    // must not be read again.
    g_clear_error(&error);
    return text;
  }

 private:
  struct Unref {
    void operator()(GCancellable* cancellable) const { g_object_unref(cancellable); }
  };
  struct Cancel {
    GCancellable* cancellable;
    void operator()() const { g_cancellable_cancel(cancellable); }
  };

  // Declared first: the callback is gone before the cancellable is freed.
  std::unique_ptr<GCancellable, Unref> cancellable_;
  // Its destructor waits for a callback running on another thread, so Cancel never works on a
  // released cancellable.
  std::stop_callback<Cancel> on_stop_;
};

}  // namespace

std::expected<std::optional<std::string>, std::string> OsSecrets::get(const std::string& key,
                                                                      const std::stop_token& stop) {
  const CancelOnStop cancel(stop);
  // With the stop already requested, return before the service is contacted.
  if (cancel.cancelled()) return std::unexpected(std::string(kStopped));
  GError* error = nullptr;
  SecretValue* value = secret_password_lookup_binary_sync(
      &kSchema, cancel.get(), &error, "service", kService.c_str(), "account", key.c_str(), nullptr);
  // A stop that comes after the lookup succeeded leaves error null, and the value is still
  // returned.
  if (error) return std::unexpected(cancel.take_message(error));
  // No error and no value means nothing is stored under this key, which is a success with an empty
  // optional.
  if (!value) return std::optional<std::string>{};
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  std::optional<std::string> secret;
  // The bytes belong to value, so they are copied out before the unref below. Other programs can
  // write matching entries, hence the UTF-8 check.
  if (g_utf8_validate(bytes, static_cast<gssize>(length), nullptr)) secret.emplace(bytes, length);
  secret_value_unref(value);
  if (!secret) return std::unexpected(std::string("the stored secret is not valid UTF-8 text"));
  return secret;
}

std::expected<void, std::string> OsSecrets::set(const std::string& key, const std::string& secret,
                                                const std::stop_token& stop) {
  const CancelOnStop cancel(stop);
  if (cancel.cancelled()) return std::unexpected(std::string(kStopped));
  GError* error = nullptr;
  const std::string label = kService + " " + key;
  SecretValue* value =
      secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
  // An item with the same two attributes in the default collection is replaced, so setting a key
  // twice keeps the later secret.
  secret_password_store_binary_sync(&kSchema, SECRET_COLLECTION_DEFAULT, label.c_str(), value,
                                    cancel.get(), &error, "service", kService.c_str(), "account",
                                    key.c_str(), nullptr);
  secret_value_unref(value);
  if (error) return std::unexpected(cancel.take_message(error));
  return {};
}

std::expected<void, std::string> OsSecrets::remove(const std::string& key,
                                                   const std::stop_token& stop) {
  const CancelOnStop cancel(stop);
  if (cancel.cancelled()) return std::unexpected(std::string(kStopped));
  GError* error = nullptr;
  // The boolean result is ignored: it is false without an error when nothing matched, so removing
  // a missing key succeeds.
  secret_password_clear_sync(&kSchema, cancel.get(), &error, "service", kService.c_str(), "account",
                             key.c_str(), nullptr);
  if (error) return std::unexpected(cancel.take_message(error));
  return {};
}

}  // namespace brenvolta_desktop_lib::secrets
