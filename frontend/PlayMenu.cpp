/*
 * Starts the runs and puts the room service into the state each one needs. Enabling the menu
 * connects, with one further attempt 1.5 s later. An endless run either enters an offline room
 * directly or disconnects first; AwaitArcade then carries the request over to OnDisconnected,
 * which goes offline and loads the scene. Awake has to register the menu as a callback target, or
 * that report would not arrive here.
 */
#include "frontend/PlayMenu.h"

#include "core/DeviceKeys.h"
#include "frontend/LoadingManager.h"
#include "platform/GameBackend.h"
#include "platform/World.h"

namespace zv {

RoomService* PlayMenu::Rooms() const { return world().GetSystem<RoomService>(); }

// A world without a backend counts as not logged in, so StartMultiplayer does nothing there.
bool PlayMenu::LoggedIn() const {
  auto* backend = world().GetSystem<GameBackend>();
  return backend && backend->IsClientLoggedIn();
}

void PlayMenu::Awake() {
  if (RoomService* rooms = Rooms()) rooms->AddCallbackTarget(this, this);
}

void PlayMenu::OnEnable() {
  world().store().SetInt(keys::LastVisible, 1);
  RoomService* rooms = Rooms();
  if (rooms && !rooms->IsConnected()) {
    Connect();
    RestartRoutine("DelayedConnect", DelayedConnectIE());
  }
}

void PlayMenu::OnDisable() { Retrying = false; }

void PlayMenu::Connect() {
  RoomService* rooms = Rooms();
  if (!rooms) return;
  rooms->SetSendRate(SendRate);
  // A version in the store takes precedence; the application's own is used only while that entry
  // is empty.
  std::string version = world().store().GetString(keys::PhotonVersion);
  if (version.empty()) version = world().app().Version();
  rooms->ConnectUsingSettings(version);
}

Routine PlayMenu::DelayedConnectIE() {
  co_await WaitForSecondsRealtime(1.5);
  if (RoomService* rooms = Rooms(); rooms && !rooms->IsConnected()) Connect();
}

void PlayMenu::StartEndlessMode() {
  LoadingManager& lm = LoadingManager::Get(world());
  lm.RC = true;
  lm.IsMultiplayer = false;
  if (!LoggedIn()) AwaitArcade = true;
  // RetryIE sets Retrying before its first wait and calls this method again about 2 s later (0.5 +
  // 3 × 0.5); the flag keeps that call from starting another routine.
  if (!Retrying) StartRoutine("Retry", RetryIE());
  // A delayed connect still waiting would otherwise reconnect after the Disconnect below.
  StopRoutine("DelayedConnect");
  // Set before Disconnect, because OnDisconnected reads it to tell whether a run is waiting.
  AwaitArcade = true;
  RoomService* rooms = Rooms();
  if (!rooms) {
    // No room service in this world (a bare test world): the run sets up its own offline room.
    lm.LoadLevelWithLoadingScreen(RunScene);
    return;
  }
  if (rooms->OfflineMode()) {
    if (!rooms->InRoom()) rooms->JoinOrCreateRoom(OfflineRoom, RoomOptions{});
    lm.IsMultiplayer = false;
    lm.LoadLevelWithLoadingScreen(RunScene);
  } else {
    // Leave the online service first; the run starts when the disconnection is reported.
    rooms->Disconnect();
  }
}

void PlayMenu::StartStoryMode() { LoadingManager::Get(world()).LoadLevelWithLoadingScreen(StoryScene); }

void PlayMenu::StartMultiplayer() {
  if (IsTest || !LoggedIn()) return;
  LoadingManager::Get(world()).IsMultiplayer = true;
  // An earlier GoOffline may have left offline mode on.
  if (RoomService* rooms = Rooms()) rooms->SetOfflineMode(false);
  OnShowMultiplayer.Invoke();
}

void PlayMenu::GoOffline() {
  RoomService* rooms = Rooms();
  if (!rooms) return;
  rooms->SetOfflineMode(true);
  if (!rooms->IsConnected()) Connect();
  // OnDisconnected can call this twice in a row, when a failed attempt meets a waiting run; a room
  // already joined is kept.
  if (!rooms->InRoom()) rooms->JoinOrCreateRoom(OfflineRoom, RoomOptions{});
  LoadingManager::Get(world()).IsMultiplayer = false;
}

void PlayMenu::OnDisconnected(DisconnectCause cause) {
  const bool failedAttempt = cause == DisconnectCause::ServerUnreachable ||
                             cause == DisconnectCause::InvalidVersion || cause == DisconnectCause::ServerFull;
  if (failedAttempt) GoOffline();
  if (AwaitArcade) {
    GoOffline();
    LoadingManager::Get(world()).LoadLevelWithLoadingScreen(RunScene);
    AwaitArcade = false;
  }
}

Routine PlayMenu::RetryIE() {
  Retrying = true;
  co_await WaitForSecondsRealtime(0.5);
  for (int i = 0; i < 3; ++i) {
    LoadingManager::Get(world()).ActivateLoadingScreen();
    co_await WaitForSecondsRealtime(0.5);
  }
  StartEndlessMode();
  co_await WaitForSecondsRealtime(0.2);
  Retrying = false;
  LoadingManager::Get(world()).RC = false;
}

}  // namespace zv
