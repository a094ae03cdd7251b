#pragma once
// A number from the device store shown in a text, kept current every frame: the bank
// ("emeraldTotal"), amber ("TotalAmber" in eighths, so a divisor of 8) or the best distance.
#include <string>

#include "platform/GameObject.h"
#include "platform/UI.h"

namespace zv {

class StoreValueText : public Component {
 public:
  std::string key;
  int divisor = 1;
  std::string prefix, suffix;
  Ref<Text> text;     // default: the Text on this object
  Ref<Text> outline;  // an outline copy that shows the same
  void Update() override;
};

}  // namespace zv
