/*
 * Works out each frame whether this dinosaur is owned, what the menu shows for it and whether it
 * is the selected one. Ownership comes from the preloaded backend inventory, the selection from
 * the device store.
 */
#include "economy/DinoInfo.h"

#include "backend/BackendNames.h"
#include "backend/PlayfabStoredData.h"
#include "core/DeviceKeys.h"
#include "platform/UI.h"
#include "platform/World.h"

namespace zv {

// 3 gives 4, while 4 would give 5, beyond the last number, and so falls back to 0.
int DinoNumberOf(int lastDinoId) {
  const int number = lastDinoId + 1;
  return number >= 0 && number < kDinosaurs ? number : 0;
}

void DinoInfo::Start() {
  if (!Preloader) Preloader = PlayfabStoredData::Find(world());
}

bool DinoInfo::CheckIfOwned() {
  owned = id == 0;
  if (!owned && Preloader) {
    const std::string item = keys::Dino(id);
    // The catalog must match too, so an equal item id from another catalog doesn't count.
    for (const ItemInstance& i : Preloader->PlayerInventory)
      if (i.ItemId == item && i.CatalogVersion == names::All_Dinosaurs) owned = true;
  }
  return owned;
}

void DinoInfo::Update() {
  // Ownership goes first, because both the picture and the selection depend on it.
  CheckIfOwned();
  if (check) check->SetActive(isSelected);
  ShowImage();
  CheckSelected();
}

void DinoInfo::ShowImage() {
  Image* image = ImageHolder ? ImageHolder->GetComponent<Image>() : nullptr;
  if (owned) {
    if (image) image->sprite = dinoImage;
    showName = dinoName;
    showInfo = dinoInfo;
  } else {
    if (image) image->sprite = HiddenImage;
    showName = "???";
    showInfo = "unlock first with eggs";
    isSelected = false;
  }
}

void DinoInfo::CheckSelected() {
  // A locked dinosaur is never the selected one, whatever the device says.
  isSelected = owned && DinoNumberOf(world().store().GetInt(keys::LastDinoID, keys::kStarterDino)) == id;
}

}  // namespace zv
