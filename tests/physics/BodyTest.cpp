// Bodies: gravity, body types, following transforms and parents, scene loads and destruction.
#include <box2d/box2d.h>

#include "tests/physics/PhysicsFixture.h"

namespace zv::test {
namespace {

// Each case gets a fresh TestWorld, so one gravity scale cannot disturb the next.
TEST(PhysicsBody, FallsUnderGravityTimesItsScale) {
  // Semi-implicit Euler: after n steps of dt the fall is g dt^2 n(n+1)/2.
  const int n = 50;
  // With 50 steps of 0.02 s this gives 9.81 * 0.0004 * 1275, about 5.003. The textbook g t^2 / 2
  // for one second would give 4.905, which the tolerance below would reject.
  const float dt = 0.02f, fall = 9.81f * dt * dt * n * (n + 1) / 2;
  struct Case {
    float gravityScale;
    float expectedY;
  };
  for (Case c : {Case{1, -fall}, Case{0, 0}, Case{2.4f, -2.4f * fall}, Case{-0.5f, 0.5f * fall}}) {
    SCOPED_TRACE(c.gravityScale);
    TestWorld tw;
    GameObject* o = Box(tw.world(), "faller", {0, 0}, {1, 1}, true);
    Body(o)->SetGravityScale(c.gravityScale);
    Steps(tw, n);
    // The tolerance has a fixed part for the unscaled zero case and a relative part for the long
    // falls: at scale 2.4 the drop is about 12 and the allowance about 0.013.
    EXPECT_NEAR(Pos(o).y, c.expectedY, 1e-3f + 1e-3f * std::fabs(c.expectedY));
    EXPECT_NEAR(Body(o)->velocity().y, -9.81f * c.gravityScale * n * dt, 1e-3f);
    EXPECT_FLOAT_EQ(Pos(o).x, 0);
  }
}

TEST(PhysicsBody, SwitchToKinematicWithZeroVelocityStopsIt) {
  TestWorld tw;
  GameObject* o = Box(tw.world(), "dino", {0, 0}, {1, 1}, true);
  Body(o)->SetVelocity({2, 0});
  // Twenty steps drop the box by about 0.82, so it is clearly moving when the type changes.
  Steps(tw, 20);
  ASSERT_LT(Pos(o).y, -0.3f);
  Body(o)->SetBodyType(RigidbodyType2D::Kinematic);
  // Changing the type does not clear the velocity, as the next test shows, so it has to be zeroed
  // as well or the box would go on drifting.
  Body(o)->SetVelocity({0, 0});
  Vector2 stoppedAt = Pos(o);
  Steps(tw, 30);
  // Compared exactly, without a tolerance: a stopped body must not creep at all.
  EXPECT_EQ(Pos(o), stoppedAt);

  // Then static, as the death sequence does; a static body ignores velocity.
  Body(o)->SetBodyType(RigidbodyType2D::Static);
  Body(o)->SetVelocity({5, 5});
  Steps(tw, 10);
  EXPECT_EQ(Pos(o), stoppedAt);
  EXPECT_EQ(Body(o)->velocity(), Vector2{});
}

TEST(PhysicsBody, KinematicKeepsItsVelocityAndIgnoresGravity) {
  TestWorld tw;
  GameObject* o = Box(tw.world(), "bomb", {0, 0}, {1, 1}, true);
  // The velocity is set while the body is still dynamic, so the test also covers its survival
  // through the type change.
  Body(o)->SetVelocity({4, 4});
  Body(o)->SetBodyType(RigidbodyType2D::Kinematic);
  Steps(tw, 50);
  // Fifty steps are one second, so a speed of 4 covers 4 units. Had gravity still acted, y would
  // end near -1.
  EXPECT_NEAR(Pos(o).x, 4, 1e-3f);
  EXPECT_NEAR(Pos(o).y, 4, 1e-3f);
}

TEST(PhysicsBody, SettingTheTransformTeleportsTheBody) {
  TestWorld tw;
  GameObject* o = Box(tw.world(), "player", {0, 0}, {1, 1}, true);
  Body(o)->SetGravityScale(0);
  Body(o)->SetVelocity({1, 0});
  Steps(tw, 10);
  // The velocity of 1 survives the teleport, so the one step after it adds 0.02 and the body ends
  // at 100.02.
  o->transform().SetPosition({100, 7, 3});
  Steps(tw, 1);
  EXPECT_NEAR(Pos(o).x, 100.02f, 1e-3f);
  EXPECT_NEAR(Pos(o).y, 7, 1e-4f);
  EXPECT_FLOAT_EQ(o->transform().position().z, 3) << "depth is the transform's own";
  EXPECT_NEAR(Body(o)->position().x, Pos(o).x, 1e-4f);

  // Far along the level a scripted mover shifts by a few float steps; the body still follows.
  GameObject* far = Box(tw.world(), "platform", {4000, 2}, {2, 0.5f}, true, RigidbodyType2D::Kinematic);
  // Floats near 4000 lie about 0.00024 apart, so a shift of 0.002 is only some eight float steps.
  // A follow check with a coarse threshold would miss it; the exact comparison below counts each
  // step where the body trails its transform.
  int lagging = 0;
  for (int i = 1; i <= 20; ++i) {
    far->transform().SetPosition({4000 + 0.002f * static_cast<float>(i), 2});
    Steps(tw, 1);
    lagging += Body(far)->position() != Pos(far);
  }
  EXPECT_EQ(lagging, 0);
  EXPECT_GT(Body(far)->position().x, 4000.03f);
}

TEST(PhysicsBody, RestsOnStaticGround) {
  TestWorld tw;
  Box(tw.world(), "ground", {0, -0.5f}, {20, 1}, false);
  GameObject* o = Box(tw.world(), "crate", {0, 3}, {1, 1}, true);
  Steps(tw, 150);
  // The ground's top is at y = 0 and the crate is 1 high, so its centre rests at 0.5.
  EXPECT_NEAR(Pos(o).y, 0.5f, 0.02f);
  EXPECT_NEAR(Body(o)->velocity().y, 0, 0.01f);
}

// A moving platform moved by its transform each physics step, and one moved by Box2D velocity:
// a body made a child of either is carried along.
TEST(PhysicsBody, ReparentedBodyMovesWithAMovingKinematicBody) {
  TestWorld tw;
  GameObject* platform = Box(tw.world(), "platform", {0, 0}, {4, 0.5f}, true, RigidbodyType2D::Kinematic);
  Body(platform)->SetVelocity({1, 0});
  GameObject* rider = Box(tw.world(), "rider", {0, 2}, {0.5f, 0.5f}, true);
  // Without gravity or a velocity of its own, the rider can move only by being carried.
  Body(rider)->SetGravityScale(0);
  Steps(tw, 25);
  EXPECT_NEAR(Pos(rider).x, 0, 1e-4f) << "not carried before it is a child";

  // The platform is already at x = 0.5 here. The rider keeps its world position, so after 50 more
  // steps the platform is at 1.5 and the rider, which shared only the last unit of travel, at 1.0.
  rider->transform().SetParent(&platform->transform());
  Steps(tw, 50);
  EXPECT_NEAR(Pos(platform).x, 1.5f, 1e-3f);
  EXPECT_NEAR(Pos(rider).x, 1.0f, 1e-3f);
  EXPECT_NEAR(Pos(rider).y, 2, 1e-4f);
  EXPECT_NEAR(Body(rider)->position().x, Pos(rider).x, 1e-4f);

  rider->transform().SetParent(nullptr);
  Steps(tw, 25);
  EXPECT_NEAR(Pos(rider).x, 1.0f, 1e-3f) << "detached, it stays behind";
}

// Moves its object by writing the transform in each fixed update, 0.03 a step at the default
// speed. It never sets a body velocity, so a rider has to be carried through the parent link.
class SlidingPlatform : public Component {
 public:
  float speed = 1.5f;
  void FixedUpdate() override {
    Vector3 p = transform().position();
    transform().SetPosition({p.x + speed * static_cast<float>(world().time().fixedDeltaTime), p.y, p.z});
  }
};

TEST(PhysicsBody, CharacterStandingOnATransformDrivenPlatformRidesAlong) {
  TestWorld tw;
  GameObject* platform = Box(tw.world(), "platform", {0, 0}, {6, 0.5f}, true, RigidbodyType2D::Kinematic);
  platform->AddComponent<SlidingPlatform>();
  GameObject* dino = Box(tw.world(), "dino", {0, 0.6f}, {0.5f, 0.5f}, true);
  Body(dino)->SetFreezeRotation(true);
  Steps(tw, 30);  // lands; the platform slides under it
  // Both starting positions are taken after the landing, so any slip before the parenting does not
  // count; only the distances travelled afterwards are compared.
  float before = Pos(dino).x;
  dino->transform().SetParent(&platform->transform());
  float platformBefore = Pos(platform).x;
  Steps(tw, 50);
  EXPECT_NEAR(Pos(dino).x - before, Pos(platform).x - platformBefore, 0.02f);
  // The platform's top is at 0.25 and the dino is half of 0.5 high, which puts its centre at 0.5.
  EXPECT_NEAR(Pos(dino).y, 0.5f, 0.03f) << "still standing on it";
}

// The impulse bomb: on landing on a moving platform it becomes the platform's child, turns
// kinematic and stops, all from inside the collision callback, and then rides along.
class StickyBomb : public Component {
 public:
  // Makes the landing a one-time event: later contacts must not parent or stop the bomb again.
  bool stuck = false;
  void OnCollisionEnter2D(const Contact2D& c) override {
    if (stuck || !c.CompareRootTag("LevelPart_moving")) return;
    stuck = true;
    transform().SetParent(&c.rootObject->transform());
    auto* rb = GetComponent<Rigidbody2D>();
    // Box2D refuses a type change while its world is locked, so this relies on callbacks being
    // delivered after the step. The velocity is cleared afterwards because a kinematic body would
    // keep it.
    rb->SetBodyType(RigidbodyType2D::Kinematic);
    rb->SetVelocity({0, 0});
  }
};

TEST(PhysicsBody, BombLandingOnAMovingPlatformStaysOnIt) {
  TestWorld tw;
  GameObject* platform = Box(tw.world(), "platform", {0, 0}, {6, 0.5f}, false);  // no body: moved by script
  platform->SetTag("LevelPart_moving");
  platform->AddComponent<SlidingPlatform>()->speed = 2;
  GameObject* bomb = Box(tw.world(), "bomb", {0, 1}, {0.3f, 0.3f}, true);
  auto* sticky = bomb->AddComponent<StickyBomb>();
  // The sideways speed runs against the platform's direction, so any motion left after sticking
  // would show up as a changing offset.
  Body(bomb)->SetVelocity({-1, 0});
  ASSERT_TRUE(tw.StepUntil([&] { return sticky->stuck; }, 100));
  float offset = Pos(bomb).x - Pos(platform).x;
  Steps(tw, 50);
  EXPECT_NEAR(Pos(bomb).x - Pos(platform).x, offset, 1e-3f);
  EXPECT_GT(Pos(platform).x, 1.9f);
  // The platform's top at 0.25 plus the bomb's half height of 0.15.
  EXPECT_NEAR(Pos(bomb).y, 0.4f, 0.03f);
}

TEST(PhysicsBody, ObjectsKeptAcrossALoadKeepMovingInAFreshWorld) {
  TestWorld tw;
  World& w = tw.world();
  w.RegisterScene("levelStart", [](World& world) { Box(world, "ground", {0, -50}, {50, 1}, false); });
  w.LoadSceneNow("levelStart");
  GameObject* kept = Box(w, "kept", {0, 0}, {1, 1}, true);
  Body(kept)->SetGravityScale(0);
  Body(kept)->SetVelocity({1, 0});
  w.DontDestroyOnLoad(kept);
  Box(w, "doomed", {5, 0}, {1, 1}, true);
  Steps(tw, 10);
  auto& physics = PhysicsSystem::Of(w);
  // Counts objects with a Rigidbody2D: the kept and the doomed crate. The ground has none and does
  // not count.
  ASSERT_EQ(physics.BodyCount(), 2u);
  b2World* before = &physics.box2d();

  w.LoadSceneNow("levelStart");
  EXPECT_EQ(physics.BodyCount(), 1u);
  EXPECT_EQ(physics.ColliderCount(), 2u);  // the kept crate and the new ground
  // Box2D itself holds two, because the ground's collider needs a body there even without a
  // Rigidbody2D.
  EXPECT_EQ(physics.box2d().GetBodyCount(), 2);
  EXPECT_NE(&physics.box2d(), before) << "the Box2D world is built afresh";
  float x = Pos(kept).x;
  Steps(tw, 10);
  // The velocity is not set again after the load: ten steps at speed 1 give 0.2 only if it was
  // carried over.
  EXPECT_NEAR(Pos(kept).x - x, 0.2f, 1e-3f);
}

TEST(PhysicsBody, DestroyedObjectsLeaveTheWorldWithTheirChildren) {
  TestWorld tw;
  World& w = tw.world();
  GameObject* parent = Box(w, "comet", {0, 0}, {1, 1}, true);
  GameObject* child = Box(w, "tail", {1, 0}, {0.5f, 0.5f}, false);
  child->transform().SetParent(&parent->transform());
  Steps(tw, 2);
  auto& physics = PhysicsSystem::Of(w);
  EXPECT_EQ(physics.ColliderCount(), 2u);
  EXPECT_EQ(physics.box2d().GetBodyCount(), 1) << "the child's collider rides on the parent's body";
  // The removal is checked after one more step, and destroying the parent must take the child's
  // collider along.
  w.Destroy(parent);
  Steps(tw, 1);
  EXPECT_EQ(physics.BodyCount(), 0u);
  EXPECT_EQ(physics.ColliderCount(), 0u);
  EXPECT_EQ(physics.box2d().GetBodyCount(), 0);
}

TEST(PhysicsBody, InactiveObjectsTakeNoPartAndComeBackWithTheirMotion) {
  TestWorld tw;
  GameObject* o = Box(tw.world(), "part", {0, 0}, {1, 1}, true);
  Body(o)->SetGravityScale(0);
  Body(o)->SetVelocity({0, 1});
  Steps(tw, 5);
  o->SetActive(false);
  auto& physics = PhysicsSystem::Of(tw.world());
  EXPECT_EQ(physics.box2d().GetBodyCount(), 0);
  // After five steps the box is centred at y = 0.1, right on this ray, so a miss shows that the
  // inactive object has left the queries, with no step in between.
  EXPECT_EQ(physics.Raycast({-5, 0.1f}, {1, 0}, 10, Physics2D::AllLayers()).collider, nullptr);
  Vector2 at = Pos(o);
  Steps(tw, 5);
  EXPECT_EQ(Pos(o), at);
  o->SetActive(true);
  Steps(tw, 5);
  // Five steps at the old speed of 1 give 0.1, so the velocity outlived the time without a Box2D
  // body.
  EXPECT_NEAR(Pos(o).y - at.y, 0.1f, 1e-4f);
}

}  // namespace
}  // namespace zv::test
