/*
 * Runs a complete room for one local client without a server: entering and leaving it, its
 * properties, events, remote calls and networked objects. State changes take effect at once, while
 * the reports about them go through Notify into a queue that Pump drains, so callbacks arrive
 * later and in the order they were queued. Views register under their id, and remote calls for an
 * id without a view wait in pendingRpcs_ until RegisterView picks them up or they expire. Offline
 * mode must be on before a room can be entered here.
 */
#include "services/rooms/client/RoomServiceBase.h"

#include <algorithm>

#include "services/rooms/common/RoomCodec.h"

namespace zv {

namespace {
// Stands in for the name when JoinRandomRoom or CreateRoom with an empty name has none to use.
constexpr const char* kRandomOfflineRoomName = "OfflineRoom";
}

RoomServiceBase::RoomServiceBase(World& world) : world_(world) {}

RoomServiceBase::~RoomServiceBase() {
  // Views keep a pointer to the service they registered with and call it from OnDestroy, so those
  // still registered are detached before this object goes away.
  for (auto& [id, view] : views_) view->DetachFromService();
}

// --- connection ---

bool RoomServiceBase::ConnectUsingSettings(std::string_view appVersion) {
  // The return value is true on both paths: the outcome is reported through the queued callback,
  // not here.
  appVersion_ = std::string(appVersion);
  if (offline_) {
    // Already "connected"; tell the caller so it can go on as after a connect.
    Notify([](RoomCallbacks& c) { c.OnConnectedToMaster(); });
    return true;
  }
  world_.log().Warning("Room service: no room server configured, staying disconnected");
  Notify([](RoomCallbacks& c) { c.OnDisconnected(DisconnectCause::ServerUnreachable); });
  return true;
}

void RoomServiceBase::Disconnect() {
  if (state_ == ClientState::Disconnected && !offline_) {
    // Already there; a caller that waits for the report still gets it.
    Notify([](RoomCallbacks& c) { c.OnDisconnected(DisconnectCause::DisconnectByClientLogic); });
    return;
  }
  // Taken before LeaveRoomState changes the state, because afterwards InRoom could no longer tell
  // whether OnLeftRoom is due. OnLeftRoom is queued ahead of OnDisconnected, so targets see the
  // room end before the connection does.
  bool wasInRoom = InRoom();
  if (wasInRoom) LeaveRoomState();
  offline_ = false;
  state_ = ClientState::Disconnected;
  if (wasInRoom) Notify([](RoomCallbacks& c) { c.OnLeftRoom(); });
  Notify([](RoomCallbacks& c) { c.OnDisconnected(DisconnectCause::DisconnectByClientLogic); });
}

void RoomServiceBase::SetOfflineMode(bool on) {
  // Setting the current value again does nothing, so a second SetOfflineMode(true) neither resets
  // a running room nor repeats OnConnectedToMaster.
  if (on == offline_) return;
  if (on) {
    // A live connection would be the network client's to close; this base has none.
    offline_ = true;
    state_ = ClientState::ConnectedToMaster;
    Notify([](RoomCallbacks& c) { c.OnConnectedToMaster(); });
    return;
  }
  // Quietly back to a disconnected online client: the local room is gone, nobody is told.
  if (InRoom()) LeaveRoomState();
  offline_ = false;
  state_ = ClientState::Disconnected;
}

// --- lobby and matchmaking ---

bool RoomServiceBase::JoinLobby() {
  if (!offline_ || InRoom()) return false;
  state_ = ClientState::JoinedLobby;
  Notify([](RoomCallbacks& c) { c.OnJoinedLobby(); });
  return true;
}

LobbyStatistics RoomServiceBase::Statistics() const {
  LobbyStatistics s;
  // Offline the statistics describe just this client. In a room they read 1 player, 1 in rooms, 0
  // on the master and 1 room; outside a room they read 1, 0, 1 and 0. With offline mode off the
  // defaults are returned.
  if (!offline_) return s;
  s.countOfPlayers = 1;
  s.countOfPlayersInRooms = InRoom() ? 1 : 0;
  s.countOfPlayersOnMaster = InRoom() ? 0 : 1;
  s.countOfRooms = InRoom() ? 1 : 0;
  return s;
}

// Shared gate of the four ways into a room. Being in a room already is refused, so changing rooms
// takes a LeaveRoom first; being in the lobby is not an obstacle.
bool RoomServiceBase::CheckOfflineRoom(const char* what) const {
  if (!offline_) {
    world_.log().Warning(std::string("Room service: ") + what + " needs a connection");
    return false;
  }
  if (InRoom()) {
    world_.log().Warning(std::string("Room service: ") + what + " while already in a room");
    return false;
  }
  return true;
}

bool RoomServiceBase::JoinRandomRoom(int expectedMaxPlayers) {
  if (!CheckOfflineRoom("JoinRandomRoom")) return false;
  RoomOptions options;
  options.maxPlayers = expectedMaxPlayers;
  // There are no other rooms to pick from offline, so a random join makes a room and reports
  // OnCreatedRoom as well as OnJoinedRoom.
  EnterOfflineRoom(kRandomOfflineRoomName, options, true);
  return true;
}

bool RoomServiceBase::CreateRoom(std::string_view roomName, const RoomOptions& options) {
  if (!CheckOfflineRoom("CreateRoom")) return false;
  EnterOfflineRoom(roomName.empty() ? std::string_view(kRandomOfflineRoomName) : roomName, options,
                   true);
  return true;
}

bool RoomServiceBase::JoinRoom(std::string_view roomName) {
  if (!CheckOfflineRoom("JoinRoom")) return false;
  // Any name is accepted, since there is no room list to check it against. Passing false for
  // created means that OnJoinedRoom is reported without OnCreatedRoom, and the room gets default
  // options.
  EnterOfflineRoom(roomName, RoomOptions{}, false);
  return true;
}

bool RoomServiceBase::JoinOrCreateRoom(std::string_view roomName, const RoomOptions& options) {
  if (!CheckOfflineRoom("JoinOrCreateRoom")) return false;
  EnterOfflineRoom(roomName, options, true);
  return true;
}

void RoomServiceBase::EnterOfflineRoom(std::string_view name, const RoomOptions& options, bool created) {
  // Starts from a blank RoomInfo so nothing of an earlier room carries over. The nickname and
  // custom properties in local_ are not reset and follow the player into the new room.
  room_ = RoomInfo{};
  room_.name = std::string(name);
  room_.isOpen = options.isOpen;
  room_.isVisible = options.isVisible;
  room_.maxPlayers = options.maxPlayers;
  room_.playerCount = 1;
  room_.masterClientId = 1;
  room_.playerTtl = options.playerTtl;
  room_.cleanupCacheOnLeave = options.cleanupCacheOnLeave;
  room_.customProperties = options.customRoomProperties;
  // The local client is always actor 1 here, matching masterClientId above. View ids are derived
  // from this number, so it has to be set before anything is instantiated.
  local_.actorNumber = 1;
  local_.isLocal = true;
  local_.isMasterClient = true;
  local_.isInactive = false;
  players_.clear();
  // This is a copy of local_, not a reference. Code that changes local_ later has to update this
  // entry too, as SetNickName and SetLocalPlayerProperties do.
  players_[1] = local_;
  state_ = ClientState::Joined;
  if (created) Notify([](RoomCallbacks& c) { c.OnCreatedRoom(); });
  Notify([](RoomCallbacks& c) { c.OnJoinedRoom(); });
}

// Clears the room without telling anyone; callers queue OnLeftRoom where it is wanted. Held remote
// calls are dropped too, because view ids are handed out again in the next room and an old call
// could reach a different object.
void RoomServiceBase::LeaveRoomState() {
  DestroyAllNetworkedObjects();
  pendingRpcs_.clear();
  room_ = RoomInfo{};
  players_.clear();
  local_.actorNumber = 0;
  local_.isMasterClient = false;
  local_.isInactive = false;
  state_ = IsConnected() ? ClientState::ConnectedToMaster : ClientState::Disconnected;
}

bool RoomServiceBase::LeaveRoom(bool becomeInactive) {
  if (!InRoom()) return false;
  LeaveRoomState();
  state_ = offline_ ? ClientState::ConnectedToMaster : ClientState::Disconnected;
  Notify([](RoomCallbacks& c) { c.OnLeftRoom(); });
  return true;
}

// --- the room ---

bool RoomServiceBase::CheckMaster(const char* what) const {
  // Tested before the master check because IsMasterClient is true offline even when no room has
  // been entered.
  if (!InRoom()) {
    world_.log().Warning(std::string("Room service: ") + what + " outside a room");
    return false;
  }
  if (!IsMasterClient()) {
    world_.log().Warning(std::string("Room service: ") + what + " is for the master client only");
    return false;
  }
  return true;
}

bool RoomServiceBase::SetRoomOpen(bool open) {
  if (!offline_ || !CheckMaster("SetRoomOpen")) return false;
  room_.isOpen = open;
  Notify([open](RoomCallbacks& c) { c.OnRoomPropertiesUpdate({{RoomPropertyKey::IsOpen, open}}); });
  return true;
}

bool RoomServiceBase::SetRoomVisible(bool visible) {
  if (!offline_ || !CheckMaster("SetRoomVisible")) return false;
  room_.isVisible = visible;
  Notify([visible](RoomCallbacks& c) {
    c.OnRoomPropertiesUpdate({{RoomPropertyKey::IsVisible, visible}});
  });
  return true;
}

bool RoomServiceBase::SetRoomMaxPlayers(int maxPlayers) {
  if (!offline_ || !CheckMaster("SetRoomMaxPlayers")) return false;
  // Values from 0 to 255 are accepted, both ends included; 256 or -1 fails without a warning and
  // leaves the room untouched.
  if (maxPlayers < 0 || maxPlayers > 255) return false;
  room_.maxPlayers = maxPlayers;
  Notify([maxPlayers](RoomCallbacks& c) {
    c.OnRoomPropertiesUpdate({{RoomPropertyKey::MaxPlayers, int32_t(maxPlayers)}});
  });
  return true;
}

bool RoomServiceBase::SetRoomProperties(const RoomProperties& changed) {
  if (!offline_ || !CheckMaster("SetRoomProperties")) return false;
  // Merges into the existing properties: keys that are not in the change keep their value, and the
  // callback receives just the changed keys. With {a:1, b:2} stored, a change of {b:3} leaves
  // {a:1, b:3} and reports {b:3}.
  for (const auto& [k, v] : changed) room_.customProperties[k] = v;
  Notify([changed](RoomCallbacks& c) { c.OnRoomPropertiesUpdate(changed); });
  return true;
}

bool RoomServiceBase::CloseConnection(int actorNumber) {
  if (!offline_ || !CheckMaster("CloseConnection")) return false;
  // Offline the room holds nobody but this client, and nobody kicks themselves.
  return false;
}

bool RoomServiceBase::SetMasterClient(int actorNumber) {
  if (!offline_ || !CheckMaster("SetMasterClient")) return false;
  // Nothing is changed here. In the offline room the local actor is 1 and already the master, so
  // asking for 1 succeeds and asking for 2 fails.
  return actorNumber == local_.actorNumber;
}

// --- players ---

bool RoomServiceBase::IsMasterClient() const {
  // Holds outside a room as well, which makes NetworkView::IsMine true for scene views and views
  // without an id as soon as offline mode is on.
  if (offline_) return true;
  return InRoom() && local_.isMasterClient;
}

std::vector<RoomPlayer> RoomServiceBase::PlayerList() const {
  std::vector<RoomPlayer> out;
  if (!InRoom()) return out;
  for (const auto& [actor, p] : players_) out.push_back(p);  // std::map: sorted by actor
  return out;
}

const RoomPlayer* RoomServiceBase::FindPlayer(int actorNumber) const {
  if (!InRoom()) return nullptr;
  auto it = players_.find(actorNumber);
  // The pointer leads into players_ and dies when that map is cleared, on leaving or entering a
  // room. Callers that need the data longer should copy it.
  return it == players_.end() ? nullptr : &it->second;
}

void RoomServiceBase::SetNickName(std::string_view nickName) {
  local_.nickName = std::string(nickName);
  // Outside a room the local actor number has no entry in players_, so just local_ is updated;
  // EnterOfflineRoom copies it into the room later.
  if (auto it = players_.find(local_.actorNumber); it != players_.end()) it->second.nickName = local_.nickName;
}

bool RoomServiceBase::SetLocalPlayerProperties(const RoomProperties& changed) {
  for (const auto& [k, v] : changed) local_.customProperties[k] = v;
  if (auto it = players_.find(local_.actorNumber); it != players_.end())
    it->second.customProperties = local_.customProperties;
  if (InRoom()) {
    // Captured by value because the callback runs in a later pump, when local_ may have changed
    // again.
    RoomPlayer who = local_;
    Notify([who, changed](RoomCallbacks& c) { c.OnPlayerPropertiesUpdate(who, changed); });
  }
  return true;
}

void RoomServiceBase::LoadLevel(std::string_view sceneName) { world_.LoadScene(sceneName); }

// --- events ---

bool RoomServiceBase::RaiseEvent(uint8_t eventCode, const RoomValue& content,
                                 const RaiseEventOptions& options, const SendOptions& sendOptions) {
  // Codes from kFirstReservedEventCode up carry remote calls, creation and destruction in
  // DispatchIncoming, so the game may not raise them itself.
  if (eventCode >= kFirstReservedEventCode) {
    world_.log().Warning("Room service: event code " + std::to_string(eventCode) + " is reserved");
    return false;
  }
  if (!InRoom()) return false;
  if (EncodedRoomValueSize(content) > kMaxEventPayloadBytes) {
    world_.log().Warning("Room service: event " + std::to_string(eventCode) + " payload too large");
    return false;
  }
  if (!offline_) return false;
  // Offline this client is the whole room and its master: All and MasterClient come back to it.
  if (options.receivers == ReceiverGroup::All || options.receivers == ReceiverGroup::MasterClient) {
    // The content is copied into the event, since delivery waits for the pump and the caller's
    // value may be gone by then. For other receiver groups nothing is queued, and the call still
    // returns true.
    RoomEvent e{eventCode, content, local_.actorNumber};
    Defer([this, e] { DispatchIncoming(e); });
  }
  return true;
}

bool RoomServiceBase::ClearRoomCache() {
  if (!offline_ || !CheckMaster("ClearRoomCache")) return false;
  return true;  // nothing is cached offline: nobody can join later
}

RoomListenerId RoomServiceBase::AddEventListener(Object* owner, RoomEventHandler handler) {
  // Held by shared pointer so the snapshot in DispatchIncoming keeps a listener and its handler
  // alive even if that handler removes itself while running.
  auto l = std::make_shared<Listener>();
  l->id = nextListenerId_++;
  if (owner) l->owner = owner->Life();
  l->handler = std::move(handler);
  listeners_.push_back(l);
  return l->id;
}

void RoomServiceBase::RemoveEventListener(RoomListenerId id) {
  // Marking comes before erasing: a dispatch in progress walks its own snapshot, and the flag is
  // what makes it skip a listener removed by an earlier handler.
  for (auto& l : listeners_)
    if (l->id == id) l->removed = true;
  std::erase_if(listeners_, [](const auto& l) { return l->removed; });
}

void RoomServiceBase::AddCallbackTarget(Object* owner, RoomCallbacks* target) {
  if (!target) return;
  // An entry whose owner has died does not block registration, because a new object may have been
  // created at the same address.
  for (auto& t : targets_)
    if (t->target == target && !t->removed && Alive(t->owner)) return;  // once is enough
  auto t = std::make_shared<Target>();
  if (owner) t->owner = owner->Life();
  t->target = target;
  targets_.push_back(t);
}

void RoomServiceBase::RemoveCallbackTarget(RoomCallbacks* target) {
  for (auto& t : targets_)
    if (t->target == target) t->removed = true;
  std::erase_if(targets_, [](const auto& t) { return t->removed; });
}

void RoomServiceBase::Notify(std::function<void(RoomCallbacks&)> call) {
  Defer([this, call = std::move(call)] {
    // The target list is read when the queued work runs, not when Notify was called. A target
    // added in between still hears the report, while one added by a handler during this walk waits
    // for the next report.
    auto snapshot = targets_;  // a handler may add or remove targets
    for (auto& t : snapshot)
      if (!t->removed && Alive(t->owner)) call(*t->target);
    std::erase_if(targets_, [](const auto& t) { return t->removed || !Alive(t->owner); });
  });
}

void RoomServiceBase::Defer(std::function<void()> work) { queue_.push_back(std::move(work)); }

void RoomServiceBase::Pump(World&) {
  // The transport runs first so that what it queues is handled in this same pump.
  PumpTransport();
  double now = world_.time().realtimeSinceStartup;
  std::erase_if(pendingRpcs_, [&](const PendingRpc& p) {
    // A call is kept while its deadline lies ahead. One held at real time 100 gets deadline 110
    // and is dropped by the first pump at 110 or later.
    if (p.deadline > now) return false;
    world_.log().Warning("Room service: dropped call " + p.call.method + " for missing view " +
                         std::to_string(p.call.viewId));
    return true;
  });
  // What the handlers queue now waits for the next pump.
  auto work = std::move(queue_);
  queue_.clear();
  for (auto& w : work) w();
}

void RoomServiceBase::DispatchIncoming(const RoomEvent& event) {
  if (event.code < kFirstReservedEventCode) {
    auto snapshot = listeners_;
    for (auto& l : snapshot)
      if (!l->removed && Alive(l->owner)) l->handler(event);
    std::erase_if(listeners_, [](const auto& l) { return l->removed || !Alive(l->owner); });
    return;
  }
  switch (event.code) {
    case kRpcEventCode:
      // Each reserved case returns once its content parses; content that does not parse, like an
      // unknown reserved code, falls through to the warning at the end.
      if (auto call = RpcCall::FromValue(event.content)) {
        RunRpc(*call, event.sender);
        return;
      }
      break;
    case kInstantiateEventCode:
      if (auto call = InstantiateCall::FromValue(event.content)) {
        CreateRemoteObject(*call, event.sender);
        return;
      }
      break;
    case kDestroyEventCode:
      if (auto call = DestroyCall::FromValue(event.content)) {
        auto it = networked_.find(call->firstViewId);
        // Just the object's owner or the master client may destroy it. A request from another
        // actor, or for an unknown id, is ignored without a warning.
        bool allowed = it != networked_.end() &&
                       (it->second.owner == event.sender || event.sender == room_.masterClientId);
        if (allowed) DestroyNetworkedObject(call->firstViewId);
        return;
      }
      break;
    default:
      break;
  }
  world_.log().Warning("Room service: dropped malformed event " + std::to_string(event.code) +
                       " from actor " + std::to_string(event.sender));
}

// --- networked objects ---

int RoomServiceBase::AllocateViewIds(int owner, int count) {
  // Sequence numbers wrap around; a block is taken only where every id is free.
  for (int tries = 0; tries < kViewIdsPerActor; ++tries) {
    // An owner's ids start at owner * kViewIdsPerActor, and the sequence part starts at 1, so a
    // valid first id is never 0 and 0 can mean failure. For owner 1, sequence 1 and count 3 the
    // block is kViewIdsPerActor + 1 to + 3, and the next search starts at sequence 4.
    if (nextViewSeq_ + count >= kViewIdsPerActor) nextViewSeq_ = 1;
    int first = owner * kViewIdsPerActor + nextViewSeq_;
    bool free = true;
    // Both maps are checked because an object without views has its id in networked_ alone, while
    // a view may be registered without belonging to a networked object.
    for (int i = 0; i < count && free; ++i) free = !views_.contains(first + i) && !networked_.contains(first + i);
    if (free) {
      nextViewSeq_ += count;
      return first;
    }
    ++nextViewSeq_;
  }
  return 0;
}

GameObject* RoomServiceBase::InstantiateLocal(std::string_view templateName, Vector3 position,
                                              float rotation, uint8_t group, RoomValue::Array data,
                                              InstantiateCall& call) {
  if (!world_.HasTemplate(templateName)) {
    world_.log().Warning("Room service: no template named " + std::string(templateName));
    return nullptr;
  }
  // Drops records of objects that are already gone, so their ids can be used again.
  PruneNetworkedObjects();
  GameObject* obj = nullptr;
  {
    World::Construction scope(world_);  // the views learn their ids before anything wakes
    obj = world_.Instantiate(templateName, position, rotation);
    if (!obj) return nullptr;
    auto views = obj->GetComponentsInChildren<NetworkView>(true);
    int owner = local_.actorNumber;
    // An object without views still takes an id, which names it for Destroy.
    int first = AllocateViewIds(owner, std::max(1, int(views.size())));
    if (first == 0) {
      world_.log().Warning("Room service: out of view ids");
      world_.Destroy(obj);
      return nullptr;
    }
    // Each view gets its own copy of the data. The original is moved into the call further down,
    // which therefore has to come after this loop.
    for (size_t i = 0; i < views.size(); ++i) views[i]->SetupNetworked(first + int(i), owner, data);
    networked_[first] = NetworkedObject{obj, owner, int(views.size())};
    call = InstantiateCall{std::string(templateName), position, rotation, group, first,
                           int(views.size()), ServerTime(), std::move(data)};
  }
  return obj;
}

GameObject* RoomServiceBase::CreateRemoteObject(const InstantiateCall& call, int sender) {
  // Ids are owned by their creator: nobody builds objects in another actor's range.
  if (call.firstViewId / kViewIdsPerActor != sender) {
    world_.log().Warning("Room service: refused object " + call.templateName + " from actor " +
                         std::to_string(sender));
    return nullptr;
  }
  if (!world_.HasTemplate(call.templateName)) {
    world_.log().Warning("Room service: no template named " + call.templateName);
    return nullptr;
  }
  PruneNetworkedObjects();
  // A repeated creation event returns the object already built for that id instead of making a
  // second one.
  if (networked_.contains(call.firstViewId)) return networked_[call.firstViewId].object.Get();
  World::Construction scope(world_);
  GameObject* obj = world_.Instantiate(call.templateName, call.position, call.rotation);
  if (!obj) return nullptr;
  auto views = obj->GetComponentsInChildren<NetworkView>(true);
  if (int(views.size()) != call.viewCount)
    world_.log().Warning("Room service: template " + call.templateName + " has " +
                         std::to_string(views.size()) + " views, its creator had " +
                         std::to_string(call.viewCount));
  // Assigns ids for the smaller of the two counts. If the template has 3 views and the creator had
  // 2, the third gets no id here; in the opposite case the last id has no view, and calls to it
  // wait until they expire.
  for (size_t i = 0; i < views.size() && int(i) < call.viewCount; ++i)
    views[i]->SetupNetworked(call.firstViewId + int(i), sender, call.data);
  networked_[call.firstViewId] = NetworkedObject{obj, sender, call.viewCount};
  return obj;
}

GameObject* RoomServiceBase::Instantiate(std::string_view templateName, Vector3 position,
                                         float rotation, uint8_t group, RoomValue::Array data) {
  if (!InRoom()) {
    world_.log().Warning("Room service: Instantiate of " + std::string(templateName) + " outside a room");
    return nullptr;
  }
  if (!offline_) return nullptr;
  InstantiateCall call;
  return InstantiateLocal(templateName, position, rotation, group, std::move(data), call);
}

int RoomServiceBase::FirstViewIdOf(GameObject* obj) const {
  if (!obj) return 0;
  // A linear search, as networked_ is keyed by id and not by object. First ids are not 0, which
  // leaves 0 free for "not networked".
  for (const auto& [first, rec] : networked_)
    if (rec.object.Get() == obj) return first;
  return 0;
}

bool RoomServiceBase::Destroy(GameObject* networkedObject) {
  int first = FirstViewIdOf(networkedObject);
  if (first == 0) {
    world_.log().Warning("Room service: Destroy of an object that is not networked");
    return false;
  }
  const auto& rec = networked_[first];
  // The owner may destroy its own objects and the master client may destroy any; offline this
  // client is the master.
  if (rec.owner != local_.actorNumber && !IsMasterClient()) {
    world_.log().Warning("Room service: Destroy of another player's object");
    return false;
  }
  if (!offline_) return false;
  return DestroyNetworkedObject(first);
}

bool RoomServiceBase::DestroyNetworkedObject(int firstViewId) {
  auto it = networked_.find(firstViewId);
  if (it == networked_.end()) return false;
  // The object may be gone or already on its way out, for example when game code destroyed it
  // directly. The record is erased in either case.
  if (GameObject* obj = it->second.object.Get(); obj && !obj->IsDestroying()) world_.Destroy(obj);
  networked_.erase(it);
  return true;
}

void RoomServiceBase::DestroyObjectsOf(int actorNumber) {
  // Ids are collected first because DestroyNetworkedObject erases from networked_, which would
  // invalidate the iterator of a loop running over it.
  std::vector<int> firsts;
  for (const auto& [first, rec] : networked_)
    if (rec.owner == actorNumber) firsts.push_back(first);
  for (int f : firsts) DestroyNetworkedObject(f);
}

void RoomServiceBase::DestroyAllNetworkedObjects() {
  std::vector<int> firsts;
  for (const auto& [first, rec] : networked_) firsts.push_back(first);
  for (int f : firsts) DestroyNetworkedObject(f);
}

void RoomServiceBase::PruneNetworkedObjects() {
  std::erase_if(networked_, [](const auto& kv) { return !kv.second.object; });
}

// --- views and remote calls ---

void RoomServiceBase::RegisterView(NetworkView& view) {
  // The view must already carry its final id, as it is both the key in views_ and what held calls
  // are matched against.
  int id = view.ViewID();
  if (id <= 0) return;  // a scene view without an id cannot be reached; it may get one later
  auto [it, inserted] = views_.try_emplace(id, &view);
  if (!inserted && it->second != &view) {
    world_.log().Warning("Room service: view id " + std::to_string(id) + " is used twice");
    it->second = &view;  // the newer object (a scene just loaded) takes over
  }
  // Calls that arrived before the view did.
  std::vector<PendingRpc> ready;
  std::erase_if(pendingRpcs_, [&](PendingRpc& p) {
    if (p.call.viewId != id) return false;
    ready.push_back(std::move(p));
    return true;
  });
  for (auto& p : ready) {
    RpcCall call = std::move(p.call);
    int sender = p.sender;
    // Delivered from the pump so the view's object has finished waking.
    Defer([this, call, sender] { RunRpc(call, sender); });
  }
}

void RoomServiceBase::UnregisterView(NetworkView& view) {
  auto it = views_.find(view.ViewID());
  // The pointer is compared because a newer view may have taken over the id; the older one leaving
  // must not remove it.
  if (it != views_.end() && it->second == &view) views_.erase(it);
}

NetworkView* RoomServiceBase::FindView(int viewId) const {
  auto it = views_.find(viewId);
  return it == views_.end() ? nullptr : it->second;
}

void RoomServiceBase::RunRpc(const RpcCall& call, int sender) {
  NetworkView* view = FindView(call.viewId);
  if (!view) {
    // Also reached by a deferred call whose view disappeared before the pump. It is held again
    // with a fresh deadline, counted in real time rather than ServerTime.
    pendingRpcs_.push_back({call, sender, world_.time().realtimeSinceStartup + kPendingRpcSeconds});
    return;
  }
  view->InvokeRpc(call.method, call.args, RpcInfo{sender, call.sentServerTime});
}

bool RoomServiceBase::SendRpc(NetworkView& view, std::string_view methodName, RpcTarget target,
                              RoomValue::Array args) {
  if (view.ViewID() <= 0) {
    world_.log().Warning("Room service: remote call " + std::string(methodName) + " on a view without id");
    return false;
  }
  if (!offline_) return false;
  RpcCall call{view.ViewID(), std::string(methodName), target, ServerTime(), std::move(args)};
  int self = local_.actorNumber;
  switch (target) {
    case RpcTarget::All:
    case RpcTarget::AllBuffered:
    case RpcTarget::MasterClient:  // offline this client is the master
      // Runs the handler before SendRpc returns, so the caller sees its effects at once. The
      // result is not passed on: true means that the call was accepted, not that a handler ran.
      view.InvokeRpc(call.method, call.args, RpcInfo{self, call.sentServerTime});
      break;
    case RpcTarget::Others:
    case RpcTarget::OthersBuffered:
      break;
    case RpcTarget::AllViaServer:
    case RpcTarget::AllBufferedViaServer:
      // The server's echo: the caller runs it in a later pump, like every other client would.
      Defer([this, call, self] { RunRpc(call, self); });
      break;
  }
  return true;
}

double RoomServiceBase::ServerTime() const {
  // Offline this is the same clock NetworkView::RPC stamps calls with when there is no service, so
  // handlers see one kind of time in both cases.
  if (offline_) return world_.time().time;
  return world_.time().realtimeSinceStartup;
}

std::unique_ptr<RoomService> MakeOfflineCapableRoomService(World& world) {
  // The new service starts disconnected with offline mode off, so SetOfflineMode(true) has to come
  // before any attempt to enter a room.
  return std::make_unique<RoomServiceBase>(world);
}

}  // namespace zv
