// The network room service in headless worlds against an in-process server: what the game sees.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/NetworkView.h"
#include "services/rooms/client/network/NetworkRoomService.h"
#include "tests/rooms_net/NetHarness.h"
#include "tests/testkit/TestWorld.h"

namespace zv {
namespace {

// Runs the network room service inside whole headless game worlds and checks what a game would
// observe: callbacks, events, remote calls, networked objects and properties. Each Client bundles
// a world, its service and a Recorder that turns callbacks into text lines, so a test can compare
// an exact history. After setup the client worlds advance through StepUntil while the servers run
// on their own threads, so a test waits for a condition before it checks results. The fixture runs
// each test once against a single server and once against a master with two game servers.
class Recorder : public Component, public RoomCallbacks {
 public:
  std::vector<std::string> seen;
  LobbyStatistics stats;
  bool Saw(const std::string& s) const { return std::find(seen.begin(), seen.end(), s) != seen.end(); }
  void OnConnectedToMaster() override { seen.push_back("connected"); }
  void OnDisconnected(DisconnectCause cause) override { seen.push_back(std::string("disconnected:") + DisconnectCauseName(cause)); }
  void OnJoinedLobby() override { seen.push_back("lobby"); }
  // Kept out of seen, so a statistics update cannot disturb the exact histories that tests
  // compare.
  void OnLobbyStatisticsUpdate(const LobbyStatistics& s) override { stats = s; }
  void OnCreatedRoom() override { seen.push_back("created"); }
  void OnJoinedRoom() override { seen.push_back("joined"); }
  void OnJoinRoomFailed(int code, const std::string& message) override {
    seen.push_back("join failed " + std::to_string(code) + " " + message);
  }
  void OnLeftRoom() override { seen.push_back("left"); }
  void OnPlayerEnteredRoom(const RoomPlayer& p) override { seen.push_back("entered " + std::to_string(p.actorNumber)); }
  void OnPlayerLeftRoom(const RoomPlayer& p) override { seen.push_back("player left " + std::to_string(p.actorNumber)); }
  void OnMasterClientSwitched(const RoomPlayer& p) override { seen.push_back("master " + std::to_string(p.actorNumber)); }
  void OnRoomPropertiesUpdate(const RoomProperties& changed) override {
    // One entry per changed key, so a test can wait for room:visible and room:maxPlayers
    // separately.
    for (const auto& [k, v] : changed) seen.push_back("room:" + k);
  }
  void OnPlayerPropertiesUpdate(const RoomPlayer& p, const RoomProperties& changed) override {
    for (const auto& [k, v] : changed) seen.push_back("player" + std::to_string(p.actorNumber) + ":" + k);
  }
};

// The match object of the run scene: a scene view with a remote method and an event listener that
// only exist once the scene is built.
class MatchProbe : public Component {
 public:
  // Calls and events share this one list, which lets a test check their order relative to each
  // other.
  std::vector<std::string> seen;
  void Awake() override {
    // Awake looks the view up on its own object, so whoever builds the object adds NetworkView
    // before this component.
    GetComponent<NetworkView>()->RegisterRpc(this, "StartGame", [this](const RoomValue::Array& args, const RpcInfo& info) {
      seen.push_back("StartGame from " + std::to_string(info.sender));
    });
    world().GetSystem<RoomService>()->AddEventListener(this, [this](const RoomEvent& e) {
      seen.push_back("event " + std::to_string(e.code) + " from " + std::to_string(e.sender));
    });
  }
};

// A networked character: records the calls it gets.
class CharacterProbe : public Component {
 public:
  std::vector<int> hitsFrom;
  void Awake() override {
    GetComponent<NetworkView>()->RegisterRpc(this, "Hit", [this](const RoomValue::Array&, const RpcInfo& info) {
      hitsFrom.push_back(info.sender);
    });
  }
};

// One player's whole game. The event listener captures this, so a Client must stay at one address
// while its service can deliver events; tests hold it through a unique_ptr or as a plain local.
struct Client {
  test::TestWorld tw;
  NetworkRoomService* rooms = nullptr;
  Recorder* rec = nullptr;
  std::vector<RoomEvent> events;

  Client(uint16_t port, const std::string& nick) {
    rooms = tw->AddSystem(std::make_unique<NetworkRoomService>(tw.world(), NetworkRoomSettings{"127.0.0.1", port, ""}));
    // Exposed under the base type because MatchProbe asks the world for RoomService, not for the
    // network class.
    tw->ExposeSystem<RoomService>(rooms);
    GameObject* holder = tw->CreateObject("Recorder");
    // rec is a raw pointer into this object, which therefore has to outlive the scene loads, both
    // the one below and the later one to levelStart.
    tw->DontDestroyOnLoad(holder);
    rec = holder->AddComponent<Recorder>();
    rooms->AddCallbackTarget(rec, rec);
    rooms->AddEventListener(nullptr, [this](const RoomEvent& e) { events.push_back(e); });
    rooms->SetNickName(nick);
    // Each client registers the same name: the owner instantiates by it, and the other side needs
    // it to build its copy.
    tw->RegisterTemplate("probeChar", [](World& w) {
      GameObject* o = w.CreateObject("probeChar");
      o->AddComponent<NetworkView>();
      o->AddComponent<CharacterProbe>();
      return o;
    });
    tw->RegisterScene("Lobby", [](World&) {});
    tw->RegisterScene("levelStart", [](World& w) {
      GameObject* o = w.CreateObject("Network");
      // The scene view gets the same fixed id in each client's world, so a call sent through it on
      // one client finds its counterpart on another.
      o->AddComponent<NetworkView>()->SetViewID(1);
      o->AddComponent<MatchProbe>();
    });
    tw->LoadSceneNow("Lobby");
  }
  // Null until levelStart has been built, so tests use it as the sign that the scene has arrived.
  // It searches anew on each call and keeps no pointer across scene loads.
  MatchProbe* Match() {
    GameObject* o = tw->Find("Network");
    return o ? o->GetComponent<MatchProbe>() : nullptr;
  }
};

// Steps each listed client by one frame, tests the condition, then sleeps briefly so the server
// threads can work. The limit is real time, not game time. A client left out of the list is not
// stepped, so a condition about it should not be awaited here.
bool StepUntil(std::initializer_list<Client*> clients, const std::function<bool()>& condition, double seconds = 15) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    for (auto* c : clients) c->tw.StepFrames(1);
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return condition();
}

RoomOptions GameOptions() {
  RoomOptions o;
  o.maxPlayers = 8;
  o.playerTtl = 5000;
  o.cleanupCacheOnLeave = true;
  o.publishUserId = true;
  return o;
}

// Each test runs against one server and against a master with game servers, where every room
// lives on a game server the client is sent on to: the game sees no difference.
class NetworkRooms : public ::testing::TestWithParam<bool> {
 protected:
  // Exactly one of the two pointers gets set, and Port and Entry choose by testing cluster_.
  NetworkRooms() {
    if (GetParam())
      cluster_ = std::make_unique<rooms::test::ClusterFixture>(2);
    else
      server_ = std::make_unique<rooms::test::ServerFixture>();
  }
  uint16_t Port() const { return cluster_ ? cluster_->port() : server_->port(); }
  // The server a client first connects to.
  rooms::RoomServer& Entry() { return cluster_ ? cluster_->master().server() : server_->server(); }

  std::unique_ptr<Client> Connected(const std::string& nick) {
    auto c = std::make_unique<Client>(Port(), nick);
    c->rooms->ConnectUsingSettings("1.8.44");
    Client* raw = c.get();
    // EXPECT rather than ASSERT, because gtest's fatal assertions only compile in functions
    // returning void.
    EXPECT_TRUE(StepUntil({raw}, [raw] { return raw->rec->Saw("connected"); })) << nick;
    return c;
  }
  // A created "NETRM" and B joined it.
  void Meet(Client& a, Client& b) {
    // A is in the room before B asks to join, so A is actor 1 and master and B is actor 2. The
    // literal actor numbers in the tests rest on this order.
    ASSERT_TRUE(a.rooms->CreateRoom("NETRM", GameOptions()));
    ASSERT_TRUE(StepUntil({&a}, [&] { return a.rooms->InRoom(); }));
    ASSERT_TRUE(b.rooms->JoinRoom("NETRM"));
    // B's own join and A's notice of it arrive independently, so both are awaited before a test
    // goes on.
    ASSERT_TRUE(StepUntil({&a, &b}, [&] { return b.rooms->InRoom() && a.rec->Saw("entered 2"); }));
  }
  std::unique_ptr<rooms::test::ServerFixture> server_;
  std::unique_ptr<rooms::test::ClusterFixture> cluster_;
};

// The name function makes the two runs readable in test output, with OneServer for false and
// MasterAndGameServers for true.
INSTANTIATE_TEST_SUITE_P(Rooms, NetworkRooms, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "MasterAndGameServers" : "OneServer"; });

TEST_P(NetworkRooms, TwoClientsMeetAndExchangeEventsCallsAndANetworkedObject) {
  auto a = Connected("Ann");
  auto b = Connected("Bob");
  Meet(*a, *b);
  // The full history also shows that being sent on to a game server adds no extra connected or
  // disconnected entry.
  EXPECT_EQ(a->rec->seen, (std::vector<std::string>{"connected", "created", "joined", "entered 2"}));
  EXPECT_TRUE(a->rooms->IsMasterClient());
  EXPECT_FALSE(b->rooms->IsMasterClient());
  ASSERT_EQ(b->rooms->PlayerList().size(), 2u);
  EXPECT_EQ(b->rooms->FindPlayer(1)->nickName, "Ann");

  // An event to All comes back to its sender too, stamped with the sender's actor number.
  RoomValue payload = RoomValue::Array{RoomValue(12.5), RoomValue(uint8_t(20)), RoomValue(Vector3{1, 2, 3})};
  // The payload mixes a double, a byte and a vector, so the equality check below covers several
  // value types surviving the trip.
  ASSERT_TRUE(a->rooms->RaiseEvent(7, payload, {ReceiverGroup::All, EventCaching::AddToRoomCacheGlobal}, {true}));
  ASSERT_TRUE(StepUntil({a.get(), b.get()}, [&] { return a->events.size() == 1 && b->events.size() == 1; }));
  EXPECT_EQ(b->events[0].sender, 1);
  EXPECT_EQ(b->events[0].content, payload);

  // B's character appears on A with its creation data and owner; calls reach both copies.
  GameObject* mine = b->rooms->Instantiate("probeChar", {4, 5, 0}, 0, 0, {RoomValue(int32_t(2)), RoomValue(uint8_t(255))});
  ASSERT_NE(mine, nullptr);
  // Kept as a number because the last step looks the view up after the object itself has been
  // destroyed.
  int viewId = mine->GetComponent<NetworkView>()->ViewID();
  // View ids come in blocks per actor: those of actor 2 start at 2 * kViewIdsPerActor and end
  // below 3 * kViewIdsPerActor, so the division gives back the owner.
  EXPECT_EQ(viewId / kViewIdsPerActor, 2);
  ASSERT_TRUE(StepUntil({a.get(), b.get()}, [&] { return a->rooms->FindView(viewId) != nullptr; }));
  NetworkView* copy = a->rooms->FindView(viewId);
  EXPECT_EQ(copy->OwnerActorNr(), 2);
  EXPECT_FALSE(copy->IsMine());
  EXPECT_EQ(copy->InstantiationData(), (RoomValue::Array{RoomValue(int32_t(2)), RoomValue(uint8_t(255))}));
  EXPECT_TRUE(mine->GetComponent<NetworkView>()->RPC("Hit", RpcTarget::AllViaServer));
  EXPECT_TRUE(copy->RPC("Hit", RpcTarget::Others));
  auto* hitsOnB = mine->GetComponent<CharacterProbe>();
  auto* hitsOnA = copy->GetComponent<CharacterProbe>();
  // B's call goes to both copies and A's call only to B's, which makes one hit on A (from 2) and
  // two on B (from 1 and 2).
  ASSERT_TRUE(StepUntil({a.get(), b.get()}, [&] { return hitsOnA->hitsFrom.size() == 1 && hitsOnB->hitsFrom.size() == 2; }));
  EXPECT_EQ(hitsOnA->hitsFrom, std::vector<int>{2});
  // The two calls come from different clients and may reach B in either order, so the senders are
  // sorted before comparing.
  std::sort(hitsOnB->hitsFrom.begin(), hitsOnB->hitsFrom.end());
  EXPECT_EQ(hitsOnB->hitsFrom, (std::vector<int>{1, 2}));

  // Destroyed by its owner, gone everywhere.
  EXPECT_TRUE(b->rooms->Destroy(mine));
  ASSERT_TRUE(StepUntil({a.get(), b.get()}, [&] { return a->rooms->FindView(viewId) == nullptr; }));
}

TEST_P(NetworkRooms, LateJoinerFollowsTheMastersSceneAndGetsItsCachedTrafficThere) {
  auto a = Connected("Ann");
  auto c = Connected("Cid");
  a->rooms->SetAutomaticallySyncScene(true);
  c->rooms->SetAutomaticallySyncScene(true);
  ASSERT_TRUE(a->rooms->CreateRoom("NETRM", GameOptions()));
  ASSERT_TRUE(StepUntil({a.get()}, [&] { return a->rooms->InRoom(); }));
  a->rooms->LoadLevel("levelStart");
  ASSERT_TRUE(StepUntil({a.get()}, [&] { return a->Match() != nullptr; }));
  a->rooms->RaiseEvent(7, RoomValue::Array{RoomValue(int32_t(1))}, {ReceiverGroup::All, EventCaching::AddToRoomCacheGlobal}, {true});
  a->Match()->GetComponent<NetworkView>()->RPC("StartGame", RpcTarget::AllBufferedViaServer, {RoomValue(99.0)});
  // Ann's own copies coming back show that the server has handled both messages, so Cid joins only
  // after they are in the room's cache.
  ASSERT_TRUE(StepUntil({a.get()}, [&] { return a->Match()->seen.size() == 2; }));

  // The joiner is still in "Lobby": what comes with the join waits for the run scene's objects.
  ASSERT_TRUE(c->rooms->JoinRoom("NETRM"));
  ASSERT_TRUE(StepUntil({a.get(), c.get()}, [&] { return c->Match() && c->Match()->seen.size() == 2; }));
  EXPECT_EQ(c->tw->ActiveSceneName(), "levelStart");
  // The cached event and the buffered call must each arrive once, in the order Ann sent them.
  EXPECT_EQ(c->Match()->seen, (std::vector<std::string>{"event 7 from 1", "StartGame from 1"}));
}

TEST_P(NetworkRooms, WhenTheMasterLeavesTheOtherBecomesMasterAndTheLeaverIsBackOnTheMaster) {
  auto a = Connected("Ann");
  auto b = Connected("Bob");
  Meet(*a, *b);
  // Address of the entry server. The comparison below yields false with one server and true in the
  // cluster, which is just the value of GetParam.
  const std::string master = "127.0.0.1:" + std::to_string(Port());
  // With game servers the room is on one of them, and the leaver goes back to the master.
  EXPECT_EQ(a->rooms->ServerAddress() != master, GetParam());
  ASSERT_TRUE(a->rooms->LeaveRoom(false));
  // Tests the last entry instead of using Saw, since "connected" is already in the history from
  // the first connection.
  ASSERT_TRUE(StepUntil({a.get(), b.get()}, [&] { return b->rooms->IsMasterClient() && a->rec->seen.back() == "connected"; }));
  EXPECT_EQ(a->rooms->ServerAddress(), master);
  // The second "connected" is expected in both setups, even where the leaver never changed server.
  EXPECT_EQ(a->rec->seen, (std::vector<std::string>{"connected", "created", "joined", "entered 2", "left", "connected"}));
  EXPECT_TRUE(b->rec->Saw("master 2"));
  EXPECT_TRUE(b->rec->Saw("player left 1"));
  EXPECT_EQ(b->rooms->PlayerList().size(), 1u);
  EXPECT_FALSE(a->rooms->InRoom());
  EXPECT_EQ(b->rooms->CurrentRoom()->masterClientId, 2);
}

TEST_P(NetworkRooms, PropertiesFollowTheirOwnersAndRoomStateIsTheMasters) {
  auto a = Connected("Ann");
  auto b = Connected("Bob");
  Meet(*a, *b);
  ASSERT_TRUE(b->rooms->SetLocalPlayerProperties({{"Ping", RoomValue(int32_t(42))}}));
  // The owner is notified of its own change as well, so both recorders are awaited.
  ASSERT_TRUE(StepUntil({a.get(), b.get()}, [&] { return a->rec->Saw("player2:Ping") && b->rec->Saw("player2:Ping"); }));
  EXPECT_EQ(a->rooms->FindPlayer(2)->customProperties.at("Ping"), RoomValue(int32_t(42)));
  EXPECT_EQ(b->rooms->LocalPlayer().customProperties.at("Ping"), RoomValue(int32_t(42)));

  EXPECT_FALSE(b->rooms->SetRoomOpen(false));  // not the master
  EXPECT_FALSE(b->rooms->CloseConnection(1));
  ASSERT_TRUE(a->rooms->SetRoomVisible(false));
  ASSERT_TRUE(a->rooms->SetRoomMaxPlayers(16));
  // maxPlayers was set last, so once it has arrived the earlier visibility change is expected to
  // be there too.
  ASSERT_TRUE(StepUntil({a.get(), b.get()}, [&] { return b->rec->Saw("room:maxPlayers"); }));
  EXPECT_TRUE(b->rec->Saw("room:visible"));
  EXPECT_FALSE(b->rooms->CurrentRoom()->isVisible);
  EXPECT_EQ(b->rooms->CurrentRoom()->maxPlayers, 16);
}

TEST_P(NetworkRooms, RefusalsReachTheGameAsNotifications) {
  // Built directly because Connected would wait for a "connected" that a refused version does not
  // get.
  Client old(Port(), "Old");
  old.rooms->ConnectUsingSettings("1.0.0");
  ASSERT_TRUE(StepUntil({&old}, [&] { return !old.rec->seen.empty(); }));
  EXPECT_EQ(old.rec->seen, std::vector<std::string>{"disconnected:InvalidVersion"});
  EXPECT_EQ(old.rooms->State(), ClientState::Disconnected);

  auto a = Connected("Ann");
  ASSERT_TRUE(a->rooms->JoinLobby());
  // The count is 1 because the refused client is not counted and Bob connects only further down;
  // connecting him earlier would break this wait.
  ASSERT_TRUE(StepUntil({a.get()}, [&] { return a->rec->Saw("lobby") && a->rec->stats.countOfPlayers == 1; }));
  EXPECT_TRUE(a->rooms->InLobby());
  ASSERT_TRUE(a->rooms->JoinRoom("NOPE1"));
  // rfind with position 0 matches only at the start, which makes this a prefix test.
  ASSERT_TRUE(StepUntil({a.get()}, [&] { return a->rec->seen.back().rfind("join failed", 0) == 0; }));
  EXPECT_EQ(a->rec->seen.back(), "join failed 3 Game does not exist");
  EXPECT_TRUE(a->rooms->InLobby());

  auto b = Connected("Bob");
  ASSERT_TRUE(a->rooms->CreateRoom("KICKS", GameOptions()));
  ASSERT_TRUE(StepUntil({a.get()}, [&] { return a->rooms->InRoom(); }));
  ASSERT_TRUE(b->rooms->JoinRoom("KICKS"));
  ASSERT_TRUE(StepUntil({a.get(), b.get()}, [&] { return a->rec->Saw("entered 2"); }));
  ASSERT_TRUE(a->rooms->CloseConnection(2));
  // The kicked player gets both "left" and the disconnect, and unlike a voluntary leaver ends up
  // without a connection.
  ASSERT_TRUE(StepUntil({a.get(), b.get()}, [&] { return b->rec->Saw("disconnected:DisconnectByServerLogic"); }));
  EXPECT_TRUE(b->rec->Saw("left"));
  EXPECT_FALSE(b->rooms->IsConnected());
}

TEST_P(NetworkRooms, SharedClockAndConnectionQuality) {
  auto a = Connected("Ann");
  auto b = Connected("Bob");
  // The condition is never true, so this simply runs both clients for 0.3 seconds to gather clock
  // and round-trip samples; the result is ignored on purpose.
  StepUntil({a.get(), b.get()}, [] { return false; }, 0.3);
  // Neither client has entered a room, so both are still on the entry server and its clock is the
  // one to compare with.
  EXPECT_NEAR(a->rooms->ServerTime(), Entry().Now(), 0.005);
  EXPECT_NEAR(a->rooms->ServerTime(), b->rooms->ServerTime(), 0.005);
  EXPECT_GE(a->rooms->RoundTripTime(), 0);
  EXPECT_LT(a->rooms->RoundTripTime(), 50);
  EXPECT_EQ(a->rooms->ResentReliableCommands(), 0);
}

}  // namespace
}  // namespace zv
