#pragma once
// The settings of purchases and ads: the store's product-identifier prefix, the ad network's game
// identifiers per store and its placement, and whether ads run on the desktop (the phones always
// run them; the desktop has the sandbox). One per world, made on first use.
#include <string>

#include "platform/World.h"

namespace zv {

class CommerceSettings : public WorldSystem {
 public:
  std::string StoreID = "com.zidovezi.";  // product ids are this followed by the pack name
  std::string GooglePlayGameId = "3941017";
  std::string AppStoreGameId = "3941016";
  std::string rewardedVideo = "rewardedVideo";
  bool AdsOnDesktop = true;
  bool isTestAd = true;

  static CommerceSettings& Of(World& world);
  // The ad network's game id for the running platform; empty where ads do not run.
  std::string GameIdFor(World& world) const;
};

// Whether the backend can be reached: the login window's probe said so, or a player is signed in.
bool PlayfabIsReachable(World& world);

}  // namespace zv
