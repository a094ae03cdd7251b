/*
 * Keeps named secrets in the desktop keyring through libsecret, or else hands out a store backed
 * by a JSON file. MakeCredentialStore asks Connect for the keyring first, and Connect answers with
 * a store after a trial lookup has gone through without an error. Store, Load and Erase then
 * address an item by the schema and its "name" attribute, and pass libsecret errors to Failed,
 * which logs and frees them.
 */
#include <cstdlib>

#include <libsecret/secret.h>

#include "runtime/credentials/CredentialStores.h"

namespace zv {

namespace {

const SecretSchema* Schema() {
  // The entry with the null name ends the attribute list. The schema is static because callers get
  // its address.
  static const SecretSchema schema = {
      "org.zidovezi.Credential",
      SECRET_SCHEMA_NONE,
      {{"name", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

// Logs and frees a libsecret error; true when there was one. The message never holds the secret.
bool Failed(GError* error, Log* log, const char* what) {
  if (!error) return false;
  if (log) log->Error(std::string(what) + ": " + error->message);
  g_error_free(error);
  return true;
}

}  // namespace

std::unique_ptr<SecretServiceCredentialStore> SecretServiceCredentialStore::Connect(Log* log) {
  // Without a session bus libsecret would try to start one; there is no keyring to reach then.
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!bus || !*bus) return nullptr;
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (error) {
    g_error_free(error);
    return nullptr;
  }
  if (!service) return nullptr;
  // A bus without a Secret Service on it answers the first call with an error.
  gchar* probe = secret_password_lookup_sync(Schema(), nullptr, &error, "name", "probe", nullptr);
  g_object_unref(service);
  // A null probe without an error means that no such item exists, which still proves the keyring
  // answers.
  if (probe) secret_password_free(probe);
  if (error) {
    g_error_free(error);
    return nullptr;
  }
  return std::unique_ptr<SecretServiceCredentialStore>(new SecretServiceCredentialStore(log));
}

bool SecretServiceCredentialStore::Store(const std::string& name, const std::string& secret) {
  GError* error = nullptr;
  const std::string label = "Zidovezi " + name;
  gboolean ok = secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr,
                                           &error, "name", name.c_str(), nullptr);
  if (Failed(error, log_, "The keyring did not keep a secret")) return false;
  return ok;
}

std::optional<std::string> SecretServiceCredentialStore::Load(const std::string& name) {
  GError* error = nullptr;
  gchar* value = secret_password_lookup_sync(Schema(), nullptr, &error, "name", name.c_str(), nullptr);
  if (Failed(error, log_, "The keyring could not be read")) return std::nullopt;
  // No item under this name: the same nullopt as a failed read, but without a log line.
  if (!value) return std::nullopt;
  // Copied first, because secret_password_free wipes the buffer as well as freeing it.
  std::string out = value;
  secret_password_free(value);
  return out;
}

bool SecretServiceCredentialStore::Erase(const std::string& name) {
  GError* error = nullptr;
  secret_password_clear_sync(Schema(), nullptr, &error, "name", name.c_str(), nullptr);
  // Erasing a name that has no item counts as success, since libsecret sets no error for it.
  return !Failed(error, log_, "The keyring did not forget a secret");
}

std::unique_ptr<CredentialStore> MakeCredentialStore(const std::string& dataDir, Log* log) {
  if (auto keyring = SecretServiceCredentialStore::Connect(log)) return keyring;
  // An empty dataDir gives "./credentials.json".
  return std::make_unique<FileCredentialStore>((dataDir.empty() ? std::string(".") : dataDir) + "/credentials.json", log);
}

}  // namespace zv
