#pragma once
// The outlined title font: a text gets an outline copy of itself (the child "Outline"), made once
// and kept in step with the text's content and size.
#include "platform/GameObject.h"
#include "platform/UI.h"

namespace zv {

class FontHandler : public Component {
 public:
  static constexpr const char* kFillFont = "dinofont-Filling";
  static constexpr const char* kOutlineFont = "dinofont-Outline";

  Ref<Text> text;     // default: the Text on this object
  Ref<Text> outline;  // found or built at start

  void Start() override;
  void Update() override;
};

}  // namespace zv
