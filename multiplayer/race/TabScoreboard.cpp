/*
 * Turns the Tab key's state into showScores calls on the MultiplayerUI of the same object, using
 * showingScore to avoid repeats.
 */
#include "multiplayer/race/TabScoreboard.h"

#include "core/MainReferences.h"
#include "multiplayer/race/InGameNetwork.h"
#include "multiplayer/race/MultiplayerUI.h"
#include "platform/Input.h"
#include "platform/World.h"

namespace zv {

void TabScoreboard::Update() {
  auto* ui = GetComponent<MultiplayerUI>();
  // Dying with Tab held returns here before the close below, so the board is left showing.
  if (!ui || !ui->IsMultiplayer || ui->IsSpectator() || ui->dead || ui->AboutToDie) return;
  GameObject* refs = world().Find("References");
  auto* hub = refs ? refs->GetComponent<MainReferences>() : nullptr;
  const bool started = hub && hub->IG && hub->IG->GameStarted;
  const bool held = Input::Of(world()).GetKey(KeyCode::Tab);
  if (held && started && !ui->showingScore) ui->showScores(true);
  // Unlike opening, closing ignores `started`, so releasing Tab works without the hub.
  if (!held && ui->showingScore) ui->showScores(false);
}

}  // namespace zv
