/*
 * Places objects in a parent-child tree and carries activity changes down it. World position,
 * rotation and scale are worked out from the parents on each read, so moving a parent moves its
 * subtree without touching the children. Activity goes the other way: it is stored per object, and
 * SetActive and SetParent must run RefreshActive to bring the subtree up to date and tell the
 * World and the components. Routines and schedules live in the World; a component passes itself
 * along as their owner.
 */
#include "platform/GameObject.h"

#include <algorithm>

#include "platform/World.h"

namespace zv {

namespace {
Vector2 Rotate(Vector2 v, float degrees) {
  const float r = degrees * Mathf::Deg2Rad;
  const float c = std::cos(r), s = std::sin(r);
  return {v.x * c - v.y * s, v.x * s + v.y * c};
}
}  // namespace

// --- Transform ---

Vector3 Transform::position() const { return parent_ ? parent_->TransformPoint(localPosition_) : localPosition_; }

void Transform::SetPosition(Vector3 p) {
  SetLocalPosition(parent_ ? parent_->InverseTransformPoint(p) : p);
}

float Transform::eulerZ() const { return parent_ ? parent_->eulerZ() + localRotation_ : localRotation_; }

void Transform::SetEulerZ(float degrees) { SetLocalEulerZ(parent_ ? degrees - parent_->eulerZ() : degrees); }

Vector3 Transform::lossyScale() const {
  if (!parent_) return localScale_;
  Vector3 p = parent_->lossyScale();
  return {p.x * localScale_.x, p.y * localScale_.y, p.z * localScale_.z};
}

// Scales, then rotates, then moves. Under a transform at (10, 0) turned 90 degrees with scale 2,
// local (1, 0) becomes (2, 0), then (0, 2), then world (10, 2).
Vector3 Transform::TransformPoint(Vector3 local) const {
  Vector3 s = lossyScale();
  Vector2 r = Rotate({local.x * s.x, local.y * s.y}, eulerZ());
  Vector3 p = position();
  return {p.x + r.x, p.y + r.y, p.z + local.z * s.z};
}

// Undoes TransformPoint in reverse order: move, rotate back, divide by scale. An axis scaled to 0
// cannot be undone, so it gives 0 rather than infinity.
Vector3 Transform::InverseTransformPoint(Vector3 world) const {
  Vector3 p = position();
  Vector3 s = lossyScale();
  Vector2 r = Rotate({world.x - p.x, world.y - p.y}, -eulerZ());
  auto div = [](float a, float b) { return b == 0 ? 0.f : a / b; };
  return {div(r.x, s.x), div(r.y, s.y), div(world.z - p.z, s.z)};
}

void Transform::SetParent(Transform* parent, bool worldPositionStays) {
  if (parent == parent_ || parent == this) return;
  for (Transform* a = parent; a; a = a->parent_)
    if (a == this) return;  // would make a cycle
  // The world values must be read before parent_ changes, because afterwards they would be
  // computed through the new parent.
  Vector3 pos = position();
  float rot = eulerZ();
  Vector3 scale = lossyScale();
  if (parent_) {
    auto& siblings = parent_->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
  }
  parent_ = parent;
  if (parent_) parent_->children_.push_back(this);
  // Without this step the local values stay as they are, so the object jumps to the same offset
  // under its new parent.
  if (worldPositionStays) {
    SetPosition(pos);
    SetEulerZ(rot);
    Vector3 ps = parent_ ? parent_->lossyScale() : Vector3{1, 1, 1};
    // World scale 6 under a parent scaled 2 gives local 3. Under a parent scaled 0 the world scale
    // is kept as the local one, unlike in InverseTransformPoint.
    auto div = [](float a, float b) { return b == 0 ? a : a / b; };
    localScale_ = {div(scale.x, ps.x), div(scale.y, ps.y), div(scale.z, ps.z)};
  }
  Touch();
  // A root counts as having an active parent, so detaching from an inactive parent can switch this
  // subtree on.
  gameObject_.RefreshActive(parent_ ? parent_->gameObject().activeInHierarchy() : true);
}

Transform& Transform::root() {
  Transform* t = this;
  while (t->parent_) t = t->parent_;
  return *t;
}

// Walks direct children one name at a time, so "a/b" is child b of child a. The first match in
// sibling order wins, children being destroyed are skipped, and an empty path returns this
// transform.
Transform* Transform::Find(std::string_view path) const {
  const Transform* cur = this;
  while (!path.empty()) {
    size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    const Transform* next = nullptr;
    for (auto* c : cur->children_)
      if (c->gameObject().name() == part && !c->gameObject().IsDestroying()) {
        next = c;
        break;
      }
    if (!next) return nullptr;
    cur = next;
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
  }
  return const_cast<Transform*>(cur);
}

bool Transform::IsChildOf(const Transform& ancestor) const {
  for (const Transform* t = this; t; t = t->parent_)
    if (t == &ancestor) return true;
  return false;
}

size_t Transform::GetSiblingIndex() const {
  if (!parent_) return 0;
  auto& s = parent_->children_;
  return static_cast<size_t>(std::find(s.begin(), s.end(), this) - s.begin());
}

void Transform::SetSiblingIndex(size_t index) {
  if (!parent_) return;
  auto& s = parent_->children_;
  s.erase(std::remove(s.begin(), s.end(), this), s.end());
  // The index is clamped after the removal: of three siblings, one moved to index 9 lands at 2,
  // the end.
  s.insert(s.begin() + static_cast<std::ptrdiff_t>(std::min(index, s.size())), this);
}

// Adds the counters of this transform and its ancestors, so a change counted on a parent shows in
// the descendants without visiting them.
uint64_t Transform::Version() const {
  uint64_t v = version_;
  for (const Transform* t = parent_; t; t = t->parent_) v += t->version_;
  return v;
}

// --- GameObject ---

GameObject::GameObject(World& world, std::string name)
    : world_(world), name_(std::move(name)), transform_(*this) {}

GameObject::~GameObject() = default;

void GameObject::Attach(std::unique_ptr<Component> c) {
  Component* raw = c.get();
  // The back pointer and ownership are in place before the world learns of the component, so
  // registration sees it fully attached.
  raw->gameObject_ = this;
  components_.push_back(std::move(c));
  world_.RegisterComponent(raw);
}

void GameObject::SetActive(bool active) {
  if (activeSelf_ == active) return;
  activeSelf_ = active;
  Transform* p = transform_.parent();
  RefreshActive(p ? p->gameObject().activeInHierarchy() : true);
}

// Recomputes the activity of this subtree and runs the enable/disable moments where it changed.
void GameObject::RefreshActive(bool parentActive) {
  const bool now = parentActive && activeSelf_;
  if (now != activeInHierarchy_) {
    // Stored before the hooks run, so they see the new state and a nested refresh with the same
    // result does not notify again.
    activeInHierarchy_ = now;
    world_.ActiveChanged(this, now);
    // An index stays usable if a hook attaches a component and the vector reallocates; an iterator
    // would not.
    for (size_t i = 0; i < components_.size(); ++i) {
      Component* c = components_[i].get();
      if (c->IsDestroying()) continue;
      if (now) {
        world_.Wake(c);
      } else {
        // Only a component that was told it was enabled is told it is disabled. Clearing the flag
        // first keeps a nested call from sending OnDisable twice.
        if (c->enableNotified_) {
          c->enableNotified_ = false;
          c->OnDisable();
        }
        // Deactivation ends routines and schedules even for components that were already disabled.
        // SetEnabled(false) has no such step.
        world_.StopAllRoutines(*c);
        world_.CancelAllSchedules(*c);
      }
    }
  }
  // Children are walked even when this object did not change, so a re-parent refreshes them.
  for (size_t i = 0; i < transform_.children().size(); ++i)
    transform_.children()[i]->gameObject().RefreshActive(activeInHierarchy_);
}

// --- Component ---

void Component::SetEnabled(bool on) {
  if (enabled_ == on) return;
  enabled_ = on;
  // While the object is inactive or the component not yet awoken, only the flag is recorded and no
  // hook runs.
  if (!gameObject_->activeInHierarchy() || !awoken_) return;
  if (on && !enableNotified_) {
    enableNotified_ = true;
    OnEnable();
  } else if (!on && enableNotified_) {
    enableNotified_ = false;
    OnDisable();
  }
  if (on) world().QueueParkedStart(this);
}

RoutineHandle Component::StartRoutine(std::string name, Routine routine) {
  return world().StartRoutine(*this, std::move(name), std::move(routine));
}

RoutineHandle Component::RestartRoutine(std::string name, Routine routine) {
  // Stops this component's routines of the same name first, so the new one does not run beside
  // them. The name is moved from only afterwards.
  world().StopRoutines(*this, name);
  return world().StartRoutine(*this, std::move(name), std::move(routine));
}

void Component::StopRoutine(std::string_view name) { world().StopRoutines(*this, name); }
void Component::StopRoutine(RoutineHandle handle) { world().StopRoutine(handle.id); }
void Component::StopAllRoutines() { world().StopAllRoutines(*this); }
bool Component::IsRoutineRunning(std::string_view name) const { return world().IsRoutineRunning(*this, name); }

void Component::Schedule(std::string name, double delay, std::function<void()> call) {
  // Uses the same World call as ScheduleRepeating, with -1 where that passes its interval.
  world().Schedule(*this, std::move(name), delay, -1, std::move(call));
}
void Component::ScheduleRepeating(std::string name, double delay, double interval, std::function<void()> call) {
  world().Schedule(*this, std::move(name), delay, interval, std::move(call));
}
void Component::CancelSchedule(std::string_view name) { world().CancelSchedules(*this, name); }
void Component::CancelAllSchedules() { world().CancelAllSchedules(*this); }
bool Component::IsScheduled(std::string_view name) const { return world().IsScheduled(*this, name); }

}  // namespace zv
