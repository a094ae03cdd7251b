/*
 * Compares a follow camera's projection and movement with plain arithmetic on a 1280 x 720 screen.
 * The fixture makes the camera and a target and joins them; a test then sets lens, framing or
 * target position and either jumps to the resting place with SnapToTarget or moves there by time
 * steps with UpdatePosition. Only after one of these does WorldToScreenPoint reflect the new
 * target position. Screen y runs downwards while world y runs upwards, and the z of a screen point
 * is its depth before the camera.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/Render.h"
#include "tests/testkit/TestWorld.h"

namespace zv {
namespace {

struct CameraFixture : ::testing::Test {
  test::TestWorld tw;
  FollowCamera* cam = nullptr;
  GameObject* target = nullptr;
  void SetUp() override {
    cam = tw->CreateObject("Main Camera")->AddComponent<FollowCamera>();
    target = tw->CreateObject("Player");
    // No host is opened here, so the screen size has to be given by hand; framing fractions turn
    // into pixels through it.
    cam->SetScreenSize({1280, 720});
    cam->SetFollow(target);
  }
};

TEST_F(CameraFixture, FramingPutsTheTargetAtTheAskedScreenPosition) {
  struct Case {
    float fov, distance, sx, sy;
    Vector3 at;
  };
  for (const Case& c : {Case{50, 12, 0.36f, 0.54f, {3, -1, 0}}, Case{31.3f, 5, 0.792f, 0.77f, {-20, 4, 0}},
                        Case{60, 9, 0.5f, 0.5f, {0, 0, 0}}}) {
    cam->fieldOfView = c.fov;
    cam->framing.cameraDistance = c.distance;
    cam->framing.screenX = c.sx;
    cam->framing.screenY = c.sy;
    target->transform().SetPosition(c.at);
    cam->SnapToTarget();
    // The framing values are fractions of the screen: 0.36 x 1280 = 460.8 and 0.54 x 720 = 388.8
    // in the first case.
    const Vector3 s = cam->WorldToScreenPoint(c.at);
    EXPECT_NEAR(s.x, c.sx * 1280, 0.01) << "fov " << c.fov;
    EXPECT_NEAR(s.y, c.sy * 720, 0.01) << "fov " << c.fov;
    EXPECT_NEAR(s.z, c.distance, 1e-4);
    // The visible height at the plane z = 0 is 2 x distance x tan(fov / 2).
    const float top = cam->ScreenToWorldPoint({640, 0}).y, bottom = cam->ScreenToWorldPoint({640, 720}).y;
    // For a field of view of 60 and a distance of 9 this is 2 x 9 x tan(30°), about 10.39 units.
    // Row 0 is the top of the screen, so top minus bottom is positive.
    EXPECT_NEAR(top - bottom, 2 * c.distance * std::tan(c.fov * 0.5f * Mathf::Deg2Rad), 1e-3);
    EXPECT_NEAR(cam->VisibleHeight(), top - bottom, 1e-3);
  }
}

TEST_F(CameraFixture, WorldToScreenAndBackMeetAtEveryDepthAndUnderShake) {
  cam->fieldOfView = 50;
  cam->framing.cameraDistance = 12;
  target->transform().SetPosition({7, 2, 0});
  cam->SnapToTarget();
  for (Vector3 rot : {Vector3{0, 0, 0}, Vector3{2.5f, -1.5f, 3}}) {
    cam->SetLocalRotation(rot);
    for (Vector3 p : {Vector3{7, 2, 0}, Vector3{-3, 5, 0}, Vector3{12, -4, 6}, Vector3{0, 0, 30}}) {
      const Vector3 s = cam->WorldToScreenPoint(p);
      // A screen position alone only gives a line of sight. The plane's z picks the point on it,
      // so each point is taken back at its own depth.
      const Vector3 back = cam->ScreenToWorldPoint({s.x, s.y}, p.z);
      EXPECT_NEAR(back.x, p.x, 1e-3);
      EXPECT_NEAR(back.y, p.y, 1e-3);
      EXPECT_FLOAT_EQ(back.z, p.z);
    }
  }
  // The shake tilts the view: the target leaves its framed spot.
  cam->SetLocalRotation({3, 0, 0});
  // The target sat in the middle row, 360. A tilt of 3 degrees moves it by about 360 / tan(25°) x
  // tan(3°), or 40 pixels, far beyond the 5 asked for.
  EXPECT_GT(std::fabs(cam->WorldToScreenPoint({7, 2, 0}).y - 360), 5);
}

TEST_F(CameraFixture, FartherObjectsScrollSlower) {
  cam->framing.cameraDistance = 10;
  cam->SnapToTarget();
  const Vector3 nearA = cam->WorldToScreenPoint({0, 0, 0}), farA = cam->WorldToScreenPoint({0, 0, 10});
  target->transform().SetPosition({1, 0, 0});
  cam->SnapToTarget();
  const Vector3 nearB = cam->WorldToScreenPoint({0, 0, 0}), farB = cam->WorldToScreenPoint({0, 0, 10});
  // The camera follows the target to the right, so fixed points slide left and old minus new is
  // positive. The two points lie 10 and 20 units deep.
  const float nearMove = nearA.x - nearB.x, farMove = farA.x - farB.x;
  EXPECT_GT(nearMove, 0);
  EXPECT_NEAR(farMove, nearMove / 2, 1e-3);  // twice as deep: half the travel
}

TEST_F(CameraFixture, DampingClosesTheGapOverTimeNotAtOnce) {
  cam->framing.xDamping = 1;
  cam->SnapToTarget();
  target->transform().SetPosition({10, 0, 0});
  // A single frame must leave most of the gap open; the 120 frames after it, two seconds in all,
  // must close it to within a pixel of the centre.
  cam->UpdatePosition(1.0 / 60);
  const float afterOne = cam->WorldToScreenPoint({10, 0, 0}).x;
  EXPECT_GT(afterOne, 700);  // still well right of the centre
  for (int i = 0; i < 120; ++i) cam->UpdatePosition(1.0 / 60);
  EXPECT_NEAR(cam->WorldToScreenPoint({10, 0, 0}).x, 640, 1);
  // The camera's object carries the position for code that reads it.
  EXPECT_NEAR(cam->transform().position().x, cam->position().x, 1e-5);
}

TEST_F(CameraFixture, WithoutATargetTheCameraStaysAtItsObject) {
  cam->SetFollow(nullptr);
  cam->transform().SetPosition({4, 1, 0});
  // With nothing to follow, the update takes the position from the camera's own object, so a point
  // at that spot lands in the centre (640, 360).
  cam->UpdatePosition(0.1);
  EXPECT_NEAR(cam->WorldToScreenPoint({4, 1, 0}).x, 640, 1e-3);
  EXPECT_NEAR(cam->WorldToScreenPoint({4, 1, 0}).y, 360, 1e-3);
}

TEST(SortingLayers, FollowTheDrawingOrderAndUnknownNamesAreDefault) {
  // Only the order between layers is compared, so the index values may change as long as the order
  // stays.
  EXPECT_LT(SortingLayerIndex("Background"), SortingLayerIndex("Default"));
  EXPECT_LT(SortingLayerIndex("Default"), SortingLayerIndex("Player"));
  EXPECT_LT(SortingLayerIndex("Player"), SortingLayerIndex("Player1"));
  EXPECT_LT(SortingLayerIndex("Player8"), SortingLayerIndex("MyPlayer"));
  EXPECT_EQ(SortingLayerIndex("NoSuchLayer"), SortingLayerIndex("Default"));
}

}  // namespace
}  // namespace zv
