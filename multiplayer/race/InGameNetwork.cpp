/*
 * Takes a race scene from its loading to the running race, and back to the hub when the connection
 * is lost. In multiplayer WaitingIE waits for the expected players, then the master client sends
 * one start time that StartGame accepts once on each client; storing it in GameStartTimeR releases
 * SpawnIE, and setting stop ends the waiting. Countdown, late arrival and reopening of the room
 * are measured against that time on the server's clock. A single run skips the waiting and starts
 * as soon as its offline room is joined. Lightning and invert run as restartable routines with a
 * safeguard for casts that were cut off.
 */
#include "multiplayer/race/InGameNetwork.h"

#include <algorithm>
#include <cmath>

#include "character/PlayerMovement.h"
#include "character/PlayerReferences.h"
#include "core/DeviceKeys.h"
#include "core/MainReferences.h"
#include "economy/OutfitImages.h"
#include "frontend/LoadingManager.h"
#include "multiplayer/lobby/LoadGame.h"
#include "multiplayer/race/MultiplayerUI.h"
#include "multiplayer/race/SetStatusImage.h"
#include "platform/NetworkView.h"
#include "platform/UI.h"
#include "platform/World.h"

namespace zv {

RoomService* InGameNetwork::Rooms() const { return world().GetSystem<RoomService>(); }

// Start times are exchanged between clients, so they are compared on the server's clock; the local
// clock serves just a world without a room service.
double InGameNetwork::Now() const {
  RoomService* rooms = Rooms();
  return rooms ? rooms->ServerTime() : world().time().time;
}

void InGameNetwork::Awake() {
  texts_ = MatchTexts(world());
  if (auto& lm = world().Instance<LoadingManager>()) IsMultiplayer = lm->IsMultiplayer;
  if (GameObject* refs = world().Find("References")) mr = refs->GetComponent<MainReferences>();
  RoomService* rooms = Rooms();
  if (IsMultiplayer) {
    if (auto& lg = world().Instance<LoadGame>()) {
      // The values are moved out and cleared, so that a later race scene entered without a new
      // match start does not inherit this one's players.
      ExpectedPlayers = lg->ExpectedPlayers;
      Roster = lg->Roster;
      lg->ExpectedPlayers = 0;
      lg->Roster.clear();
    }
    // No expected players means this client did not come through a match start, so it watches.
    if (ExpectedPlayers == 0) JustSpectator = true;
  }
  if (mr && mr->playerProfiles.empty()) {
    // The number of places comes from the match start, else from the room, else it is 1. A
    // spectator entering a room of four gets four places, and there is at least one even with an
    // empty player list.
    size_t n = ExpectedPlayers > 0 ? size_t(ExpectedPlayers) : rooms ? rooms->PlayerList().size() : 1;
    mr->playerProfiles.resize(std::max<size_t>(1, n));
  }
  if (rooms) rooms->AddCallbackTarget(this, this);
  if (auto* view = GetComponent<NetworkView>()) {
    // The handlers drop a call whose first argument is absent or not of the type asked for, so
    // senders have to pass exactly a double for the times and an int32_t for the id. StartGame
    // also receives the sender, which it checks against the master client.
    view->RegisterRpc(this, "StartGame", [this](const RoomValue::Array& args, const RpcInfo& info) {
      if (!args.empty())
        if (const double* t = args[0].Get<double>()) StartGame(*t, info.sender);
    });
    view->RegisterRpc(this, "GameStartTimeF", [this](const RoomValue::Array& args, const RpcInfo&) {
      if (!args.empty())
        if (const double* t = args[0].Get<double>()) GameStartTimeF(*t);
    });
    view->RegisterRpc(this, "CountPlaying", [this](const RoomValue::Array& args, const RpcInfo&) {
      if (!args.empty())
        if (const int32_t* id = args[0].Get<int32_t>()) CountPlaying(*id);
    });
  }
}

void InGameNetwork::OnDestroy() {
  if (RoomService* rooms = Rooms()) rooms->RemoveCallbackTarget(this);
}

void InGameNetwork::Start() {
  RoomService* rooms = Rooms();
  if (!rooms) {
    world().log().Error("InGameNetwork: no room service in this world");
    return;
  }
  LoadingManager& lm = LoadingManager::Get(world());
  if (!rooms->OfflineMode()) lm.DisableLoadingScreen();
  lm.RC = false;
  if (IsMultiplayer) {
    StartRoutine("Waiting", WaitingIE());
  } else {
    // A run started without the play menu (tests, the bot) still runs on the offline room.
    if (!rooms->OfflineMode() && !rooms->InRoom()) rooms->SetOfflineMode(true);
    GlobalAdditionalInputDelay = 0;
    // SpawnIE asks for the same room again if this join has not brought the run into it yet, and
    // then waits until it has.
    if (rooms->OfflineMode() && !rooms->InRoom()) rooms->JoinOrCreateRoom("Main", RoomOptions{});
  }
  StartLocalTimeInRoom = static_cast<float>(world().time().time);
  // Started in both modes; in multiplayer it idles until StartGame has stored a start time.
  StartRoutine("Spawn", SpawnIE());
}

// ------------------------------------------------------------------ waiting for the players

namespace {
// A text of the race's screens and its outline copy (the child "Outline", drawn over it): both
// say the same, or the copy goes on showing what the text said first.
void SetOutlined(Text* t, const std::string& text) {
  if (!t) return;
  t->text = text;
  if (Transform* o = t->transform().Find("Outline"))
    if (auto* outline = o->gameObject().GetComponent<Text>()) outline->text = text;
}
}  // namespace

// Switching the waiting screen off does not bring the tap prompt back.
void InGameNetwork::ShowWaiting(bool on) {
  if (WaitForPlayers) WaitForPlayers->SetActive(on);
  // A race starts by itself: the single run's "tap to play" would promise what a tap cannot do.
  if (on && mr)
    for (GameObject* tap : {mr->TapToPlayText.Get(), mr->TapToPlayPanel.Get()})
      if (tap) tap->SetActive(false);
}

// Polls the room until the expected number is present, then lets the master send the start. A
// count that does not match is no reason to stop: after kPollAttempts readings the race starts
// with whoever is in the room. Having no room at that point counts as a lost connection.
Routine InGameNetwork::WaitingIE() {
  ShowWaiting(true);
  SetOutlined(WaitingText.Get(), texts_("race.waiting"));
  int a = 0;
  co_await WaitForSecondsRealtime(kPollSeconds);
  // A spectator has nobody to wait for and must not send a start; it leaves the waiting screen up
  // until a StartGame call reaches it.
  if (JustSpectator) co_return;
  while (true) {
    RoomService* rooms = Rooms();
    const RoomInfo* room = rooms ? rooms->CurrentRoom() : nullptr;
    const int count = room ? room->playerCount : 0;
    SetOutlined(PlayersJoinedText.Get(),
                std::to_string(count) + "/" + std::to_string(ExpectedPlayers) + texts_("race.players_joined"));
    if (stop) co_return;
    if (rooms && rooms->InRoom() && count == ExpectedPlayers) break;
    if (++a < kPollAttempts) {
      co_await WaitForSecondsRealtime(kPollSeconds);
      continue;
    }
    if (stop) co_return;
    if (!rooms || !rooms->InRoom()) {
      StartRoutine("ConnectionLost", ConnectionLostIE());
      co_return;
    }
    break;
  }
  RoomService* rooms = Rooms();
  if (rooms && rooms->IsMasterClient()) {
    co_await WaitForSecondsRealtime(0.5);
    // A start may have arrived during the half second, hence the second look at stop. The lead
    // puts the start into the future, so that the call can reach the others before that moment.
    if (!stop) SendStartGame(Now() + kMasterLead);
    co_return;
  }
  // The polls already made are handed on, so they count towards the attempts allowed for the
  // master.
  StartRoutine("MasterWait", MasterWaitIE(a));
}

Routine InGameNetwork::MasterWaitIE(int a) {
  // The master may still be loading the scene: while it is in the room a non-master waits on,
  // within a bound; without a master in the room it gives up after the usual attempts.
  int waited = 0;
  auto masterPresent = [this] {
    RoomService* rooms = Rooms();
    const RoomInfo* room = rooms ? rooms->CurrentRoom() : nullptr;
    if (!room) return false;
    const RoomPlayer* m = rooms->FindPlayer(room->masterClientId);
    // A master that is still listed but inactive cannot send a start, so it counts as absent.
    return m && !m->isInactive;
  };
  while (!stop) {
    RoomService* rooms = Rooms();
    // Looked at once a second because the master role can pass to this client while it waits; it
    // then sends the start itself, below, with its own lead.
    if (rooms && rooms->IsMasterClient()) break;
    if (a > kMasterWaitAttempts && (!masterPresent() || waited >= kMasterWaitBound)) break;
    co_await WaitForSecondsRealtime(1);
    ++a;
    ++waited;
  }
  if (stop) co_return;
  RoomService* rooms = Rooms();
  if (rooms && rooms->IsMasterClient()) {
    co_await WaitForSecondsRealtime(0.7);
    if (!stop) SendStartGame(Now() + kNewMasterLead);
    co_return;
  }
  world().log().Warning("InGameNetwork: no start time from the master client");
  StartRoutine("ConnectionLost", ConnectionLostIE());
}

// The call goes through the server to everybody, the sender included, so the master does not start
// here but when its own call comes back, like the others. Being buffered, it also reaches clients
// that join later.
void InGameNetwork::SendStartGame(double time) {
  auto* view = GetComponent<NetworkView>();
  if (!view || !view->RPC("StartGame", RpcTarget::AllBufferedViaServer, {time}))
    world().log().Warning("InGameNetwork: StartGame could not be sent");
}

void InGameNetwork::OnMasterClientSwitched(const RoomPlayer& newMasterClient) {
  RoomService* rooms = Rooms();
  if (!IsMultiplayer || !rooms || newMasterClient.actorNumber != rooms->LocalPlayer().actorNumber) return;
  // The server drops a leaver's buffered calls: buffer the start again so that a later
  // spectator still learns it.
  if (stop && GameStartTimeR > 0) SendStartGame(GameStartTimeR);
}

// ------------------------------------------------------------------ the start

void InGameNetwork::StartGame(double TimeToStart, int sender) {
  RoomService* rooms = Rooms();
  const RoomInfo* room = rooms ? rooms->CurrentRoom() : nullptr;
  // One start only, and only from the master client as this client knows it: a departed
  // master's call still on its way cannot give a second start time.
  if (stop) return;
  if (!room || sender != room->masterClientId) {
    world().log().Warning("StartGame from actor " + std::to_string(sender) + ", who is not the master: ignored");
    return;
  }
  // Releases SpawnIE, which next looks after its wait. The choice below, including JustSpectator,
  // is finished within this call, so the spawn sees both together.
  GameStartTimeR = TimeToStart;
  StartLead = TimeToStart - Now();
  stop = true;
  StopRoutine("Waiting");
  StopRoutine("MasterWait");
  // Started on each client and not just on the master, because the master may have changed by the
  // time the room is reopened.
  StartRoutine("Reopen", ReopenRoomIE());
  const double now = Now();
  if (TimeToStart - now >= kCountdownSeconds) {
    StartedAs = StartKind::Normal;
    StartRoutine("Countdown", CountdownWaitIE());
  } else if (now < TimeToStart) {
    StartedAs = StartKind::Fast;
    ShowWaiting(false);
    if (GameStartAnm) GameStartAnm->SetActive(true);
    StartRoutine("Countdown", CountdownIE());
  } else if (now - TimeToStart < 1) {
    StartedAs = StartKind::Go;
    ShowWaiting(false);
    GameStarted = true;
    if (GameStartAnmGo) GameStartAnmGo->SetActive(true);
    StartRoutine("Go", GoIE());
  } else {
    StartedAs = StartKind::Spectator;
    JustSpectator = true;
    GameStarted = true;
    ShowWaiting(false);
  }
}

// Keeps the waiting screen up until kCountdownSeconds remain, so that the countdown begins at its
// full length.
Routine InGameNetwork::CountdownWaitIE() {
  while (Now() + kCountdownSeconds < GameStartTimeR) co_await NextFrame();
  ShowWaiting(false);
  if (GameStartAnm) GameStartAnm->SetActive(true);
  co_await CountdownIE();
}

Routine InGameNetwork::CountdownIE() {
  while (Now() < GameStartTimeR) {
    // Rounded up: with 2.3 s left it shows 3, with 0.2 s left it shows 1, so the 1 stays until the
    // start.
    SetOutlined(CountdownText.Get(), std::to_string(int(std::ceil(GameStartTimeR - Now()))));
    co_await NextFrame();
  }
  GameStarted = true;
  if (GameStartAnm) GameStartAnm->SetActive(false);
  if (GameStartAnmGo) GameStartAnmGo->SetActive(true);
  co_await GoIE();
}

Routine InGameNetwork::GoIE() {
  co_await WaitForSecondsRealtime(1);
  if (GameStartAnmGo) GameStartAnmGo->SetActive(false);
}

// Waits until more than a second after the start. From then on StartGame sorts a newcomer into the
// spectators; opened earlier, the room could let somebody in who is still treated as a starter
// without being in the roster.
Routine InGameNetwork::ReopenRoomIE() {
  while (Now() <= GameStartTimeR + 1) co_await NextFrame();
  RoomService* rooms = Rooms();
  if (!rooms || !rooms->IsMasterClient()) co_return;
  rooms->SetRoomOpen(true);
  rooms->SetRoomMaxPlayers(kSpectatorMaxPlayers);
}

// ------------------------------------------------------------------ lightning and invert

void InGameNetwork::Update() {
  // The darkness shows on the character the camera follows, and only while a lightning lasts.
  if (!mr) return;
  // Without a camera this is null and matches no character, so the darkness is switched off
  // everywhere.
  GameObject* followed = mr->CMCamera ? mr->CMCamera->followed() : nullptr;
  for (auto& ref : mr->AllPlayerReferences)
    if (PlayerReferences* p = ref.Get(); p && p->Darkening) {
      const bool on = VignetteActive && followed == &p->gameObject();
      if (p->Darkening->activeSelf() != on) p->Darkening->SetActive(on);
    }
}

// Separates the caster from those who are hit. The first character with the id is the caster; a
// second one with the same id lands among the others. If nobody has the id, the caster stays unset
// and the whole list counts as hit.
InGameNetwork::Cast InGameNetwork::SplitPlayers(int casterId) const {
  Cast cast;
  if (!mr) return cast;
  for (auto& ref : mr->AllPlayerReferences) {
    PlayerReferences* p = ref.Get();
    if (!p) continue;
    if (p->ThisID == casterId && !cast.caster) {
      cast.caster = p;
      cast.casterIsMe = p->IsMine;
    } else {
      cast.others.emplace_back(p);
    }
  }
  return cast;
}

// Changes the local character alone; each client inverts its own controls when the cast reaches
// it.
void InGameNetwork::SetLocalControlsInverted(bool on) {
  GameObject* me = mr ? mr->LocalPlayer.Get() : nullptr;
  if (auto* move = me ? me->GetComponent<PlayerMovement>() : nullptr) move->InverteControls = on;
}

namespace {
void ShowEffect(const Ref<GameObject>& effect, const Ref<Animator>& anm, const char* state) {
  if (!effect) return;
  effect->SetActive(true);
  if (anm && state) anm->Play(state, 0);
}
void HideEffect(const Ref<GameObject>& effect) {
  if (effect) effect->SetActive(false);
}
bool Holds(const std::vector<Ref<PlayerReferences>>& list, const PlayerReferences* p) {
  return std::any_of(list.begin(), list.end(), [p](const Ref<PlayerReferences>& r) { return r.Get() == p; });
}
float ItemSeconds(const Ref<PlayerReferences>& caster, int item) {
  // Without a caster the duration is 0, so such an effect ends right after it began.
  return caster ? caster->AllCollectableItems[size_t(item)].Duration : 0.f;
}
void MarkItem(const Ref<PlayerReferences>& caster, int item, bool on) {
  if (caster) caster->AllCollectableItems[size_t(item)].ItemActive = on;
}
}  // namespace

// One routine per kind of item: a new cast cuts off the one before, whose clean-up after its wait
// then does not run. The safeguards exist to do that clean-up.
void InGameNetwork::StartUseLightning(int id) { RestartRoutine("UseLightning", UseLightning(id)); }
void InGameNetwork::StartUseInvert(int id) { RestartRoutine("UseInvert", UseInvert(id)); }

Routine InGameNetwork::UseLightning(int ComesFromPlayerWithID) {
  const Cast cast = SplitPlayers(ComesFromPlayerWithID);
  world().log().Debug("InGameNetwork: lightning from player " + std::to_string(ComesFromPlayerWithID));
  const int kind = PlayerReferences::kLightning;
  const float seconds = ItemSeconds(cast.caster, kind);
  MarkItem(cast.caster, kind, true);
  if (cast.casterIsMe) {
    if (SetStatusImage* status = mr ? mr->setStatusImage.Get() : nullptr) status->SwitchImageStatus(4, seconds);
  } else {
    VignetteActive = true;
    // The caster's id is part of the name, so casts by different players keep their own
    // safeguards, while a new cast by the same player replaces that player's older one.
    RestartRoutine("LightningSafeguard" + std::to_string(ComesFromPlayerWithID), LightningSafeguard(cast));
  }
  // Records what the current cast shows and who made it, so that a safeguard of an earlier cast
  // can tell what it must leave alone. Both are cleared when the cast ends normally.
  lightningShown_ = cast.others;
  lightningCaster_ = ComesFromPlayerWithID;
  for (auto& p : cast.others)
    if (p) ShowEffect(p->LightningEffect, p->LightningAnm, "LightningAnm");
  co_await WaitForSeconds(seconds);
  for (auto& p : cast.others)
    if (p) HideEffect(p->LightningEffect);
  if (!cast.casterIsMe) VignetteActive = false;
  MarkItem(cast.caster, kind, false);
  lightningShown_.clear();
  lightningCaster_ = 0;
}

// Cleans up after a cast that was cut off. Say player 1 casts and player 2 casts soon after, seen
// by player 3: the second cast shows its effect on 1 and 3, so nothing else would hide the one
// left on 2. This routine hides it, leaves 3 alone while the second cast still shows there, and
// clears player 1's item mark. The cast is taken by value because it has to outlive the routine
// that started it.
Routine InGameNetwork::LightningSafeguard(Cast cast) {
  co_await WaitForSecondsRealtime(kItemSafeguardSeconds);
  // What a later cast shows now is that cast's to end.
  if (!IsRoutineRunning("UseLightning")) VignetteActive = false;
  for (auto& p : cast.others)
    if (p && !Holds(lightningShown_, p.Get())) HideEffect(p->LightningEffect);
  if (cast.caster && cast.caster->ThisID != lightningCaster_) MarkItem(cast.caster, PlayerReferences::kLightning, false);
}

Routine InGameNetwork::UseInvert(int ComesFromPlayerWithID) {
  const Cast cast = SplitPlayers(ComesFromPlayerWithID);
  world().log().Debug("InGameNetwork: invert from player " + std::to_string(ComesFromPlayerWithID));
  const int kind = PlayerReferences::kInvert;
  const float seconds = ItemSeconds(cast.caster, kind);
  MarkItem(cast.caster, kind, true);
  if (cast.casterIsMe)
    if (SetStatusImage* status = mr ? mr->setStatusImage.Get() : nullptr) status->SwitchImageStatus(5, seconds);
  invertShown_ = cast.others;
  invertCaster_ = ComesFromPlayerWithID;
  for (auto& p : cast.others)
    if (p) ShowEffect(p->InvertEffect, p->InvertAnm, "invertestart");
  // The effect is shown first as a warning; the controls turn kInvertLead later.
  co_await WaitForSeconds(kInvertLead);
  if (!cast.casterIsMe) {
    SetLocalControlsInverted(true);
    RestartRoutine("InvertSafeguard" + std::to_string(ComesFromPlayerWithID), InvertSafeguard(cast));
  }
  // The lead is part of the item's duration, so just the rest is waited here. A duration shorter
  // than the lead gives 0 instead of a negative wait.
  co_await WaitForSeconds(std::max(0.0, double(seconds) - kInvertLead));
  for (auto& p : cast.others)
    if (p) HideEffect(p->InvertEffect);
  if (!cast.casterIsMe) SetLocalControlsInverted(false);
  MarkItem(cast.caster, kind, false);
  invertShown_.clear();
  invertCaster_ = 0;
}

// Follows the same rule as LightningSafeguard: while a later invert runs, the controls, the
// effects it shows and its caster's mark are left to it.
Routine InGameNetwork::InvertSafeguard(Cast cast) {
  co_await WaitForSecondsRealtime(kItemSafeguardSeconds);
  if (!IsRoutineRunning("UseInvert")) SetLocalControlsInverted(false);
  for (auto& p : cast.others)
    if (p && !Holds(invertShown_, p.Get())) HideEffect(p->InvertEffect);
  if (cast.caster && cast.caster->ThisID != invertCaster_) MarkItem(cast.caster, PlayerReferences::kInvert, false);
}

// ------------------------------------------------------------------ a lost connection

void InGameNetwork::OnDisconnected(DisconnectCause cause) {
  // A disconnect by the client's own logic is a wanted one, such as the call in ConnectionLostIE,
  // and must not be reported as a loss.
  if (!IsMultiplayer || cause == DisconnectCause::DisconnectByClientLogic) return;
  world().log().Warning(std::string("InGameNetwork: connection lost (") + DisconnectCauseName(cause) + ")");
  StartRoutine("ConnectionLost", ConnectionLostIE());
}

Routine InGameNetwork::ConnectionLostIE() {
  // The waiting routines and OnDisconnected can each report the same loss; the flag lets the first
  // one through, so that the hub is loaded once.
  if (leaving_) co_return;
  leaving_ = true;
  if (ConnectionErr) ConnectionErr->SetActive(true);
  if (RoomService* rooms = Rooms()) rooms->Disconnect();
  co_await WaitForSecondsRealtime(0.3);
  LeaveToMain();
}

void InGameNetwork::LeaveToMain() {
  LoadingManager& lm = LoadingManager::Get(world());
  lm.RC = false;
  // Has to be cleared before the next race: Awake copies this flag, and a single run would
  // otherwise wait for players.
  lm.IsMultiplayer = false;
  lm.LoadLevelWithLoadingScreen("Main");
}

// ------------------------------------------------------------------ the own character

int InGameNetwork::RosterPlace(int actorNumber) const {
  std::vector<int> order = Roster;
  if (order.empty()) {
    // No roster (a run without MatchStart): the room as it stands, sorted by actor number.
    if (RoomService* rooms = Rooms())
      for (const RoomPlayer& p : rooms->PlayerList()) order.push_back(p.actorNumber);
    // Without a roster, sorting gives clients that see the same players the same order: actors 5
    // and 2 become places 2 and 1.
    std::sort(order.begin(), order.end());
  }
  auto it = std::find(order.begin(), order.end(), actorNumber);
  return it == order.end() ? 0 : int(it - order.begin()) + 1;
}

// Creates the own character once the start is known, or sets the camera up for a spectator. A
// start time of 0 means "not known yet", so a multiplayer client polls until StartGame stores one;
// a single run sets it to the local time and goes ahead.
Routine InGameNetwork::SpawnIE() {
  RoomService* rooms = Rooms();
  if (IsMultiplayer) {
    while (GameStartTimeR == 0) co_await WaitForSecondsRealtime(0.1);
  } else {
    GameStartTimeR = world().time().time;
    GameStarted = true;
    if (!rooms->InRoom()) rooms->JoinOrCreateRoom("Main", RoomOptions{});
    while (!(rooms = Rooms()) || !rooms->InRoom()) co_await NextFrame();
  }
  // Fetched again because the pointer from before the wait may no longer be the world's service.
  rooms = Rooms();
  if (!rooms) co_return;

  if (!JustSpectator && !AlreadySpawned) {
    const int me = rooms->LocalPlayer().actorNumber;
    ThisID = RosterPlace(me);
    if (ThisID == 0) {
      // Not in the race's roster: this client only watches.
      world().log().Warning("InGameNetwork: actor " + std::to_string(me) + " is not in the race: watching");
      JustSpectator = true;
    }
  }
  if (!JustSpectator && !AlreadySpawned) {
    const EquippedIndexes worn = mr ? EquippedOutfits(world().store(), mr->ThisOutfits) : EquippedIndexes{};
    // The dino goes out as its id plus one, held between 0 and 254 so that it fits into one byte:
    // 3 is sent as 4, -1 as 0, and 300 as 254.
    int lastDino = world().store().GetInt(keys::LastDinoID, keys::kStarterDino);
    RoomValue::Array data{int32_t(ThisID), worn.CaveHead, worn.DinoHead, worn.CaveWeapon,
                          uint8_t(std::clamp(lastDino + 1, 0, 254))};
    SpawnedCharacter = rooms->Instantiate(ToSpawn, transform().position(), 0, 0, std::move(data));
    if (!SpawnedCharacter) world().log().Error("InGameNetwork: could not create " + ToSpawn);
    const int me = rooms->LocalPlayer().actorNumber;
    auto* view = GetComponent<NetworkView>();
    // Online the call comes back to the sender too, so it is counted by the handler. In a single
    // run, or when the call could not be sent, the own actor is counted directly.
    if (!IsMultiplayer || !view || !view->RPC("CountPlaying", RpcTarget::AllBufferedViaServer, {int32_t(me)}))
      CountPlaying(me);
    AlreadySpawned = true;
    co_return;
  }
  if (!JustSpectator) co_return;
  // A spectator: no character; the camera watches whoever races. The profile array keeps its
  // places (a character's id is its index), so it is not shortened here.
  ShowWaiting(false);
  // A camera that already follows a character is left as it is.
  if (mr && mr->CMCamera && !mr->CMCamera->followed()) {
    mr->CMCamera->SetEnabled(true);
    mr->StartZoomOut();
  }
}

// ------------------------------------------------------------------ offline start and helpers

void InGameNetwork::MasterClientGameStart() {
  RoomService* rooms = Rooms();
  if (!rooms) return;
  // Meant to be called repeatedly: the first call sends the time, then the 401st, the 801st and so
  // on. If the call cannot be sent, the time is set locally.
  if (AlreadySent % 400 == 0) {
    double now = rooms->ServerTime();
    auto* view = GetComponent<NetworkView>();
    if (!view || !view->RPC("GameStartTimeF", RpcTarget::AllBuffered, {now})) GameStartTimeF(now);
  }
  ++AlreadySent;
}

// Takes effect in offline mode alone; online the start time comes from StartGame, and this call
// must not overwrite it.
void InGameNetwork::GameStartTimeF(double time) {
  RoomService* rooms = Rooms();
  if (rooms && rooms->OfflineMode()) GameStartTimeR = time;
}

void InGameNetwork::CountPlaying(int ID) {
  // An id that is already listed is skipped, so a repeated call does not count a player twice.
  if (std::find(PlayingPlayerIDs.begin(), PlayingPlayerIDs.end(), ID) == PlayingPlayerIDs.end())
    PlayingPlayerIDs.push_back(ID);
}

double InGameNetwork::GetWaitTime() const {
  RoomService* rooms = Rooms();
  if (!rooms) return world().time().time;
  // Returns a point on the server's clock, not a length of time. The round trip is in
  // milliseconds, so dividing by 2000 gives half of it in seconds: 80 ms adds 0.04 s.
  return rooms->ServerTime() + GlobalAdditionalInputDelay + rooms->RoundTripTime() / 2000.0;
}

}  // namespace zv
