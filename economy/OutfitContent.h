#pragma once
// The wearable items of the game, read from content/outfits/outfits.json: each entry gives the
// catalog record (`EquipmentData`), the outfit entry with its skins (`OutfitImages`) and the outfit
// template's values (`Outfit`), all keyed by the backend item id, which is also the picture's name.
// A broken file is reported with the file and the field at fault.
#include <optional>
#include <string>
#include <vector>

#include "economy/EquipmentData.h"
#include "economy/OutfitImages.h"

namespace zv {

// What an outfit template carries ("Customs/Outfits"); its behaviour on the character comes with
// the outfit anchors.
struct Outfit {
  Sprite visualSprite;
  std::string ID;
  std::string Name, Description;
  OutfitRarity Rarity = OutfitRarity::common;
  OutfitType Type = OutfitType::Head;
  int32_t price_amber = 0, price_emeralds = 0, ItemGemCost = 0;
  float RealSpriteRotation = 0, ImageScale = 1, YOffset = 0, Rotate = 0;
  bool justForPlayer = false;
};

struct OutfitContent {
  std::vector<EquipmentData> customs;   // in file order (the shop's catalog load order)
  std::vector<OutfitImages> entries;    // authored order, before sorting
  std::vector<Outfit> outfits;

  static std::string DefaultPath();
  static std::optional<OutfitContent> Parse(const std::string& text, const std::string& file, std::string& error);
  static std::optional<OutfitContent> Load(const std::string& path, std::string& error);
  // The game's content, read once (empty, with the error logged by the caller, if broken).
  static const OutfitContent& Shared();
  static const std::string& SharedError();
};

}  // namespace zv
