// A master and three game-server processes on loopback ports; one game server is killed mid-race.
// Its players are told, the other rooms race on, and new rooms go to the servers still alive.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <tuple>
#include <thread>

#include "services/rooms/client/network/NetworkRoomService.h"
#include "tests/rooms_net/Processes.h"
#include "tests/testkit/TestWorld.h"

namespace zv {
namespace {

using namespace rooms::test;

class Seen : public Component, public RoomCallbacks {
 public:
  std::vector<std::string> lines;
  bool Saw(const std::string& prefix) const {
    for (auto& l : lines)
      if (l.rfind(prefix, 0) == 0) return true;
    return false;
  }
  void OnConnectedToMaster() override { lines.push_back("connected"); }
  void OnDisconnected(DisconnectCause cause) override { lines.push_back(std::string("disconnected:") + DisconnectCauseName(cause)); }
  void OnJoinedRoom() override { lines.push_back("joined"); }
  void OnLeftRoom() override { lines.push_back("left"); }
  void OnCreateRoomFailed(int code, const std::string& message) override { lines.push_back("create failed " + message); }
  void OnJoinRoomFailed(int code, const std::string& message) override { lines.push_back("join failed " + message); }
};

struct Player {
  test::TestWorld tw;
  NetworkRoomService* rooms = nullptr;
  Seen* seen = nullptr;
  int received = 0;  // events from the other player of the room

  explicit Player(uint16_t masterPort) {
    rooms = tw->AddSystem(std::make_unique<NetworkRoomService>(tw.world(), NetworkRoomSettings{"127.0.0.1", masterPort, ""}));
    tw->ExposeSystem<RoomService>(rooms);
    GameObject* holder = tw->CreateObject("Seen");
    seen = holder->AddComponent<Seen>();
    rooms->AddCallbackTarget(seen, seen);
    rooms->AddEventListener(nullptr, [this](const RoomEvent&) { ++received; });
    rooms->ConnectUsingSettings("1.8.44");
  }
};

class Cluster : public ::testing::Test {
 protected:
  void SetUp() override {
    masterPort_ = FreeUdpPort();
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
    masterLog_ = fds[0];
    master_ = Spawn({ZV_ROOMS_SERVER_BIN, "--role", "master", "--port", std::to_string(masterPort_), "--stats-interval", "0"}, fds[1]);
    close(fds[1]);
    ASSERT_GT(master_, 0);
    const int quiet = open("/dev/null", O_WRONLY);
    for (int i = 0; i < 3; ++i) {
      uint16_t port = FreeUdpPort();
      pid_t pid = Spawn({ZV_ROOMS_SERVER_BIN, "--role", "game", "--master", "127.0.0.1:" + std::to_string(masterPort_), "--port",
                         std::to_string(port), "--stats-interval", "0"},
                        quiet);
      ASSERT_GT(pid, 0);
      games_["127.0.0.1:" + std::to_string(port)] = pid;
    }
    close(quiet);
    ASSERT_TRUE(WaitForLog("registered at", 3)) << log_;
  }
  void TearDown() override {
    for (auto& [address, pid] : games_) {
      kill(pid, SIGTERM);
      WaitFor(pid, 5);
    }
    if (master_ > 0) {
      kill(master_, SIGTERM);
      WaitFor(master_, 5);
    }
    if (masterLog_ >= 0) close(masterLog_);
  }
  // Processes answer in their own time: waited for in wall time, generously.
  bool WaitForLog(const std::string& fragment, size_t times, double seconds = 30) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
      ReadAvailable(masterLog_, log_);
      size_t n = 0;
      for (size_t at = log_.find(fragment); at != std::string::npos; at = log_.find(fragment, at + 1)) ++n;
      if (n >= times) return true;
      if (std::chrono::steady_clock::now() > until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  bool StepUntil(const std::vector<Player*>& players, const std::function<bool()>& condition, double seconds = 30) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > until) return false;
      for (auto* p : players) p->tw.StepFrames(1);
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return true;
  }
  std::vector<Player*> All() {
    std::vector<Player*> out;
    for (auto& p : players_) out.push_back(p.get());
    return out;
  }
  Player& Add() {
    players_.push_back(std::make_unique<Player>(masterPort_));
    Player* p = players_.back().get();
    EXPECT_TRUE(StepUntil({p}, [p] { return p->seen->Saw("connected"); }));
    return *p;
  }
  // Two players meet in a new room; its creator's game server is where the room lives.
  std::string Meet(Player& a, Player& b, const std::string& room) {
    RoomOptions options;
    options.maxPlayers = 8;
    EXPECT_TRUE(a.rooms->CreateRoom(room, options));
    EXPECT_TRUE(StepUntil(All(), [&] { return a.rooms->InRoom(); })) << room;
    EXPECT_TRUE(b.rooms->JoinRoom(room));
    EXPECT_TRUE(StepUntil(All(), [&] { return b.rooms->InRoom() && a.rooms->PlayerList().size() == 2; })) << room;
    EXPECT_EQ(a.rooms->ServerAddress(), b.rooms->ServerAddress());
    return a.rooms->ServerAddress();
  }
  // Movement flows both ways in the room, unreliable as the race sends it.
  bool Races(Player& a, Player& b) {
    const int before = b.received;
    return StepUntil(All(), [&] {
      a.rooms->RaiseEvent(3, RoomValue::Array{RoomValue(1.5f)}, {ReceiverGroup::Others}, {false});
      a.rooms->SendAllOutgoingCommands();
      return b.received > before;
    });
  }

  uint16_t masterPort_ = 0;
  pid_t master_ = -1;
  int masterLog_ = -1;
  std::string log_;
  std::map<std::string, pid_t> games_;
  std::vector<std::unique_ptr<Player>> players_;
};

TEST_F(Cluster, AKilledGameServerTakesOnlyItsRoomsAndNewRoomsGoToTheLiveOnes) {
  std::vector<Player*> p;
  for (int i = 0; i < 6; ++i) p.push_back(&Add());
  // Rooms go to the least loaded server: three rooms, three servers.
  std::set<std::string> used;
  std::string where[3];
  for (int r = 0; r < 3; ++r) {
    where[r] = Meet(*p[2 * r], *p[2 * r + 1], "RACE" + std::to_string(r));
    used.insert(where[r]);
    ASSERT_TRUE(Races(*p[2 * r], *p[2 * r + 1])) << r;
  }
  ASSERT_EQ(used.size(), 3u);
  for (auto& address : used) ASSERT_TRUE(games_.count(address)) << address;

  // The server of the first room dies without a word.
  const std::string dead = where[0];
  kill(games_[dead], SIGKILL);
  WaitFor(games_[dead], 5);
  games_.erase(dead);

  // Its players are told they lost the connection; the other rooms race on meanwhile.
  ASSERT_TRUE(StepUntil(All(), [&] { return p[0]->seen->Saw("disconnected:") && p[1]->seen->Saw("disconnected:"); }));
  EXPECT_TRUE(p[0]->seen->Saw("left"));
  EXPECT_FALSE(p[0]->rooms->IsConnected());
  for (int r = 1; r < 3; ++r) {
    EXPECT_TRUE(Races(*p[2 * r], *p[2 * r + 1])) << r;
    EXPECT_TRUE(p[2 * r]->rooms->InRoom());
  }

  // The master noticed within seconds; new rooms (the dropped players coming back among them) go
  // to the servers still alive.
  ASSERT_TRUE(WaitForLog("rooms are gone", 1)) << log_;
  const size_t gone = log_.find("rooms are gone");
  const std::string goneLine = log_.substr(log_.rfind('\n', gone) + 1, gone - log_.rfind('\n', gone));
  EXPECT_NE(goneLine.find(dead.substr(dead.rfind(':')) + " "), std::string::npos) << goneLine;
  EXPECT_NE(goneLine.find("; its 1 "), std::string::npos) << goneLine;  // its one room
  for (int i = 0; i < 2; ++i) {
    p[i]->rooms->ConnectUsingSettings("1.8.44");
    ASSERT_TRUE(StepUntil(All(), [&] { return p[i]->rooms->IsConnectedAndReady(); }));
  }
  Player& c = Add();
  Player& d = Add();
  for (auto [a, b, room] : {std::tuple{p[0], p[1], "AGAIN0"}, std::tuple{&c, &d, "AGAIN1"}}) {
    std::string at = Meet(*a, *b, room);
    EXPECT_NE(at, dead) << room;
    EXPECT_TRUE(games_.count(at)) << at;
    EXPECT_TRUE(Races(*a, *b)) << room;
  }
}

}  // namespace
}  // namespace zv
