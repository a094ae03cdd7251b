/*
 * Keeps typed values in a map and notes which keys changed, so that a subclass can write only the
 * differences. A key in dirty_ but missing from values_ means a deletion, and erasedAll_ means
 * everything stored earlier goes first.
 */
#include "runtime/core/MemoryKeyValueStore.h"

namespace zv {

namespace {
template <class T>
const T* As(const std::map<std::string, MemoryKeyValueStore::Value, std::less<>>& m, std::string_view key) {
  auto it = m.find(key);
  // A value of another type counts as missing: after SetInt, GetFloat returns its default, with no
  // conversion.
  return it == m.end() ? nullptr : std::get_if<T>(&it->second);
}
}  // namespace

int MemoryKeyValueStore::GetInt(std::string_view key, int def) const {
  const int* v = As<int>(values_, key);
  return v ? *v : def;
}

float MemoryKeyValueStore::GetFloat(std::string_view key, float def) const {
  const float* v = As<float>(values_, key);
  return v ? *v : def;
}

std::string MemoryKeyValueStore::GetString(std::string_view key, std::string_view def) const {
  const std::string* v = As<std::string>(values_, key);
  return v ? *v : std::string(def);
}

bool MemoryKeyValueStore::HasKey(std::string_view key) const { return values_.find(key) != values_.end(); }

void MemoryKeyValueStore::Put(std::string_view key, Value v) {
  auto it = values_.find(key);
  if (it == values_.end())
    values_.emplace(std::string(key), std::move(v));
  else
    it->second = std::move(v);
  dirty_.emplace(key);
}

void MemoryKeyValueStore::DeleteKey(std::string_view key) {
  auto it = values_.find(key);
  if (it == values_.end()) return;
  values_.erase(it);
  dirty_.emplace(key);
}

void MemoryKeyValueStore::DeleteAll() {
  values_.clear();
  // Earlier changes need no record once everything is erased; keys set later are noted afresh.
  dirty_.clear();
  erasedAll_ = true;
}

bool MemoryKeyValueStore::Save() {
  dirty_.clear();
  erasedAll_ = false;
  return true;
}

}  // namespace zv
