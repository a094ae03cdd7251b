/*
 * Builds the inventory window, where a player wears owned outfits and buys new ones, together with
 * the dialogs around it. SelectItemMenu runs the emerald side on the right and InventoryMenu the
 * owned side on the left; the two point at each other and share the hub's MainReferences. The code
 * creates the widgets, stores them in the fields of these components and sends clicks to their
 * methods. The dialogs hang under the root, not under the window, and are hidden as soon as they
 * are wired. Several widgets share one spot, and the components decide which of them shows.
 */
#include "scenes/menus/OutfitWindow.h"

#include <functional>
#include <memory>

#include "core/MainReferences.h"
#include "economy/InventoryMenu.h"
#include "economy/ItemIdentifier.h"
#include "economy/SelectItemMenu.h"
#include "platform/World.h"
#include "scenes/menus/MenuUi.h"

namespace zv {

namespace {

using namespace menu_ui;

constexpr Vector2 kWindow{700, 470};

// An outfit button: the slot frame with the outfit inside.
GameObject* OutfitButtonTemplate(World& w) {
  // The item picture starts without a sprite and ignores the pointer, so clicks land on the slot
  // frame. A click calls SendSlotID on the button's own ItemIdentifier, so the listener needs no
  // index.
  GameObject* o = w.CreateObject("OutfitButton");
  o->AddComponent<RectTransform>()->Place({0, 0}, {0, 0}, {58, 58});
  o->AddComponent<Image>(Sprite::File("ui/item_slot.svg"));
  auto* id = o->AddComponent<ItemIdentifier>();
  Picture(w, "Image", &o->transform(), {0.5f, 0.5f}, {0, 0}, {42, 42}, "")->raycastTarget = false;
  Ref<ItemIdentifier> ref = id;
  o->AddComponent<Button>()->onClick.AddListener([ref] {
    if (ref) ref->SendSlotID();
  });
  return o;
}

// A skin button: the slot frame, tinted when chosen, with the skin inside.
GameObject* SkinButtonTemplate(World& w) {
  GameObject* o = w.CreateObject("SkinButton");
  o->AddComponent<RectTransform>()->Place({0, 0}, {0, 0}, {72, 72});
  auto* frame = o->AddComponent<Image>(Sprite::File("ui/item_slot.svg"));
  auto* v = o->AddComponent<ItemVariant>();
  // The frame doubles as the selection mark, so there is no separate highlight object to keep in
  // step.
  v->SelectionImage = frame;
  Picture(w, "Image", &o->transform(), {0.5f, 0.5f}, {0, 0}, {54, 54}, "")->raycastTarget = false;
  Ref<ItemVariant> ref = v;
  o->AddComponent<Button>()->onClick.AddListener([ref] {
    if (ref) ref->ButtonPressed();
  });
  return o;
}

// A price: the currency icon and the number.
Text* Price(World& w, Transform* parent, Vector2 pos, const char* icon) {
  // The icon ends at pos.x + 14 and the number starts at pos.x + 16, as the label is 80 wide and
  // centred at pos.x + 56. The number stays empty until the returned Text is filled.
  Picture(w, "Icon", parent, {0, 0.5f}, {pos.x, pos.y}, {28, 28}, icon);
  return Label(w, "Cost", parent, {0, 0.5f}, {pos.x + 56, pos.y}, {80, 34}, "", 26, TextAlignment::Left);
}

void Hide(GameObject* o) { o->SetActive(false); }

// The dialog's close button also runs `call`.
void OnClose(GameObject* dialog, std::function<void()> call) {
  // Expects the panel that Dialog returns, since the button is the panel's child, not the
  // dimmer's. The call is added to the listener that hides the dimmer and does not replace it.
  // Without such a button nothing is attached.
  if (Transform* c = dialog->transform().Find("CloseButton"))
    if (auto* b = c->gameObject().GetComponent<Button>()) b->onClick.AddListener(std::move(call));
}

}  // namespace

GameObject* BuildInventoryWindow(World& w, Transform* root, MainReferences* hub, const std::string& title) {
  // The window can be built more than once in the same world, so a template that is already there
  // is kept.
  if (!w.HasTemplate("OutfitButton")) w.RegisterTemplate("OutfitButton", OutfitButtonTemplate);
  if (!w.HasTemplate("SkinButton")) w.RegisterTemplate("SkinButton", SkinButtonTemplate);

  GameObject* win = Panel(w, "InventoryWindow", root, {0.5f, 0.5f}, {270, 10}, kWindow);
  Transform* t = &win->transform();
  // Lives until the function returns, so the components and all their wiring fall within its
  // scope. Keep it ahead of the two AddComponent calls.
  World::Construction building(w);
  auto* menu = win->AddComponent<SelectItemMenu>();
  auto* inv = win->AddComponent<InventoryMenu>();
  menu->mr = hub;
  menu->inventoryMenu = inv;
  inv->mr = hub;
  inv->selectItemMenu = menu;
  Ref<SelectItemMenu> m = menu;
  Ref<InventoryMenu> iv = inv;
  Ref<MainReferences> h = hub;

  Title(w, "Title", t, {0.5f, 0}, {0, 40}, {520, 60}, title, 44);

  // Left: what the player owns.
  Label(w, "OwnedTitle", t, {0, 0}, {180, 84}, {320, 30}, "Your outfits", 24);
  // With pivot {0, 0} the container runs from (22, 102) to (342, 358) inside the 700 by 470
  // window; the emerald side starts at x = 360.
  inv->content = Node(w, "Owned", t, {0, 0}, {22, 102}, {320, 256}, {0, 0});
  inv->NoItemsYet = &Label(w, "NoItemsYet", t, {0, 0}, {182, 220}, {300, 90}, "No outfits yet. Buy one with emeralds!", 22)->gameObject();
  inv->NoItemsYet->GetComponent<Text>()->wordWrapping = true;
  BigButton(w, "TakeAllOff", t, {0, 1}, {182, -40}, {220, 56}, "Take all off", 22, [h] {
    if (h) h->ResetOutfit();
  });

  // Right: what emeralds buy.
  Label(w, "HatsTitle", t, {0, 0}, {520, 84}, {320, 30}, "Hats for emeralds", 24);
  menu->contentHeads = Node(w, "Hats", t, {0, 0}, {360, 100}, {320, 128}, {0, 0});
  Label(w, "WeaponsTitle", t, {0, 0}, {520, 244}, {320, 30}, "Weapons for emeralds", 24);
  menu->contentWeapons = Node(w, "Weapons", t, {0, 0}, {360, 260}, {320, 64}, {0, 0});
  menu->MoreItemsSoon = &Label(w, "MoreItemsSoon", t, {0, 0}, {520, 180}, {300, 60}, "More items soon!", 26)->gameObject();

  // The selected entry's price and buy buttons, with or without skins.
  GameObject* normal = Node(w, "NormalParent", t, {0, 1}, {520, -58}, {320, 64});
  menu->CostN = Price(w, &normal->transform(), {20, 0}, "ui/icon_emerald.svg");
  BigButton(w, "BuyButton", &normal->transform(), {1, 0.5f}, {-80, 0}, {150, 56}, "Buy", 26, [m] {
    if (m) m->BuyItem();
  });
  menu->NormalParent = normal;
  GameObject* variant = Node(w, "VariantParent", t, {0, 1}, {520, -58}, {320, 64});
  menu->CostV = Price(w, &variant->transform(), {8, 0}, "ui/icon_emerald.svg");
  // These two dialogs do not exist yet, but the buttons that open them are built first. The
  // lambdas therefore share a slot that is filled further down; a plain Ref captured now would
  // stay empty.
  auto previewShade = std::make_shared<Ref<GameObject>>();
  auto skinsShade = std::make_shared<Ref<GameObject>>();
  Button* skins = BigButton(w, "SkinsButton", &variant->transform(), {1, 0.5f}, {-168, 0}, {92, 56}, "Outfit", 20,
                            [m, previewShade] {
                              if (!m) return;
                              // The preview is opened before ShowVariants is called, so the menu
                              // works on a window that is already active.
                              if (*previewShade) (*previewShade)->SetActive(true);
                              m->ShowVariants();
                            });
  // Child 0 is the "Label" object that BigButton creates; the menu gets its Text so it can change
  // the caption "Outfit".
  menu->OutfitButtonText = skins->gameObject().transform().GetChild(0)->gameObject().GetComponent<Text>();
  BigButton(w, "BuyButton", &variant->transform(), {1, 0.5f}, {-62, 0}, {112, 56}, "Buy", 26, [m] {
    if (m) m->BuyItem();
  });
  menu->VariantParent = variant;
  // Stands exactly where the normal buy button does: that one is centred 80 left of the parent's
  // right edge at 680, which is also x = 600, and both are 150 wide. Move them together, or the
  // button jumps when one replaces the other.
  Button* disabled = BigButton(w, "BuyButtonDisabled", t, {0, 1}, {600, -58}, {150, 56}, "Buy", 26, {});
  disabled->SetInteractable(false);
  menu->BuyButtonDisabled = &disabled->gameObject();
  Hide(normal);
  Hide(variant);

  // The choice panel of an owned outfit.
  GameObject* select = Panel(w, "OutfitSelect", t, {0, 0}, {180, 200}, {330, 84});
  inv->OutfitSelect = select;
  Transform* st = &select->transform();
  // OutfitDuo and OutfitSolo fill the same 330 by 84 area. The first offers caveman or dino, the
  // second a single "Wear"; InventoryMenu has to leave just one of them active when it shows the
  // panel.
  GameObject* duo = Node(w, "OutfitDuo", st, {0, 0}, {165, 42}, {330, 84});
  inv->OutfitDuo = duo;
  BigButton(w, "Caveman", &duo->transform(), {0, 0.5f}, {58, 0}, {104, 54}, "Caveman", 18, [iv] {
    if (iv) iv->EquipToCaveman();
  });
  BigButton(w, "Dino", &duo->transform(), {0, 0.5f}, {160, 0}, {90, 54}, "Dino", 20, [iv] {
    if (iv) iv->EquipToDino();
  });
  inv->OutfitVariantDuo = &BigButton(w, "Skins", &duo->transform(), {0, 0.5f}, {252, 0}, {84, 54}, "Skins", 18, [iv, skinsShade] {
    if (*skinsShade) (*skinsShade)->SetActive(true);
    if (iv) iv->ShowVariants();
  })->gameObject();
  GameObject* solo = Node(w, "OutfitSolo", st, {0, 0}, {165, 42}, {330, 84});
  inv->OutfitSolo = solo;
  // An outfit without a choice of wearer takes the same path as the caveman button.
  BigButton(w, "Wear", &solo->transform(), {0, 0.5f}, {64, 0}, {116, 54}, "Wear", 22, [iv] {
    if (iv) iv->EquipToCaveman();
  });
  inv->OutfitVariantSolo = &BigButton(w, "Skins", &solo->transform(), {0, 0.5f}, {186, 0}, {116, 54}, "Skins", 22, [iv, skinsShade] {
    if (*skinsShade) (*skinsShade)->SetActive(true);
    if (iv) iv->ShowVariants();
  })->gameObject();
  MarkBack(IconButton(w, "Cancel", st, {1, 0.5f}, {-24, 0}, {36, 36}, "ui/close_x.svg", [iv] {
    if (iv) iv->EquipSelectionCancel();
  }));
  Hide(select);

  // Bought: put it on at once.
  GameObject* bought = Dialog(w, "ItemBought", root, {640, 300}, "Bought!");
  // Dialog returns the panel, while the menu must switch the dimmer, its parent; the same step is
  // repeated for each dialog below.
  menu->ItemBoughtUI = &bought->transform().parent()->gameObject();
  // The choice sits over this window and leaves the mannequin it dresses in full view.
  bought->GetComponent<RectTransform>()->anchoredPosition = {270, 10};
  // The shade is made clear but not removed, because the dimmer remains the object that opens and
  // closes the dialog.
  menu->ItemBoughtUI->GetComponent<Image>()->color = Color::Clear();
  Label(w, "Message", &bought->transform(), {0.5f, 0}, {0, 120}, {480, 40}, "Wear it now?", 28);
  // The two choices sit left of the close button that Dialog adds: caveman covers -300 to -164 and
  // dino -152 to -16 from the centre, and the close button starts at 20.
  BigButton(w, "Caveman", &bought->transform(), {0.5f, 1}, {-232, -56}, {136, 76}, "Caveman", 22, [m] {
    if (m) m->EquipToCaveman();
  });
  Button* dino = BigButton(w, "Dino", &bought->transform(), {0.5f, 1}, {-84, -56}, {136, 76}, "Dino", 26, [m] {
    if (m) m->EquipToDino();
  });
  menu->EquipDino = &dino->gameObject();
  Hide(menu->ItemBoughtUI.Get());

  // Not enough emeralds: the amber exchange.
  GameObject* gems = Dialog(w, "NotEnoughEmeralds", root, {560, 320}, "Not enough emeralds");
  menu->NotEnoughEmeraldsPanel = &gems->transform().parent()->gameObject();
  menu->GemRequestAmount = Label(w, "Request", &gems->transform(), {0.5f, 0}, {-60, 130}, {240, 40}, "", 28);
  Picture(w, "Amber", &gems->transform(), {0.5f, 0}, {90, 130}, {30, 30}, "ui/icon_amber.svg");
  menu->AmberCostAmount = Label(w, "AmberCost", &gems->transform(), {0.5f, 0}, {150, 130}, {80, 40}, "", 28);
  Ref<GameObject> gemsRef = menu->NotEnoughEmeraldsPanel;
  BigButton(w, "Exchange", &gems->transform(), {0.5f, 1}, {-130, -56}, {220, 76}, "Exchange", 28, [h, gemsRef] {
    // The dialog closes before the exchange starts and stays closed whatever comes of it.
    if (gemsRef) gemsRef->SetActive(false);
    if (h) h->UIConvertAmberToEmeralds();
  });
  Hide(menu->NotEnoughEmeraldsPanel.Get());

  // The emerald menu's look at the skins.
  GameObject* preview = Dialog(w, "SkinPreview", root, {620, 340}, "Skins");
  menu->VariantsPanelContent = Node(w, "Content", &preview->transform(), {0, 0}, {40, 100}, {540, 80}, {0, 0});
  // The price and the word "Standard" share one spot, so one has to be hidden while the other
  // shows.
  menu->VariantCostText = Label(w, "Cost", &preview->transform(), {0.5f, 0}, {0, 210}, {300, 40}, "", 28);
  menu->StandardText = &Label(w, "Standard", &preview->transform(), {0.5f, 0}, {0, 210}, {300, 40}, "Standard", 28)->gameObject();
  *previewShade = &preview->transform().parent()->gameObject();
  // Closing the preview also tells the menu, which would otherwise still count the skins as open.
  OnClose(preview, [m] {
    if (m) m->VariantsClosed();
  });
  Hide(previewShade->Get());

  // The inventory's skins: wear an owned one, buy another for amber.
  GameObject* skinsWin = Dialog(w, "Skins", root, {620, 360}, "Skins");
  inv->VariantsPanel = &skinsWin->transform().parent()->gameObject();
  *skinsShade = inv->VariantsPanel;
  // The close button just clears the flag, whereas the "Wear" button below goes through
  // VariantsClosed. Keep the two apart, so that leaving the window is not treated as a choice.
  OnClose(skinsWin, [iv] {
    if (iv) iv->VariantsOpened = false;
  });
  inv->VariantsPanelContent = Node(w, "Content", &skinsWin->transform(), {0, 0}, {40, 100}, {540, 80}, {0, 0});
  inv->VariantCostText = Label(w, "Cost", &skinsWin->transform(), {0.5f, 0}, {-40, 214}, {200, 40}, "", 28, TextAlignment::Right);
  inv->StandardText = &Label(w, "Standard", &skinsWin->transform(), {0.5f, 0}, {0, 214}, {300, 40}, "Standard", 28)->gameObject();
  // The buy and wear buttons have the same place and size; which one is active depends on whether
  // the chosen skin is owned.
  inv->BuyButton = &BigButton(w, "BuyButton", &skinsWin->transform(), {0.5f, 1}, {-130, -56}, {220, 76}, "Buy", 30, [iv] {
    if (iv) iv->BuyVariant();
  })->gameObject();
  // The amber icon is a child of the buy button, so it hides along with it and never shows beside
  // "Wear".
  Picture(w, "Amber", &inv->BuyButton->transform(), {1, 0.5f}, {-30, 0}, {26, 26}, "ui/icon_amber.svg");
  inv->OKButton = &BigButton(w, "OKButton", &skinsWin->transform(), {0.5f, 1}, {-130, -56}, {220, 76}, "Wear", 30, [iv] {
    if (iv) iv->VariantsClosed();
  })->gameObject();
  Hide(inv->VariantsPanel.Get());

  GameObject* amber = Dialog(w, "NotEnoughAmber", root, {520, 260}, "Not enough amber");
  inv->NotEnoughAmber = &amber->transform().parent()->gameObject();
  Hide(inv->NotEnoughAmber.Get());
  GameObject* fresh = Dialog(w, "NewSkin", root, {520, 300}, "New skin!");
  inv->NewSkin = &fresh->transform().parent()->gameObject();
  // Closing empties the content panel, so the next new skin does not appear next to the last one.
  OnClose(fresh, [iv] {
    if (iv) iv->ClearSkinContentPanel();
  });
  inv->NewSkinContent = Node(w, "Content", &fresh->transform(), {0.5f, 0}, {0, 130}, {72, 72}, {0.5f, 0.5f});
  Hide(inv->NewSkin.Get());
  return win;
}

}  // namespace zv
