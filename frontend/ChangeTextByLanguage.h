#pragma once
// A text that follows the language chosen in the login panels (German when their `lang` is 1).
#include <string>

#include "platform/GameObject.h"
#include "platform/UI.h"

namespace zv {

class LanguageSource;

class ChangeTextByLanguage : public Component {
 public:
  std::string textEnglish, textGerman;
  Ref<Text> text;  // default: the Text on this object
  void Start() override;
  void OnEnable() override;
  void LateUpdate() override;

 private:
  void FindSource();
  Ref<Component> sourceOwner_;
  LanguageSource* source_ = nullptr;
};

}  // namespace zv
