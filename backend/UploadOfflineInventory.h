#pragma once
// The one-time upload of progress that earlier versions kept only on the device (unlocked
// dinosaurs, bought outfits, collected eggs) to the signed-in account. The server grants it in one
// operation that also sets the marker statistic, so an account receives it once; the eggs move on
// the device only after the server confirmed.
#include <string>
#include <vector>

#include "platform/GameBackend.h"
#include "platform/GameObject.h"

namespace zv {

class UploadOfflineInventory : public Component {
 public:
  std::string uploadedName = "savedOfflineInventory";  // the marker statistic
  // The id of every outfit (the outfit system fills it from the hub's outfit list).
  std::vector<std::string> outfitIds;
  double CheckDelay = 20;  // real seconds before each check

  static UploadOfflineInventory* Find(World& world);

  void Start() override;
  void OnDisable() override { checking_ = false; }  // the check's routine ends with the object
  // Starts a check unless one is already under way.
  void UploadInventoryToServer();
  bool Checking() const { return checking_; }

  // What this device holds to upload: dinosaurs "DINO1".."DINO4" and outfits set to 1.
  UploadOfflineInventoryRequest DeviceProgress() const;

 private:
  Routine CheckIE();
  void Upload();
  void Done() { checking_ = false; }
  bool checking_ = false;
};

}  // namespace zv
