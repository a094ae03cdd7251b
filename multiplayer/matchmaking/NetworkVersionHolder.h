#pragma once
// Writes the network version under "PhotonVersion" when created; every connect reads it from there,
// so a client of another version is refused by the room server.
#include <string>

#include "platform/GameObject.h"

namespace zv {

class NetworkVersionHolder : public Component {
 public:
  std::string NetworkVersion = "1.8.44";

  void Awake() override;
};

// The version every connect hands to the room service: "PhotonVersion", or the application's
// version when nothing has been stored yet.
std::string StoredNetworkVersion(World& world);

}  // namespace zv
