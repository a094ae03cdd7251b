// The score keeper: metres from the character's x, the run's emeralds, the death panel's labels,
// the best line from the backend's statistics and the end-of-run records, on a small hand-built
// scene with a scripted backend, and once in the real run scene.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "core/DeviceKeys.h"
#include "core/LeaderboardStatistics.h"
#include "core/MainReferences.h"
#include "core/ScoreManager.h"
#include "character/PlayerMovement.h"
#include "platform/Physics.h"
#include "platform/Render.h"
#include "platform/UI.h"
#include "runtime/core/HeadlessApplication.h"
#include "scenes/GameScenes.h"
#include "tests/character/RunWorld.h"
#include "tests/score/ScriptedBackend.h"
#include "tests/testkit/TestWorld.h"

namespace zv {
namespace {

using test::ScriptedBackend;

// A device store in memory that also lists every write and save in order.
class RecordingStore final : public KeyValueStore {
 public:
  // Entries read "key=value" for a write and "save" for a save, so a test can compare both the
  // order and the values. Deletes change the values but add no entry.
  std::vector<std::string> ops;

  int GetInt(std::string_view key, int def) const override { return Get<int>(key, def); }
  float GetFloat(std::string_view key, float def) const override { return Get<float>(key, def); }
  std::string GetString(std::string_view key, std::string_view def) const override {
    // The default is turned into a std::string first, because Get returns the same type as its
    // default and a view is not one of the types held.
    return Get<std::string>(key, std::string(def));
  }
  void SetInt(std::string_view key, int v) override { Set(key, v, std::to_string(v)); }
  void SetFloat(std::string_view key, float v) override { Set(key, v, std::to_string(v)); }
  void SetString(std::string_view key, std::string_view v) override { Set(key, std::string(v), std::string(v)); }
  bool HasKey(std::string_view key) const override { return values_.count(std::string(key)) > 0; }
  void DeleteKey(std::string_view key) override { values_.erase(std::string(key)); }
  void DeleteAll() override { values_.clear(); }
  // Nothing is persisted here; the entry only marks where the save falls among the writes.
  bool Save() override {
    ops.push_back("save");
    return true;
  }

 private:
  using Value = std::variant<int, float, std::string>;
  template <class T>
  T Get(std::string_view key, T def) const {
    auto it = values_.find(std::string(key));
    // A key held under another type counts as missing: after SetFloat, GetInt on the same key
    // returns the default instead of throwing from std::get.
    if (it == values_.end() || !std::holds_alternative<T>(it->second)) return def;
    return std::get<T>(it->second);
  }
  // The setters pass the value twice, once typed for storage and once as text for the list.
  // Writing an existing key replaces its value but still adds a new entry.
  void Set(std::string_view key, Value v, const std::string& shown) {
    values_[std::string(key)] = std::move(v);
    ops.push_back(std::string(key) + "=" + shown);
  }
  std::map<std::string, Value, std::less<>> values_;
};

// The operation is left unset, since ScriptedBackend fills it in with the path of the call that
// fails.
BackendError Failure(BackendErrorCode code, std::string message) {
  BackendError e;
  e.code = code;
  e.error = BackendErrorName(code);
  e.message = std::move(message);
  return e;
}

Text* NewText(World& w, const char* name, const char* text = "") {
  return w.CreateObject(name)->AddComponent<Text>(text);
}

// A hub with its run emerald texts, the score keeper with all its texts, and a character object.
struct ScoreScene {
  // None registers no backend at all, while SignedOut registers one that reports no login. The
  // score keeper has to treat both as offline.
  enum class Backend { None, SignedOut, SignedIn };

  // Store and backend go into the world before any object exists, so the components find them from
  // their first frame. The statistics matter only when a backend is made.
  explicit ScoreScene(Backend backendKind = Backend::None, std::vector<StatisticValue> stats = {},
                      float startX = 0) {
    World& w = tw.world();
    app = static_cast<HeadlessApplication*>(&w.app());
    auto store = std::make_unique<RecordingStore>();
    // The raw pointer is taken before the move, because the world owns the store from then on. The
    // backend below is handled the same way.
    recording = store.get();
    w.SetStore(std::move(store));
    if (backendKind != Backend::None) {
      auto b = std::make_unique<ScriptedBackend>(w);
      backend = b.get();
      backend->loggedIn = backendKind == Backend::SignedIn;
      backend->statistics = std::move(stats);
      w.AddSystem<GameBackend>(std::move(b));
    }
    // Lives until the constructor returns, so it spans the creation of the objects and the wiring
    // of their references.
    World::Construction scope(w);
    hub = w.CreateObject("References")->AddComponent<MainReferences>();
    hub->CMCamera = w.CreateObject("CM vcam1")->AddComponent<FollowCamera>();
    hub->emeraldCurrentText = NewText(w, "EmeraldCurrentText", "0");
    hub->emeraldCurrentTextOutline = NewText(w, "EmeraldCurrentOutline", "0");
    player = w.CreateObject("Player");
    player->transform().SetPosition({startX, 0, 0});
    score = w.CreateObject("ScoreManager")->AddComponent<ScoreManager>();
    score->mr = hub;
    score->player = player;
    score->meterText = NewText(w, "MeterText");
    score->meterTextOutline = NewText(w, "MeterOutline");
    score->highscore = NewText(w, "HighscoreText");
    score->highscoreOutline = NewText(w, "HighscoreOutline");
    // Starts hidden, so that a later check for an active best line proves the score keeper
    // switched it on.
    score->highscore->gameObject().SetActive(false);
    score->scoreText = NewText(w, "ScoreText");
    score->meterDeath = NewText(w, "MeterDeath");
    score->meterDeathOutline = NewText(w, "MeterDeathOutline");
    score->emeraldDeath = NewText(w, "EmeraldDeath");
    score->emeraldDeathOutline = NewText(w, "EmeraldDeathOutline");
  }

  // Puts the character at x and lets one frame count it.
  void MoveTo(float x) {
    // The position alone changes no score. The frame that follows is what lets the score keeper
    // read it, so expectations belong after this call.
    player->transform().SetPosition({x, 0, 0});
    tw.StepFrames(1);
  }
  KeyValueStore& store() { return tw.world().store(); }

  test::TestWorld tw;
  HeadlessApplication* app = nullptr;
  RecordingStore* recording = nullptr;
  ScriptedBackend* backend = nullptr;
  MainReferences* hub = nullptr;
  GameObject* player = nullptr;
  ScoreManager* score = nullptr;
};

// ------------------------------------------------------------------ distance

TEST(ScoreDistance, TheHudShowsMetresOfTheFarthestXWithHalvesToEven) {
  // A unit of x is 2.5 metres. The rows hit the halves: 0.2 gives 0.5 and shows 0, 0.6 gives 1.5
  // and shows 2, 1.0 gives 2.5 and shows 2, 1.4 gives 3.5 and shows 4.
  struct Case {
    float start, x;
    const char* shown;
    int run;
  } cases[] = {
      {0, 10, "25m", 25}, {0, 0.2f, "0m", 0}, {0, 0.6f, "2m", 2}, {0, 1.0f, "2m", 2},
      {0, 1.4f, "4m", 4}, {-5, -3, "0m", 0},  // never below 0
  };
  for (const Case& c : cases) {
    ScoreScene s(ScoreScene::Backend::None, {}, c.start);
    // One frame at the start position comes first, so the run begins from the start x before the
    // character is moved.
    s.tw.StepFrames(1);
    EXPECT_EQ(s.score->meterText->text, "0m") << "before the character moves";
    s.MoveTo(c.x);
    EXPECT_EQ(s.score->meterText->text, c.shown) << "x = " << c.x;
    EXPECT_EQ(s.score->meterTextOutline->text, c.shown) << "x = " << c.x;
    EXPECT_EQ(s.score->meterRun, c.run) << "x = " << c.x;
    // The farthest x itself is kept unclamped: from -5 to -3 it is -3, although the metres shown
    // stay at 0.
    EXPECT_EQ(s.score->playerDistanceScore, c.x);
  }
}

// Two distances are tracked. Going to 10 and back to 4 leaves the farthest at 25 m while the
// current one drops to 4 * 2.5 = 10 m; only passing the old farthest point, at 10.4, raises the
// run to 26 m.
TEST(ScoreDistance, WalkingBackNeverLowersTheRunButTheCurrentMetresFollow) {
  ScoreScene s;
  s.tw.StepFrames(1);
  s.MoveTo(10);
  s.MoveTo(4);
  EXPECT_EQ(s.score->meterRun, 25);
  EXPECT_EQ(s.score->meterText->text, "25m");
  EXPECT_EQ(s.score->CurrentMeterRun, 10);
  EXPECT_FLOAT_EQ(s.score->playerDistanceRecent, 4);
  s.MoveTo(10.4f);
  EXPECT_EQ(s.score->meterRun, 26);
  EXPECT_EQ(s.score->meterText->text, "26m");
}

TEST(ScoreDistance, NothingIsCountedWhileTheCharacterIsInactive) {
  ScoreScene s;
  s.tw.StepFrames(1);
  s.player->SetActive(false);
  s.MoveTo(10);
  EXPECT_EQ(s.score->meterRun, 0);
  EXPECT_EQ(s.score->meterText->text, "0m");
  s.player->SetActive(true);
  // The character already stands at 10 from the inactive move, so it is the frame with an active
  // character that brings the 25 m.
  s.MoveTo(10);
  EXPECT_EQ(s.score->meterRun, 25);
}

// ------------------------------------------------------------------ emeralds

TEST(ScoreEmeralds, EmeraldsWorthOneTwoAndFiftyShow53AndAreCreditedOnlyWhenSignedIn) {
  // The same pickups run with and without a login. The run's count must come out equal, and only
  // the credits sent to the backend may differ.
  for (auto kind : {ScoreScene::Backend::SignedOut, ScoreScene::Backend::SignedIn}) {
    ScoreScene s(kind);
    s.tw.StepFrames(1);
    for (int value : {1, 2, 50}) s.score->ChangeScore(value);
    // The run counts in eighths like the amber: (1 + 2 + 50) * 8 = 424, which the texts show as
    // 53.
    EXPECT_EQ(s.score->emeraldRun, 424);
    EXPECT_EQ(s.hub->emeraldCurrentText->text, "53");
    EXPECT_EQ(s.hub->emeraldCurrentTextOutline->text, "53");
    // The running count changed within ChangeScore itself, but the death panel takes it over in a
    // frame, so one is stepped before reading its texts.
    s.tw.StepFrames(1);
    EXPECT_EQ(s.score->emeraldDeath->text, "53") << "the death panel copies the run's count";
    EXPECT_EQ(s.score->emeraldDeathOutline->text, "53");

    auto credits = s.backend->CallsOf("AddUserVirtualCurrency");
    if (kind == ScoreScene::Backend::SignedOut) {
      EXPECT_TRUE(credits.empty());
    } else {
      // One call goes out per pickup, in whole emeralds rather than eighths, and the pickups are
      // not summed into a single credit.
      ASSERT_EQ(credits.size(), 3u);
      EXPECT_EQ(credits[0].name, "EM");
      EXPECT_EQ(credits[0].value, 1);
      EXPECT_EQ(credits[1].value, 2);
      EXPECT_EQ(credits[2].value, 50);
    }
  }
}

TEST(ScoreEmeralds, AFailedCreditIsLogged) {
  ScoreScene s(ScoreScene::Backend::SignedIn);
  s.tw.StepFrames(1);
  // Must be set before the pickup: the scripted backend picks success or failure when it is
  // called, not when it delivers the answer.
  s.backend->failWith = Failure(BackendErrorCode::ServiceUnavailable, "Service unavailable");
  s.score->ChangeScore(3);
  // The error comes with the posted answer, so nothing is logged until this frame has run.
  s.tw.StepFrames(1);
  EXPECT_TRUE(s.tw.log().Contains(LogLevel::Error, "/Client/AddUserVirtualCurrency: Service unavailable"));
  EXPECT_EQ(s.score->emeraldRun, 24) << "the run keeps its emeralds";
}

// ------------------------------------------------------------------ death panel

// The best a run is measured against: the device's own record offline, the backend's signed in.
TEST(ScoreDeathPanel, TheLabelComparesTheCurrentMetresWithTheBest) {
  // Each row runs 25 m. A best of 24 is beaten, 25 is only equalled, and 26 is missed, which is
  // the one case that adds a prefix. German gets its own word and other languages get the English
  // one, but German with the English override shows the bare distance.
  struct Case {
    bool signedIn;
    int best;
    const char* language;
    bool englishAnyway;
    const char* label;
    const char* distance;
  } cases[] = {
      {false, 24, "German", false, "HIGHSCORE:", "25m"},
      {false, 25, "German", false, "SCORE:", "25m"},  // equal: no new best and no prefix
      {false, 26, "German", false, "SCORE:", "Distanz: 25m"},
      {false, 26, "English", false, "SCORE:", "Distance: 25m"},
      {false, 26, "French", false, "SCORE:", "Distance: 25m"},
      {false, 26, "German", true, "SCORE:", "25m"},
      {true, 24, "English", false, "HIGHSCORE:", "25m"},
      {true, 26, "English", false, "SCORE:", "Distance: 25m"},
  };
  for (const Case& c : cases) {
    std::vector<StatisticValue> stats;
    if (c.signedIn) stats.push_back({"best_meters", c.best, 1});
    ScoreScene s(c.signedIn ? ScoreScene::Backend::SignedIn : ScoreScene::Backend::None, stats);
    s.app->SetSystemLanguage(c.language);
    s.hub->UseEnglishAnyway = c.englishAnyway;
    // The other kind of best holds the opposite answer, so reading the wrong one shows.
    s.store().SetInt(c.signedIn ? keys::highscore : keys::best_meters, c.best > 25 ? 0 : 99);
    // Offline the best is read from the device's highscore. With a best of 24 the other key holds
    // 99, so reading that one by mistake would give "SCORE:" instead of "HIGHSCORE:".
    if (!c.signedIn) s.store().SetInt(keys::highscore, c.best);
    // The first frame sends the request and the second delivers the answer. Moving earlier would
    // compare the run with a best that has not arrived.
    s.tw.StepFrames(2);  // signed in, the statistics have come
    s.MoveTo(10);
    SCOPED_TRACE(std::to_string(c.best) + " " + c.language + (c.signedIn ? " signed in" : " offline"));
    EXPECT_EQ(s.score->scoreText->text, c.label);
    EXPECT_EQ(s.score->meterDeath->text, c.distance);
    EXPECT_EQ(s.score->meterDeathOutline->text, c.distance);
  }
}

// The label follows the current distance and not the farthest: 26 m beats the stored 25, but back
// at x = 10 the current 25 m only equals it. The distance text keeps the farthest value all the
// while.
TEST(ScoreDeathPanel, FallingBackToTheBestTakesTheNewBestLabelAway) {
  ScoreScene s;
  s.store().SetInt(keys::highscore, 25);
  s.tw.StepFrames(1);
  s.MoveTo(10.4f);
  EXPECT_EQ(s.score->scoreText->text, "HIGHSCORE:");
  s.MoveTo(10);
  EXPECT_EQ(s.score->scoreText->text, "SCORE:");
  EXPECT_EQ(s.score->meterDeath->text, "26m") << "the HUD's farthest distance, without a prefix";
}

// Once the run is over the panel keeps what it said, though the records now hold this run.
TEST(ScoreDeathPanel, TheEndOfARunSettlesTheLabelsAndSaysWhatKilledTheRunner) {
  // The first row is the telling one: the run stores 25 as the new record, and comparing 25 with
  // 25 again would turn the label into "SCORE:". The row with 30 checks that a better record
  // survives.
  struct Case {
    int best;
    uint8_t cause;
    const char* language;
    const char* label;
    const char* said;
  } cases[] = {
      {0, PlayerMovement::kFall, "English", "HIGHSCORE:", "Fell into a gap"},
      {25, PlayerMovement::kComet, "English", "SCORE:", "Hit by a comet"},
      {30, PlayerMovement::kLava, "English", "SCORE:", "Burnt in the lava"},
      {0, PlayerMovement::kZone, "English", "HIGHSCORE:", "Caught by the zone"},
      {0, PlayerMovement::kCactus, "English", "HIGHSCORE:", "Pricked by a cactus"},
      {0, PlayerMovement::kFlytrap, "German", "HIGHSCORE:", "Von einer Fliegenfalle gefressen"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    ScoreScene s;
    s.app->SetSystemLanguage(c.language);
    Text* cause = NewText(s.tw.world(), "DeathCause");
    // The scene leaves this text unwired, so it has to be set before RunOver writes the cause into
    // it.
    s.score->deathCause = cause;
    s.store().SetInt(keys::highscore, c.best);
    s.tw.StepFrames(1);
    s.MoveTo(10);  // 25 m
    s.score->RunOver(c.cause);
    // Several frames pass on purpose, giving a label that was still being updated the time to
    // change.
    s.tw.StepFrames(3);
    EXPECT_EQ(s.score->scoreText->text, c.label);
    EXPECT_EQ(cause->text, c.said);
    EXPECT_EQ(s.store().GetInt(keys::highscore, 0), std::max(c.best, 25)) << "the device keeps its record";
    const std::string best = "BEST: " + std::to_string(std::max(c.best, 25)) + "m";
    EXPECT_EQ(s.score->highscore->text, best) << "offline the best line shows the device's record";
  }
}

// ------------------------------------------------------------------ best line

TEST(ScoreBestLine, WithoutALoginItShowsTheDeviceRecordAndIsShownInASinglePlayerRun) {
  for (auto kind : {ScoreScene::Backend::None, ScoreScene::Backend::SignedOut}) {
    ScoreScene s(kind);
    s.tw.StepFrames(1);
    EXPECT_EQ(s.score->highscore->text, "BEST: Offline") << "no record yet";
    EXPECT_EQ(s.score->highscoreOutline->text, "BEST: Offline");
    // Writing the record does not refresh the line by itself, so the load is called directly.
    // Offline it answers at once from the store, with no frame in between.
    s.store().SetInt(keys::highscore, 25);
    s.score->loadScoresFromServer();
    EXPECT_EQ(s.score->highscore->text, "BEST: 25m");
    EXPECT_EQ(s.score->highscoreOutline->text, "BEST: 25m");
    EXPECT_TRUE(s.score->highscore->gameObject().activeSelf());
    // The pointer is null in the round without a backend.
    if (s.backend) {
      EXPECT_TRUE(s.backend->calls.empty()) << "nothing is asked without a login";
    }
  }
}

// The answer is taken as the full truth for the four records: values it holds are stored, records
// it lacks become 0, and a statistic that is not a record is ignored.
TEST(ScoreBestLine, TheAnswerStoresTheFourRecordsAndAMissingOneStoresZero) {
  ScoreScene s(ScoreScene::Backend::SignedIn,
               {{"best_meters", 120, 3}, {"weekly_record", 50, 7}, {"marker_statistic", 1, 0}});
  // Non-zero values are stored beforehand, so that a record merely left alone cannot pass for one
  // set to 0.
  s.store().SetInt(keys::daily_record, 30);
  s.store().SetInt(keys::monthly_record, 40);
  s.store().SetInt(keys::highscore, 90);
  s.tw.StepFrames(1);
  // After one frame the request is out but unanswered; the next frame brings the answer and the
  // writes.
  ASSERT_EQ(s.backend->CallsOf("GetPlayerStatistics").size(), 1u);
  s.tw.StepFrames(1);
  EXPECT_EQ(s.store().GetInt(keys::best_meters, -1), 120);
  EXPECT_EQ(s.store().GetInt(keys::weekly_record, -1), 50);
  EXPECT_EQ(s.store().GetInt(keys::daily_record, -1), 0) << "reset on the backend";
  EXPECT_EQ(s.store().GetInt(keys::monthly_record, -1), 0);
  EXPECT_EQ(s.store().GetInt(keys::highscore, -1), 90) << "the device's own best is not a statistic";
  EXPECT_FALSE(s.store().HasKey("marker_statistic"));
  // The save has to come after the last record is written, or that record would miss it.
  EXPECT_EQ(s.recording->ops.back(), "save");
  EXPECT_EQ(s.score->highscore->text, "BEST: 120m");
  EXPECT_EQ(s.score->highscoreOutline->text, "BEST: 120m");
}

TEST(ScoreBestLine, AFailedRequestLogsTheReportAndKeepsTheRecords) {
  ScoreScene s(ScoreScene::Backend::SignedIn);
  // Set before the first frame, because that is when the request goes out. A failure must not be
  // taken for an empty answer, which would reset the daily record to 0.
  s.backend->failWith = Failure(BackendErrorCode::NotAuthenticated, "Session expired");
  s.store().SetInt(keys::daily_record, 30);
  s.tw.StepFrames(2);
  EXPECT_TRUE(s.tw.log().Contains(LogLevel::Error, "/Client/GetPlayerStatistics: Session expired"));
  EXPECT_EQ(s.store().GetInt(keys::daily_record, -1), 30);
}

// ------------------------------------------------------------------ records

TEST(ScoreRecords, EachBeatenRecordIsWrittenInOrderSavedAndSent) {
  // The run is 25 m in each row. In the second, 25 beats 10 and 20, but not 100 and not the equal
  // 25, so only highscore and monthly_record are written.
  struct Case {
    int highscore, weekly, daily, monthly;
    std::vector<std::string> writes;  // in order, each followed by a save
  } cases[] = {
      {0, 0, 0, 0, {"highscore", "weekly_record", "daily_record", "monthly_record"}},
      {10, 100, 25, 20, {"highscore", "monthly_record"}},  // 25 is no better than 25
  };
  // Device key to backend statistic. Only the first differs: the device's highscore is sent as
  // best_meters, while the other three keep their names.
  const std::map<std::string, std::string> statisticOf = {{"highscore", "best_meters"},
                                                          {"weekly_record", "weekly_record"},
                                                          {"daily_record", "daily_record"},
                                                          {"monthly_record", "monthly_record"}};
  for (const Case& c : cases) {
    ScoreScene s(ScoreScene::Backend::SignedIn);
    // The answer to the first request writes the records too, so it has to arrive before the test
    // stores its own values, or it would overwrite them.
    s.tw.StepFrames(2);  // the first best line has come
    s.store().SetInt(keys::highscore, c.highscore);
    s.store().SetInt(keys::weekly_record, c.weekly);
    s.store().SetInt(keys::daily_record, c.daily);
    s.store().SetInt(keys::monthly_record, c.monthly);
    s.MoveTo(10);  // 25 m
    // Drops what the setup wrote and asked for, so that both lists hold just the work of
    // UpdateScore.
    s.recording->ops.clear();
    s.backend->calls.clear();
    // Raised by hand, so that finding it false afterwards shows that UpdateScore lowered it.
    LeaderboardStatistics::Of(s.tw.world()).LoadReady = true;

    s.score->UpdateScore();

    std::vector<std::string> expectedOps, expectedSent;
    for (const std::string& key : c.writes) {
      expectedOps.push_back(key + "=25");
      expectedOps.push_back("save");
      expectedSent.push_back(statisticOf.at(key) + "=25");
    }
    // No frame is stepped after UpdateScore, so the writes, the saves and the calls must all
    // happen inside it. A save after each write means an earlier record does not wait for a later
    // one.
    EXPECT_EQ(s.recording->ops, expectedOps);
    ASSERT_FALSE(s.backend->calls.empty());
    EXPECT_EQ(s.backend->calls.back().op, "GetPlayerStatistics") << "the best line is reloaded after the records";
    std::vector<std::string> sent;
    for (const auto& call : s.backend->CallsOf("UpdatePlayerStatistics")) sent.push_back(call.name + "=" + std::to_string(call.value));
    EXPECT_EQ(sent, expectedSent);
    EXPECT_FALSE(LeaderboardStatistics::Of(s.tw.world()).LoadReady) << "the boards are marked for reload";
  }
}

TEST(ScoreRecords, ARejectedStatisticIsLogged) {
  ScoreScene s(ScoreScene::Backend::SignedIn);
  s.tw.StepFrames(2);
  s.MoveTo(4);
  // Set only after the first statistics have come, so the failures belong to the calls made by
  // UpdateScore.
  s.backend->failWith = Failure(BackendErrorCode::StatisticNotFound, "Statistic not found");
  s.score->UpdateScore();
  s.tw.StepFrames(1);
  EXPECT_TRUE(s.tw.log().Contains(LogLevel::Error, "UpdateStatistic failed."));
  EXPECT_TRUE(s.tw.log().Contains(LogLevel::Error, "/Client/UpdatePlayerStatistics: Statistic not found"));
  // x = 4 is 10 m. The record is stored on the device independently of the backend's answer, so a
  // rejection does not undo it.
  EXPECT_EQ(s.store().GetInt(keys::highscore, 0), 10) << "the device keeps the record";
}

// ------------------------------------------------------------------ the run scene

// A run on the flat ground that ends in its first gap; `signedIn` puts a scripted backend behind it.
TEST(ScoreRun, TheEndOfARunLabelsTheDeathPanelKeepsTheRecordAndSendsItOnlyWhenSignedIn) {
  for (bool signedIn : {false, true}) {
    SCOPED_TRACE(signedIn ? "signed in" : "offline");
    test::RunWorld run;
    ScriptedBackend* backend = nullptr;
    if (signedIn) {
      // The backend must be in the world before the run starts, since the best line is already
      // checked right after the start.
      auto b = std::make_unique<ScriptedBackend>(run.world());
      backend = b.get();
      run.world().AddSystem<GameBackend>(std::move(b));
    }
    ASSERT_TRUE(run.StartRun());
    ScoreManager& score = *run.hub()->scoreManager;
    EXPECT_EQ(ScoreManager::instance(run.world()).Get(), &score);
    EXPECT_TRUE(score.highscore->gameObject().activeInHierarchy());
    // Signed in, the scripted answer holds no statistics, so the best is stored as 0 and shown as
    // such. Offline, having no record shows as "Offline".
    EXPECT_EQ(score.highscore->text, signedIn ? "BEST: 0m" : "BEST: Offline");
    score.ChangeScore(2);
    // Starts 3 units before the first gap, so the run ends by a real fall within the frame limit
    // and the distance is already well above 0.
    run.pm()->transform().SetPosition({kGroundGaps[0].from - 3, 0.05f, 0});
    run.input().Press(KeyCode::D);
    ASSERT_TRUE(run.tw().StepUntil([&] { return run.hub()->deathGUI->activeSelf(); }, 600));
    run.Frames(2);

    // Computed from the score keeper's own distance, since the exact x at death depends on the
    // physics. The check below keeps a run of almost no metres from passing.
    const int metres = ScoreManager::Metres(score.playerDistanceRecent);
    ASSERT_GT(metres, 50);
    EXPECT_EQ(score.scoreText->text, "HIGHSCORE:") << "no best is stored yet";
    EXPECT_EQ(score.deathCause->text, "Fell into a gap");
    EXPECT_EQ(score.meterDeath->text, score.meterText->text);
    EXPECT_EQ(score.emeraldDeath->text, "2");
    EXPECT_EQ(run.world().store().GetInt(keys::emeraldTotal, 0), 2) << "the run's emeralds reach the bank";
    EXPECT_EQ(run.world().store().GetInt(keys::highscore, 0), metres) << "the device keeps its record";
    if (signedIn) {
      auto sent = backend->CallsOf("UpdatePlayerStatistics");
      // The store began without records, so the run beats all four and each is sent, with the
      // overall best first.
      ASSERT_EQ(sent.size(), 4u);
      EXPECT_EQ(sent[0].name, "best_meters");
      EXPECT_EQ(sent[0].value, metres);
    } else {
      EXPECT_EQ(score.highscore->text, "BEST: " + std::to_string(metres) + "m");
    }
  }
}

}  // namespace
}  // namespace zv
