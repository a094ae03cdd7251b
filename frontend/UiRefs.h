#pragma once
// Menus keep references to objects a scene may not have (a layout without that label, a test
// world without the window): these two do nothing when the reference is empty.
#include <string>

#include "platform/GameObject.h"
#include "platform/Ref.h"
#include "platform/UI.h"

namespace zv {

inline void Show(const Ref<GameObject>& o, bool on) {
  if (o) o->SetActive(on);
}

inline void SetText(const Ref<Text>& t, const std::string& s) {
  if (t) t->text = s;
}

}  // namespace zv
