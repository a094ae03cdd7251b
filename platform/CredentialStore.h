#pragma once
// The device's protected storage for secrets (a saved password, a remembered login id): the
// desktop's Secret Service where a keyring runs, otherwise a file that only the user can read.
// Secrets never go to the device key-value store or the log.
#include <optional>
#include <string>

#include "platform/World.h"

namespace zv {

// Added to a world as a system; the game finds it with world.GetSystem<CredentialStore>().
class CredentialStore : public WorldSystem {
 public:
  // Keeps `secret` under `name`, replacing an earlier one; false when it could not be kept.
  virtual bool Store(const std::string& name, const std::string& secret) = 0;
  // The secret under `name`; nothing when there is none or the store cannot be read.
  virtual std::optional<std::string> Load(const std::string& name) = 0;
  // Forgets `name`; true also when there was nothing to forget.
  virtual bool Erase(const std::string& name) = 0;
  // Where the secrets go: "keyring" or "file".
  virtual std::string Kind() const = 0;
};

}  // namespace zv
