#pragma once
// A triangle mesh on a scene object (level art drawn as a mesh), in the object's local space.
#include <vector>

#include "platform/GameObject.h"
#include "platform/Math.h"

namespace zv {

struct Mesh {
  std::vector<Vector3> vertices;
  std::vector<int> triangles;  // three vertex indices per triangle
};

class MeshFilter : public Component {
 public:
  Mesh mesh;
};

}  // namespace zv
