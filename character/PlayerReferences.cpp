#include "character/PlayerReferences.h"

#include <string>

#include "character/PlayerMovement.h"
#include "core/MainReferences.h"
#include "core/ScoreManager.h"
#include "multiplayer/race/InGameNetwork.h"
#include "multiplayer/race/MultiplayerUI.h"
#include "multiplayer/race/NetworkPlayer.h"
#include "platform/NetworkView.h"
#include "platform/RoomService.h"
#include "platform/World.h"
#include "world/LevelGeneratorN.h"

namespace zv {

void PlayerReferences::Awake() {
  if (!playerMovement) playerMovement = GetComponent<PlayerMovement>();
  if (!networkPlayer) networkPlayer = GetComponent<NetworkPlayer>();
  if (!rigid) rigid = GetComponent<Rigidbody2D>();
}

void PlayerReferences::Start() {
  World& w = world();
  auto* view = GetComponent<NetworkView>();
  if (view && !view->InstantiationData().empty())
    if (const int32_t* id = view->InstantiationData()[0].Get<int32_t>()) ThisID = *id;
  GameObject* refs = w.Find("References");
  MainReferences* hub = refs ? refs->GetComponent<MainReferences>() : nullptr;
  auto* rooms = w.GetSystem<RoomService>();
  bool offline = !rooms || rooms->OfflineMode();
  bool race = hub && hub->IG && hub->IG->IsMultiplayer;
  bool mine = !view || view->IsMine();

  if (mine) {
    for (auto& s : AllSprites)
      if (s) s->sortingLayerName = "MyPlayer";
    mr = hub;
    IsMine = true;
    if (hub) {
      if (!race && PlayerCanvas && PlayerCanvas->transform().childCount() > 0)
        PlayerCanvas->transform().GetChild(0)->gameObject().SetActive(false);
      hub->AnmPlayer = AnmPlayerCurrent;
      hub->AnmDino = AnmDinoCurrent;
      hub->LocalPlayer = &gameObject();
      hub->playerReferences = this;
      hub->rigid = rigid;
      if (hub->scoreManager) {
        hub->scoreManager->player = &gameObject();
        hub->scoreManager->SetEnabled(true);
      }
      if (hub->LevelGenerator) {
        if (offline || (rooms && rooms->IsMasterClient())) hub->LevelGenerator->StartGame();
        hub->LevelGenerator->player = &gameObject();
        hub->LevelGenerator->SetEnabled(true);
      }
      if (hub->CMCamera) {
        hub->CMCamera->SetFollow(&gameObject());
        hub->CMCamera->SetLookAt(&gameObject());
        hub->CMCamera->SetEnabled(true);
      }
      hub->StartZoomOut();
    }
  } else {
    for (auto& s : AllSprites)
      if (s) s->sortingLayerName = "Player" + std::to_string(ThisID);
  }
  mrTemp = hub;

  if (!race) {
    gameObject().SetName("Player");
    for (auto* t : {PlayerName.Get(), PlayerNameOutline.Get()})
      if (t) t->text = "Player";
  } else if (hub && ThisID >= 1) {
    if (hub->playerProfiles.size() < size_t(ThisID)) hub->playerProfiles.resize(size_t(ThisID));
    PlayerProfile& p = hub->playerProfiles[size_t(ThisID - 1)];
    p.ActorID = ThisID;
    p.Name = gameObject().name();
    p.Alive = true;
    p.playerReferences = this;
  }

  if (hub) {
    hub->AllPlayerReferences.push_back(this);
    hub->AllPlayerActorIDs.push_back(ThisID);
    if (ThisID >= 0 && ThisID < int(hub->AllPlayerObjectsByIDs.size()))
      hub->AllPlayerObjectsByIDs[size_t(ThisID)] = &gameObject();
    if (PlayerNameOutline && ThisID >= 1 && size_t(ThisID) <= hub->AllPlayerColors.size())
      PlayerNameOutline->color = hub->AllPlayerColors[size_t(ThisID - 1)];
    if (mine && !race) hub->TapToPlay();
  }
}

void PlayerReferences::OnCollisionEnter2D(const Contact2D& contact) {
  World& w = world();
  if (contact.rootObject && playerMovement &&
      contact.rootObject->layer() == Physics2D::Of(w).NameToLayer("Platforms"))
    playerMovement->IsOnIce = contact.rootObject->name().find("Iconic") != std::string::npos;

  if (!IsMine || AlreadyDiedByCactus || AllCollectableItems[kBubble].ItemActive) return;
  if (!contact.CompareTag("Cactus") || !playerMovement) return;
  MultiplayerUI* ui = mr ? mr->multiplayerUI.Get() : nullptr;
  if (ui && ui->CurrentItem == kBubble) {
    StartUseBubble();
    ui->ItemReset();
    return;
  }
  AlreadyDiedByCactus = true;
  playerMovement->DeathReason = 5;
  playerMovement->StartStopKill();
}

void PlayerReferences::SetAlpha(float a) {
  for (auto& s : AllSprites)
    if (s) s->color.a = a;
  for (auto* t : {PlayerName.Get(), PlayerNameOutline.Get()})
    if (t) t->color.a = a;
}

// The hub asks every frame while the distance holds; a fade under way is left to finish.
void PlayerReferences::StartGetTransparent() {
  if (MayChange && !IsRoutineRunning("GetTransparent")) StartRoutine("GetTransparent", GetTransparent());
}

void PlayerReferences::StartGetNonTransparent() {
  if (MayChange && !IsRoutineRunning("GetNonTransparent"))
    StartRoutine("GetNonTransparent", GetNonTransparent());
}

void PlayerReferences::StartGetTransparentDead(float DiedAtMeters) {
  StartRoutine("GetTransparentDead", GetTransparentDead(DiedAtMeters));
}

void PlayerReferences::StartUseBubble() { RestartRoutine("UseBubble", UseBubble()); }

void PlayerReferences::EndBubble() {
  StopRoutine("UseBubble");
  AllCollectableItems[kBubble].ItemActive = false;
}

Routine PlayerReferences::GetTransparent() {
  StopRoutine("GetNonTransparent");
  float a = 1;
  IsTransparent = true;
  while (a > 0.3f && MayChange) {
    a -= 0.02f;
    SetAlpha(a);
    co_await WaitForFixedUpdate();
  }
}

Routine PlayerReferences::GetNonTransparent() {
  StopRoutine("GetTransparent");
  float a = 0.3f;
  while (a < 1 && MayChange) {
    a = std::min(a + 0.02f, 1.f);
    SetAlpha(a);
    co_await WaitForFixedUpdate();
  }
  IsTransparent = false;
}

Routine PlayerReferences::GetTransparentDead(float DiedAtMeters) {
  DiedAtMetersLast = DiedAtMeters;
  if (DeadExecuted) co_return;
  StartRoutine("DisableIE", DisableIE());
  MainReferences* hub = mrTemp.Get();
  if (hub && ThisID >= 1 && size_t(ThisID) <= hub->playerProfiles.size()) {
    hub->playerProfiles[size_t(ThisID - 1)].Meters = DiedAtMeters;
    hub->playerProfiles[size_t(ThisID - 1)].Alive = false;
  }
  MayChange = false;
  float a = 1;
  while (a >= 0) {
    a -= 0.04f;
    SetAlpha(std::max(a, 0.f));
    co_await WaitForFixedUpdate();
  }
  Vector3 p = transform().position();
  transform().SetParent(nullptr);
  transform().SetPosition({DiedAtMeters, p.y, p.z});
  DeadExecuted = true;
}

Routine PlayerReferences::DisableIE() {
  co_await WaitForSecondsRealtime(0.55);
  gameObject().SetActive(false);
}

Routine PlayerReferences::UseBubble() {
  ++BubblesUsed;
  AllCollectableItems[kBubble].ItemActive = true;
  co_await WaitForSeconds(kBubbleSeconds);
  AllCollectableItems[kBubble].ItemActive = false;
}

}  // namespace zv
