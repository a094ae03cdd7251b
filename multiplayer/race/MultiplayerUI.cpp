#include "multiplayer/race/MultiplayerUI.h"

#include <algorithm>
#include <cmath>

#include "character/PlayerReferences.h"
#include "core/MainReferences.h"
#include "frontend/AudioManager.h"
#include "frontend/LoadingManager.h"
#include "multiplayer/race/InGameNetwork.h"
#include "platform/Input.h"
#include "platform/NetworkView.h"
#include "platform/World.h"

namespace zv {

namespace {
constexpr const char* kItemArt[MultiplayerUI::kItemCount] = {
    "pickups/item_carrot.svg",   "pickups/item_balloons.svg", "pickups/item_umbrella.svg",
    "pickups/item_double_jump.svg", "pickups/item_lightning.svg", "pickups/item_impulse.svg",
    "pickups/item_invert.svg",   "pickups/item_emeralds.svg", "pickups/item_bubble.svg"};
}  // namespace

void MultiplayerUI::Awake() {
  texts_ = MatchTexts(world());
  if (auto& lm = world().Instance<LoadingManager>()) IsMultiplayer = lm->IsMultiplayer;
  auto* view = GetComponent<NetworkView>();
  if (!view) return;
  view->RegisterRpc(this, "GameOver", [this](const RoomValue::Array& args, const RpcInfo& info) {
    const float* meters = args.size() == 2 ? args[0].Get<float>() : nullptr;
    const int32_t* id = args.size() == 2 ? args[1].Get<int32_t>() : nullptr;
    if (meters && id) GameOver(*meters, *id, info.sender);
  });
  view->RegisterRpc(this, "GameOverDiedBefore",
                    [this](const RoomValue::Array&, const RpcInfo& info) { GameOverDiedBefore(info.sender); });
  view->RegisterRpc(this, "StartNextGame", [this](const RoomValue::Array& args, const RpcInfo& info) {
    const double* t = args.size() == 2 ? args[0].Get<double>() : nullptr;
    const bool* active = args.size() == 2 ? args[1].Get<bool>() : nullptr;
    if (t && active) StartNextGame(*t, *active, info.sender);
  });
}

void MultiplayerUI::Start() {
  FillRoulette();
  // The place and the progress bar come with the race's start.
  if (ProgressBar) ProgressBar->SetActive(false);
  if (PlaceText) PlaceText->gameObject().SetActive(false);
  if (!IsMultiplayer) return;
  // A race starts on the agreed time, never on a tap: its start screen is never shown. The bank
  // and the amber belong to the menus and the runs alone; a race shows neither, also while waiting.
  if (MainReferences* hub = Hub()) {
    for (GameObject* o : {hub->TapToPlayPanel.Get(), hub->TapToPlayText.Get(), hub->MenuAmberParentObject.Get()})
      if (o) o->SetActive(false);
    for (Text* t : {hub->emeraldTotalText.Get(), hub->emeraldTotalTextOutline.Get()})
      if (t) t->gameObject().SetActive(false);
    if (GameObject* hint = hub->Slidetext.Get(); hint && hint->transform().parent())
      hints_ = &hint->transform().parent()->gameObject();
  }
  ShowRunHints();
}

void MultiplayerUI::ShowRunHints() {
  // How to run and jump is told to racers about to run: not over the wait for the others, nor to
  // a spectator, who does not run.
  InGameNetwork* ig = Net();
  const bool waiting = ig && ig->WaitForPlayers && ig->WaitForPlayers->activeSelf();
  const bool show = !waiting && !IsSpectator();
  if (hints_ && hints_->activeSelf() != show) hints_->SetActive(show);
}

void MultiplayerUI::InstantiateTextMessage(std::string Message) {
  world().log().Info(Message);
  Messages.push_back(Message);
  if (!MessageContainer || !world().HasTemplate("TextMessage")) return;
  GameObject* m = world().Instantiate("TextMessage", {}, 0);
  if (!m) return;
  const int shown = int(MessageContainer->transform().children().size());
  m->transform().SetParent(&MessageContainer->transform(), false);
  // Newer messages stack under the older ones.
  if (auto* rt = m->GetComponent<RectTransform>()) rt->anchoredPosition.y = 46.f * float(shown);
  for (Text* t : m->GetComponentsInChildren<Text>(true)) t->text = Message;
  world().Destroy(m, float(kMessageSeconds));
}

void MultiplayerUI::ClearMessages() {
  if (!MessageContainer) return;
  const std::vector<Transform*> shown = MessageContainer->transform().children();
  for (Transform* child : shown) world().Destroy(&child->gameObject());
}

bool MultiplayerUI::LocalRunOn() const {
  GameObject* refs = world().Find("References");
  MainReferences* hub = refs ? refs->GetComponent<MainReferences>() : nullptr;
  return hub && hub->GameStarted && hub->LocalPlayer;
}

void MultiplayerUI::Update() {
  if (Input::Of(world()).GetKeyDown(KeyCode::LeftShift) && LocalRunOn()) UseItem();
  if (!IsMultiplayer) {
    RefreshDisplay();
    return;
  }
  ShowRunHints();
  const bool spectator = IsSpectator();
  // 1. A spectator always has the result panel and sees the followed player's distance.
  if (spectator) {
    if (EndScreen && !EndScreen->activeSelf()) EndScreen->SetActive(true);
    if (GameObject* f = Followed()) {
      const std::string d = std::to_string(static_cast<int>(f->transform().position().x / 0.4f)) + "m";
      for (Text* t : {DistanceText.Get(), DistanceTextOutline.Get()})
        if (t) t->text = d;
    }
    if (SpectatorBar && !SpectatorBar->activeSelf()) SpectatorBar->SetActive(true);
    if (SpectatorText)
      if (GameObject* f = Followed()) SpectatorText->text = texts_("race.watching") + f->name();
    SpectatorControls();
  }
  if (DistanceBox) {
    const bool show = !(EndScreen && EndScreen->activeSelf() && EndScreenMaximized);
    if (DistanceBox->activeSelf() != show && (spectator || dead)) DistanceBox->SetActive(show);
  }
  // 2. The followed player's item, else the own roulette.
  if (spectator || dead)
    FollowedRoulette();
  else
    RefreshDisplay();
  // 3. The last seconds before the lobby change nothing more; the rows still show who left.
  if (ReturnRunning && countdownToReplay < 7) {
    if (dead || spectator || showingScore) FillRows();
    return;
  }
  RaceFrame();
}

void MultiplayerUI::LateUpdate() {
  // After every character has moved: racers side by side keep their names readable.
  if (IsMultiplayer) KeepNamePlatesApart();
}

void MultiplayerUI::RefreshDisplay() {
  const int shown = rotating ? RouletteShown : CurrentItem;
  const bool visible = shown >= 0 && shown < kItemCount && !GameEnded && !LocalPlayerDied;
  if (RouletteDisplay && RouletteDisplay->activeSelf() != visible) RouletteDisplay->SetActive(visible);
  if (visible && RouletteImage) RouletteImage->sprite = AllItems[size_t(shown)];

  const bool use = ShowUseButton && CurrentItem >= 0 && !rotating && visible && world().time().timeScale > 0;
  if (UseButton && UseButton->activeSelf() != use) UseButton->SetActive(use);
  if (use && UseButtonImage) UseButtonImage->sprite = AllItems[size_t(CurrentItem)];
}

void MultiplayerUI::FillRoulette() {
  // The race has no bubble; a run alone has neither lightning nor invert.
  ItemRemoved.fill(false);
  ItemRemoved[8] = true;
  if (!IsMultiplayer) ItemRemoved[4] = ItemRemoved[6] = true;
}

int MultiplayerUI::NextItem(int at) const {
  for (int i = 0; i < kItemCount; ++i) {
    at = (at + 1) % kItemCount;
    if (!ItemRemoved[size_t(at)]) return at;
  }
  return at;
}

void MultiplayerUI::ItemReset() {
  CurrentItem = -1;
  AlreadyPicking = false;
  rotating = false;
  RouletteShown = -1;
  StopRoutine("Roulette");  // a roulette still turning is dropped with the item
}

int MultiplayerUI::RandomItemFound() {
  if (AlreadyPicking) return -1;
  FillRoulette();
  int start = world().random().Range(0, kItemCount - 1);
  // The leader draws the emeralds more often: a third of the time the start is fixed at 3.
  if (IsMultiplayer && LocalIndex() >= 0) {
    SortedProfiles = SortProfiles();
    if (RankOf(LocalIndex()) == 0 && world().random().Range(0, 2) == 0) start = 3;
  }
  AlreadyPicking = true;
  StartRoutine("Roulette", Roulette(start));
  return start;
}

void MultiplayerUI::DistantItemFound(int PlayerID, uint8_t StartID) {
  if (PlayerID < 1 || size_t(PlayerID) > IsItemActiveOnPlayer.size() || StartID >= kItemCount) return;
  FillRoulette();
  MainReferences* hub = Hub();
  GameObject* followed = Followed();
  if (hub && followed && size_t(PlayerID) <= hub->playerProfiles.size()) {
    const PlayerProfile& p = hub->playerProfiles[size_t(PlayerID - 1)];
    if (p.playerReferences && &p.playerReferences->gameObject() == followed)
      if (AudioManager* am = hub->FindAudioManager()) {
        am->Play("popSound");
        am->Play("itemrouletteSound");
      }
  }
  StartRoutine(Replay(PlayerID, StartID));
}

Routine MultiplayerUI::Roulette(int start) {
  rotating = true;
  int at = start;
  if (!IsMultiplayer)
    while (ItemRemoved[size_t(at)]) at = world().random().Range(0, kItemCount - 1);
  RouletteShown = at;
  co_await WaitForSecondsRealtime(kRouletteStepSeconds);
  for (int i = 0; i < kRouletteSteps; ++i) {
    at = NextItem(at);
    RouletteShown = at;
    co_await WaitForSecondsRealtime(kRouletteStepSeconds);
    if (at == TestItemID && world().random().Range(0, 1) == 0) break;
  }
  rotating = false;
  CurrentItem = at;
}

Routine MultiplayerUI::Replay(int PlayerID, int start) {
  int& shown = IsItemActiveOnPlayer[size_t(PlayerID - 1)];
  int at = start;
  shown = at;
  co_await WaitForSecondsRealtime(kRouletteStepSeconds);
  for (int i = 0; i < kRouletteSteps; ++i) {
    at = NextItem(at);
    shown = at;
    co_await WaitForSecondsRealtime(kRouletteStepSeconds);
  }
}

void MultiplayerUI::UseItem() {
  if (CurrentItem < 0 || GameEnded) return;
  const int item = CurrentItem;
  ItemReset();
  if (OnUseItem) OnUseItem(item);
  RefreshDisplay();
}

void BuildItemHud(World& w, MultiplayerUI& ui, Transform* canvas) {
  auto node = [&](const char* name, Transform* parent, Vector2 anchor, Vector2 pos, Vector2 size) {
    GameObject* o = w.CreateObject(name, parent);
    o->AddComponent<RectTransform>()->Place(anchor, pos, size);
    return o;
  };
  auto picture = [](GameObject& o, Sprite s) {
    auto* img = o.AddComponent<Image>(std::move(s));
    img->preserveAspect = true;
    img->raycastTarget = false;
    return img;
  };
  for (int i = 0; i < MultiplayerUI::kItemCount; ++i) ui.AllItems[size_t(i)] = Sprite::File(kItemArt[i]);

  // The held-item slot, left of the pause button.
  GameObject* slot = node("ItemRoulette", canvas, {1, 0}, {-150, 62}, {96, 96});
  picture(*slot, Sprite::File("ui/item_slot.svg"));
  GameObject* icon = node("Item", &slot->transform(), {0.5f, 0.5f}, {0, 0}, {68, 68});
  ui.RouletteDisplay = slot;
  ui.RouletteImage = picture(*icon, Sprite{});
  slot->SetActive(false);

  // Phones: a use button left of the jump button, showing the item it uses.
  ui.ShowUseButton = Input::Of(w).mobileControls() || w.app().IsMobile();
  GameObject* use = node("UseItemButton", canvas, {1, 1}, {-320, -110}, {120, 120});
  auto* frame = use->AddComponent<Image>(Sprite::File("ui/item_slot.svg"));
  frame->preserveAspect = true;
  GameObject* useIcon = node("Item", &use->transform(), {0.5f, 0.5f}, {0, 0}, {84, 84});
  ui.UseButtonImage = picture(*useIcon, Sprite{});
  Ref<MultiplayerUI> uiRef = &ui;
  auto* useButton = use->AddComponent<Button>();
  useButton->navigation = Selectable::Navigation::None;  // played with its key, not navigated to
  useButton->onClick.AddListener([uiRef] {
    if (MultiplayerUI* u = uiRef.Get()) u->UseItem();
  });
  ui.UseButton = use;
  use->SetActive(false);
}

}  // namespace zv
