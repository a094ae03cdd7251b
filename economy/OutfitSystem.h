#pragma once
// The one outfit system of a world, kept across scenes: the special outfit templates
// ("Customs/SpecialOutfits", whole objects that replace an item's plain picture on an anchor) and
// the ids of what the account wears, read from the backend user data after sign-in. The equip
// buttons and the restore step write the same ids. Only owned ids are taken from the backend, so
// a special outfit is never shown on a character whose account does not hold it.
#include <optional>
#include <string>
#include <vector>

#include "economy/OutfitContent.h"
#include "platform/GameBackend.h"
#include "platform/GameObject.h"

namespace zv {

// One template of "Customs/SpecialOutfits": the outfit it carries and its template name.
struct SpecialOutfit {
  std::string templateName;
  Outfit outfit;
};

// The special outfits of content/outfits/anchor_outfits.json, each joined to the outfit of the
// same id in `outfits` (its name, type and rarity) with the special picture as its visual. A broken
// file or an id without an outfit is reported with the file and field.
std::optional<std::vector<SpecialOutfit>> ParseSpecialOutfits(const std::string& text, const std::string& file,
                                                              const std::vector<Outfit>& outfits, std::string& error);
std::string SpecialOutfitsPath();

class OutfitSystem : public Component {
 public:
  static constexpr std::string_view kFolder = "Customs/SpecialOutfits";

  std::vector<SpecialOutfit> allSpecialOutfits;
  std::vector<Ref<GameObject>> allDinos;
  std::string cavemanHat, cavemanWeapon, usedDino, dinoHat;
  bool done = false;
  double RetryInterval = 0.2;  // real seconds between sign-in checks

  static OutfitSystem* Instance(World& world);
  // The world's outfit system, made (and kept) if the world has none yet.
  static OutfitSystem& Ensure(World& world);

  void Awake() override;
  void Start() override;

  // Registers the templates of "Customs/SpecialOutfits" (once per world) and lists them.
  void LoadAllOutfits();
  // Reads what the account owns and wears; retries until a player is signed in.
  void LoadEquippedFromServer();

  // The first special outfit of this type and id, if any.
  const SpecialOutfit* Find(OutfitType type, const std::string& id) const;

 private:
  Routine ReadIE();
  void Read();
  bool claimed_ = false;
};

}  // namespace zv
