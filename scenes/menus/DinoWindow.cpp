/*
 * Builds the dinosaur selection dialog from a fixed roster and connects it to a DinoSelectMenu
 * component. A dinosaur's position in the roster is its number everywhere: in the click handler,
 * the DinoInfo id, the text key and the order of allDinos. A click on a card passes that number to
 * the menu component, and the ride button then asks it to use the selected one.
 */
#include "scenes/menus/DinoWindow.h"

#include <string>

#include "core/MainReferences.h"
#include "economy/DinoInfo.h"
#include "economy/DinoSelectMenu.h"
#include "platform/World.h"
#include "scenes/menus/MenuUi.h"

namespace zv {

using namespace menu_ui;

namespace {

// The authored roster. The menu names are the ones the backend's "EquippedDino" is read back by.
// Their descriptions are the menu texts "dinos.info." + number, in the player's language.
struct DinoCard {
  const char* name;
  const char* art;
};
// The order matters, because the index becomes the id. If kDinosaurs grows without a new row here,
// the missing entries hold null pointers for name and art.
constexpr DinoCard kRoster[kDinosaurs] = {
    {"Rexi", "characters/dino0_run_0.svg"},   {"Tricera", "characters/dino1_run_0.svg"},
    {"Brachio", "characters/dino2_run_0.svg"}, {"Euoplo", "characters/dino3_run_0.svg"},
    {"Para", "characters/dino4_run_0.svg"},
};

}  // namespace

GameObject* BuildDinoWindow(World& w, Transform* root, MainReferences* hub) {
  Say say(w);
  GameObject* win = Dialog(w, "DinoSelectWindow", root, {900, 520}, say("dinos.title"));
  // Dialog returns the inner window, whose parent is the dimmer behind it. Showing or hiding has
  // to go through this parent, or the dimmer would stay on screen.
  GameObject* shade = &win->transform().parent()->gameObject();
  Transform* t = &win->transform();
  // Lives until the function returns, so it spans the adding of the components below and the
  // filling of their fields.
  World::Construction building(w);
  auto* select = win->AddComponent<DinoSelectMenu>();
  select->mr = hub;
  Ref<DinoSelectMenu> selectRef = select;
  for (int n = 0; n < kDinosaurs; ++n) {
    // Spreads the cards evenly around the middle: n = 0 gives -344, n = 2 gives 0 and n = 4 gives
    // 344. A step of 172 leaves 16 between cards 156 wide.
    const float x = -344.f + 172.f * float(n);
    GameObject* card = Node(w, "Dino" + std::to_string(n), t, {0.5f, 0}, {x, 200}, {156, 156});
    card->AddComponent<Image>(Sprite::File("ui/item_slot.svg"))->preserveAspect = true;
    card->AddComponent<Button>()->onClick.AddListener([selectRef, n] {
      if (selectRef) selectRef->ClickedOnDino(n);
    });
    Image* picture = Picture(w, "Image", &card->transform(), {0.5f, 0.5f}, {0, 4}, {128, 96}, kRoster[n].art);
    Image* check = Picture(w, "Check", &card->transform(), {1, 0}, {-22, 22}, {40, 40}, "ui/check.svg");
    auto* info = card->AddComponent<DinoInfo>();
    info->id = n;
    info->dinoName = kRoster[n].name;
    // Looked up once while building; n = 2 reads "dinos.info.2".
    info->dinoInfo = say("dinos.info." + std::to_string(n));
    info->dinoImage = Sprite::File(kRoster[n].art);
    info->HiddenImage = Sprite::File("ui/lock.svg");
    info->ImageHolder = &picture->gameObject();
    info->check = &check->gameObject();
    // Added in roster order, so the position in allDinos matches the id.
    select->allDinos.push_back(info);
  }
  select->dname = Title(w, "Name", t, {0.5f, 0}, {-120, 320}, {400, 50}, "", 34, TextAlignment::Left);
  select->dnr = Label(w, "Number", t, {0.5f, 0}, {300, 320}, {160, 50}, "", 30, TextAlignment::Right);
  select->dinfo = Label(w, "Info", t, {0.5f, 0}, {0, 376}, {780, 60}, "", 24);
  select->dinfo->wordWrapping = true;
  BigButton(w, "UseButton", t, {0.5f, 1}, {-130, -56}, {220, 76}, say("dinos.ride"), 32, [selectRef] {
    if (selectRef) selectRef->UseSelectedDino();
  });
  shade->SetActive(false);
  return shade;
}

}  // namespace zv
