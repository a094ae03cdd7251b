#include "scenes/menus/IncubatorPanel.h"

#include "core/DeviceKeys.h"
#include "economy/IncubatorManager.h"
#include "economy/SetEggsMenu.h"
#include "platform/KeyValueStore.h"
#include "platform/Render.h"
#include "scenes/menus/MenuUi.h"

namespace zv {

using namespace menu_ui;

namespace {

// A slot: its frame (a button that selects it), the egg picture and the metres under it.
DinoEggSlot* EggSlotView(World& w, Transform* parent, const std::string& name, Vector2 pos, float size, bool incubator,
                         int index, IncubatorManager* inc) {
  GameObject* frame = Node(w, name, parent, {0.5f, 0.5f}, pos, {size, size});
  frame->AddComponent<Image>(incubator ? Sprite::File("eggs/incubator.svg") : Sprite::File("ui/item_slot.svg"))->preserveAspect = true;
  auto* slot = frame->AddComponent<DinoEggSlot>();
  slot->isIncubatorSlot = incubator;
  slot->index = index;
  slot->eggImage = Picture(w, "Egg", &frame->transform(), {0.5f, 0.5f}, {0, incubator ? 4.f : -4.f},
                           {size * 0.42f, size * 0.56f}, "eggs/egg_grassland.svg");
  // Under a small slot the text keeps within the gap to the next one.
  Text* meters = Label(w, "Meters", &frame->transform(), {0.5f, 1}, {0, incubator ? 4.f : 12.f},
                       {incubator ? size + 40 : size + 6, 26}, "", incubator ? 24.f : 15.f);
  meters->enableAutoSizing = true;
  meters->fontSizeMin = 10;
  meters->fontSizeMax = incubator ? 24.f : 15.f;
  slot->meters = meters;
  Ref<IncubatorManager> ref = inc;
  Ref<DinoEggSlot> slotRef = slot;
  frame->AddComponent<Button>()->onClick.AddListener([ref, slotRef] {
    if (ref && slotRef) ref->SelectEggSlot(slotRef.Get());
  });
  return slot;
}

// The amber picture inside the open button's text. The menu of the first frame is built before
// the window's renderer exists, so the picture is named once the scene starts.
class AmberSpriteAsset : public Component {
 public:
  void Start() override {
    if (auto* render = world().GetSystem<RenderService>())
      render->RegisterSpriteAsset("Amber", {Sprite::File("ui/icon_amber.svg")});
  }
};

// A new player's first look at the incubator says where eggs come from, for as long as no slot
// holds one.
class EggHowTo : public Component {
 public:
  Ref<IncubatorManager> incubator;
  Ref<Text> text;

  void LateUpdate() override {
    if (!text || !incubator) return;
    bool anyEgg = incubator->IncubatorSlotStandard && incubator->IncubatorSlotStandard->dinoEgg;
    for (const auto& slot : incubator->EggSlots) anyEgg = anyEgg || (slot && slot->dinoEgg);
    text->SetEnabled(!anyEgg);
  }
};

bool DeviceHoldsOlderEggs(World& w) {
  for (int n = 0; n < keys::kEggSlots; ++n)
    if (w.store().GetInt(keys::Egg(n), keys::kEmptyEggSlot) >= 0) return true;
  return false;
}

// The older egg slots of earlier versions: four slots, the selected egg's metres and bar, and the
// buttons that take it to the incubator. Returns the dimmer that shows and hides it.
GameObject* BuildSetEggsWindow(World& w, Transform* root, const Say& say) {
  GameObject* win = Dialog(w, "SetEggsMenu", root, {700, 440}, say("incubator.older.title"));
  Transform* t = &win->transform();
  auto* menu = win->AddComponent<SetEggsMenu>();
  menu->StandardEggImage = Sprite::File("eggs/egg_grassland.svg");
  Ref<SetEggsMenu> ref = menu;
  for (int n = 0; n < keys::kEggSlots; ++n) {
    GameObject* frame = Node(w, "EggSlot" + std::to_string(n), t, {0.5f, 0.5f}, {-165.f + 110.f * float(n), -70}, {96, 96});
    auto* img = frame->AddComponent<Image>(Sprite::File("ui/item_slot.svg"));
    img->preserveAspect = true;
    menu->SlotFrames.push_back(img);
    menu->SlotImages.push_back(Picture(w, "Egg", &frame->transform(), {0.5f, 0.5f}, {0, 0}, {44, 58}, "eggs/egg_grassland.svg"));
    auto* slot = frame->AddComponent<EggSlot>();
    slot->menu = menu;
    slot->index = n;
    Ref<EggSlot> slotRef = slot;
    frame->AddComponent<Button>()->onClick.AddListener([slotRef] {
      if (slotRef) slotRef->Select();
    });
  }
  menu->MetersText = Label(w, "Meters", t, {0.5f, 0.5f}, {0, 10}, {400, 34}, "", 26);
  Image* track = Picture(w, "BarTrack", t, {0.5f, 0.5f}, {0, 46}, {420, 18}, "", false);
  track->color = Color::Rgb(0xd8, 0xcf, 0xb8);
  GameObject* fill = Node(w, "Bar", &track->transform(), {0, 0.5f}, {0, 0}, {420, 18}, {0, 0.5f});
  fill->AddComponent<Image>()->color = Color::Rgb(0x5c, 0xb8, 0x4c);
  menu->Bar = fill;
  Text* message = Label(w, "Message", t, {0.5f, 0.5f}, {0, 84}, {600, 30}, "", 20);
  message->wordWrapping = true;
  menu->MessageText = message;
  menu->OpenButton = &BigButton(w, "OpenButton", t, {0.5f, 1}, {-130, -56}, {220, 76}, "open", 30, [ref] {
    if (ref) ref->OpenEgg();
  })->gameObject();
  Button* now = BigButton(w, "OpenNowButton", t, {0.5f, 1}, {-130, -56}, {220, 76}, "open now", 26, [ref] {
    if (ref) ref->OpenNow();
  });
  menu->OpenNowButton = &now->gameObject();
  menu->PriceText = now->gameObject().GetComponentInChildren<Text>();
  GameObject* shade = &win->transform().parent()->gameObject();
  shade->SetActive(false);
  return shade;
}

}  // namespace

GameObject* BuildIncubatorWindow(World& w, Transform* root, const std::string& name, const std::string& title) {
  // While the scene is being built the manager made with it has not claimed its slot yet.
  Say say(w);
  IncubatorManager* inc = w.Instance<IncubatorManager>().Get();
  if (!inc)
    if (GameObject* o = w.Find("Incubator")) inc = o->GetComponent<IncubatorManager>();
  GameObject* win = Panel(w, name, root, {0.5f, 0.5f}, {250, 10}, {600, 420});
  Transform* t = &win->transform();
  Title(w, "Title", t, {0.5f, 0}, {0, 40}, {520, 60}, title, 40);
  win->AddComponent<AmberSpriteAsset>();
  if (!inc) return win;

  // The part that is open while the window shows; its enable and disable drive the manager.
  GameObject* panel = Node(w, "IncubatorPanel", t, {0.5f, 0.5f}, {0, 0}, {600, 420});
  Transform* p = &panel->transform();

  inc->IncubatorSlotStandard = EggSlotView(w, p, "StandardIncubator", {-170, -10}, 170, true, 0, inc);
  inc->standardIncubator = &inc->IncubatorSlotStandard->gameObject();
  inc->EggSlots.clear();
  for (int k = 0; k < 6; ++k) {
    const Vector2 at{60.f + 88.f * float(k % 3), -70.f + 100.f * float(k / 3)};
    inc->EggSlots.push_back(EggSlotView(w, p, "EggSlot" + std::to_string(k + 1), at, 80, false, k + 1, inc));
  }
  inc->eggName = Label(w, "EggName", p, {0.5f, 1}, {-170, -120}, {240, 30}, "", 24);
  Text* info = Label(w, "EggInfo", p, {0.5f, 1}, {-170, -82}, {250, 50}, "", 16);
  info->wordWrapping = true;
  inc->eggInfo = info;
  Text* howTo = Label(w, "HowToGetEggs", p, {0.5f, 1}, {-170, -66}, {228, 96}, say("incubator.howto"), 16);
  howTo->wordWrapping = true;
  auto* hint = panel->AddComponent<EggHowTo>();
  hint->incubator = inc;
  hint->text = howTo;

  Ref<IncubatorManager> ref = inc;
  inc->BreedEggButton = BigButton(w, "BreedEggButton", p, {0.5f, 1}, {60, -100}, {150, 64}, say("incubator.incubate"), 24, [ref] {
    if (ref) ref->OnClickBreed();
  });
  inc->TrashEggButton = BigButton(w, "TrashEggButton", p, {0.5f, 1}, {210, -100}, {130, 64}, say("incubator.trash"), 22, [ref] {
    if (ref) ref->OnClickTrashEgg();
  });
  inc->BreedEggButton->SetInteractable(false);
  inc->TrashEggButton->SetInteractable(false);
  Button* open = BigButton(w, "OpenEggButton", p, {0.5f, 1}, {135, -30}, {280, 64}, "open", 24, [ref] {
    if (ref) ref->openEggButtonAction();
  });
  inc->OpenEggButton = open;
  inc->OpenEggButtonText = open->gameObject().GetComponentInChildren<Text>();

  // Over everything: loading, offline, and the hatch result.
  GameObject* loading = Panel(w, "LoadingPanel", p, {0.5f, 0.5f}, {0, 0}, {600, 420});
  Label(w, "Text", &loading->transform(), {0.5f, 0.5f}, {0, 0}, {500, 60}, say("incubator.loading"), 30);
  inc->LoadingPanel = loading;
  GameObject* offline = Panel(w, "OfflinePanel", p, {0.5f, 0.5f}, {0, 0}, {600, 420});
  Label(w, "Text", &offline->transform(), {0.5f, 0.5f}, {0, 0}, {500, 60}, say("incubator.offline"), 30);
  offline->SetActive(false);
  inc->OfflinePanel = offline;

  GameObject* hatch = Panel(w, "HatchPanel", p, {0.5f, 0.5f}, {0, 0}, {600, 420});
  Transform* h = &hatch->transform();
  inc->infoTitle = Title(w, "InfoTitle", h, {0.5f, 0}, {0, 50}, {540, 60}, "", 36);
  Picture(w, "Burst", h, {0.5f, 0.5f}, {0, -10}, {200, 200}, "eggs/hatch_burst.svg");
  inc->gainImage = Picture(w, "GainImage", h, {0.5f, 0.5f}, {0, -10}, {100, 100}, "ui/star.svg");
  Text* gain = Label(w, "GainText", h, {0.5f, 1}, {0, -120}, {540, 50}, "", 24);
  gain->wordWrapping = true;
  inc->gainText = gain;
  BigButton(w, "CloseHatchPanel", h, {0.5f, 1}, {0, -50}, {200, 64}, say("incubator.great"), 26, [ref] {
    if (ref) ref->HideHatchPanel();
  });
  hatch->SetActive(false);
  inc->hatchPanel = hatch;
  inc->defaultGainImage = Sprite::File("ui/star.svg");
  inc->emeraldImage = Sprite::File("ui/icon_emerald.svg");
  inc->amberImage = Sprite::File("ui/icon_amber.svg");
  // A hatched dinosaur shows itself in the burst.
  inc->TrizeraImage = Sprite::File("characters/dino1_run_0.svg");
  inc->BrachioImage = Sprite::File("characters/dino2_run_0.svg");
  inc->EuploImage = Sprite::File("characters/dino3_run_0.svg");
  inc->ParaImage = Sprite::File("characters/dino4_run_0.svg");

  // Opening early without the amber: say so instead of a button that does nothing.
  GameObject* noAmber = Dialog(w, "IncubatorNotEnoughAmber", root, {700, 300}, say("incubator.noamber"));
  Text* why = Label(w, "Text", &noAmber->transform(), {0.5f, 0.5f}, {0, -10}, {480, 80},
                    say("incubator.noamber.body"), 24);
  why->wordWrapping = true;
  Ref<GameObject> noAmberShade = &noAmber->transform().parent()->gameObject();
  noAmberShade->SetActive(false);
  // The manager outlives the scene: only the dialog of the latest menu listens.
  inc->noMoneyEvent.RemoveAllListeners();
  inc->noMoneyEvent.AddListener([noAmberShade] {
    if (noAmberShade) noAmberShade->SetActive(true);
  });

  // Eggs that earlier versions kept on the device: a way to them while there are any.
  if (DeviceHoldsOlderEggs(w)) {
    Ref<GameObject> older = BuildSetEggsWindow(w, root, say);
    BigButton(w, "OlderEggsButton", t, {0, 0}, {90, 40}, {150, 48}, say("incubator.older"), 20, [older] {
      if (older) older->SetActive(true);
    });
  }

  panel->AddComponent<IncubatorPanelHook>();
  return win;
}

}  // namespace zv
