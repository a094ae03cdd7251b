#pragma once
// Racing clients without a player: a driver that takes a world's menu through matchmaking and the
// lobby as a player would (through the multiplayer controller and the lobby's own operations), the
// further headless worlds that carry such drivers, the pool of them that fills a player's room, and
// the room server the game embeds when no --rooms is given. The race bench uses the same pieces.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "apps/zidovezi/AutoplayBot.h"
#include "apps/zidovezi/GameSetup.h"
#include "multiplayer/lobby/RaceBots.h"
#include "platform/GameObject.h"
#include "platform/World.h"
#include "services/rooms/server/RoomServer.h"

namespace zv {

// Idle: the bot asks for nothing on its own (a test drives its world).
enum class RaceEntry { Idle, Quick, Create, JoinCode };

struct RaceBotPlan {
  RaceEntry entry = RaceEntry::JoinCode;
  std::shared_ptr<std::string> roomCode;  // Create publishes the code here, JoinCode reads it
  double startAfter = 0;                  // real seconds before the bot asks for a room
  int pressPlayAt = 0;                    // as host: press play once the room holds this many (0: never)
  bool makePrivate = false;               // as host: make the room private in the lobby
  bool leaveOnCountdown = false;          // drop out between StartCountdown and MatchStart
  double leaveAfter = 0;                  // drop out this many seconds after joining (0: never)
  bool run = false;                       // in the race, play as the headless bot plays a run
  double dawdle = 0.4;                    // the racing bot's short stops per second
  int addBots = 0;                        // as host: fill the room with this many bot racers
  bool useItems = false;                  // the racing bot jumps for item boxes and uses its items
  double raceFor = 0;                     // the racing bot stops after this many seconds of a race and lets
                                          // the zone take it, so races end in a bounded time (0: runs on)
  uint64_t outfitSeed = 0;                // a bot racer dresses from the game's outfits by this (0: as it is)
};

// What a bot saw, for the bench's report.
struct RaceBotRecord {
  std::string room;
  int actor = 0;
  std::string scene;
  int expected = 0;
  int matchStarts = 0;
  bool idlePanelShown = false;
  bool left = false;
  std::vector<std::string> errors;
  // The run, once the world is in it.
  int thisId = 0;          // the own character's place in the race; 0 for a spectator
  double startTime = 0;    // the agreed start, room seconds
  double startLead = 0;    // how far ahead of its arrival the start lay, seconds
  bool spectator = false;
  bool started = false;
  int characters = 0;      // characters in this world (own and remote)
  float distance = 0;      // metres the own character ran
  int stages = 0;          // stages the own character ran through
  int deaths = 0;
  int cause = 0;           // the death cause, 0 while alive
  int messagesSent = 0;    // send loop iterations of the own character
  // A hash of the level this world built: each placed part's name and position (to a hundredth)
  // in building order, and each emerald's kind.
  std::string levelDigest;
  std::string partsDigest;  // the same over the parts alone
  int levelParts = 0;
  // The races this world finished and came back to the lobby from, and how the last one ended.
  int races = 0;
  int winner = 0;   // the winner's actor number, 0 when everybody died
  int place = 0;    // the own place, 0 for a spectator
  int bonus = 0;    // the bonus emeralds paid here
  int disconnectedRows = 0;  // result rows that read "Disconnected" on the end panel
  bool spectated = false;    // this client watched the last race
  std::vector<std::pair<int, int>> standings;  // (place in the roster, whole metres), furthest first
};

class RaceBotDriver : public Component {
 public:
  explicit RaceBotDriver(RaceBotPlan plan) : plan_(std::move(plan)) {}
  void Awake() override;
  void Update() override;
  RaceBotRecord Record() const;

 private:
  void Ask();
  void Dress();
  RaceBotPlan plan_;
  bool dressed_ = false;
  void NoteRaceEnd();
  bool raceEnded_ = false;
  int addedBots_ = 0;
  double lastBotAt_ = -100;
  int races_ = 0, winner_ = 0, place_ = 0, bonus_ = 0, disconnectedRows_ = 0;
  bool spectated_ = false;
  int disconnectedRowsSeen_ = 0;
  std::vector<std::pair<int, int>> standings_;
  bool asked_ = false, pressed_ = false, madePrivate_ = false, left_ = false, idleSeen_ = false;
  double lastAsk_ = -100;
  double joinedAt_ = -1;
  std::string room_;
  int actor_ = 0;
  Ref<AutoplayBot> runner_;  // the race's player, made in the run scene
};

// A headless game world with its own data folder, device and name, started in "Main".
class BotWorld {
 public:
  BotWorld(const GameOptions& options, uint64_t seed, const std::string& displayName, RaceBotPlan plan);
  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }
  World& world() { return *world_; }
  RaceBotDriver* driver() { return driver_.Get(); }
  void Step(double dt) { world_->Step(dt); }

 private:
  std::unique_ptr<World> world_;
  Ref<RaceBotDriver> driver_;
  bool ok_ = false;
  std::string error_;
};

// The game's own bot racers: further worlds stepped along with the player's at the wall clock.
class RaceBotPool : public RaceBots {
 public:
  static constexpr int kMaxBots = 7;
  RaceBotPool(GameOptions options, std::string dataDir) : options_(std::move(options)), dataDir_(std::move(dataDir)) {}
  bool AddBot(const std::string& roomName) override;
  int BotCount() const override { return int(bots_.size()); }
  void Pump(World& world) override;

 private:
  bool KillDue(BotWorld& bot, double dt, World& world);
  GameOptions options_;
  std::string dataDir_;
  std::vector<std::unique_ptr<BotWorld>> bots_;
  std::chrono::steady_clock::time_point last_{};
  double inRaceFor_ = 0;  // wall seconds the bot to crash has been in its race
  bool killed_ = false;
};

// The room server of a game without --rooms: the same server as zidovezi-rooms, on 127.0.0.1 and
// a free port, on its own thread.
class EmbeddedRoomServer {
 public:
  bool Start(std::string* error);
  std::string Address() const { return "127.0.0.1:" + std::to_string(thread_ ? thread_->port() : 0); }

 private:
  std::unique_ptr<rooms::RoomServerThread> thread_;
};

}  // namespace zv
