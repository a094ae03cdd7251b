// Sorting layers, the follow camera and the debug-draw shapes.
#include <cmath>

#include "platform/Render.h"

namespace zv {

int SortingLayerIndex(std::string_view name) {
  for (size_t i = 0; i < kSortingLayers.size(); ++i)
    if (kSortingLayers[i] == name) return static_cast<int>(i);
  return 1;  // "Default"
}

namespace {

struct Mat3 {
  float m[3][3];
  Vector3 Mul(Vector3 v) const {
    return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
            m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
  }
  Vector3 MulTransposed(Vector3 v) const {
    return {m[0][0] * v.x + m[1][0] * v.y + m[2][0] * v.z, m[0][1] * v.x + m[1][1] * v.y + m[2][1] * v.z,
            m[0][2] * v.x + m[1][2] * v.y + m[2][2] * v.z};
  }
  Mat3 operator*(const Mat3& o) const {
    Mat3 r{};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k) r.m[i][j] += m[i][k] * o.m[k][j];
    return r;
  }
};

// Rotation applied z first, then x, then y (the usual order of game engines).
Mat3 Rotation(Vector3 e) {
  const float x = e.x * Mathf::Deg2Rad, y = e.y * Mathf::Deg2Rad, z = e.z * Mathf::Deg2Rad;
  Mat3 rx{{{1, 0, 0}, {0, std::cos(x), -std::sin(x)}, {0, std::sin(x), std::cos(x)}}};
  Mat3 ry{{{std::cos(y), 0, std::sin(y)}, {0, 1, 0}, {-std::sin(y), 0, std::cos(y)}}};
  Mat3 rz{{{std::cos(z), -std::sin(z), 0}, {std::sin(z), std::cos(z), 0}, {0, 0, 1}}};
  return ry * rx * rz;
}

float Damp(float gap, float damping, double dt) {
  if (damping <= 0 || dt <= 0) return gap;
  // After `damping` seconds about 1 % of the gap is left.
  return gap * static_cast<float>(1.0 - std::exp(-4.6 * dt / damping));
}

}  // namespace

float FollowCamera::VisibleHeight(float planeZ) const {
  float depth = planeZ - position_.z;
  return 2 * depth * std::tan(fieldOfView * 0.5f * Mathf::Deg2Rad);
}

Vector3 FollowCamera::WorldToScreenPoint(Vector3 world) const {
  const Vector3 v = Rotation(localRotation_).MulTransposed(world - position_);
  const float f = screenSize_.y * 0.5f / std::tan(fieldOfView * 0.5f * Mathf::Deg2Rad);
  if (std::fabs(v.z) < 1e-6f) return {screenSize_.x / 2, screenSize_.y / 2, v.z};
  return {screenSize_.x * 0.5f + f * v.x / v.z, screenSize_.y * 0.5f - f * v.y / v.z, v.z};
}

Vector3 FollowCamera::ScreenToWorldPoint(Vector2 screen, float planeZ) const {
  const float f = screenSize_.y * 0.5f / std::tan(fieldOfView * 0.5f * Mathf::Deg2Rad);
  const Vector3 dir = Rotation(localRotation_).Mul({(screen.x - screenSize_.x * 0.5f) / f,
                                                    -(screen.y - screenSize_.y * 0.5f) / f, 1});
  if (std::fabs(dir.z) < 1e-6f) return {position_.x, position_.y, planeZ};
  const float t = (planeZ - position_.z) / dir.z;
  return {position_.x + dir.x * t, position_.y + dir.y * t, planeZ};
}

Vector3 FollowCamera::TargetPoint(bool& has) const {
  GameObject* t = Follow.Get();
  if (!t) t = LookAt.Get();
  has = t != nullptr;
  return t ? t->transform().position() : Vector3{};
}

Vector3 FollowCamera::WantedPosition(Vector3 target) const {
  const float d = framing.cameraDistance;
  const float halfH = d * std::tan(fieldOfView * 0.5f * Mathf::Deg2Rad);
  const float halfW = halfH * (screenSize_.y > 0 ? screenSize_.x / screenSize_.y : 16.f / 9.f);
  return {target.x - (framing.screenX - 0.5f) * 2 * halfW, target.y + (framing.screenY - 0.5f) * 2 * halfH,
          target.z - d};
}

void FollowCamera::UpdatePosition(double dt, bool snap) {
  if (auto* rs = world().GetSystem<RenderService>()) screenSize_ = rs->ScreenSize();
  bool has = false;
  const Vector3 target = TargetPoint(has);
  if (!has) {
    // Without a target the camera stays where its object is, at its distance from the plane.
    const Vector3 p = transform().position();
    position_ = {p.x, p.y, -framing.cameraDistance};
    placed_ = true;
    return;
  }
  const Vector3 want = WantedPosition(target);
  if (snap || !placed_) {
    position_ = want;
  } else {
    position_.x += Damp(want.x - position_.x, framing.xDamping, dt);
    position_.y += Damp(want.y - position_.y, framing.yDamping, dt);
    position_.z += Damp(want.z - position_.z, framing.zDamping, dt);
  }
  placed_ = true;
  transform().SetPosition(position_);
}

void FollowCamera::LateUpdate() { UpdatePosition(world().time().deltaTime); }

FollowCamera* FollowCamera::Main(World& world) {
  for (Component* c : world.Components())
    if (c && !c->IsDestroying())
      if (auto* cam = dynamic_cast<FollowCamera*>(c); cam && cam->isActiveAndEnabled()) return cam;
  return nullptr;
}

void DebugDraw::Polygon(const std::vector<Vector2>& points, Color color) {
  for (size_t i = 0; i < points.size(); ++i) Line(points[i], points[(i + 1) % points.size()], color);
}

void DebugDraw::Circle(Vector2 center, float radius, Color color, int segments) {
  segments = std::max(segments, 3);
  Vector2 prev{center.x + radius, center.y};
  for (int i = 1; i <= segments; ++i) {
    float a = 2 * Mathf::PI * static_cast<float>(i) / static_cast<float>(segments);
    Vector2 p{center.x + radius * std::cos(a), center.y + radius * std::sin(a)};
    Line(prev, p, color);
    prev = p;
  }
}

void DebugDraw::Box(Vector2 center, Vector2 size, float degrees, Color color) {
  const float c = std::cos(degrees * Mathf::Deg2Rad), s = std::sin(degrees * Mathf::Deg2Rad);
  std::vector<Vector2> pts;
  for (auto [x, y] : {std::pair{-1.f, -1.f}, {1.f, -1.f}, {1.f, 1.f}, {-1.f, 1.f}}) {
    const float lx = x * size.x / 2, ly = y * size.y / 2;
    pts.push_back({center.x + lx * c - ly * s, center.y + lx * s + ly * c});
  }
  Polygon(pts, color);
}

}  // namespace zv
