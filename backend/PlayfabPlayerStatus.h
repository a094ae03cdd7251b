#pragma once
// A small online indicator: every 2 s (the first time after 1 s) its picture and text say whether a
// player is signed in on the backend.
#include "platform/GameObject.h"
#include "platform/Render.h"
#include "platform/UI.h"

namespace zv {

class PlayfabPlayerStatus : public Component {
 public:
  Ref<Image> statusImage;
  Sprite onlineSprite, offlineSprite;
  Ref<Text> statusText;
  double FirstCheckSeconds = 1, CheckSeconds = 2;

  void OnEnable() override;
  void CheckStatus();
};

}  // namespace zv
