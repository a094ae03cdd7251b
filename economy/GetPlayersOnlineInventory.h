#pragma once
// Every 3 s, the backend inventory marks what is owned on the device: "OUTFIT" + id for hats and
// weapons, "OUTFIT" + outfit + "SKIN" + skin for weapon skins, "DINO1".."DINO4" for dinosaurs. Only an answer that came is applied, and it only adds:
// progress kept on this device (offline purchases, hatchings) is never taken away here.
#include <vector>

#include "platform/GameBackend.h"
#include "platform/GameObject.h"

namespace zv {

class MainReferences;

class GetPlayersOnlineInventory : public Component {
 public:
  std::vector<ItemInstance> onlineItems;
  Ref<MainReferences> mr;
  bool gettingInventory = false;
  double FirstDelay = 2.5, Interval = 3;  // real seconds

  void Start() override;
  void OnDisable() override { gettingInventory = false; }
  void GetInventory();
  void SetLocalInventory();
};

}  // namespace zv
