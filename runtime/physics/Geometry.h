#pragma once
// Plain 2D geometry for the colliders: splitting outlines into the small convex pieces Box2D takes.
#include <vector>

#include "platform/Math.h"

namespace zv::physics_geometry {

// Largest number of corners of one convex piece (Box2D's polygon limit).
inline constexpr size_t kMaxPieceVertices = 8;

// Twice the signed area: positive for counter-clockwise outlines.
float SignedArea2(const std::vector<Vector2>& path);
// Convex and winding once around (either direction); collinear corners are allowed.
bool IsConvex(const std::vector<Vector2>& path);
// Drops repeated consecutive points, a closing copy of the first point and collinear corners.
std::vector<Vector2> Cleaned(const std::vector<Vector2>& path);
// Splits a simple outline (convex or concave) into convex pieces of at most kMaxPieceVertices
// corners that together cover it. A self-crossing outline yields what could be cut before the
// crossing; fewer than three usable points yield nothing.
std::vector<std::vector<Vector2>> Decompose(const std::vector<Vector2>& path);
// True when Box2D can build a polygon from these points: three or more corners that stay apart
// after welding near points, enclosing a non-vanishing area.
bool UsablePolygon(const std::vector<Vector2>& points);

}  // namespace zv::physics_geometry
