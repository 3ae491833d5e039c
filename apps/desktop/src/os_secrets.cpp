// The Secret Service of the desktop session, through libsecret.
#include <libsecret/secret.h>

#include <brenvolta_desktop/secrets.hpp>
#include <brenvolta_desktop/version.hpp>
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

// The service's text of a failure, and frees it.
std::string take_message(GError* error) {
  std::string text = error && error->message ? error->message : "secret service failure";
  g_clear_error(&error);
  return text;
}

}  // namespace

std::expected<std::optional<std::string>, std::string> OsSecrets::get(const std::string& key) {
  GError* error = nullptr;
  SecretValue* value = secret_password_lookup_binary_sync(
      &kSchema, nullptr, &error, "service", kService.c_str(), "account", key.c_str(), nullptr);
  if (error) return std::unexpected(take_message(error));
  if (!value) return std::optional<std::string>{};
  gsize length = 0;
  const gchar* bytes = secret_value_get(value, &length);
  std::optional<std::string> secret;
  if (g_utf8_validate(bytes, static_cast<gssize>(length), nullptr)) secret.emplace(bytes, length);
  secret_value_unref(value);
  if (!secret) return std::unexpected(std::string("the stored secret is not valid UTF-8 text"));
  return secret;
}

std::expected<void, std::string> OsSecrets::set(const std::string& key, const std::string& secret) {
  GError* error = nullptr;
  const std::string label = kService + " " + key;
  SecretValue* value =
      secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
  secret_password_store_binary_sync(&kSchema, SECRET_COLLECTION_DEFAULT, label.c_str(), value,
                                    nullptr, &error, "service", kService.c_str(), "account",
                                    key.c_str(), nullptr);
  secret_value_unref(value);
  if (error) return std::unexpected(take_message(error));
  return {};
}

std::expected<void, std::string> OsSecrets::remove(const std::string& key) {
  GError* error = nullptr;
  secret_password_clear_sync(&kSchema, nullptr, &error, "service", kService.c_str(), "account",
                             key.c_str(), nullptr);
  if (error) return std::unexpected(take_message(error));
  return {};
}

}  // namespace brenvolta_desktop_lib::secrets
