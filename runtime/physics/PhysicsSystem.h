#pragma once
// The Box2D side of the 2D physics: one b2World per game world, the bodies and fixtures behind
// the body and collider components, the fixed-step loop and the contact dispatch.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Physics.h"
#include "platform/World.h"

class b2World;
class b2Body;
class b2Fixture;
class b2Contact;

namespace zv {

class PhysicsSystem;

namespace physics_detail {

struct BodyRecord {
  PhysicsSystem* system = nullptr;
  Rigidbody2D* rb = nullptr;
  GameObject* obj = nullptr;
  b2Body* body = nullptr;
  uint64_t version = ~uint64_t{0};  // transform version the body was last matched with
  Vector2 syncedPos;                // the transform's world pose at that moment
  float syncedAngle = 0;            // degrees
  std::vector<ColliderRecord*> colliders;
  size_t index = 0;                 // in PhysicsSystem::bodies_
};

// Where a collider sits in its body's frame, and at what scale.
struct ShapePose {
  Vector2 position;
  float angle = 0;  // degrees
  Vector2 scale{1, 1};
  bool operator==(const ShapePose&) const = default;
};

struct ColliderRecord {
  PhysicsSystem* system = nullptr;
  Ref<Collider2D> col;     // reads empty once the component is freed
  Ref<GameObject> obj;
  Collider2D* raw = nullptr;
  GameObject* rawObj = nullptr;
  uint32_t id = 0;         // creation order: orders contacts and query results
  bool alive = true;       // registered; false once switched off or destroyed
  bool isTrigger = false;  // as last built
  BodyRecord* attached = nullptr;  // null: static, on its own body
  Ref<Rigidbody2D> body;           // the last body it was on, kept for the exits after it left
  bool dormant = false;            // its body component exists but is not in the world
  bool needsAttach = true;         // its body has to be found again (bodies came or went)
  b2Body* ownBody = nullptr;       // the static body of a collider without a body component
  std::vector<b2Fixture*> fixtures;
  uint64_t version = ~uint64_t{0};
  int layer = 0;
  ShapePose pose;
  bool piecesValid = false;
  std::vector<std::vector<Vector2>> pieces;  // polygon outline split into convex local pieces
  std::string tag, rootTag;  // kept when it leaves the world, for exits told after it is gone
  uint64_t removedAt = 0;    // dispatch count when it left the world
  size_t index = 0;          // in PhysicsSystem::colliders_
};

}  // namespace physics_detail

class PhysicsSystem final : public WorldSystem, public Physics2D {
 public:
  static constexpr int kVelocityIterations = 8;
  static constexpr int kPositionIterations = 3;

  explicit PhysicsSystem(World& world);
  ~PhysicsSystem() override;
  PhysicsSystem(const PhysicsSystem&) = delete;
  PhysicsSystem& operator=(const PhysicsSystem&) = delete;

  // The world's physics system, added on first use.
  static PhysicsSystem& Of(World& world);

  // WorldSystem
  void PhysicsStep(World& world, double dt) override;
  void ObjectDestroyed(World& world, GameObject& obj) override;
  void SceneLoaded(World& world, const std::string& scene) override;

  // Physics2D
  Vector2 gravity() const override { return gravity_; }
  void SetGravity(Vector2 gravity) override;
  bool queriesHitTriggers() const override { return queriesHitTriggers_; }
  void SetQueriesHitTriggers(bool on) override { queriesHitTriggers_ = on; }
  bool queriesStartInColliders() const override { return queriesStartInColliders_; }
  void SetQueriesStartInColliders(bool on) override { queriesStartInColliders_ = on; }
  void SetLayerName(int layer, std::string name) override;
  const std::string& LayerToName(int layer) const override;
  int NameToLayer(std::string_view name) const override;
  void IgnoreLayerCollision(int layerA, int layerB, bool ignore = true) override;
  bool GetIgnoreLayerCollision(int layerA, int layerB) const override;
  LayerMask GetLayerCollisionMask(int layer) const override;
  RaycastHit2D Raycast(Vector2 origin, Vector2 direction, float distance, LayerMask mask) override;
  std::vector<RaycastHit2D> RaycastAll(Vector2 origin, Vector2 direction, float distance,
                                       LayerMask mask) override;
  RaycastHit2D CircleCast(Vector2 origin, float radius, Vector2 direction, float distance,
                          LayerMask mask) override;
  std::vector<RaycastHit2D> CircleCastAll(Vector2 origin, float radius, Vector2 direction,
                                          float distance, LayerMask mask) override;
  Collider2D* OverlapCircle(Vector2 point, float radius, LayerMask mask) override;
  std::vector<Collider2D*> OverlapCircleAll(Vector2 point, float radius, LayerMask mask) override;
  Collider2D* OverlapPoint(Vector2 point, LayerMask mask) override;
  std::vector<Collider2D*> OverlapPointAll(Vector2 point, LayerMask mask) override;
  bool collidersShown() const override { return collidersShown_; }
  void SetCollidersShown(bool shown) override { collidersShown_ = shown; }
  std::vector<ColliderOutline2D> ColliderOutlines() override;

  // Used by the components.
  void AddBody(Rigidbody2D& rb);
  // `dying`: called from the component's destructor, when its hierarchy may be half torn down.
  void RemoveBody(Rigidbody2D& rb, bool dying = false);
  void AddCollider(Collider2D& col);
  void RemoveCollider(Collider2D& col, bool dying = false);
  void BodySettingsChanged(Rigidbody2D& rb);
  void ColliderChanged(Collider2D& col);
  void ApplyMass(physics_detail::BodyRecord& r);

  // Matches every body and collider to its transform, layer and parent as they are now.
  void SyncTransforms();
  // Throws away the b2World and builds it again from the components in it (after a scene load).
  void RebuildWorld();

  size_t BodyCount() const { return bodies_.size(); }
  size_t ColliderCount() const { return colliders_.size(); }
  size_t FixtureCount() const;
  b2World& box2d() { return *b2world_; }

 private:
  using BodyRecord = physics_detail::BodyRecord;
  using ColliderRecord = physics_detail::ColliderRecord;
  enum class EventKind : uint8_t { TriggerEnter, TriggerStay, TriggerExit, CollisionEnter, CollisionStay, CollisionExit };
  struct Pair {
    uint64_t key = 0;
    ColliderRecord* a = nullptr;  // lower id
    ColliderRecord* b = nullptr;
    bool trigger = false;
    b2Contact* contact = nullptr;
    bool operator<(const Pair& o) const { return key < o.key; }
  };
  struct Event {
    EventKind kind = EventKind::TriggerEnter;
    ColliderRecord* a = nullptr;
    ColliderRecord* b = nullptr;
    bool hasPoint = false;
    Vector2 point, normal, relativeVelocity;  // normal from a toward b; velocity of b relative to a
  };
  struct BeginRecord {
    b2Contact* contact;
    Vector2 relativeVelocity;
  };
  class Listener;

  void CreateB2Body(BodyRecord& r, Vector2 velocity, float angularVelocityDeg, bool awake);
  // Finds the body a collider belongs to and builds its fixtures there.
  void Attach(ColliderRecord& c);
  void Detach(ColliderRecord& c);
  void BuildFixtures(ColliderRecord& c);
  void DestroyFixtures(ColliderRecord& c);
  void ReattachSubtree(GameObject& root);
  Rigidbody2D* FindBody(const ColliderRecord& c) const;
  physics_detail::ShapePose PoseOf(const ColliderRecord& c) const;
  std::vector<std::vector<Vector2>> LocalPieces(ColliderRecord& c);
  void WakeAround(b2Body* body);
  void Refilter(ColliderRecord& c);
  void WriteBack();
  void CollectContacts();
  void Dispatch();
  void Deliver(const Event& e, bool toA);
  void FreeGraveyard(uint64_t before);
  bool Accepts(const ColliderRecord& c, LayerMask mask) const;
  ColliderRecord* RecordOf(const b2Fixture* f) const;
  std::vector<RaycastHit2D> Cast(Vector2 origin, float radius, Vector2 direction, float distance,
                                 LayerMask mask, bool all);
  std::vector<Collider2D*> Overlap(Vector2 point, float radius, LayerMask mask, bool all, bool sync = true);

  std::unique_ptr<Listener> listener_;
  std::unique_ptr<b2World> b2world_;
  Vector2 gravity_{0, -9.81f};
  bool queriesHitTriggers_ = true;
  bool queriesStartInColliders_ = true;
  bool collidersShown_ = false;
  std::array<std::string, kPhysicsLayerCount> layerNames_;
  std::array<uint16_t, kPhysicsLayerCount> collisionMasks_;

  std::vector<std::unique_ptr<BodyRecord>> bodies_;
  std::vector<std::unique_ptr<ColliderRecord>> colliders_;
  std::vector<std::unique_ptr<ColliderRecord>> graveyard_;  // left the world, exits still due
  uint32_t nextColliderId_ = 1;
  uint64_t dispatchCount_ = 0;

  std::vector<Pair> previous_, current_;
  std::vector<Event> events_;
  std::vector<BeginRecord> begins_;
  std::vector<BodyRecord*> order_;
};

}  // namespace zv
