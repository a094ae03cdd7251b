/*
 * Cuts collider outlines into convex pieces small enough for Box2D and tests whether a finished
 * piece can be built. Decompose cleans the outline and turns it counter-clockwise, then either
 * fans a convex one or clips ears off a concave one and merges the triangles again. UsablePolygon
 * works apart from that: it imitates Box2D's welding of near points and then measures the hull.
 * The functions keep no state between calls.
 */
#include "runtime/physics/Geometry.h"

#include <algorithm>
#include <cmath>

namespace zv::physics_geometry {
namespace {

// Twice the signed area of the triangle o, a, b, positive when b lies left of the line from o to
// a: (0,0), (2,0), (0,3) gives 6.
float Cross(Vector2 o, Vector2 a, Vector2 b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

// A corner is straight when the turn is too small to matter next to the lengths involved.
bool Straight(Vector2 prev, Vector2 cur, Vector2 next) {
  Vector2 d1 = cur - prev, d2 = next - cur;
  // The cross product is both lengths times the sine of the turn, so the limit is an angle of
  // about 1e-6 radians at any size. A side of zero length counts as straight, and so does a full
  // reversal.
  return std::fabs(Cross(prev, cur, next)) <= 1e-6f * d1.Magnitude() * d2.Magnitude();
}

bool InTriangle(Vector2 p, Vector2 a, Vector2 b, Vector2 c) {
  // Expects a, b, c counter-clockwise; points on an edge count as inside.
  return Cross(a, b, p) >= 0 && Cross(b, c, p) >= 0 && Cross(c, a, p) >= 0;
}

// Counter-clockwise convex hull (monotone chain), collinear points dropped.
std::vector<Vector2> Hull(std::vector<Vector2> pts) {
  std::sort(pts.begin(), pts.end(), [](Vector2 a, Vector2 b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
  if (pts.size() < 3) return pts;
  std::vector<Vector2> h(2 * pts.size());
  size_t k = 0;
  for (size_t i = 0; i < pts.size(); ++i) {
    while (k >= 2 && Cross(h[k - 2], h[k - 1], pts[i]) <= 0) --k;
    h[k++] = pts[i];
  }
  // The way back builds the upper chain; t keeps its pops from eating into the finished lower
  // chain.
  for (size_t i = pts.size() - 1, t = k + 1; i > 0; --i) {
    while (k >= t && Cross(h[k - 2], h[k - 1], pts[i - 1]) <= 0) --k;
    h[k++] = pts[i - 1];
  }
  // The last point pushed is the starting point again.
  h.resize(k - 1);
  return h;
}

// Joins two counter-clockwise pieces along a shared edge when the result stays convex and small.
bool TryMerge(const std::vector<Vector2>& a, const std::vector<Vector2>& b, std::vector<Vector2>& out) {
  // The two shared corners are counted once: two triangles give 3 + 3 - 2 = 4.
  if (a.size() + b.size() - 2 > kMaxPieceVertices) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    Vector2 p = a[i], q = a[(i + 1) % a.size()];
    for (size_t j = 0; j < b.size(); ++j) {
      // Both pieces run counter-clockwise, so the shared edge is p to q in one and q to p in the
      // other.
      if (!(b[j] == q && b[(j + 1) % b.size()] == p)) continue;
      out.clear();
      for (size_t k = 0; k < a.size(); ++k) out.push_back(a[(i + 1 + k) % a.size()]);  // q ... p
      for (size_t k = 2; k < b.size(); ++k) out.push_back(b[(j + k) % b.size()]);
      return IsConvex(out);
    }
  }
  return false;
}

}  // namespace

float SignedArea2(const std::vector<Vector2>& path) {
  float a = 0;
  for (size_t i = 0, n = path.size(); i < n; ++i) {
    Vector2 p = path[i], q = path[(i + 1) % n];
    a += p.x * q.y - q.x * p.y;
  }
  return a;
}

bool IsConvex(const std::vector<Vector2>& path) {
  size_t n = path.size();
  if (n < 3) return false;
  int sign = 0;
  double turning = 0;
  for (size_t i = 0; i < n; ++i) {
    Vector2 a = path[i], b = path[(i + 1) % n], c = path[(i + 2) % n];
    Vector2 d1 = b - a, d2 = c - b;
    if (Straight(a, b, c)) {
      if (Vector2::Dot(d1, d2) < 0) return false;  // a spike doubling back
      continue;
    }
    float cr = d1.x * d2.y - d1.y * d2.x;
    int s = cr > 0 ? 1 : -1;
    if (sign != 0 && s != sign) return false;
    sign = s;
    turning += std::atan2(cr, Vector2::Dot(d1, d2));
  }
  // One loop turns by 2 pi in total. A five-pointed star also turns the same way at each corner,
  // but adds up to 4 pi and is refused here.
  return sign != 0 && std::fabs(std::fabs(turning) - 2 * 3.14159265358979) < 1e-3;
}

std::vector<Vector2> Cleaned(const std::vector<Vector2>& path) {
  std::vector<Vector2> p;
  for (Vector2 v : path)
    if (p.empty() || (v - p.back()).Magnitude() > 1e-6f) p.push_back(v);
  while (p.size() > 1 && (p.front() - p.back()).Magnitude() <= 1e-6f) p.pop_back();
  bool changed = true;
  while (changed && p.size() >= 3) {
    changed = false;
    for (size_t i = 0; i < p.size() && p.size() >= 3; ++i) {
      size_t n = p.size();
      if (Straight(p[(i + n - 1) % n], p[i], p[(i + 1) % n])) {
        p.erase(p.begin() + static_cast<std::ptrdiff_t>(i));
        changed = true;
        // Removing a corner changes the turn at its neighbours, so the scan starts over.
        break;
      }
    }
  }
  return p;
}

std::vector<std::vector<Vector2>> Decompose(const std::vector<Vector2>& path) {
  std::vector<Vector2> p = Cleaned(path);
  std::vector<std::vector<Vector2>> pieces;
  if (p.size() < 3) return pieces;
  float area = SignedArea2(p);
  if (std::fabs(area) < 1e-9f) return pieces;
  if (area < 0) std::reverse(p.begin(), p.end());

  if (IsConvex(p)) {
    if (p.size() <= kMaxPieceVertices) return {p};
    // A fan of consecutive corners keeps every piece convex.
    for (size_t start = 1; start + 1 < p.size();) {
      // Ten corners give 0,1..7 and then 0,7,8,9: each next piece starts at the last corner of the
      // one before, so no gap is left.
      size_t end = std::min(start + kMaxPieceVertices - 2, p.size() - 1);
      std::vector<Vector2> piece{p[0]};
      for (size_t i = start; i <= end; ++i) piece.push_back(p[i]);
      pieces.push_back(std::move(piece));
      start = end;
    }
    return pieces;
  }

  // Ear clipping, then merging neighbours back into larger convex pieces.
  std::vector<size_t> idx(p.size());
  for (size_t i = 0; i < idx.size(); ++i) idx[i] = i;
  while (idx.size() >= 3) {
    size_t m = idx.size();
    bool clipped = false;
    for (size_t i = 0; i < m; ++i) {
      size_t a = idx[(i + m - 1) % m], b = idx[i], c = idx[(i + 1) % m];
      // A reflex or flat corner is no ear.
      if (Cross(p[a], p[b], p[c]) <= 0) continue;
      bool blocked = false;
      for (size_t j : idx) {
        // Corners lying exactly on a tip of the ear merely touch it and do not block it.
        if (j == a || j == b || j == c || p[j] == p[a] || p[j] == p[b] || p[j] == p[c]) continue;
        if (InTriangle(p[j], p[a], p[b], p[c])) { blocked = true; break; }
      }
      if (blocked) continue;
      pieces.push_back({p[a], p[b], p[c]});
      idx.erase(idx.begin() + static_cast<std::ptrdiff_t>(i));
      clipped = true;
      break;
    }
    if (!clipped) break;  // self-crossing outline: keep what could be cut
  }

  // Each merge shifts the list and may open new ones, so the search begins again until a full pass
  // joins nothing.
  for (bool merged = true; merged;) {
    merged = false;
    std::vector<Vector2> joined;
    for (size_t i = 0; i < pieces.size() && !merged; ++i)
      for (size_t j = i + 1; j < pieces.size() && !merged; ++j)
        if (TryMerge(pieces[i], pieces[j], joined)) {
          pieces[i] = joined;
          pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(j));
          merged = true;
        }
  }
  return pieces;
}

bool UsablePolygon(const std::vector<Vector2>& points) {
  if (points.size() < 3 || points.size() > kMaxPieceVertices) return false;
  // Box2D welds points closer than half its linear slop (0.005).
  const float weld = 0.5f * 0.005f;
  std::vector<Vector2> kept;
  for (Vector2 v : points) {
    if (!std::isfinite(v.x) || !std::isfinite(v.y)) return false;
    bool near = false;
    // Compared with all kept points, not just the previous one, as Box2D's welding does.
    for (Vector2 k : kept) near = near || (v - k).Magnitude() < weld;
    if (!near) kept.push_back(v);
  }
  if (kept.size() < 3) return false;
  std::vector<Vector2> h = Hull(kept);
  return h.size() >= 3 && SignedArea2(h) * 0.5f > 1e-6f;
}

}  // namespace zv::physics_geometry
