/*
 * Fills the weekly leaderboard and the rows around the player, then counts down to the next reset.
 * LeaderboardRefresh starts a load, waits for it and draws the rows; when the player has an entry
 * it also asks for the backend's time, whose answer starts Countdown. Countdown in turn restarts
 * LeaderboardRefresh, so the two routines keep each other going. Both are started by name through
 * RestartRoutine, and times are in milliseconds.
 */
#include "backend/LeaderboardMenu.h"

#include <cstdio>

#include "backend/leaderboard.h"
#include "core/DeviceKeys.h"
#include "frontend/UiRefs.h"
#include "platform/KeyValueStore.h"
#include "platform/Routine.h"
#include "platform/World.h"

namespace zv {

namespace {

// Positions count from 0, so the leader's 0 becomes "1.".
std::string PlaceOf(const PlayerLeaderboardEntry& e) { return std::to_string(e.Position + 1) + "."; }

}  // namespace

void LeaderboardMenu::OnEnable() { LoadLeaderboard(); }

void LeaderboardMenu::LoadLeaderboard() {
  auto* backend = world().GetSystem<GameBackend>();
  if (!backend || !backend->IsClientLoggedIn()) return;
  RestartRoutine("LeaderboardRefresh", LeaderboardRefresh());
}

void LeaderboardMenu::ResetHighScore() {
  world().store().SetInt(keys::highscore, 0);
  world().store().Save();
}

int64_t LeaderboardMenu::BackendNow() const {
  // Realtime is in seconds: 2.5 s after the answer this gives startTimeG + 2500.
  return startTimeG + int64_t((world().time().realtimeSinceStartup - timeAnswerRealtime_) * 1000.0);
}

void LeaderboardMenu::ShowRow(leaderboardObject& row, const PlayerLeaderboardEntry& entry, bool own) {
  Show(row.row, true);
  SetText(row.PlaceText, PlaceOf(entry));
  SetText(row.PlayerName, entry.DisplayName.empty() ? "<Unknown Player>" : entry.DisplayName);
  // A name is what a player typed: shown as written, never read as markup.
  if (row.PlayerName) row.PlayerName->richText = false;
  SetText(row.MetersReached, std::to_string(entry.StatValue) + "m");
  if (row.ThisImage) row.ThisImage->color = own ? SelectedGreenColor : RowColor;
}

Routine LeaderboardMenu::LeaderboardRefresh() {
  World& w = world();
  leaderboard& boards = leaderboard::Of(w);
  Show(NextResetText, true);
  // Cleared before the load starts, or the wait below would end at once on the flag of an earlier
  // load.
  boards.LoadReady = false;
  boards.LoadLeaderboards();
  Wait = 0;
  // Wait passes 200 only after 201 fixed steps; a load ready after 30 steps leaves it at 30 and
  // goes on.
  while (!boards.LoadReady && Wait <= 200) {
    co_await WaitForFixedUpdate();
    ++Wait;
  }
  w.log().Info("Wait: " + std::to_string(Wait));
  if (Wait > 200) {
    Show(VisibleHeader, false);
    // After a timeout the loading sign stays up, and this pass does not ask for the time, so it
    // starts no countdown.
    Show(Loading, true);
    co_return;
  }
  Wait = 0;

  const std::string weekly(stats::weekly_record);
  const auto& top = boards.LeaderboardData[weekly];
  for (size_t j = 0; j < top.size(); ++j) {
    if (j >= leaderboardPlayer.size()) {
      w.log().Warning("Requested to many players in leaderboard");
      break;
    }
    ShowRow(leaderboardPlayer[j], top[j], false);
  }
  // Rows beyond the number of entries may still show an earlier load, so they are hidden.
  for (size_t j = top.size(); j < leaderboardPlayer.size(); ++j) Show(leaderboardPlayer[j].row, false);

  // The own row is the signed-in account's, whichever login signed it in.
  auto* backend = w.GetSystem<GameBackend>();
  const std::string me = backend ? backend->PlayFabId() : std::string();
  // A copy, because the last-place case below removes an entry and must not change the loaded
  // board. Places 8, 9 and 10 with the player on 10 become 9 and 10.
  std::vector<PlayerLeaderboardEntry> around = boards.LeaderboardDataAround[weekly];
  // A value of 0 counts as no record this week, even if the board lists the player.
  auto isMine = [&](const PlayerLeaderboardEntry& e) { return !me.empty() && e.PlayFabId == me && e.StatValue != 0; };
  // The size serves as "not found", as no index can reach it.
  size_t mine = around.size();
  for (size_t j = 0; j < around.size(); ++j)
    if (isMine(around[j])) mine = j;
  if (mine == around.size()) {
    for (auto& row : leaderboardPlayerAround) Show(row.row, false);
    Show(YouAreFirstPlace, false);
    Show(NewHighScore, true);
    co_return;
  }
  Show(NewHighScore, false);
  // Last on the board: the entry above and the player.
  if (around.size() == 3 && mine == 2) around.erase(around.begin());
  bool firstRowMine = false;
  for (size_t j = 0; j < around.size(); ++j) {
    if (j >= leaderboardPlayerAround.size()) {
      w.log().Warning("Requested to many players in leaderboard");
      break;
    }
    const bool own = isMine(around[j]);
    // Both tests are needed: the first row can be the player's without being first place.
    if (j == 0) firstRowMine = own && around[j].Position == 0;
    ShowRow(leaderboardPlayerAround[j], around[j], own);
  }
  for (size_t j = around.size(); j < leaderboardPlayerAround.size(); ++j) Show(leaderboardPlayerAround[j].row, false);
  Show(YouAreFirstPlace, firstRowMine);

  Show(NextResetText, true);
  Show(VisibleHeader, true);
  Show(Loading, false);
  if (Content) Content->anchoredPosition = kContentStart;
  if (!backend) co_return;
  Ref<LeaderboardMenu> self = this;
  backend->GetTime(
      {},
      [self](const GetTimeResult& now) {
        if (!self) return;
        self->startTimeG = now.Time;
        self->timeAnswerRealtime_ = self->world().time().realtimeSinceStartup;
        self->endTimeG = leaderboard::Of(self->world()).NextReset;
        const int64_t seconds = (self->endTimeG - self->startTimeG) / 1000;
        // Folds the remainder into 0 to 59 even when the reset has passed: -5 becomes 55.
        self->SecondsOnStart = int(((seconds % 60) + 60) % 60);
        self->RestartRoutine("Countdown", self->Countdown());
      },
      [self](const BackendError& error) {
        if (self) self->world().log().Error("There was a problem getting the time. Error: " + error.GenerateErrorReport());
      });
}

void LeaderboardMenu::ShowTimeLeft(int64_t msLeft) {
  if (!NextResetText) return;
  Text* text = NextResetText->GetComponent<Text>();
  if (!text) return;
  // Time past the reset shows as zero. 93784000 ms is 93784 s and prints as "1d 02:03:04".
  const int64_t s = msLeft > 0 ? msLeft / 1000 : 0;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%lldd %02lld:%02lld:%02lld", (long long)(s / 86400), (long long)(s / 3600 % 24),
                (long long)(s / 60 % 60), (long long)(s % 60));
  text->text = buf;
}

// One clock drives it: the backend's time at the answer, moved on by the real time since, so a
// device clock that is off neither hurries nor delays the refresh.
Routine LeaderboardMenu::Countdown() {
  int64_t left = endTimeG - startTimeG;
  ShowTimeLeft(left);
  for (;;) {
    if (left <= 0) {
      // The pause spaces out the reloads if the backend still reports the old reset time.
      co_await WaitForSecondsRealtime(5);
      RestartRoutine("LeaderboardRefresh", LeaderboardRefresh());
      co_return;
    }
    co_await WaitForSecondsRealtime(1);
    // The added 1000 ms runs the display a second ahead of BackendNow: 10 s after the answer, 11 s
    // have been taken off.
    left = endTimeG - (BackendNow() + 1000);
    ShowTimeLeft(left);
    const int64_t secondsPart = ((left / 1000) % 60 + 60) % 60;
    // Reloads on a full minute, unless the countdown began within 8 s of it. Starting at 42
    // reloads at the first zero; starting at 5 lets that one pass, and the 59 set below allows the
    // next.
    if (secondsPart == 0 && SecondsOnStart > 8) {
      RestartRoutine("LeaderboardRefresh", LeaderboardRefresh());
      co_return;
    }
    if (secondsPart == 0) SecondsOnStart = 59;
  }
}

}  // namespace zv
