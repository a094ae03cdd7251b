#include "character/ItemTuning.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

#include "platform/Content.h"

namespace zv {

using nlohmann::json;

std::string ItemTuning::DefaultPath() { return ContentDir() + "/items/items.json"; }

ItemTable ItemTuning::Defaults() {
  static const char* names[9] = {"carrot", "balloons", "umbrella", "double jump", "lightning",
                                 "impulse", "invert", "emeralds", "bubble"};
  ItemTable t;
  for (size_t i = 0; i < t.size(); ++i) t[i].ItemName = names[i];
  t[7].PowerFactor = 15;
  t[8].ProtectComets = true;
  return t;
}

std::optional<ItemTable> ItemTuning::Parse(const std::string& text, const std::string& file, std::string& error) {
  json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded()) {
    error = file + ": not valid JSON";
    return std::nullopt;
  }
  if (!doc.is_object() || !doc.contains("items") || !doc["items"].is_array()) {
    error = file + ": items: a list of the nine items is required";
    return std::nullopt;
  }
  const json& items = doc["items"];
  ItemTable t = Defaults();
  if (items.size() != t.size()) {
    error = file + ": items: " + std::to_string(t.size()) + " entries expected, found " + std::to_string(items.size());
    return std::nullopt;
  }
  for (size_t i = 0; i < t.size(); ++i) {
    const json& e = items[i];
    const std::string at = file + ": items[" + std::to_string(i) + "].";
    if (!e.is_object()) {
      error = file + ": items[" + std::to_string(i) + "]: an object is required";
      return std::nullopt;
    }
    if (!e.contains("ItemName") || !e["ItemName"].is_string()) {
      error = at + "ItemName: a text is required";
      return std::nullopt;
    }
    t[i].ItemName = e["ItemName"].get<std::string>();
    for (const char* key : {"Duration", "PowerFactor"}) {
      std::string field = at;
      field += key;
      if (!e.contains(key) || !e[key].is_number()) {
        error = field + ": a number is required";
        return std::nullopt;
      }
      const float v = e[key].get<float>();
      if (v < 0 || v > 1000) {
        error = field + ": must lie in 0..1000";
        return std::nullopt;
      }
      (std::string(key) == "Duration" ? t[i].Duration : t[i].PowerFactor) = v;
    }
    if (e.contains("ProtectComets")) {
      if (!e["ProtectComets"].is_boolean()) {
        error = at + "ProtectComets: true or false is required";
        return std::nullopt;
      }
      t[i].ProtectComets = e["ProtectComets"].get<bool>();
    }
  }
  // The bubble blinks for its last 2 s, so a shorter one would never be solid.
  if (t[8].Duration < 2) {
    error = file + ": items[8].Duration: the bubble needs at least 2 s";
    return std::nullopt;
  }
  return t;
}

std::optional<ItemTable> ItemTuning::Load(const std::string& path, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = path + ": cannot be read";
    return std::nullopt;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  return Parse(ss.str(), path, error);
}

const ItemTable& ItemTuning::Shared() {
  static const ItemTable table = [] {
    std::string error;
    auto t = Load(DefaultPath(), error);
    return t ? *t : Defaults();
  }();
  return table;
}

}  // namespace zv
