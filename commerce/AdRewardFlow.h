#pragma once
// One rewarded ad from asking to being paid: the backend issues a nonce for this player, placement
// and reward, the ad is shown for it, and once it finished the backend is asked what the ad
// network's signed call granted (it may be on its way for a moment). Every ad component hears
// every result; only the one holding the result's nonce acts on it, so one ad pays once.
#include <functional>
#include <memory>
#include <string>

#include "platform/GameBackend.h"
#include "platform/Ref.h"
#include "platform/RewardedAds.h"

namespace zv {

class Component;

class AdRewardFlow {
 public:
  AdRewardFlow() = default;
  ~AdRewardFlow() { *alive_ = false; }
  AdRewardFlow(const AdRewardFlow&) = delete;
  AdRewardFlow& operator=(const AdRewardFlow&) = delete;

  // Gets a nonce for `reward` ("amber" or "doubleEmeralds" of run `runId`) and shows the ad for it.
  // `refused(message)` when no nonce came (not signed in, a run with nothing to double ...).
  void Begin(World& world, const std::string& placement, const std::string& reward, const std::string& runId,
             std::function<void(const std::string&)> refused);
  // True when a finished (or skipped, failed) ad was the one this flow showed; the flow keeps it
  // for Collect or forgets it.
  bool Owns(const std::string& nonce) const { return !nonce_.empty() && nonce == nonce_; }
  // What the backend granted for the ad: `granted` with its answer, or `none` when nothing was.
  void Collect(Component& owner, std::function<void(const AdRewardResult&)> granted, std::function<void()> none);
  void Forget() { nonce_.clear(); }
  bool Active() const { return !nonce_.empty() || asking_; }

 private:
  void Ask(Component& owner, int triesLeft, std::function<void(const AdRewardResult&)> granted, std::function<void()> none);

  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::string nonce_;
  bool asking_ = false;
};

// Registers an ad component (OnUnityAdsReady, OnUnityAdsDidError, OnUnityAdsDidFinish) as a
// listener of the ad network; 0 when the world has none.
template <class T>
int ListenToAds(World& world, Ref<T> self) {
  auto* ads = world.GetSystem<RewardedAds>();
  if (!ads) return 0;
  return ads->AddListener(AdsListener{
      [self](const std::string& p) {
        if (self) self->OnUnityAdsReady(p);
      },
      [self](const std::string& m) {
        if (self) self->OnUnityAdsDidError(m);
      },
      {},
      [self](const std::string& p, ShowResult r, const std::string& nonce) {
        if (self) self->OnUnityAdsDidFinish(p, r, nonce);
      }});
}

}  // namespace zv
