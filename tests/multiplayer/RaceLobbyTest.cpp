// Races of whole game worlds (menus, sign-in, matchmaking, lobby) against an in-process room server
// on a free loopback port, stepped at the wall clock as the room server runs. Each world is a bot
// world that asks for nothing by itself: the tests press the buttons.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "apps/zidovezi-race/RaceBench.h"
#include "apps/zidovezi/RaceBots.h"
#include "character/PlayerReferences.h"
#include "core/MainReferences.h"
#include "frontend/LoadingManager.h"
#include "multiplayer/NetworkMessages.h"
#include "multiplayer/lobby/LoadGame.h"
#include "multiplayer/lobby/LobbyDropdownMenuHandler.h"
#include "multiplayer/lobby/PlayerListItem.h"
#include "multiplayer/lobby/ZidoveziLobby.h"
#include "multiplayer/race/MultiplayerUI.h"
#include "multiplayer/matchmaking/MultiplayerMenu.h"
#include "multiplayer/matchmaking/RoomNameGenerator.h"
#include "multiplayer/matchmaking/ZidoveziMultiplayer.h"
#include "multiplayer/race/InGameNetwork.h"
#include "platform/GameBackend.h"
#include "platform/Random.h"
#include "platform/RoomService.h"
#include "services/rooms/common/RoomCodec.h"
#include "tests/rooms_net/NetHarness.h"
#include "tests/testkit/TestWorld.h"

namespace zv {
namespace {

using Clock = std::chrono::steady_clock;

// Holds one room server and the worlds and probes that talk to it. Everything on the client side
// advances on the test's thread through StepOnce, so a wait for one world also keeps the others
// connected and running.
class RaceLobby : public ::testing::Test {
 protected:
  void SetUp() override { StartServer("1.8.44"); }

  // Port 0 lets the system pick a free port, which the clients then read from server_->port();
  // tests running side by side do not collide. The version must equal the one the game sends,
  // 1.8.44, or clients are refused. A failed ASSERT here leaves this function only.
  void StartServer(const std::string& version) {
    rooms::ServerConfig config;
    config.port = 0;
    config.appVersion = version;
    config.statsInterval = 0;
    server_ = std::make_unique<rooms::RoomServerThread>(config);
    std::string error;
    ASSERT_TRUE(server_->Start(&error)) << error;
  }

  // A signed-in game world in "Main", connected to the server.
  BotWorld& Client(const std::string& name, RaceBotPlan plan = {}) {
    GameOptions g;
    g.headless = true;
    g.rooms = "127.0.0.1:" + std::to_string(server_->port());
    // The directory is named by the world's index, taken before the world is added: 0 for the
    // first, 1 for the second. Each world so keeps its own stored data and sign-in.
    g.dataDir = dir_.Path() + "/" + std::to_string(worlds_.size());
    std::filesystem::create_directories(g.dataDir);
    // Set last, whatever plan the caller passed, so that a bot with a racing plan still waits for
    // the test to create or join a room.
    plan.entry = RaceEntry::Idle;
    worlds_.push_back(std::make_unique<BotWorld>(g, 11 + worlds_.size(), name, std::move(plan)));
    BotWorld& b = *worlds_.back();
    EXPECT_TRUE(b.ok()) << b.error();
    // A client is handed out once it has both the room connection and its sign-in. The reference
    // stays valid when more clients are added, as the vector holds pointers to the worlds.
    EXPECT_TRUE(StepUntil([&] {
      auto* backend = b.world().GetSystem<GameBackend>();
      return Rooms(b).IsConnectedAndReady() && backend && backend->IsClientLoggedIn();
    })) << name << " did not come up";
    return b;
  }

  void StepOnce() {
    const auto now = Clock::now();
    // The step is the wall time since the last one, capped at 0.1 s. After a stall of 0.4 s the
    // worlds move on by 0.1 s, so game time can fall behind wall time but does not jump.
    const double dt = std::min(std::chrono::duration<double>(now - last_).count(), 0.1);
    last_ = now;
    for (auto& w : worlds_) w->Step(dt);
    for (auto* p : probes_) p->Service();
    // Runs after the worlds and probes have moved, so a watcher sees the state this step produced.
    if (onFrame_) onFrame_();
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  // Waits of wall time: several game worlds share the machine, and a loaded two-core one is slow.
  bool StepUntil(const std::function<bool()>& done, double seconds = 30) {
    // The condition is checked after each step, not before the first, so even a condition that
    // already holds costs one step. The limit is wall time, and since steps are capped, less game
    // time may pass within it on a slow machine.
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
      StepOnce();
      if (done()) return true;
    }
    return false;
  }
  void StepFor(double seconds) {
    StepUntil([] { return false; }, seconds);
  }

  static RoomService& Rooms(BotWorld& b) { return *b.world().GetSystem<RoomService>(); }
  static ZidoveziMultiplayer* Mp(BotWorld& b) {
    // The object may be absent, as while its scene has not loaded, so the result can be null;
    // tests that start a world by hand wait for it first.
    GameObject* o = b.world().Find(ZidoveziMultiplayer::kObjectName);
    return o ? o->GetComponent<ZidoveziMultiplayer>() : nullptr;
  }
  // The panel, opened as the play menu's multiplayer button does.
  static MultiplayerMenu* Menu(BotWorld& b) {
    // The search includes inactive objects, since the panel is closed until it is asked for.
    // Calling this helper therefore has a side effect: it opens the panel.
    auto* menu = b.world().FindObjectOfType<MultiplayerMenu>(true);
    if (menu && !menu->gameObject().activeSelf()) menu->gameObject().SetActive(true);
    return menu;
  }
  static ZidoveziLobby* Lobby(BotWorld& b) {
    GameObject* o = b.world().Find(ZidoveziLobby::kObjectName);
    return o ? o->GetComponent<ZidoveziLobby>() : nullptr;
  }
  static bool InLobby(BotWorld& b) {
    ZidoveziLobby* l = Lobby(b);
    // The scene's objects exist before they have started, and the room can be lost while the lobby
    // is still up, so both are asked for besides the object itself.
    return l && l->started() && Rooms(b).InRoom();
  }
  static std::string Scene(BotWorld& b) { return b.world().ActiveSceneName(); }

  // The host opens a public room from the panel and waits in its lobby; returns the code.
  std::string HostRoom(BotWorld& host) {
    Menu(host)->CreateRoom();
    EXPECT_TRUE(StepUntil([&] { return InLobby(host); })) << "the host did not reach the lobby";
    // If the host did not get in, there is no current room to read. The empty string then lets the
    // test go on to report its failures without following a null pointer.
    return Rooms(host).InRoom() ? Rooms(host).CurrentRoom()->name : std::string();
  }
  // The code goes in first, because JoinRoom takes no argument and uses what the panel holds.
  // Nothing is stepped here, so a caller can act before the server's answer arrives.
  void JoinByCode(BotWorld& b, const std::string& code) {
    Menu(b)->OnChangeCode(code);
    Menu(b)->JoinRoom();
  }
  void JoinLobby(BotWorld& b, const std::string& code) {
    JoinByCode(b, code);
    EXPECT_TRUE(StepUntil([&] { return InLobby(b); })) << "did not reach the lobby of " << code;
  }
  // Waits until every lobby lists all of them.
  bool AllListed(std::initializer_list<BotWorld*> worlds) {
    return StepUntil([&] {
      for (BotWorld* b : worlds)
        if (!InLobby(*b) || Lobby(*b)->playersInRoom.size() != worlds.size()) return false;
      return true;
    });
  }

  // Members are destroyed in reverse order, so the worlds go while the server still runs, and the
  // data directory goes last, after the worlds that write to it. Keep this order when adding
  // members.
  test::TempDir dir_;
  std::unique_ptr<rooms::RoomServerThread> server_;
  std::vector<std::unique_ptr<BotWorld>> worlds_;
  // Probes to service in each step, not owned here. Those made inside a helper live in owned_; one
  // on a test's stack must be taken out of this list before any step that follows its end.
  std::vector<rooms::test::Probe*> probes_;
  std::vector<std::unique_ptr<rooms::test::Probe>> owned_;
  std::function<void()> onFrame_;
  Clock::time_point last_ = Clock::now();
};

// --- connection and matchmaking ---

TEST_F(RaceLobby, AnotherNetworkVersionIsRefusedWithAClearMessage) {
  // SetUp has already started a server of the matching version, which is replaced before any world
  // connects.
  server_.reset();
  StartServer("9.9.9");
  GameOptions g;
  g.headless = true;
  g.rooms = "127.0.0.1:" + std::to_string(server_->port());
  g.dataDir = dir_.Path() + "/old";
  std::filesystem::create_directories(g.dataDir);
  RaceBotPlan idle;
  idle.entry = RaceEntry::Idle;
  // Client() is not used, as it waits for a ready connection, and this world is refused one.
  worlds_.push_back(std::make_unique<BotWorld>(g, 5, "Old", idle));
  BotWorld& b = *worlds_.back();
  ZidoveziMultiplayer* mp = Mp(b);
  ASSERT_TRUE(mp);
  ASSERT_TRUE(StepUntil([&] { return mp->JoinFailedPanel && mp->JoinFailedPanel->activeSelf(); }));
  EXPECT_EQ(mp->Failmessage->text, "The room server runs another version of the game. Please update!");
  EXPECT_TRUE(b.world().log().Contains("Application version \"1.8.44\" does not match the server's version \"9.9.9\""));
  EXPECT_EQ(Scene(b), "Main");
}

TEST_F(RaceLobby, QuickPlayWithoutAServerEndsInNoServerConnection) {
  // The port is read while the server still exists; the world is then pointed at a port that was
  // in use a moment ago and now has no listener.
  const uint16_t port = server_->port();
  server_.reset();  // nobody answers there now
  GameOptions g;
  g.headless = true;
  g.rooms = "127.0.0.1:" + std::to_string(port);
  g.dataDir = dir_.Path() + "/alone";
  std::filesystem::create_directories(g.dataDir);
  RaceBotPlan idle;
  idle.entry = RaceEntry::Idle;
  worlds_.push_back(std::make_unique<BotWorld>(g, 6, "Alone", idle));
  BotWorld& b = *worlds_.back();
  // The play menu is there once the start scene has loaded, which a busy machine takes a while for.
  ASSERT_TRUE(StepUntil([&] { return Menu(b) && Mp(b); })) << "the play menu never came up";
  const auto pressed = Clock::now();
  Menu(b)->Quickplay();
  LoadingManager& lm = LoadingManager::Get(b.world());
  // One second is well inside the reconnect attempts, so the loading screen must still cover the
  // menu here, before the failure panel takes its place.
  StepFor(1);
  EXPECT_TRUE(lm.LoadingScreenShown());
  ASSERT_TRUE(StepUntil([&] { return Mp(b)->JoinFailedPanel->activeSelf(); }, 20));
  const double seconds = std::chrono::duration<double>(Clock::now() - pressed).count();
  EXPECT_EQ(Mp(b)->Failmessage->text, "No Server Connection!");
  // 0.6 + 0.85 + 2.5 + 2.5 s after the reconnect began; the panel's retry at 3 s began it again.
  EXPECT_GT(seconds, 6.4);
  EXPECT_LT(seconds, 10.5);
  EXPECT_FALSE(lm.RC);
  EXPECT_FALSE(Rooms(b).InRoom());
}

TEST_F(RaceLobby, QuickPlayWithNoOpenRoomCreatesAPublicOneAndTheNextPlayerFindsIt) {
  BotWorld& a = Client("Ann");
  BotWorld& b = Client("Bob");
  Menu(a)->Quickplay();
  // Ann must be in her room before Bob searches. If both pressed at once, each could find no open
  // room and create one.
  ASSERT_TRUE(StepUntil([&] { return InLobby(a); }));
  // A copy, not a reference, so the later comparisons use the room as it was when Ann entered it.
  const RoomInfo room = *Rooms(a).CurrentRoom();
  EXPECT_TRUE(std::regex_match(room.name, std::regex("[A-Z]{5}"))) << room.name;
  EXPECT_TRUE(room.isVisible);
  EXPECT_EQ(room.maxPlayers, 8);
  EXPECT_EQ(room.playerTtl, 5000);
  Menu(b)->Quickplay();
  ASSERT_TRUE(AllListed({&a, &b}));
  EXPECT_EQ(Rooms(b).CurrentRoom()->name, room.name);
  EXPECT_EQ(Rooms(b).NickName(), b.world().store().GetString("displayName"));
  EXPECT_EQ(Lobby(a)->roomCodeText->text, "Code: " + room.name);
  EXPECT_EQ(Lobby(a)->playerCountText->text, "2/8");
}

// The panel's retry 3 s after the first request must not leave a room that was just joined (the
// lobby may still be loading then) nor repeat a request that is still on its way.
TEST_F(RaceLobby, TheRetryLeavesAJoinedRoomAlone) {
  BotWorld& a = Client("Ann");
  LoadingManager::Get(a.world()).HoldOtherScene = 6;  // a slow device: the panel outlives the retry
  Menu(a)->CreateRoom();
  ASSERT_TRUE(StepUntil([&] { return Rooms(a).InRoom(); }));
  const std::string first = Rooms(a).CurrentRoom()->name;
  // Counted from the join, 4 s takes the world past the retry at 3 s but not past the 6 s for
  // which the lobby is held back. The retry so falls while the player is in the room and the panel
  // is still there.
  StepFor(4);
  ASSERT_TRUE(Rooms(a).InRoom());
  EXPECT_EQ(Rooms(a).CurrentRoom()->name, first);
  // The server's own count shows that no second room was opened, which the client's room name
  // alone would not.
  EXPECT_EQ(server_->server().counters().rooms.load(), 1u);
  ASSERT_TRUE(StepUntil([&] { return InLobby(a); }));
}

TEST_F(RaceLobby, ACreateRefusedForATakenCodeDrawsANewCodeABoundedNumberOfTimes) {
  BotWorld& a = Client("Ann");
  LoadingManager::Get(a.world()).features = nullptr;  // no tips drawn: the codes can be foreseen
  // The codes the next creates will draw, in order.
  auto foresee = [&](int n) {
    // Drawing from a copy of the world's generator gives the next codes without using them up. The
    // forecast holds as long as the world draws no other random number before CreateRoom, although
    // occupy() steps it in between; this is why the tips are switched off.
    Random copy = a.world().random();
    RoomNameGenerator generator(copy);
    std::vector<std::string> codes;
    for (int i = 0; i < n; ++i) codes.push_back(generator.Generate(5));
    return codes;
  };
  // Takes a code by having a new probe create a room under it. The probe is kept in owned_ and
  // serviced in every step, so its room stays open for the rest of the test.
  auto occupy = [&](const std::string& code) {
    owned_.push_back(std::make_unique<rooms::test::Probe>(server_->port(), "squat" + code));
    rooms::test::Probe* p = owned_.back().get();
    probes_.push_back(p);
    EXPECT_TRUE(StepUntil([&] { return p->welcomed; }));
    p->Create(code);
    EXPECT_TRUE(StepUntil([&] { return p->inRoom; }));
  };

  // One clash: the next code is drawn and the room opens under it.
  std::vector<std::string> codes = foresee(2);
  // Of the two codes foreseen, the first is taken and the second left free, so exactly one redraw
  // is needed and the room must carry codes[1].
  occupy(codes[0]);
  Mp(a)->CreateRoom();
  ASSERT_TRUE(StepUntil([&] { return InLobby(a); }));
  EXPECT_EQ(Rooms(a).CurrentRoom()->name, codes[1]);
  Lobby(a)->LeaveRoom();
  // The next create needs the world back in the menu, out of its old room and ready for requests
  // again; leaving takes several steps to get there.
  ASSERT_TRUE(StepUntil([&] { return Scene(a) == "Main" && !Rooms(a).InRoom() && Rooms(a).IsConnectedAndReady(); }));

  // Every draw taken: after the first code and three more the panel says so.
  LoadingManager::Get(a.world()).features = nullptr;
  codes = foresee(ZidoveziMultiplayer::kMaxCodeRedraws + 1);
  // With three redraws allowed this takes four codes: the first draw and each redraw meet a room
  // that exists.
  for (const std::string& code : codes) occupy(code);
  Mp(a)->CreateRoom();
  ASSERT_TRUE(StepUntil([&] { return Mp(a)->JoinFailedPanel->activeSelf(); }));
  EXPECT_EQ(Mp(a)->Failmessage->text, "Game already exists!");
  EXPECT_FALSE(Rooms(a).InRoom());
}

TEST_F(RaceLobby, AClosedRoomIsTriedThreeTimesMoreThenTheMessageShows) {
  BotWorld& host = Client("Host");
  BotWorld& b = Client("Bob");
  const std::string code = HostRoom(host);
  ASSERT_TRUE(Rooms(host).SetRoomOpen(false));
  // Gives the server time to learn that the room is closed; otherwise Bob's request could overtake
  // the change and succeed.
  StepFor(0.3);
  JoinByCode(b, code);
  ASSERT_TRUE(StepUntil([&] { return Mp(b)->JoinFailedPanel->activeSelf(); }, 20));
  EXPECT_EQ(Mp(b)->Failmessage->text, "Game closed!");
  EXPECT_EQ(Mp(b)->CountFailed, 3);
  // One line in the log for four tries in all: the failures that are followed by another try are
  // not reported as a failed join.
  EXPECT_EQ(b.world().log().Count("Join failed: "), 1u);
}

TEST_F(RaceLobby, AJoinAnsweredWhileThePlayerLeavesTheMenuLeavesTheRoomAgain) {
  BotWorld& host = Client("Host");
  BotWorld& b = Client("Bob");
  const std::string code = HostRoom(host);
  JoinByCode(b, code);
  // No step lies between the join request and this load, so the server's answer can come only once
  // the player is already on the way out of the menu.
  LoadingManager::Get(b.world()).LoadLevelWithLoadingScreen("shop");
  ASSERT_TRUE(StepUntil([&] { return Scene(b) == "shop"; }));
  // Leaves time for a late answer and for the leave that follows it, so that the checks see the
  // settled state and not a moment before the join.
  StepFor(1.5);
  EXPECT_FALSE(Rooms(b).InRoom());
  EXPECT_EQ(Lobby(host)->playersInRoom.size(), 1u);
  EXPECT_TRUE(b.world().log().Contains("after leaving the menu; leaving it"));
}

TEST_F(RaceLobby, JoiningARunningRaceByCodeFollowsItsScene) {
  BotWorld& host = Client("Host");
  BotWorld& b = Client("Bob");
  const std::string code = HostRoom(host);
  Rooms(host).LoadLevel("levelStart");
  ASSERT_TRUE(StepUntil([&] { return Scene(host) == "levelStart"; }));
  std::vector<std::string> loaded;
  // Listening starts before the join, so a lobby that loads briefly and is replaced by the race is
  // recorded too. The scene name at the end would not show it.
  b.world().AddSceneLoadedListener(b.driver(), [&loaded](const std::string& s) { loaded.push_back(s); });
  JoinByCode(b, code);
  ASSERT_TRUE(StepUntil([&] { return Scene(b) == "levelStart"; }));
  // Waits on after the race scene is up, to catch a lobby load that arrives late and would pull
  // the player out of the race.
  StepFor(2.5);
  EXPECT_EQ(Scene(b), "levelStart");
  EXPECT_EQ(std::count(loaded.begin(), loaded.end(), "Lobby"), 0);
}

// --- the lobby ---

TEST_F(RaceLobby, StartRefusalsAndOneStartForADoublePress) {
  BotWorld& host = Client("Host");
  BotWorld& b = Client("Bob");
  const std::string code = HostRoom(host);
  Lobby(host)->StartGame();
  ASSERT_TRUE(StepUntil([&] { return Lobby(host)->CurrentMessage() == "At least 2 players are needed!"; }));

  JoinLobby(b, code);
  ASSERT_TRUE(AllListed({&host, &b}));
  Lobby(b)->StartGame();
  ASSERT_TRUE(StepUntil([&] { return Lobby(b)->CurrentMessage() == "You are not the lobby owner!"; }));

  int countdowns = 0;
  // Counted at the other client, where an event shows up once for each time it was sent through
  // the room, whatever the host's own state says.
  Rooms(b).AddEventListener(b.driver(), [&countdowns](const RoomEvent& e) {
    if (e.code == net::StartCountdown::Code) ++countdowns;
  });
  // A room with two listed players is not startable at once; pressing before CanStart holds would
  // test a refusal instead of the double start.
  ASSERT_TRUE(StepUntil([&] { return Lobby(host)->CanStart(); }, 5));
  Lobby(host)->StartGame();
  // The second press comes without a step in between, so nothing from the server can have told the
  // host yet that a start is under way.
  Lobby(host)->StartGame();
  ASSERT_TRUE(StepUntil([&] { return Scene(host) == "levelStart" && Scene(b) == "levelStart"; }));
  // A second countdown or match start would arrive after the scene change, so the counts are read
  // only after a further wait.
  StepFor(1.5);
  EXPECT_EQ(countdowns, 1);
  EXPECT_EQ(b.world().Instance<LoadGame>()->MatchStarts, 1);
  EXPECT_EQ(host.world().Instance<LoadGame>()->MatchStarts, 1);
  // The race took the announced count over (and cleared the stored one); MatchStart's stays.
  ASSERT_TRUE(b.world().Instance<LoadGame>()->lastStart);
  EXPECT_EQ(b.world().Instance<LoadGame>()->lastStart->playerCount, 2);
  EXPECT_EQ(b.world().Instance<LoadGame>()->ThisRoomName, code);
}

TEST_F(RaceLobby, APlayerJoiningDuringTheStartLeavesThePlayButtonOff) {
  BotWorld& host = Client("Host");
  BotWorld& b = Client("Bob");
  BotWorld& c = Client("Cid");
  const std::string code = HostRoom(host);
  JoinLobby(b, code);
  ASSERT_TRUE(AllListed({&host, &b}));
  ASSERT_TRUE(StepUntil([&] { return Lobby(host)->CanStart(); }, 5));
  JoinByCode(c, code);
  // The start is pressed while the host still waits for Cid to come in. When that wait ends, the
  // button would normally be released, which is the moment under test.
  ASSERT_TRUE(StepUntil([&] { return Lobby(host)->someonejoining; }));
  Lobby(host)->StartGame();
  ASSERT_TRUE(StepUntil([&] { return !Lobby(host)->someonejoining; }, 3));
  StepFor(0.2);
  // The countdown must still be running, or a button that is off would prove nothing about it.
  ASSERT_TRUE(Lobby(host) && Lobby(host)->countingDown);
  EXPECT_FALSE(Lobby(host)->playButton->interactable());
}

TEST_F(RaceLobby, OnlyTheHostsStartsAreObeyed) {
  BotWorld& host = Client("Host");
  BotWorld& b = Client("Bob");
  const std::string code = HostRoom(host);
  JoinLobby(b, code);
  rooms::test::Probe probe(server_->port(), "Mallory");
  probes_.push_back(&probe);
  ASSERT_TRUE(StepUntil([&] { return probe.welcomed; }));
  probe.Join(code);
  // The host is actor 1 and Bob actor 2, so the probe, joining third, is actor 3, the number the
  // log lines below name.
  ASSERT_TRUE(StepUntil([&] { return probe.inRoom && Lobby(b)->playersInRoom.size() == 3; }));
  probe.Raise(net::StartCountdown::Code, RoomValue(), ReceiverGroup::All, EventCaching::AddToRoomCacheGlobal);
  probe.Raise(net::MatchStart::Code, net::MatchStart{code, 3}.ToPayload(), ReceiverGroup::All);
  // Long enough for a countdown and a scene load to show if either client had obeyed the events.
  StepFor(4);
  for (BotWorld* w : {&host, &b}) {
    EXPECT_EQ(Scene(*w), "Lobby");
    EXPECT_FALSE(Lobby(*w)->countingDown);
    EXPECT_EQ(w->world().Instance<LoadGame>()->MatchStarts, 0);
    EXPECT_TRUE(w->world().log().Contains("StartCountdown from actor 3, who is not the host: ignored"));
    EXPECT_TRUE(w->world().log().Contains("MatchStart from actor 3, who is not the host: ignored"));
  }
  probes_.clear();
}

TEST_F(RaceLobby, KickAndPromoteActOnThePlayerNotTheName) {
  BotWorld& host = Client("Host");
  BotWorld& b = Client("Twin");
  BotWorld& c = Client("Cid");
  const std::string code = HostRoom(host);
  JoinLobby(b, code);
  JoinLobby(c, code);
  ASSERT_TRUE(AllListed({&host, &b, &c}));
  // Cid takes Twin's name once inside (with its name refresh stopped): the names no longer tell
  // the two apart.
  c.world().Destroy(&Mp(c)->gameObject());
  // One step lets the removal take effect before the name is set, so that the refresh cannot put
  // the old name back.
  StepOnce();
  Rooms(c).SetNickName(Rooms(b).NickName());
  const int twin = Rooms(b).LocalPlayer().actorNumber, cid = Rooms(c).LocalPlayer().actorNumber;
  const std::string name = Rooms(b).NickName();
  ASSERT_TRUE(StepUntil([&] { return Rooms(host).FindPlayer(cid)->nickName == name; }));
  // The name now fits two players, and a kick by name must then remove neither of them. All three
  // are still there a second later.
  Lobby(host)->KickPlayerByName(name);
  StepFor(1);
  EXPECT_EQ(Rooms(host).PlayerList().size(), 3u);

  LobbyDropdownMenuHandler* cidsMenu = nullptr;
  for (auto* row : host.world().FindObjectsOfType<PlayerListItem>())
    if (row->player.actorNumber == cid) cidsMenu = row->GetComponent<LobbyDropdownMenuHandler>();
  ASSERT_TRUE(cidsMenu);
  cidsMenu->KickPlayerByName();
  // Either state counts as kicked: a player who is out may keep an inactive slot for a while, as
  // the room has a time to live for its players.
  ASSERT_TRUE(StepUntil([&] { return Rooms(host).FindPlayer(cid) == nullptr || Rooms(host).FindPlayer(cid)->isInactive; }));
  EXPECT_TRUE(Rooms(b).InRoom());
  Lobby(host)->PromotePlayer(twin);
  // Each client learns of the new master when the server's word reaches it.
  ASSERT_TRUE(StepUntil([&] { return Rooms(b).IsMasterClient(); }));
  EXPECT_TRUE(StepUntil([&] { return !Rooms(host).IsMasterClient(); }));
}

TEST_F(RaceLobby, APublicRoomOfFiveCountsDownAndStartsOnce) {
  BotWorld& host = Client("Host");
  std::vector<BotWorld*> others;
  for (const char* n : {"Bo", "Cy", "Di", "Ed"}) others.push_back(&Client(n));
  const std::string code = HostRoom(host);
  // The joins are sent one after another without waiting, so they overlap, and the host's
  // countdown has to cope with players who arrive while others are still coming.
  for (BotWorld* o : others) JoinByCode(*o, code);
  std::set<std::string> messages;
  // Collected in every step, since each countdown text stands for a short time and would be missed
  // by looking now and then. No one presses start in this test.
  onFrame_ = [&] {
    if (ZidoveziLobby* l = Lobby(host)) messages.insert(l->CurrentMessage());
  };
  ASSERT_TRUE(StepUntil([&] {
    for (BotWorld* o : others)
      if (Scene(*o) != "levelStart") return false;
    return Scene(host) == "levelStart";
  }, 25));
  // The watcher refers to a local of this test, so it is removed as soon as it has done its work.
  onFrame_ = nullptr;
  EXPECT_TRUE(messages.count("[5/8] Players, starting soon!"));
  EXPECT_TRUE(messages.count("Starting in 9s!"));
  EXPECT_TRUE(messages.count("Starting in 4s!"));
  EXPECT_TRUE(messages.count("Starting Game.."));
  // The countdown texts give way to "Starting Game.." before 2 s would be reached.
  EXPECT_FALSE(messages.count("Starting in 2s!"));
  for (BotWorld* o : others) {
    EXPECT_EQ(o->world().Instance<LoadGame>()->MatchStarts, 1);
    ASSERT_TRUE(o->world().Instance<LoadGame>()->lastStart);
    EXPECT_EQ(o->world().Instance<LoadGame>()->lastStart->playerCount, 5);
  }
}

// --- racing bots ---

TEST_F(RaceLobby, ABotRacerCastsItsLightningAndInvertThroughTheRoomOntoTheOtherPlayersScreen) {
  RaceBotPlan racer;
  racer.run = true;
  racer.useItems = true;
  racer.dawdle = 0;
  BotWorld& caster = Client("Caster", racer);
  BotWorld& b = Client("Bob");
  const std::string code = HostRoom(caster);
  JoinLobby(b, code);
  ASSERT_TRUE(AllListed({&caster, &b}));
  ASSERT_TRUE(StepUntil([&] { return Lobby(caster)->CanStart(); }, 5));
  Lobby(caster)->StartGame();
  auto hub = [](BotWorld& w) {
    GameObject* refs = w.world().Find("References");
    return refs ? refs->GetComponent<MainReferences>() : nullptr;
  };
  // Both flags are needed: the network's says that the agreed start has come, the hub's that the
  // run itself is on. The references are checked too, as the code below follows them without
  // asking again.
  auto racing = [&](BotWorld& w) {
    MainReferences* h = hub(w);
    return Scene(w) == "levelStart" && h && h->IG && h->IG->GameStarted && h->GameStarted && h->playerReferences &&
           h->multiplayerUI;
  };
  ASSERT_TRUE(StepUntil([&] { return racing(caster) && racing(b); }, 40)) << "the race did not start";

  struct Case {
    int item;
    // A pointer to a member, so that one loop can look at the same effect on two characters: the
    // one on Bob's screen and the caster's own.
    Ref<GameObject> PlayerReferences::*effect;
  } cases[] = {{PlayerReferences::kLightning, &PlayerReferences::LightningEffect},
               {PlayerReferences::kInvert, &PlayerReferences::InvertEffect}};
  for (const Case& c : cases) {
    // The roulette stopped on the item: the bot uses it as a player would, with the key.
    hub(caster)->multiplayerUI->CurrentItem = c.item;
    // This is Bob's own character in Bob's world. The effect can reach it only through the room,
    // as the two worlds share no objects.
    PlayerReferences* seen = hub(b)->playerReferences.Get();
    ASSERT_TRUE(seen);
    ASSERT_TRUE(StepUntil([&] {
      const Ref<GameObject>& effect = seen->*c.effect;
      return effect && effect->activeSelf();
    })) << "item " << c.item << " never reached the other screen";
    // -1 stands for no item in hand: the cast has used it up, so the bot cannot cast it a second
    // time.
    EXPECT_EQ(hub(caster)->multiplayerUI->CurrentItem, -1) << c.item;
    // Nothing of it shows on the caster's own character.
    const Ref<GameObject>& own = hub(caster)->playerReferences.Get()->*c.effect;
    EXPECT_FALSE(own && own->activeSelf()) << c.item;
    if (c.item == PlayerReferences::kLightning) {
      EXPECT_TRUE(hub(b)->IG->VignetteActive);
    }
    // The effect has to end before the next case, which would otherwise start on a character that
    // is still under the last one. An effect object that is gone counts as ended too.
    ASSERT_TRUE(StepUntil([&] {
      const Ref<GameObject>& effect = seen->*c.effect;
      return !effect || !effect->activeSelf();
    })) << "item " << c.item << " never ended";
  }
}

// --- the bench ---

TEST(RaceBench, AHostWhoLeavesBetweenCountdownAndStartIsReplaced) {
  BenchOptions o;
  o.clients = 3;
  o.mode = BenchMode::Code;
  o.killMaster = true;
  o.seconds = 90;  // a bound: the run ends once the race has run
  o.raceSeconds = 8;
  BenchResult r = RunBench(o);
  ASSERT_TRUE(r.error.empty()) << r.error;
  ASSERT_EQ(r.clients.size(), 3u);
  EXPECT_TRUE(r.clients[0].record.left);
  // Client 0 was the host and has left. The two others must have started exactly once, and in the
  // room the host opened, not in a new one of their own.
  for (int i = 1; i < 3; ++i) {
    const RaceBotRecord& c = r.clients[size_t(i)].record;
    EXPECT_EQ(c.scene, "levelStart") << i;
    EXPECT_EQ(c.matchStarts, 1) << i;
    EXPECT_EQ(c.room, r.clients[0].record.room) << i;
  }
}

TEST(RaceBench, AMasterKilledWhilePlayersWaitIsReplacedByOneWhoStartsWithTheShorterLead) {
  BenchOptions o;
  o.clients = 3;
  o.killMaster = true;
  o.killAt = 0.1;  // before its start call goes out (0.75 s after it arrived at the earliest)
  o.raceSeconds = 2;
  o.seconds = 90;  // a bound, as above
  BenchResult r = RunBench(o);
  ASSERT_TRUE(r.error.empty()) << r.error;
  ASSERT_EQ(r.clients.size(), 3u);
  EXPECT_TRUE(r.clients[0].killed);
  // 0 is the value of a start time that was not set. It proves that the kill came early enough for
  // the new master to have to make the start call alone.
  EXPECT_EQ(r.clients[0].record.startTime, 0) << "the master never sent a start";
  const RaceBotRecord& a = r.clients[1].record;
  const RaceBotRecord& b = r.clients[2].record;
  for (const RaceBotRecord* c : {&a, &b}) {
    EXPECT_TRUE(c->started);
    EXPECT_FALSE(c->spectator);
    // The lead lies between 4 s and the new master's lead, with 0.05 s allowed for clock
    // differences, so the start was the replacement's and still left time to get ready.
    EXPECT_GT(c->startLead, 4.0);
    EXPECT_LE(c->startLead, InGameNetwork::kNewMasterLead + 0.05);
  }
  // Both racers hold the very same start time, so they follow one call and not two of their own,
  // and each has an id of its own.
  EXPECT_EQ(a.startTime, b.startTime);
  EXPECT_NE(a.thisId, b.thisId);
}

TEST(RaceBench, TheFaultFlagsAreReadAndCheckedTogether) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    // The values expected after parsing. A killAt of -1 means that no time was given. The second
    // case shows that --lossy 0.1 also brings a delay of 20 ms, while --loss sets the loss alone.
    double loss, delayMs, killAt;
  } cases[] = {
      {{"--loss", "0.05", "--delay", "100"}, true, 0.05, 100, -1},
      {{"--lossy", "0.1"}, true, 0.1, 20, -1},
      {{"--clients", "4", "--kill-client", "2", "--at", "15"}, true, 0, 0, 15},
      {{"--kill-master", "--at", "0.2"}, true, 0, 0, 0.2},
      {{"--at", "3"}, false, 0, 0, -1},  // nobody to kill
      {{"--delay", "-5"}, false, 0, 0, -1},
      {{"--loss", "0.9"}, false, 0, 0, -1},
  };
  for (const Case& c : cases) {
    std::string error;
    auto o = ParseBenchOptions(c.args, error);
    // An ASSERT, as the checks below read the options, which a refused command line does not have.
    ASSERT_EQ(o.has_value(), c.ok) << c.args[0] << ": " << error;
    if (!o) {
      EXPECT_FALSE(error.empty());
      continue;
    }
    EXPECT_DOUBLE_EQ(o->lossy, c.loss) << c.args[0];
    EXPECT_DOUBLE_EQ(o->delayMs, c.delayMs) << c.args[0];
    EXPECT_DOUBLE_EQ(o->killAt, c.killAt) << c.args[0];
  }
}

TEST(RaceBench, APrivateRoomNeverStartsByItselfNorChecksForIdleHosts) {
  BenchOptions o;
  o.clients = 3;
  o.mode = BenchMode::Private;
  o.seconds = 17;  // past the first idle check
  BenchResult r = RunBench(o);
  ASSERT_TRUE(r.error.empty()) << r.error;
  for (const BenchClientReport& c : r.clients) {
    EXPECT_EQ(c.record.scene, "Lobby") << c.client;
    EXPECT_EQ(c.record.matchStarts, 0) << c.client;
    EXPECT_FALSE(c.record.idlePanelShown) << c.client;
  }
  // The report line carries what the next issues build on.
  const auto line = nlohmann::json::parse(r.clients[1].Json());
  for (const char* key : {"client", "room", "actor", "scene", "expected", "match_starts", "errors"})
    EXPECT_TRUE(line.contains(key)) << key;
  // Client numbers count from 0 and actor numbers from 1, so the second client to report is client
  // 1 and actor 2.
  EXPECT_EQ(line["client"], 1);
  EXPECT_EQ(line["actor"], 2);
  EXPECT_EQ(line["room"], r.clients[0].record.room);
}

TEST(RaceBench, ARaceEndsWithOneWinnerOnEveryScreenTheFormulasBonusAndEverybodyBackInTheLobby) {
  BenchOptions o;
  o.clients = 3;
  o.mode = BenchMode::Code;
  o.races = 1;
  o.seconds = 150;
  BenchResult r = RunBench(o);
  ASSERT_TRUE(r.error.empty()) << r.error;
  ASSERT_EQ(r.clients.size(), 3u);
  std::set<int> places;
  for (const BenchClientReport& c : r.clients) {
    const RaceBotRecord& rec = c.record;
    EXPECT_EQ(rec.races, 1) << c.client;
    EXPECT_EQ(rec.scene, "Lobby") << c.client;
    EXPECT_EQ(rec.winner, r.clients[0].record.winner) << c.client;
    EXPECT_EQ(rec.standings, r.clients[0].record.standings) << c.client;
    places.insert(rec.place);
    // The bonus paid is the formula's for the own place in the standings every client printed.
    ASSERT_GE(rec.place, 1) << c.client;
    ASSERT_LE(size_t(rec.place), rec.standings.size()) << c.client;
    // Bonus takes a rank from 0, so place 1 becomes rank 0. The distance comes from the same entry
    // of the standings, at place - 1, which ties the paid amount to the list that all clients
    // agree on.
    EXPECT_EQ(rec.bonus, MultiplayerUI::Bonus(rec.place - 1, int(rec.standings.size()),
                                              float(rec.standings[size_t(rec.place - 1)].second), 2))
        << c.client;
  }
  // The places are kept in a set, so two clients who claim the same place would leave fewer than
  // three entries and fail here.
  EXPECT_EQ(places, (std::set<int>{1, 2, 3}));
  // The winner, if someone outlived the others, leads the standings.
  const RaceBotRecord& first = r.clients[0].record;
  // A winner of 0 means that nobody outlived the others, and there is then no leader to check.
  if (first.winner != 0) {
    // The winner is named by actor number, so the client is searched by it; the position in the
    // list counts clients instead.
    auto winner = std::find_if(r.clients.begin(), r.clients.end(),
                               [&](const BenchClientReport& c) { return c.record.actor == first.winner; });
    ASSERT_NE(winner, r.clients.end());
    EXPECT_EQ(winner->record.place, 1);
  }
}

}  // namespace
}  // namespace zv
