#pragma once
// The device store's values in memory, with the changes since the last save tracked. On its own it
// is the store of tests and bots; the SQLite store writes the tracked changes to a file.
#include <map>
#include <set>
#include <string>
#include <variant>

#include "platform/KeyValueStore.h"

namespace zv {

class MemoryKeyValueStore : public KeyValueStore {
 public:
  using Value = std::variant<int, float, std::string>;

  int GetInt(std::string_view key, int def = 0) const override;
  float GetFloat(std::string_view key, float def = 0) const override;
  std::string GetString(std::string_view key, std::string_view def = "") const override;
  void SetInt(std::string_view key, int value) override { Put(key, value); }
  void SetFloat(std::string_view key, float value) override { Put(key, value); }
  void SetString(std::string_view key, std::string_view value) override { Put(key, std::string(value)); }
  bool HasKey(std::string_view key) const override;
  void DeleteKey(std::string_view key) override;
  void DeleteAll() override;
  bool Save() override;

  size_t Size() const { return values_.size(); }

 protected:
  void Put(std::string_view key, Value v);
  // What changed since the last save: keys set or deleted, and whether everything was erased first.
  std::map<std::string, Value, std::less<>> values_;
  std::set<std::string, std::less<>> dirty_;
  bool erasedAll_ = false;
};

}  // namespace zv
