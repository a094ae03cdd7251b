// Splitting collider outlines into the convex pieces Box2D can take.
#include <gtest/gtest.h>

#include <cmath>

#include "runtime/physics/Geometry.h"

namespace zv {
namespace {

using physics_geometry::Decompose;
using physics_geometry::IsConvex;
using physics_geometry::SignedArea2;
using physics_geometry::UsablePolygon;

// Corners run counter-clockwise from (r, 0), without repeating the first one at the end.
std::vector<Vector2> Ngon(int n, float r) {
  std::vector<Vector2> p;
  for (int i = 0; i < n; ++i)
    p.push_back({r * std::cos(2 * Mathf::PI * i / n), r * std::sin(2 * Mathf::PI * i / n)});
  return p;
}

struct Outline {
  const char* name;
  std::vector<Vector2> path;
  size_t maxPieces;  // an upper bound that shows the pieces were merged back, not left as triangles
};

TEST(PhysicsGeometry, PiecesAreConvexSmallAndCoverTheOutline) {
  // The bounds follow from the shapes. An L splits into two rectangles. With Box2D's usual limit
  // of eight corners, a piece holds at most six triangles, so the 18 triangles of a 20-gon need
  // three pieces.
  std::vector<Outline> cases = {
      {"square", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 1},
      {"clockwise square", {{0, 0}, {0, 1}, {1, 1}, {1, 0}}, 1},
      {"20-gon", Ngon(20, 2), 3},
      {"L shape", {{0, 0}, {3, 0}, {3, 1}, {1, 1}, {1, 3}, {0, 3}}, 2},
      {"U shape", {{0, 0}, {3, 0}, {3, 3}, {2, 3}, {2, 1}, {1, 1}, {1, 3}, {0, 3}}, 3},
      {"comb with collinear points and a closing copy",
       {{0, 0}, {2, 0}, {4, 0}, {4, 1}, {3, 1}, {3, 0.5f}, {2, 0.5f}, {2, 1}, {1, 1}, {1, 0.5f}, {0, 0.5f}, {0, 0}},
       6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto pieces = Decompose(c.path);
    ASSERT_FALSE(pieces.empty());
    EXPECT_LE(pieces.size(), c.maxPieces);
    float area = 0;
    for (const auto& p : pieces) {
      EXPECT_TRUE(IsConvex(p));
      EXPECT_LE(p.size(), physics_geometry::kMaxPieceVertices);
      EXPECT_TRUE(UsablePolygon(p));
      EXPECT_GT(SignedArea2(p), 0) << "pieces wind counter-clockwise";
      area += SignedArea2(p);
    }
    // Gaps would lower the sum and overlaps raise it: the L must give 3 + 2 against its full 5,
    // both in the same measure. The absolute value is for the clockwise square, whose own area is
    // negative.
    EXPECT_NEAR(area, std::fabs(SignedArea2(c.path)), 1e-3f) << "pieces cover the outline exactly once";
  }
}

TEST(PhysicsGeometry, DegenerateOutlinesGiveNothing) {
  EXPECT_TRUE(Decompose({}).empty());
  // Two points are too few for any area.
  EXPECT_TRUE(Decompose({{0, 0}, {1, 1}}).empty());
  EXPECT_TRUE(Decompose({{0, 0}, {1, 0}, {2, 0}, {3, 0}}).empty());  // all on a line
  EXPECT_TRUE(Decompose({{1, 1}, {1, 1}, {1, 1}, {1, 1}}).empty());
}

TEST(PhysicsGeometry, UsablePolygonRejectsWhatBox2DWouldWeldAway) {
  EXPECT_TRUE(UsablePolygon({{0, 0}, {0.1f, 0}, {0, 0.1f}}));
  EXPECT_FALSE(UsablePolygon({{0, 0}, {0.001f, 0}, {0, 0.001f}}));  // corners welded together
  EXPECT_FALSE(UsablePolygon({{0, 0}, {5, 0}, {10, 0.0000001f}}));    // no area
  // Comparisons with NaN come out false, so a test that only looks for values that are too small
  // would let this corner through.
  EXPECT_FALSE(UsablePolygon({{0, 0}, {1, 0}, {NAN, 1}}));
  EXPECT_FALSE(UsablePolygon(Ngon(9, 1)));  // more corners than Box2D takes
}

}  // namespace
}  // namespace zv
