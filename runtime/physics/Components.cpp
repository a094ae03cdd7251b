// The body and collider components: their state lives here, the Box2D side in PhysicsSystem.
#include <box2d/box2d.h>

#include "platform/Physics.h"
#include "runtime/physics/PhysicsSystem.h"

namespace zv {

namespace {
// Null for a component without a record and also for a record whose body is not built, so callers
// need one test before they fall back on their own fields.
b2Body* BodyOf(physics_detail::BodyRecord* r) { return r ? r->body : nullptr; }
}  // namespace

// ----------------------------------------------------------------------------- Rigidbody2D

Rigidbody2D::~Rigidbody2D() {
  // The flag tells RemoveBody that the component is dying: its colliders are then detached but
  // left for the next sync to place again.
  if (record_) record_->system->RemoveBody(*this, true);
}

void Rigidbody2D::OnEnable() { PhysicsSystem::Of(world()).AddBody(*this); }
void Rigidbody2D::OnDisable() {
  if (record_) record_->system->RemoveBody(*this);
}
void Rigidbody2D::OnDestroy() {
  // RemoveBody clears record_, so whichever of OnDisable, OnDestroy and the destructor comes first
  // does the work and the later ones find nothing to do.
  if (record_) record_->system->RemoveBody(*this);
}

void Rigidbody2D::SetBodyType(RigidbodyType2D type) {
  bodyType_ = type;
  if (type == RigidbodyType2D::Static) {
    // Cleared here too, or a body switched to Static and back while disabled would start with its
    // old speed when AddBody builds it.
    velocity_ = {};
    angularVelocity_ = 0;
  }
  if (record_) record_->system->BodySettingsChanged(*this);
}

Vector2 Rigidbody2D::velocity() const {
  // While a b2Body exists its speed is the current one; velocity_ holds the last speed set or
  // saved and is what AddBody starts the next body with.
  if (b2Body* b = BodyOf(record_)) return {b->GetLinearVelocity().x, b->GetLinearVelocity().y};
  return velocity_;
}

void Rigidbody2D::SetVelocity(Vector2 v) {
  if (bodyType_ == RigidbodyType2D::Static) return;
  velocity_ = v;
  if (b2Body* b = BodyOf(record_)) b->SetLinearVelocity({v.x, v.y});
}

float Rigidbody2D::angularVelocity() const {
  if (b2Body* b = BodyOf(record_)) return b->GetAngularVelocity() * Mathf::Rad2Deg;
  return angularVelocity_;
}

void Rigidbody2D::SetAngularVelocity(float degreesPerSecond) {
  if (bodyType_ == RigidbodyType2D::Static) return;
  angularVelocity_ = degreesPerSecond;
  // Components use degrees per second and Box2D radians: 180 becomes about 3.14.
  if (b2Body* b = BodyOf(record_)) b->SetAngularVelocity(degreesPerSecond * Mathf::Deg2Rad);
}

void Rigidbody2D::SetGravityScale(float scale) {
  gravityScale_ = scale;
  if (record_) record_->system->BodySettingsChanged(*this);
}

void Rigidbody2D::SetMass(float mass) {
  mass_ = mass;
  if (record_) record_->system->BodySettingsChanged(*this);
}

void Rigidbody2D::SetDrag(float drag) {
  drag_ = drag;
  if (record_) record_->system->BodySettingsChanged(*this);
}

void Rigidbody2D::SetAngularDrag(float drag) {
  angularDrag_ = drag;
  if (record_) record_->system->BodySettingsChanged(*this);
}

void Rigidbody2D::SetFreezeRotation(bool freeze) {
  freezeRotation_ = freeze;
  if (record_) record_->system->BodySettingsChanged(*this);
}

void Rigidbody2D::SetSimulated(bool on) {
  simulated_ = on;
  if (record_) record_->system->BodySettingsChanged(*this);
}

Vector2 Rigidbody2D::position() const {
  // A transform moved since the last sync does not show here until SyncTransforms has passed it
  // on.
  if (b2Body* b = BodyOf(record_)) return {b->GetPosition().x, b->GetPosition().y};
  return transform().position().XY();
}

float Rigidbody2D::rotation() const {
  if (b2Body* b = BodyOf(record_)) return b->GetAngle() * Mathf::Rad2Deg;
  return transform().eulerZ();
}

bool Rigidbody2D::IsSleeping() const {
  b2Body* b = BodyOf(record_);
  return b && !b->IsAwake();
}

void Rigidbody2D::WakeUp() {
  if (b2Body* b = BodyOf(record_)) b->SetAwake(true);
}

void Rigidbody2D::AddForce(Vector2 force, ForceMode2D mode) {
  b2Body* b = BodyOf(record_);
  // Without a body the force is dropped, not kept for later.
  if (!b) return;
  // An impulse changes the speed at once by force over mass, so 6 on a mass of 2 adds 3; a force
  // acts through the next step. Both wake the body.
  if (mode == ForceMode2D::Impulse)
    b->ApplyLinearImpulseToCenter({force.x, force.y}, true);
  else
    b->ApplyForceToCenter({force.x, force.y}, true);
}

// ------------------------------------------------------------------------------ Collider2D

Collider2D::~Collider2D() {
  if (record_) record_->system->RemoveCollider(*this, true);
}

void Collider2D::OnEnable() { PhysicsSystem::Of(world()).AddCollider(*this); }
void Collider2D::OnDisable() {
  if (record_) record_->system->RemoveCollider(*this);
}
void Collider2D::OnDestroy() {
  if (record_) record_->system->RemoveCollider(*this);
}

void Collider2D::ShapeChanged() {
  // Without a record the setter just changes the field, and AddCollider builds the shapes from it
  // later.
  if (record_) record_->system->ColliderChanged(*this);
}

void Collider2D::SetIsTrigger(bool trigger) {
  if (isTrigger_ == trigger) return;
  isTrigger_ = trigger;
  ShapeChanged();
}

void Collider2D::SetOffset(Vector2 offset) {
  offset_ = offset;
  ShapeChanged();
}

void Collider2D::SetFriction(float friction) {
  friction_ = friction;
  ShapeChanged();
}

void Collider2D::SetBounciness(float bounciness) {
  bounciness_ = bounciness;
  ShapeChanged();
}

void Collider2D::SetDensity(float density) {
  density_ = density;
  ShapeChanged();
}

Rigidbody2D* Collider2D::attachedRigidbody() const {
  // The record's link counts only while it is up to date; otherwise the nearest Rigidbody2D is
  // looked up through the parents, starting at the collider's own object.
  if (record_ && !record_->needsAttach) return record_->attached ? record_->attached->rb : nullptr;
  for (Transform* t = &transform(); t; t = t->parent())
    if (auto* rb = t->gameObject().GetComponent<Rigidbody2D>()) return rb;
  return nullptr;
}

// False also for a registered collider whose shapes were all refused as too small.
bool Collider2D::IsSimulated() const { return record_ && !record_->fixtures.empty(); }

void BoxCollider2D::SetSize(Vector2 size) {
  size_ = size;
  ShapeChanged();
}

void CircleCollider2D::SetRadius(float radius) {
  radius_ = radius;
  ShapeChanged();
}

void PolygonCollider2D::SetPathCount(size_t count) {
  paths_.resize(count);
  ShapeChanged();
}

const std::vector<Vector2>& PolygonCollider2D::GetPath(size_t index) const {
  // Shared by all out-of-range calls, so the returned reference stays valid.
  static const std::vector<Vector2> none;
  return index < paths_.size() ? paths_[index] : none;
}

void PolygonCollider2D::SetPath(size_t index, std::vector<Vector2> points) {
  // Skipped indices become empty paths: setting index 3 when there is one path leaves 1 and 2
  // empty.
  if (index >= paths_.size()) paths_.resize(index + 1);
  paths_[index] = std::move(points);
  ShapeChanged();
}

void PolygonCollider2D::SetPoints(std::vector<Vector2> points) { SetPath(0, std::move(points)); }

}  // namespace zv
