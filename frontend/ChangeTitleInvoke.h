#pragma once
// Sets a title text from a button or an event.
#include <string>

#include "platform/GameObject.h"
#include "platform/UI.h"

namespace zv {

class ChangeTitleInvoke : public Component {
 public:
  Ref<Text> title;
  void changeTitle(const std::string& text);
};

}  // namespace zv
