/*
 * Dresses the menu figure from the worn flags in the device store and lets single items be tried
 * on over it. Start takes the records from the catalog holder, UpdateMennequinLook draws figure,
 * hats and weapon, and UpdateMQ repeats that when the stored dinosaur changes. usedID is the
 * shared state: ShowDinosaur sets it, and Figure turns it into the index for the figure and its
 * renderers. While isClothTesting is set, a redraw stops after choosing the figure, so tried items
 * are not drawn over.
 */
#include "economy/PlayerMenuDummy.h"

#include "core/DeviceKeys.h"
#include "economy/ContentHolder.h"
#include "economy/OutfitAnchor.h"
#include "platform/World.h"

namespace zv {

PlayerMenuDummy* PlayerMenuDummy::instance(World& world) { return world.Instance<PlayerMenuDummy>().Get(); }

void PlayerMenuDummy::Awake() {
  auto& slot = world().Instance<PlayerMenuDummy>();
  // An instance already registered is not replaced by a later one.
  if (!slot) slot = this;
}

void PlayerMenuDummy::Start() {
  // The catalog holder is kept on "ItemContentContainer"; a world that names it otherwise still has one.
  GameObject* container = world().Find("ItemContentContainer");
  ContentHolder* holder = container ? container->GetComponent<ContentHolder>() : nullptr;
  if (!holder) holder = ContentHolder::Instance(world());
  if (holder) outfits = holder->allCustoms;
  UpdateMennequinLook();
  ScheduleRepeating("UpdateMQ", 2, 2, [this] { UpdateMQ(); });
}

void PlayerMenuDummy::UpdateMQ() {
  if (usedID != world().store().GetInt(keys::LastDinoID, -1)) UpdateMennequinLook();
}

// Element 0 is the starter's, so usedID 2 gives index 3. A number outside the list gives 0, which
// callers still have to check, since the list may be empty.
size_t PlayerMenuDummy::Figure() const {
  const int i = usedID + 1;
  return i >= 0 && size_t(i) < Dinosaurs.size() ? size_t(i) : 0;
}

void PlayerMenuDummy::ShowDinosaur() {
  usedID = world().store().GetInt(keys::LastDinoID, keys::kStarterDino);
  // A value without a figure means the starter, which every player has.
  if (usedID + 1 < 0 || size_t(usedID + 1) >= Dinosaurs.size()) usedID = keys::kStarterDino;
  // The figure on show stays enabled, so what its anchors hold is not taken off and put back.
  const size_t shown = Figure();
  for (size_t i = 0; i < Dinosaurs.size(); ++i)
    if (GameObject* d = Dinosaurs[i].Get(); d && d->activeSelf() != (i == shown)) d->SetActive(i == shown);
}

// Without a record only the sprite is cleared; rotation and scale stay until the next record sets
// them. A negative factor.x mirrors the picture: ImageScale 1 with kDinoHatScale gives (-0.833,
// 0.833).
void PlayerMenuDummy::Show(SpriteRenderer* r, const EquipmentData* d, Vector2 factor) {
  if (!r) return;
  if (!d) {
    r->sprite = {};
    return;
  }
  r->sprite = d->eTexture;
  r->transform().SetLocalEulerZ(d->RealSpriteRotation);
  r->transform().SetLocalScale({d->ImageScale * factor.x, d->ImageScale * factor.y, 1});
}

// A try-on takes the special outfit off that renderer, so the item tried is what shows.
void PlayerMenuDummy::TryOn(SpriteRenderer* r, const EquipmentData& item, Vector2 factor) {
  if (!r) return;
  for (OutfitAnchor* anchor : r->gameObject().GetComponentsInChildren<OutfitAnchor>(true)) anchor->UnEquip();
  Show(r, &item, factor);
}

// An index past the end gives null, which Show and TryOn accept, so a renderer list may be shorter
// than Dinosaurs.
template <class T>
static T* At(std::vector<Ref<T>>& list, size_t i) {
  return i < list.size() ? list[i].Get() : nullptr;
}

void PlayerMenuDummy::UpdateMennequinLook() {
  ShowDinosaur();
  if (isClothTesting) return;
  const KeyValueStore& store = world().store();
  const EquipmentData *hat = nullptr, *weapon = nullptr, *dinoHat = nullptr;
  for (auto& d : outfits) {
    if (!d) continue;
    // The first worn record in list order wins. The rider and dinosaur flags are independent, so
    // one hat can be picked for both.
    if (d->eType == EquipmentType::Head) {
      if (!hat && store.GetInt(keys::RiderEquip(d->eID), 0) == 1) hat = d.get();
      if (!dinoHat && store.GetInt(keys::DinoEquip(d->eID), 0) == 1) dinoHat = d.get();
    } else if (!weapon && store.GetInt(keys::RiderEquip(d->eID), 0) == 1) {
      // A weapon without a picture is passed over, so a later worn one or the default spear is
      // shown instead.
      if (d->eTexture.empty()) world().log().Info("ITEM eTEXTURE NULL: " + d->eID);
      else weapon = d.get();
    }
  }
  const size_t f = Figure();
  Show(At(HatContainer, f), hat);
  Show(At(DinosaurHatslots, f), dinoHat, kDinoHatScale);
  if (SpriteRenderer* r = At(WeaponContainer, f)) {
    if (weapon) {
      Show(r, weapon);
    } else {
      // Show may have left another weapon's rotation and scale on this renderer, so the spear sets
      // them itself.
      r->sprite = speer;
      r->transform().SetLocalEulerZ(speerRotation);
      r->transform().SetLocalScale({1, 1, 1});
    }
  }
  // The plain pictures are drawn again; the special outfits worn go back over them.
  if (GameObject* figure = f < Dinosaurs.size() ? Dinosaurs[f].Get() : nullptr)
    for (OutfitAnchor* anchor : figure->GetComponentsInChildren<OutfitAnchor>(false)) anchor->Reattach();
}

void PlayerMenuDummy::DeactivateClothTesting() {
  // The flag has to drop before the redraw, because UpdateMennequinLook returns early while it is
  // set.
  isClothTesting = false;
  for (GameObject* o : world().FindGameObjectsWithTag(OutfitAnchor::kTag))
    if (auto* anchor = o->GetComponent<OutfitAnchor>()) anchor->UnEquip();
  UpdateMennequinLook();
}

void PlayerMenuDummy::TestHat(const EquipmentData& hat) {
  if (hat.eType != EquipmentType::Head) return;
  TryOn(At(HatContainer, Figure()), hat);
}

void PlayerMenuDummy::TestHatOnDino(const EquipmentData& hat) {
  if (hat.eType != EquipmentType::Head || hat.justForPlayer) return;
  TryOn(At(DinosaurHatslots, Figure()), hat, kDinoHatScale);
}

void PlayerMenuDummy::TestWeapon(const EquipmentData& weapon) {
  if (weapon.eType != EquipmentType::Weapon) return;
  TryOn(At(WeaponContainer, Figure()), weapon);
}

}  // namespace zv
