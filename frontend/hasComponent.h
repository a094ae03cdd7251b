#pragma once
// Whether an object carries a component of a type.
#include "platform/GameObject.h"

namespace zv {

class hasComponent {
 public:
  template <class T>
  static bool HasComponent(const GameObject* object) {
    return object && object->GetComponent<T>() != nullptr;
  }
};

}  // namespace zv
