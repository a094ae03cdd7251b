#include "core/ScoreManager.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>
#include <string_view>
#include <utility>

#include "core/DeviceKeys.h"
#include "backend/leaderboard.h"
#include "core/MainReferences.h"
#include "frontend/UiRefs.h"
#include "multiplayer/race/InGameNetwork.h"
#include "multiplayer/race/MultiplayerUI.h"
#include "character/PlayerMovement.h"
#include "character/PlayerReferences.h"
#include "platform/GameBackend.h"
#include "platform/Render.h"
#include "platform/RoomService.h"
#include "platform/World.h"

namespace zv {

namespace {

constexpr std::string_view kEmeraldCurrency = "EM";

// A run's name on the backend: random, so runs of two devices never share one.
std::string NewRunId() {
  std::random_device rd;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  for (int i = 0; i < 24; ++i) id += kHex[rd() & 15u];
  return id;
}

// A device record and the backend statistic it feeds, in the order the end of a run sends them.
struct RecordPair {
  std::string_view key;
  std::string_view statistic;
};
constexpr std::array<RecordPair, 4> kRecords = {{
    {keys::highscore, stats::best_meters},
    {keys::weekly_record, stats::weekly_record},
    {keys::daily_record, stats::daily_record},
    {keys::monthly_record, stats::monthly_record},
}};

// The statistics an answer carries into the device keys of the same name.
constexpr std::array<std::string_view, 4> kAnsweredRecords = {keys::weekly_record, keys::monthly_record,
                                                              keys::daily_record, keys::best_meters};

std::string TextOf(const Ref<Text>& t) { return t ? t->text : std::string(); }

}  // namespace

Ref<ScoreManager>& ScoreManager::instance(World& world) { return world.Instance<ScoreManager>(); }

int ScoreManager::Metres(float x, float m) {
  float q = x / m;
  float r = std::round(q);  // halves away from zero ...
  if (std::fabs(q - std::trunc(q)) == 0.5f) r = 2 * std::round(q / 2);  // ... except halves go to even
  return r > 0 ? static_cast<int>(r) : 0;
}

// A run outside an online room: a race is only ever played in one (a run started without the play
// menu is put in the offline room by the race object after this keeper has started).
bool ScoreManager::SinglePlayer() const {
  auto* rooms = world().GetSystem<RoomService>();
  return !rooms || rooms->OfflineMode() || !rooms->InRoom();
}


void ScoreManager::Start() {
  World& w = world();
  if (!mr)
    if (GameObject* refs = w.Find("References")) mr = refs->GetComponent<MainReferences>();
  meter = 0.4f;
  SeedDistance();
  SetText(meterText, "0m");
  SetText(meterTextOutline, "0m");
  if (!instance(w)) instance(w) = this;
  if (SinglePlayer()) {
    if (highscore) highscore->gameObject().SetActive(true);
    if (highscoreOutline) highscoreOutline->gameObject().SetActive(true);
  }
  loadScoresFromServer();
}

// The character may be made after the score keeper starts; its first known x is the start.
void ScoreManager::SeedDistance() {
  GameObject* p = player.Get();
  if (seeded_ || !p) return;
  playerDistanceScore = p->transform().position().x;
  seeded_ = true;
}

void ScoreManager::Update() { DistanceStep(); }

void ScoreManager::DistanceStep() {
  MainReferences* hub = mr.Get();
  InGameNetwork* ig = hub ? hub->IG.Get() : nullptr;
  if (ig && (ig->JustSpectator || !ig->GameStarted)) return;
  GameObject* p = player.Get();
  if (!p || !p->activeInHierarchy()) return;
  SeedDistance();

  // 1.
  playerDistanceRecent = p->transform().position().x;
  if (hub) {
    SetText(emeraldDeath, TextOf(hub->emeraldCurrentText));
    SetText(emeraldDeathOutline, TextOf(hub->emeraldCurrentTextOutline));
  }

  // 2. The distance only grows.
  if (playerDistanceRecent > playerDistanceScore) {
    playerDistanceScore = playerDistanceRecent;
    meterRun = Metres(playerDistanceScore, meter);
    if (SinglePlayer()) {
      std::string shown = std::to_string(meterRun) + "m";
      SetText(meterText, shown);
      SetText(meterTextOutline, shown);
    } else if (hub && hub->LocalPlayer && !(hub->multiplayerUI && hub->multiplayerUI->GameEnded)) {
      // In a race the HUD shows the distance of whoever the camera follows.
      GameObject* followed = hub->CMCamera ? hub->CMCamera->followed() : nullptr;
      for (const PlayerProfile& profile : hub->playerProfiles) {
        PlayerReferences* pr = profile.playerReferences.Get();
        if (!followed || !pr || &pr->gameObject() != followed) continue;
        int metres = static_cast<int>(profile.Meters / 0.4f);
        std::string shown = std::to_string(metres > 0 ? metres : 0) + "m";
        SetText(meterText, shown);
        SetText(meterTextOutline, shown);
        break;
      }
    }
  }

  // 3.
  CurrentMeterRun = Metres(playerDistanceRecent, meter);

  // 4.
  DeathLabels();
}

bool ScoreManager::LoggedIn() const {
  auto* backend = world().GetSystem<GameBackend>();
  return backend && backend->IsClientLoggedIn();
}

int ScoreManager::BestMetres() const {
  return world().store().GetInt(LoggedIn() ? keys::best_meters : keys::highscore, 0);
}

const char* ScoreManager::DeathCauseText(uint8_t cause, bool german) {
  switch (cause) {
    case PlayerMovement::kFall: return german ? "In eine Lücke gestürzt" : "Fell into a gap";
    case PlayerMovement::kComet: return german ? "Von einem Kometen getroffen" : "Hit by a comet";
    case PlayerMovement::kLava: return german ? "In der Lava verbrannt" : "Burnt in the lava";
    case PlayerMovement::kZone: return german ? "Von der Zone eingeholt" : "Caught by the zone";
    case PlayerMovement::kCactus: return german ? "Von einem Kaktus gestochen" : "Pricked by a cactus";
    case PlayerMovement::kFlytrap: return german ? "Von einer Fliegenfalle gefressen" : "Eaten by a flytrap";
    default: return "";
  }
}

void ScoreManager::RunOver(uint8_t cause) {
  // The panel says how this run compares with the best before it, so it is settled before the
  // records take the run in.
  DeathLabels();
  runOver_ = true;
  const std::string said = DeathCauseText(cause, world().app().SystemLanguage() == "German");
  SetText(deathCause, said);
  SetText(deathCauseOutline, said);
  UpdateScore();
}

void ScoreManager::DeathLabels() {
  if (runOver_) return;
  const int c = Metres(playerDistanceRecent, meter);
  const int b = BestMetres();
  std::string prefix;
  if (c > b) {
    SetText(scoreText, "HIGHSCORE:");
  } else {
    // Equalling the best is no new best: a label left from a moment beyond it must not stay.
    SetText(scoreText, "SCORE:");
    MainReferences* hub = mr.Get();
    if (c < b && !(hub && hub->UseEnglishAnyway))
      prefix = world().app().SystemLanguage() == "German" ? "Distanz: " : "Distance: ";
  }
  SetText(meterDeath, prefix + TextOf(meterText));
  SetText(meterDeathOutline, prefix + TextOf(meterTextOutline));
}

void ScoreManager::RefreshEmeraldText() {
  if (MainReferences* hub = mr.Get()) {
    std::string shown = std::to_string(emeraldRun / 8);
    SetText(hub->emeraldCurrentText, shown);
    SetText(hub->emeraldCurrentTextOutline, shown);
  }
}

void ScoreManager::ChangeScore(int coinValue) {
  emeraldRun += coinValue * 8;
  RefreshEmeraldText();
  CreditRunEmeralds(coinValue);
}

void ScoreManager::CreditRunEmeralds(int amount) {
  auto* backend = world().GetSystem<GameBackend>();
  if (amount < 0 || !backend || !backend->IsClientLoggedIn()) return;
  AddUserVirtualCurrencyRequest request;
  request.VirtualCurrency = std::string(kEmeraldCurrency);
  request.Amount = amount;
  if (runId_.empty()) runId_ = NewRunId();
  request.RunId = runId_;
  request.RunMeters = std::max(meterRun, CurrentMeterRun);
  World* w = &world();
  backend->AddUserVirtualCurrency(
      request, [](const ModifyUserVirtualCurrencyResult&) {},
      [w](const BackendError& error) { w->log().Error(error.GenerateErrorReport()); });
}

// The device keeps its own records whether or not a player is signed in; only a signed-in player's
// records go on to the backend.
void ScoreManager::UpdateScore() {
  World& w = world();
  KeyValueStore& store = w.store();
  const bool online = LoggedIn();
  const int d = Metres(playerDistanceRecent, meter);
  for (const RecordPair& record : kRecords) {
    if (store.GetInt(record.key, 0) >= d) continue;
    store.SetInt(record.key, d);
    store.Save();
    if (!online) continue;
    leaderboard& boards = leaderboard::Of(w);
    boards.LoadReady = false;
    boards.UpdateStatistic(record.statistic, store.GetInt(record.key, 0));
  }
  loadScoresFromServer();
}

void ScoreManager::StoreStatistics(KeyValueStore& store, const GetPlayerStatisticsResult& answer) {
  for (std::string_view name : kAnsweredRecords) {
    int value = 0;
    for (const StatisticValue& s : answer.Statistics)
      if (s.StatisticName == name) value = s.Value;
    store.SetInt(name, value);
  }
  store.Save();
}

void ScoreManager::SetBestLine(const std::string& text) {
  SetText(highscore, text);
  SetText(highscoreOutline, text);
}

void ScoreManager::loadScoresFromServer() {
  auto* backend = world().GetSystem<GameBackend>();
  if (!backend || !backend->IsClientLoggedIn()) {
    // Offline the best is the device's own record; before the first one there is none to show.
    const int best = world().store().GetInt(keys::highscore, 0);
    SetBestLine(best > 0 ? "BEST: " + std::to_string(best) + "m" : "BEST: Offline");
    return;
  }
  World* w = &world();
  Ref<ScoreManager> self = this;
  backend->GetPlayerStatistics(
      GetPlayerStatisticsRequest{},
      [w, self](const GetPlayerStatisticsResult& answer) {
        // The records belong to the device even when the run scene has gone meanwhile.
        KeyValueStore& store = w->store();
        StoreStatistics(store, answer);
        if (ScoreManager* sm = self.Get())
          sm->SetBestLine("BEST: " + std::to_string(store.GetInt(keys::best_meters, 0)) + "m");
      },
      [w](const BackendError& error) { w->log().Error(error.GenerateErrorReport()); });
}

}  // namespace zv
