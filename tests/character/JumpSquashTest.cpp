// The dinosaur's squash and stretch: its shape over a jump, and on the real character in a run.
#include <gtest/gtest.h>

#include "character/JumpSquash.h"
#include "platform/Physics.h"
#include "tests/character/RunWorld.h"

namespace zv {
namespace {

using test::RunWorld;

TEST(JumpSquashShape, StretchesAtTakeOffSquashesAtLandingAndSettles) {
  struct Case {
    bool airborne;
    float since;
    bool squash;
    float minY, maxY;
  };
  const Case cases[] = {
      {true, 0, false, 1.12f, 1.2f},                                 // take-off: taller
      {true, JumpSquash::kStretchSeconds, false, 1, 1},              // high in the air: as drawn
      {false, 0, true, 0.74f, 0.82f},                                // touch-down: flatter
      {false, JumpSquash::kSquashSeconds * 0.75f, true, 1, 1.06f},  // the rebound overshoots a little
      {false, JumpSquash::kSquashSeconds, true, 1, 1},               // settled
      {false, 0, false, 1, 1},                                       // a hop too short to squash
  };
  for (const Case& c : cases) {
    const Vector2 s = JumpSquash::Shape(c.airborne, c.since, c.squash);
    EXPECT_GE(s.y, c.minY - 1e-4f) << c.airborne << " " << c.since;
    EXPECT_LE(s.y, c.maxY + 1e-4f) << c.airborne << " " << c.since;
    // Taller is narrower and flatter is wider, about the same area.
    EXPECT_NEAR(s.x * s.x * s.y, 1, 1e-3f);
  }
}

TEST(JumpSquashRun, TheDrawnDinosaurStretchesAndLandsWithAPuffWhileItsCollidersKeepTheirShape) {
  RunWorld run;
  ASSERT_TRUE(run.StartRun());
  GameObject* dino = nullptr;
  for (auto& d : run.hub()->playerReferences->AllDinos)
    if (d && d->activeSelf()) dino = d.Get();
  ASSERT_NE(dino, nullptr);
  Transform* picture = dino->transform().Find("Sprite");
  Transform* seat = dino->transform().Find("RiderSeat");
  auto* puff = run.pm()->transform().Find("LandingPuff")->gameObject().GetComponent<ParticleSystem>();
  ASSERT_TRUE(picture && seat && puff);
  run.Frames(30);  // the landing of the start is over
  EXPECT_FLOAT_EQ(picture->localScale().y, 1);

  run.Tap(KeyCode::Space);
  run.Frames(2);
  EXPECT_GT(picture->localScale().y, 1.08f) << "stretched at take-off";
  EXPECT_FLOAT_EQ(seat->localScale().y, picture->localScale().y) << "the rider goes with the saddle";
  EXPECT_FLOAT_EQ(dino->transform().localScale().y, 1) << "the dinosaur's colliders keep their shape";

  float least = 2;
  bool dust = false;
  for (int i = 0; i < 120 && !(run.pm()->m_Grounded && least < 0.9f); ++i) {
    run.Frames(1);
    least = std::min(least, picture->localScale().y);
    dust = dust || !puff->particles().empty();
  }
  EXPECT_LT(least, 0.9f) << "squashed on landing";
  EXPECT_TRUE(dust) << "a puff of dust at the feet";
  run.Frames(30);
  EXPECT_FLOAT_EQ(picture->localScale().y, 1) << "settled";
}

}  // namespace
}  // namespace zv
