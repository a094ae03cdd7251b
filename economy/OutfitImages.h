#pragma once
// Outfit entries: what the emerald outfit menu, the inventory and the running character know of an
// outfit, with its skins. The ordered outfit list built from them is shared by every client of a
// race (its indexes travel in the match start), so its order depends on the content alone.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Ref.h"
#include "platform/Render.h"

namespace zv {

struct OutfitImages;

// The sprite renderers of a worn skin; the character's visibility handling takes them over.
struct ItemVariantInGame {
  std::vector<Ref<SpriteRenderer>> AllSprites;
};

// One skin of an outfit.
struct ItemVariants {
  std::string VariantPrefab;     // template of the skin's button in the skin panels (empty: the plain one)
  bool IsStandard = false;       // the free standard look of the outfit
  int32_t Cost = 0;              // whole amber
  std::string RealSpritePrefab;  // the skin's name, also the name of what is attached to the worn weapon
  Sprite RealSprite;             // what that attachment draws
  const OutfitImages* ParentOutfit = nullptr;  // filled when a skin panel is built
  ItemVariantInGame RealItem;
};

struct OutfitImages {
  int32_t ItemGemCost = 100;
  float RealSpriteRotation = 28.751f;
  Sprite Image;  // its name is the outfit key
  bool IsForHead = true;
  bool IsForWeapon = false;
  float ImageScale = 1;
  float YOffset = 0;
  float Rotate = 0;
  bool JustForPlayer = false;
  std::vector<ItemVariants> itemVariants;
  bool isHidden = false;

  std::string Key() const;
};

// The ordered outfit list: repeatedly the cheapest remaining entry (the earlier on equal prices;
// from a best value of 1,000,000, so dearer entries follow in authored order), dropping entries
// without an image and later entries whose image name is already taken.
std::vector<OutfitImages> OrderOutfits(const std::vector<OutfitImages>& authored);

// The skins of an entry in the order the skin panels list them: by `Cost`, the authored order on
// equal costs, the standard skin first. Indexes into `itemVariants`.
std::vector<size_t> SortedVariants(const OutfitImages& entry);

// The skin names that two different outfits share, once per clashing pair of skins.
std::vector<std::string> SharedSkinNames(const std::vector<OutfitImages>& outfits);
// What the local player wears, as indexes into the ordered list (255 = none): caveman hat, dinosaur
// hat, caveman weapon, from the device keys "cEQUIP"/"dEQUIP" + outfit key; later entries win.
struct EquippedIndexes {
  uint8_t CaveHead = 255, DinoHead = 255, CaveWeapon = 255;
};
class KeyValueStore;
EquippedIndexes EquippedOutfits(const KeyValueStore& store, const std::vector<OutfitImages>& ordered);

inline constexpr const char* kSkinNameClash = "Skins of different outfits cant have the same name.";

}  // namespace zv
