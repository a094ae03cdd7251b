#pragma once
// The two credential stores and the choice between them.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/CredentialStore.h"
#include "platform/Log.h"

namespace zv {

// Secrets in one JSON file that only its owner may read or write (0600). Every change rewrites the
// whole file through a temporary file and a rename, so a crash leaves the old or the new file.
class FileCredentialStore final : public CredentialStore {
 public:
  explicit FileCredentialStore(std::string path, Log* log = nullptr);
  bool Store(const std::string& name, const std::string& secret) override;
  std::optional<std::string> Load(const std::string& name) override;
  bool Erase(const std::string& name) override;
  std::string Kind() const override { return "file"; }
  const std::string& Path() const { return path_; }

 private:
  bool Read(std::map<std::string, std::string>& out);
  bool Write(const std::map<std::string, std::string>& all);
  std::string path_;
  Log* log_;
};

// Secrets in the desktop's Secret Service (a running keyring such as gnome-keyring), one item per
// name under the application's schema.
class SecretServiceCredentialStore final : public CredentialStore {
 public:
  // Nothing when no Secret Service answers on the session bus.
  static std::unique_ptr<SecretServiceCredentialStore> Connect(Log* log = nullptr);
  bool Store(const std::string& name, const std::string& secret) override;
  std::optional<std::string> Load(const std::string& name) override;
  bool Erase(const std::string& name) override;
  std::string Kind() const override { return "keyring"; }

 private:
  explicit SecretServiceCredentialStore(Log* log) : log_(log) {}
  Log* log_;
};

// The keyring where one runs, else the file "credentials.json" in `dataDir`.
std::unique_ptr<CredentialStore> MakeCredentialStore(const std::string& dataDir, Log* log = nullptr);

}  // namespace zv
