// Ray casts, circle casts and overlap tests against layer masks; collider shapes and the overlay.
#include "tests/physics/PhysicsFixture.h"

namespace zv::test {
namespace {

constexpr int kPlatforms = 8;
constexpr int kCamera = 9;

struct Level {
  TestWorld tw;
  // Declared after the world because members are initialised in order and this reference is taken
  // from it.
  Physics2D& physics = Physics2D::Of(tw.world());
  GameObject* ground;
  GameObject* camera;
  GameObject* emerald;
  Level() {
    physics.SetLayerName(kPlatforms, "Platforms");
    physics.SetLayerName(kCamera, "CameraArea");
    ground = Box(tw.world(), "ground", {0, -0.5f}, {20, 1}, false);  // top at y = 0
    ground->SetLayer(kPlatforms);
    // A trigger covering x from -2 to 2 and y from 0 to 4, so it stands directly on the ground's
    // top and is the first thing a ray from above meets.
    camera = Box(tw.world(), "camera area", {0, 2}, {4, 4}, false, RigidbodyType2D::Static, true);
    camera->SetLayer(kCamera);
    camera->SetTag("CameraCollider");
    // Stays on the default layer, off to the side of the other two.
    emerald = tw->CreateObject("Emerald");
    emerald->transform().SetPosition({6, 1});
    emerald->AddComponent<CircleCollider2D>()->SetRadius(0.25f);
  }
};

TEST(PhysicsQueries, RaycastFindsTheNearestColliderOnTheMask) {
  Level l;
  LayerMask platforms = l.physics.GetMask({"Platforms"});
  EXPECT_EQ(platforms, LayerMask::Only(kPlatforms));
  // The direction is deliberately not of unit length. The distance of 5 below shows that it is
  // normalised, and the fraction is that distance over the maximum: 5 / 10.
  RaycastHit2D hit = l.physics.Raycast({0, 5}, {0, -3}, 10, platforms);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit.gameObject(), l.ground);
  EXPECT_NEAR(hit.point.y, 0, 1e-4f);
  EXPECT_NEAR(hit.normal.y, 1, 1e-4f);
  EXPECT_NEAR(hit.distance, 5, 1e-4f);
  EXPECT_NEAR(hit.fraction, 0.5f, 1e-4f);

  EXPECT_FALSE(l.physics.Raycast({0, 5}, {0, -1}, 4.9f, platforms)) << "too short";
  // A layer name that was never set adds nothing to the mask, so nothing can be hit.
  EXPECT_FALSE(l.physics.Raycast({0, 5}, {0, -1}, 10, l.physics.GetMask({"Nowhere"})));
  EXPECT_FALSE(l.physics.Raycast({0, 5}, {0, 0}, 10, platforms)) << "no direction";
  // Without a mask the trigger above the ground comes first.
  EXPECT_EQ(l.physics.Raycast({0, 5}, {0, -1}).gameObject(), l.camera);
  // With triggers left out, the same ray passes the camera area and reaches the ground.
  l.physics.SetQueriesHitTriggers(false);
  EXPECT_EQ(l.physics.Raycast({0, 5}, {0, -1}).gameObject(), l.ground);

  // A ray that starts inside a collider hits it where it starts, unless told otherwise.
  Box(l.tw.world(), "deep rock", {0, -5}, {4, 2}, false)->SetLayer(kPlatforms);
  // Starts in the middle of the ground slab, so the hit has distance 0 and its point is the start
  // itself.
  hit = l.physics.Raycast({0, -0.5f}, {0, -1}, 10, platforms);
  EXPECT_EQ(hit.gameObject(), l.ground);
  EXPECT_EQ(hit.distance, 0);
  EXPECT_EQ(hit.point, (Vector2{0, -0.5f}));
  // The slab the ray starts in and the rock below it.
  EXPECT_EQ(l.physics.RaycastAll({0, -0.5f}, {0, -1}, 10, platforms).size(), 2u);
  l.physics.SetQueriesStartInColliders(false);
  hit = l.physics.Raycast({0, -0.5f}, {0, -1}, 10, platforms);
  EXPECT_EQ(hit.gameObject()->name(), "deep rock");
  // With the starting collider skipped, the ray runs from -0.5 to the rock's top at -4.
  EXPECT_NEAR(hit.distance, 3.5f, 1e-4f);
}

TEST(PhysicsQueries, RaycastAllReturnsOneHitPerColliderNearestFirst) {
  Level l;
  auto* poly = l.ground->AddComponent<PolygonCollider2D>();  // an L of two convex pieces on the ground
  poly->SetPoints({{-1, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 3}, {-1, 3}});
  auto hits = l.physics.RaycastAll({-0.5f, 10}, {0, -1}, 20, Physics2D::AllLayers());
  // The ray at x = -0.5 goes down through the arm and the foot of the L. However many convex
  // pieces that crosses, the collider counts once, beside the camera area and the ground's box.
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0].gameObject(), l.camera);
  EXPECT_NEAR(hits[0].point.y, 4, 1e-4f);
  EXPECT_EQ(hits[1].collider, poly);
  EXPECT_NEAR(hits[1].point.y, 2.5f, 1e-4f) << "the arm of the L, whose local top is 3 on a ground at -0.5";
  EXPECT_EQ(hits[2].collider, l.ground->GetComponent<BoxCollider2D>());
  EXPECT_NEAR(hits[2].point.y, 0, 1e-4f);
  EXPECT_TRUE(l.physics.RaycastAll({0, 10}, {1, 0}, 20, Physics2D::AllLayers()).empty());
  // A sound outline must not be complained about, so that the warning below can only come from the
  // second path.
  EXPECT_FALSE(l.tw.log().Contains("polygon collider"));

  // A bow tie crosses itself: the content is named in the log, and what can be used collides.
  poly->SetPath(1, {{5, 5}, {7, 7}, {7, 5}, {5, 7}});
  EXPECT_TRUE(l.physics.OverlapPoint({-0.5f, 2}, Physics2D::AllLayers()));
  EXPECT_TRUE(l.tw.log().Contains(LogLevel::Warning, "polygon collider on \"ground\": path 1 crosses itself"));
}

TEST(PhysicsQueries, CircleCastStopsAtContactAndOverlapsAtTheStartCountAtZero) {
  Level l;
  LayerMask platforms = LayerMask::Only(kPlatforms);
  RaycastHit2D hit = l.physics.CircleCast({0, 5}, 0.5f, {0, -1}, 10, platforms);
  ASSERT_TRUE(hit);
  // The centroid is the circle's centre at the moment of contact, one radius above the ground,
  // while the point lies on the ground itself. That makes the travelled distance 4.5, not 5.
  EXPECT_NEAR(hit.centroid.y, 0.5f, 0.02f);
  EXPECT_NEAR(hit.distance, 4.5f, 0.02f);
  EXPECT_NEAR(hit.point.y, 0, 0.02f);
  EXPECT_NEAR(hit.normal.y, 1, 1e-3f);
  // Half a unit short of the 4.5 needed for contact.
  EXPECT_FALSE(l.physics.CircleCast({0, 5}, 0.5f, {0, -1}, 4, platforms));

  // The ground probe of the character: zero distance, only what the circle touches now.
  struct Probe {
    Vector2 at;
    bool touches;
  };
  // With a radius of 0.04 the first circle reaches down to -0.01 and touches, the second stops at
  // 0.16 above the ground, and the third lies wholly inside it.
  for (Probe p : {Probe{{0, 0.03f}, true}, Probe{{0, 0.2f}, false}, Probe{{0, -0.3f}, true}}) {
    SCOPED_TRACE(p.at.y);
    // Unlike a ray without direction, which finds nothing, a circle that does not move still
    // reports what it overlaps.
    auto hits = l.physics.CircleCastAll(p.at, 0.04f, {0, 0}, 0, platforms);
    EXPECT_EQ(hits.size(), p.touches ? 1u : 0u);
    if (!hits.empty()) {
      EXPECT_EQ(hits[0].distance, 0);
    }
  }
}

TEST(PhysicsQueries, OverlapsRespectShapesMasksAndTriggers) {
  Level l;
  EXPECT_EQ(l.physics.OverlapPoint({6.2f, 1}), l.emerald->GetComponent<CircleCollider2D>());
  // The point is 0.2 off in both axes, about 0.28 from the centre, beyond the radius of 0.25.
  EXPECT_EQ(l.physics.OverlapPoint({6.2f, 1.2f}), nullptr) << "outside the circle, inside its box";
  EXPECT_EQ(l.physics.OverlapPoint({0, 1}, LayerMask::Only(kPlatforms)), nullptr);
  // The comet-warning check: a small circle against the camera area only.
  EXPECT_TRUE(l.physics.OverlapCircle({2.05f, 2}, 0.1f, LayerMask::Only(kCamera)));
  EXPECT_FALSE(l.physics.OverlapCircle({2.2f, 2}, 0.1f, LayerMask::Only(kCamera)));
  // The ground and the camera area, which meet at y = 0. Without triggers only the ground is left.
  EXPECT_EQ(l.physics.OverlapCircleAll({0, 0}, 0.5f, Physics2D::AllLayers()).size(), 2u);
  l.physics.SetQueriesHitTriggers(false);
  EXPECT_EQ(l.physics.OverlapCircleAll({0, 0}, 0.5f, Physics2D::AllLayers()).size(), 1u);
  // Layer 2 is left out of the default mask.
  l.ground->SetLayer(Physics2D::kIgnoreRaycastLayer);
  // The same point is found below once the mask is given explicitly, so it is the layer that hides
  // the ground here.
  EXPECT_EQ(l.physics.OverlapPoint({0, -0.5f}), nullptr);
  EXPECT_TRUE(l.physics.OverlapPoint({0, -0.5f}, Physics2D::AllLayers()));
}

TEST(PhysicsQueries, ShapesFollowTheTransformScaleAndParentAtOnce) {
  Level l;
  // The camera-area collider is rescaled with the zoom; no physics step in between.
  EXPECT_FALSE(l.physics.OverlapPoint({3, 2}, LayerMask::Only(kCamera)));
  l.camera->transform().SetLocalScale({2, 2, 1});
  EXPECT_TRUE(l.physics.OverlapPoint({3, 2}, LayerMask::Only(kCamera)));
  l.camera->transform().SetPosition({50, 2});
  EXPECT_TRUE(l.physics.OverlapPoint({53, 2}, LayerMask::Only(kCamera)));

  // A flipped character mirrors its offset colliders.
  GameObject* dino = l.tw->CreateObject("dino");
  dino->transform().SetPosition({-5, 5});
  auto* head = dino->AddComponent<BoxCollider2D>();
  head->SetOffset({1, 0});
  head->SetSize({0.5f, 0.5f});
  EXPECT_EQ(l.physics.OverlapPoint({-4, 5}, Physics2D::AllLayers()), head);
  // The negative scale turns the offset of 1 into -1, so the box moves from x = -4 to x = -6.
  dino->transform().SetLocalScale({-1, 1, 1});
  EXPECT_EQ(l.physics.OverlapPoint({-6, 5}, Physics2D::AllLayers()), head);
  EXPECT_EQ(l.physics.OverlapPoint({-4, 5}, Physics2D::AllLayers()), nullptr);

  // A rotated child collider on a body sits where its transform says.
  GameObject* child = l.tw->CreateObject("arm", &dino->transform());
  // The parent is at (-5, 5), so the arm's centre is at (-5, 7). Turned by 90 degrees, its length
  // of 2 runs from y = 6 to 8.
  child->transform().SetLocalPosition({0, 2, 0});
  auto* arm = child->AddComponent<BoxCollider2D>();
  arm->SetSize({2, 0.2f});
  child->transform().SetLocalEulerZ(90);
  // The body is added after the child's collider exists, which then has to attach itself to it.
  dino->AddComponent<Rigidbody2D>()->SetBodyType(RigidbodyType2D::Kinematic);
  EXPECT_EQ(arm->attachedRigidbody(), dino->GetComponent<Rigidbody2D>());
  EXPECT_EQ(l.physics.OverlapPoint({-5, 7.9f}, Physics2D::AllLayers()), arm);
  // This point would lie inside the arm if its rotation were ignored.
  EXPECT_EQ(l.physics.OverlapPoint({-5.5f, 7}, Physics2D::AllLayers()), nullptr);
}

TEST(PhysicsQueries, ColliderOutlinesAreInWorldCoordinates) {
  Level l;
  auto& physics = PhysicsSystem::Of(l.tw.world());
  EXPECT_FALSE(physics.collidersShown());
  physics.ToggleColliders();
  EXPECT_TRUE(physics.collidersShown());
  l.camera->transform().SetEulerZ(90);
  l.camera->GetComponent<BoxCollider2D>()->SetSize({4, 2});
  auto outlines = physics.ColliderOutlines();
  // The ground, the camera area and the emerald.
  ASSERT_EQ(outlines.size(), 3u);
  for (const auto& o : outlines) {
    if (o.collider == l.camera->GetComponent<BoxCollider2D>()) {
      EXPECT_TRUE(o.isTrigger);
      EXPECT_EQ(o.layer, kCamera);
      ASSERT_EQ(o.paths.size(), 1u);
      ASSERT_EQ(o.paths[0].size(), 4u);
      // Turned a quarter: 4 wide becomes 4 tall around (0, 2).
      EXPECT_NEAR(o.paths[0][0].x, 1, 1e-4f);
      EXPECT_NEAR(o.paths[0][0].y, 0, 1e-4f);
      EXPECT_NEAR(o.paths[0][2].x, -1, 1e-4f);
      EXPECT_NEAR(o.paths[0][2].y, 4, 1e-4f);
    } else if (o.isCircle) {
      EXPECT_EQ(o.center, (Vector2{6, 1}));
      EXPECT_FLOAT_EQ(o.radius, 0.25f);
    }
  }

  // A collider two levels below a turned, scaled body sits where the transforms put its object.
  GameObject* body = l.tw->CreateObject("hub");
  body->transform().SetPosition({1000, 3});
  body->transform().SetEulerZ(30);
  // A mirrored and uneven scale does not commute with the rotations below it, so the offsets must
  // be applied level by level; adding up angles and scales separately would misplace the leaf.
  body->transform().SetLocalScale({-1.5f, 1, 1});
  body->AddComponent<Rigidbody2D>()->SetGravityScale(0);
  GameObject* mid = l.tw->CreateObject("dino", &body->transform());
  mid->transform().SetLocalPosition({1, 0.5f, 0});
  mid->transform().SetLocalEulerZ(90);
  GameObject* leaf = l.tw->CreateObject("head", &mid->transform());
  leaf->transform().SetLocalPosition({0.7f, -0.2f, 0});
  auto* head = leaf->AddComponent<BoxCollider2D>();
  head->SetSize({0.2f, 0.2f});
  bool found = false;
  for (const auto& o : physics.ColliderOutlines()) {
    if (o.collider != head) continue;
    found = true;
    // The midpoint of two opposite corners is the box's centre, however it is turned or mirrored.
    Vector2 centre = (o.paths[0][0] + o.paths[0][2]) * 0.5f;
    EXPECT_NEAR(centre.x, leaf->transform().position().x, 1e-3f);
    EXPECT_NEAR(centre.y, leaf->transform().position().y, 1e-3f);
    // The leaf has no body of its own, so the type comes from the hub two levels up.
    EXPECT_EQ(o.bodyType, RigidbodyType2D::Dynamic);
  }
  // Without this check the loop would pass even if the collider never turned up among the
  // outlines.
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace zv::test
