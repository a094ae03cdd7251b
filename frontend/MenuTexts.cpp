/*
 * Reads the two text files into plain structs, checking every entry on the way. Both loaders share
 * ReadJson, stop at the first fault, put its place into error and return nothing, so a caller
 * never gets a half-filled result. Lookups in MenuTexts do not fail: an unknown key gives a
 * fallback.
 */
#include "frontend/MenuTexts.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

#include "platform/Content.h"

namespace zv {

namespace {

using nlohmann::json;

std::optional<json> ReadJson(const std::string& path, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = path + ": cannot be read";
    return std::nullopt;
  }
  std::stringstream buf;
  buf << in.rdbuf();
  // The false turns exceptions off, so bad input comes back as a discarded value and is reported
  // through error.
  json j = json::parse(buf.str(), nullptr, false);
  if (j.is_discarded()) {
    error = path + ": not valid JSON";
    return std::nullopt;
  }
  return j;
}

// A list of objects, each with a non-empty text under `field`.
bool ReadTextList(const json& root, const std::string& path, const char* list, const char* field,
                  std::vector<std::string>& out, std::string& error) {
  auto it = root.find(list);
  if (it == root.end() || !it->is_array() || it->empty()) {
    error = path + ": " + list + ": missing or empty list";
    return false;
  }
  for (size_t i = 0; i < it->size(); ++i) {
    const json& e = (*it)[i];
    const std::string where = path + ": " + list + "[" + std::to_string(i) + "]." + field;
    // The order matters: indexing a const object with a key it lacks is undefined in this library,
    // so contains has to come before e[field].
    if (!e.is_object() || !e.contains(field) || !e[field].is_string()) {
      error = where + ": missing or not a text";
      return false;
    }
    std::string text = e[field].get<std::string>();
    if (text.find_first_not_of(" \t\n") == std::string::npos) {
      error = where + ": empty text";
      return false;
    }
    // Entries before a fault stay in out, so callers must drop the list when this returns false.
    out.push_back(std::move(text));
  }
  return true;
}

}  // namespace

const MenuText& MenuTexts::Of(const std::string& key) const {
  // Static, so the returned reference stays valid after the call; both its texts are empty.
  static const MenuText kMissing;
  auto it = texts.find(key);
  return it == texts.end() ? kMissing : it->second;
}

const std::string& MenuTexts::English(const std::string& key) const {
  auto it = texts.find(key);
  // For an unknown key the result refers to the caller's own argument and lives only as long as
  // that does.
  return it == texts.end() ? key : it->second.English;
}

std::optional<LoadingTexts> LoadLoadingTexts(const std::string& path, std::string& error) {
  auto j = ReadJson(path, error);
  if (!j) return std::nullopt;
  if (!j->is_object()) {
    error = path + ": the file must hold an object";
    return std::nullopt;
  }
  std::vector<std::string> infos, tips;
  if (!ReadTextList(*j, path, "Infos", "infoText", infos, error)) return std::nullopt;
  if (!ReadTextList(*j, path, "Tipps", "tipText", tips, error)) return std::nullopt;
  LoadingTexts t;
  for (auto& s : infos) t.Infos.push_back({std::move(s)});
  for (auto& s : tips) t.Tipps.push_back({std::move(s)});
  return t;
}

std::optional<MenuTexts> LoadMenuTexts(const std::string& path, std::string& error) {
  auto j = ReadJson(path, error);
  if (!j) return std::nullopt;
  if (!j->is_object() || !j->contains("texts") || !(*j)["texts"].is_object()) {
    error = path + ": texts: missing or not an object";
    return std::nullopt;
  }
  MenuTexts out;
  for (const auto& [key, value] : (*j)["texts"].items()) {
    for (const char* lang : {"English", "German"}) {
      // Stricter on structure than on content: an empty text is refused, but one of only spaces
      // passes, unlike in ReadTextList.
      if (!value.is_object() || !value.contains(lang) || !value[lang].is_string() ||
          value[lang].get<std::string>().empty()) {
        error = path + ": texts." + key + "." + lang + ": missing or empty text";
        return std::nullopt;
      }
    }
    out.texts[key] = {value["English"].get<std::string>(), value["German"].get<std::string>()};
  }
  return out;
}

std::string LoadingTextsPath() { return ContentDir() + "/texts/loading.json"; }
std::string MenuTextsPath() { return ContentDir() + "/texts/menu.json"; }

}  // namespace zv
