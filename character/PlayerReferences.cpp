/*
 * Runs the character apart from its steering: it builds the looks from the creation data, links
 * the own character to the hub, carries out the items and leaves the death marker. Awake fills the
 * links, Start identifies the character, and Update does the race bookkeeping and item physics. A
 * timed item enters through StartHeldItem, a pick-up or a remote UseItem; its routine sets
 * ItemActive, waits, and undoes the effects through an Apply method. Those flags are the shared
 * state that decides gravity, arm, weapon and camera zoom. Start sets mr for the own character
 * alone and mrTemp for remote copies too.
 */
#include "character/PlayerReferences.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "character/ItemTuning.h"
#include "character/PlayerMovement.h"
#include "character/impulse.h"
#include "core/DeviceKeys.h"
#include "core/MainReferences.h"
#include "core/ScoreManager.h"
#include "economy/OutfitAnchor.h"
#include "frontend/AudioManager.h"
#include "multiplayer/NetworkMessages.h"
#include "multiplayer/race/InGameNetwork.h"
#include "multiplayer/race/MultiplayerUI.h"
#include "multiplayer/race/NetworkPlayer.h"
#include "multiplayer/race/SetStatusImage.h"
#include "platform/NetworkView.h"
#include "platform/RoomService.h"
#include "platform/World.h"
#include "world/LevelGeneratorN.h"

namespace zv {


// ------------------------------------------------------------------ moments

void PlayerReferences::Awake() {
  // Links already set are kept; only empty ones are looked up on this object.
  if (!playerMovement) playerMovement = GetComponent<PlayerMovement>();
  if (!networkPlayer) networkPlayer = GetComponent<NetworkPlayer>();
  if (!rigid) rigid = GetComponent<Rigidbody2D>();
  view_ = GetComponent<NetworkView>();
  const ItemTable& tuning = ItemTuning::Shared();
  for (size_t i = 0; i < AllCollectableItems.size(); ++i) {
    // The whole entry is overwritten by the shared tuning, so the running flag is saved first and
    // put back afterwards.
    const bool active = AllCollectableItems[i].ItemActive;
    AllCollectableItems[i] = tuning[i];
    AllCollectableItems[i].ItemActive = active;
  }
  if (view_) {
    // The remote entry points. The arguments are parsed first and the call is ignored when that
    // yields nothing, so the handlers below never see half-read values.
    view_->RegisterRpc(this, "UseItem", [this](const RoomValue::Array& args, const RpcInfo&) {
      if (auto m = net::UseItem::FromArgs(args)) UseItem(m->itemCode);
    });
    view_->RegisterRpc(this, "UseItemWithPowerFactor", [this](const RoomValue::Array& args, const RpcInfo&) {
      if (auto m = net::UseItemWithPowerFactor::FromArgs(args)) UseItemWithPowerFactor(m->itemCode, m->amount);
    });
    view_->RegisterRpc(this, "UseImpulseRPC", [this](const RoomValue::Array& args, const RpcInfo&) {
      if (auto m = net::UseImpulseRPC::FromArgs(args)) UseImpulseRPC(m->time, m->localPosition);
    });
  }
  UpdateReferneces();
}

void PlayerReferences::Start() {
  World& w = world();
  int dino = 1;
  if (view_ && !view_->InstantiationData().empty()) {
    // Layout of the creation data: element 0 is the int32 player number, 1 to 3 are the skin bytes
    // for rider head, dino head and weapon, 4 is the dino byte. A short array or an element of
    // another type leaves the default in place, for example dino 1.
    const auto& data = view_->InstantiationData();
    if (const int32_t* id = data[0].Get<int32_t>()) ThisID = *id;
    for (size_t i = 0; i < 3 && i + 1 < data.size(); ++i)
      if (const uint8_t* b = data[i + 1].Get<uint8_t>()) skins_[i] = *b;
    if (data.size() > 4)
      if (const uint8_t* d = data[4].Get<uint8_t>()) dino = *d;
  }
  creationDino_ = dino;
  // Detached so that the light no longer moves rigidly with the character; Update lets it trail
  // behind instead.
  if (Vignette) Vignette->transform().SetParent(nullptr);

  GameObject* refs = w.Find("References");
  MainReferences* hub = refs ? refs->GetComponent<MainReferences>() : nullptr;
  auto* rooms = w.GetSystem<RoomService>();
  const bool offline = !rooms || rooms->OfflineMode();
  const bool race = hub && hub->IG && hub->IG->IsMultiplayer;
  // A character without a network view counts as the own one, which lets the code work with no
  // room at all.
  const bool mine = !view_ || view_->IsMine();

  if (mine) {
    for (auto& s : AllSprites)
      if (s) s->sortingLayerName = "MyPlayer";
    // From here on a set mr doubles as the test for the own character: SetJumpSpeed,
    // RefreshOutfit, the status images and the camera zoom do nothing while it is empty.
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
        // Only an offline run or the master client starts the generator here; any other client
        // still hands it the player and enables it.
        if (offline || (rooms && rooms->IsMasterClient())) hub->LevelGenerator->StartGame();
        hub->LevelGenerator->player = &gameObject();
        hub->LevelGenerator->SetEnabled(true);
      }
      if (hub->scoreManager) hub->scoreManager->player = &gameObject();
      if (hub->CMCamera) {
        hub->CMCamera->SetFollow(&gameObject());
        hub->CMCamera->SetLookAt(&gameObject());
        hub->CMCamera->SetEnabled(true);
      }
      // The stored choice is one lower than the index into AllDinos, so a stored 0 equips entry 1.
      // ActivateSkin further down equips the dino from the creation data over it.
      EquipDino(w.store().GetInt(keys::LastDinoID, keys::kStarterDino) + 1);
      RefreshOutfit();
      hub->StartZoomOut();
      if (MultiplayerUI* ui = hub->multiplayerUI.Get()) {
        ui->IsMultiplayer = race;
        // The callback is stored in the UI and can be called much later, so it keeps a Ref and
        // tests it on each use instead of capturing a bare this.
        Ref<PlayerReferences> self = this;
        ui->OnUseItem = [self](int item) {
          if (PlayerReferences* p = self.Get()) p->StartHeldItem(item);
        };
      }
    }
  } else {
    for (auto& s : AllSprites)
      if (s) s->sortingLayerName = "Player" + std::to_string(ThisID);
    // Only the own character carries the soft light.
    if (Vignette) Vignette->SetEnabled(false);
  }
  mrTemp = hub;

  if (race) {
    // Before the race starts a mirrored character is turned to the right. The flag and the sign of
    // the x scale have to change together, as the thrown bomb takes its direction from the flag
    // and the name plate from the scale.
    if (hub && hub->IG && !hub->IG->GameStarted && transform().localScale().x < 0 && playerMovement) {
      playerMovement->m_FacingRight = !playerMovement->m_FacingRight;
      Vector3 s = transform().localScale();
      transform().SetLocalScale({-s.x, s.y, s.z});
    }
    std::string nick;
    // The name comes from the player whose actor number owns this view. When nobody matches, the
    // object keeps its name and the profile below takes that one.
    if (rooms && view_)
      for (const auto& p : rooms->PlayerList())
        if (p.actorNumber == view_->OwnerActorNr()) nick = p.nickName;
    if (!nick.empty()) {
      gameObject().SetName(nick);
      for (auto* t : {PlayerName.Get(), PlayerNameOutline.Get()})
        if (t) t->text = nick;
    }
  } else {
    if (PlayerName) PlayerName->gameObject().SetActive(false);
    gameObject().SetName("Player");
    for (auto* t : {PlayerName.Get(), PlayerNameOutline.Get()})
      if (t) t->text = "Player";
  }

  // Player numbers start at 1, so profiles and colours sit at ThisID - 1: player 3 uses entry 2.
  // AllPlayerObjectsByIDs is the exception and is indexed by ThisID itself.
  if (race && hub && ThisID >= 1) {
    // Players can start in any order, so the list grows to fit: player 4 arriving first makes four
    // entries. The reference is taken after the resize because growing a vector can move its
    // elements.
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
  }
  // This copy has to come before ActivateSkin, which looks the skins up in ThisOutfits and leaves
  // a sprite alone when the index lies past its end.
  if (hub) {
    ThisOutfits.clear();
    for (const OutfitImages& o : hub->ThisOutfits) ThisOutfits.push_back({o.Image, o.RealSpriteRotation});
  }
  ActivateSkin(skins_[0], skins_[1], skins_[2]);
  // The creation data carries no weapon skin; the own character puts it back on from the keys.
  if (mine) RefreshOutfit();
  if (hub && mine && !race) hub->TapToPlay();

  if (PlayerCanvas) {
    // The plate's height depends on the dino. The offset is added to the fixed NamePlateBaseY and
    // not to the current height, so dino 0 sits 0.1 below the base and dino 4 sits 0.053 above it.
    // Other numbers keep the height they have.
    static constexpr float kPlateOffset[5] = {-0.1f, -0.018f, -0.018f, 0.018f, 0.053f};
    if (dino >= 0 && dino <= 4) {
      Vector3 p = PlayerCanvas->transform().localPosition();
      PlayerCanvas->transform().SetLocalPosition({p.x, NamePlateBaseY + kPlateOffset[dino], p.z});
    }
  }
}

void PlayerReferences::Update() {
  World& w = world();
  const Vector3 pos = transform().position();
  if (Vignette) {
    const Vector3 v = Vignette->transform().position();
    // The light covers a share of the remaining distance each frame: at 0.02 s that is 0.046, or
    // 4.6 percent. The clamp matters for a frame longer than about 0.43 s, where the share would
    // pass 1 and the light would overshoot. Its z stays as it was.
    const float k = std::clamp(static_cast<float>(w.time().deltaTime) * 2.3f, 0.f, 1.f);
    Vignette->transform().SetPosition({v.x + (pos.x - v.x) * k, v.y + (pos.y - v.y) * k, v.z});
  }
  MultiplayerUI* ui = UI();
  // A bubble still held, not yet running, is spent by itself when the own character falls below
  // -3.9. That is just above the height of -4 at which ItemPhysics starts lifting a running
  // bubble. ItemReset follows so that the same item is not used again next frame.
  if (IsMine && pos.y < -3.9f && ui && ui->CurrentItem == kBubble) {
    StartUseBubble();
    ui->ItemReset();
  }
  const bool grounded = playerMovement && playerMovement->m_Grounded;
  if (grounded) LastGroundedPos = {pos.x, pos.y};
  RaceFrame(Race());
  // The current dino's colliders are switched on again every frame, so code that turns them off
  // elsewhere has its effect undone at the next Update.
  if (CurrentDinoID >= 0) {
    if (size_t(CurrentDinoID) < AllNormalCollider.size() && AllNormalCollider[size_t(CurrentDinoID)])
      AllNormalCollider[size_t(CurrentDinoID)]->SetEnabled(true);
    if (size_t(CurrentDinoID) < AllTriggerCollider.size() && AllTriggerCollider[size_t(CurrentDinoID)])
      AllTriggerCollider[size_t(CurrentDinoID)]->SetEnabled(true);
  }
  TurnNamePlate();
  ItemPhysics();
}

void PlayerReferences::TurnNamePlate() {
  if (!PlayerCanvas) return;
  // Only the sign changes: the template scales the plate's canvas down to world units.
  Transform& plate = PlayerCanvas->transform();
  // The size is taken without its sign and the sign is set from the character's direction. Under a
  // mirrored parent a negative x cancels the mirroring, so the name stays readable.
  const Vector3 s = plate.localScale();
  const float x = std::fabs(s.x);
  plate.SetLocalScale({transform().localScale().x > 0 ? x : -x, s.y, s.z});
}

void PlayerReferences::RaceFrame(bool race) {
  if (!race) return;
  MainReferences* hub = mrTemp.Get();
  RoomService* rooms = world().GetSystem<RoomService>();
  if (NoConnection && networkPlayer) {
    const bool started = hub && hub->IG && hub->IG->GameStarted;
    // A remote character counts as silent after more than 0.9 s without movement data, but only
    // while this client's own round trip is below 200; with a slow connection here the silence
    // says little about the other player.
    const bool silent = !IsMine && rooms && ServerTime() - networkPlayer->LastMovementReceived > 0.9 &&
                        rooms->RoundTripTime() < 200;
    const bool show =
        started && (networkPlayer->PingR > 150 || networkPlayer->ResentCommands > 0 || silent);
    if (NoConnection->activeSelf() != show) NoConnection->SetActive(show);
  }
  // The distance stops counting once a death has been announced, because GetTransparentDead then
  // sets DiedAtMetersLast and writes the final value itself.
  if (DiedAtMetersLast < 0 && hub && ThisID >= 1 && size_t(ThisID) <= hub->playerProfiles.size()) {
    PlayerProfile& p = hub->playerProfiles[size_t(ThisID - 1)];
    // Meters only rises here and never goes below 0, so running back does not cost distance.
    p.Meters = std::max({p.Meters, transform().position().x, 0.f});
    // The marker height needs a spot on the ground. A jump from 10 to 14 raises Meters to 14 in
    // the air, but posx stays at 10; the position is saved on the first grounded frame, and posx
    // then becomes 14. Standing still or walking back saves nothing new.
    if (posx < p.Meters && playerMovement && playerMovement->m_Grounded) {
      LastPositionOnHighscoreWhenGrounded = transform().position();
      posx = p.Meters;
    }
  }
}

void PlayerReferences::OnCollisionEnter2D(const Contact2D& contact) {
  World& w = world();
  // Only contact with the Platforms layer changes the ice state, so touching a cactus on an icy
  // platform leaves it as it is.
  if (contact.rootObject && playerMovement &&
      contact.rootObject->layer() == Physics2D::Of(w).NameToLayer("Platforms"))
    playerMovement->IsOnIce = contact.rootObject->name().find("Iconic") != std::string::npos;

  // Each client judges only its own character's cactus contacts. A running bubble protects, and
  // the latch keeps further contacts from reporting the death again.
  if (!IsMine || AlreadyDiedByCactus || IsItemOn(kBubble)) return;
  if (!contact.CompareTag("Cactus") || !playerMovement) return;
  MultiplayerUI* ui = UI();
  // A held bubble is used up in place of the death, and the latch stays unset so that a later
  // cactus still counts.
  if (ui && ui->CurrentItem == kBubble) {
    StartUseBubble();
    ui->ItemReset();
    return;
  }
  AlreadyDiedByCactus = true;
  playerMovement->StartStopKill(PlayerMovement::kCactus);
}

void PlayerReferences::OnTriggerEnter2D(const Contact2D& contact) {
  if (!contact.gameObject) return;
  if (contact.CompareTag("Balloons")) {
    // Restarting gives a second pick-up the full duration again, where two routines side by side
    // would let the older one end the item early.
    RestartRoutine("UseBalloons", UseBalloons());
    world().Destroy(contact.gameObject);
  } else if (contact.CompareTag("Umbrella")) {
    RestartRoutine("UseUmbrella", UseUmbrella());
    world().Destroy(contact.gameObject);
  }
}

void PlayerReferences::OnDestroy() {
  MainReferences* hub = mrTemp.Get();
  // A player who leaves a race before his death was handled still leaves his marker; not when
  // the whole scene goes.
  if (DeadExecuted || !hub || hub->gameObject().IsDestroying() || !Race()) return;
  if (ThisID < 1 || size_t(ThisID) > hub->playerProfiles.size()) return;
  const float meters = hub->playerProfiles[size_t(ThisID - 1)].Meters;
  // The marker stands at the best distance in the race, at the height of the last grounded
  // progress. It keeps a smaller distance from other markers, radius 3 and step 1, than the 5 and
  // 2 of an ordinary death.
  PlaceDeathMarker({DeathMarkX + meters, LastPositionOnHighscoreWhenGrounded.y, 0}, 3, 1);
  MarkProfileDead();
  MayChange = false;
  transform().SetParent(nullptr);
  DeadExecuted = true;
}

// ------------------------------------------------------------------ appearance

void PlayerReferences::UpdateReferneces() {
  // Rebuilds the current links from what is active, so it has to run after each switch of the
  // dino. Only the dino links are cleared first; the rider links keep their old values when no
  // active rider is found.
  CurrentDinoID = -1;
  CurrentDino = nullptr;
  CurrentDinoHeadItem = nullptr;
  for (size_t i = 0; i < AllDinos.size(); ++i) {
    GameObject* d = AllDinos[i].Get();
    // With several dinos active the last one becomes the current one. The colliders of inactive or
    // missing dinos are switched off in the same pass.
    const bool on = d && d->activeSelf();
    if (on) {
      CurrentDinoID = int(i);
      CurrentDino = d;
      CurrentDinoHeadItem = i < AllDinoHeadItemSprites.size() ? AllDinoHeadItemSprites[i] : Ref<SpriteRenderer>();
      AnmDinoCurrent = d->GetComponent<Animator>();
    }
    if (i < AllNormalCollider.size() && AllNormalCollider[i]) AllNormalCollider[i]->SetEnabled(on);
    if (i < AllTriggerCollider.size() && AllTriggerCollider[i]) AllTriggerCollider[i]->SetEnabled(on);
  }
  for (size_t j = 0; j < AllPlayers.size(); ++j) {
    for (size_t k = 0; k < AllPlayers[j].size(); ++k) {
      GameObject* r = AllPlayers[j][k].Get();
      // The test covers the parents too: a rider whose own flag is on but whose parent is inactive
      // is passed over. In each group the first active rider counts.
      if (!r || !r->activeInHierarchy()) continue;
      CurrentPlayerID = int(k);
      CurrentPlayer = r;
      AnmPlayerCurrent = r->GetComponent<Animator>();
      if (j < playerHeadItemGroups.size() && k < playerHeadItemGroups[j].size())
        CurrentPlayerHeadItem = playerHeadItemGroups[j][k];
      if (j < playerWeaponItemGroups.size() && k < playerWeaponItemGroups[j].size())
        CurrentPlayerWeapon = playerWeaponItemGroups[j][k];
      break;
    }
  }
  if (MainReferences* hub = mr.Get()) {
    hub->AnmPlayer = AnmPlayerCurrent;
    hub->AnmDino = AnmDinoCurrent;
  }
}

void PlayerReferences::SetDino(int ID) {
  world().log().Info("SetID: " + std::to_string(ID));
  for (size_t i = 0; i < AllDinos.size(); ++i)
    if (AllDinos[i]) AllDinos[i]->SetActive(int(i) == ID);
  UpdateReferneces();
}

void PlayerReferences::EquipDino(int ID) {
  // -1 means no dino and changes nothing. Any other number without an entry in AllDinos switches
  // them all off.
  if (ID == -1) return;
  // The set-up equips twice (the stored choice, then the creation data's with the skins); only a
  // real change after the first equip pops.
  const bool change = GameLoadedDino && ID != CurrentDinoID;
  SetDino(ID);
  if (change) PlaySound("popSound");
  GameLoadedDino = true;
  if (IsMine) RefreshOutfit();
}

void PlayerReferences::RefreshOutfit() {
  // Only the character registered in the hub as its own may ask for this, so a remote copy cannot
  // trigger a refresh of the local player's outfit.
  if (MainReferences* hub = mr.Get(); hub && hub->playerReferences.Get() == this) hub->RefreshOutfit();
}

void PlayerReferences::ActivateSkin(uint8_t CaveHead, uint8_t DinoHead, uint8_t CaveWeapon) {
  // The dino is equipped first because that decides which head and weapon renderers the skins are
  // applied to.
  EquipDino(creationDino_);
  auto apply = [&](SpriteRenderer* r, uint8_t skin) {
    // The marker value kNoSkin and any number past the outfit list leave the renderer's sprite and
    // rotation untouched.
    if (!r || skin == kNoSkin || skin >= ThisOutfits.size()) return;
    r->sprite = ThisOutfits[skin].image;
    r->transform().SetLocalEulerZ(ThisOutfits[skin].RealSpriteRotation);
  };
  apply(CurrentPlayerHeadItem.Get(), CaveHead);
  apply(CurrentDinoHeadItem.Get(), DinoHead);
  apply(CurrentPlayerWeapon.Get(), CaveWeapon);
  if (SpriteRenderer* weapon = CurrentPlayerWeapon.Get()) {
    weapon->SetEnabled(true);
    // Children hung on the weapon by an earlier outfit are removed, or they would stay visible on
    // top of the new sprite.
    DestroyItemChildren(world(), weapon->transform());
  }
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

Routine PlayerReferences::GetTransparent() {
  // The opposite fade is stopped first, since two running fades would overwrite each other's alpha
  // at every step.
  StopRoutine("GetNonTransparent");
  float a = 1;
  IsTransparent = true;
  // From 1 down to 0.3 in steps of 0.02 takes about 35 physics steps. A death clears MayChange,
  // which ends the loop and leaves the alpha to the death fade.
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

Vector3 PlayerReferences::PlaceMarker(Vector3 at, const std::vector<Vector3>& others, float radius, float step) {
  // The list is walked once and the shifts add up: each marker is compared with the point as
  // already moved. With radius 3 and step 1, a point at height 2 next to a marker at height 1
  // moves to 3, and the next marker is measured from there.
  for (const Vector3& o : others) {
    const float dx = at.x - o.x, dy = at.y - o.y;
    if (std::sqrt(dx * dx + dy * dy) >= radius) continue;
    if (std::fabs(at.y) - std::fabs(o.y) >= 3) continue;
    if (at.y < o.y)
      at.y -= step;
    else if (at.y > o.y)
      at.y += step;
  }
  return at;
}

GameObject* PlayerReferences::PlaceDeathMarker(Vector3 at, float radius, float step) {
  MainReferences* hub = mrTemp.Get();
  if (!hub) return nullptr;
  // The positions are gathered before the new marker exists, so it is not compared with itself.
  std::vector<Vector3> others;
  for (auto& p : hub->playerProfiles)
    if (p.DeathPrefab) others.push_back(p.DeathPrefab->transform().position());
  at = PlaceMarker(at, others, radius, step);
  GameObject* marker = world().Instantiate(hub->PlayerDeathPrefab, at);
  if (!marker) return nullptr;
  if (hub->WorldCanvas) marker->transform().SetParent(&hub->WorldCanvas->transform());
  // Kept in the profile so that the next death finds this marker among the others and moves away
  // from it.
  if (ThisID >= 1 && size_t(ThisID) <= hub->playerProfiles.size())
    hub->playerProfiles[size_t(ThisID - 1)].DeathPrefab = marker;
  Color color = Color::White();
  if (ThisID >= 1 && size_t(ThisID) <= hub->AllPlayerColors.size()) color = hub->AllPlayerColors[size_t(ThisID - 1)];
  if (auto* d = marker->GetComponent<PlayerDeathReferencese>()) {
    if (Text* t = d->PlayerName.Get()) {
      t->text = gameObject().name();
      t->color = color;
      // The outline copy is a child text of the name.
      for (Text* outline : t->gameObject().GetComponentsInChildren<Text>(true)) {
        if (outline == t) continue;
        outline->text = t->text;
        outline->color = color;
      }
    }
    if (d->image) d->image->color = color;
    if (d->underline) d->underline->color = color;
  }
  return marker;
}

void PlayerReferences::MarkProfileDead() {
  MainReferences* hub = mrTemp.Get();
  if (hub && ThisID >= 1 && size_t(ThisID) <= hub->playerProfiles.size())
    hub->playerProfiles[size_t(ThisID - 1)].Alive = false;
}

Routine PlayerReferences::GetTransparentDead(float DiedAtMeters) {
  // Set before the early exit: from this moment RaceFrame no longer raises the distance.
  DiedAtMetersLast = DiedAtMeters;
  if (DeadExecuted) co_return;
  // Hiding the object runs as a routine of its own, on real time, so it does not depend on the
  // fixed steps that drive the fade below.
  StartRoutine("DisableIE", DisableIE());
  MainReferences* hub = mrTemp.Get();
  if (hub && ThisID >= 1 && size_t(ThisID) <= hub->playerProfiles.size())
    hub->playerProfiles[size_t(ThisID - 1)].Meters = DiedAtMeters;
  PlaceDeathMarker({DiedAtMeters + DeathMarkX, LastPositionOnHighscoreWhenGrounded.y, 0}, 5, 2);
  MarkProfileDead();
  // Ends a distance fade that is still running and blocks new ones; otherwise they would write
  // their own alpha over the death fade.
  MayChange = false;
  float a = 1;
  while (a >= 0) {
    // A step of 0.04 needs 25 or 26 rounds from 1. The last one can fall below 0, so the value is
    // clamped before it reaches the sprites.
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

Routine PlayerReferences::WaitForDeath() { co_await WaitForSecondsRealtime(0.5); }

// ------------------------------------------------------------------ helpers

MultiplayerUI* PlayerReferences::UI() const {
  MainReferences* hub = mrTemp ? mrTemp.Get() : mr.Get();
  return hub ? hub->multiplayerUI.Get() : nullptr;
}

bool PlayerReferences::Race() const {
  MainReferences* hub = mrTemp.Get();
  return hub && hub->IG && hub->IG->IsMultiplayer;
}

bool PlayerReferences::Offline() const {
  auto* rooms = world().GetSystem<RoomService>();
  return !rooms || rooms->OfflineMode();
}

double PlayerReferences::ServerTime() const {
  auto* rooms = world().GetSystem<RoomService>();
  // Without a room service the local clock takes over, so the timing of the impulse also works
  // with no server.
  return rooms ? rooms->ServerTime() : world().time().time;
}

void PlayerReferences::PlaySound(std::string_view name) {
  MainReferences* hub = mrTemp ? mrTemp.Get() : nullptr;
  // mrTemp is set fairly late in Start, so a sound asked for earlier finds the hub by its object
  // name.
  if (!hub) {
    GameObject* refs = world().Find("References");
    hub = refs ? refs->GetComponent<MainReferences>() : nullptr;
  }
  if (AudioManager* am = hub ? hub->FindAudioManager() : nullptr) am->Play(name);
}

void PlayerReferences::Show(const Ref<GameObject>& o, bool on) {
  // SetActive is called only on a real change, which makes repeated calls with the same state
  // cheap.
  if (o && o->activeSelf() != on) o->SetActive(on);
}

void PlayerReferences::ShowPerDino(std::vector<Ref<GameObject>>& list, bool on) {
  if (CurrentDinoID >= 0 && size_t(CurrentDinoID) < list.size()) Show(list[size_t(CurrentDinoID)], on);
}

void PlayerReferences::ShowWeapon(bool on) {
  if (CurrentPlayerWeapon) CurrentPlayerWeapon->SetEnabled(on);
}

void PlayerReferences::SetArm(float degrees) {
  if (CurrentDinoID >= 0 && size_t(CurrentDinoID) < WeaponArmParent.size())
    if (GameObject* arm = WeaponArmParent[size_t(CurrentDinoID)].Get()) arm->transform().SetLocalEulerZ(degrees);
}

void PlayerReferences::SetJumpSpeed(float factor) {
  // Only the own character's jump is changed. The factor applies to the starting force and not to
  // the current one, so repeated calls do not add up: 4.9 with 1.05 gives 5.145 each time, and 1
  // restores 4.9.
  if (mr && playerMovement) playerMovement->m_JumpForce = playerMovement->JumpForceStart * factor;
}

bool PlayerReferences::AnyMovementItemActive() const {
  // Decides the camera zoom; the bubble is left out, so it does not hold the camera out by itself.
  return IsItemOn(kCarrot) || IsItemOn(kBalloons) || IsItemOn(kUmbrella) || IsItemOn(kDoubleJump);
}

void PlayerReferences::MarkActiveOnPlayer() {
  MultiplayerUI* ui = UI();
  if (ui && ThisID >= 1 && size_t(ThisID) <= ui->IsItemActiveOnPlayer.size())
    ui->IsItemActiveOnPlayer[size_t(ThisID - 1)] = -1;
}

void PlayerReferences::TimedItemStart(int item, uint8_t code, int slot) {
  // The own character announces the item in a race. A remote copy runs the same routine because of
  // that call but takes the other branch, so the call is not sent round again.
  if (IsMine) {
    if (view_ && Race())
      if (auto target = net::UseItem::TargetFor(code)) view_->RPC("UseItem", *target, net::UseItem{code}.ToArgs());
  } else {
    MarkActiveOnPlayer();
  }
  if (MainReferences* hub = mr.Get()) {
    if (SetStatusImage* status = hub->setStatusImage.Get())
      status->SwitchImageStatus(slot, AllCollectableItems[size_t(item)].Duration);
    // Tested before the flag is set below: the first movement item zooms out, a second one
    // alongside finds the first active and leaves the camera alone. Setting the flag earlier would
    // suppress the zoom for the first one too.
    if (!AnyMovementItemActive()) hub->StartZoomOutBalloon();
  }
  AllCollectableItems[size_t(item)].ItemActive = true;
}

void PlayerReferences::TimedItemEnd() {
  if (MainReferences* hub = mr.Get())
    if (!AnyMovementItemActive()) hub->StartZoomInBalloon();
}

Routine PlayerReferences::WaitWhileAirborne(bool untilJumpedToo) {
  auto airborne = [this, untilJumpedToo] {
    PlayerMovement* pm = playerMovement.Get();
    if (!pm) return false;
    // Holds an item past its time until the character lands, so that its effect does not vanish in
    // mid-air. With untilJumpedToo the wait also ends as soon as jjumped is set. Without a
    // controller there is nothing to wait for.
    return !pm->m_Grounded && (!untilJumpedToo || !pm->jjumped);
  };
  while (airborne()) co_await NextFrame();
}

// ------------------------------------------------------------------ timed items

void PlayerReferences::ApplyCarotEnd() {
  ShowPerDino(CarotRod, false);
  if (playerMovement) playerMovement->runSpeed = playerMovement->runSpeedBase;
  ShowWeapon(true);
  AllCollectableItems[kCarrot].ItemActive = false;
  // Carrot and umbrella both raise the jump to 1.05, so it goes back to normal only when the other
  // one is not running.
  if (!IsItemOn(kUmbrella)) SetJumpSpeed(1);
}

void PlayerReferences::ApplyBalloonsEnd() {
  ShowPerDino(Balloons, false);
  AllCollectableItems[kBalloons].ItemActive = false;
  // Balloons and umbrella share the raised arm and the hidden weapon; whichever ends last lowers
  // the arm and shows the weapon again.
  if (!IsItemOn(kUmbrella)) {
    SetArm(0);
    ShowWeapon(true);
  }
}

void PlayerReferences::ApplyUmbrellaEnd() {
  if (rigid) rigid->SetGravityScale(StandardGravity);
  ShowPerDino(Umbrellas, false);
  AllCollectableItems[kUmbrella].ItemActive = false;
  if (!IsItemOn(kBalloons)) {
    SetArm(0);
    ShowWeapon(true);
  }
  if (!IsItemOn(kCarrot)) SetJumpSpeed(1);
}

void PlayerReferences::ApplyDoubleJumpEnd() {
  AllCollectableItems[kDoubleJump].ItemActive = false;
  // The parent is hidden because UseDoubleJump positions and shows the parent, not the animator's
  // own object.
  if (DoubleJumpAnm && DoubleJumpAnm->gameObject().transform().parent())
    DoubleJumpAnm->gameObject().transform().parent()->gameObject().SetActive(false);
  if (playerMovement) playerMovement->MayDoubleJump = false;
}

void PlayerReferences::ApplyBubbleEnd() {
  if (rigid) rigid->SetGravityScale(StandardGravity);
  Show(Bubble, false);
  AllCollectableItems[kBubble].ItemActive = false;
}

Routine PlayerReferences::UseCarot() {
  TimedItemStart(kCarrot, 9, 0);
  // A reference into a member array, so it stays valid across the waits below as long as this
  // component exists.
  const CollectableItem& it = AllCollectableItems[kCarrot];
  ShowPerDino(CarotRod, true);
  ShowWeapon(false);
  // Computed from runSpeedBase, so restarting a running carrot does not multiply the speed twice.
  if (playerMovement) playerMovement->runSpeed = playerMovement->runSpeedBase * it.PowerFactor;
  SetJumpSpeed(1.05f);
  co_await WaitForSeconds(it.Duration);
  co_await WaitWhileAirborne(true);
  ApplyCarotEnd();
  TimedItemEnd();
}

Routine PlayerReferences::UseBalloons() {
  TimedItemStart(kBalloons, 10, 1);
  ShowWeapon(false);
  ShowPerDino(Balloons, true);
  SetArm(165);
  co_await WaitForSeconds(AllCollectableItems[kBalloons].Duration);
  co_await WaitWhileAirborne(true);
  ApplyBalloonsEnd();
  TimedItemEnd();
}

Routine PlayerReferences::UseUmbrella() {
  TimedItemStart(kUmbrella, 11, 2);
  ShowWeapon(false);
  ShowPerDino(Umbrellas, true);
  SetArm(165);
  SetJumpSpeed(1.05f);
  co_await WaitForSeconds(AllCollectableItems[kUmbrella].Duration);
  co_await WaitWhileAirborne(true);
  ApplyUmbrellaEnd();
  TimedItemEnd();
}

Routine PlayerReferences::UseDoubleJump() {
  TimedItemStart(kDoubleJump, 12, 3);
  if (DoubleJumpAnm) {
    if (Transform* parent = DoubleJumpAnm->gameObject().transform().parent()) {
      parent->SetLocalPosition({0.047f, Race() ? 1.331f : 1.1f, 0});
      parent->gameObject().SetActive(true);
    }
    DoubleJumpAnm->Play("LightningAnm");
  }
  if (playerMovement) playerMovement->MayDoubleJump = true;
  co_await WaitForSeconds(AllCollectableItems[kDoubleJump].Duration);
  // Waits for the ground alone, whatever jjumped says, so that the permission for a second jump is
  // not withdrawn in the middle of a flight.
  co_await WaitWhileAirborne(false);
  ApplyDoubleJumpEnd();
  TimedItemEnd();
}

void PlayerReferences::StartUseBubble() { RestartRoutine("UseBubble", UseBubble()); }

Routine PlayerReferences::UseBubble() {
  TimedItemStart(kBubble, 17, 7);
  ++BubblesUsed;
  Show(Bubble, true);
  // The last 2 s are spent blinking. The steps in kBlink add up to about 2.002 s, so a duration of
  // 5 gives 3 s of steady bubble and 2 s of blinking. A duration below 2 still gets the full
  // blinking phase.
  co_await WaitForSeconds(std::max(0.f, AllCollectableItems[kBubble].Duration - 2));
  static constexpr double kBlink[8] = {0.334, 0.334, 0.334, 0.25, 0.25, 0.25, 0.1667, 0.0833};
  for (int i = 0; i < 8; ++i) {
    // Even steps hide the bubble and odd ones show it. Only the picture blinks: ItemActive stays
    // set, so the protection and the physics last until ApplyBubbleEnd.
    Show(Bubble, i % 2 == 1);
    co_await WaitForSeconds(kBlink[i]);
  }
  ApplyBubbleEnd();
  TimedItemEnd();
}

int PlayerReferences::ProtectingItemActive() const {
  // The bubble comes first when several protecting items run. Otherwise the lowest index with
  // ProtectComets is returned, and -1 means no protection.
  if (IsItemOn(kBubble)) return kBubble;
  for (size_t i = 0; i < AllCollectableItems.size(); ++i)
    if (AllCollectableItems[i].ItemActive && AllCollectableItems[i].ProtectComets) return int(i);
  return -1;
}

void PlayerReferences::ItemInstantEnd(int ID) {
  // The routine is stopped before the effects are undone. If it kept running, its own ending would
  // come later and could cut short an item of the same kind started in the meantime.
  switch (ID) {
    case kCarrot:
      StopRoutine("UseCarot");
      ApplyCarotEnd();
      SetJumpSpeed(1);
      break;
    case kBalloons:
      StopRoutine("UseBalloons");
      ShowPerDino(Balloons, false);
      AllCollectableItems[kBalloons].ItemActive = false;
      SetArm(0);
      ShowWeapon(true);
      break;
    case kUmbrella:
      StopRoutine("UseUmbrella");
      if (rigid) rigid->SetGravityScale(StandardGravity);
      ShowPerDino(Umbrellas, false);
      AllCollectableItems[kUmbrella].ItemActive = false;
      SetArm(0);
      ShowWeapon(true);
      // Its raised jump goes with it, as at its normal end.
      if (!IsItemOn(kCarrot)) SetJumpSpeed(1);
      break;
    case kDoubleJump:
      StopRoutine("UseDoubleJump");
      ApplyDoubleJumpEnd();
      break;
    case kBubble:
      StopRoutine("UseBubble");
      ApplyBubbleEnd();
      break;
    default: return;
  }
  if (MainReferences* hub = mr.Get()) {
    // The bubble uses status slot 7, as in TimedItemStart; the other items pass their own number.
    // The duration is 0 because the item is over.
    if (SetStatusImage* status = hub->setStatusImage.Get()) status->SwitchImageStatus(ID == kBubble ? 7 : ID, 0);
    // Both camera routines are stopped first so that a zoom already under way does not work
    // against the new one.
    hub->StopRoutine("ZoomInBalloon");
    hub->StopRoutine("ZoomOutBalloon");
    hub->StartZoomInBalloon();
  }
}

// ------------------------------------------------------------------ item physics

void PlayerReferences::ItemPhysics() {
  Rigidbody2D* rb = rigid.Get();
  // A dead character or a kinematic body is left alone, as gravity and velocity then belong to
  // other code.
  if (!rb || rb->isKinematic() || (playerMovement && !playerMovement->isAlive)) return;
  Vector2 v = rb->velocity();
  // Gravity is worked out afresh from StandardGravity in each call, so the item effects do not
  // pile up from frame to frame and disappear once no flag is set.
  float g = StandardGravity;
  const float balloons = AllCollectableItems[kBalloons].PowerFactor;
  if (IsItemOn(kUmbrella)) {
    // The umbrella slows only the fall. Its gravity is multiplied by that of the balloons when
    // both run, and the fall speed is limited to 1, or to 0.35 with balloons. On the way up the
    // balloons' gravity applies, or the normal one without them.
    if (v.y < 0) {
      g = AllCollectableItems[kUmbrella].PowerFactor * (IsItemOn(kBalloons) ? balloons : 1);
      v.y = std::max(v.y, IsItemOn(kBalloons) ? -0.35f : -1.f);
    } else {
      g = IsItemOn(kBalloons) ? balloons : StandardGravity;
    }
  } else if (IsItemOn(kBalloons)) {
    g = balloons;
    v.y = std::max(v.y, -2.5f);
  }
  if (IsItemOn(kBubble)) {
    const float pf = AllCollectableItems[kBubble].PowerFactor;
    const float y = transform().position().y;
    // The bubble builds on the gravity left by the items above and limits it to 0.35. For example,
    // a gravity of 1 and a power factor of 0.6 give 0.949, which is cut to 0.35.
    g = std::min(g - 0.085f * pf, 0.35f);
    // Below -4 the bubble stops the fall and rises slowly, whether or not jump is held.
    if (y < -4) {
      g = -0.05f;
      v.y = std::max(v.y, 0.f);
    }
    v.y = std::clamp(v.y, -0.7f, 1.f);
    v.x = std::clamp(v.x, -3.f, 1.5f);
    // Only the own character reads the input; without this test a remote bubble would rise when
    // the local player presses jump.
    const bool held = IsMine && playerMovement && playerMovement->JumpHeldInput();
    if (held) {
      // Holding jump turns the pull into lift, within limits. In the example above 0.35 becomes
      // -0.25, which is brought back to -0.15 below height 15 and to -0.1 from there up, so the
      // climb is weaker near the top.
      g -= pf;
      if (y < 15 && g < -0.17f) g = -0.15f;
      if (y >= 15 && g < -0.1f) g = -0.1f;
      v.y = std::max(v.y, 0.f);
      v.x = std::min(v.x, 1.5f);
    }
  }
  rb->SetGravityScale(g);
  // The velocity is written only when a limit changed it.
  if (v.x != rb->velocity().x || v.y != rb->velocity().y) rb->SetVelocity(v);
}

// ------------------------------------------------------------------ remote calls and one-shot items

void PlayerReferences::StartHeldItem(int item) {
  // The own player's use of an item from the UI. Timed items are restarted so that a second one
  // counts its full duration from now; one-shot items run once per use.
  switch (item) {
    case kCarrot: RestartRoutine("UseCarot", UseCarot()); break;
    case kBalloons: RestartRoutine("UseBalloons", UseBalloons()); break;
    case kUmbrella: RestartRoutine("UseUmbrella", UseUmbrella()); break;
    case kDoubleJump: RestartRoutine("UseDoubleJump", UseDoubleJump()); break;
    case kLightning: StartRoutine("UseLightning", UseLightning()); break;
    case kImpulse: StartRoutine("UseImpulse", UseImpulse()); break;
    case kInvert: StartRoutine("UseInvert", UseInvert()); break;
    case kEmeralds: StartRoutine("UseEmeralds", UseEmeralds()); break;
    case kBubble: StartUseBubble(); break;
    default: break;
  }
}

void PlayerReferences::UseItem(uint8_t item) {
  // These are the codes sent over the network, not the item constants. Code 16 is missing because
  // the emeralds carry an amount and arrive through UseItemWithPowerFactor. Unknown codes are
  // ignored.
  switch (item) {
    case 9: RestartRoutine("UseCarot", UseCarot()); break;
    case 10: RestartRoutine("UseBalloons", UseBalloons()); break;
    case 11: RestartRoutine("UseUmbrella", UseUmbrella()); break;
    case 12: RestartRoutine("UseDoubleJump", UseDoubleJump()); break;
    case 17: StartUseBubble(); break;
    case 13:
    case 15: {
      if (!IsMine) MarkActiveOnPlayer();
      // The strike and the inversion themselves belong to the race object, which carries them
      // out for the thrower: the owner of this character, whose view the call arrived on.
      MainReferences* hub = mrTemp.Get();
      if (hub && hub->IG) {
        if (!IsMine) hub->IG->StopRoutine(item == 13 ? "UseLightning" : "UseInvert");
        if (item == 13) hub->IG->StartUseLightning(ThisID);
        else hub->IG->StartUseInvert(ThisID);
      }
      break;
    }
    case 14: StartRoutine("UseImpulse", UseImpulse()); break;
    default: break;
  }
}

void PlayerReferences::UseItemWithPowerFactor(uint8_t item, uint8_t PowerFactor) {
  if (item != 16) return;
  if (ParticleSystemEmeraldItem) {
    ParticleSystemEmeraldItem->Stop(true);
    ParticleSystemEmeraldItem->Play();
  }
  PlaySound("emeraldSound");
  std::string amount = "+";
  // The byte is promoted to int here, so 5 is written as the digit 5 and not as a character with
  // that code.
  amount += std::to_string(PowerFactor);
  for (auto* t : {EmeraldTextItem.Get(), EmeraldOutlineTextItem.Get()})
    if (t) {
      t->text = amount;
      t->gameObject().SetActive(true);
    }
  if (EmeraldTextAnm) EmeraldTextAnm->Play("Emerald Text anm");
  // Every client that gets the call shows the effect and the amount, but the score changes only on
  // the client that owns the character.
  if (IsMine) {
    MainReferences* hub = mrTemp.Get();
    if (hub && hub->scoreManager) hub->scoreManager->ChangeScore(PowerFactor);
  } else {
    MarkActiveOnPlayer();
  }
}

void PlayerReferences::UseImpulseRPC(double Time, Vector2 pos) {
  StartRoutine("UseImpulseRPCIE", UseImpulseRPCIE(Time, pos));
}

Routine PlayerReferences::UseLightning() {
  const uint8_t code = 13;
  // Outside a race, without a view, or when RPC reports failure, the item is carried out locally,
  // so using it is never lost.
  if (!view_ || !Race() || !view_->RPC("UseItem", RpcTarget::All, net::UseItem{code}.ToArgs())) UseItem(code);
  co_await NextFrame();
}

Routine PlayerReferences::UseInvert() {
  const uint8_t code = 15;
  if (!view_ || !Race() || !view_->RPC("UseItem", RpcTarget::AllViaServer, net::UseItem{code}.ToArgs()))
    UseItem(code);
  co_await NextFrame();
}

Routine PlayerReferences::UseEmeralds() {
  // The amount travels as one byte. Clamping before the conversion matters because converting a
  // float outside the byte's range is undefined: 300 becomes 255 and a negative factor 0.
  const uint8_t n = static_cast<uint8_t>(std::clamp(AllCollectableItems[kEmeralds].PowerFactor, 0.f, 255.f));
  net::UseItemWithPowerFactor m;
  m.amount = n;
  if (!view_ || !view_->RPC("UseItemWithPowerFactor", m.Target, m.ToArgs())) UseItemWithPowerFactor(16, n);
  co_await NextFrame();
}

Routine PlayerReferences::UseImpulse() {
  // Input stays blocked from here until UseImpulseRPCIE releases the bomb on the own client and
  // clears the flag.
  if (playerMovement) playerMovement->DontAllowInput = true;
  net::UseImpulseRPC m;
  // The throw is set 0.05 s ahead on the shared clock, which gives the call time to travel. The
  // position goes along so that each copy throws from the same place.
  m.time = ServerTime() + 0.05;
  const Vector3 p = transform().localPosition();
  m.localPosition = {p.x, p.y};
  if (!view_ || !view_->RPC("UseImpulseRPC", m.Target, m.ToArgs())) UseImpulseRPC(m.time, m.localPosition);
  co_await WaitForSecondsRealtime(0.1);
}

Routine PlayerReferences::UseImpulseRPCIE(double Time, Vector2 pos) {
  const Vector3 lp = transform().localPosition();
  transform().SetLocalPosition({pos.x, pos.y, lp.z});
  if (AnmPlayerCurrent) AnmPlayerCurrent->SetBool("ImpulseAnm", false);
  while (ServerTime() + 0.08 < Time) co_await NextFrame();
  if (!IsMine) MarkActiveOnPlayer();
  ShowWeapon(false);
  // b is the time left until the release. A client that is 0.0435 s late has b = 0.0365 and starts
  // the throw animation halfway, at 0.0435 / 0.087 = 0.5, then waits the remaining 0.0365 s. On
  // time or early, the animation starts at 0; from 0.087 s of delay it starts at its end and the
  // bomb goes at once.
  const double b = (Time - ServerTime()) + 0.08;
  float normalized = 0;
  if (b < 0.08) normalized = static_cast<float>(std::min(std::fabs(b - 0.08) / 0.087, 1.0));
  if (AnmPlayerCurrent) AnmPlayerCurrent->Play("Throw", normalized);
  GameObject* holder = CurrentDinoID >= 0 && size_t(CurrentDinoID) < ImpulseHolder.size()
                           ? ImpulseHolder[size_t(CurrentDinoID)].Get()
                           : nullptr;
  const Vector3 at = holder ? holder->transform().position() : transform().position();
  GameObject* bombObj = world().Instantiate(Impulse, at);
  impulse* bomb = bombObj ? bombObj->GetComponent<impulse>() : nullptr;
  if (bombObj && holder) bombObj->transform().SetParent(&holder->transform());
  if (bomb && bomb->rigid) {
    // While it hangs in the hand the bomb is kinematic and at rest, so gravity does not pull it
    // away from the holder during the wait.
    bomb->rigid->SetBodyType(RigidbodyType2D::Kinematic);
    bomb->rigid->SetVelocity({0, 0});
  }
  ThisImpulse = bomb;
  if (normalized < 1) co_await WaitForSecondsRealtime(std::max(0.0, (Time - ServerTime()) + 0.08));
  if (AnmPlayerCurrent) AnmPlayerCurrent->SetBool("ImpulseAnm", true);
  if (!(IsItemOn(kBalloons) || IsItemOn(kUmbrella)) || !IsItemOn(kCarrot)) ShowWeapon(true);
  if (bomb) {
    // Detached before it becomes dynamic, so that it flies freely and no longer follows the hand.
    bomb->transform().SetParent(nullptr);
    bomb->mr = mrTemp;
    bomb->ImpulseOwner = this;
    if (IsMine) bomb->IsMine = true;
    if (bomb->rigid) {
      bomb->rigid->SetBodyType(RigidbodyType2D::Dynamic);
      // The direction is read at the release, not at the start of the throw, so a turn in between
      // counts. The bomb leaves at 4 to that side and 4 upwards.
      const bool right = playerMovement ? playerMovement->m_FacingRight : true;
      bomb->rigid->SetVelocity({right ? 4.f : -4.f, 4.f});
    }
  }
  if (IsMine && playerMovement) playerMovement->DontAllowInput = false;
  AllCollectableItems[kImpulse].ItemActive = false;
}

}  // namespace zv
