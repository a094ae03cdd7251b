#pragma once
// Gives an object drawn as a mesh a polygon collider along the mesh's outline (with a path per
// hole), so level art needs no hand-made collider.
#include <vector>

#include "platform/GameObject.h"
#include "platform/Math.h"
#include "world/MeshFilter.h"

namespace zv {

class ColliderCreator : public Component {
 public:
  void Start() override;
  // The closed outlines of a mesh: edges used by one triangle only, followed from vertex 0, then
  // from the vertex after the highest one visited so far, while that vertex starts an edge.
  static std::vector<std::vector<Vector2>> TraceOutline(const Mesh& mesh);
};

}  // namespace zv
