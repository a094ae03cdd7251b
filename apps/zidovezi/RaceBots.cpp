#include "apps/zidovezi/RaceBots.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "backend/SignInAtStart.h"
#include "core/DeviceKeys.h"
#include "economy/OutfitContent.h"
#include "economy/OutfitImages.h"
#include "multiplayer/lobby/AfkCheckPanel.h"
#include "multiplayer/lobby/LoadGame.h"
#include "multiplayer/lobby/ZidoveziLobby.h"
#include "platform/KeyValueStore.h"
#include "multiplayer/race/MultiplayerUI.h"
#include "multiplayer/race/InGameNetwork.h"
#include "multiplayer/race/NetworkPlayer.h"
#include "character/PlayerMovement.h"
#include "world/Emerald.h"
#include "world/LevelGeneratorN.h"
#include "core/MainReferences.h"
#include "frontend/PlayMenu.h"
#include "multiplayer/matchmaking/MultiplayerMenu.h"
#include "multiplayer/matchmaking/ZidoveziMultiplayer.h"
#include "platform/RoomService.h"
#include "scenes/GameScenes.h"
#include "scenes/menus/MenuScenes.h"

namespace zv {

// --- the driver ---

void RaceBotDriver::Awake() { world().DontDestroyOnLoad(&gameObject()); }

// The bot goes the player's way: the play menu's multiplayer button (signed-in players only), then
// the panel's buttons.
void RaceBotDriver::Ask() {
  World& w = world();
  if (plan_.entry == RaceEntry::Idle) return;
  auto* menu = w.FindObjectOfType<MultiplayerMenu>(true);
  auto* play = w.FindObjectOfType<PlayMenu>(true);
  if (!menu || !play || !menu->multiplayer || menu->multiplayer->Busy()) return;
  if (!menu->gameObject().activeInHierarchy()) {
    play->StartMultiplayer();
    if (!menu->gameObject().activeInHierarchy()) return;  // not signed in yet
  }
  switch (plan_.entry) {
    case RaceEntry::Idle: return;
    case RaceEntry::Quick: menu->Quickplay(); break;
    case RaceEntry::Create: menu->CreateRoom(); break;
    case RaceEntry::JoinCode:
      if (!plan_.roomCode || plan_.roomCode->empty()) return;
      menu->OnChangeCode(*plan_.roomCode);
      menu->JoinRoom();
      break;
  }
  asked_ = true;
  lastAsk_ = w.time().realtimeSinceStartup;
}

// A bot racer wears a hat, a dinosaur hat and a weapon picked by its seed, so the players it
// races see riders in outfits, as in a race of people. It is done on the device only, once the
// sign-in's restore of what the account wears is over (the bot is in a room by then): the bot owns
// nothing on the backend and asks it for nothing.
void RaceBotDriver::Dress() {
  dressed_ = true;
  if (plan_.outfitSeed == 0) return;
  const auto& entries = OrderOutfits(OutfitContent::Shared().entries);
  std::vector<const OutfitImages*> hats, dinoHats, weapons;
  for (const OutfitImages& e : entries) {
    if (e.IsForWeapon) weapons.push_back(&e);
    else if (e.IsForHead) {
      hats.push_back(&e);
      if (!e.JustForPlayer) dinoHats.push_back(&e);
    }
  }
  KeyValueStore& store = world().store();
  uint64_t pick = plan_.outfitSeed * 0x9E3779B97F4A7C15ull;
  auto wear = [&](const std::vector<const OutfitImages*>& list, const char* prefix) {
    if (list.empty()) return;
    pick = pick * 6364136223846793005ull + 1442695040888963407ull;
    store.SetInt(prefix + list[(pick >> 33) % list.size()]->Key(), 1);
  };
  wear(hats, "cEQUIP");
  wear(dinoHats, "dEQUIP");
  wear(weapons, "cEQUIP");
  store.Save();
}

void RaceBotDriver::Update() {
  World& w = world();
  auto* rooms = w.GetSystem<RoomService>();
  if (!rooms || left_) return;
  const double now = w.time().realtimeSinceStartup;
  if (rooms->InRoom()) {
    if (joinedAt_ < 0) joinedAt_ = now;
    room_ = rooms->CurrentRoom()->name;
    actor_ = rooms->LocalPlayer().actorNumber;
    if (plan_.entry == RaceEntry::Create && plan_.roomCode && plan_.roomCode->empty()) *plan_.roomCode = room_;
  }
  // A bot that did not get into a room asks again, as a player would press the button again.
  if (w.ActiveSceneName() == "Main" && !rooms->InRoom() && now >= plan_.startAfter &&
      (!asked_ || now - lastAsk_ > 8))
    Ask();
  if (plan_.leaveAfter > 0 && joinedAt_ >= 0 && now - joinedAt_ > plan_.leaveAfter) {
    left_ = true;
    rooms->Disconnect();
    return;
  }
  if (plan_.run && !runner_ && w.ActiveSceneName() == "levelStart") {
    runner_ = w.CreateObject("RaceRunner")->AddComponent<AutoplayBot>(plan_.raceFor > 0 ? plan_.raceFor : 1e9);
    runner_->Dawdle = plan_.dawdle;
    runner_->UseItems = plan_.useItems;
  }
  if (w.ActiveSceneName() == "levelStart") {
    NoteRaceEnd();
    pressed_ = false;  // the host starts the next race from the lobby again
  }
  if (w.ActiveSceneName() != "Lobby") return;
  if (!dressed_) Dress();
  if (raceEnded_) {
    raceEnded_ = false;
    ++races_;
  }
  GameObject* logic = w.Find(ZidoveziLobby::kObjectName);
  auto* lobby = logic ? logic->GetComponent<ZidoveziLobby>() : nullptr;
  if (!lobby) return;
  if (lobby->afkPanel && lobby->afkPanel->gameObject().activeSelf()) {
    idleSeen_ = true;
    // A bot host answers the idle check as an attentive player would.
    lobby->afkPanel->ClickedOnButton();
  }
  if (plan_.leaveOnCountdown && lobby->countingDown && !lobby->GameStarted) {
    left_ = true;
    rooms->Disconnect();
    return;
  }
  if (!lobby->IsHost()) return;
  if (plan_.addBots > 0 && addedBots_ < plan_.addBots && now - lastBotAt_ > 0.5) {
    lastBotAt_ = now;
    lobby->AddBot();
    ++addedBots_;
  }
  if (plan_.makePrivate && !madePrivate_) {
    lobby->ChangeLobbyFill(false);
    madePrivate_ = true;
  }
  if (plan_.pressPlayAt > 0 && !pressed_ && int(lobby->playersInRoom.size()) >= plan_.pressPlayAt &&
      lobby->CanStart()) {
    pressed_ = true;
    lobby->StartGame();
  }
}

void RaceBotDriver::NoteRaceEnd() {
  if (raceEnded_) return;
  GameObject* refs = world().Find("References");
  auto* hub = refs ? refs->GetComponent<MainReferences>() : nullptr;
  MultiplayerUI* ui = hub ? hub->multiplayerUI.Get() : nullptr;
  // The rows that read "Disconnected" at any moment of the race's end panel.
  if (ui) {
    int rows = 0;
    for (const ResultRow& row : ui->Rows)
      if (row.root && row.root->activeInHierarchy() && row.name && row.name->text == "Disconnected") ++rows;
    disconnectedRowsSeen_ = std::max(disconnectedRowsSeen_, rows);
  }
  if (!ui || ui->FinalStandings.empty() || !(ui->BonusEmeraldAdded || ui->IsSpectator())) return;
  raceEnded_ = true;
  winner_ = ui->WinnerActor;
  spectated_ = ui->IsSpectator();
  place_ = ui->FinalPlace;
  disconnectedRows_ = disconnectedRowsSeen_;
  disconnectedRowsSeen_ = 0;
  bonus_ = ui->BonusEmeraldAdded ? ui->MyCurrentBonus : 0;
  standings_.clear();
  for (const auto& [index, metres] : ui->FinalStandings) standings_.emplace_back(index + 1, metres);
}

RaceBotRecord RaceBotDriver::Record() const {
  World& w = world();
  RaceBotRecord r;
  r.room = room_;
  r.actor = actor_;
  r.scene = w.ActiveSceneName();
  if (auto& load = w.Instance<LoadGame>()) {
    r.expected = load->lastStart ? load->lastStart->playerCount : load->ExpectedPlayers;
    r.matchStarts = load->MatchStarts;
  }
  r.idlePanelShown = idleSeen_;
  r.races = races_;
  r.winner = winner_;
  r.place = place_;
  r.disconnectedRows = disconnectedRows_;
  r.spectated = spectated_;
  r.bonus = bonus_;
  r.standings = standings_;
  r.left = left_;
  if (GameObject* net = w.Find("Network"))
    if (auto* ig = net->GetComponent<InGameNetwork>()) {
      r.thisId = ig->ThisID;
      r.startTime = ig->GameStartTimeR;
      r.startLead = ig->StartLead;
      r.spectator = ig->JustSpectator;
      r.started = ig->GameStarted;
    }
  if (GameObject* refs = w.Find("References"))
    if (auto* hub = refs->GetComponent<MainReferences>()) {
      for (const PlayerProfile& p : hub->playerProfiles)
        if (p.playerReferences) ++r.characters;
      if (hub->LocalPlayer) r.distance = hub->LocalPlayer->transform().position().x / 0.4f;
      if (hub->NP) r.messagesSent = hub->NP->MsgGlobal;
      if (LevelGeneratorN* gen = hub->LevelGenerator.Get()) {
        uint64_t h = 1469598103934665603ull;
        auto mix = [&h](std::string_view bytes) {
          for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ull;
        };
        for (const auto& part : gen->AllTileObjects)
          if (part) {
            const Vector3 at = part->transform().position();
            mix(part->name());
            mix(std::to_string(std::lround(at.x * 100)) + "," + std::to_string(std::lround(at.y * 100)) + ";");
            ++r.levelParts;
          }
        auto hex = [](uint64_t v) {
          char out[17];
          std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(v));
          return std::string(out);
        };
        r.partsDigest = hex(h);
        for (const auto& e : gen->AllEmeralds) mix(e ? std::to_string(e->CurrentRarenessN) + ";" : "-;");
        r.levelDigest = hex(h);
      }
      if (hub->LocalPlayer)
        if (auto* pm = hub->LocalPlayer->GetComponent<PlayerMovement>(); pm && pm->DeathReason != 0) {
          r.deaths = 1;
          r.cause = pm->DeathReason;
        }
    }
  if (runner_) {
    r.stages = int(runner_->summary().biomes.size());
    if (runner_->finished()) r.cause = runner_->summary().cause;
  }
  static constexpr std::string_view kShown = "Join failed: ";
  for (const LogLine& line : w.log().Captured())
    if (line.text.starts_with(kShown)) r.errors.push_back(line.text.substr(kShown.size()));
  return r;
}

// --- a bot's world ---

BotWorld::BotWorld(const GameOptions& options, uint64_t seed, const std::string& displayName, RaceBotPlan plan)
    : world_(std::make_unique<World>(seed)) {
  World& w = *world_;
  w.log().SetEchoLevel(LogLevel::Error);
  w.log().StartCapture();
  GameSetup setup;
  if (!SetUpGameWorld(w, options, setup)) {
    error_ = setup.error;
    return;
  }
  w.store().SetString(keys::displayName, displayName);
  RegisterGameScenes(w);
  RegisterMenuScenes(w);
  // Races need a signed-in player: the bot signs in by its device as the game does at start.
  w.CreateObject("SignIn")->AddComponent<SignInAtStart>();
  GameObject* o = w.CreateObject("RaceBot");
  driver_ = o->AddComponent<RaceBotDriver>(std::move(plan));
  w.LoadSceneNow("Main");
  ok_ = true;
}

// --- the game's pool ---

bool RaceBotPool::AddBot(const std::string& roomName) {
  if (int(bots_.size()) >= kMaxBots) return false;
  static constexpr const char* kNames[kMaxBots] = {"Rex", "Trixie", "Spike", "Pebbles", "Dot", "Sly", "Bonk"};
  const size_t n = bots_.size();
  GameOptions o = options_;
  o.headless = true;
  o.dataDir = dataDir_ + "/bots/bot" + std::to_string(n + 1);
  std::error_code ec;
  std::filesystem::create_directories(o.dataDir, ec);
  RaceBotPlan plan;
  plan.entry = RaceEntry::JoinCode;
  plan.roomCode = std::make_shared<std::string>(roomName);
  plan.run = true;
  plan.useItems = true;
  plan.outfitSeed = n + 1;
  auto bot = std::make_unique<BotWorld>(o, 1000 + n, std::string(kNames[n]) + " (bot)", std::move(plan));
  if (!bot->ok()) return false;
  bots_.push_back(std::move(bot));
  return true;
}

void RaceBotPool::Pump(World& world) {
  // The bots live at the wall clock, as the room server does, whatever the player's frame rate.
  const auto now = std::chrono::steady_clock::now();
  const double dt = last_.time_since_epoch().count() == 0 ? 1.0 / 60 : std::chrono::duration<double>(now - last_).count();
  last_ = now;
  for (size_t i = 0; i < bots_.size(); ++i) {
    if (int(i) + 1 == options_.killBot && KillDue(*bots_[i], dt, world)) continue;
    bots_[i]->Step(std::clamp(dt, 0.0, 0.1));
  }
}

// The bot racer picked to crash is no longer stepped from killAt seconds into its race on: it
// neither moves nor sends, as a game that hangs or was killed.
bool RaceBotPool::KillDue(BotWorld& bot, double dt, World& world) {
  if (killed_) return true;
  if (bot.world().ActiveSceneName() != "levelStart") return false;
  inRaceFor_ += dt;
  if (inRaceFor_ < options_.killAt) return false;
  killed_ = true;
  world.log().Warning("RaceBots: bot racer " + std::to_string(options_.killBot) + " stops dead, as a crashed game");
  return true;
}

// --- the embedded server ---

bool EmbeddedRoomServer::Start(std::string* error) {
  rooms::ServerConfig config;
  config.bind = "127.0.0.1";
  config.port = 0;
  config.statsInterval = 0;
  thread_ = std::make_unique<rooms::RoomServerThread>(config);
  return thread_->Start(error);
}

}  // namespace zv
