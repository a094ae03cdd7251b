/*
 * Turns a mesh into collider paths. Start passes the object's mesh to TraceOutline and hands each
 * returned path to a new polygon collider. The tracing counts the uses of each edge, links those
 * used once from vertex to vertex, and walks the links.
 */
#include "world/ColliderCreator.h"

#include <algorithm>
#include <map>
#include <string>
#include <unordered_map>

#include "platform/Physics.h"

namespace zv {

std::vector<std::vector<Vector2>> ColliderCreator::TraceOutline(const Mesh& mesh) {
  struct Edge {
    int from, to;
  };
  const int count = static_cast<int>(mesh.vertices.size());
  std::map<std::string, std::pair<Edge, int>> edges;  // "a:b" (smaller first) -> edge, uses
  std::vector<std::string> order;                     // first sight of each key, in triangle order
  for (size_t t = 0; t + 2 < mesh.triangles.size(); t += 3) {
    for (int k = 0; k < 3; ++k) {
      const int a = mesh.triangles[t + size_t(k)], b = mesh.triangles[t + size_t((k + 1) % 3)];
      if (a < 0 || b < 0 || a >= count || b >= count) continue;  // a broken index names no vertex
      // Two triangles sharing an edge usually name it in opposite directions; 2 to 5 and 5 to 2
      // must both give "2:5".
      const std::string key = std::to_string(std::min(a, b)) + ":" + std::to_string(std::max(a, b));
      auto [it, fresh] = edges.try_emplace(key, Edge{a, b}, 0);
      if (fresh) order.push_back(key);
      ++it->second.second;
    }
  }
  std::unordered_map<int, int> next;
  for (const std::string& key : order) {
    const auto& [edge, uses] = edges[key];
    // For triangles 0 1 2 and 0 2 3, edge 0:2 is used twice and drops out, leaving 0, 1, 2, 3 and
    // back to 0.
    if (uses == 1) next.try_emplace(edge.from, edge.to);
  }

  std::vector<std::vector<Vector2>> paths;
  int start = 0, highest = -1;
  while (next.count(start)) {
    std::vector<Vector2> path;
    int v = start;
    // A broken outline (one that never comes back) ends after every vertex has been seen once.
    for (int steps = 0; steps <= count; ++steps) {
      path.push_back(mesh.vertices[size_t(v)].XY());
      highest = std::max(highest, v);
      auto it = next.find(v);
      if (it == next.end()) break;
      v = it->second;
      if (v == start) break;
    }
    paths.push_back(std::move(path));
    start = highest + 1;
  }
  return paths;
}

void ColliderCreator::Start() {
  auto* filter = GetComponent<MeshFilter>();
  // An existing polygon collider is kept as it is.
  if (!filter || GetComponent<PolygonCollider2D>()) return;
  auto paths = TraceOutline(filter->mesh);
  auto* poly = gameObject().AddComponent<PolygonCollider2D>();
  poly->SetPathCount(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) poly->SetPath(i, std::move(paths[i]));
}

}  // namespace zv
