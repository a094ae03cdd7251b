// The level art's helpers: outlines traced from meshes and rounded positions.
#include <gtest/gtest.h>

#include "platform/Physics.h"
#include "tests/testkit/TestWorld.h"
#include "world/ColliderCreator.h"
#include "world/VectorSnap.h"

namespace zv {
namespace {

// The corners run counter-clockwise from the lower left. Paths are compared point by point, so a
// trace must match in its starting corner and direction too, not just in its shape.
std::vector<Vector2> Square(float lo, float hi) { return {{lo, lo}, {hi, lo}, {hi, hi}, {lo, hi}}; }

// Edge 0-2 belongs to both triangles and so lies inside the quad; the four sides belong to one
// triangle each and make up the path.
TEST(ColliderCreator, TracesTheOutlineOfAQuadAndDropsTheSharedDiagonal) {
  Mesh quad;
  for (Vector2 v : Square(0, 1)) quad.vertices.push_back(v);
  quad.triangles = {0, 1, 2, 0, 2, 3};
  auto paths = ColliderCreator::TraceOutline(quad);
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths[0], Square(0, 1));
}

TEST(ColliderCreator, AMeshWithAHoleGivesAnOuterAndAnInnerPath) {
  // A square ring: outer corners 0..3, inner corners 4..7, two triangles per side.
  Mesh ring;
  for (Vector2 v : Square(0, 4)) ring.vertices.push_back(v);
  for (Vector2 v : Square(1, 3)) ring.vertices.push_back(v);
  // A side is a quad between outer corners o, on and inner corners in, inn, cut into two
  // triangles. The % 4 closes the ring: for i = 3 they are 3, 0, 7 and 4.
  for (int i = 0; i < 4; ++i) {
    const int o = i, on = (i + 1) % 4, in = 4 + i, inn = 4 + (i + 1) % 4;
    ring.triangles.insert(ring.triangles.end(), {o, on, inn, o, inn, in});
  }
  auto paths = ColliderCreator::TraceOutline(ring);
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths[0], Square(0, 4));
  // The hole runs the other way round.
  EXPECT_EQ(paths[1], (std::vector<Vector2>{{1, 1}, {1, 3}, {3, 3}, {3, 1}}));

  // Broken indices name no vertex and are skipped rather than read.
  ring.triangles.insert(ring.triangles.end(), {0, 99, -1});
  EXPECT_EQ(ColliderCreator::TraceOutline(ring).size(), 2u);
}

TEST(ColliderCreator, GivesAMeshObjectAPolygonColliderUnlessItHasOne) {
  test::TestWorld tw;
  Mesh quad;
  for (Vector2 v : Square(0, 2)) quad.vertices.push_back(v);
  quad.triangles = {0, 1, 2, 0, 2, 3};
  GameObject* art = tw->CreateObject("Rock");
  art->AddComponent<MeshFilter>()->mesh = quad;
  art->AddComponent<ColliderCreator>();
  GameObject* shaped = tw->CreateObject("Shaped");
  shaped->AddComponent<MeshFilter>()->mesh = quad;
  shaped->AddComponent<PolygonCollider2D>()->SetPoints({{0, 0}, {1, 0}, {0, 1}});
  shaped->AddComponent<ColliderCreator>();
  // Both creators get their turn in this frame, so the colliders are looked at only after it.
  tw.StepFrames(1);
  auto* made = art->GetComponent<PolygonCollider2D>();
  ASSERT_NE(made, nullptr);
  ASSERT_EQ(made->pathCount(), 1u);
  EXPECT_EQ(made->GetPath(0), Square(0, 2));
  EXPECT_EQ(shaped->GetComponents<PolygonCollider2D>().size(), 1u);
  // The hand-made shape has three points where the mesh would give four, so a replaced collider
  // would show.
  EXPECT_EQ(shaped->GetComponent<PolygonCollider2D>()->points().size(), 3u) << "a hand-made collider is kept";
}

TEST(VectorSnap, RoundsToTheFactorWithHalvesToEven) {
  struct Case {
    Vector3 in;
    float factor;
    Vector3 out;
  };
  // Halves of the factor go to the even multiple: 0.75 / 0.5 = 1.5 rounds to 2 and gives 1, while
  // 0.25 / 0.5 = 0.5 rounds to 0. The depth comes out as -1 whatever went in, and a factor of 0 or
  // less gives the zero vector.
  for (const Case& c : {Case{{0.5f, 1.5f, 7}, 1, {0, 2, -1}}, Case{{2.5f, -2.5f, 0}, 1, {2, -2, -1}},
                        Case{{0.75f, 0.25f, 0}, 0.5f, {1, 0, -1}}, Case{{1.3f, 1.2f, 0}, 0.5f, {1.5f, 1, -1}},
                        Case{{3, 3, 3}, 0, {0, 0, 0}}, Case{{3, 3, 3}, -1, {0, 0, 0}}}) {
    const Vector3 got = VectorSnap::SnapPosition(c.in, c.factor);
    EXPECT_FLOAT_EQ(got.x, c.out.x) << c.in.x << " by " << c.factor;
    EXPECT_FLOAT_EQ(got.y, c.out.y) << c.in.y << " by " << c.factor;
    EXPECT_FLOAT_EQ(got.z, c.out.z);
  }
}

TEST(VectorSnap, ComparesPointsRoundedToDigitsIgnoringDepth) {
  EXPECT_TRUE(VectorSnap::CompareVectors({1.234f, 5.001f, 0}, {1.231f, 4.999f, 9}, 2));
  EXPECT_FALSE(VectorSnap::CompareVectors({1.234f, 5, 0}, {1.246f, 5, 0}, 2));
  EXPECT_TRUE(VectorSnap::CompareVectors({0.4f, 2.6f, 0}, {0.2f, 3.4f, 0}, 0));
}

}  // namespace
}  // namespace zv
