#pragma once
// The rewarded ad on screen: a full-screen panel over everything while the ad network shows one,
// counting its real seconds down, with a skip button that works once the ad is skippable.
#include "platform/GameObject.h"
#include "platform/Ref.h"
#include "platform/UI.h"

namespace zv {

class AdOverlay : public Component {
 public:
  Ref<GameObject> panel;
  Ref<Text> countdown, skipLabel;
  Ref<Button> skipButton;
  Ref<Image> progress;  // filled horizontally with the share of the ad shown

  void Awake() override;
  void Update() override;
  void SkipPressed();
};

}  // namespace zv
