/*
 * Mirrors the room's players in playersInRoom, draws the list from it and carries the room from
 * waiting to the match. Room callbacks and two repeating checks feed this state. A start has two
 * stages: StartGame raises StartCountdown, whose handler sets countingDown on the clients that
 * accept it, and the host's HostStartIE then closes the room and raises MatchStart.
 * startRequested_, countingDown and GameStarted mark the progress and block repeated starts. Since
 * the host role can pass on at any stage, the routines ask for it again after their waits.
 */
#include "multiplayer/lobby/ZidoveziLobby.h"

#include <algorithm>

#include "core/DeviceKeys.h"
#include "frontend/AudioManager.h"
#include "frontend/LoadingManager.h"
#include "multiplayer/NetworkMessages.h"
#include "multiplayer/lobby/AfkCheckPanel.h"
#include "multiplayer/lobby/PlayerListItem.h"
#include "multiplayer/lobby/RaceBots.h"
#include "multiplayer/matchmaking/ZidoveziMultiplayer.h"
#include "platform/GameBackend.h"
#include "platform/World.h"

namespace zv {

RoomService* ZidoveziLobby::Rooms() const { return world().GetSystem<RoomService>(); }

// The service's own count, 0 outside a room. It can differ for a while from playersInRoom, which
// changes only in this class's own methods.
int ZidoveziLobby::RoomPlayerCount() const {
  RoomService* rooms = Rooms();
  const RoomInfo* room = rooms ? rooms->CurrentRoom() : nullptr;
  return room ? room->playerCount : 0;
}

bool ZidoveziLobby::RoomVisible() const {
  RoomService* rooms = Rooms();
  const RoomInfo* room = rooms ? rooms->CurrentRoom() : nullptr;
  return room && room->isVisible;
}

bool ZidoveziLobby::IsHost() const {
  RoomService* rooms = Rooms();
  return rooms && rooms->InRoom() && rooms->IsMasterClient();
}

void ZidoveziLobby::PlaySound(const char* name) {
  if (auto& am = world().Instance<AudioManager>()) am->Play(name);
}

void ZidoveziLobby::Awake() {
  texts_ = MatchTexts(world());
  // Without that object mp stays empty, and LeaveRoom uses the room service directly.
  if (GameObject* o = world().Find(ZidoveziMultiplayer::kObjectName)) mp = o->GetComponent<ZidoveziMultiplayer>();
}

void ZidoveziLobby::OnEnable() {
  RoomService* rooms = Rooms();
  if (!rooms) return;
  rooms->AddCallbackTarget(this, this);
  listener_ = rooms->AddEventListener(this, [this](const RoomEvent& e) {
    if (e.code == net::StartCountdown::Code) OnStartCountdown(e.sender);
  });
  // Covers the players who were in the room before the registration above. AddPlayer matches by
  // actor number, so one who is also announced by callback is not listed twice.
  for (const RoomPlayer& p : rooms->PlayerList()) AddPlayer(p);
}

// Reverses OnEnable: registrations, rows and list all go, so enabling the lobby again fills it
// from the room without leftovers.
void ZidoveziLobby::OnDisable() {
  if (RoomService* rooms = Rooms()) {
    rooms->RemoveCallbackTarget(this);
    rooms->RemoveEventListener(listener_);
  }
  if (listContainer)
    for (Transform* row : listContainer->transform().children()) world().Destroy(&row->gameObject());
  playersInRoom.clear();
}

void ZidoveziLobby::Start() {
  LoadingManager& lm = LoadingManager::Get(world());
  lm.RC = false;
  // The room was lost while the lobby loaded: there is nothing to show here.
  if (RoomService* rooms = Rooms(); !rooms || !rooms->InRoom()) {
    lm.LoadLevelWithLoadingScreen("Main");
    return;
  }
  StartRoutine("HideLoadingScreen", HideLoadingScreen());
  if (RoomService* rooms = Rooms(); rooms && rooms->CurrentRoom() && roomCodeText)
    roomCodeText->text = texts_("lobby.code") + rooms->CurrentRoom()->name;
  LobbyUpdate();
  ScheduleRepeating("AutoStart", 1, 1, [this] { AutoStartCheck(); });
  // The first check comes after 15 s, the following ones 30 s apart.
  ScheduleRepeating("IdleCheck", 15, 30, [this] { IdleCheck(); });
  if (IsHost()) StartRoutine("HostGreeting", HostGreeting());
}

Routine ZidoveziLobby::HideLoadingScreen() {
  co_await WaitForSecondsRealtime(0.1);
  LoadingManager::Get(world()).DisableLoadingScreen();
}

// --- the list ---

void ZidoveziLobby::AddPlayer(const RoomPlayer& player) {
  // The actor number is the identity, because nicknames can change or repeat. A known number only
  // has its copy replaced, without sound or a new joining wait.
  auto it = std::find_if(playersInRoom.begin(), playersInRoom.end(),
                         [&](const RoomPlayer& p) { return p.actorNumber == player.actorNumber; });
  if (it == playersInRoom.end()) {
    playersInRoom.push_back(player);
    PlaySound("popSound");
    someonejoining = true;
    if (playButton) playButton->SetInteractable(false);
    // Every newcomer restarts the wait, and the end of it applies the whole enabling rule.
    Schedule("Joining", kJoiningSeconds, [this] {
      someonejoining = false;
      ApplyPlayButton();
    });
  } else {
    *it = player;
  }
  LobbyUpdate();
}

// Redraws everything that depends on the list, the room or the host role. Callers change that
// state first and call this afterwards.
void ZidoveziLobby::LobbyUpdate() {
  RebuildRows();
  UpdateCount();
  if (RoomService* rooms = Rooms(); rooms && rooms->CurrentRoom() && roomCodeText)
    roomCodeText->text = texts_("lobby.code") + rooms->CurrentRoom()->name;
  ApplyVisibilityRule();
  ApplyPlayButton();
}

void ZidoveziLobby::RebuildRows() {
  RoomService* rooms = Rooms();
  if (!listContainer || !rooms) return;
  // The old rows go at the end of the frame; hidden now, the layout leaves them out already.
  for (Transform* row : listContainer->transform().children()) {
    row->gameObject().SetActive(false);
    world().Destroy(&row->gameObject());
  }
  const int local = rooms->LocalPlayer().actorNumber;
  const int master = rooms->CurrentRoom() ? rooms->CurrentRoom()->masterClientId : 0;
  // The index decides the row's colour: when the second of four players leaves, the third moves
  // from index 2 to 1 and takes that colour.
  for (size_t pid = 0; pid < playersInRoom.size(); ++pid) {
    // The list shows the room's current copy of the player (nickname and properties change).
    RoomPlayer player = playersInRoom[pid];
    if (const RoomPlayer* now = rooms->FindPlayer(player.actorNumber)) player = *now;
    int ping = 0;
    if (player.actorNumber == local) {
      // Each rebuild also publishes the local ping, so the other clients can show a value before
      // this row's first Refresh.
      ping = rooms->RoundTripTime();
      net::PingProperty::Write(_customProperties, ping);
      rooms->SetLocalPlayerProperties(_customProperties);
    } else {
      // A player who has not published a ping yet starts with "0ms".
      ping = net::PingProperty::Read(player.customProperties).value_or(0);
    }
    GameObject* row = world().Instantiate(rowTemplate);
    if (!row) return;
    row->transform().SetParent(&listContainer->transform(), false);
    if (auto* item = row->GetComponent<PlayerListItem>())
      item->SetPlayer(player, int(pid), player.nickName, player.actorNumber == master, false, ping);
  }
  if (auto* layout = listContainer->GetComponent<VerticalLayoutGroup>()) layout->Arrange();
}

void ZidoveziLobby::UpdateCount() {
  RoomService* rooms = Rooms();
  const RoomInfo* room = rooms ? rooms->CurrentRoom() : nullptr;
  if (playerCountText)
    playerCountText->text = std::to_string(playersInRoom.size()) + "/" + std::to_string(room ? room->maxPlayers : 8);
  ApplyPlayButton();
}

// The whole rule for the play button. It counts the listed players, so one who was turned away for
// a duplicate name does not help to reach two.
bool ZidoveziLobby::CanStart() const {
  return IsHost() && !countingDown && !someonejoining && !startRequested_ && playersInRoom.size() >= 2;
}

void ZidoveziLobby::ApplyPlayButton() {
  if (playButton) playButton->SetInteractable(CanStart());
}

// The host imposes its stored choice on the room, with a missing key counting as public; other
// clients only display the room's state. During a countdown nothing is sent, because the start
// itself hides the room.
void ZidoveziLobby::ApplyVisibilityRule() {
  RoomService* rooms = Rooms();
  if (!rooms || !rooms->InRoom()) return;
  const bool host = IsHost();
  if (host && !countingDown) {
    const bool wanted = world().store().GetInt(keys::LastVisible, 1) == 1;
    if (wanted != RoomVisible()) rooms->SetRoomVisible(wanted);
  }
  // The host sees the stored choice here, so the display does not depend on the request above
  // having taken effect already.
  const bool visible = host && !countingDown ? world().store().GetInt(keys::LastVisible, 1) == 1 : RoomVisible();
  if (visibilityToggle) {
    // Setting the toggle without its change event keeps this update from acting like a click by
    // the player.
    visibilityToggle->SetIsOnWithoutNotify(visible);
    visibilityToggle->SetInteractable(host && !countingDown);
  }
  ShowVisibility(visible);
}

void ZidoveziLobby::ShowVisibility(bool visible) {
  if (visibilityText) visibilityText->text = texts_(visible ? "lobby.public" : "lobby.private");
}

void ZidoveziLobby::LateUpdate() {
  RoomService* rooms = Rooms();
  if (!rooms || !rooms->InRoom()) return;
  const bool visible = RoomVisible();
  if (visibilityToggle) {
    visibilityToggle->SetIsOnWithoutNotify(visible);
    visibilityToggle->SetInteractable(IsHost() && !countingDown);
  }
  ShowVisibility(visible);
  // HostStartIE hides the room during the countdown. Storing that would replace the player's
  // choice with 0, and OnMasterClientSwitched needs the choice to restore the room after an
  // abandoned start.
  if (!countingDown) world().store().SetInt(keys::LastVisible, visible ? 1 : 0);
  if (RoomPlayerCount() <= 1 && IsHost() && playButton) playButton->SetInteractable(false);
}

void ZidoveziLobby::ChangeLobbyFill(bool value) {
  RoomService* rooms = Rooms();
  if (!IsHost() || countingDown || !rooms) return;
  rooms->SetRoomVisible(value);
  // Stored along with the request, because ApplyVisibilityRule compares the room with this key and
  // would send an old value back.
  world().store().SetInt(keys::LastVisible, value ? 1 : 0);
  ShowVisibility(value);
  PlaySound("button01Sound");
}

void ZidoveziLobby::ShowSettings(bool showing) {
  if (settingsPanel) settingsPanel->SetActive(showing);
}

// --- messages ---

void ZidoveziLobby::ShowMessage(std::string text, bool persistent) {
  // All messages share one routine name, so a new one replaces the one showing, and its remaining
  // time cannot hide the new text.
  RestartRoutine("Message", MessageIE(std::move(text), persistent));
}

std::string ZidoveziLobby::CurrentMessage() const {
  return messageObject && messageObject->activeSelf() && messageText ? messageText->text : std::string();
}

// The text is taken by value because the routine lives on after the caller's string is gone.
Routine ZidoveziLobby::MessageIE(std::string text, bool persistent) {
  while (!messageObject || !messageText) co_await WaitForSecondsRealtime(0.1);
  messageText->text = text;
  messageObject->SetActive(true);
  if (persistent) {
    // Shown by the host for as long as it stays host; on the others until the match starts.
    const bool wasHost = IsHost();
    while (!GameStarted && (!wasHost || IsHost())) co_await WaitForSecondsRealtime(0.1);
  } else {
    co_await WaitForSecondsRealtime(3);
  }
  if (messageObject) messageObject->SetActive(false);
}

Routine ZidoveziLobby::HostGreeting() {
  co_await WaitForSecondsRealtime(0.5);
  // The role may have moved during the wait, so it is asked for again before the greeting appears.
  if (IsHost()) ShowMessage(texts_("lobby.host"), true);
}

// --- auto-start and the idle check ---

void ZidoveziLobby::AutoStartCheck() {
  if (countingDown || GameStarted) return;
  const int n = RoomPlayerCount();
  const bool visible = RoomVisible();
  // In a public room, more than four players but not kFullRoom start the timer that Update runs
  // down. Exactly kFullRoom makes the host start without it, and four or fewer stop a running
  // timer.
  if (n > 4 && n != kFullRoom && visible) {
    ShowMessage(texts_("lobby.starting_soon", n), true);
    // The check comes every second; setting the time only when the timer is off keeps it from
    // being wound back each time.
    if (!startingAsFiveTimerIsRunning && !GameStarted) {
      timeToGameStartLeft = float(kCountdownSeconds);
      startingAsFiveTimerIsRunning = true;
    }
  }
  if (n <= 4 && startingAsFiveTimerIsRunning) StopCountdown();
  if (IsHost() && n == kFullRoom && visible) StartGame();
}

void ZidoveziLobby::StopCountdown() {
  // Only a running timer has a message to clear: the host returns to its greeting, the others hide
  // the text. Without one, other messages stay untouched.
  if (startingAsFiveTimerIsRunning) {
    if (IsHost())
      StartRoutine("HostGreeting", HostGreeting());
    else if (messageObject)
      messageObject->SetActive(false);
  }
  startingAsFiveTimerIsRunning = false;
  timeToGameStartLeft = float(kCountdownSeconds);
}

void ZidoveziLobby::Update() {
  if (!startingAsFiveTimerIsRunning || countingDown) return;
  // The timer ends at 3, not 0, because the start that follows takes the rest: HostStartIE waits
  // 0.5 + 2.7 = 3.2 s before MatchStart.
  if (timeToGameStartLeft > 3) {
    timeToGameStartLeft -= float(world().time().deltaTime);
    // A message routine still running would hide the shared object when it ends, so it is stopped
    // before the text is written directly.
    StopRoutine("Message");
    // A step from 3.01 to 2.99 would truncate to 2; the lower bound keeps 3 on screen. 4.9 shows
    // as 4.
    if (messageText) messageText->text = texts_("lobby.starting_in", int(std::max(timeToGameStartLeft, 3.f)));
    if (messageObject) messageObject->SetActive(true);
    return;
  }
  if (IsHost()) {
    StartGame();
  } else {
    // The other clients hold the text at 3 until the host's StartCountdown arrives and sets
    // countingDown.
    StopRoutine("Message");
    if (messageText) messageText->text = texts_("lobby.starting_in", 3);
    if (messageObject) messageObject->SetActive(true);
  }
}

void ZidoveziLobby::IdleCheck() {
  // Asks only a host who keeps others waiting: a private room, a room of one, a running timer or a
  // start under way needs no check.
  if (!IsHost() || startingAsFiveTimerIsRunning || countingDown || !RoomVisible() || RoomPlayerCount() <= 1) return;
  if (afkPanel) afkPanel->gameObject().SetActive(true);
}

// --- the start ---

void ZidoveziLobby::StartGame() {
  if (RoomVisible() && RoomPlayerCount() <= 1) {
    ShowMessage(texts_("lobby.need_players", 2), false);
    return;
  }
  if (!IsHost()) {
    ShowMessage(texts_("lobby.not_owner"), false);
    return;
  }
  // The play button, a full room and the countdown may all ask in one second: one start only.
  if (startRequested_ || countingDown) return;
  // Set before the event is raised, because countingDown follows only when OnStartCountdown runs.
  // Until then this flag alone stops a second request.
  startRequested_ = true;
  ApplyPlayButton();
  PlaySound("button01Sound");
  StopCountdown();
  if (RoomService* rooms = Rooms()) net::Raise(*rooms, net::StartCountdown{});
}

void ZidoveziLobby::OnStartCountdown(int sender) {
  RoomService* rooms = Rooms();
  const RoomInfo* room = rooms ? rooms->CurrentRoom() : nullptr;
  if (!room || sender != room->masterClientId) {
    world().log().Warning("StartCountdown from actor " + std::to_string(sender) + ", who is not the host: ignored");
    return;
  }
  // The host is left out here, as HostStartIE shows it the same message half a second later.
  if (sender != rooms->LocalPlayer().actorNumber) ShowMessage(texts_("lobby.starting"), false);
  countingDown = true;
  startingAsFiveTimerIsRunning = false;
  if (playButton) playButton->SetInteractable(false);
  // Keeps the room's visibility as it is before HostStartIE hides the room; from here on
  // LateUpdate no longer writes the key.
  world().store().SetInt(keys::LastVisible, room->isVisible ? 1 : 0);
  // The idle check has no say once the start is on its way.
  if (afkPanel) afkPanel->gameObject().SetActive(false);
  if (IsHost()) StartRoutine("HostStart", HostStartIE());
}

Routine ZidoveziLobby::HostStartIE() {
  // Both OnStartCountdown and a change of host can start this routine. A second one returns here,
  // so MatchStart is not raised twice.
  if (hostStartRunning_) co_return;
  hostStartRunning_ = true;
  co_await WaitForSecondsRealtime(0.5);
  ShowMessage(texts_("lobby.starting"), false);
  if (RoomService* rooms = Rooms(); rooms && IsHost()) {
    // Hidden and closed 2.7 s before the players are counted, so that newcomers do not change the
    // number sent with MatchStart.
    rooms->SetRoomVisible(false);
    rooms->SetRoomOpen(false);
  }
  co_await WaitForSecondsRealtime(2.7);
  // Cleared before the checks below can return, so a client that lost the host role and gets it
  // back can run the start again.
  hostStartRunning_ = false;
  RoomService* rooms = Rooms();
  // The host role may have passed on meanwhile: then the new host finishes the start.
  if (!rooms || !IsHost() || GameStarted) co_return;
  GameStarted = true;
  net::MatchStart start;
  start.roomName = rooms->CurrentRoom()->name;
  // The count travels in one byte: 300 would wrap to 44 without the clamp, with it 255 is sent.
  start.playerCount = uint8_t(std::clamp(RoomPlayerCount(), 0, 255));
  net::Raise(*rooms, start);
}

// --- room notifications ---

void ZidoveziLobby::OnPlayerEnteredRoom(const RoomPlayer& newPlayer) {
  RoomService* rooms = Rooms();
  // Names as the room knows them now (a player's name can change after it was listed); a player
  // whose name has not arrived yet shares it with nobody.
  const bool duplicate = rooms && !newPlayer.nickName.empty() &&
                         std::any_of(playersInRoom.begin(), playersInRoom.end(), [&](const RoomPlayer& p) {
                           const RoomPlayer* now = rooms->FindPlayer(p.actorNumber);
                           // The actor number is compared too, so a player already listed is not
                           // taken for a duplicate of itself.
                           return now && now->nickName == newPlayer.nickName && p.actorNumber != newPlayer.actorNumber;
                         });
  // Only the host disconnects the newcomer. The other clients list the player as usual and drop
  // the entry when OnPlayerLeftRoom follows.
  if (duplicate && rooms && IsHost()) {
    world().log().Info("A player named " + newPlayer.nickName + " is in the room already: disconnecting the newcomer");
    rooms->CloseConnection(newPlayer.actorNumber);
    return;
  }
  AddPlayer(newPlayer);
  AutoStartCheck();
  LobbyUpdate();
}

void ZidoveziLobby::OnPlayerLeftRoom(const RoomPlayer& otherPlayer) {
  // Once this client has raised MatchStart the list stays as it was.
  if (GameStarted) return;
  std::erase_if(playersInRoom, [&](const RoomPlayer& p) { return p.actorNumber == otherPlayer.actorNumber; });
  if (playersInRoom.size() <= 1 && playButton) playButton->SetInteractable(false);
  PlaySound("button01Sound");
  LobbyUpdate();
  // Going from five players to four cancels the timer here at once instead of at the next
  // AutoStartCheck.
  if (playersInRoom.size() <= 4) StopCountdown();
}

void ZidoveziLobby::OnMasterClientSwitched(const RoomPlayer&) {
  LobbyUpdate();
  PlaySound("button01Sound");
  if (IsHost()) {
    StartRoutine("HostGreeting", HostGreeting());
    // The old host left between StartCountdown and MatchStart: finish its start, or give the room
    // back to the lobby when nobody is left to race against.
    if (countingDown && !GameStarted) {
      if (RoomPlayerCount() >= 2) {
        StartRoutine("HostStart", HostStartIE());
      } else {
        // Both flags must fall: countingDown locks the toggle and the timer, and startRequested_
        // would keep CanStart false for good.
        countingDown = false;
        startRequested_ = false;
        if (RoomService* rooms = Rooms()) {
          // Reverses what the old host's HostStartIE may have done. The visibility comes from the
          // key, which kept the choice made before the countdown.
          rooms->SetRoomOpen(true);
          rooms->SetRoomVisible(world().store().GetInt(keys::LastVisible, 1) == 1);
        }
        // The update at the top of this method still ran with countingDown set and so left the
        // toggle locked; this one applies the normal rules.
        LobbyUpdate();
      }
    }
  } else {
    StopRoutine("Message");
    if (messageObject) messageObject->SetActive(false);
  }
  ApplyPlayButton();
}

void ZidoveziLobby::OnLeftRoom() { StartRoutine("BackToMain", BackToMain()); }

// A switch in progress (the lobby's own arrival still holds the loading screen, or the match is
// loading) goes first; a lobby that is still showing afterwards goes back to the hub.
Routine ZidoveziLobby::BackToMain() {
  LoadingManager* lm = &LoadingManager::Get(world());
  while (lm->SwitchingScene) co_await NextFrame();
  if (world().ActiveSceneName() == "Lobby") LoadingManager::Get(world()).LoadLevelWithLoadingScreen("Main");
}

void ZidoveziLobby::OnRoomPropertiesUpdate(const RoomProperties&) { UpdateCount(); }

// --- host controls ---

void ZidoveziLobby::KickPlayer(int actorNumber) {
  RoomService* rooms = Rooms();
  if (!rooms || !IsHost() || GameStarted) return;
  rooms->CloseConnection(actorNumber);
}

void ZidoveziLobby::PromotePlayer(int actorNumber) {
  RoomService* rooms = Rooms();
  if (!rooms || !IsHost()) return;
  rooms->SetMasterClient(actorNumber);
}

namespace {
// Returns 0 both for no match and for several: with two players named "Fox" neither is chosen, so
// a command by name cannot hit the wrong one.
int UniqueActorNamed(const RoomService& rooms, const std::string& name) {
  int found = 0;
  for (const RoomPlayer& p : rooms.PlayerList()) {
    if (p.nickName != name) continue;
    if (found) return 0;
    found = p.actorNumber;
  }
  return found;
}
}  // namespace

void ZidoveziLobby::KickPlayerByName(const std::string& name) {
  if (RoomService* rooms = Rooms())
    if (int actor = UniqueActorNamed(*rooms, name)) KickPlayer(actor);
}

void ZidoveziLobby::PromotePlayerByName(const std::string& name) {
  if (RoomService* rooms = Rooms())
    if (int actor = UniqueActorNamed(*rooms, name)) PromotePlayer(actor);
}

void ZidoveziLobby::LeaveRoom() {
  // The matchmaking object, if there is one, does the leaving and is destroyed afterwards.
  // Otherwise the room service is asked, and OnLeftRoom leads back to the main scene; outside a
  // room that scene is loaded directly.
  if (mp) {
    mp->LeaveRoom();
    world().Destroy(&mp->gameObject());
  } else if (RoomService* rooms = Rooms(); rooms && rooms->InRoom()) {
    rooms->LeaveRoom(true);
  } else {
    LoadingManager::Get(world()).LoadLevelWithLoadingScreen("Main");
  }
}

void ZidoveziLobby::CheckIfConnected() {
  auto* backend = world().GetSystem<GameBackend>();
  // A missing backend counts the same as a client that is not logged in.
  if (!backend || !backend->IsClientLoggedIn()) LeaveRoom();
}

void ZidoveziLobby::AddBot() {
  auto* bots = world().GetSystem<RaceBots>();
  RoomService* rooms = Rooms();
  if (!bots || !rooms || !rooms->CurrentRoom() || !IsHost() || countingDown) return;
  // The full-room test comes first, so AddBot is not called when there is no place. A refusal by
  // the bot system gives the same message.
  if (RoomPlayerCount() >= kFullRoom || !bots->AddBot(rooms->CurrentRoom()->name))
    ShowMessage(texts_("lobby.no_bot_room"), false);
}

}  // namespace zv
