// The run scene played end to end with the keyboard: hold right, jump where the ground ends.
#include <gtest/gtest.h>

#include "core/ScoreManager.h"
#include "platform/Physics.h"
#include "scenes/GameScenes.h"
#include "tests/character/RunWorld.h"

namespace zv {
namespace {

// True when there is no ground under a point a little ahead of the character's feet.
bool GapAhead(test::RunWorld& run) {
  PlayerMovement& pm = *run.pm();
  Vector2 at = pm.transform().position().XY();
  return !Physics2D::Of(run.world()).Raycast({at.x + 0.75f, at.y + 0.3f}, {0, -1}, 1.5f, pm.m_WhatIsGround);
}

TEST(RunScene, APlayerHoldingRightAndJumpingTheGapsRunsOnAndTheMetresFollow) {
  test::RunWorld run;
  ASSERT_TRUE(run.StartRun());
  run.input().Press(KeyCode::D);
  int held = 0;
  for (int frame = 0; frame < 60 * 45 && run.pm()->isAlive; ++frame) {
    if (held > 0 && --held == 0) run.input().Release(KeyCode::Space);
    if (held == 0 && run.pm()->m_Grounded && GapAhead(run)) {
      run.input().Press(KeyCode::Space);
      held = 8;
    }
    run.Frames(1);
  }
  const float x = run.pm()->transform().position().x;
  EXPECT_TRUE(run.pm()->isAlive);
  EXPECT_GT(x, kGroundGaps[1].to + 2) << "past the gaps at 40 and 90";
  EXPECT_NEAR(run.hub()->scoreManager->meterRun, ScoreManager::Metres(x), 1);
}

TEST(RunScene, RunningIntoAGapWithoutJumpingIsAFall) {
  test::RunWorld run;
  ASSERT_TRUE(run.StartRun());
  run.pm()->transform().SetPosition({kGroundGaps[0].from - 3, 0.05f, 0});
  run.input().Press(KeyCode::D);
  ASSERT_TRUE(run.tw().StepUntil([&] { return run.hub()->deathGUI->activeSelf(); }, 600));
  EXPECT_EQ(run.pm()->DeathReason, PlayerMovement::kFall);
}

}  // namespace
}  // namespace zv
