#pragma once
// Fetches both stores once after sign-in, in the background, and logs what they sell. One per
// world, kept across scenes.
#include "platform/GameObject.h"

namespace zv {

class PlayFabShopHandler : public Component {
 public:
  bool fetched = false;

  void Awake() override;
  void Start() override;
  void Check();
};

}  // namespace zv
