/*
 * Keeps a Box2D world in line with the scene's transforms and components. PhysicsStep sets the
 * order: SyncTransforms pushes moved objects into Box2D, the step runs, WriteBack moves the
 * objects, CollectContacts compares touching pairs with those of the step before, and Dispatch
 * tells the components. Body and collider records link both sides and stay at one address, because
 * components, fixtures and contact pairs hold raw pointers to them. Removed collider records
 * therefore wait in graveyard_ until their exits are told. Casts and overlap queries bring
 * transforms up to date and then read the same world.
 */
#include "runtime/physics/PhysicsSystem.h"

#include <box2d/box2d.h>
#include <box2d/b2_distance.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "runtime/physics/Geometry.h"

namespace zv {

using physics_detail::BodyRecord;
using physics_detail::ColliderRecord;
using physics_detail::ShapePose;

namespace {

b2Vec2 B2(Vector2 v) { return {v.x, v.y}; }
Vector2 V2(const b2Vec2& v) { return {v.x, v.y}; }
float Rad(float deg) { return deg * Mathf::Deg2Rad; }
float Deg(float rad) { return rad * Mathf::Rad2Deg; }

b2BodyType B2Type(RigidbodyType2D t) {
  switch (t) {
    case RigidbodyType2D::Dynamic: return b2_dynamicBody;
    case RigidbodyType2D::Kinematic: return b2_kinematicBody;
    case RigidbodyType2D::Static: return b2_staticBody;
  }
  return b2_dynamicBody;
}

RigidbodyType2D ZvType(b2BodyType t) {
  return t == b2_dynamicBody ? RigidbodyType2D::Dynamic
         : t == b2_kinematicBody ? RigidbodyType2D::Kinematic
                                 : RigidbodyType2D::Static;
}

// Positions are compared exactly: far along the level a float step is all a slow platform moves.
bool SameAngle(float a, float b) { return std::fabs(std::remainder(a - b, 360.f)) < 1e-4f; }
// Shapes are rebuilt only for changes that matter to Box2D.
bool SamePose(const ShapePose& a, const ShapePose& b) {
  auto near = [](Vector2 x, Vector2 y, float tol) { return std::fabs(x.x - y.x) <= tol && std::fabs(x.y - y.y) <= tol; };
  return near(a.position, b.position, 1e-5f) && SameAngle(a.angle, b.angle) && near(a.scale, b.scale, 1e-6f);
}

Vector2 Rotate(Vector2 v, float deg) {
  if (deg == 0) return v;
  float c = std::cos(Rad(deg)), s = std::sin(Rad(deg));
  return {c * v.x - s * v.y, s * v.x + c * v.y};
}

Vector2 ToBody(const ShapePose& pose, Vector2 local) {
  // Scale first, then turn, then shift: local (1,0) with scale (2,1), angle 90 and position (5,0)
  // ends at (5,2).
  return Rotate({local.x * pose.scale.x, local.y * pose.scale.y}, pose.angle) + pose.position;
}

int LayerOf(const GameObject& obj) {
  int l = obj.layer();
  // Out-of-range layers count as layer 0, which keeps the bit shifts and the index into
  // collisionMasks_ in range.
  return l >= 0 && l < kPhysicsLayerCount ? l : 0;
}

bool ValidLayer(int l) { return l >= 0 && l < kPhysicsLayerCount; }

// Box2D circles cannot be stretched, so the larger axis counts, whatever its sign: a scale of
// (2,-3) gives 3.
float CircleScale(Vector2 scale) { return std::max(std::fabs(scale.x), std::fabs(scale.y)); }

std::vector<Vector2> BoxCorners(const BoxCollider2D& box) {
  Vector2 h = box.size() * 0.5f, o = box.offset();
  return {o + Vector2{-h.x, -h.y}, o + Vector2{h.x, -h.y}, o + Vector2{h.x, h.y}, o + Vector2{-h.x, h.y}};
}

size_t Depth(const Transform& t) {
  size_t d = 0;
  for (const Transform* p = t.parent(); p; p = p->parent()) ++d;
  return d;
}

}  // namespace

// Box2D calls this inside the step: it only notes how fast a new solid contact met, for the
// enter callbacks told after the step.
class PhysicsSystem::Listener : public b2ContactListener {
 public:
  explicit Listener(std::vector<BeginRecord>& out) : out_(out) {}
  void BeginContact(b2Contact* c) override {
    // Sensor contacts carry no manifold, so there is no meeting point to measure at.
    if (c->GetFixtureA()->IsSensor() || c->GetFixtureB()->IsSensor()) return;
    b2WorldManifold wm;
    c->GetWorldManifold(&wm);
    int n = c->GetManifold()->pointCount;
    b2Body* a = c->GetFixtureA()->GetBody();
    b2Body* b = c->GetFixtureB()->GetBody();
    b2Vec2 p = n > 1 ? 0.5f * (wm.points[0] + wm.points[1]) : n == 1 ? wm.points[0] : a->GetWorldCenter();
    // The speed of Box2D's B relative to its A; CollectContacts turns the sign when its own order
    // of the pair differs.
    out_.push_back({c, V2(b->GetLinearVelocityFromWorldPoint(p) - a->GetLinearVelocityFromWorldPoint(p))});
  }

 private:
  std::vector<BeginRecord>& out_;
};

PhysicsSystem::PhysicsSystem(World&) : listener_(std::make_unique<Listener>(begins_)) {
  // Bit y of mask x says that layer x collides with layer y, so at the start every layer meets
  // every other.
  collisionMasks_.fill(0xFFFF);
  layerNames_[0] = "Default";
  layerNames_[kIgnoreRaycastLayer] = "Ignore Raycast";
  b2world_ = std::make_unique<b2World>(B2(gravity_));
  // The b2World keeps a bare pointer, so listener_ stays owned here and RebuildWorld gives the
  // same one to the next world.
  b2world_->SetContactListener(listener_.get());
}

// A new scene starts from a fresh Box2D world; objects kept across the load come along.
void PhysicsSystem::SceneLoaded(World&, const std::string&) { RebuildWorld(); }

PhysicsSystem::~PhysicsSystem() {
  // Components can outlive the system; with record_ cleared, their OnDisable and destructors no
  // longer call into it.
  for (auto& c : colliders_)
    if (c->col) c->raw->record_ = nullptr;
  for (auto& b : bodies_) b->rb->record_ = nullptr;
}

PhysicsSystem& PhysicsSystem::Of(World& world) {
  if (auto* s = world.GetSystem<PhysicsSystem>()) return *s;
  auto* s = world.AddSystem(std::make_unique<PhysicsSystem>(world));
  world.ExposeSystem<Physics2D>(s);
  return *s;
}

Physics2D& Physics2D::Of(World& world) { return PhysicsSystem::Of(world); }

// ---------------------------------------------------------------------------------- bodies

void PhysicsSystem::CreateB2Body(BodyRecord& r, Vector2 velocity, float angularVelocityDeg, bool awake) {
  const Rigidbody2D& rb = *r.rb;
  Transform& t = r.obj->transform();
  Vector3 p = t.position();
  float a = t.eulerZ();
  b2BodyDef d;
  d.type = B2Type(rb.bodyType_);
  d.position = {p.x, p.y};
  d.angle = Rad(a);
  d.linearVelocity = B2(velocity);
  d.angularVelocity = Rad(angularVelocityDeg);
  d.gravityScale = rb.gravityScale_;
  d.fixedRotation = rb.freezeRotation_;
  d.linearDamping = rb.drag_;
  d.angularDamping = rb.angularDrag_;
  d.enabled = rb.simulated_;
  d.awake = awake;
  d.userData.pointer = reinterpret_cast<uintptr_t>(&r);
  r.body = b2world_->CreateBody(&d);
  // What Box2D was given is remembered, so that SyncTransforms can tell a transform moved from
  // outside from one that still matches its body.
  r.syncedPos = {p.x, p.y};
  r.syncedAngle = a;
  r.version = t.Version();
}

void PhysicsSystem::AddBody(Rigidbody2D& rb) {
  if (rb.record_) return;
  auto r = std::make_unique<BodyRecord>();
  r->system = this;
  r->rb = &rb;
  r->obj = &rb.gameObject();
  // The place in bodies_, which lets RemoveBody take the record out without a search.
  r->index = bodies_.size();
  rb.record_ = r.get();
  CreateB2Body(*r, rb.velocity_, rb.angularVelocity_, true);
  bodies_.push_back(std::move(r));
  // Colliders on this object or below it may have been static or on an outer body. This comes last
  // because Attach needs the finished b2Body to put shapes on.
  ReattachSubtree(rb.gameObject());
}

void PhysicsSystem::RemoveBody(Rigidbody2D& rb, bool dying) {
  BodyRecord* r = rb.record_;
  if (!r) return;
  if (r->body) {
    // Kept so the body moves on as it was when it comes back.
    rb.velocity_ = V2(r->body->GetLinearVelocity());
    rb.angularVelocity_ = Deg(r->body->GetAngularVelocity());
  }
  rb.record_ = nullptr;
  // A copy, since Detach takes each collider out of r->colliders during the walk.
  std::vector<ColliderRecord*> attached = r->colliders;
  for (ColliderRecord* c : attached) Detach(*c);
  // The fixtures are already gone through Detach; destroying the body first would leave the
  // collider records with pointers to freed fixtures.
  if (r->body) b2world_->DestroyBody(r->body);
  size_t i = r->index;
  // The last record takes the freed place and gets its new index. The pointers are swapped, so the
  // records themselves do not move.
  std::swap(bodies_[i], bodies_.back());
  bodies_[i]->index = i;
  bodies_.pop_back();  // frees r
  // Its colliders go to an outer body or become static; found now, or at the next sync when the
  // hierarchy may be half destroyed.
  for (ColliderRecord* c : attached)
    if (!dying && !c->raw->IsDestroying()) Attach(*c);
}

void PhysicsSystem::BodySettingsChanged(Rigidbody2D& rb) {
  BodyRecord* r = rb.record_;
  if (!r || !r->body) return;
  b2Body* b = r->body;
  // Changing the type drops the body's contacts, so it is done just for a real change.
  if (b->GetType() != B2Type(rb.bodyType_)) b->SetType(B2Type(rb.bodyType_));
  b->SetGravityScale(rb.gravityScale_);
  b->SetFixedRotation(rb.freezeRotation_);
  b->SetLinearDamping(rb.drag_);
  b->SetAngularDamping(rb.angularDrag_);
  if (b->IsEnabled() != rb.simulated_) b->SetEnabled(rb.simulated_);
  // Box2D works the mass out anew from the shapes when the type or the rotation lock changes, so
  // the component's mass has to go in after both.
  ApplyMass(*r);
  b->SetAwake(true);
}

// Bodies weigh what their component says, whatever the size of their shapes.
void PhysicsSystem::ApplyMass(BodyRecord& r) {
  b2Body* b = r.body;
  if (!b || b->GetType() != b2_dynamicBody) return;
  // Gives the inertia and centre of the present shapes, from which the wanted mass is scaled.
  b->ResetMassData();
  b2MassData md;
  b->GetMassData(&md);
  // A mass of zero or less counts as 1.
  float m = r.rb->mass_ > 0 ? r.rb->mass_ : 1.f;
  // Inertia grows with mass at a fixed shape: shapes weighing 4 with inertia 2, set to mass 2, get
  // inertia 1. Without shape mass there is nothing to scale, and the test avoids a division by
  // zero.
  if (md.mass > 0) md.I *= m / md.mass;
  md.mass = m;
  b->SetMassData(&md);
}

// ------------------------------------------------------------------------------- colliders

void PhysicsSystem::AddCollider(Collider2D& col) {
  if (col.record_) return;
  auto r = std::make_unique<ColliderRecord>();
  r->system = this;
  r->col = &col;
  r->obj = &col.gameObject();
  r->raw = &col;
  r->rawObj = &col.gameObject();
  // Ids rise in order of registration. They form the pair keys and give query results a fixed
  // order.
  r->id = nextColliderId_++;
  r->index = colliders_.size();
  col.record_ = r.get();
  // Taken before the pointer moves into the list; the record stays where it is.
  ColliderRecord& rec = *r;
  colliders_.push_back(std::move(r));
  Attach(rec);
}

void PhysicsSystem::RemoveCollider(Collider2D& col, bool dying) {
  ColliderRecord* c = col.record_;
  if (!c) return;
  col.record_ = nullptr;
  Detach(*c);
  c->alive = false;
  // The count of dispatches so far. FreeGraveyard compares it to keep the record until a later
  // CollectContacts and Dispatch have told its exits.
  c->removedAt = dispatchCount_;
  // Saved now because the exit may be told when the object no longer exists.
  c->tag = c->rawObj->tag();
  // During destruction the parents may be gone already, so the climb to the root is skipped and
  // the own tag stands in.
  c->rootTag = dying ? c->tag : c->rawObj->transform().root().gameObject().tag();
  size_t i = c->index;
  graveyard_.push_back(std::move(colliders_[i]));
  // When the removed record was the last one there is no hole to fill, and the list just gets
  // shorter.
  if (i + 1 != colliders_.size()) {
    colliders_[i] = std::move(colliders_.back());
    colliders_[i]->index = i;
  }
  colliders_.pop_back();
}

void PhysicsSystem::ColliderChanged(Collider2D& col) {
  ColliderRecord* c = col.record_;
  if (!c) return;
  // The cached polygon pieces depend on the collider's own points and offset, not on its pose, so
  // this is where they become out of date.
  c->piecesValid = false;
  // A record waiting to be attached gets its shapes from Attach at the next sync.
  if (!c->needsAttach) BuildFixtures(*c);
}

// Starts at the collider's own object, so the nearest Rigidbody2D wins, even one that has no
// record; Attach tells the two cases apart.
Rigidbody2D* PhysicsSystem::FindBody(const ColliderRecord& c) const {
  for (Transform* t = &c.rawObj->transform(); t; t = t->parent())
    if (auto* rb = t->gameObject().GetComponent<Rigidbody2D>()) return rb;
  return nullptr;
}

void PhysicsSystem::Attach(ColliderRecord& c) {
  // Lets Attach be called on a record that is already attached: fixtures and links are made from
  // scratch.
  Detach(c);
  Rigidbody2D* rb = FindBody(c);
  c.attached = rb ? rb->record_ : nullptr;
  // A body component that is found but not registered leaves the collider dormant: it keeps its
  // record but gets no fixtures, and does not turn static.
  c.dormant = rb && !rb->record_;
  c.needsAttach = false;
  // Detach leaves this reference alone, so an exit told after the removal can still reach the
  // body's object.
  c.body = c.attached ? c.attached->rb : nullptr;
  if (c.attached) c.attached->colliders.push_back(&c);
  c.version = c.rawObj->transform().Version();
  c.layer = LayerOf(*c.rawObj);
  // PoseOf reads c.attached and BuildFixtures reads the pose and the layer, so these lines keep
  // this order.
  c.pose = PoseOf(c);
  BuildFixtures(c);
}

void PhysicsSystem::Detach(ColliderRecord& c) {
  DestroyFixtures(c);
  if (c.attached) {
    auto& list = c.attached->colliders;
    list.erase(std::remove(list.begin(), list.end(), &c), list.end());
  }
  c.attached = nullptr;
  c.dormant = false;
  // SyncTransforms attaches the record again at its next run, even if the transform has not
  // changed.
  c.needsAttach = true;
}

void PhysicsSystem::ReattachSubtree(GameObject& root) {
  for (Collider2D* col : root.GetComponentsInChildren<Collider2D>(true))
    if (col->record_) Attach(*col->record_);
}

// Worked out from the local transforms between the body and the collider, the way Transform
// composes them, so the place does not pick up the rounding of large world positions.
ShapePose PhysicsSystem::PoseOf(const ColliderRecord& c) const {
  Transform& t = c.rawObj->transform();
  Vector3 ls = t.lossyScale();
  ShapePose pose;
  pose.scale = {ls.x, ls.y};
  // On a static body of its own, or on the body's own object, the shape sits at the body's origin,
  // so the scale alone matters.
  if (!c.attached || c.attached->obj == c.rawObj) return pose;
  Transform* bodyT = &c.attached->obj->transform();
  std::vector<Transform*> chain;
  // The walk ends because the body was found by climbing these same parents.
  for (Transform* x = &t; x != bodyT; x = x->parent()) chain.push_back(x);
  Vector3 scale = bodyT->lossyScale();  // of the frame the next local position is given in
  // Outermost first. With a body scale of 2, a child at (1,0) turned by 90 and a grandchild at
  // (0.5,0), the position goes to (2,0) and then to (2,1).
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    Vector3 lp = (*it)->localPosition(), s = (*it)->localScale();
    pose.position += Rotate({lp.x * scale.x, lp.y * scale.y}, pose.angle);
    pose.angle += (*it)->localEulerZ();
    scale = {scale.x * s.x, scale.y * s.y, scale.z * s.z};
  }
  return pose;
}

std::vector<std::vector<Vector2>> PhysicsSystem::LocalPieces(ColliderRecord& c) {
  if (!c.piecesValid) {
    c.pieces.clear();
    auto& poly = static_cast<PolygonCollider2D&>(*c.raw);
    for (size_t i = 0; i < poly.pathCount(); ++i) {
      std::vector<Vector2> path = poly.GetPath(i);
      // The offset becomes part of the pieces, so BuildFixtures must not add it again.
      for (Vector2& v : path) v += poly.offset();
      float covered = 0;
      for (auto& piece : physics_geometry::Decompose(path)) {
        covered += physics_geometry::SignedArea2(piece);
        c.pieces.push_back(std::move(piece));
      }
      // A crossing or degenerate outline is content to fix; say which one.
      float area = std::fabs(physics_geometry::SignedArea2(path));
      // Both values are twice an area, so they compare directly, with a tolerance of one
      // thousandth: pieces covering 6 of an outline's 8 bring the warning. Paths of fewer than
      // three points stay silent.
      if (path.size() >= 3 && (covered <= 0 || std::fabs(covered - area) > 1e-3f * area))
        c.rawObj->world().log().Warning("polygon collider on \"" + c.rawObj->name() + "\": path " +
                                         std::to_string(i) + " crosses itself or has no area; part of it does not collide");
    }
    c.piecesValid = true;
  }
  return c.pieces;
}

void PhysicsSystem::BuildFixtures(ColliderRecord& c) {
  // Starting from nothing makes this usable for a first build and for every later change.
  DestroyFixtures(c);
  if (c.dormant || !c.alive) return;
  Collider2D& col = *c.raw;
  b2Body* body = nullptr;
  if (c.attached) {
    body = c.attached->body;
  } else {
    Transform& t = c.rawObj->transform();
    Vector3 p = t.position();
    b2BodyDef d;
    d.type = b2_staticBody;
    d.position = {p.x, p.y};
    d.angle = Rad(t.eulerZ());
    // A collider without a body component gets a static body to itself at its object's place,
    // which SyncTransforms moves along.
    c.ownBody = b2world_->CreateBody(&d);
    body = c.ownBody;
  }
  c.isTrigger = col.isTrigger_;
  b2FixtureDef fd;
  fd.friction = col.friction_;
  fd.restitution = col.bounciness_;
  fd.density = col.density_;
  fd.isSensor = col.isTrigger_;
  fd.filter.categoryBits = static_cast<uint16>(1u << c.layer);
  // Box2D lets two fixtures collide when each one's mask holds the other's category.
  fd.filter.maskBits = collisionMasks_[c.layer];
  // RecordOf reads this back, so the record must stay at its address while the fixture lives.
  fd.userData.pointer = reinterpret_cast<uintptr_t>(&c);

  auto addPolygon = [&](const std::vector<Vector2>& local) {
    std::vector<b2Vec2> pts;
    std::vector<Vector2> check;
    for (Vector2 v : local) {
      Vector2 b = ToBody(c.pose, v);
      check.push_back(b);
      pts.push_back(B2(b));
    }
    if (!physics_geometry::UsablePolygon(check)) return;  // too thin or small for Box2D
    b2PolygonShape shape;
    // Set builds the hull itself, so corners whose order was turned round by a negative scale are
    // fine.
    shape.Set(pts.data(), static_cast<int32>(pts.size()));
    fd.shape = &shape;
    // CreateFixture copies the shape, so a local one is enough.
    c.fixtures.push_back(body->CreateFixture(&fd));
  };

  switch (col.kind()) {
    case ColliderKind2D::Box:
      addPolygon(BoxCorners(static_cast<BoxCollider2D&>(col)));
      break;
    case ColliderKind2D::Circle: {
      auto& circle = static_cast<CircleCollider2D&>(col);
      float r = circle.radius() * CircleScale(c.pose.scale);
      // A zero, negative or non-finite radius leaves the collider registered but without a shape.
      if (r > 0 && std::isfinite(r)) {
        b2CircleShape shape;
        shape.m_p = B2(ToBody(c.pose, circle.offset()));
        shape.m_radius = r;
        fd.shape = &shape;
        c.fixtures.push_back(body->CreateFixture(&fd));
      }
      break;
    }
    case ColliderKind2D::Polygon:
      for (const auto& piece : LocalPieces(c)) addPolygon(piece);
      break;
  }
  // Adding fixtures made Box2D work out the mass from their density; this puts the component's
  // mass back.
  if (c.attached) ApplyMass(*c.attached);
  WakeAround(body);
}

void PhysicsSystem::DestroyFixtures(ColliderRecord& c) {
  if (c.fixtures.empty() && !c.ownBody) return;
  // The early return leaves at least one of the two present, so front() is valid here.
  b2Body* body = c.ownBody ? c.ownBody : c.fixtures.front()->GetBody();
  // Whatever rested on these shapes must not sleep on in mid-air.
  WakeAround(body);
  if (c.ownBody) {
    // Takes the body's fixtures with it; the list below just drops the pointers.
    b2world_->DestroyBody(c.ownBody);
    c.ownBody = nullptr;
  } else {
    for (b2Fixture* f : c.fixtures) body->DestroyFixture(f);
    // Taking fixtures away also resets the mass to that of the remaining shapes.
    if (c.attached) ApplyMass(*c.attached);
  }
  c.fixtures.clear();
}

void PhysicsSystem::WakeAround(b2Body* body) {
  if (!body) return;
  body->SetAwake(true);  // a no-op for static bodies
  // Two searches are needed: the contact list finds bodies touching up to now, and the box queries
  // below find those near the present place that have no contact yet.
  for (b2ContactEdge* e = body->GetContactList(); e; e = e->next) e->other->SetAwake(true);
  struct Waker : b2QueryCallback {
    bool ReportFixture(b2Fixture* f) override {
      if (f->GetBody()->GetType() == b2_dynamicBody) f->GetBody()->SetAwake(true);
      // True carries the query on to the next fixture.
      return true;
    }
  } waker;
  for (b2Fixture* f = body->GetFixtureList(); f; f = f->GetNext()) b2world_->QueryAABB(&waker, f->GetAABB(0));
}

void PhysicsSystem::Refilter(ColliderRecord& c) {
  c.layer = LayerOf(*c.rawObj);
  bool changed = false;
  for (b2Fixture* f : c.fixtures) {
    b2Filter filter = f->GetFilterData();
    uint16 category = static_cast<uint16>(1u << c.layer), mask = collisionMasks_[c.layer];
    // Setting a filter makes Box2D check the contacts again, so fixtures that already match are
    // left alone.
    if (filter.categoryBits == category && filter.maskBits == mask) continue;
    filter.categoryBits = category;
    filter.maskBits = mask;
    f->SetFilterData(filter);
    changed = true;
  }
  // Pairs the new filter allows are only found for awake bodies.
  if (changed) WakeAround(c.fixtures.front()->GetBody());
}

size_t PhysicsSystem::FixtureCount() const {
  size_t n = 0;
  for (auto& c : colliders_) n += c->fixtures.size();
  return n;
}

void PhysicsSystem::ObjectDestroyed(World&, GameObject& obj) {
  // Colliders go before bodies, so that RemoveBody has none of this object's own colliders to
  // attach elsewhere. Both run while the object, its tag and its transform can still be read.
  for (auto& comp : obj.components())
    if (auto* col = dynamic_cast<Collider2D*>(comp.get())) RemoveCollider(*col);
  for (auto& comp : obj.components())
    if (auto* rb = dynamic_cast<Rigidbody2D*>(comp.get())) RemoveBody(*rb);
}

// ------------------------------------------------------------------------------------ sync

void PhysicsSystem::SyncTransforms() {
  for (auto& rp : bodies_) {
    BodyRecord& r = *rp;
    Transform& t = r.obj->transform();
    uint64_t v = t.Version();
    // An unchanged version means the transform was not touched since the last look, which spares
    // working out its world position.
    if (v == r.version) continue;
    r.version = v;
    Vector3 p = t.position();
    float a = t.eulerZ();
    // The version can change without the place changing; such a body is left undisturbed.
    if (p.XY() == r.syncedPos && SameAngle(a, r.syncedAngle)) continue;
    r.body->SetTransform(B2(p.XY()), Rad(a));
    r.syncedPos = p.XY();
    r.syncedAngle = a;
    // The contact list still holds the neighbours of the old place until the next step, while the
    // fixture boxes are already at the new one, so both surroundings wake.
    WakeAround(r.body);
  }
  // Attach may not add or remove records, so the list holds still while it is walked.
  for (auto& cp : colliders_) {
    ColliderRecord& c = *cp;
    // Checked before the version test, so a change of layer alone is picked up too.
    if (LayerOf(*c.rawObj) != c.layer) Refilter(c);
    Transform& t = c.rawObj->transform();
    uint64_t v = t.Version();
    if (v == c.version && !c.needsAttach) continue;
    c.version = v;
    Rigidbody2D* rb = FindBody(c);
    BodyRecord* target = rb ? rb->record_ : nullptr;
    bool dormant = rb && !rb->record_;
    // The object got another parent, or a body above it came or went. Attach redoes the pose and
    // the shapes as well, so the rest is skipped.
    if (c.needsAttach || target != c.attached || dormant != c.dormant) {
      Attach(c);
      continue;
    }
    if (c.ownBody) {
      Vector3 p = t.position();
      float a = t.eulerZ();
      if (p.XY() != V2(c.ownBody->GetPosition()) || !SameAngle(a, Deg(c.ownBody->GetAngle()))) {
        c.ownBody->SetTransform(B2(p.XY()), Rad(a));
        WakeAround(c.ownBody);
      }
    }
    // Moving along with the body leaves this relative pose as it was; a new scale or a shift
    // against the body changes it and needs new fixtures.
    ShapePose pose = PoseOf(c);
    if (!SamePose(pose, c.pose)) {
      c.pose = pose;
      BuildFixtures(c);
    }
  }
}

// Bodies moved by the step move their objects. Parents go first: a body under a moving parent
// is carried by the parent's motion on top of its own.
void PhysicsSystem::WriteBack() {
  order_.clear();
  bool nested = false;
  for (auto& r : bodies_) {
    order_.push_back(r.get());
    nested = nested || r->obj->transform().parent() != nullptr;
  }
  // Without parents the order does not matter and the sort is saved.
  if (nested) {
    std::vector<std::pair<size_t, BodyRecord*>> byDepth;
    for (BodyRecord* r : order_) byDepth.push_back({Depth(r->obj->transform()), r});
    std::stable_sort(byDepth.begin(), byDepth.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < byDepth.size(); ++i) order_[i] = byDepth[i].second;
  }
  for (BodyRecord* r : order_) {
    b2Body* b = r->body;
    Transform& t = r->obj->transform();
    bool parented = t.parent() != nullptr;
    bool moving = b->GetType() != b2_staticBody && b->IsAwake() && b->IsEnabled();
    // A resting body without a parent has nothing to write, but one under a parent may have been
    // carried even while asleep.
    if (!moving && !parented) continue;
    Vector3 tp = t.position();
    float ta = t.eulerZ();
    Vector2 np = V2(b->GetPosition());
    float na = Deg(b->GetAngle());
    // Since the sync nothing but a parent's write-back, earlier in this loop, should have moved
    // the transform, so a difference is the parent's motion. Synced at 0, carried to 3 and stepped
    // to 1, the body ends at 1 + (3 - 0) = 4.
    bool carried = tp.XY() != r->syncedPos || !SameAngle(ta, r->syncedAngle);
    if (carried) {
      np += tp.XY() - r->syncedPos;
      na += ta - r->syncedAngle;
      // Box2D has to learn of the carried motion too, or body and object would drift apart.
      b->SetTransform(B2(np), Rad(na));
    }
    if (!carried && np == r->syncedPos && SameAngle(na, r->syncedAngle)) continue;
    t.SetPosition({np.x, np.y, tp.z});
    // A body that just slides keeps its rotation free of rounding from the trip through radians.
    if (!SameAngle(na, ta)) t.SetEulerZ(na);
    // Under a parent the position read back can differ from np by rounding. Storing what was read
    // lets the next exact comparison match.
    r->syncedPos = parented ? t.position().XY() : np;
    r->syncedAngle = t.eulerZ();
    // Keeps the next sync from taking this write for a move from outside.
    r->version = t.Version();
    // Colliders riding on this body keep their place on it.
    for (ColliderRecord* c : r->colliders) c->version = c->rawObj->transform().Version();
  }
}

// ------------------------------------------------------------------------------------ step

void PhysicsSystem::PhysicsStep(World&, double dt) {
  SyncTransforms();
  // The entries point at contacts that may be gone by now; the step fills the list anew through
  // the listener.
  begins_.clear();
  b2world_->Step(static_cast<float>(dt), kVelocityIterations, kPositionIterations);
  WriteBack();
  CollectContacts();
  // Comes last because Box2D forbids creating or destroying bodies during the step. Events hold
  // copies of the contact's values, so callbacks may remove bodies without spoiling later events.
  Dispatch();
}

PhysicsSystem::ColliderRecord* PhysicsSystem::RecordOf(const b2Fixture* f) const {
  return reinterpret_cast<ColliderRecord*>(const_cast<b2Fixture*>(f)->GetUserData().pointer);
}

// Touching pairs of colliders now, against those of the previous step: new ones enter, kept
// ones stay, missing ones exit (also when a collider was switched off or destroyed meanwhile).
void PhysicsSystem::CollectContacts() {
  current_.clear();
  for (b2Contact* k = b2world_->GetContactList(); k; k = k->GetNext()) {
    if (!k->IsTouching()) continue;
    ColliderRecord* a = RecordOf(k->GetFixtureA());
    ColliderRecord* b = RecordOf(k->GetFixtureB());
    if (!a || !b || a == b) continue;
    // With the smaller id first, a pair has one key whichever way round Box2D reports it: ids 7
    // and 3 give 3 in the high half and 7 in the low half.
    if (a->id > b->id) std::swap(a, b);
    current_.push_back({(uint64_t{a->id} << 32) | b->id, a, b, a->isTrigger || b->isTrigger, k});
  }
  std::sort(current_.begin(), current_.end());
  // Two colliders made of several pieces can touch through several contacts; one of them stands
  // for the pair.
  current_.erase(std::unique(current_.begin(), current_.end(),
                             [](const Pair& x, const Pair& y) { return x.key == y.key; }),
                 current_.end());
  // Ordered by contact address for the binary search in touchOf.
  std::sort(begins_.begin(), begins_.end(),
            [](const BeginRecord& x, const BeginRecord& y) { return x.contact < y.contact; });

  events_.clear();
  auto exitOf = [&](const Pair& p) {
    Event e;
    e.kind = p.trigger ? EventKind::TriggerExit : EventKind::CollisionExit;
    e.a = p.a;
    e.b = p.b;
    events_.push_back(e);
  };
  auto touchOf = [&](const Pair& p, bool enter) {
    Event e;
    e.kind = p.trigger ? (enter ? EventKind::TriggerEnter : EventKind::TriggerStay)
                       : (enter ? EventKind::CollisionEnter : EventKind::CollisionStay);
    e.a = p.a;
    e.b = p.b;
    if (!p.trigger) {
      b2Contact* k = p.contact;
      int n = k->GetManifold()->pointCount;
      if (n > 0) {
        b2WorldManifold wm;
        k->GetWorldManifold(&wm);
        bool flipped = RecordOf(k->GetFixtureA()) != p.a;  // Box2D's A is our b
        b2Vec2 pt = n > 1 ? 0.5f * (wm.points[0] + wm.points[1]) : wm.points[0];
        b2Body* ba = (flipped ? k->GetFixtureB() : k->GetFixtureA())->GetBody();
        b2Body* bb = (flipped ? k->GetFixtureA() : k->GetFixtureB())->GetBody();
        e.hasPoint = true;
        e.point = V2(pt);
        // Box2D's normal points from its A to its B; after the flip it points from p.a to p.b, and
        // the velocity below is that of b relative to a.
        e.normal = flipped ? -V2(wm.normal) : V2(wm.normal);
        e.relativeVelocity = V2(bb->GetLinearVelocityFromWorldPoint(pt) - ba->GetLinearVelocityFromWorldPoint(pt));
        if (enter) {
          // The speed at which they met, before the solver stopped them.
          auto it = std::lower_bound(begins_.begin(), begins_.end(), k,
                                     [](const BeginRecord& r, b2Contact* c) { return r.contact < c; });
          // Without an entry for this contact, the speed after the step worked out above stands.
          if (it != begins_.end() && it->contact == k)
            e.relativeVelocity = flipped ? -it->relativeVelocity : it->relativeVelocity;
        }
      }
    }
    events_.push_back(e);
  };
  size_t i = 0, j = 0;
  // Both lists are sorted by key, so one pass pairs them up: with A, B before and B, C now, A
  // exits, B stays and C enters.
  while (i < previous_.size() || j < current_.size()) {
    if (j == current_.size() || (i < previous_.size() && previous_[i].key < current_[j].key)) {
      exitOf(previous_[i++]);
    } else if (i == previous_.size() || current_[j].key < previous_[i].key) {
      touchOf(current_[j++], true);
    } else {
      if (previous_[i].trigger == current_[j].trigger) {
        touchOf(current_[j], false);
      } else {  // a collider turned trigger (or back) while touching
        exitOf(previous_[i]);
        touchOf(current_[j], true);
      }
      ++i;
      ++j;
    }
  }
  // The contact pointers carried over may die before the next step; exitOf does not read them,
  // just the records, which the graveyard keeps.
  std::swap(previous_, current_);
}

void PhysicsSystem::Dispatch() {
  // Raised before the callbacks. If it goes from 4 to 5, colliders removed earlier carry 4 or less
  // and are freed below, while those removed by a callback carry 5 and wait for the next dispatch
  // to tell their exits.
  uint64_t n = ++dispatchCount_;
  for (size_t i = 0; i < events_.size(); ++i) {
    Event e = events_[i];
    Deliver(e, true);
    Deliver(e, false);
  }
  FreeGraveyard(n);
}

void PhysicsSystem::Deliver(const Event& e, bool toA) {
  ColliderRecord* self = toA ? e.a : e.b;
  ColliderRecord* other = toA ? e.b : e.a;
  GameObject* targets[2] = {self->obj.Get(), nullptr};
  // A destroyed object has nobody left to tell; the other side still gets its call.
  if (!targets[0]) return;
  // The body's object hears about its colliders too (a hub on the root, colliders on children).
  if (Rigidbody2D* rb = self->body.Get(); rb && &rb->gameObject() != targets[0]) targets[1] = &rb->gameObject();
  for (int ti = 0; ti < 2; ++ti) {
    GameObject* target = targets[ti];
    if (!target || !target->activeInHierarchy()) continue;
    const auto& comps = target->components();
    // Fixed before the first call, so components added by a callback do not hear this event. The
    // test against the present size covers a list that has shrunk.
    size_t count = comps.size();
    for (size_t ci = 0; ci < count; ++ci) {
      // A callback may switch off or destroy either side; read both afresh for every call.
      if (!self->obj) return;
      // The body may have gone during an earlier callback, and its object with it.
      if (ti == 1 && !(self->body && &self->body->gameObject() == target)) break;
      if (ci >= comps.size()) break;
      Component* comp = comps[ci].get();
      if (comp->IsDestroying()) continue;
      Contact2D ct;
      GameObject* oo = other->obj.Get();
      ct.collider = other->col.Get();
      ct.gameObject = oo;
      ct.rootObject = oo ? &oo->transform().root().gameObject() : nullptr;
      ct.rigidbody = other->body.Get();
      ct.isTrigger = other->isTrigger;
      ct.ownCollider = self->col.Get();
      // When the other object is gone, the tags saved by RemoveCollider answer instead.
      ct.tag_ = oo ? &oo->tag() : &other->tag;
      ct.rootTag_ = oo ? &ct.rootObject->tag() : &other->rootTag;
      ct.hasPoint = e.hasPoint;
      ct.point = e.point;
      // For either receiver the normal points from the other collider towards it, and the velocity
      // is the other's relative to its own.
      ct.normal = toA ? -e.normal : e.normal;
      ct.relativeVelocity = toA ? e.relativeVelocity : -e.relativeVelocity;
      switch (e.kind) {
        case EventKind::TriggerEnter: comp->OnTriggerEnter2D(ct); break;
        case EventKind::TriggerStay: comp->OnTriggerStay2D(ct); break;
        case EventKind::TriggerExit: comp->OnTriggerExit2D(ct); break;
        case EventKind::CollisionEnter: comp->OnCollisionEnter2D(ct); break;
        case EventKind::CollisionStay: comp->OnCollisionStay2D(ct); break;
        case EventKind::CollisionExit: comp->OnCollisionExit2D(ct); break;
      }
    }
  }
}

// Records that left the world before this dispatch have had their exits told.
void PhysicsSystem::FreeGraveyard(uint64_t before) {
  graveyard_.erase(std::remove_if(graveyard_.begin(), graveyard_.end(),
                                  [&](const auto& c) { return c->removedAt < before; }),
                   graveyard_.end());
}

void PhysicsSystem::RebuildWorld() {
  struct Motion {
    Vector2 velocity;
    float angularVelocity;
    bool awake;
  };
  std::vector<Motion> motion;
  // Read before the old world goes; entry i belongs to bodies_[i], and neither list changes until
  // the bodies are made again.
  for (auto& r : bodies_)
    motion.push_back({V2(r->body->GetLinearVelocity()), Deg(r->body->GetAngularVelocity()), r->body->IsAwake()});
  for (auto& c : colliders_) {
    // These die with the old world, so the pointers are just dropped; DestroyFixtures in the
    // rebuild must find nothing left to destroy.
    c->fixtures.clear();
    c->ownBody = nullptr;
  }
  for (auto& r : bodies_) r->body = nullptr;
  begins_.clear();
  b2world_ = std::make_unique<b2World>(B2(gravity_));
  b2world_->SetContactListener(listener_.get());
  // Bodies before colliders, because BuildFixtures puts shapes on the attached body. previous_ is
  // kept, so a pair still touching in the new world goes on as a stay.
  for (size_t i = 0; i < bodies_.size(); ++i)
    CreateB2Body(*bodies_[i], motion[i].velocity, motion[i].angularVelocity, motion[i].awake);
  for (auto& c : colliders_) BuildFixtures(*c);
}

// -------------------------------------------------------------------------------- settings

void PhysicsSystem::SetGravity(Vector2 g) {
  gravity_ = g;
  b2world_->SetGravity(B2(g));
  // Sleeping bodies do not feel gravity and would hang on under the old value.
  for (auto& r : bodies_) r->body->SetAwake(true);
}

void PhysicsSystem::SetLayerName(int layer, std::string name) {
  if (ValidLayer(layer)) layerNames_[layer] = std::move(name);
}

const std::string& PhysicsSystem::LayerToName(int layer) const {
  static const std::string none;
  return ValidLayer(layer) ? layerNames_[layer] : none;
}

int PhysicsSystem::NameToLayer(std::string_view name) const {
  // Layers without a name hold an empty string, so an empty search would otherwise match the first
  // of them.
  if (name.empty()) return -1;
  for (int i = 0; i < kPhysicsLayerCount; ++i)
    if (layerNames_[i] == name) return i;
  return -1;
}

void PhysicsSystem::IgnoreLayerCollision(int a, int b, bool ignore) {
  if (!ValidLayer(a) || !ValidLayer(b)) return;
  auto set = [&](int x, int y) {
    // Ignoring layer 3 turns a mask of 0xFFFF into 0xFFF7. Both directions are set, which keeps
    // the table symmetric.
    collisionMasks_[x] = static_cast<uint16_t>(ignore ? collisionMasks_[x] & ~(1u << y) : collisionMasks_[x] | (1u << y));
  };
  set(a, b);
  set(b, a);
  for (auto& c : colliders_)
    if (c->layer == a || c->layer == b) Refilter(*c);
}

bool PhysicsSystem::GetIgnoreLayerCollision(int a, int b) const {
  if (!ValidLayer(a) || !ValidLayer(b)) return false;
  return (collisionMasks_[a] & (1u << b)) == 0;
}

LayerMask PhysicsSystem::GetLayerCollisionMask(int layer) const {
  return ValidLayer(layer) ? LayerMask(collisionMasks_[layer]) : LayerMask();
}

// --------------------------------------------------------------------------------- queries

bool PhysicsSystem::Accepts(const ColliderRecord& c, LayerMask mask) const {
  return c.alive && mask.Contains(LayerOf(*c.rawObj)) && (queriesHitTriggers_ || !c.isTrigger);
}

std::vector<RaycastHit2D> PhysicsSystem::Cast(Vector2 origin, float radius, Vector2 direction,
                                              float distance, LayerMask mask, bool all) {
  // Objects moved since the last step are found where they are now.
  SyncTransforms();
  struct Hit {
    ColliderRecord* rec;
    RaycastHit2D hit;
  };
  std::vector<Hit> hits;
  Vector2 dir = direction.Normalized();
  if (!(distance >= 0)) distance = 0;  // also NaN
  // Keeps the end point finite even for an infinite distance.
  distance = std::min(distance, kMaxCastDistance);
  if (dir == Vector2{}) distance = 0;

  if (radius <= 0) {
    if (queriesStartInColliders_) {
      // Box2D's ray does not report a shape it starts inside, so those come from a point test at
      // the origin. The sync is skipped because it has just run.
      for (Collider2D* inside : Overlap(origin, 0, mask, true, false)) {
        RaycastHit2D h;
        h.collider = inside;
        h.point = origin;
        h.centroid = origin;
        h.normal = dir == Vector2{} ? Vector2{} : -dir;
        hits.push_back({inside->record_, h});
      }
    }
    struct RayCallback : b2RayCastCallback {
      PhysicsSystem* self;
      LayerMask mask;
      bool all;
      std::vector<Hit>* out;
      float ReportFixture(b2Fixture* f, const b2Vec2& p, const b2Vec2& n, float fraction) override {
        ColliderRecord* rec = self->RecordOf(f);
        if (!self->Accepts(*rec, mask)) return -1;  // look through it
        RaycastHit2D h;
        h.collider = rec->raw;
        h.point = V2(p);
        h.centroid = h.point;
        h.normal = V2(n);
        h.fraction = fraction;
        out->push_back({rec, h});
        // Returning the fraction shortens the ray to this hit, so later reports are no farther
        // away; 1 keeps the full length to collect all of them.
        return all ? 1.f : fraction;
      }
    } cb;
    cb.self = this;
    cb.mask = mask;
    cb.all = all;
    cb.out = &hits;
    // Box2D does not accept a ray of zero length.
    if (distance > 0) b2world_->RayCast(&cb, B2(origin), B2(origin + dir * distance));
  } else {
    Vector2 end = origin + dir * distance;
    b2AABB box;
    // The box around the whole sweep: from (0,0) to (4,0) with radius 1 it spans (-1,-1) to (5,1).
    box.lowerBound = {std::min(origin.x, end.x) - radius, std::min(origin.y, end.y) - radius};
    box.upperBound = {std::max(origin.x, end.x) + radius, std::max(origin.y, end.y) + radius};
    struct Collect : b2QueryCallback {
      std::vector<b2Fixture*> found;
      bool ReportFixture(b2Fixture* f) override {
        found.push_back(f);
        return true;
      }
    } q;
    b2world_->QueryAABB(&q, box);
    b2CircleShape circle;
    circle.m_radius = radius;
    b2Transform xc(B2(origin), b2Rot(0));
    for (b2Fixture* f : q.found) {
      ColliderRecord* rec = RecordOf(f);
      if (!Accepts(*rec, mask)) continue;
      const b2Shape* shape = f->GetShape();
      const b2Transform& xf = f->GetBody()->GetTransform();
      RaycastHit2D h;
      h.collider = rec->raw;
      if (queriesStartInColliders_ && b2TestOverlap(&circle, 0, shape, 0, xc, xf)) {
        // Touching at the start: the nearest point of the shape to the centre.
        b2DistanceInput in;
        in.proxyA.Set(&circle, 0);
        in.proxyB.Set(shape, 0);
        in.transformA = xc;
        in.transformB = xf;
        in.useRadii = false;
        b2SimplexCache cache;
        cache.count = 0;
        b2DistanceOutput out;
        b2Distance(&out, &cache, &in);
        // With the centre inside the shape there is no direction to a nearest point, so the hit
        // lies at the origin and its normal looks back along the cast, or up when there is no
        // direction.
        bool outside = out.distance > 1e-6f;
        h.point = outside ? V2(out.pointB) : origin;
        h.normal = outside ? (origin - h.point).Normalized() : (dir == Vector2{} ? Vector2{0, 1} : -dir);
        h.centroid = origin;
      } else if (distance > 0) {
        b2ShapeCastInput in;
        // The shape stands still as A while the circle, as B, carries the translation; lambda is
        // the share of it travelled at the touch.
        in.proxyA.Set(shape, 0);
        in.proxyB.Set(&circle, 0);
        in.transformA = xf;
        in.transformB = xc;
        in.translationB = B2(dir * distance);
        b2ShapeCastOutput out;
        if (!b2ShapeCast(&out, &in) || out.lambda > 1) continue;
        h.fraction = out.lambda;
        h.distance = out.lambda * distance;
        h.point = V2(out.point);
        h.normal = V2(out.normal);
        if (Vector2::Dot(h.normal, dir) > 0) h.normal = -h.normal;  // always facing the caster
        h.centroid = origin + dir * h.distance;
      } else {
        continue;
      }
      hits.push_back({rec, h});
    }
  }
  // Ray hits carry just a fraction so far: 0.25 of a distance of 8 gives 2.
  for (Hit& h : hits) h.hit.distance = h.hit.fraction * distance;
  // One hit per collider (a polygon may be several shapes), nearest first.
  std::sort(hits.begin(), hits.end(), [](const Hit& x, const Hit& y) {
    // Equal fractions are settled by id, so the result does not hang on the order in which Box2D
    // visits shapes.
    return x.hit.fraction != y.hit.fraction ? x.hit.fraction < y.hit.fraction : x.rec->id < y.rec->id;
  });
  std::vector<RaycastHit2D> out;
  std::vector<uint32_t> seen;
  for (Hit& h : hits) {
    // The list runs nearest first, so the first entry of a collider is its closest one.
    if (std::find(seen.begin(), seen.end(), h.rec->id) != seen.end()) continue;
    seen.push_back(h.rec->id);
    out.push_back(h.hit);
    if (!all) break;
  }
  return out;
}

RaycastHit2D PhysicsSystem::Raycast(Vector2 origin, Vector2 direction, float distance, LayerMask mask) {
  auto hits = Cast(origin, 0, direction, distance, mask, false);
  return hits.empty() ? RaycastHit2D{} : hits.front();
}

std::vector<RaycastHit2D> PhysicsSystem::RaycastAll(Vector2 origin, Vector2 direction, float distance,
                                                    LayerMask mask) {
  return Cast(origin, 0, direction, distance, mask, true);
}

RaycastHit2D PhysicsSystem::CircleCast(Vector2 origin, float radius, Vector2 direction, float distance,
                                       LayerMask mask) {
  // Written this way round so that NaN is treated as a ray too.
  if (!(radius > 0)) return Raycast(origin, direction, distance, mask);
  auto hits = Cast(origin, radius, direction, distance, mask, false);
  return hits.empty() ? RaycastHit2D{} : hits.front();
}

std::vector<RaycastHit2D> PhysicsSystem::CircleCastAll(Vector2 origin, float radius, Vector2 direction,
                                                       float distance, LayerMask mask) {
  if (!(radius > 0)) return RaycastAll(origin, direction, distance, mask);
  return Cast(origin, radius, direction, distance, mask, true);
}

std::vector<Collider2D*> PhysicsSystem::Overlap(Vector2 point, float radius, LayerMask mask, bool all, bool sync) {
  if (sync) SyncTransforms();
  if (!(radius >= 0)) radius = 0;
  struct Collect : b2QueryCallback {
    std::vector<b2Fixture*> found;
    bool ReportFixture(b2Fixture* f) override {
      found.push_back(f);
      return true;
    }
  } q;
  b2AABB box;
  // Gives a point query a box of some size; the exact test below still uses the true radius.
  float r = std::max(radius, 1e-4f);
  box.lowerBound = {point.x - r, point.y - r};
  box.upperBound = {point.x + r, point.y + r};
  b2world_->QueryAABB(&q, box);
  b2CircleShape circle;
  circle.m_radius = radius;
  b2Transform xc(B2(point), b2Rot(0));
  std::vector<ColliderRecord*> hits;
  for (b2Fixture* f : q.found) {
    ColliderRecord* rec = RecordOf(f);
    // A collider made of several pieces is taken once, at the first piece that matches.
    if (!Accepts(*rec, mask) || std::find(hits.begin(), hits.end(), rec) != hits.end()) continue;
    bool inside = radius > 0 ? b2TestOverlap(&circle, 0, f->GetShape(), 0, xc, f->GetBody()->GetTransform())
                             : f->TestPoint(B2(point));
    if (inside) hits.push_back(rec);
  }
  // Ordered by id, not by distance: a call for a single collider gets the one registered earliest.
  std::sort(hits.begin(), hits.end(), [](auto* x, auto* y) { return x->id < y->id; });
  std::vector<Collider2D*> out;
  for (auto* h : hits) {
    out.push_back(h->raw);
    if (!all) break;
  }
  return out;
}

Collider2D* PhysicsSystem::OverlapCircle(Vector2 point, float radius, LayerMask mask) {
  auto hits = Overlap(point, radius, mask, false);
  return hits.empty() ? nullptr : hits.front();
}

std::vector<Collider2D*> PhysicsSystem::OverlapCircleAll(Vector2 point, float radius, LayerMask mask) {
  return Overlap(point, radius, mask, true);
}

Collider2D* PhysicsSystem::OverlapPoint(Vector2 point, LayerMask mask) {
  auto hits = Overlap(point, 0, mask, false);
  return hits.empty() ? nullptr : hits.front();
}

std::vector<Collider2D*> PhysicsSystem::OverlapPointAll(Vector2 point, LayerMask mask) {
  return Overlap(point, 0, mask, true);
}

// --------------------------------------------------------------------------------- overlay

std::vector<ColliderOutline2D> PhysicsSystem::ColliderOutlines() {
  SyncTransforms();
  std::vector<ColliderOutline2D> out;
  for (auto& cp : colliders_) {
    ColliderRecord& c = *cp;
    // Dormant colliders, and those whose shapes were refused, take no part in the physics and are
    // left out.
    if (c.fixtures.empty()) continue;
    b2Body* body = c.fixtures.front()->GetBody();
    const b2Transform& xf = body->GetTransform();
    // The same path the fixtures take, collider to body and then body to world, so the outline
    // lies where Box2D has the shape.
    auto toWorld = [&](Vector2 local) { return V2(b2Mul(xf, B2(ToBody(c.pose, local)))); };
    ColliderOutline2D o;
    o.collider = c.raw;
    o.isTrigger = c.isTrigger;
    o.bodyType = ZvType(body->GetType());
    o.sleeping = body->GetType() != b2_staticBody && !body->IsAwake();
    o.layer = c.layer;
    switch (c.raw->kind()) {
      case ColliderKind2D::Box: {
        std::vector<Vector2> loop;
        for (Vector2 v : BoxCorners(static_cast<BoxCollider2D&>(*c.raw))) loop.push_back(toWorld(v));
        o.paths.push_back(std::move(loop));
        break;
      }
      case ColliderKind2D::Circle: {
        auto& circle = static_cast<CircleCollider2D&>(*c.raw);
        o.isCircle = true;
        o.center = toWorld(circle.offset());
        o.radius = circle.radius() * CircleScale(c.pose.scale);
        break;
      }
      case ColliderKind2D::Polygon: {
        auto& poly = static_cast<PolygonCollider2D&>(*c.raw);
        for (size_t i = 0; i < poly.pathCount(); ++i) {
          std::vector<Vector2> loop;
          // The path as it was given, not the convex pieces it was cut into.
          for (Vector2 v : poly.GetPath(i)) loop.push_back(toWorld(v + poly.offset()));
          o.paths.push_back(std::move(loop));
        }
        break;
      }
    }
    out.push_back(std::move(o));
  }
  return out;
}

}  // namespace zv
