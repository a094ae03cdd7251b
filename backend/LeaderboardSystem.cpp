/*
 * Shows one of the record boards on request. A tab press turns the board's name into an index,
 * selects that index's content area and own-place row, and, for a signed-in player, sends two
 * separate requests: one for the top rows and one for the player's own entry. Both answers work
 * from the index they were sent with, not from the current selection, so they may arrive in either
 * order.
 */
#include "backend/LeaderboardSystem.h"

#include "platform/World.h"

namespace zv {

// Position counts from zero: an entry with Position 0 and StatValue 350 shows "1." and "350m".
void LeaderboardEntry::Fill(const PlayerLeaderboardEntry& entry) {
  if (reachedPlace) {
    reachedPlace->text = std::to_string(entry.Position + 1);
    reachedPlace->text += '.';
  }
  if (playerName) {
    playerName->richText = false;
    playerName->text = entry.DisplayName;
  }
  if (recordValue) {
    recordValue->text = std::to_string(entry.StatValue);
    recordValue->text += 'm';
  }
}

void LeaderboardSystem::GetLeaderboard(const std::string& boardName) {
  // The size stands for "no such board"; an unknown name keeps the old selection and sends
  // nothing.
  size_t board = kBoards.size();
  for (size_t i = 0; i < kBoards.size(); ++i)
    if (boardName == kBoards[i]) board = i;
  if (board < kBoards.size()) {
    leaderboardContentHolder = allLeaderboardContentHolder[board];
    playerRecord = allplayerRecords[board];
  }
  auto* backend = world().GetSystem<GameBackend>();
  // The selection has already moved by now, so a signed-out player still changes tabs.
  if (!backend || !backend->IsClientLoggedIn() || board == kBoards.size()) return;

  // Each answer fills the tab that asked for it, also when the player has switched tabs since.
  Ref<LeaderboardSystem> self = this;
  World* w = &world();
  backend->GetLeaderboard(
      GetLeaderboardRequest{boardName, 0, MaxLeaderboardEntries, std::nullopt},
      [self, board](const GetLeaderboardResult& result) {
        if (self) self->FillTop(board, result);
      },
      [w](const BackendError& error) { w->log().Error(error.GenerateErrorReport()); });

  backend->GetLeaderboardAroundPlayer(
      GetLeaderboardAroundPlayerRequest{boardName, 1, std::nullopt},
      [self, board, w, boardName](const GetLeaderboardResult& result) {
        if (!self) return;
        w->log().Info("GetLeaderboard completed: " + boardName);
        LeaderboardEntry* row = self->allplayerRecords[board].Get();
        if (!row) return;
        if (result.Leaderboard.empty()) {
          // No result yet on this board: an empty place and no metres.
          if (row->reachedPlace) row->reachedPlace->text.assign(1, '-');
          if (row->recordValue) row->recordValue->text.clear();
          return;
        }
        // One row was asked for, so the front entry is the player's.
        row->Fill(result.Leaderboard.front());
      },
      [w](const BackendError& error) {
        w->log().Error("GetLeaderboard failed.");
        w->log().Error(error.GenerateErrorReport());
      });
}

void LeaderboardSystem::FillTop(size_t board, const GetLeaderboardResult& result) {
  GameObject* holderObject = allLeaderboardContentHolder[board].Get();
  if (!holderObject) return;
  Transform* holder = &holderObject->transform();
  World& w = world();
  // Counting down keeps the remaining indices right even if a child leaves the holder at once.
  for (size_t i = holder->childCount(); i-- > 0;) w.Destroy(&holder->GetChild(i)->gameObject());
  for (const PlayerLeaderboardEntry& entry : result.Leaderboard) {
    GameObject* row = w.Instantiate(leaderboardEntryPrefab, {}, 0, holder);
    if (!row) return;
    if (auto* cell = row->GetComponent<LeaderboardEntry>()) cell->Fill(entry);
  }
}

}  // namespace zv
