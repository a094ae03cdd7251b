/*
 * Builds the dialog in which emeralds are spent on item upgrades and connects it to one
 * ItemUpgradeMenu. Each item gets a row with a button, a picture, level stars and a hint, and the
 * menu keeps rows, hints and frames in parallel lists. A click on a row passes its index to
 * ButtonClicked, and the buy button calls UpgradeItem.
 */
#include "scenes/menus/UpgradeWindow.h"

#include <string>

#include "core/MainReferences.h"
#include "economy/ItemUpgrade.h"
#include "economy/ItemUpgradeMenu.h"
#include "platform/World.h"
#include "scenes/menus/MenuUi.h"

namespace zv {

using namespace menu_ui;

GameObject* BuildUpgradeWindow(World& w, Transform* root, MainReferences* hub) {
  // Both tables are read with the index of ItemUpgrade::kItemSprites, so they need the same order
  // and at least as many entries; a new item there needs a line in each.
  static const char* const kArt[] = {"pickups/item_carrot.svg", "pickups/item_umbrella.svg", "pickups/item_balloons.svg"};
  static const char* const kNames[] = {"upgrades.carrot", "upgrades.umbrella", "upgrades.balloons"};
  Say say(w);
  GameObject* win = Dialog(w, "UpgradeWindow", root, {760, 500}, say("upgrades.title"));
  // The window's parent is what gets hidden and returned, so the caller shows or hides both at
  // once.
  GameObject* shade = &win->transform().parent()->gameObject();
  Transform* t = &win->transform();
  World::Construction building(w);
  auto* menu = win->AddComponent<ItemUpgradeMenu>();
  menu->mr = hub;
  menu->EmeraldCost = {100, 300, 850, 2000, 5000};
  Ref<ItemUpgradeMenu> menuRef = menu;
  for (size_t i = 0; i < ItemUpgrade::kItemSprites.size(); ++i) {
    // Rows stand 80 apart and are 78 high: the centres are 140, 220, 300, with a gap of 2.
    const float y = 140.f + 80.f * float(i);
    GameObject* row = Node(w, std::string("Item") + std::to_string(i), t, {0.5f, 0}, {0, y}, {680, 78});
    Image* frame = row->AddComponent<Image>(Sprite::File("ui/button_disabled.svg"));
    // The listener outlives the loop, so it captures this copy by value.
    const int id = int(i);
    row->AddComponent<Button>()->onClick.AddListener([menuRef, id] {
      if (menuRef) menuRef->ButtonClicked(id);
    });
    auto* item = row->AddComponent<ItemUpgrade>();
    item->sprite = std::string(ItemUpgrade::kItemSprites[i]);
    item->ItemImage = Picture(w, "Image", &row->transform(), {0, 0.5f}, {50, 0}, {64, 64}, kArt[i]);
    Label(w, "Name", &row->transform(), {0, 0.5f}, {170, 0}, {150, 50}, say(kNames[i]), 26, TextAlignment::Left);
    for (int j = 0; j < ItemUpgrade::kMaxLevel; ++j) {
      // Stars are 50 apart, at 290, 340 and so on, and start grey.
      Image* mark = Picture(w, "Level" + std::to_string(j), &row->transform(), {0, 0.5f}, {290.f + 50.f * float(j), 0},
                            {40, 40}, "ui/star.svg");
      mark->color = Color::Rgb(90, 90, 90);
      item->UpgradeProgressImages[size_t(j)] = mark;
    }
    // Between the last star and the row's rounded rim, shrinking to fit a longer translation.
    Text* next = Label(w, "Next", &row->transform(), {1, 0.5f}, {-98, 0}, {140, 50}, say("upgrades.next"), 20);
    next->enableAutoSizing = true;
    next->fontSizeMin = 12;
    next->fontSizeMax = 20;
    next->gameObject().SetActive(false);
    // The row's index must be the same in all three lists, so each round adds one entry to each.
    menu->AllUpgradeTexts.push_back(&next->gameObject());
    menu->AllItemsToUpgrade.push_back(item);
    menu->AlleRahmen.push_back(frame);
  }
  menu->BuyText = Label(w, "BuyText", t, {0.5f, 1}, {0, -122}, {680, 60}, "", 24);
  menu->BuyText->wordWrapping = true;
  Button* buy = BigButton(w, "BuyButton", t, {0.5f, 1}, {-130, -56}, {220, 76}, say("upgrades.buy"), 32, [menuRef] {
    if (menuRef) menuRef->UpgradeItem();
  });
  menu->BuyItemUpgradeButton = &buy->gameObject();
  buy->gameObject().SetActive(false);
  shade->SetActive(false);
  return shade;
}

}  // namespace zv
