#pragma once
// The records of the wearable items (caveman hats, caveman weapons, dinosaur hats): the catalog
// record `EquipmentData` with its skins, the rarities with their colours and frames, and the texts
// the backend catalog uses for types and rarities.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Math.h"
#include "platform/Render.h"

namespace zv {

class World;

enum class EquipmentType : int32_t { Head = 0, Weapon = 1 };
enum class EquipmentRarity : int32_t { common = 0, uncommon = 1, rare = 2, epic = 3, legendary = 4, unique = 5 };
// The outfit templates use the same numbers under their own names.
using OutfitType = EquipmentType;
using OutfitRarity = EquipmentRarity;

// Lower-cased "hat" gives Head; every other class (also "Dino") gives Weapon.
EquipmentType StringToType(std::string_view text);
// Lower-cased rarity name to its value; an unknown text gives common.
EquipmentRarity StringToRarity(std::string_view text);
// The name shown and compared ("legendary"); an out-of-range value gives "common".
std::string RarityName(EquipmentRarity rarity);
// The rarity colour; any value outside 0..5 is the common grey.
Color RarityColor(int rarity);
// Which of the four authored frames a rarity shows: uncommon shares the common frame, unique the
// legendary one; an unknown value shows the common frame.
int RarityFrame(int rarity);
// The four frame pictures every item slot and panel carries, common to legendary.
std::vector<Sprite> RarityFrameSprites();

struct EquipmentSkin {
  Sprite sTexture;
  bool isStandard = false;
  int32_t sCost = 0;
  std::string sAnimation;
  std::string sAudioClip;
};

// One catalog item; `eID` is the backend's item id and the name of `eTexture` (its file name
// without folder and extension) is authored to equal it, so both keys agree.
struct EquipmentData {
  std::string eID;
  Sprite eTexture;
  std::string eName;
  std::string eDescription;
  EquipmentType eType = EquipmentType::Head;
  EquipmentRarity eRarity = EquipmentRarity::common;
  int32_t price_emeralds = 0;
  int32_t price_amber = 0;  // amber units (eighths)
  bool hide = false;
  std::vector<EquipmentSkin> eSkins;
  int32_t ItemGemCost = 0;
  float RealSpriteRotation = 0;
  float ImageScale = 1;
  float YOffset = 0;
  float Rotate = 0;
  bool justForPlayer = false;
  std::string eAnimation;
  std::string eSound;

  Color GetRarityColor() const { return RarityColor(static_cast<int>(eRarity)); }
  // The item's key in the device keys: the name of its picture.
  std::string TextureName() const;
  // Plays `eSound` through the world's audio manager, if the item has one.
  void PlaySound(World& world) const;
};

// The name of a picture: its file name without folder and extension ("outfits/hat_leaf.svg" gives
// "hat_leaf").
std::string SpriteName(const Sprite& sprite);

}  // namespace zv
