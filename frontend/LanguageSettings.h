#pragma once
// A text in English and German, shown in the system's language (German only on a German system),
// unless the scene's hub asks for English anyway.
#include <string>

#include "platform/GameObject.h"
#include "platform/UI.h"

namespace zv {

class LanguageSettings : public Component {
 public:
  std::string English, German;
  Ref<Text> text;  // default: the Text on this object
  void Start() override;
};

}  // namespace zv
