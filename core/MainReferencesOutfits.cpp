// The hub's outfit operations: putting an outfit on, dressing the character from the equip keys and
// taking everything off. The equip keys are the truth the match start and the menu figure read; the
// renderers only show them.
#include "backend/BackendNames.h"
#include "backend/PlayFabManager.h"
#include "character/PlayerReferences.h"
#include "core/DeviceKeys.h"
#include "core/MainReferences.h"
#include "economy/OutfitAnchor.h"
#include "economy/PlayerMenuDummy.h"
#include "frontend/AudioManager.h"
#include "platform/World.h"

namespace zv {

namespace {

// Does nothing for a missing renderer. The angle is written along with the picture, so one left by
// the item shown before cannot tilt the new one.
void ShowOn(SpriteRenderer* r, const OutfitImages& entry) {
  if (!r) return;
  r->sprite = entry.Image;
  r->transform().SetLocalEulerZ(entry.RealSpriteRotation);
}

// Only the picture goes. The angle and the enabled state stay as they were, and the next ShowOn
// sets the angle anew.
void Clear(SpriteRenderer* r) {
  if (r) r->sprite = {};
}

// Sets every key of `keys` that is 1 to 0.
void TakeOff(KeyValueStore& store, const std::vector<std::string>& keys) {
  // A key never written reads as 0 and is therefore not created here. Nothing is flushed, so the
  // caller has to call Save.
  for (const std::string& k : keys)
    if (store.GetInt(k, 0) == 1) store.SetInt(k, 0);
}

// What is worn is kept on the account too: the sign-in restores it from there.
void SaveWorn(World& w, std::string_view slot, const std::string& key) {
  // Does nothing while signed out. An empty key records that the slot is bare, which is how a
  // moved hat and a full reset are stored.
  if (PlayFabManager::SignedIn(w)) PlayFabManager::SetUserData(w, std::string(slot), key);
}

}  // namespace

// Returns the position of the first match, so of two entries with the same key the later is never
// found. An unknown key gives -1, which callers must test before indexing.
int MainReferences::OutfitIndex(const std::string& key) const {
  for (size_t i = 0; i < ThisOutfits.size(); ++i)
    if (ThisOutfits[i].Key() == key) return int(i);
  return -1;
}

// Any of the three pointers may be null, when a renderer is unset or there is neither a character
// nor a figure. Callers check each one before use.
MainReferences::WornSlots MainReferences::OutfitSlots() const {
  WornSlots s;
  if (PlayerReferences* p = playerReferences.Get()) {
    s.caveHead = p->CurrentPlayerHeadItem.Get();
    s.weapon = p->CurrentPlayerWeapon.Get();
    s.dinoHead = p->CurrentDinoHeadItem.Get();
    return s;
  }
  // The menu has no character of its own: its figure wears the outfits.
  if (PlayerMenuDummy* dummy = PlayerMenuDummy::instance(world())) {
    // The lists are read one place after usedID, so usedID -1 means entry 0 and usedID 2 means
    // entry 3. A figure outside a list falls back to entry 0, and an empty list gives null.
    const int figure = dummy->usedID + 1;
    auto at = [figure](const std::vector<Ref<SpriteRenderer>>& list) -> SpriteRenderer* {
      const size_t i = figure >= 0 && size_t(figure) < list.size() ? size_t(figure) : 0;
      return i < list.size() ? list[i].Get() : nullptr;
    };
    s.caveHead = at(dummy->HatContainer);
    s.weapon = at(dummy->WeaponContainer);
    s.dinoHead = at(dummy->DinosaurHatslots);
  }
  return s;
}

// A skin is a child object drawn in place of the weapon, whose own renderer is switched off. Old
// children must go before the new one is created, or it would be destroyed with them. Layer, order
// and colour are copied so that the skin is drawn where the weapon was.
void MainReferences::WearSkin(SpriteRenderer& weapon, const ItemVariants& skin) {
  World& w = world();
  DestroyItemChildren(w, weapon.transform());
  weapon.SetEnabled(false);
  GameObject* o = w.CreateObject(skin.RealSpritePrefab, &weapon.transform());
  auto* r = o->AddComponent<SpriteRenderer>(skin.RealSprite);
  r->sortingLayerName = weapon.sortingLayerName;
  r->sortingOrder = weapon.sortingOrder;
  r->color = weapon.color;
  AddSpriteAll.push_back(r);
  if (PlayerReferences* p = playerReferences.Get()) p->AllSprites.push_back(r);
}

// Looks for the first variant whose equip key is 1. True means a mark was found, even with no
// renderer to show it on. On false neither the renderer nor the active skin index has changed, so
// the caller decides what plain looks like.
bool MainReferences::WearMarkedSkin(SpriteRenderer* weapon, const OutfitImages& entry) {
  const KeyValueStore& store = world().store();
  const std::vector<size_t> sorted = SortedVariants(entry);
  for (size_t pos = 0; pos < sorted.size(); ++pos) {
    const ItemVariants& v = entry.itemVariants[sorted[pos]];
    const std::string key = keys::RiderEquipSkin(entry.Key(), v.RealSpritePrefab);
    world().log().Info("search " + key);
    if (store.GetInt(key, 0) != 1) continue;
    // The index is the position in sorted order, not in itemVariants. If the sorted order is 2, 0,
    // 1 and variant 0 is marked, 1 is stored here.
    ActiveOutfitIDWeaponSkin = int(pos);
    if (weapon) WearSkin(*weapon, v);
    return true;
  }
  return false;
}

// An unknown name returns before a sound, key or renderer is touched. The hat part and the weapon
// part are independent, and one call can run both. If both wearers are asked for, the caveman gets
// the hat.
void MainReferences::EquipOutfit(const std::string& name, bool toCaveman, bool toDino, bool isForHead, bool isWeapon,
                                 const std::string& skin) {
  // The first entry with the key only: the index must stay inside the outfit list.
  const int j = OutfitIndex(name);
  if (j < 0) return;
  World& w = world();
  KeyValueStore& store = w.store();
  const OutfitImages& entry = ThisOutfits[size_t(j)];
  const WornSlots slots = OutfitSlots();
  if (AudioManager* am = FindAudioManager()) am->Play("popSound");

  // The first flag picks hats or weapons, the second picks the rider's or the dino's key for each.
  auto keysOf = [&](bool heads, bool rider) {
    std::vector<std::string> out;
    for (const OutfitImages& o : ThisOutfits)
      if (heads ? o.IsForHead : o.IsForWeapon) out.push_back(rider ? keys::RiderEquip(o.Key()) : keys::DinoEquip(o.Key()));
    return out;
  };

  if (isForHead && (toCaveman || toDino)) {
    // The two wearers mirror each other: the own keys and renderer, and the other's.
    const bool dino = !toCaveman;
    auto own = [dino](const std::string& k) { return dino ? keys::DinoEquip(k) : keys::RiderEquip(k); };
    auto other = [dino](const std::string& k) { return dino ? keys::RiderEquip(k) : keys::DinoEquip(k); };
    // The wearer's old hats are unmarked before the new one is set, so one hat key at most stays
    // at 1. With two marked, RefreshOutfit would show whichever stands later in the list.
    TakeOff(store, keysOf(true, !dino));
    // One hat is never worn by both: it moves.
    if (store.GetInt(other(name), 0) == 1) {
      // Key, picture, active index and account slot change together. Moving a hat from the dino to
      // the caveman sets its dino key to 0, empties the dino's renderer, sets the dino's index to
      // -1 and stores an empty DinoHat.
      store.SetInt(other(name), 0);
      Clear(dino ? slots.caveHead : slots.dinoHead);
      (dino ? ActiveOutfitIDPlayerHead : ActiveOutfitIDDinoHead) = -1;
      SaveWorn(w, dino ? names::CavemanHat : names::DinoHat, "");
    }
    ShowOn(dino ? slots.dinoHead : slots.caveHead, entry);
    store.SetInt(own(name), 1);
    w.log().Info("save as " + own(name));
    (dino ? ActiveOutfitIDDinoHead : ActiveOutfitIDPlayerHead) = j;
    SaveWorn(w, dino ? names::DinoHat : names::CavemanHat, name);
  }

  if (isWeapon) {
    // Weapons are worn by the rider alone, so no dino key is read or written in this part.
    TakeOff(store, keysOf(false, true));
    ShowOn(slots.weapon, entry);
    ActiveOutfitIDWeapon = j;
    store.SetInt(keys::RiderEquip(name), 1);
    store.SetString(keys::OUTFITLASTWEAPON, name);
    SaveWorn(w, names::CavemanWeapon, name);
    // The skins looked at are always this weapon's own.
    const std::vector<size_t> sorted = SortedVariants(entry);
    const ItemVariants* named = nullptr;
    size_t namedAt = 0;
    // An empty skin skips the search, and a name this weapon doesn't have leaves the pointer null.
    // Both cases then fall back to the skin already marked.
    for (size_t pos = 0; pos < sorted.size() && !skin.empty(); ++pos)
      if (entry.itemVariants[sorted[pos]].RealSpritePrefab == skin) {
        named = &entry.itemVariants[sorted[pos]];
        namedAt = pos;
      }
    if (named) {
      // Only this weapon's skins are unmarked. Other weapons keep their marks, so each comes back
      // with its own skin when it is next put on.
      std::vector<std::string> skinKeys;
      for (const ItemVariants& v : entry.itemVariants) skinKeys.push_back(keys::RiderEquipSkin(name, v.RealSpritePrefab));
      TakeOff(store, skinKeys);
      ActiveOutfitIDWeaponSkin = int(namedAt);
      if (slots.weapon) WearSkin(*slots.weapon, *named);
      const std::string key = keys::RiderEquipSkin(name, skin);
      store.SetInt(key, 1);
      w.log().Info("safe as " + key);
    } else {
      ActiveOutfitIDWeaponSkin = 0;
      if (!WearMarkedSkin(slots.weapon, entry)) {
        w.log().Info("4");
        if (slots.weapon) {
          // An earlier skin may have switched this renderer off. Without enabling it and removing
          // the child, the old skin would stay in view and the plain weapon would not.
          slots.weapon->SetEnabled(true);
          DestroyItemChildren(w, slots.weapon->transform());
        }
        ActiveOutfitIDWeaponSkin = 0;
      }
    }
  }
  store.Save();
}

// Changes renderers only. Since no key or active index is written, RefreshOutfit can bring back
// what is really worn. Entries not meant as weapons are shown on the caveman's head.
void MainReferences::TryOnOutfit(int index) {
  if (index < 0 || size_t(index) >= ThisOutfits.size()) return;
  const OutfitImages& e = ThisOutfits[size_t(index)];
  const WornSlots slots = OutfitSlots();
  if (e.IsForWeapon) {
    ShowOn(slots.weapon, e);
    if (slots.weapon) {
      slots.weapon->SetEnabled(true);
      DestroyItemChildren(world(), slots.weapon->transform());
    }
  } else {
    ShowOn(slots.caveHead, e);
  }
}

// Rebuilds the look from the equip keys and sets the active indexes for the worn items it finds.
// It writes no key, so it can be called repeatedly.
void MainReferences::RefreshOutfit() {
  const KeyValueStore& store = world().store();
  const WornSlots slots = OutfitSlots();
  // What was only tried on comes off.
  Clear(slots.caveHead);
  Clear(slots.dinoHead);
  // The active weapon index may still hold a value from before this call. This flag limits the
  // skin lookup at the end to a weapon found worn just now.
  bool weaponWorn = false;
  for (size_t i = 0; i < ThisOutfits.size(); ++i) {
    const OutfitImages& e = ThisOutfits[i];
    const std::string key = e.Key();
    if (e.IsForHead) {
      if (store.GetInt(keys::RiderEquip(key), 0) == 1) {
        ShowOn(slots.caveHead, e);
        ActiveOutfitIDPlayerHead = int(i);
      }
      if (store.GetInt(keys::DinoEquip(key), 0) == 1) {
        ShowOn(slots.dinoHead, e);
        ActiveOutfitIDDinoHead = int(i);
      }
    } else if (e.IsForWeapon && store.GetInt(keys::RiderEquip(key), 0) == 1) {
      ShowOn(slots.weapon, e);
      ActiveOutfitIDWeapon = int(i);
      weaponWorn = true;
      if (slots.weapon) {
        slots.weapon->SetEnabled(true);
        // The old skin is removed here, and the marked one is put on after the loop, once the worn
        // weapon is known.
        DestroyItemChildren(world(), slots.weapon->transform());
      }
      ActiveOutfitIDWeaponSkin = 0;
    }
  }
  // The spear is every player's: a character without a worn weapon carries it.
  if (!weaponWorn && slots.weapon) {
    slots.weapon->sprite = StandardSpear;
    slots.weapon->transform().SetLocalEulerZ(StandardSpearRotation);
  }
  // The skin bought for a weapon is seen on the own character in the run, too.
  if (ActiveOutfitIDWeapon >= 0 && size_t(ActiveOutfitIDWeapon) < ThisOutfits.size() && weaponWorn)
    WearMarkedSkin(slots.weapon, ThisOutfits[size_t(ActiveOutfitIDWeapon)]);
}

// Skin marks are left alone, so a weapon put on again later returns with its marked skin.
void MainReferences::ResetOutfit() {
  KeyValueStore& store = world().store();
  for (const OutfitImages& o : ThisOutfits) {
    store.SetInt(keys::RiderEquip(o.Key()), 0);
    store.SetInt(keys::DinoEquip(o.Key()), 0);
  }
  store.Save();
  const WornSlots slots = OutfitSlots();
  Clear(slots.caveHead);
  Clear(slots.dinoHead);
  if (slots.weapon) {
    slots.weapon->sprite = StandardSpear;
    slots.weapon->transform().SetLocalEulerZ(StandardSpearRotation);
    // WearSkin may have switched the renderer off, and its child is destroyed below. Left off, the
    // spear would not be seen.
    slots.weapon->SetEnabled(true);
  }
  ActiveOutfitIDPlayerHead = ActiveOutfitIDDinoHead = ActiveOutfitIDWeapon = -1;
  ActiveOutfitIDWeaponSkin = 0;
  // The account slots are emptied as well, or the next sign-in would restore the outfit just taken
  // off.
  for (std::string_view slot : {names::CavemanHat, names::DinoHat, names::CavemanWeapon}) SaveWorn(world(), slot, "");
  ClearAllVariants();
}

// Removes the child objects under the three slots. The slots' own pictures, their enabled state
// and the equip keys are not touched.
void MainReferences::ClearAllVariants() {
  const WornSlots slots = OutfitSlots();
  for (SpriteRenderer* r : {slots.weapon, slots.dinoHead, slots.caveHead})
    if (r) DestroyItemChildren(world(), r->transform());
}

}  // namespace zv
