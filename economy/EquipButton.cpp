/*
 * Puts the selected hat or weapon on the rider, or the hat on the dinosaur, and takes them off
 * again. Each change goes to three places: the OutfitSystem's current ids, the device's per-item
 * flags and the backend user data. The mannequin is refreshed last, once the local state is
 * complete. Rider and dinosaur have separate flags, so the same hat can be worn by both.
 */
#include "economy/EquipButton.h"

#include "backend/BackendNames.h"
#include "backend/PlayFabManager.h"
#include "core/DeviceKeys.h"
#include "economy/OutfitSystem.h"
#include "economy/PlayerMenuDummy.h"
#include "platform/World.h"

namespace zv {

namespace {

// Gives an empty Ref when no object has the name; the click handlers then do nothing.
template <class T>
Ref<T> FindList(World& world, const char* name) {
  GameObject* o = world.Find(name);
  return o ? Ref<T>(o->GetComponent<T>()) : Ref<T>();
}

}  // namespace

void EquipButton::Awake() {
  if (!hatMenu) hatMenu = FindList<HatMenu>(world(), "Hats");
  if (!weaponMenu) weaponMenu = FindList<WeaponMenu>(world(), "Weapons");
}

// Leaves one item of the list flagged: all are set to 0 first, then the worn one to 1. The onDino
// switch picks the key family, so dressing the rider doesn't touch the dinosaur's flags. The list
// must hold one kind only, or a hat would clear the weapon.
void EquipButton::Wear(const std::vector<std::shared_ptr<EquipmentData>>& list, const EquipmentData& item,
                       bool onDino) {
  KeyValueStore& store = world().store();
  auto key = [onDino](const std::string& id) { return onDino ? keys::DinoEquip(id) : keys::RiderEquip(id); };
  for (auto& d : list)
    if (d) store.SetInt(key(d->eID), 0);
  // Written after the loop, which has just cleared this item as well if it is in the list.
  store.SetInt(key(item.eID), 1);
  store.Save();
}

void EquipButton::UpdateMannequin() {
  if (PlayerMenuDummy* dummy = PlayerMenuDummy::instance(world())) dummy->UpdateMennequinLook();
}

// Only a selected item with an id is worn; nothing selected changes nothing.
void EquipButton::OnClickEquipHatVaroved() {
  HatMenu* menu = hatMenu.Get();
  if (!menu || !menu->selectedHat || menu->selectedHat->eID.empty()) return;
  const EquipmentData& hat = *menu->selectedHat;
  // The ids live in the OutfitSystem, which Ensure returns for this world, so they don't depend on
  // this button.
  OutfitSystem::Ensure(world()).cavemanHat = hat.eID;
  Wear(menu->hats, hat, false);
  SetUserData(std::string(names::CavemanHat), hat.eID);
  UpdateMannequin();
}

void EquipButton::OnClickEquipWeaponVaroved() {
  WeaponMenu* menu = weaponMenu.Get();
  if (!menu || !menu->selectedWeapon || menu->selectedWeapon->eID.empty()) return;
  const EquipmentData& weapon = *menu->selectedWeapon;
  OutfitSystem::Ensure(world()).cavemanWeapon = weapon.eID;
  // The weapon list is passed, so the hat flags stay as they are.
  Wear(menu->weapons, weapon, false);
  SetUserData(std::string(names::CavemanWeapon), weapon.eID);
  UpdateMannequin();
}

void EquipButton::OnClickEquipDino() {
  HatMenu* menu = hatMenu.Get();
  if (!menu || !menu->selectedHat || menu->selectedHat->eID.empty()) return;
  const EquipmentData& hat = *menu->selectedHat;
  // The button is disabled for these; a click that comes through anyway changes nothing.
  if (hat.justForPlayer) return;
  OutfitSystem::Ensure(world()).dinoHat = hat.eID;
  // Same list as for the rider, but the flags go under the dinosaur's keys.
  Wear(menu->hats, hat, true);
  SetUserData(std::string(names::DinoHat), hat.eID);
  UpdateMannequin();
}

// Undresses rider and dinosaur together; there is no separate removal for one of them.
void EquipButton::OnClickedUndressHats() {
  SetUserData(std::string(names::DinoHat), "");
  SetUserData(std::string(names::CavemanHat), "");
  OutfitSystem& system = OutfitSystem::Ensure(world());
  system.cavemanHat.clear();
  system.dinoHat.clear();
  KeyValueStore& store = world().store();
  // The flags are cleared item by item from the menu's list, so without a menu they stay on the
  // device although the ids above are already emptied.
  if (HatMenu* menu = hatMenu.Get())
    for (auto& d : menu->hats)
      if (d) {
        store.SetInt(keys::RiderEquip(d->eID), 0);
        store.SetInt(keys::DinoEquip(d->eID), 0);
      }
  store.Save();
  UpdateMannequin();
}

// Weapons have only rider flags, so no dinosaur keys need clearing.
void EquipButton::OnClickedUndressWeapons() {
  SetUserData(std::string(names::CavemanWeapon), "");
  OutfitSystem::Ensure(world()).cavemanWeapon.clear();
  KeyValueStore& store = world().store();
  if (WeaponMenu* menu = weaponMenu.Get())
    for (auto& d : menu->weapons)
      if (d) store.SetInt(keys::RiderEquip(d->eID), 0);
  store.Save();
  UpdateMannequin();
}

void EquipButton::SetUserData(const std::string& key, const std::string& value) {
  GameBackend* backend = PlayFabManager::SignedIn(world());
  // Without a sign-in the change stays local, and nothing here sends it later.
  if (!backend) return;
  // The backend client belongs to the world and answers on its frames, so the world outlives it.
  World* w = &world();
  backend->UpdateUserData({{{key, value}}, {}},
                          [w](const UpdateUserDataResult&) { w->log().Info("Successfully updated user data"); },
                          [w](const BackendError& e) { w->log().Error(e.GenerateErrorReport()); });
}

}  // namespace zv
