#pragma once
// The shop's amber pack buttons: the store's prices on the labels once it is ready, the panels
// shown while purchasing is unavailable hidden, and each button buying its pack through
// IAPManager, so every purchase is delivered by the backend on its receipt.
#include <array>
#include <vector>

#include "platform/GameObject.h"
#include "platform/Ref.h"
#include "platform/UI.h"

namespace zv {

class MainReferences;

class Purchaser : public Component {
 public:
  Ref<MainReferences> mr;
  // The price labels of the six packs (180, 500, 1100, 3000, 6500, 14000) and the panels shown
  // while purchasing is unavailable.
  std::array<Ref<Text>, 6> priceLabels;
  std::vector<Ref<GameObject>> unavailablePanels;
  bool IAPAvailable = false;

  void Update() override;
  void BuyAmber(int amount);
};

// An empty component the iPhone's shop carries.
class ChangePriceOnIPhone : public Component {};

}  // namespace zv
