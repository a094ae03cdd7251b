#pragma once
// Scene objects, their transforms and components.
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/Math.h"
#include "platform/Ref.h"
#include "platform/Routine.h"

namespace zv {

class World;
class GameObject;
class Component;
struct Contact2D;  // what a trigger or collision callback is told; defined by the physics facility

// Position, rotation about z (degrees) and scale, relative to the parent.
class Transform {
 public:
  explicit Transform(GameObject& owner) : gameObject_(owner) {}
  GameObject& gameObject() const { return gameObject_; }

  Vector3 localPosition() const { return localPosition_; }
  void SetLocalPosition(Vector3 p) { localPosition_ = p; Touch(); }
  float localEulerZ() const { return localRotation_; }
  void SetLocalEulerZ(float degrees) { localRotation_ = degrees; Touch(); }
  Vector3 localScale() const { return localScale_; }
  void SetLocalScale(Vector3 s) { localScale_ = s; Touch(); }

  Vector3 position() const;
  void SetPosition(Vector3 p);
  float eulerZ() const;
  void SetEulerZ(float degrees);
  Vector3 lossyScale() const;
  void Translate(Vector3 delta) { SetPosition(position() + delta); }

  Vector3 TransformPoint(Vector3 local) const;
  Vector3 InverseTransformPoint(Vector3 world) const;

  Transform* parent() const { return parent_; }
  // Keeps the world position, rotation and scale unless worldPositionStays is false.
  void SetParent(Transform* parent, bool worldPositionStays = true);
  Transform& root();
  size_t childCount() const { return children_.size(); }
  Transform* GetChild(size_t i) const { return i < children_.size() ? children_[i] : nullptr; }
  const std::vector<Transform*>& children() const { return children_; }
  // A direct child by name, or a path of names separated by '/'. Inactive children count.
  Transform* Find(std::string_view path) const;
  bool IsChildOf(const Transform& ancestor) const;
  size_t GetSiblingIndex() const;
  void SetSiblingIndex(size_t index);

  // Rises on every change of this transform or an ancestor; cheap change detection for systems.
  uint64_t Version() const;

 private:
  friend class GameObject;
  friend class World;
  void Touch() { ++version_; }
  GameObject& gameObject_;
  Vector3 localPosition_{};
  float localRotation_ = 0;
  Vector3 localScale_{1, 1, 1};
  Transform* parent_ = nullptr;
  std::vector<Transform*> children_;
  uint64_t version_ = 0;
};

class GameObject : public Object {
 public:
  GameObject(World& world, std::string name);
  ~GameObject() override;

  World& world() const { return world_; }
  Transform& transform() { return transform_; }
  const Transform& transform() const { return transform_; }

  const std::string& name() const { return name_; }
  void SetName(std::string n) { name_ = std::move(n); }
  const std::string& tag() const { return tag_; }
  void SetTag(std::string t) { tag_ = std::move(t); }
  bool CompareTag(std::string_view t) const { return tag_ == t; }
  int layer() const { return layer_; }
  void SetLayer(int l) { layer_ = l; }

  bool activeSelf() const { return activeSelf_; }
  bool activeInHierarchy() const { return activeInHierarchy_; }
  void SetActive(bool active);

  template <class T, class... Args>
  T* AddComponent(Args&&... args) {
    static_assert(std::is_base_of_v<Component, T>);
    auto c = std::make_unique<T>(std::forward<Args>(args)...);
    T* raw = c.get();
    Attach(std::move(c));
    return raw;
  }
  template <class T>
  T* GetComponent() const;
  template <class T>
  std::vector<T*> GetComponents() const;
  template <class T>
  T* GetComponentInChildren(bool includeInactive = false) {
    if (includeInactive || activeInHierarchy_)
      if (auto* t = GetComponent<T>()) return t;
    for (auto* child : transform_.children())
      if (auto* t = child->gameObject().GetComponentInChildren<T>(includeInactive)) return t;
    return nullptr;
  }
  template <class T>
  std::vector<T*> GetComponentsInChildren(bool includeInactive = false) {
    std::vector<T*> out;
    CollectInChildren<T>(out, includeInactive);
    return out;
  }
  template <class T>
  T* GetComponentInParent() {
    for (Transform* t = &transform_; t; t = t->parent())
      if (auto* c = t->gameObject().GetComponent<T>()) return c;
    return nullptr;
  }
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

 private:
  friend class World;
  friend class Component;
  friend class Transform;
  template <class T>
  void CollectInChildren(std::vector<T*>& out, bool includeInactive) {
    if (includeInactive || activeInHierarchy_)
      for (auto* t : GetComponents<T>()) out.push_back(t);
    for (auto* child : transform_.children())
      child->gameObject().CollectInChildren<T>(out, includeInactive);
  }
  void Attach(std::unique_ptr<Component> c);
  void RefreshActive(bool parentActive);

  World& world_;
  std::string name_;
  std::string tag_ = "Untagged";
  int layer_ = 0;
  bool activeSelf_ = true;
  bool activeInHierarchy_ = true;
  bool keepAcrossLoads_ = false;
  size_t worldIndex_ = 0;
  Transform transform_;
  std::vector<std::unique_ptr<Component>> components_;
};

class Component : public Object {
 public:
  Component() = default;
  ~Component() override = default;

  GameObject& gameObject() const { return *gameObject_; }
  Transform& transform() const { return gameObject_->transform(); }
  World& world() const { return gameObject_->world(); }

  bool enabled() const { return enabled_; }
  void SetEnabled(bool on);
  bool isActiveAndEnabled() const { return enabled_ && gameObject_->activeInHierarchy(); }
  bool started() const { return started_; }

  template <class T>
  T* GetComponent() const { return gameObject_->GetComponent<T>(); }
  const std::string& name() const { return gameObject_->name(); }
  bool CompareTag(std::string_view t) const { return gameObject_->CompareTag(t); }

  // The moments of a component's life; override what is needed.
  virtual void Awake() {}
  virtual void OnEnable() {}
  virtual void Start() {}
  // The base versions mark themselves as not overridden, so the frame loop skips them from then on
  // (an override must not call them).
  virtual void Update() { unusedMoments_ |= kNoUpdate; }
  virtual void LateUpdate() { unusedMoments_ |= kNoLateUpdate; }
  virtual void FixedUpdate() { unusedMoments_ |= kNoFixedUpdate; }
  virtual void OnDisable() {}
  virtual void OnDestroy() {}
  virtual void OnTriggerEnter2D(const Contact2D& contact) {}
  virtual void OnTriggerStay2D(const Contact2D& contact) {}
  virtual void OnTriggerExit2D(const Contact2D& contact) {}
  virtual void OnCollisionEnter2D(const Contact2D& contact) {}
  virtual void OnCollisionStay2D(const Contact2D& contact) {}
  virtual void OnCollisionExit2D(const Contact2D& contact) {}
  virtual void OnApplicationPause(bool paused) {}
  virtual void OnApplicationQuit() {}
  // Immediate-mode developer overlay, drawn after the UI.
  virtual void OnGUI() {}

  // Routines owned by this component; they end when its object is deactivated or destroyed.
  RoutineHandle StartRoutine(std::string name, Routine routine);
  RoutineHandle StartRoutine(Routine routine) { return StartRoutine("", std::move(routine)); }
  // Stops the routine of that name and starts it again.
  RoutineHandle RestartRoutine(std::string name, Routine routine);
  void StopRoutine(std::string_view name);
  void StopRoutine(RoutineHandle handle);
  void StopAllRoutines();
  bool IsRoutineRunning(std::string_view name) const;

  // Delayed and repeated calls in game time, owned like routines.
  void Schedule(std::string name, double delay, std::function<void()> call);
  void ScheduleRepeating(std::string name, double delay, double interval, std::function<void()> call);
  void CancelSchedule(std::string_view name);
  void CancelAllSchedules();
  bool IsScheduled(std::string_view name) const;

 private:
  friend class GameObject;
  friend class World;
  GameObject* gameObject_ = nullptr;
  bool enabled_ = true;
  bool awoken_ = false;
  bool started_ = false;
  bool startParked_ = false;  // waits outside the start list until it is active and enabled
  bool enableNotified_ = false;  // OnEnable ran and OnDisable has not yet
  size_t worldIndex_ = 0;
  static constexpr uint8_t kNoUpdate = 1, kNoLateUpdate = 2, kNoFixedUpdate = 4;
  uint8_t unusedMoments_ = 0;
  uint32_t routineCount_ = 0;    // lets deactivation skip the routine scan for most components
  uint32_t scheduleCount_ = 0;
};

template <class T>
T* GameObject::GetComponent() const {
  for (auto& c : components_)
    if (auto* t = dynamic_cast<T*>(c.get()); t && !c->IsDestroying()) return t;
  return nullptr;
}

template <class T>
std::vector<T*> GameObject::GetComponents() const {
  std::vector<T*> out;
  for (auto& c : components_)
    if (auto* t = dynamic_cast<T*>(c.get()); t && !c->IsDestroying()) out.push_back(t);
  return out;
}

}  // namespace zv
