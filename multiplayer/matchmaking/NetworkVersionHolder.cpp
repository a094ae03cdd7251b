/*
 * Puts the component's network version into the device store when it wakes and reads it back for a
 * connect, so a connect made before the first Awake gets an older stored value or the
 * application's version.
 */
#include "multiplayer/matchmaking/NetworkVersionHolder.h"

#include "core/DeviceKeys.h"
#include "platform/Application.h"
#include "platform/World.h"

namespace zv {

void NetworkVersionHolder::Awake() { world().store().SetString(keys::PhotonVersion, NetworkVersion); }

std::string StoredNetworkVersion(World& world) {
  std::string version = world.store().GetString(keys::PhotonVersion);
  return version.empty() ? world.app().Version() : version;
}

}  // namespace zv
