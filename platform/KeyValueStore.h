#pragma once
// The device key-value store: ints, floats and strings under string keys. Changes are held in
// memory until Save, which writes them all at once, so a crash never leaves half a save.
#include <string>
#include <string_view>

namespace zv {

class KeyValueStore {
 public:
  virtual ~KeyValueStore() = default;
  // A read returns the default when the key is missing or holds another type.
  virtual int GetInt(std::string_view key, int def = 0) const = 0;
  virtual float GetFloat(std::string_view key, float def = 0) const = 0;
  virtual std::string GetString(std::string_view key, std::string_view def = "") const = 0;
  virtual void SetInt(std::string_view key, int value) = 0;
  virtual void SetFloat(std::string_view key, float value) = 0;
  virtual void SetString(std::string_view key, std::string_view value) = 0;
  virtual bool HasKey(std::string_view key) const = 0;
  virtual void DeleteKey(std::string_view key) = 0;
  virtual void DeleteAll() = 0;
  // Writes every change since the last save in one transaction. False (and a logged error) on failure.
  virtual bool Save() = 0;
};

}  // namespace zv
