#pragma once
// A carrot lying in the level: the character that runs into it gets the carrot item at once.
#include "platform/GameObject.h"
#include "platform/Ref.h"

namespace zv {

class carot : public Component {
 public:
  Ref<GameObject> CarotPS;  // the pickup's burst, left behind for a second

  void OnTriggerEnter2D(const Contact2D& contact) override;
};

}  // namespace zv
