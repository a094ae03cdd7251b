/*
 * Turns the JSON list of outfits into three parallel lists: catalog records, outfit entries with
 * skins, and template values. Parse reads an entry through a Reader, which swaps faulty fields for
 * defaults and keeps the first fault in the shared error text; a fault anywhere rejects the whole
 * file. Load adds the reading from disk, and Shared holds the result of one load for the rest of
 * the program.
 */
#include "economy/OutfitContent.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <set>
#include <sstream>

#include "platform/Content.h"

namespace zv {

using nlohmann::json;

namespace {

// Reads one entry's fields, remembering the first fault.
struct Reader {
  // The entry and the error text are held by reference and must outlive the reader. Readers for
  // skins share the error text of their outfit's reader, so one test of it covers both.
  const json& e;
  std::string at;
  std::string& error;

  bool Fail(const std::string& field, const std::string& what) {
    // Later faults are dropped, since they may merely follow from the first one.
    if (error.empty()) error = at + field + ": " + what;
    return false;
  }
  std::string Text(const char* key, bool required, const std::string& def = "") {
    if (!e.contains(key)) {
      if (required) Fail(key, "a text is required");
      return def;
    }
    // For a required field an empty text counts as missing; for an optional one it is accepted,
    // but a value of another type is still a fault.
    if (!e[key].is_string() || (required && e[key].get<std::string>().empty())) {
      Fail(key, "a text is required");
      return def;
    }
    return e[key].get<std::string>();
  }
  int32_t Int(const char* key, int32_t def, int32_t lo, int32_t hi) {
    if (!e.contains(key)) return def;
    if (!e[key].is_number_integer()) {
      Fail(key, "a whole number is required");
      return def;
    }
    // Read as 64 bits and checked before narrowing: 5000000000 is refused by the range test
    // instead of wrapping into a plausible 32-bit price. Both bounds are allowed values.
    const int64_t v = e[key].get<int64_t>();
    if (v < lo || v > hi) {
      Fail(key, "must lie in " + std::to_string(lo) + ".." + std::to_string(hi));
      return def;
    }
    return static_cast<int32_t>(v);
  }
  float Float(const char* key, float def, float lo, float hi) {
    if (!e.contains(key)) return def;
    if (!e[key].is_number()) {
      Fail(key, "a number is required");
      return def;
    }
    const float v = e[key].get<float>();
    if (v < lo || v > hi) {
      Fail(key, "must lie in " + std::to_string(lo) + ".." + std::to_string(hi));
      return def;
    }
    return v;
  }
  bool Bool(const char* key, bool def) {
    if (!e.contains(key)) return def;
    if (!e[key].is_boolean()) {
      Fail(key, "true or false is required");
      return def;
    }
    return e[key].get<bool>();
  }
  Vector2 Pair(const char* key, Vector2 def) {
    if (!e.contains(key)) return def;
    if (!e[key].is_array() || e[key].size() != 2 || !e[key][0].is_number() || !e[key][1].is_number()) {
      Fail(key, "two numbers are required");
      return def;
    }
    return {e[key][0].get<float>(), e[key][1].get<float>()};
  }
};

// The match is exact, so "Rare" with a capital is refused.
bool KnownRarity(const std::string& text) {
  for (const char* name : {"common", "uncommon", "rare", "epic", "legendary", "unique"})
    if (text == name) return true;
  return false;
}

}  // namespace

std::string OutfitContent::DefaultPath() { return ContentDir() + "/outfits/outfits.json"; }

std::optional<OutfitContent> OutfitContent::Parse(const std::string& text, const std::string& file, std::string& error) {
  // Must start empty, because the code below takes any text in it as a fault of the current entry.
  error.clear();
  // With exceptions turned off, malformed text gives a discarded value instead of throwing.
  json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded()) {
    error = file + ": not valid JSON";
    return std::nullopt;
  }
  if (!doc.is_object() || !doc.contains("outfits") || !doc["outfits"].is_array()) {
    error = file + ": outfits: a list of outfits is required";
    return std::nullopt;
  }
  OutfitContent out;
  // Both sets span the whole file, so ids and skin names are compared across outfits and not just
  // within one.
  std::set<std::string> ids, skinNames;
  for (size_t i = 0; i < doc["outfits"].size(); ++i) {
    const json& e = doc["outfits"][i];
    const std::string at = file + ": outfits[" + std::to_string(i) + "].";
    if (!e.is_object()) {
      error = file + ": outfits[" + std::to_string(i) + "]: an object is required";
      return std::nullopt;
    }
    Reader r{e, at, error};
    EquipmentData d;
    d.eID = r.Text("id", true);
    const std::string type = r.Text("type", true);
    if (error.empty() && type != "Hat" && type != "Weapon") r.Fail("type", "\"Hat\" or \"Weapon\" is required");
    d.eType = StringToType(type);
    const std::string rarity = r.Text("rarity", true);
    if (error.empty() && !KnownRarity(rarity)) r.Fail("rarity", "one of common, uncommon, rare, epic, legendary, unique is required");
    d.eRarity = StringToRarity(rarity);
    d.eName = r.Text("name", true);
    d.eDescription = r.Text("description", false);
    d.price_emeralds = r.Int("price_emeralds", 0, 0, 1000000);
    d.price_amber = r.Int("price_amber", 0, 0, 1000000);
    // Falls back to the emerald price: with price_emeralds 300 and no ItemGemCost, the cost is
    // 300. The price must therefore be read first.
    d.ItemGemCost = r.Int("ItemGemCost", d.price_emeralds, 0, 100000000);
    const std::string image = r.Text("image", true);
    d.eTexture = Sprite::File(image, r.Pair("size", {}), r.Pair("pivot", {0.5f, 0.5f}));
    d.RealSpriteRotation = r.Float("RealSpriteRotation", 0, -360, 360);
    d.ImageScale = r.Float("ImageScale", 1, 0.01f, 100);
    d.YOffset = r.Float("YOffset", 0, -1000, 1000);
    d.Rotate = r.Float("Rotate", 0, -360, 360);
    // Weapons default to true and hats to false, so the type has to be known by now.
    d.justForPlayer = r.Bool("justForPlayer", d.eType == EquipmentType::Weapon);
    d.hide = r.Bool("hide", false);
    d.eSound = r.Text("sound", false);
    // Reading went on with defaults after a fault, so this one test covers the fields above, and
    // nothing of a faulty entry reaches the lists.
    if (!error.empty()) return std::nullopt;
    // The picture's name is the outfit key of the device keys; it must be the item id.
    if (d.TextureName() != d.eID) {
      r.Fail("image", "the picture must be named after the item id (" + d.eID + ")");
      return std::nullopt;
    }
    if (!ids.insert(d.eID).second) {
      r.Fail("id", "\"" + d.eID + "\" is used twice");
      return std::nullopt;
    }

    OutfitImages o;
    o.ItemGemCost = d.ItemGemCost;
    o.RealSpriteRotation = d.RealSpriteRotation;
    o.Image = d.eTexture;
    o.IsForHead = d.eType == EquipmentType::Head;
    o.IsForWeapon = d.eType == EquipmentType::Weapon;
    o.ImageScale = d.ImageScale;
    o.YOffset = d.YOffset;
    o.Rotate = d.Rotate;
    o.JustForPlayer = d.justForPlayer;
    o.isHidden = d.hide;
    if (e.contains("skins")) {
      if (!e["skins"].is_array()) {
        r.Fail("skins", "a list is required");
        return std::nullopt;
      }
      for (size_t k = 0; k < e["skins"].size(); ++k) {
        const json& s = e["skins"][k];
        // Extends the outfit's path, so a fault in the first skin of the third outfit is reported
        // at outfits[2].skins[0] plus the field name.
        Reader sr{s, at + "skins[" + std::to_string(k) + "].", error};
        if (!s.is_object()) {
          sr.Fail("", "an object is required");
          return std::nullopt;
        }
        ItemVariants v;
        v.RealSpritePrefab = sr.Text("name", true);
        v.IsStandard = sr.Bool("standard", false);
        v.Cost = sr.Int("cost", 0, 0, 100000);
        // A skin has no size or pivot of its own; it takes the outfit's, so both pictures cover
        // the same area.
        v.RealSprite = Sprite::File(sr.Text("image", true), d.eTexture.size, d.eTexture.pivot);
        if (!error.empty()) return std::nullopt;
        // A name repeated inside one outfit is refused here as well.
        if (!skinNames.insert(v.RealSpritePrefab).second) {
          sr.Fail("name", "skin names must differ across outfits (\"" + v.RealSpritePrefab + "\" is used twice)");
          return std::nullopt;
        }
        // Copied into the catalog record before the move below empties v. Both skin lists grow
        // together, so the same index means the same skin in each.
        d.eSkins.push_back({v.RealSprite, v.IsStandard, v.Cost, "", ""});
        o.itemVariants.push_back(std::move(v));
      }
    }

    Outfit t;
    t.visualSprite = d.eTexture;
    t.ID = d.eID;
    t.Name = d.eName;
    t.Description = d.eDescription;
    t.Rarity = d.eRarity;
    t.Type = d.eType;
    t.price_amber = d.price_amber;
    t.price_emeralds = d.price_emeralds;
    t.ItemGemCost = d.ItemGemCost;
    t.RealSpriteRotation = d.RealSpriteRotation;
    t.ImageScale = d.ImageScale;
    t.YOffset = d.YOffset;
    t.Rotate = d.Rotate;
    t.justForPlayer = d.justForPlayer;

    // The moves come last because o and t are filled from d. One push to each list per entry keeps
    // index i on the same outfit in all three.
    out.customs.push_back(std::move(d));
    out.entries.push_back(std::move(o));
    out.outfits.push_back(std::move(t));
  }
  return out;
}

std::optional<OutfitContent> OutfitContent::Load(const std::string& path, std::string& error) {
  std::ifstream in(path);
  if (!in) {
    error = path + ": cannot be read";
    return std::nullopt;
  }
  std::stringstream text;
  text << in.rdbuf();
  return Parse(text.str(), path, error);
}

namespace {
struct SharedContent {
  OutfitContent content;
  std::string error;
  SharedContent() {
    // On failure the content stays empty and the error keeps its text, so callers can go on with
    // no outfits and report the reason.
    if (auto c = OutfitContent::Load(OutfitContent::DefaultPath(), error)) content = std::move(*c);
  }
};
const SharedContent& Shared() {
  // Built on the first call and kept, so later changes to the file are not seen until the program
  // restarts.
  static const SharedContent shared;
  return shared;
}
}  // namespace

// The zv:: prefix selects the helper above; a plain Shared() here would name this member and call
// itself.
const OutfitContent& OutfitContent::Shared() { return zv::Shared().content; }
const std::string& OutfitContent::SharedError() { return zv::Shared().error; }

}  // namespace zv
