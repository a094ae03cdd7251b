/*
 * Builds the shop window of the menu and the mannequin that tries items on. BuildShopWindow first
 * makes sure that the slot template, the purchase handler and the mannequin exist, then creates
 * the widgets and stores them in the fields of one ZidoveziShopHandler, which the buy button
 * calls. Clicks reach the components through a Ref that is tested first, so a click after the
 * component is gone does nothing. The mannequin is built by DressMenuFigure, which fills the lists
 * of PlayerMenuDummy, one entry per dinosaur.
 */
#include "scenes/menus/ShopMenu.h"

#include "character/CharacterTemplate.h"
#include "economy/AnprobeDino.h"
#include "economy/ContentHolder.h"
#include "economy/CurrencyConverter.h"
#include "economy/OutfitAnchor.h"
#include "economy/PlayerMenuDummy.h"
#include "economy/PlayFabShopHandler.h"
#include "economy/ShopSlot.h"
#include "economy/ZidoveziShopHandler.h"
#include "platform/Render.h"
#include "platform/UI.h"
#include "platform/World.h"
#include "scenes/menus/MenuUi.h"

namespace zv {

namespace {

using namespace menu_ui;

// Width and height of a slot. The frame, 72 high and centred at 38, covers 2 to 74; the currency
// icon, centred 10 above the lower edge, covers 76 to 96, so the two do not overlap.
constexpr Vector2 kSlot{76, 96};

// One slot: the rarity frame with the item inside, its price with the currency icon below.
GameObject* ShopSlotTemplate(World& w) {
  GameObject* o = w.CreateObject("ShopSlot");
  o->AddComponent<RectTransform>()->Place({0, 0}, {0, 0}, kSlot, {0, 0});
  auto* slot = o->AddComponent<ShopSlot>();
  Transform* t = &o->transform();
  Image* frame = Picture(w, "Frame", t, {0.5f, 0}, {0, 38}, {72, 72}, "ui/rarity_frame_0.svg");
  // The Button added below sits on this same object, so the frame has to take the pointer hits.
  frame->raycastTarget = true;
  slot->ItemFrame = frame;
  slot->allFrames = RarityFrameSprites();
  // Starts without a picture. Any picture set later keeps its proportions inside the 50 by 50 box.
  slot->imageHolder = Picture(w, "Item", &frame->transform(), {0.5f, 0.5f}, {0, 0}, {50, 50}, "");
  slot->imageHolder->preserveAspect = true;
  slot->priceIcon = Picture(w, "Icon", t, {0, 1}, {14, -10}, {20, 20}, "ui/icon_emerald.svg");
  slot->priceText = Label(w, "Price", t, {0, 1}, {48, -10}, {56, 22}, "", 18, TextAlignment::Left);
  slot->itemName = Label(w, "Name", t, {0.5f, 0}, {0, -6}, {1, 1}, "", 1);  // kept for the details, not shown
  slot->itemName->gameObject().SetActive(false);
  auto* button = frame->gameObject().AddComponent<Button>();
  Ref<ShopSlot> ref = slot;
  button->onClick.AddListener([ref] {
    if (ref) ref->OnCLickShopSlot();
  });
  slot->ClickButton = button;
  return o;
}

// A small panel over the shop with a message, closed by its button.
GameObject* Popup(World& w, const std::string& name, Transform* parent, Vector2 size, const std::string& title) {
  GameObject* p = Panel(w, name, parent, {0.5f, 0.5f}, {0, 0}, size);
  Title(w, "Title", &p->transform(), {0.5f, 0}, {0, 44}, {size.x - 40, 50}, title, 34);
  Ref<GameObject> ref = p;
  // The callback only hides the popup and never destroys it, so the same object can be shown again
  // for the next message.
  MarkBack(BigButton(w, "Close", &p->transform(), {0.5f, 1}, {0, -50}, {180, 64}, "OK", 28, [ref] {
    if (ref) ref->SetActive(false);
  }));
  p->SetActive(false);
  return p;
}

// The menu mannequin: the five dinosaurs with their riders standing where the backdrop's starter
// waits, drawn 1.6 times the run's size; one shows at a time. Each figure carries the hat and weapon
// renderers of its rider and the hat renderer of its dinosaur, each with its outfit anchor.
void DressMenuFigure(World& w, PlayerMenuDummy& dummy) {
  // Both backdrop objects must exist before this runs. Without either one nothing is built and the
  // dummy's lists stay as they were.
  GameObject* backdropRider = w.Find("MenuRider");
  GameObject* backdropDino = w.Find("MenuDino");
  if (!backdropRider || !backdropDino) return;
  GameObject* root = w.CreateObject("Mannequin");
  // The dinosaur's spot is taken, not the rider's, because each figure has its dinosaur at local
  // 0,0 and seats the rider relative to it.
  root->transform().SetPosition(backdropDino->transform().position());
  // Scaling the root lets all offsets and sizes below stay in run units: the rider of 0.5 by 0.6
  // comes out as 0.8 by 0.96.
  root->transform().SetLocalScale({1.6f, 1.6f, 1});
  backdropDino->SetActive(false);
  backdropRider->SetActive(false);

  // Everything shares the "Player" layer, so the order number decides what covers what: the
  // dinosaur has 1, the rider 2, and hats and weapon 3.
  auto sprite = [&](const char* name, Transform* parent, Vector2 at, Sprite art, int order) {
    GameObject* o = w.CreateObject(name, parent);
    o->transform().SetLocalPosition({at.x, at.y, 0});
    auto* r = o->AddComponent<SpriteRenderer>(std::move(art));
    r->sortingLayerName = "Player";
    r->sortingOrder = order;
    return r;
  };
  // The five lists run in parallel with the dinosaur's id as the index. They are emptied together
  // so that the entries pushed below start at 0 in each.
  dummy.Dinosaurs.clear();
  dummy.Players.clear();
  dummy.HatContainer.clear();
  dummy.WeaponContainer.clear();
  dummy.DinosaurHatslots.clear();
  // The id names the object, picks the art and is the index in the lists: id 2 gives "Figure2",
  // the file characters/dino2_run_0.svg and entry 2 of each list.
  for (int id = 0; id < kDinosaurCount; ++id) {
    const DinoFigureArt art = DinoFigure(id);
    GameObject* figure = w.CreateObject("Figure" + std::to_string(id), &root->transform());
    SpriteRenderer* dino = sprite("Dino", &figure->transform(), {0, 0},
                                  Sprite::File("characters/dino" + std::to_string(id) + "_run_0.svg", art.size, {0.5f, 0}), 1);
    // The hat is a child of the dinosaur's sprite, so headTop is measured from that dinosaur's own
    // origin and differs with its art. It has no sprite until an outfit supplies one.
    SpriteRenderer* dinoHat = sprite("MenuDinoHat", &dino->transform(), art.headTop, {}, 3);
    AddOutfitAnchor(w, dinoHat->gameObject(), AnchorType::DinoHead);
    SpriteRenderer* rider = sprite("Rider", &figure->transform(), art.saddle,
                                   Sprite::File("characters/rider.svg", {0.5f, 0.6f}, {0.5f, 0.25f}), 2);
    SpriteRenderer* hat = sprite("MenuHat", &rider->transform(), kRiderHatAnchor, {}, 3);
    AddOutfitAnchor(w, hat->gameObject(), AnchorType::CavemanHead);
    // An empty object at the rider's hand carries the weapon at its origin, so turning the arm
    // swings the weapon about the hand and not about the rider's middle.
    GameObject* arm = w.CreateObject("WeaponArm", &rider->transform());
    arm->transform().SetLocalPosition({kRiderHand.x, kRiderHand.y, 0});
    SpriteRenderer* weapon = sprite("MenuWeapon", &arm->transform(), {0, 0}, {}, 3);
    AddOutfitAnchor(w, weapon->gameObject(), AnchorType::CavemanWeapon);
    // One push to each list per round keeps the indices equal. A new list has to be cleared above
    // and filled here too.
    dummy.Dinosaurs.push_back(figure);
    dummy.Players.push_back(&rider->gameObject());
    dummy.HatContainer.push_back(hat);
    dummy.WeaponContainer.push_back(weapon);
    dummy.DinosaurHatslots.push_back(dinoHat);
    // Only the first dinosaur starts visible; the others are built but inactive.
    figure->SetActive(id == 0);
  }
  // This comes after the loop because the list is complete only then.
  OutfitSystem::Ensure(w).allDinos = dummy.Dinosaurs;
  // The spear is drawn upright, so it is held as when worn in a run.
  dummy.speer = Sprite::File("outfits/spear.svg", {0.14f, 0.7f}, {0.5f, 0.25f});
  dummy.speerRotation = 330;
}

}  // namespace

void EnsureMenuFigure(World& w) {
  // The mannequin is dressed only by the call that creates the dummy; later calls stop here. The
  // backdrop's MenuDino and MenuRider must therefore be in the world before the first call.
  if (w.Instance<PlayerMenuDummy>()) return;
  auto* dummy = w.CreateObject("PlayerMenuDummy")->AddComponent<PlayerMenuDummy>();
  DressMenuFigure(w, *dummy);
}

GameObject* BuildShopWindow(World& w, Transform* root, const std::string& title) {
  // These first steps each test before they create, so building the window again in the same world
  // neither registers the template twice nor adds a second handler or mannequin.
  if (!w.HasTemplate("ShopSlot")) w.RegisterTemplate("ShopSlot", ShopSlotTemplate);
  if (!w.Instance<PlayFabShopHandler>()) w.CreateObject("PlayFabShopHandler")->AddComponent<PlayFabShopHandler>();
  EnsureMenuFigure(w);

  const Vector2 size{780, 456};
  GameObject* win = Panel(w, "ShopMenu", root, {0.5f, 0.5f}, {230, 26}, size);
  Transform* t = &win->transform();
  // Built whole before the shop wakes, so it finds its parts.
  World::Construction building(w);
  // The component is added while its fields are still empty. The `building` scope lasts until the
  // function returns, so it covers all the wiring below and the final hiding of the window.
  auto* shop = win->AddComponent<ZidoveziShopHandler>();
  Ref<ZidoveziShopHandler> ref = shop;

  Title(w, "Title", t, {0.5f, 0}, {-120, 40}, {400, 52}, title, 40);
  const std::vector<Sprite> frames = RarityFrameSprites();
  // The slot template takes its frames from the same function, so the details panel and the slots
  // draw from one set.
  shop->allFrames = frames;
  shop->EmeraldIcon = Sprite::File("ui/icon_emerald.svg");
  shop->AmberIcon = Sprite::File("ui/icon_amber.svg");
  shop->BuyWithEmeraldButtonImage = Sprite::File("ui/button_normal.svg");
  shop->BuyWithAmberButtonImage = Sprite::File("ui/button_amber.svg");
  shop->questionMark = Sprite::File("ui/question_mark.svg");

  // Left: the weekly offers with their countdown, then the normal store.
  Label(w, "RotTitle", t, {0, 0}, {150, 84}, {240, 30}, "Weekly offers", 24, TextAlignment::Left);
  Picture(w, "Clock", t, {0, 0}, {300, 84}, {24, 24}, "ui/clock.svg");
  shop->rotShopDuration = Label(w, "RotDuration", t, {0, 0}, {412, 84}, {200, 30}, "", 22, TextAlignment::Left);
  // The holder's pivot is its upper left corner. With slots of 76 by 96 it has room for one row of
  // six (456 of 504 wide); the normal store's holder, 208 high, has room for two rows (192).
  shop->contentHolderRotShop = Node(w, "RotShop", t, {0, 0}, {36, 102}, {504, 100}, {0, 0});
  Label(w, "NormalTitle", t, {0, 0}, {150, 212}, {240, 30}, "Shop", 24, TextAlignment::Left);
  shop->contentHolderNormalShop = Node(w, "NormalShop", t, {0, 0}, {36, 230}, {504, 208}, {0, 0});
  // The handler gets the label's object and not its text, so the whole notice can be switched on
  // and off. It lies over the middle of the normal store.
  shop->LoadingIdenticator = &Label(w, "Loading", t, {0, 0}, {290, 330}, {400, 40}, "Loading the shop...", 26)->gameObject();

  // Right: the selected item.
  GameObject* info = Node(w, "InfoPanel", t, {1, 0}, {-125, 236}, {230, 420});
  // The panel is centred 125 from the right edge and is 230 wide, so it covers 540 to 770 of the
  // 780. The store holders end at 36 + 504 = 540, so widening either makes them overlap.
  shop->infoPanel = info;
  Transform* it = &info->transform();
  Image* frame = Picture(w, "Frame", it, {0.5f, 0}, {0, 66}, {112, 112}, "ui/rarity_frame_0.svg");
  shop->ItemFrame = frame;
  shop->itemImage = Picture(w, "Image", &frame->transform(), {0.5f, 0.5f}, {0, 0}, {80, 80}, "");
  shop->itemImage->preserveAspect = true;
  // The dashes here and below stand in the labels until the handler writes an item's details.
  shop->itemName = Label(w, "Name", it, {0.5f, 0}, {0, 140}, {224, 34}, "-", 24);
  shop->itemRarity = Label(w, "Rarity", it, {0.5f, 0}, {-50, 168}, {110, 26}, "", 18);
  shop->itemType = Label(w, "Type", it, {0.5f, 0}, {55, 168}, {100, 26}, "-", 18);
  shop->itemDescription = Label(w, "Description", it, {0.5f, 0}, {0, 214}, {214, 64}, "", 18);
  shop->itemDescription->wordWrapping = true;
  shop->CurrencyIcon = Picture(w, "Currency", it, {0.5f, 0}, {-36, 270}, {34, 34}, "ui/icon_emerald.svg");
  shop->itemPrice = Label(w, "Price", it, {0.5f, 0}, {24, 270}, {90, 34}, "-", 28, TextAlignment::Left);
  shop->BuyButton = BigButton(w, "BuyButton", it, {0.5f, 0}, {0, 336}, {200, 74}, "Buy", 32, [ref] {
    if (ref) ref->OnClickPurchaseOnline();
  });
  // BigButton returns only the Button, so its caption is looked up among the children and kept for
  // later changes.
  shop->BuyButtonText = shop->BuyButton->gameObject().GetComponentInChildren<Text>();
  // Under the buy button: the selected hat tried on the dinosaur, for hats the dinosaur can wear.
  auto* anprobe = win->AddComponent<AnprobeDino>();
  // The two need each other: the component comes first so that the click can capture it, and the
  // finished button is stored in it afterwards.
  Ref<AnprobeDino> anprobeRef = anprobe;
  Button* onDino = BigButton(w, "AnprobeButton", it, {0.5f, 0}, {0, 404}, {170, 38}, "Try on the dino", 18, [anprobeRef] {
    if (anprobeRef) anprobeRef->TestHatOnDino();
  });
  anprobe->AnprobeButton = &onDino->gameObject();
  anprobe->Shop = shop;

  // Over the shop: the purchase report and the insufficient-funds panel with the exchange.
  GameObject* bought = Popup(w, "BoughtPanel", t, {460, 230}, "Shop");
  shop->BoughtPanel = bought;
  shop->BoughtMessage = Label(w, "Message", &bought->transform(), {0.5f, 0}, {0, 105}, {420, 60}, "", 24);
  shop->BoughtMessage->wordWrapping = true;

  GameObject* poor = Popup(w, "NotEnoughCurrencyPanel", t, {520, 380}, "Insufficient funds");
  shop->NotEnoughCurrencyPanel = poor;
  Transform* pt = &poor->transform();
  Label(w, "Offer", pt, {0.5f, 0}, {0, 100}, {480, 34}, "Exchange amber for emeralds:", 24);
  GameObject* notEnoughAmber = &Label(w, "NotEnoughAmber", pt, {0.5f, 0}, {0, 274}, {480, 30}, "Not enough amber.", 22,
                                     TextAlignment::Center, Color::Rgb(200, 50, 50))->gameObject();
  // One notice serves both converters below; it starts hidden.
  notEnoughAmber->SetActive(false);
  // One converter per bundle button, each disabled while its purchase is in flight.
  struct Bundle {
    // The amber figure is only shown on the window. The exchange itself is the method chosen in
    // the click listener, so a change here needs a matching change there. Both bundles have the
    // same rate: 100 / 11 and 2500 / 275 are each about 9.09 emeralds per amber.
    const char* name;
    const char* label;
    int emeralds, amber;
    float x;
  } bundles[] = {{"Exchange100", "+100", 100, 11, -120}, {"Exchange2500", "+2500", 2500, 275, 120}};
  for (const Bundle& b : bundles) {
    // No callback yet, because the converter it must call is added to this very button further
    // down.
    Button* button = BigButton(w, b.name, pt, {0.5f, 0}, {b.x, 172}, {220, 84}, b.label, 30, nullptr);
    // The label moves right of the emerald drawn on the button; the amber it costs sits below.
    if (auto* label = button->transform().GetChild(0)->gameObject().GetComponent<RectTransform>()) label->Stretch(70, 10, 18, 17);
    Picture(w, "Emerald", &button->transform(), {0, 0.5f}, {44, -4}, {40, 40}, "ui/icon_emerald.svg");
    GameObject* cost = Node(w, "Cost", pt, {0.5f, 0}, {b.x, 236}, {160, 34});
    Picture(w, "Amber", &cost->transform(), {0, 0.5f}, {40, 0}, {28, 28}, "ui/icon_amber.svg");
    Label(w, "Amount", &cost->transform(), {0, 0.5f}, {100, 0}, {90, 32}, std::to_string(b.amber), 24, TextAlignment::Left);
    auto* converter = button->gameObject().AddComponent<CurrencyConverter>();
    converter->button = button;
    converter->notEnoughMoneyPanel = notEnoughAmber;
    Ref<CurrencyConverter> conv = converter;
    // 100 gives false and 2500 gives true. A third bundle of more than 100 would also run the 2500
    // exchange, so it needs its own branch.
    const bool large = b.emeralds > 100;
    button->onClick.AddListener([conv, large] {
      if (!conv) return;
      if (large) conv->convert275AmberTo2500Emeralds();
      else conv->convert11AmberTo100Emeralds();
    });
  }
  win->SetActive(false);
  return win;
}

}  // namespace zv
