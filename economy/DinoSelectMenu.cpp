/*
 * Keeps the dinosaur last clicked while owned, shows the texts of the clicked one, and makes the
 * choice permanent on "use". ClickedOnDino must have set selectedDino before UseSelectedDino has
 * any effect. That step writes the device first, then the backend, then refreshes the mannequin.
 */
#include "economy/DinoSelectMenu.h"

#include "backend/BackendNames.h"
#include "backend/PlayFabManager.h"
#include "core/DeviceKeys.h"
#include "economy/DinoInfo.h"
#include "economy/PlayerMenuDummy.h"
#include "frontend/UiRefs.h"
#include "platform/UI.h"
#include "platform/World.h"

namespace zv {

void DinoSelectMenu::ClickedOnDino(int index) {
  if (index < 0 || size_t(index) >= allDinos.size() || !allDinos[size_t(index)]) return;
  DinoInfo& clicked = *allDinos[size_t(index)];
  // Refreshed here because the texts below read owned, showName and showInfo, which may be out of
  // date until the entry's next Update.
  clicked.CheckIfOwned();
  clicked.ShowImage();
  if (clicked.owned) selectedDino = &clicked;
  // Reached with nothing owned chosen so far, so the counter text stays as it was.
  if (!selectedDino || !selectedDino->owned) {
    SetText(dname, "???");
    SetText(dinfo, "Needs to be unlocked from eggs!");
    return;
  }
  // A locked one clicked after an owned one shows what it is, while the owned one stays chosen.
  SetText(dname, clicked.showName);
  SetText(dinfo, clicked.showInfo);
  // The number shown counts from 1: id 2 of 5 dinosaurs reads "3/5".
  SetText(dnr, std::to_string(clicked.id + 1) + "/" + std::to_string(allDinos.size()));
}

void DinoSelectMenu::UnUseAllDinos() {
  for (auto& d : allDinos)
    if (d) d->isSelected = false;
}

void DinoSelectMenu::UseSelectedDino() {
  if (!selectedDino) return;
  UnUseAllDinos();
  DinoInfo& dino = *selectedDino;
  // Leaving here keeps the stored choice, from which DinoInfo sets its selection again on its next
  // Update.
  if (!dino.CheckIfOwned()) return;  // ownership may have changed since the click
  dino.Use();
  KeyValueStore& store = world().store();
  // DinoNumberOf adds the 1 back, so the starter is stored as -1. Without this write the next
  // DinoInfo::Update would undo Use().
  store.SetInt(keys::LastDinoID, dino.id - 1);
  store.Save();
  SetUserData(std::string(names::EquippedDino), dino.dinoName);
  UpdateMannequin();
}

void DinoSelectMenu::SetUserData(const std::string& key, const std::string& value) {
  GameBackend* backend = PlayFabManager::SignedIn(world());
  if (!backend) return world().log().Warning("Not signed in: " + key + " stays on this device");
  Ref<DinoSelectMenu> self = this;
  UpdateUserDataRequest request;
  request.Data[key] = value;
  backend->UpdateUserData(
      request,
      [self](const UpdateUserDataResult&) {
        if (self) self->world().log().Info("Successfully updated user data");
      },
      [self](const BackendError& e) {
        if (self) self->world().log().Error(e.GenerateErrorReport());
      });
}

void DinoSelectMenu::UpdateMannequin() {
  // The named object comes first; the shared instance is used when it is absent or has no dummy.
  if (GameObject* o = world().Find("PlayerMannequin"))
    if (auto* dummy = o->GetComponent<PlayerMenuDummy>()) return dummy->UpdateMennequinLook();
  if (PlayerMenuDummy* dummy = PlayerMenuDummy::instance(world())) dummy->UpdateMennequinLook();
}

}  // namespace zv
