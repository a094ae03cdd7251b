#include "apps/zidovezi/AutoplayBot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "platform/Physics.h"
#include "tests/character/RunWorld.h"
#include "world/PhysicsLayers.h"

namespace zv::test {
namespace {

struct Jump {
  double heldSeconds = 0;  // game time the jump key stayed down
  float rise = 0;          // highest point above the take-off
};

// Lets the bot run the generated level stepped at `fps` until its first jump has peaked.
std::optional<Jump> FirstJump(double fps) {
  RunWorld run(3, false, /*flat=*/false);
  World& w = run.world();
  auto* bot = w.CreateObject("AutoplayBot")->AddComponent<AutoplayBot>(120);
  w.DontDestroyOnLoad(&bot->gameObject());
  if (!run.StartRun()) return std::nullopt;
  const double dt = 1.0 / fps;
  auto step = [&] { w.Step(dt); };
  auto y = [&] { return run.pm()->transform().position().y; };
  const int bound = int(fps * 60);  // a minute of play
  int i = 0;
  while (!run.input().GetKey(KeyCode::Space) && i++ < bound) step();
  if (i >= bound) return std::nullopt;
  Jump jump;
  const double pressedAt = w.time().time;
  const float takeOff = y();
  float top = takeOff;
  while (run.input().GetKey(KeyCode::Space) && i++ < bound) {
    step();
    top = std::max(top, y());
  }
  jump.heldSeconds = w.time().time - pressedAt;
  // On until it comes down again.
  for (int j = 0; j < int(fps) && run.body()->velocity().y >= 0; ++j) {
    step();
    top = std::max(top, y());
  }
  jump.rise = top - takeOff;
  return jump;
}

// The bench and the game's bot racers step bot worlds at whatever rate the machine allows: a
// bot's jump must not get lower as the frames get shorter, or it falls short of gaps it clears at 60.
TEST(AutoplayBot, JumpsAlikeAtAnyFrameRate) {
  const auto at60 = FirstJump(60);
  const auto at240 = FirstJump(240);
  ASSERT_TRUE(at60 && at240);
  EXPECT_NEAR(at60->heldSeconds, 8.0 / 60.0, 1.0 / 60.0 + 1e-6);
  EXPECT_NEAR(at240->heldSeconds, 8.0 / 60.0, 1.0 / 60.0 + 1e-6);
  EXPECT_GT(at60->rise, 0.5f);
  EXPECT_NEAR(at240->rise, at60->rise, 0.15f * at60->rise);
}

// Racing bots stop now and then to spread out. A stop in a jump drops the bot into the gap, and
// one at an edge leaves it hopping there until the zone takes it: a bot that dawdles five times as
// often as racers do still clears every gap and keeps ahead of the zone for a minute.
TEST(AutoplayBot, ADawdlingBotStopsOnlyOnFirmGround) {
  for (uint64_t seed : {3, 5, 8}) {
    RunWorld run(seed, false, /*flat=*/false);
    World& w = run.world();
    auto* bot = w.CreateObject("AutoplayBot")->AddComponent<AutoplayBot>(60);
    bot->Dawdle = 2;  // racers stop 0.4 times a second
    w.DontDestroyOnLoad(&bot->gameObject());
    ASSERT_TRUE(run.StartRun()) << seed;
    int stopsOverAGap = 0;
    for (int i = 0; i < 60 * 60 && run.pm()->isAlive; ++i) {
      w.Step(1.0 / 60);
      const Vector2 at = run.pm()->transform().position().XY();
      const bool overAGap = !Physics2D::Of(w).Raycast({at.x, at.y + 0.2f}, {0, -1}, 3.f, LayerMask::Only(layers::Platforms));
      if (overAGap && !run.input().GetKey(KeyCode::RightArrow)) ++stopsOverAGap;
    }
    EXPECT_TRUE(run.pm()->isAlive) << "seed " << seed << ": died of " << int(run.pm()->DeathReason) << " at "
                                   << run.pm()->transform().position().x;
    EXPECT_EQ(stopsOverAGap, 0) << "seed " << seed;
  }
}

}  // namespace
}  // namespace zv::test
