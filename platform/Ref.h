#pragma once
// Handles to runtime objects that read as empty once the target is destroyed.
#include <memory>

namespace zv {

// Shared between an object and every handle to it; the object clears it when it dies.
struct LifeToken {
  bool alive = true;
};

// Base of everything a handle can point at (objects and components).
class Object {
 public:
  Object() : life_(std::make_shared<LifeToken>()) {}
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object() { life_->alive = false; }
  const std::shared_ptr<LifeToken>& Life() const { return life_; }
  // True from the moment the object is marked for destruction; it still exists until the frame ends.
  bool IsDestroying() const { return destroying_; }

 protected:
  void MarkDead() { life_->alive = false; }
  bool destroying_ = false;

 private:
  std::shared_ptr<LifeToken> life_;
  friend class World;
};

template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}  // NOLINT
  Ref(T* p) : ptr_(p), life_(p ? p->Life() : nullptr) {}  // NOLINT: handles convert like pointers
  template <class U>
  Ref(const Ref<U>& o) : ptr_(o.Get()), life_(o.Get() ? o.Get()->Life() : nullptr) {}  // NOLINT

  T* Get() const { return (life_ && life_->alive) ? ptr_ : nullptr; }
  T* operator->() const { return Get(); }
  T& operator*() const { return *Get(); }
  explicit operator bool() const { return Get() != nullptr; }
  bool operator==(const Ref& o) const { return Get() == o.Get(); }
  bool operator==(const T* p) const { return Get() == p; }
  void Reset() { ptr_ = nullptr; life_.reset(); }

 private:
  T* ptr_ = nullptr;
  std::shared_ptr<LifeToken> life_;
};

}  // namespace zv
