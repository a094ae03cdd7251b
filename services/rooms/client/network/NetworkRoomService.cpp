/*
 * Runs the room API over two connections: `master_` takes lobby and matchmaking calls, and `game_`
 * is opened when the master sends a join on to another address. A call checks the state, sends a
 * packet through `connection_` and returns; the outcome comes later, when PumpTransport services
 * both connections and the handlers update the state and notify callbacks. Both connections report
 * to the same handlers, so `servicingGame_` tells them which one is speaking. Room changes go
 * through Deliver, which queues them while a synced scene loads. In offline mode calls such as
 * CreateRoom go to RoomServiceBase instead.
 */
#include "services/rooms/client/network/NetworkRoomService.h"

#include <charconv>
#include <random>

#include "platform/NetworkView.h"
#include "services/rooms/common/RoomCodec.h"
#include "services/rooms/common/RoomProtocol.h"

namespace zv {

using namespace rooms;

namespace {

// A scene that does not come within this long no longer holds back what arrives.
constexpr double kSceneHoldSeconds = 5.0;

// Several join errors share one return code: a client already in a room, one not ready and one
// with invalid options all get InvalidOperation. A value not listed becomes ServerError, so the
// failure callback still has a code to pass.
int ToReturnCode(JoinError e) {
  switch (e) {
    case JoinError::GameFull: return RoomErrorCode::GameFull;
    case JoinError::GameClosed: return RoomErrorCode::GameClosed;
    case JoinError::GameDoesNotExist: return RoomErrorCode::GameDoesNotExist;
    case JoinError::GameAlreadyExists: return RoomErrorCode::GameIdAlreadyExists;
    case JoinError::NoMatchFound: return RoomErrorCode::NoRandomMatchFound;
    case JoinError::AlreadyInRoom:
    case JoinError::NotReady:
    case JoinError::InvalidOptions: return RoomErrorCode::InvalidOperation;
    default: return RoomErrorCode::ServerError;
  }
}

// RefuseCode::None means the server gave no refusal, so `wasConnected` decides: a connection that
// had been up counts as a timeout, one that never came up as an unreachable server.
DisconnectCause ToCause(RefuseCode code, bool wasConnected) {
  switch (code) {
    case RefuseCode::AppVersion:
    case RefuseCode::ProtocolVersion: return DisconnectCause::InvalidVersion;
    case RefuseCode::ServerFull: return DisconnectCause::ServerFull;
    case RefuseCode::None: return wasConnected ? DisconnectCause::ClientTimeout : DisconnectCause::ServerUnreachable;
    default: return DisconnectCause::DisconnectByServerLogic;
  }
}

// Seeds the generator with 64 bits from two draws of the random device, then takes the low four
// bits of one output per digit, which gives 16 hex characters.
std::string RandomUserId() {
  std::random_device rd;
  std::mt19937_64 gen((uint64_t(rd()) << 32) ^ rd());
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  for (int i = 0; i < 16; ++i) id += kHex[gen() % 16];
  return id;
}

}  // namespace

// Splits at the last colon. "host:7000" gives host and port 7000, "host" alone keeps the default
// port of NetworkRoomSettings, and ":7000" is refused because the host is empty.
std::optional<NetworkRoomSettings> ParseRoomsAddress(std::string_view text) {
  NetworkRoomSettings s;
  std::string_view host = text;
  if (auto colon = text.rfind(':'); colon != std::string_view::npos) {
    host = text.substr(0, colon);
    auto port = text.substr(colon + 1);
    unsigned value = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // Each test catches a different input: `ec` an empty or overflowing number, `end` trailing
    // characters as in "70x", and the range a value the cast to uint16_t would change, as 65536
    // would become 0.
    if (ec != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535) return std::nullopt;
    s.port = static_cast<uint16_t>(value);
  }
  if (host.empty() || host.size() > 253) return std::nullopt;
  s.host = std::string(host);
  return s;
}

NetworkRoomService::NetworkRoomService(World& world, NetworkRoomSettings settings)
    : RoomServiceBase(world), settings_(std::move(settings)) {
  // Filled in once here, so that the greetings to the master and to a game server carry the same
  // id.
  if (settings_.userId.empty()) settings_.userId = RandomUserId();
}

NetworkRoomService::~NetworkRoomService() {
  game_.Close();
  master_.Close();
}

std::unique_ptr<NetworkRoomService> MakeNetworkRoomService(World& world, NetworkRoomSettings settings) {
  return std::make_unique<NetworkRoomService>(world, std::move(settings));
}

// --- connection ---

bool NetworkRoomService::ConnectUsingSettings(std::string_view appVersion) {
  if (offline_) return RoomServiceBase::ConnectUsingSettings(appVersion);
  // A second call during a live session is refused and leaves that session untouched.
  if (state_ != ClientState::Disconnected) return false;
  appVersion_ = std::string(appVersion);
  connection_ = &master_;
  returning_ = false;
  std::string error;
  // Hello() reads `appVersion_`, so that is stored first. A connect that fails at once still
  // returns true and leaves the state Disconnected; the caller hears of it through OnDisconnected,
  // the same way as a later failure.
  if (!master_.Connect(settings_.host, settings_.port, Hello(), &error)) {
    world_.log().Warning("Room service: " + error);
    Notify([](RoomCallbacks& c) { c.OnDisconnected(DisconnectCause::ServerUnreachable); });
    return true;
  }
  // The greeting already carried this nickname, so SetNickName compares against it and sends only
  // a change.
  sentNickname_ = local_.nickName;
  state_ = ClientState::Connecting;
  return true;
}

void NetworkRoomService::Disconnect() {
  if (offline_) return RoomServiceBase::Disconnect();
  if (state_ == ClientState::Disconnected) return;
  game_.Close();
  master_.Close();
  connection_ = &master_;
  // The held work belongs to the session being closed and must not run in the next one.
  // `sceneLoading_` goes with it, or Deliver would keep queueing after a reconnect.
  held_.clear();
  sceneLoading_.clear();
  // Read before LeaveRoomState and the new state alter the answer. Leaving counts as in the room,
  // because the request was sent but OnLeftRoom has not been reported yet.
  bool wasInRoom = InRoom() || state_ == ClientState::Leaving;
  if (wasInRoom) LeaveRoomState();
  state_ = ClientState::Disconnected;
  if (wasInRoom) Notify([](RoomCallbacks& c) { c.OnLeftRoom(); });
  Notify([](RoomCallbacks& c) { c.OnDisconnected(DisconnectCause::DisconnectByClientLogic); });
}

// Going offline during a live session tears it down as Disconnect does, but raises neither
// OnLeftRoom nor OnDisconnected. With no session, or when switching offline mode off, only the
// base call runs.
void NetworkRoomService::SetOfflineMode(bool on) {
  if (on && !offline_ && state_ != ClientState::Disconnected) {
    // The online room and connection end quietly; the local room service takes over.
    game_.Close();
    master_.Close();
    connection_ = &master_;
    held_.clear();
    sceneLoading_.clear();
    if (InRoom()) LeaveRoomState();
    state_ = ClientState::Disconnected;
  }
  RoomServiceBase::SetOfflineMode(on);
}

rooms::HelloMsg NetworkRoomService::Hello() const {
  return HelloMsg{kProtocolVersion, appVersion_, local_.nickName, settings_.userId};
}

std::string NetworkRoomService::ServerAddress() const {
  // While a join is being handed over this still gives the master's address, as `connection_`
  // moves to `game_` only in OnJoined.
  if (connection_ == &game_) return gameAddress_;
  return settings_.host + ":" + std::to_string(settings_.port);
}

void NetworkRoomService::OnWelcome(const WelcomeMsg&) {
  // OnGoToGameServer prepared `gamePacket_` before it connected, so the join can go out as soon as
  // the game server greets. The state stays Joining until that server answers.
  if (servicingGame_) {
    // On the game server: the join the master placed here.
    game_.Send(gamePacket_);
    return;
  }
  if (returning_) {
    // Back from a game server: in order behind the room's last notices.
    Deliver([this] {
      // The flag and the state change inside the queued work, so a client whose scene is still
      // loading first sees the end of the old room and only then becomes ConnectedToMaster.
      returning_ = false;
      state_ = ClientState::ConnectedToMaster;
      Notify([](RoomCallbacks& c) { c.OnConnectedToMaster(); });
    });
    return;
  }
  state_ = ClientState::ConnectedToMaster;
  Notify([](RoomCallbacks& c) { c.OnConnectedToMaster(); });
}

void NetworkRoomService::OnGoToGameServer(const GoToGameServerMsg& m) {
  // Only an answer to this client's own join on the master is followed.
  auto op = PeekType(joinPacket_);
  if (servicingGame_ || connection_ != &master_ || state_ != ClientState::Joining || !op) return;
  std::vector<uint8_t> packet;
  // Both operations share CreateRoomMsg and differ only in the message type, so `*op` is passed on
  // to keep the one that was asked. The options and properties survive; only the name is replaced
  // by the master's.
  if (*op == MsgType::CreateRoom || *op == MsgType::JoinOrCreate) {
    CreateRoomMsg create;
    if (!Decode(joinPacket_, create)) return;
    create.name = m.roomName;
    packet = Encode(create, *op);
  } else {
    JoinRoomMsg join;
    // A JoinRoom is decoded first to keep its rejoin token. A JoinRandom has no room name to keep,
    // so it goes on as a plain JoinRoom: if the master answers with room "r7", the game server is
    // asked for "r7".
    if (*op == MsgType::JoinRoom && !Decode(joinPacket_, join)) return;
    join.name = m.roomName;
    packet = Encode(join);
  }
  gamePacket_ = std::move(packet);
  // An empty host means the game server shares the master's host and differs by port only.
  const std::string& host = m.host.empty() ? settings_.host : m.host;
  gameAddress_ = host + ":" + std::to_string(m.port);
  std::string error;
  // The packet and the address are set before this call because the welcome and the warnings use
  // them. The master connection stays open meanwhile, so a failure leaves the client where it was.
  if (!game_.Connect(host, m.port, Hello(), &error)) {
    world_.log().Warning("Room service: game server " + gameAddress_ + ": " + error);
    JoinFailedHere(*op, RoomErrorCode::ServerError, "Game server unreachable");
  }
}

// A join the game server refused or could not be reached for: the client is still on the master.
void NetworkRoomService::JoinFailedHere(MsgType op, int code, const std::string& message) {
  game_.Close();
  ReportJoinFailed(op, code, message);
}

void NetworkRoomService::ReportJoinFailed(MsgType op, int code, const std::string& message) {
  Deliver([this, code, message, op] {
    // The work may have waited for a scene, so the state is restored only if the join is still
    // pending; a disconnect in between must not be undone. JoinRoom and JoinOrCreate share
    // OnJoinRoomFailed.
    if (state_ == ClientState::Joining) state_ = stateBeforeJoin_;
    Notify([code, message, op](RoomCallbacks& c) {
      if (op == MsgType::CreateRoom)
        c.OnCreateRoomFailed(code, message);
      else if (op == MsgType::JoinRandom)
        c.OnJoinRandomFailed(code, message);
      else
        c.OnJoinRoomFailed(code, message);
    });
  });
}

// OnJoined closed the master connection, so going back means a fresh connect. `returning_` is set
// before it so that OnWelcome queues its notice behind the room's last ones; if the connect fails,
// the disconnect is queued in the same way.
void NetworkRoomService::ReturnToMaster() {
  game_.Close();
  connection_ = &master_;
  returning_ = true;
  std::string error;
  if (!master_.Connect(settings_.host, settings_.port, Hello(), &error)) {
    world_.log().Warning("Room service: " + error);
    returning_ = false;
    Deliver([this] {
      state_ = ClientState::Disconnected;
      Notify([](RoomCallbacks& c) { c.OnDisconnected(DisconnectCause::ServerUnreachable); });
    });
  }
}

// Sorts a closed connection by who is speaking and which connection is in use. A game server lost
// before OnJoined is a failed join, a closing master during a game is ignored, and the loss of the
// connection in use ends the session.
void NetworkRoomService::OnClosed(RefuseCode code, const std::string& reason, bool wasConnected) {
  if (servicingGame_ && connection_ != &game_) {
    // The game server went away before the room was joined.
    world_.log().Warning("Room service: game server " + gameAddress_ + ": " + reason);
    if (auto op = PeekType(joinPacket_)) JoinFailedHere(*op, RoomErrorCode::ServerError, "Game server unreachable");
    return;
  }
  if (!servicingGame_ && connection_ == &game_) return;  // the master's old connection, done with
  world_.log().Warning("Room service: disconnected: " + reason);
  auto cause = ToCause(code, wasConnected);
  Deliver([this, cause] {
    // Asked when the work runs, not when the connection closed: held items that run first may
    // already have taken the client out of the room.
    bool wasInRoom = InRoom() || state_ == ClientState::Leaving;
    if (wasInRoom) LeaveRoomState();
    state_ = ClientState::Disconnected;
    if (wasInRoom) Notify([](RoomCallbacks& c) { c.OnLeftRoom(); });
    Notify([cause](RoomCallbacks& c) { c.OnDisconnected(cause); });
  });
}

void NetworkRoomService::PumpTransport() {
  // Held work is released before the connections are serviced, so older messages run ahead of
  // those read in this pump.
  if (!sceneLoading_.empty()) {
    const auto& t = world_.time();
    // The name alone is not enough: LoadLevel can reload the active scene, whose name matches from
    // the start. A load requested in frame 100 counts as arrived in frame 101 at the earliest.
    bool arrived = world_.ActiveSceneName() == sceneLoading_ && t.frameCount > sceneRequestFrame_;
    // With a hold of 5 seconds, a load requested at 20.0 stops holding messages once the clock
    // passes 25.0, whether or not the scene came.
    if (arrived || t.realtimeSinceStartup > heldSince_ + kSceneHoldSeconds) ReleaseHeld();
  }
  // The handlers called from Service read this flag, so it must be set before each call. It is
  // cleared again afterwards so that it is true only while `game_` is being serviced.
  servicingGame_ = false;
  master_.Service(*this);
  servicingGame_ = true;
  game_.Service(*this);
  servicingGame_ = false;
}

// The work may run many frames later, so it must own what it uses: callers capture messages by
// value and check InRoom() again inside.
void NetworkRoomService::Deliver(std::function<void()> work) {
  if (!sceneLoading_.empty())
    held_.push_back(std::move(work));
  else
    work();
}

// The name is cleared first, so that a Deliver call made by a released item does not queue again.
void NetworkRoomService::ReleaseHeld() {
  sceneLoading_.clear();
  // The loop walks its own list because an item that starts a new load may add to `held_` while it
  // runs.
  auto work = std::move(held_);
  held_.clear();
  for (size_t i = 0; i < work.size(); ++i) {
    work[i]();
    // A released item may start another synced load: the rest waits for that one.
    if (!sceneLoading_.empty()) {
      // The remainder goes in front of anything queued since, as it is older. With five items and
      // a load started by the second (i = 1), items three to five return to the head of the queue.
      held_.insert(held_.begin(), std::make_move_iterator(work.begin() + i + 1), std::make_move_iterator(work.end()));
      return;
    }
  }
}

void NetworkRoomService::SyncScene(const std::string& scene) {
  // An unknown scene would never become active, so holding for it would stall every message for
  // the full wait.
  if (!world_.HasScene(scene)) {
    world_.log().Warning("Room service: the master loaded unknown scene " + scene);
    return;
  }
  world_.LoadScene(scene);
  // What arrives meanwhile is for the new scene's objects: hold it until they exist.
  sceneLoading_ = scene;
  // PumpTransport compares these two with the current frame and time. Each new load restarts both.
  sceneRequestFrame_ = world_.time().frameCount;
  heldSince_ = world_.time().realtimeSinceStartup;
}

// --- lobby and matchmaking ---

bool NetworkRoomService::JoinLobby() {
  if (offline_) return RoomServiceBase::JoinLobby();
  if (!Online() || state_ != ClientState::ConnectedToMaster) return false;
  if (!connection_->Send(EncodeEmpty(MsgType::JoinLobby))) return false;
  // The lobby join has no reply of its own here: the next statistics message moves JoiningLobby to
  // JoinedLobby in OnLobbyStats.
  state_ = ClientState::JoiningLobby;
  return true;
}

LobbyStatistics NetworkRoomService::Statistics() const {
  if (offline_) return RoomServiceBase::Statistics();
  return stats_;
}

void NetworkRoomService::OnLobbyStats(const LobbyStatsMsg& m) {
  stats_.countOfPlayers = int(m.players);
  stats_.countOfPlayersInRooms = int(m.playersInRooms);
  stats_.countOfPlayersOnMaster = int(m.playersLooking);
  stats_.countOfRooms = int(m.rooms);
  // The numbers are copied into the work, so a held update reports the values it arrived with,
  // even though Statistics() already returns newer ones.
  Deliver([this, s = stats_] {
    if (state_ == ClientState::JoiningLobby) {
      state_ = ClientState::JoinedLobby;
      Notify([](RoomCallbacks& c) { c.OnJoinedLobby(); });
    }
    Notify([s](RoomCallbacks& c) { c.OnLobbyStatisticsUpdate(s); });
  });
}

bool NetworkRoomService::StartJoin(std::vector<uint8_t> packet) {
  if (!Online() || (state_ != ClientState::ConnectedToMaster && state_ != ClientState::JoinedLobby &&
                    state_ != ClientState::JoiningLobby)) {
    world_.log().Warning("Room service: cannot join now (not connected and ready)");
    return false;
  }
  if (!connection_->Send(packet)) return false;
  // Kept after the send because the answer may need it: OnGoToGameServer rebuilds the join from
  // it, and the failure paths read from it which operation the game asked for.
  joinPacket_ = std::move(packet);
  // This is the state a failed join returns to. A lobby request already on its way is recorded as
  // JoinedLobby.
  stateBeforeJoin_ = state_ == ClientState::JoiningLobby ? ClientState::JoinedLobby : state_;
  state_ = ClientState::Joining;
  return true;
}

bool NetworkRoomService::JoinRandomRoom(int expectedMaxPlayers) {
  if (offline_) return RoomServiceBase::JoinRandomRoom(expectedMaxPlayers);
  // The count travels as one byte, so 256 would arrive as 0 without this check. The other calls
  // that send a player count have the same limit.
  if (expectedMaxPlayers < 0 || expectedMaxPlayers > 255) return false;
  return StartJoin(Encode(JoinRandomMsg{uint8_t(expectedMaxPlayers)}));
}

// An empty name is let through here, unlike in JoinRoom and JoinOrCreateRoom; the room's actual
// name comes back in JoinedMsg.
bool NetworkRoomService::CreateRoom(std::string_view roomName, const RoomOptions& options) {
  if (offline_) return RoomServiceBase::CreateRoom(roomName, options);
  if (options.maxPlayers < 0 || options.maxPlayers > 255 || roomName.size() > kMaxNameLength) return false;
  return StartJoin(Encode(CreateRoomMsg{std::string(roomName), ToWire(options), ToProperties(options.customRoomProperties)}));
}

bool NetworkRoomService::JoinRoom(std::string_view roomName) {
  if (offline_) return RoomServiceBase::JoinRoom(roomName);
  if (roomName.empty() || roomName.size() > kMaxNameLength) return false;
  return StartJoin(Encode(JoinRoomMsg{std::string(roomName), 0}));
}

// Sends the same message as JoinRoom, which puts 0 where this puts the token. There is no offline
// form, so it fails in offline mode.
bool NetworkRoomService::RejoinRoom(std::string_view roomName, uint64_t token) {
  if (offline_ || roomName.empty() || roomName.size() > kMaxNameLength) return false;
  return StartJoin(Encode(JoinRoomMsg{std::string(roomName), token}));
}

bool NetworkRoomService::JoinOrCreateRoom(std::string_view roomName, const RoomOptions& options) {
  if (offline_) return RoomServiceBase::JoinOrCreateRoom(roomName, options);
  if (roomName.empty() || roomName.size() > kMaxNameLength || options.maxPlayers < 0 || options.maxPlayers > 255)
    return false;
  return StartJoin(Encode(CreateRoomMsg{std::string(roomName), ToWire(options), ToProperties(options.customRoomProperties)},
                          MsgType::JoinOrCreate));
}

// A random join reaches the game server as JoinRoom, so its refusal may name JoinRoom.
// `joinPacket_` still holds the JoinRandom, and the game gets OnJoinRandomFailed as it expects.
void NetworkRoomService::OnJoinFailed(const JoinFailedMsg& m) {
  int code = ToReturnCode(m.code);
  std::string message = m.message;
  MsgType op = m.op;
  if (servicingGame_) {
    // The game server answers the join it was asked; the game hears of the one it asked for.
    if (auto asked = PeekType(joinPacket_)) op = *asked;
    return JoinFailedHere(op, code, message);
  }
  ReportJoinFailed(op, code, message);
}

// Properties that do not decode leave the player with none. `isLocal` and `isMasterClient` are not
// set here; OnJoined and RefreshMasterFlags fill them in.
RoomPlayer NetworkRoomService::ToPlayer(const PlayerInfo& p) const {
  RoomPlayer out;
  out.actorNumber = p.actor;
  out.nickName = p.nickname;
  out.userId = p.userId;
  out.isInactive = !p.active;
  if (auto props = FromProperties(p.properties)) out.customProperties = std::move(*props);
  return out;
}

// `local_` is a copy of its entry in `players_`, not a reference, so both need the flag.
void NetworkRoomService::RefreshMasterFlags() {
  for (auto& [actor, p] : players_) p.isMasterClient = actor == room_.masterClientId;
  local_.isMasterClient = local_.actorNumber == room_.masterClientId;
}

void NetworkRoomService::OnJoined(const JoinedMsg& m) {
  if (servicingGame_ && connection_ != &game_) {
    // In the game server's room for its life: the master has no more to do for this client.
    connection_ = &game_;
    master_.Close();
  }
  Deliver([this, m] {
    // Saved before `local_` is overwritten with the server's record further down, which would lose
    // properties set outside a room.
    RoomProperties before = local_.customProperties;
    room_ = RoomInfo{};
    room_.name = m.roomName;
    room_.isOpen = m.options.open;
    room_.isVisible = m.options.visible;
    room_.maxPlayers = m.options.maxPlayers;
    room_.playerTtl = int(m.options.playerTtlMs);
    room_.cleanupCacheOnLeave = m.options.cleanupCacheOnLeave;
    if (auto props = FromProperties(m.properties)) room_.customProperties = std::move(*props);
    room_.masterClientId = m.master;
    players_.clear();
    for (auto& p : m.players) players_[p.actor] = ToPlayer(p);
    room_.playerCount = int(players_.size());
    // The entry is marked first and then copied, so `local_` carries the mark too.
    players_[m.actor].isLocal = true;
    local_ = players_[m.actor];
    RefreshMasterFlags();
    players_[m.actor] = local_;
    rejoinToken_ = m.rejoinToken;
    // From here OnEvent drops unreliable events until OnJoinComplete.
    joinComplete_ = false;
    state_ = ClientState::Joined;
    roomScene_ = m.scene;
    // Properties set before the join go with the player now.
    if (!before.empty()) connection_->Send(Encode(SetPlayerPropsMsg{ToProperties(before)}));
    if (m.created) Notify([](RoomCallbacks& c) { c.OnCreatedRoom(); });
    Notify([](RoomCallbacks& c) { c.OnJoinedRoom(); });
    // Comes after the join callbacks because SyncScene makes Deliver hold what follows. A scene
    // that is already active is not loaded again.
    if (syncScene_ && !m.scene.empty() && m.scene != world_.ActiveSceneName()) SyncScene(m.scene);
  });
}

void NetworkRoomService::OnJoinComplete() { joinComplete_ = true; }

void NetworkRoomService::OnPlayerJoined(const PlayerInfo& p) {
  Deliver([this, player = ToPlayer(p)] {
    if (!InRoom()) return;
    // An entry with the same actor number is replaced, not added: if actor 2 is listed as inactive
    // and arrives again, the count stays the same. `who` is read back after RefreshMasterFlags so
    // that the callback sees the master flag.
    players_[player.actorNumber] = player;
    RefreshMasterFlags();
    room_.playerCount = int(players_.size());
    RoomPlayer who = players_[player.actorNumber];
    Notify([who](RoomCallbacks& c) { c.OnPlayerEnteredRoom(who); });
  });
}

void NetworkRoomService::OnPlayerLeft(const PlayerLeftMsg& m) {
  Deliver([this, m] {
    if (!InRoom()) return;
    auto it = players_.find(m.actor);
    if (it == players_.end()) return;
    // Copied because the erase below destroys the entry, while the callback still needs the
    // player.
    RoomPlayer who = it->second;
    // An inactive player keeps its place in the list and still counts in `playerCount`, and its
    // objects are left alone.
    if (m.inactive) {
      it->second.isInactive = true;
      who.isInactive = true;
    } else {
      players_.erase(it);
      room_.playerCount = int(players_.size());
      // The server dropped the leaver's cached events and objects; the copies here go too.
      if (room_.cleanupCacheOnLeave) Defer([this, actor = m.actor] { DestroyObjectsOf(actor); });
    }
    Notify([who](RoomCallbacks& c) { c.OnPlayerLeftRoom(who); });
  });
}

void NetworkRoomService::OnMasterChanged(ActorNumber actor) {
  Deliver([this, actor] {
    if (!InRoom()) return;
    // The new id and the flags are applied even when the actor is not listed; only the callback is
    // skipped then, as there is no player to pass.
    room_.masterClientId = actor;
    RefreshMasterFlags();
    if (auto it = players_.find(local_.actorNumber); it != players_.end()) it->second.isMasterClient = local_.isMasterClient;
    auto it = players_.find(actor);
    if (it == players_.end()) return;
    RoomPlayer who = it->second;
    Notify([who](RoomCallbacks& c) { c.OnMasterClientSwitched(who); });
  });
}

void NetworkRoomService::OnRoomProps(const RoomPropsChangedMsg& m) {
  // Decoded before anything is applied, so a bad message is dropped whole and leaves no half-made
  // change.
  auto custom = FromProperties(m.properties);
  if (!custom) {
    world_.log().Warning("Room service: dropped room properties that do not decode");
    return;
  }
  Deliver([this, m, custom = std::move(*custom)] {
    if (!InRoom()) return;
    RoomProperties changed;
    // The message carries all three settings each time, so each is compared before it is
    // overwritten. If only the limit goes from 4 to 6, `changed` holds MaxPlayers = 6 and nothing
    // for the other two.
    if (m.open != room_.isOpen) changed[RoomPropertyKey::IsOpen] = m.open;
    if (m.visible != room_.isVisible) changed[RoomPropertyKey::IsVisible] = m.visible;
    if (m.maxPlayers != room_.maxPlayers) changed[RoomPropertyKey::MaxPlayers] = int32_t(m.maxPlayers);
    room_.isOpen = m.open;
    room_.isVisible = m.visible;
    room_.maxPlayers = m.maxPlayers;
    for (auto& [k, v] : custom) {
      // A null value removes the key, yet it is still put into `changed`, so that the callback can
      // tell which key went.
      if (v.IsNull())
        room_.customProperties.erase(k);
      else
        room_.customProperties[k] = v;
      changed[k] = v;
    }
    if (!changed.empty()) Notify([changed](RoomCallbacks& c) { c.OnRoomPropertiesUpdate(changed); });
  });
}

void NetworkRoomService::OnPlayerProps(const PlayerPropsChangedMsg& m) {
  auto changed = FromProperties(m.properties);
  if (!changed) {
    world_.log().Warning("Room service: dropped player properties that do not decode");
    return;
  }
  Deliver([this, actor = m.actor, changed = std::move(*changed)] {
    if (!InRoom()) return;
    auto it = players_.find(actor);
    if (it == players_.end()) return;
    for (auto& [k, v] : changed) {
      if (v.IsNull())
        it->second.customProperties.erase(k);
      else
        it->second.customProperties[k] = v;
    }
    // The local player's own change arrives by this route too, so the copy in `local_` is brought
    // into line with the list.
    if (actor == local_.actorNumber) local_.customProperties = it->second.customProperties;
    RoomPlayer who = it->second;
    Notify([who, changed](RoomCallbacks& c) { c.OnPlayerPropertiesUpdate(who, changed); });
  });
}

void NetworkRoomService::OnNickname(const NicknameMsg& m) {
  Deliver([this, m] {
    if (auto it = players_.find(m.actor); InRoom() && it != players_.end()) it->second.nickName = m.nickname;
  });
}

void NetworkRoomService::OnEvent(EventInMsg& m, bool reliable) {
  // Unreliable traffic may overtake the joiner's cached events; it is only taken once they are in.
  if (!reliable && !joinComplete_) return;
  RoomEvent e;
  e.code = m.code;
  e.sender = m.sender;
  // An empty payload stands for null content, matching RaiseEvent, which encodes nothing for null.
  if (!m.payload.empty()) {
    auto decoded = DecodeRoomValue(m.payload);
    if (!decoded.ok()) {
      world_.log().Warning("Room service: dropped event " + std::to_string(m.code) + " from actor " +
                           std::to_string(m.sender) + ": " + decoded.error);
      return;
    }
    e.content = std::move(decoded.value);
  }
  Deliver([this, e = std::move(e)]() mutable {
    // Deliver waits for a loading scene, then Defer puts the dispatch off further, as it does for
    // the object cleanup in OnPlayerLeft. The room may be left in between, hence InRoom() inside.
    Defer([this, e = std::move(e)] {
      if (InRoom()) DispatchIncoming(e);
    });
  });
}

void NetworkRoomService::OnSceneLoad(const std::string& scene) {
  Deliver([this, scene] {
    // Recorded even when scene sync is off, so `roomScene_` follows the room and not what this
    // client shows.
    if (InRoom()) roomScene_ = scene;
    if (InRoom() && syncScene_ && scene != world_.ActiveSceneName()) SyncScene(scene);
  });
}

void NetworkRoomService::OnLeftRoom(LeaveReason) {
  if (servicingGame_ && connection_ == &game_) {
    // The reconnect starts at once, while the room's teardown may wait behind held work. The
    // master's welcome is queued as well, so OnLeftRoom still comes before OnConnectedToMaster.
    ReturnToMaster();
    Deliver([this] {
      if (!InRoom() && state_ != ClientState::Leaving) return;
      LeaveRoomState();
      state_ = ClientState::Connecting;
      Notify([](RoomCallbacks& c) { c.OnLeftRoom(); });
      // OnConnectedToMaster follows once the master has welcomed this client back.
    });
    return;
  }
  // Here the room was on the master connection itself, so no reconnect is needed and both
  // callbacks are raised together.
  Deliver([this] {
    if (!InRoom() && state_ != ClientState::Leaving) return;
    LeaveRoomState();
    state_ = ClientState::ConnectedToMaster;
    Notify([](RoomCallbacks& c) { c.OnLeftRoom(); });
    // Back on the "master server", as after a connect: the game joins the lobby again from here.
    Notify([](RoomCallbacks& c) { c.OnConnectedToMaster(); });
  });
}

void NetworkRoomService::OnOpError(const OpErrorMsg& m) {
  world_.log().Warning("Room service: the server refused an operation: " + m.message);
}

void NetworkRoomService::OnMalformed(std::span<const uint8_t> packet) {
  world_.log().Warning("Room service: dropped a malformed packet of " + std::to_string(packet.size()) + " bytes");
}

bool NetworkRoomService::LeaveRoom(bool becomeInactive) {
  if (offline_) return RoomServiceBase::LeaveRoom(becomeInactive);
  if (!OnlineInRoom()) return false;
  if (!connection_->Send(Encode(LeaveRoomMsg{becomeInactive}))) return false;
  // The room's data stays in place until the server confirms; OnLeftRoom then clears it.
  state_ = ClientState::Leaving;
  return true;
}

// --- the room ---

bool NetworkRoomService::OnlineMaster(const char* what) {
  // Tested before sending, so that a misplaced call fails at once with a warning that names it
  // through `what`.
  if (!OnlineInRoom()) {
    world_.log().Warning(std::string("Room service: ") + what + " outside a room");
    return false;
  }
  if (!IsMasterClient()) {
    world_.log().Warning(std::string("Room service: ") + what + " is for the master client only");
    return false;
  }
  return true;
}

bool NetworkRoomService::SetRoomOpen(bool open) {
  if (offline_) return RoomServiceBase::SetRoomOpen(open);
  if (!OnlineMaster("SetRoomOpen")) return false;
  // Only the field being changed is filled in. `room_` is not touched here; it changes when
  // OnRoomProps reports the new value.
  SetRoomPropsMsg m;
  m.open = open;
  return connection_->Send(Encode(m));
}

bool NetworkRoomService::SetRoomVisible(bool visible) {
  if (offline_) return RoomServiceBase::SetRoomVisible(visible);
  if (!OnlineMaster("SetRoomVisible")) return false;
  SetRoomPropsMsg m;
  m.visible = visible;
  return connection_->Send(Encode(m));
}

bool NetworkRoomService::SetRoomMaxPlayers(int maxPlayers) {
  if (offline_) return RoomServiceBase::SetRoomMaxPlayers(maxPlayers);
  // A limit of 0 is refused here, although CreateRoom accepts it.
  if (!OnlineMaster("SetRoomMaxPlayers") || maxPlayers < 1 || maxPlayers > 255) return false;
  SetRoomPropsMsg m;
  m.maxPlayers = uint8_t(maxPlayers);
  return connection_->Send(Encode(m));
}

bool NetworkRoomService::SetRoomProperties(const RoomProperties& changed) {
  if (offline_) return RoomServiceBase::SetRoomProperties(changed);
  if (!OnlineMaster("SetRoomProperties") || changed.size() > kMaxProperties) return false;
  SetRoomPropsMsg m;
  // A null value asks for the key to be removed, as OnRoomProps treats it on arrival.
  m.properties = ToProperties(changed);
  return connection_->Send(Encode(m));
}

bool NetworkRoomService::CloseConnection(int actorNumber) {
  if (offline_) return RoomServiceBase::CloseConnection(actorNumber);
  if (!OnlineMaster("CloseConnection") || actorNumber == local_.actorNumber || !FindPlayer(actorNumber)) return false;
  return connection_->Send(Encode(ActorMsg{actorNumber}, MsgType::Kick));
}

bool NetworkRoomService::SetMasterClient(int actorNumber) {
  if (offline_) return RoomServiceBase::SetMasterClient(actorNumber);
  if (!OnlineMaster("SetMasterClient")) return false;
  const RoomPlayer* p = FindPlayer(actorNumber);
  // A player who has dropped out but keeps a place cannot be made master.
  if (!p || p->isInactive) return false;
  return connection_->Send(Encode(ActorMsg{actorNumber}, MsgType::TransferMaster));
}

void NetworkRoomService::SetNickName(std::string_view nickName) {
  // The base call comes first because the comparison below reads `local_.nickName`. While
  // disconnected nothing is sent, as the next greeting carries the name.
  RoomServiceBase::SetNickName(nickName);
  if (offline_ || !Online() || local_.nickName == sentNickname_) return;
  // Remembered only after a successful send, so that calling again with the same name retries a
  // failed one.
  if (connection_->Send(Encode(NicknameMsg{0, local_.nickName}, MsgType::SetNickname))) sentNickname_ = local_.nickName;
}

bool NetworkRoomService::SetLocalPlayerProperties(const RoomProperties& changed) {
  if (offline_) return RoomServiceBase::SetLocalPlayerProperties(changed);
  if (changed.size() > kMaxProperties) return false;
  if (!OnlineInRoom()) {
    // Kept here and sent along when a room is joined.
    for (const auto& [k, v] : changed) local_.customProperties[k] = v;
    return true;
  }
  // Applied when the server's echo comes back, on every client alike.
  return connection_->Send(Encode(SetPlayerPropsMsg{ToProperties(changed)}));
}

void NetworkRoomService::LoadLevel(std::string_view sceneName) {
  // The master client announces the scene to the room and loads it; another client loads it only
  // for itself.
  if (offline_ || !OnlineInRoom()) return RoomServiceBase::LoadLevel(sceneName);
  std::string scene(sceneName);
  if (IsMasterClient()) {
    connection_->Send(Encode(LoadSceneMsg{scene}));
    roomScene_ = scene;
  }
  // A known scene goes through SyncScene so that messages for its objects wait until it is there.
  // An unknown one is passed on without holding, since its arrival could not be recognised.
  if (world_.HasScene(scene))
    SyncScene(scene);
  else
    world_.LoadScene(scene);
}

// --- events ---

bool NetworkRoomService::RaiseEvent(uint8_t eventCode, const RoomValue& content, const RaiseEventOptions& options,
                                    const SendOptions& sendOptions) {
  // Codes from kFirstReservedEventCode up are not sent from here, which keeps game events apart
  // from the service's own codes for objects and remote calls.
  if (offline_ || eventCode >= kFirstReservedEventCode) return RoomServiceBase::RaiseEvent(eventCode, content, options, sendOptions);
  if (!OnlineInRoom()) return false;
  RaiseEventMsg m;
  m.code = eventCode;
  m.receivers = options.receivers;
  m.caching = options.cachingOption;
  if (!content.IsNull()) m.payload = EncodeRoomValue(content);
  // The limit applies to the encoded bytes, so it can only be checked after encoding.
  if (m.payload.size() > kMaxEventPayloadBytes) {
    world_.log().Warning("Room service: event " + std::to_string(eventCode) + " payload too large");
    return false;
  }
  return connection_->Send(Encode(m), sendOptions.reliability);
}

void NetworkRoomService::SendAllOutgoingCommands() { connection_->Flush(); }

bool NetworkRoomService::ClearRoomCache() {
  if (offline_) return RoomServiceBase::ClearRoomCache();
  if (!OnlineMaster("ClearRoomCache")) return false;
  return connection_->Send(Encode(ClearCacheMsg{}));
}

// --- networked objects and calls ---

GameObject* NetworkRoomService::Instantiate(std::string_view templateName, Vector3 position, float rotation,
                                            uint8_t group, RoomValue::Array data) {
  if (offline_) return RoomServiceBase::Instantiate(templateName, position, rotation, group, std::move(data));
  if (!OnlineInRoom()) {
    world_.log().Warning("Room service: Instantiate of " + std::string(templateName) + " outside a room");
    return nullptr;
  }
  InstantiateCall call;
  // The object is made here first, and `call` is filled in along the way; the others are sent that
  // same record. If nothing could be made, nothing is sent.
  GameObject* obj = InstantiateLocal(templateName, position, rotation, group, std::move(data), call);
  if (!obj) return nullptr;
  RaiseEventMsg m;
  m.code = kInstantiateEventCode;
  m.payload = EncodeRoomValue(call.ToValue());
  connection_->Send(Encode(m));
  return obj;
}

bool NetworkRoomService::Destroy(GameObject* networkedObject) {
  if (offline_) return RoomServiceBase::Destroy(networkedObject);
  int first = FirstViewIdOf(networkedObject);
  if (first == 0) {
    world_.log().Warning("Room service: Destroy of an object that is not networked");
    return false;
  }
  // View ids are handed out in blocks per actor, so the division gives the owner: with blocks of
  // 1000, id 2001 would belong to actor 2. The master client may destroy objects of any player.
  if (first / kViewIdsPerActor != local_.actorNumber && !IsMasterClient()) {
    world_.log().Warning("Room service: Destroy of another player's object");
    return false;
  }
  // Tested before the local destroy, so that an object does not vanish here when there is no room
  // to tell.
  if (!OnlineInRoom()) return false;
  DestroyNetworkedObject(first);
  RaiseEventMsg m;
  m.code = kDestroyEventCode;
  m.payload = EncodeRoomValue(DestroyCall{first}.ToValue());
  return connection_->Send(Encode(m));
}

bool NetworkRoomService::SendRpc(NetworkView& view, std::string_view methodName, RpcTarget target,
                                 RoomValue::Array args) {
  if (offline_ || view.ViewID() <= 0) return RoomServiceBase::SendRpc(view, methodName, target, std::move(args));
  if (!OnlineInRoom()) return false;
  // The time is stamped once, so the receivers and the local run below see the same moment. `args`
  // is moved from here on; use `call.args`.
  RpcCall call{view.ViewID(), std::string(methodName), target, ServerTime(), std::move(args)};
  RaiseEventMsg m;
  m.code = kRpcEventCode;
  m.payload = EncodeRoomValue(call.ToValue());
  if (m.payload.size() > kMaxEventPayloadBytes) {
    world_.log().Warning("Room service: remote call " + call.method + " arguments too large");
    return false;
  }
  if (!connection_->Send(Encode(m))) return false;
  // The caller runs the method itself for these targets, straight after a successful send and
  // without waiting for the server. For MasterClient that applies only if this client is the
  // master.
  bool runHere = target == RpcTarget::All || target == RpcTarget::AllBuffered ||
                 (target == RpcTarget::MasterClient && IsMasterClient());
  if (runHere) view.InvokeRpc(call.method, call.args, RpcInfo{local_.actorNumber, call.sentServerTime});
  return true;
}

// --- clock ---

double NetworkRoomService::ServerTime() const {
  // Until the connection in use has a clock, the base's time stands in. After a move to a game
  // server the time comes from that server's connection.
  if (offline_ || !connection_->HasClock()) return RoomServiceBase::ServerTime();
  return connection_->ServerTime();
}

// Both figures follow `connection_`, so they describe the game server after a handover and the
// master before it.
int NetworkRoomService::RoundTripTime() const { return offline_ ? 0 : connection_->RoundTripMs(); }
int NetworkRoomService::ResentReliableCommands() const { return offline_ ? 0 : int(connection_->ResentReliable()); }

}  // namespace zv
