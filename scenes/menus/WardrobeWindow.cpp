/*
 * Builds the wardrobe window with two columns, one for hats and one for weapons. ListColumn makes
 * the widgets of a column and returns them, and BuildWardrobeWindow puts them into a HatMenu or a
 * WeaponMenu. One EquipButton component knows both menus and receives the clicks of all the
 * buttons that put on or take off. InventorySlotTemplate is registered under its name for the
 * slots.
 */
#include "scenes/menus/WardrobeWindow.h"

#include <string>

#include "economy/EquipButton.h"
#include "economy/HatMenu.h"
#include "economy/InventorySlot.h"
#include "economy/WeaponMenu.h"
#include "platform/World.h"
#include "scenes/menus/MenuUi.h"

namespace zv {

using namespace menu_ui;

namespace {

constexpr Vector2 kSlot{64, 70};

// One owned item: its rarity frame with the picture inside; a click selects it in its list.
GameObject* InventorySlotTemplate(World& w) {
  GameObject* o = w.CreateObject("InventorySlot");
  o->AddComponent<RectTransform>()->Place({0, 0}, {0, 0}, kSlot, {0, 0});
  auto* slot = o->AddComponent<InventorySlot>();
  Image* frame = Picture(w, "Frame", &o->transform(), {0.5f, 0}, {0, 34}, {62, 62}, "ui/rarity_frame_0.svg");
  // The click listener below is on this object, so it must take the pointer hits.
  frame->raycastTarget = true;
  slot->ItemFrame = frame;
  slot->allFrames = RarityFrameSprites();
  slot->imageHolder = Picture(w, "Item", &frame->transform(), {0.5f, 0.5f}, {0, 0}, {42, 42}, "");
  // Both fields point to the same Image, so a change through one shows in the other.
  slot->itemSprite = slot->imageHolder;
  slot->itemName = Label(w, "Name", &o->transform(), {0.5f, 0}, {0, 0}, {1, 1}, "", 1);  // for the details only
  slot->itemName->gameObject().SetActive(false);
  Ref<InventorySlot> ref = slot;
  frame->gameObject().AddComponent<Button>()->onClick.AddListener([ref] {
    if (ref) ref->OnClickInventorySlot();
  });
  return o;
}

// Carries the widgets of one column from ListColumn to the code that wires them into a menu. It
// owns nothing.
struct Column {
  GameObject* list;
  GameObject* content;
  Text* name;
  Text* rarity;
};

// A list of one type: the title, the slots, the selected item's name and rarity.
Column ListColumn(World& w, Transform* t, const char* name, const std::string& title, const std::string& pick, float x) {
  // `x` is the middle of the column: 190 and 570 with a width of 360 cover 10 to 370 and 390 to
  // 750 of the 760 wide window.
  GameObject* list = Node(w, name, t, {0, 0}, {x, 250}, {360, 420});
  Transform* l = &list->transform();
  Title(w, "Title", l, {0.5f, 0}, {0, 24}, {300, 44}, title, 32);
  // Slots are 64 by 70, so 350 by 216 has room for three rows of five (320 by 210).
  GameObject* content = Node(w, "Content", l, {0, 0}, {8, 52}, {350, 216}, {0, 0});
  // The name label starts with the `pick` prompt, which stays until an item's name replaces it.
  Text* itemName = Label(w, "ItemName", l, {0.5f, 0}, {0, 292}, {340, 32}, pick, 24);
  Text* itemRarity = Label(w, "ItemRarity", l, {0.5f, 0}, {0, 320}, {340, 26}, "", 20);
  return {list, content, itemName, itemRarity};
}

}  // namespace

GameObject* BuildWardrobeWindow(World& w, Transform* root) {
  if (!w.HasTemplate("InventorySlot")) w.RegisterTemplate("InventorySlot", InventorySlotTemplate);
  GameObject* win = Panel(w, "WardrobeWindow", root, {0.5f, 0.5f}, {250, 10}, {760, 480});
  Transform* t = &win->transform();
  Ref<GameObject> winRef = win;
  IconButton(w, "Close", t, {1, 0}, {-40, 40}, {56, 56}, "ui/close_x.svg", [winRef] {
    if (winRef) winRef->SetActive(false);
  });
  // Opened before the menus and the EquipButton are added, because their fields are filled only
  // after AddComponent returns.
  World::Construction building(w);
  Say say(w);

  const Column hats = ListColumn(w, t, "Hats", say("wardrobe.hats"), say("wardrobe.pick"), 190);
  auto* hatMenu = hats.list->AddComponent<HatMenu>();
  hatMenu->contentHolder = hats.content;
  hatMenu->itemName = hats.name;
  hatMenu->itemRarity = hats.rarity;
  const Column weapons = ListColumn(w, t, "Weapons", say("wardrobe.weapons"), say("wardrobe.pick"), 570);
  auto* weaponMenu = weapons.list->AddComponent<WeaponMenu>();
  weaponMenu->contentHolder = weapons.content;
  weaponMenu->itemName = weapons.name;
  weaponMenu->itemRarity = weapons.rarity;

  // It is added after both menus, whose pointers it needs, and before the buttons, whose listeners
  // capture it.
  auto* equip = win->AddComponent<EquipButton>();
  equip->hatMenu = hatMenu;
  equip->weaponMenu = weaponMenu;
  Ref<EquipButton> e = equip;
  Transform* h = &hats.list->transform();
  // The menu keeps its equip buttons in fields; the undress button is not handed to it. Three
  // buttons of 110 at a step of 115 leave gaps of 5.
  hatMenu->varovedEquipButton = BigButton(w, "EquipCaveman", h, {0.5f, 0}, {-115, 382}, {110, 56}, say("wardrobe.caveman"), 20, [e] {
    if (e) e->OnClickEquipHatVaroved();
  });
  hatMenu->dinoEquipButton = BigButton(w, "EquipDino", h, {0.5f, 0}, {0, 382}, {110, 56}, say("wardrobe.dino"), 20, [e] {
    if (e) e->OnClickEquipDino();
  });
  BigButton(w, "Undress", h, {0.5f, 0}, {115, 382}, {110, 56}, say("wardrobe.takeoff"), 20, [e] {
    if (e) e->OnClickedUndressHats();
  });
  Transform* wt = &weapons.list->transform();
  // Weapons go to the caveman alone, so this column has two buttons, placed 60 to either side of
  // the middle.
  weaponMenu->varovedEquipButton = BigButton(w, "EquipCaveman", wt, {0.5f, 0}, {-60, 382}, {110, 56}, say("wardrobe.caveman"), 20, [e] {
    if (e) e->OnClickEquipWeaponVaroved();
  });
  BigButton(w, "Undress", wt, {0.5f, 0}, {60, 382}, {110, 56}, say("wardrobe.takeoff"), 20, [e] {
    if (e) e->OnClickedUndressWeapons();
  });
  win->SetActive(false);
  return win;
}

}  // namespace zv
