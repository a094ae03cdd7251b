#pragma once
// The two exchange bundles of amber into emeralds, bought on the backend; the device balances take
// the backend's answer. The button stays disabled while a purchase is in flight.
#include <string>

#include "platform/GameObject.h"
#include "platform/UI.h"

namespace zv {

class CurrencyConverter : public Component {
 public:
  Ref<Button> button;
  Ref<GameObject> notEnoughMoneyPanel;
  bool buying = false;

  void LateUpdate() override;
  void convert11AmberTo100Emeralds();
  void convert275AmberTo2500Emeralds();
  // `price` in whole amber, charged as amber units.
  void BuyBundle(const std::string& bundleid, int price);
};

}  // namespace zv
