// Contacts: trigger and collision callbacks after the step, their order, layers and safety.
#include "tests/physics/PhysicsFixture.h"

namespace zv::test {
namespace {

// The slab's top is at y = 0 and the crate is 1 high, so it rests with its centre at 0.5 and by
// default starts 0.2 above the surface. Both sides carry a Recorder, which lets a test compare
// what each was told about the same contact.
struct Scene {
  TestWorld tw;
  GameObject* ground;
  GameObject* crate;
  Recorder* groundSeen;
  Recorder* crateSeen;
  // A crate dropped from just above a ground slab; the slab may be a trigger.
  explicit Scene(bool groundIsTrigger, float dropFrom = 0.7f) {
    ground = Box(tw.world(), "ground", {0, -0.5f}, {20, 1}, false, RigidbodyType2D::Static, groundIsTrigger);
    ground->SetTag(groundIsTrigger ? "Lava" : "Level");
    crate = Box(tw.world(), "crate", {0, dropFrom}, {1, 1}, true);
    crate->SetTag("PlayerDino");
    groundSeen = ground->AddComponent<Recorder>();
    crateSeen = crate->AddComponent<Recorder>();
  }
};

TEST(PhysicsContacts, SolidGroundStopsTheCrateWithOneEnterThenStayEveryStep) {
  Scene s(false);
  Steps(s.tw, 60);
  EXPECT_NEAR(Pos(s.crate).y, 0.5f, 0.02f);
  for (Recorder* r : {s.crateSeen, s.groundSeen}) {
    // An assert, since the code below reads the first entry and works out the step counts from it.
    ASSERT_EQ(r->Count(Kind::CollisionEnter), 1u);
    EXPECT_EQ(r->Count(Kind::CollisionExit), 0u);
    EXPECT_EQ(r->Count(Kind::TriggerEnter) + r->Count(Kind::TriggerStay), 0u);
    // Stay on every step after the enter, also once the crate sleeps.
    uint64_t entered = r->seen.front().step;
    // If the enter came in step 10, steps 11 to 60 must bring 50 stays. The loop below adds that
    // they are consecutive, with no step skipped or doubled.
    EXPECT_EQ(r->Count(Kind::CollisionStay), 60 - entered);
    for (size_t i = 1; i < r->seen.size(); ++i) EXPECT_EQ(r->seen[i].step, entered + i);
  }
  const Seen& onCrate = s.crateSeen->seen.front();
  EXPECT_EQ(onCrate.other, "ground");
  EXPECT_EQ(onCrate.tag, "Level");
  EXPECT_FALSE(onCrate.otherIsTrigger);
  ASSERT_TRUE(onCrate.hasPoint);
  EXPECT_NEAR(onCrate.normal.y, 1, 1e-3f) << "normal points from the ground to the crate";
  // Each side gets the normal pointing towards itself, so the two have opposite signs.
  EXPECT_NEAR(s.groundSeen->seen.front().normal.y, -1, 1e-3f);
  EXPECT_EQ(s.groundSeen->seen.front().other, "crate");
}

TEST(PhysicsContacts, TriggerLetsTheCrateThroughWithEnterStayExit) {
  Scene s(true);
  // Eighty steps of free fall cover more than 12 units, far beyond the slab's thickness of 1, so
  // the exit falls within the run.
  Steps(s.tw, 80);
  EXPECT_LT(Pos(s.crate).y, -3.f) << "a trigger does not hold anything up";
  for (Recorder* r : {s.crateSeen, s.groundSeen}) {
    EXPECT_EQ(r->Count(Kind::TriggerEnter), 1u);
    EXPECT_EQ(r->Count(Kind::TriggerExit), 1u);
    EXPECT_EQ(r->Count(Kind::CollisionEnter) + r->Count(Kind::CollisionStay), 0u);
    ASSERT_GE(r->seen.size(), 3u);
    EXPECT_EQ(r->seen.front().kind, Kind::TriggerEnter);
    EXPECT_EQ(r->seen.back().kind, Kind::TriggerExit);
    uint64_t enter = r->seen.front().step, exit = r->seen.back().step;
    // The enter and exit steps bring no stay of their own: entering in step 10 and leaving in step
    // 20 gives nine stays, 11 to 19.
    EXPECT_EQ(r->Count(Kind::TriggerStay), exit - enter - 1) << "stay on every step in between";
    EXPECT_FALSE(r->seen.front().hasPoint);
  }
  // The flag describes the other collider, so only the crate's side sees it set.
  EXPECT_TRUE(s.crateSeen->seen.front().otherIsTrigger);
  EXPECT_FALSE(s.groundSeen->seen.front().otherIsTrigger);
  EXPECT_EQ(s.crateSeen->seen.front().tag, "Lava");
}

TEST(PhysicsContacts, SwitchingAColliderOffEndsItsContacts) {
  for (bool trigger : {false, true}) {
    SCOPED_TRACE(trigger ? "trigger" : "solid");
    Scene s(trigger, trigger ? -0.5f : 0.7f);  // the trigger case starts inside the slab
    // Without gravity the crate floats inside the trigger slab and keeps touching it; the solid
    // case needs gravity to press it down.
    Body(s.crate)->SetGravityScale(trigger ? 0.f : 1.f);
    Steps(s.tw, 60);
    if (!trigger) {
      // Box2D leaves sleeping bodies out of its work, so this is the harder case: switching off
      // the ground has to wake the crate and still produce the exit.
      ASSERT_TRUE(Body(s.crate)->IsSleeping()) << "resting long enough to sleep";
    }
    Kind stay = trigger ? Kind::TriggerStay : Kind::CollisionStay;
    Kind exit = trigger ? Kind::TriggerExit : Kind::CollisionExit;
    ASSERT_GT(s.crateSeen->Count(stay), 0u);
    s.ground->GetComponent<BoxCollider2D>()->SetEnabled(false);
    // Read before the next step, which has to bring the exit and no further stay.
    size_t staysBefore = s.crateSeen->Count(stay);
    Steps(s.tw, 1);
    EXPECT_EQ(s.crateSeen->Count(exit), 1u);
    EXPECT_EQ(s.groundSeen->Count(exit), 1u) << "the switched-off side is told too";
    Steps(s.tw, 10);
    EXPECT_EQ(s.crateSeen->Count(stay), staysBefore);
    // Still one after ten more steps: the exit is not repeated.
    EXPECT_EQ(s.crateSeen->Count(exit), 1u);
    if (!trigger) {
      // Eleven steps of free fall take about 0.26 off the rest height of 0.5, leaving about 0.24.
      EXPECT_LT(Pos(s.crate).y, 0.3f) << "woken up, it falls";
    }
  }
}

TEST(PhysicsContacts, DestroyedColliderEndsContactsAndStillTellsItsTag) {
  Scene s(false);
  Steps(s.tw, 30);
  s.tw->Destroy(s.ground);
  // Only the crate's records are read from here on, since the ground's Recorder goes with its
  // object.
  Steps(s.tw, 2);
  ASSERT_EQ(s.crateSeen->Count(Kind::CollisionExit), 1u);
  const Seen& exit = s.crateSeen->seen.back();
  EXPECT_EQ(exit.kind, Kind::CollisionExit);
  EXPECT_EQ(exit.other, "") << "the other object is gone";
  // The tag can no longer be read from the ground, so the contact has to carry it by itself.
  EXPECT_EQ(exit.tag, "Level");
  Steps(s.tw, 20);
  EXPECT_LT(Pos(s.crate).y, 0.f) << "nothing holds the crate up any more";
}

// The zone sweeps the level as a static trigger moved by its transform; a character that stands
// still (and sleeps) must still be reached.
TEST(PhysicsContacts, AMovedStaticTriggerReachesASleepingBody) {
  Scene s(false);
  Steps(s.tw, 60);
  // Box2D does not update a contact between a static and a sleeping body, so moving the trigger
  // has to get the pair looked at again.
  ASSERT_TRUE(Body(s.crate)->IsSleeping());
  GameObject* zone = Box(s.tw.world(), "zone", {-10, 1}, {1, 4}, false, RigidbodyType2D::Static, true);
  zone->SetTag("Zone");
  Steps(s.tw, 2);
  EXPECT_EQ(s.crateSeen->Count(Kind::TriggerEnter), 0u);
  // The zone is 1 wide and spans y from -1 to 3, so it jumps from well clear of the crate to right
  // over it.
  zone->transform().SetPosition({0, 1});
  Steps(s.tw, 2);
  ASSERT_EQ(s.crateSeen->Count(Kind::TriggerEnter), 1u);
  EXPECT_EQ(s.crateSeen->seen.back().tag, "Zone");
}

TEST(PhysicsContacts, TurningIntoATriggerWhileTouchingSwapsTheKindOfContact) {
  Scene s(false);
  Steps(s.tw, 30);
  s.ground->GetComponent<BoxCollider2D>()->SetIsTrigger(true);
  // One step must deliver both halves of the change: the end of the solid contact and the start of
  // the trigger contact.
  Steps(s.tw, 1);
  EXPECT_EQ(s.crateSeen->Count(Kind::CollisionExit), 1u);
  EXPECT_EQ(s.crateSeen->Count(Kind::TriggerEnter), 1u);
}

TEST(PhysicsContacts, LayerMatrixAndARunTimeLayerChange) {
  // Ignored from the start: no contact at all.
  {
    Scene s(false);
    PhysicsSystem::Of(s.tw.world()).IgnoreLayerCollision(0, 14);
    // Set before the first step, so the pair never gets the chance to touch.
    s.crate->SetLayer(14);
    Steps(s.tw, 40);
    EXPECT_LT(Pos(s.crate).y, -1.f);
    EXPECT_TRUE(s.crateSeen->seen.empty());
    // The pair was given as 0 and 14 and is asked for as 14 and 0: the order must not matter.
    EXPECT_TRUE(s.tw->GetSystem<Physics2D>()->GetIgnoreLayerCollision(14, 0));
  }
  // The lava death: a resting character moved to layer 14 keeps it and drops through.
  {
    Scene s(false);
    PhysicsSystem::Of(s.tw.world()).IgnoreLayerCollision(0, 14);
    Steps(s.tw, 40);
    ASSERT_NEAR(Pos(s.crate).y, 0.5f, 0.02f);
    // The contact already exists here, so the change has to end it, which is why one exit is
    // expected below.
    s.crate->SetLayer(14);
    Steps(s.tw, 40);
    EXPECT_EQ(s.crate->layer(), 14);
    EXPECT_LT(Pos(s.crate).y, -1.f);
    EXPECT_EQ(s.crateSeen->Count(Kind::CollisionExit), 1u);
  }
  // Triggers obey the matrix too; allowing the pair again brings the contact back.
  {
    Scene s(true, -0.5f);
    Body(s.crate)->SetGravityScale(0);
    auto& physics = PhysicsSystem::Of(s.tw.world());
    physics.IgnoreLayerCollision(0, 14);
    s.crate->SetLayer(14);
    Steps(s.tw, 5);
    EXPECT_TRUE(s.crateSeen->seen.empty());
    // The last argument turns the ignoring off again. The crate has not moved, so the enter can
    // only come from the matrix change.
    physics.IgnoreLayerCollision(0, 14, false);
    Steps(s.tw, 2);
    EXPECT_EQ(s.crateSeen->Count(Kind::TriggerEnter), 1u);
  }
}

// Colliders on a child of the body: the child's and the body object's components both hear.
TEST(PhysicsContacts, DeliveredToTheColliderObjectAndToItsBodyObject) {
  TestWorld tw;
  Box(tw.world(), "ground", {0, -0.5f}, {20, 1}, false)->AddComponent<Recorder>();
  GameObject* character = tw->CreateObject("Player");
  character->transform().SetPosition({0, 1});
  // The body's object has no collider of its own; it gets its shape from the dino once that
  // becomes a child.
  character->AddComponent<Rigidbody2D>();
  auto* hub = character->AddComponent<Recorder>();
  // Two recorders on one object show that its components each hear the contact, and hear it once.
  auto* second = character->AddComponent<Recorder>();
  GameObject* dino = Box(tw.world(), "dino", {0, 1}, {1, 1}, false);
  dino->transform().SetParent(&character->transform());
  auto* dinoSeen = dino->AddComponent<Recorder>();
  Steps(tw, 60);
  for (Recorder* r : {hub, second, dinoSeen}) {
    EXPECT_EQ(r->Count(Kind::CollisionEnter), 1u);
    EXPECT_GT(r->Count(Kind::CollisionStay), 10u);
  }
  // The parent itself comes to rest at 0.5: the child's collider holds up the whole body.
  EXPECT_NEAR(Pos(character).y, 0.5f, 0.02f);
  dino->GetComponent<BoxCollider2D>()->SetEnabled(false);
  Steps(tw, 1);
  for (Recorder* r : {hub, second, dinoSeen}) EXPECT_EQ(r->Count(Kind::CollisionExit), 1u);
}

// A callback that creates, destroys, switches off and queries: all of it after the step.
class Mayhem : public Component {
 public:
  // Also spaces out the spawned boxes, which appear at x = 5, 7, 9, 11 and 13.
  int enters = 0;
  void OnCollisionEnter2D(const Contact2D& c) override {
    Vector2 at{5.f + 2.f * static_cast<float>(enters++), 2};
    Box(world(), "spawned", at, {0.5f, 0.5f}, true)->AddComponent<Recorder>();
    EXPECT_TRUE(Physics2D::Of(world()).OverlapPoint(at, Physics2D::AllLayers())) << "queries see it at once";
    world().Destroy(c.gameObject);
    // Switches off the ground that the other crates are landing on in the same step. Their enter
    // callbacks must still arrive.
    c.ownCollider->SetEnabled(false);
  }
};

TEST(PhysicsContacts, CallbacksMayCreateDestroyAndSwitchOffSafely) {
  TestWorld tw;
  GameObject* ground = Box(tw.world(), "ground", {0, -0.5f}, {20, 1}, false);
  auto* mayhem = ground->AddComponent<Mayhem>();
  // The crates start at x = -3 to 3, half a unit apart and at equal height, so they land together.
  // Had one landed later, it would have found the ground switched off.
  for (int i = 0; i < 5; ++i) Box(tw.world(), "crate", {i * 1.5f - 3, 0.6f}, {1, 1}, true)->AddComponent<Recorder>();
  Steps(tw, 100);
  EXPECT_EQ(mayhem->enters, 5) << "all five landed in the same step";
  EXPECT_FALSE(ground->GetComponent<BoxCollider2D>()->IsSimulated());
  // The crates are gone; the spawned bodies fell through the switched-off ground.
  size_t spawned = 0;
  for (Rigidbody2D* rb : tw->FindObjectsOfType<Rigidbody2D>()) {
    EXPECT_EQ(rb->gameObject().name(), "spawned");
    // The boxes spawned at x = 5, 7 and 9 are above the slab, which reaches to x = 10, so they get
    // this low only if it no longer collides.
    EXPECT_LT(Pos(&rb->gameObject()).y, -5.f);
    ++spawned;
  }
  EXPECT_EQ(spawned, 5u);
  // The ground has no Rigidbody2D, so only the spawned boxes count.
  EXPECT_EQ(PhysicsSystem::Of(tw.world()).BodyCount(), 5u);
}

}  // namespace
}  // namespace zv::test
