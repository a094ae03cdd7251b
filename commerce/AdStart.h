#pragma once
// Stand-in for the run scene's rewarded-ad buttons until purchases and ads are built. There is no
// advertising service yet, so no ad is ever ready: the death offer is withdrawn and the buttons do
// nothing, as the real controller does without a ready ad.
#include "platform/GameObject.h"
#include "platform/Ref.h"

namespace zv {

class MainReferences;

class AdStart : public Component {
 public:
  Ref<MainReferences> mr;
  bool AdReady = false;
  int ExpectedLast = 0;  // 1 doubling, 2 amber
  int LoadRequests = 0;
  int Deaths = 0;

  void LoadAd();
  void OnDeath();
  void Adx2ButtonPressed();
  void AddAmberPressed();
};

}  // namespace zv
