#pragma once
// 2D physics: bodies, colliders, layers, contacts and queries, in world units.
//
// Each world has one physics world, stepped at the fixed step after FixedUpdate. Contacts are
// collected during the step and delivered afterwards to every component of the objects involved
// (the collider's object and its body's object; switched-off components too, so they can switch
// themselves on), so a trigger or collision callback may create, move, switch off or destroy
// anything.
//
//   auto* rb = obj->AddComponent<Rigidbody2D>();
//   obj->AddComponent<BoxCollider2D>()->SetSize({1, 0.5f});
//   RaycastHit2D hit = Physics2D::Of(world).Raycast(from, {0, -1}, 10, groundMask);
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/GameObject.h"
#include "platform/Math.h"

namespace zv {

class World;
class Rigidbody2D;
class Collider2D;

namespace physics_detail {
struct BodyRecord;
struct ColliderRecord;
}  // namespace physics_detail

inline constexpr int kPhysicsLayerCount = 16;

// A set of physics layers, one bit per layer.
struct LayerMask {
  uint32_t value = 0;
  constexpr LayerMask() = default;
  constexpr LayerMask(uint32_t bits) : value(bits) {}  // NOLINT: masks are written as plain bits
  static constexpr LayerMask Everything() { return LayerMask((1u << kPhysicsLayerCount) - 1); }
  static constexpr LayerMask Only(int layer) {
    return layer >= 0 && layer < kPhysicsLayerCount ? LayerMask(1u << layer) : LayerMask();
  }
  constexpr bool Contains(int layer) const {
    return layer >= 0 && layer < kPhysicsLayerCount && ((value >> layer) & 1u) != 0;
  }
  constexpr LayerMask operator|(LayerMask o) const { return LayerMask(value | o.value); }
  constexpr LayerMask operator&(LayerMask o) const { return LayerMask(value & o.value); }
  constexpr LayerMask operator~() const { return LayerMask(~value & Everything().value); }
  constexpr bool operator==(const LayerMask&) const = default;
};

enum class RigidbodyType2D { Dynamic, Kinematic, Static };
enum class ForceMode2D { Force, Impulse };

// What a trigger or collision callback is told, from the receiving side. The pointers are valid
// for the duration of the callback; in an exit caused by the other collider's destruction they
// are null, and tag() / rootTag() still tell what the other was.
struct Contact2D {
  Collider2D* collider = nullptr;     // the other collider
  GameObject* gameObject = nullptr;   // the other collider's object
  GameObject* rootObject = nullptr;   // the root of the other collider's object
  Rigidbody2D* rigidbody = nullptr;   // the body the other collider is attached to, if any
  bool isTrigger = false;             // the other collider is a trigger
  Collider2D* ownCollider = nullptr;  // the collider on the receiving side
  // Solid contacts report where and how they touch; triggers and exits have no point.
  bool hasPoint = false;
  Vector2 point;             // world position of the contact
  Vector2 normal;            // unit normal pointing from the other collider toward the own one
  Vector2 relativeVelocity;  // velocity of the other relative to the own, at the contact

  const std::string& tag() const { return tag_ ? *tag_ : Empty(); }
  const std::string& rootTag() const { return rootTag_ ? *rootTag_ : Empty(); }
  bool CompareTag(std::string_view t) const { return tag() == t; }
  bool CompareRootTag(std::string_view t) const { return rootTag() == t; }

 private:
  friend class PhysicsSystem;
  static const std::string& Empty() {
    static const std::string empty;
    return empty;
  }
  const std::string* tag_ = nullptr;
  const std::string* rootTag_ = nullptr;
};

// A physics body. Colliders on its object and on its descendants (up to the next body) move with it;
// while the component is switched off, those colliders take no part either. A dynamic body drives
// its object's transform; setting the transform moves (teleports) the body, and a body under a
// moving parent moves with the parent. At least one body of a contact must be dynamic.
class Rigidbody2D : public Component {
 public:
  Rigidbody2D() = default;
  ~Rigidbody2D() override;

  RigidbodyType2D bodyType() const { return bodyType_; }
  // Switching keeps the velocity of dynamic and kinematic bodies; a static body stands still.
  void SetBodyType(RigidbodyType2D type);
  bool isKinematic() const { return bodyType_ == RigidbodyType2D::Kinematic; }

  Vector2 velocity() const;
  void SetVelocity(Vector2 v);
  float angularVelocity() const;  // degrees per second
  void SetAngularVelocity(float degreesPerSecond);
  float gravityScale() const { return gravityScale_; }
  void SetGravityScale(float scale);
  float mass() const { return mass_; }
  void SetMass(float mass);
  float drag() const { return drag_; }
  void SetDrag(float drag);
  float angularDrag() const { return angularDrag_; }
  void SetAngularDrag(float drag);
  bool freezeRotation() const { return freezeRotation_; }
  void SetFreezeRotation(bool freeze);
  // A body that is not simulated keeps its state but takes part in nothing.
  bool simulated() const { return simulated_; }
  void SetSimulated(bool on);

  // The body's world position and rotation (degrees) as of the last physics step or teleport.
  Vector2 position() const;
  float rotation() const;
  bool IsSleeping() const;
  void WakeUp();
  void AddForce(Vector2 force, ForceMode2D mode = ForceMode2D::Force);

  void OnEnable() final;
  void OnDisable() final;
  void OnDestroy() final;

 private:
  friend class PhysicsSystem;
  physics_detail::BodyRecord* record_ = nullptr;
  RigidbodyType2D bodyType_ = RigidbodyType2D::Dynamic;
  Vector2 velocity_;           // kept while the body is not in the physics world
  float angularVelocity_ = 0;  // degrees per second, likewise
  float gravityScale_ = 1;
  float mass_ = 1;
  float drag_ = 0;
  float angularDrag_ = 0.05f;
  bool freezeRotation_ = false;
  bool simulated_ = true;
};

enum class ColliderKind2D { Box, Circle, Polygon };

// A collider attaches to the nearest body on its object or an ancestor; without one it is static.
// Its layer is its object's layer, also when that changes at run time. Switching a collider off
// (or its object, or destroying it) ends its contacts.
class Collider2D : public Component {
 public:
  ~Collider2D() override;
  ColliderKind2D kind() const { return kind_; }

  bool isTrigger() const { return isTrigger_; }
  void SetIsTrigger(bool trigger);
  Vector2 offset() const { return offset_; }
  void SetOffset(Vector2 offset);
  float friction() const { return friction_; }
  void SetFriction(float friction);
  float bounciness() const { return bounciness_; }
  void SetBounciness(float bounciness);
  float density() const { return density_; }
  void SetDensity(float density);

  // The body this collider moves with, or null for a static collider.
  Rigidbody2D* attachedRigidbody() const;
  // True while the collider is in the physics world (enabled, active, with a usable shape).
  bool IsSimulated() const;

  void OnEnable() final;
  void OnDisable() final;
  void OnDestroy() final;

 protected:
  explicit Collider2D(ColliderKind2D kind) : kind_(kind) {}
  void ShapeChanged();

 private:
  friend class PhysicsSystem;
  physics_detail::ColliderRecord* record_ = nullptr;
  ColliderKind2D kind_;
  Vector2 offset_;
  float friction_ = 0.4f;
  float bounciness_ = 0;
  float density_ = 1;
  bool isTrigger_ = false;
};

class BoxCollider2D : public Collider2D {
 public:
  BoxCollider2D() : Collider2D(ColliderKind2D::Box) {}
  Vector2 size() const { return size_; }
  void SetSize(Vector2 size);

 private:
  Vector2 size_{1, 1};
};

class CircleCollider2D : public Collider2D {
 public:
  CircleCollider2D() : Collider2D(ColliderKind2D::Circle) {}
  float radius() const { return radius_; }
  void SetRadius(float radius);

 private:
  float radius_ = 0.5f;
};

// A polygon of one or more closed paths (outlines); concave paths are fine.
class PolygonCollider2D : public Collider2D {
 public:
  PolygonCollider2D() : Collider2D(ColliderKind2D::Polygon) {}
  size_t pathCount() const { return paths_.size(); }
  void SetPathCount(size_t count);
  const std::vector<Vector2>& GetPath(size_t index) const;
  void SetPath(size_t index, std::vector<Vector2> points);
  // Path 0, for a single-path polygon.
  const std::vector<Vector2>& points() const { return GetPath(0); }
  void SetPoints(std::vector<Vector2> points);

 private:
  std::vector<std::vector<Vector2>> paths_;
};

struct RaycastHit2D {
  Collider2D* collider = nullptr;
  Vector2 point;      // where the ray or circle touches the collider
  Vector2 normal;     // surface normal at the point
  Vector2 centroid;   // circle casts: the circle's centre when it touches; rays: the point
  float distance = 0;
  float fraction = 0;  // distance / cast length

  explicit operator bool() const { return collider != nullptr; }
  GameObject* gameObject() const { return collider ? &collider->gameObject() : nullptr; }
  Transform* transform() const { return collider ? &collider->transform() : nullptr; }
  Rigidbody2D* rigidbody() const { return collider ? collider->attachedRigidbody() : nullptr; }
};

// One collider's outline in world coordinates, for the developer overlay.
struct ColliderOutline2D {
  const Collider2D* collider = nullptr;
  bool isCircle = false;
  std::vector<std::vector<Vector2>> paths;  // closed loops (boxes and polygons)
  Vector2 center;                           // circles
  float radius = 0;
  bool isTrigger = false;
  bool sleeping = false;
  RigidbodyType2D bodyType = RigidbodyType2D::Static;
  int layer = 0;
};

// The physics of one world: settings, layers, the collision matrix and the queries. Queries see
// every collider where its transform is now, include triggers unless queriesHitTriggers is off,
// and report a collider that contains the start of a cast at distance 0 unless
// queriesStartInColliders is off.
class Physics2D {
 public:
  static constexpr float kMaxCastDistance = 100000.f;
  static constexpr int kIgnoreRaycastLayer = 2;
  static constexpr LayerMask DefaultRaycastLayers() { return ~LayerMask::Only(kIgnoreRaycastLayer); }
  static constexpr LayerMask AllLayers() { return LayerMask::Everything(); }

  // The world's physics, set up on first use.
  static Physics2D& Of(World& world);
  virtual ~Physics2D() = default;

  virtual Vector2 gravity() const = 0;
  virtual void SetGravity(Vector2 gravity) = 0;
  virtual bool queriesHitTriggers() const = 0;
  virtual void SetQueriesHitTriggers(bool on) = 0;
  virtual bool queriesStartInColliders() const = 0;
  virtual void SetQueriesStartInColliders(bool on) = 0;

  // Layers 0..15; 0 is "Default". Names are the scene's own; -1 for a name no layer has.
  virtual void SetLayerName(int layer, std::string name) = 0;
  virtual const std::string& LayerToName(int layer) const = 0;
  virtual int NameToLayer(std::string_view name) const = 0;
  LayerMask GetMask(std::initializer_list<std::string_view> names) const {
    LayerMask m;
    for (auto n : names) m = m | LayerMask::Only(NameToLayer(n));
    return m;
  }
  // The collision matrix; triggers obey it too.
  virtual void IgnoreLayerCollision(int layerA, int layerB, bool ignore = true) = 0;
  virtual bool GetIgnoreLayerCollision(int layerA, int layerB) const = 0;
  virtual LayerMask GetLayerCollisionMask(int layer) const = 0;

  // First hit along the ray, or an empty hit.
  virtual RaycastHit2D Raycast(Vector2 origin, Vector2 direction, float distance = kMaxCastDistance,
                               LayerMask mask = DefaultRaycastLayers()) = 0;
  // Every hit, nearest first.
  virtual std::vector<RaycastHit2D> RaycastAll(Vector2 origin, Vector2 direction,
                                               float distance = kMaxCastDistance,
                                               LayerMask mask = DefaultRaycastLayers()) = 0;
  // A circle swept along the direction; colliders it overlaps at the start are hit at distance 0.
  virtual RaycastHit2D CircleCast(Vector2 origin, float radius, Vector2 direction,
                                  float distance = kMaxCastDistance,
                                  LayerMask mask = DefaultRaycastLayers()) = 0;
  virtual std::vector<RaycastHit2D> CircleCastAll(Vector2 origin, float radius, Vector2 direction,
                                                  float distance = kMaxCastDistance,
                                                  LayerMask mask = DefaultRaycastLayers()) = 0;
  virtual Collider2D* OverlapCircle(Vector2 point, float radius,
                                    LayerMask mask = DefaultRaycastLayers()) = 0;
  virtual std::vector<Collider2D*> OverlapCircleAll(Vector2 point, float radius,
                                                    LayerMask mask = DefaultRaycastLayers()) = 0;
  virtual Collider2D* OverlapPoint(Vector2 point, LayerMask mask = DefaultRaycastLayers()) = 0;
  virtual std::vector<Collider2D*> OverlapPointAll(Vector2 point,
                                                   LayerMask mask = DefaultRaycastLayers()) = 0;

  // Developer overlay: the renderer draws ColliderOutlines() while it is shown; a key toggles it.
  virtual bool collidersShown() const = 0;
  virtual void SetCollidersShown(bool shown) = 0;
  void ToggleColliders() { SetCollidersShown(!collidersShown()); }
  virtual std::vector<ColliderOutline2D> ColliderOutlines() = 0;
};

}  // namespace zv
