#pragma once
// An attachment point under the renderer that shows a worn item (the caveman's head or weapon
// hand, the dinosaur's head): it puts the special outfit the account wears there over the plain
// picture. Special outfits show in single-player play, in the lobby and in the menu, never in an
// online race, where every player is drawn the same way for all.
#include <cstdint>
#include <string>
#include <vector>

#include "economy/OutfitObject.h"
#include "economy/OutfitSystem.h"
#include "platform/GameObject.h"

namespace zv {

enum class AnchorType : int32_t { CavemanHead = 0, CavemanWeapon = 1, DinoHead = 2 };

class OutfitAnchor : public Component {
 public:
  static constexpr std::string_view kTag = "OutfitAnchor";

  AnchorType anchorType = AnchorType::CavemanHead;
  Ref<OutfitObject> equippedOutfit;
  std::string equippedOutfitString;
  double RetryInterval = 0.5;  // real seconds

  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;

  void UnEquip();
  const SpecialOutfit* GetOutfit();
  const SpecialOutfit* OutfitHat(const std::string& id);
  const SpecialOutfit* OutfitWeapon(const std::string& id);
  void CheckOutfit();
  void EquipOld();
  // Takes off and puts on again what is worn now (after the plain pictures below were redrawn);
  // waits as on enabling while the worn ids are not read yet.
  void Reattach();

  // Whether special outfits are shown in the world's current play: single-player, lobby or menu.
  static bool SpecialOutfitsShown(World& world);

 private:
  Routine AttachIE();
  void AttachChecked();
  void Attach(const SpecialOutfit* outfit);
};

// What hangs under an item renderer (a skin's picture) besides its outfit anchor, which belongs to
// the figure; and those destroyed.
std::vector<Transform*> ItemChildren(Transform& item);
void DestroyItemChildren(World& world, Transform& item);

// An anchor of this type under the renderer `item` that shows the plain item picture.
OutfitAnchor* AddOutfitAnchor(World& world, GameObject& item, AnchorType type);

}  // namespace zv
