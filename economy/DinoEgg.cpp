/*
 * Reads the egg kinds from a JSON file, all or nothing: an unreadable file, a missing list or one
 * invalid kind gives an empty result and an error text. The error is written only on failure, so
 * callers should pass it in empty.
 */
#include "economy/DinoEgg.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

#include "platform/Content.h"
#include "platform/World.h"

namespace zv {

bool DinoEgg::incubatorPanelIsOpened() { return world().Find("IncubatorPanel") != nullptr; }

std::string EggKindsPath() { return ContentDir() + "/title/eggs.json"; }

std::vector<EggKind> LoadEggKinds(const std::string& path, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = path + ": cannot be read";
    return {};
  }
  std::stringstream ss;
  ss << in.rdbuf();
  // With exceptions turned off, bad JSON comes back as a discarded value, which the next check
  // catches.
  auto j = nlohmann::json::parse(ss.str(), nullptr, false);
  if (j.is_discarded() || !j.contains("eggs") || !j["eggs"].is_array()) {
    error = path + ": eggs: must be a list";
    return {};
  }
  std::vector<EggKind> out;
  for (size_t i = 0; i < j["eggs"].size(); ++i) {
    const auto& e = j["eggs"][i];
    EggKind k;
    k.eggName = e.value("name", std::string());
    k.eggInfo = e.value("info", std::string());
    k.sprite = e.value("sprite", std::string());
    // A missing goal becomes 0 and is refused below.
    k.goalMeters = e.value("goalMeters", 0);
    if (k.eggName.empty() || k.goalMeters <= 0) {
      // The index counts from 0, so the third egg is reported as eggs[2].
      error = path + ": eggs[" + std::to_string(i) + "]: needs a name and a goal";
      return {};
    }
    // A kind without this list is still accepted, with nothing in it.
    if (e.contains("contains") && e["contains"].is_array())
      for (const auto& c : e["contains"]) {
        EggContent content;
        const std::string type = c.value("contenttype", std::string());
        // A missing or unknown type falls through to Currency.
        content.contenttype = type == "Dinosaurs" ? ContentTypes::Dinosaurs : type == "Items" ? ContentTypes::Items : ContentTypes::Currency;
        content.key = c.value("key", std::string());
        content.amount = c.value("amount", 0);
        content.percentage = c.value("percentage", 0);
        k.contains.push_back(content);
      }
    out.push_back(std::move(k));
  }
  return out;
}

}  // namespace zv
