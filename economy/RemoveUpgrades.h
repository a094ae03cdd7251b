#pragma once
// Earlier versions sold item upgrades on the device. A few seconds after its scene starts this
// pays what was spent on them back through the backend, which credits each account once, and
// only then sets the levels on the device to 0; a failed call leaves them for the next start.
#include <array>
#include <string>

#include "platform/GameBackend.h"
#include "platform/GameObject.h"

namespace zv {

class MainReferences;
class Text;

class RemoveUpgrades : public Component {
 public:
  Ref<GameObject> Panel;
  Ref<Text> PanelTitle;
  Ref<Text> PanelMessage;
  Ref<MainReferences> mr;
  double Delay = 5;  // real seconds after the scene starts

  bool UpgradesUsed = false;      // any level above 0
  int calculateSpentEmeralds = 0;  // what the backend paid back

  void Start() override;
  void OnDisable() override { asking_ = false; }
  // Reads the levels and, when any is above 0, asks the backend for the refund.
  void HandleRemoving();
  void ShowPanel();
  bool Asking() const { return asking_; }

  // "You got N Emeralds back!" and the three levels, one a line.
  static std::string Message(int refund, const std::array<int, 3>& levels);

 private:
  Routine RemoveIE();
  void Refunded(const RefundItemUpgradesResult& r);
  std::array<int, 3> levels_{};
  bool asking_ = false;
};

}  // namespace zv
