/*
 * Turns the menu's wishes into room service calls and answers the service's callbacks. A request
 * passes through Matchmake, which sends it at once when the service is ready or hands it to
 * ConnectAgain, which reconnects and then repeats it through Act. The flag requesting_ marks an
 * unanswered request and makes Matchmake drop a second one, so a callback that follows up with a
 * new request has to call EndRequest first. TimeOutWait is the shared way out when no answer
 * comes. A successful join ends in the lobby scene, or in a running race through scene sync.
 */
#include "multiplayer/matchmaking/ZidoveziMultiplayer.h"

#include "core/DeviceKeys.h"
#include "frontend/LoadingManager.h"
#include "multiplayer/matchmaking/NetworkVersionHolder.h"
#include "multiplayer/matchmaking/RoomNameGenerator.h"
#include "platform/Application.h"
#include "platform/GameBackend.h"
#include "platform/Input.h"
#include "platform/World.h"

namespace zv {

namespace {

// The fallback nickname of a world: drawn at the first need and kept until the game ends, so a
// player without a display name keeps one name in every room of the session.
struct FallbackNickname : WorldSystem {
  std::string name;
};

constexpr const char* kVersionMessage = "The room server runs another version of the game. Please update!";

}  // namespace

// The store is asked again on each call, so a display name that arrives later replaces the
// fallback the next time the nickname is set.
std::string RoomNickname(World& world) {
  std::string name = world.store().GetString(keys::displayName);
  if (!name.empty()) return name;
  auto* fallback = world.GetSystem<FallbackNickname>();
  if (!fallback) fallback = world.AddSystem(std::make_unique<FallbackNickname>());
  if (fallback->name.empty()) fallback->name = "Varoved#" + std::to_string(world.random().Range(10000, 99998));
  return fallback->name;
}

RoomService* ZidoveziMultiplayer::Rooms() const { return world().GetSystem<RoomService>(); }

void ZidoveziMultiplayer::Awake() {
  if (RoomService* rooms = Rooms()) rooms->AddCallbackTarget(this, this);
}

void ZidoveziMultiplayer::OnDestroy() {
  if (RoomService* rooms = Rooms()) rooms->RemoveCallbackTarget(this);
}

void ZidoveziMultiplayer::Start() {
  if (RoomService* rooms = Rooms(); rooms && !rooms->IsConnected()) Connect();
  DownloadPlayfabDisplayname();
  // The refresh repeats because the login may finish after Start; until then
  // DownloadPlayfabDisplayname returns without doing anything.
  ScheduleRepeating("DownloadPlayfabDisplayname", 1, 1, [this] { DownloadPlayfabDisplayname(); });
}

void ZidoveziMultiplayer::Connect() {
  RoomService* rooms = Rooms();
  if (!rooms) return;
  rooms->SetSendRate(SendRate);
  rooms->ConnectUsingSettings(StoredNetworkVersion(world()));
}

// A join clears requesting_, and from then on InRoom keeps this true. Matchmake tests requesting_
// alone, so delayed retries such as WaitForOpen have to ask here first or they could act on a room
// that was just joined.
bool ZidoveziMultiplayer::Busy() const {
  RoomService* rooms = Rooms();
  return requesting_ || (rooms && (rooms->InRoom() || rooms->State() == ClientState::Joining));
}

void ZidoveziMultiplayer::BeginRequest() {
  requesting_ = true;
  // A player goes into a room with a name, also before the first refresh has run.
  if (RoomService* rooms = Rooms(); rooms && rooms->NickName().empty()) rooms->SetNickName(RoomNickname(world()));
  // Restarting replaces a time-out still running from an earlier step, so a create that follows a
  // failed quick match gets its own full 6.5 s instead of the rest of the old one.
  RestartRoutine("TimeOutWait", TimeOutWait());
}

void ZidoveziMultiplayer::EndRequest() { requesting_ = false; }

// Every request goes the same way: with the service ready it is sent under the one time-out;
// otherwise a reconnect starts that repeats it (as `reconnectAs`) once the service is ready.
void ZidoveziMultiplayer::Matchmake(std::string reconnectAs, const std::function<void(RoomService&)>& send) {
  LoadingManager& lm = LoadingManager::Get(world());
  lm.RC = true;
  RoomService* rooms = Rooms();
  if (!rooms || requesting_) return;
  if (rooms->IsConnectedAndReady()) {
    rooms->SetAutomaticallySyncScene(true);
    lm.ActivateLoadingScreen();
    BeginRequest();
    send(*rooms);
  } else {
    if (rooms->InRoom()) rooms->LeaveRoom();
    // The flag requesting_ stays false during a reconnect: the repeat comes back through Matchmake
    // and would be dropped otherwise. Restarting also means that the latest wish replaces an older
    // one still waiting for the connection.
    RestartRoutine("ConnectAgain", ConnectAgain(std::move(reconnectAs)));
  }
}

void ZidoveziMultiplayer::QuickMatch() {
  // The 8 is the size CreateRoom gives its rooms, so the two have to change together. When no room
  // can be joined, OnJoinRandomFailed goes on to CreateRoom.
  Matchmake("Quickplay", [](RoomService& rooms) { rooms.JoinRandomRoom(8); });
}

void ZidoveziMultiplayer::CreateRoom() {
  Matchmake("CreateRoom", [this](RoomService& rooms) {
    RoomOptions options;
    options.isVisible = true;
    options.isOpen = true;
    options.maxPlayers = 8;
    options.playerTtl = 5000;
    options.cleanupCacheOnLeave = true;
    options.publishUserId = true;
    // The code is drawn inside the callback, so each call gets a new one; OnCreateRoomFailed
    // relies on that when it calls CreateRoom again for a taken code.
    rooms.CreateRoom(RoomNameGenerator(world().random()).Generate(5), options);
  });
}

void ZidoveziMultiplayer::JoinRoomWithCode(std::string roomcode) {
  // Capturing by reference holds because Matchmake calls the function before it returns and does
  // not keep it. The reconnect path works on its own copy of the code, the first argument.
  Matchmake(roomcode, [&roomcode](RoomService& rooms) { rooms.JoinRoom(roomcode); });
}

void ZidoveziMultiplayer::LeaveRoom() {
  LoadingManager& lm = LoadingManager::Get(world());
  lm.RC = false;
  RoomService* rooms = Rooms();
  if (rooms && rooms->InRoom())
    rooms->LeaveRoom(true);
  else
    lm.LoadLevelWithLoadingScreen("Main");
}

// The two words share one string with real room codes. They cannot be mistaken for one because
// generated codes are capitals and the menu turns typed codes into upper case, so a typed
// "quickplay" arrives as "QUICKPLAY".
void ZidoveziMultiplayer::Act(const std::string& roomcode) {
  if (roomcode == "CreateRoom")
    CreateRoom();
  else if (roomcode == "Quickplay")
    QuickMatch();
  else
    JoinRoomWithCode(roomcode);
}

// Reconnects if needed, then repeats the request named by the argument. The waits are fitted to
// the 6.5 s time-out started at the top of the loop: without a connection, Connect runs at about
// 1.45 s, the check follows at 3.95 s and the failure message comes at 6.45 s, just before the
// time-out would close the loading screen without one.
Routine ZidoveziMultiplayer::ConnectAgain(std::string roomcode) {
  // A connection that comes up at step 7 starts the routine over, as a fresh reconnect would.
  for (;;) {
    RestartRoutine("TimeOutWait", TimeOutWait());
    LoadingManager::Get(world()).ActivateLoadingScreen();
    co_await WaitForSecondsRealtime(0.6);
    RoomService* rooms = Rooms();
    if (!rooms) co_return;
    if (rooms->IsConnected()) {
      co_await WaitForSecondsRealtime(1);
      // Being connected is not yet being ready to take requests. Counted from the top of the loop,
      // readiness is tested at about 1.6, 2.9 and 4.6 s, and the routine gives up at 5.6 s without
      // a message.
      for (double wait : {1.3, 1.7, 1.0}) {
        if (rooms->IsConnectedAndReady()) {
          Act(roomcode);
          co_return;
        }
        co_await WaitForSecondsRealtime(wait);
      }
      LoadingManager& lm = LoadingManager::Get(world());
      lm.RC = false;
      lm.DisableLoadingScreen();
      co_return;
    }
    if (rooms->InRoom()) rooms->LeaveRoom();
    co_await WaitForSecondsRealtime(0.85);
    LoadingManager::Get(world()).ActivateLoadingScreen();
    Connect();
    co_await WaitForSecondsRealtime(2.5);
    if (rooms->IsConnected()) continue;
    co_await WaitForSecondsRealtime(2.5);
    LoadingManager& lm = LoadingManager::Get(world());
    ShowJoinFailed("No Server Connection!");
    lm.RC = false;
    lm.DisableLoadingScreen();
    co_return;
  }
}

// Serves both a sent request and a reconnect, since BeginRequest and ConnectAgain restart the same
// routine. It closes the loading screen without showing a failure.
Routine ZidoveziMultiplayer::TimeOutWait() {
  co_await WaitForSecondsRealtime(kTimeOutSeconds);
  // An unanswered request is given up: a retry may start now.
  EndRequest();
  LoadingManager& lm = LoadingManager::Get(world());
  lm.RC = false;
  lm.DisableLoadingScreen();
}

Routine ZidoveziMultiplayer::WaitForOpen() {
  co_await WaitForSecondsRealtime(kRejoinDelay);
  // The player may have started something else during the delay, or a successful join may have
  // cleared LastJoined; in both cases the rejoin is dropped, not postponed.
  if (!Busy() && !LastJoined.empty()) JoinRoomWithCode(LastJoined);
}

void ZidoveziMultiplayer::DownloadPlayfabDisplayname() {
  auto* backend = world().GetSystem<GameBackend>();
  if (!backend || !backend->IsClientLoggedIn()) return;
  World* w = &world();
  // The callback holds the world and not this component, because the answer may come after the
  // component is destroyed. An empty name in the answer leaves the stored one untouched.
  backend->GetAccountInfo(
      GetAccountInfoRequest{},
      [w](const GetAccountInfoResult& result) {
        if (!result.AccountInfo.TitleDisplayName.empty())
          w->store().SetString(keys::displayName, result.AccountInfo.TitleDisplayName);
      },
      [](const BackendError&) {});
  // Uses what the store holds now; an answer that arrives after this line reaches the nickname on
  // the next pass, a second later.
  if (RoomService* rooms = Rooms()) rooms->SetNickName(RoomNickname(world()));
}

void ZidoveziMultiplayer::ShowJoinFailed(const std::string& message) {
  world().log().Warning("Join failed: " + message);
  if (Failmessage) Failmessage->text = message;
  if (JoinFailedPanel) JoinFailedPanel->SetActive(true);
}

// --- notifications ---

void ZidoveziMultiplayer::OnConnectedToMaster() {
  if (RoomService* rooms = Rooms()) rooms->JoinLobby();
}

void ZidoveziMultiplayer::OnDisconnected(DisconnectCause cause) {
  world().log().Info(std::string("Room service disconnected: ") + DisconnectCauseName(cause));
  // Other causes are just logged here: a pending request is left to its time-out, and a running
  // ConnectAgain goes on.
  if (cause != DisconnectCause::InvalidVersion) return;
  // Retrying cannot help here: say why instead of "No Server Connection!".
  EndRequest();
  // Left running, the reconnect would end by replacing the version message with its own.
  StopRoutine("ConnectAgain");
  LoadingManager& lm = LoadingManager::Get(world());
  lm.RC = false;
  lm.DisableLoadingScreen();
  ShowJoinFailed(kVersionMessage);
}

void ZidoveziMultiplayer::OnJoinedRoom() {
  // Has to be read before EndRequest clears the flag; it is the one sign that this controller
  // asked for the room.
  const bool ours = requesting_;
  EndRequest();
  StopRoutine("TimeOutWait");
  RoomService* rooms = Rooms();
  if (!rooms) return;
  LoadingManager& lm = LoadingManager::Get(world());
  // Rooms this controller did not ask for (the single-player run's offline room, the lobby's own
  // room) are none of its business.
  if (!ours) return;
  if (world().ActiveSceneName() != "Main" || lm.SwitchingScene) {
    // The player went elsewhere while the request was on its way: nobody would show this room.
    world().log().Info("Joined room " + rooms->CurrentRoom()->name + " after leaving the menu; leaving it");
    rooms->LeaveRoom(false);
    return;
  }
  // A success gives the next request its full number of rejoins and code redraws again.
  CountFailed = 0;
  LastJoined.clear();
  codeRedraws_ = 0;
  lm.RC = false;
  lm.IsMultiplayer = true;
  const std::string scene = rooms->RoomSceneName();
  // An empty scene name, "Lobby" and "Main" all count as no race running and lead to the lobby
  // below. The other path loads nothing itself and depends on the scene sync that Matchmake
  // switched on before sending.
  if (!scene.empty() && scene != "Lobby" && scene != "Main") {
    // A race is running in this room: scene sync brings the player there (as a spectator).
    lm.RC = true;
    lm.ActivateLoadingScreen();
    return;
  }
  lm.LoadLevelWithLoadingScreen("Lobby");
}

void ZidoveziMultiplayer::OnJoinRandomFailed(int, const std::string&) {
  // Without this the create below would be dropped by Matchmake as a second request.
  EndRequest();
  CreateRoom();
}

void ZidoveziMultiplayer::OnJoinRoomFailed(int, const std::string& message) {
  EndRequest();
  // CountFailed passes at 0, 1 and 2, which makes three rejoins; the fourth "Game closed" shows
  // the panel. The menu resets the count and sets LastJoined before a join by code.
  if (message == "Game closed" && CountFailed <= kMaxRejoins - 1 && !LastJoined.empty()) {
    ++CountFailed;
    RestartRoutine("WaitForOpen", WaitForOpen());
    return;
  }
  LoadingManager& lm = LoadingManager::Get(world());
  ShowJoinFailed(message + "!");
  lm.RC = false;
  lm.DisableLoadingScreen();
}

void ZidoveziMultiplayer::OnCreateRoomFailed(int returnCode, const std::string& message) {
  EndRequest();
  // Three redraws on top of the first attempt make four creates at the most; after that the count
  // is reset and the service's message is shown.
  if (returnCode == RoomErrorCode::GameIdAlreadyExists && codeRedraws_ < kMaxCodeRedraws) {
    ++codeRedraws_;
    CreateRoom();
    return;
  }
  codeRedraws_ = 0;
  LoadingManager& lm = LoadingManager::Get(world());
  ShowJoinFailed(message + "!");
  lm.RC = false;
  lm.DisableLoadingScreen();
}

void ZidoveziMultiplayer::OnLeftRoom() { EndRequest(); }

// --- developer overlay ---

void ZidoveziMultiplayer::Update() {
  Input& input = Input::Of(world());
  if (input.GetKey(KeyCode::LeftShift)) {
    if (input.GetKeyDown(KeyCode::PageUp)) showDebug = true;
    if (input.GetKeyDown(KeyCode::PageDown)) showDebug = false;
  }
}

void ZidoveziMultiplayer::OnGUI() {
  if (!showDebug) return;
  World& w = world();
  RoomService* rooms = Rooms();
  const LobbyStatistics stats = rooms ? rooms->Statistics() : LobbyStatistics{};
  const float x = 10, width = 250;
  GUI::Box(w, Rect{x, 10, width, 250});
  GUI::Label(w, Rect{x + 5, 12, width - 10, 22}, "Debug Infos");
  float y = 40;
  // Stacks text blocks with a gap of 5 above each. Starting from 40, the three blocks begin at 45,
  // 70 and 135 and the last ends at 175, inside the box that reaches down to 260. A new block has
  // to fit into the rest.
  auto block = [&](const std::string& text, float height) {
    y += 5;
    GUI::Label(w, Rect{x + 5, y, width - 10, height}, text);
    y += height;
  };
  block("targetFrameRate: " + std::to_string(w.app().TargetFrameRate()), 20);
  block("Players connected: " + std::to_string(stats.countOfPlayers) + "\nPlayers in Rooms: " +
            std::to_string(stats.countOfPlayersInRooms) + "\nPlayers looking for Rooms: " +
            std::to_string(stats.countOfPlayersOnMaster),
        60);
  block("Rooms in use: " + std::to_string(stats.countOfRooms) +
            "\nPing To Photon: " + std::to_string(rooms ? rooms->RoundTripTime() : 0),
        40);
}

}  // namespace zv
