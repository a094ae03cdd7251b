/*
 * Takes one rewarded ad from nonce to payout. Begin gets a nonce from the backend and shows the ad
 * with it; after the ad has finished, the owner calls Collect, which asks the backend up to eight
 * times what was granted. The nonce is held until Forget, which keeps the flow active meanwhile.
 */
#include "commerce/AdRewardFlow.h"

#include "platform/GameObject.h"
#include "platform/Log.h"
#include "platform/RewardedAds.h"
#include "platform/Routine.h"

namespace zv {

namespace {
constexpr int kCollectTries = 8;
// Eight tries have seven pauses between them, about 3.5 seconds plus the time of the requests.
constexpr double kCollectPauseSeconds = 0.5;

// Real seconds: the run is over and its time may stand still.
Routine AfterRealSeconds(double seconds, std::function<void()> call) {
  co_await WaitForSecondsRealtime(seconds);
  call();
}
}  // namespace

void AdRewardFlow::Begin(World& world, const std::string& placement, const std::string& reward, const std::string& runId,
                         std::function<void(const std::string&)> refused) {
  auto* backend = world.GetSystem<GameBackend>();
  auto* ads = world.GetSystem<RewardedAds>();
  if (!backend || !backend->IsClientLoggedIn() || !ads) {
    if (refused) refused("Not signed in");
    return;
  }
  GetAdRewardNonceRequest request{placement, reward, runId};
  // Makes Active() true before any nonce exists, so callers that check it cannot begin twice.
  asking_ = true;
  World* w = &world;
  backend->GetAdRewardNonce(
      request,
      [this, alive = alive_, w, placement](const GetAdRewardNonceResult& r) {
        // The shared flag outlives the flow; once it is false, this must not be touched.
        if (!*alive) return;
        asking_ = false;
        // Stored before Show, so Owns already recognizes the result when it comes.
        nonce_ = r.Nonce;
        if (auto* a = w->GetSystem<RewardedAds>()) a->Show(placement, r.Nonce);
      },
      [this, alive = alive_, refused](const BackendError& e) {
        if (!*alive) return;
        asking_ = false;
        if (refused) refused(e.message);
      });
}

void AdRewardFlow::Collect(Component& owner, std::function<void(const AdRewardResult&)> granted, std::function<void()> none) {
  Ask(owner, kCollectTries, std::move(granted), std::move(none));
}

void AdRewardFlow::Ask(Component& owner, int triesLeft, std::function<void(const AdRewardResult&)> granted,
                       std::function<void()> none) {
  auto* backend = owner.world().GetSystem<GameBackend>();
  if (!backend || nonce_.empty()) {
    Forget();
    if (none) none();
    return;
  }
  Ref<Component> self = &owner;
  backend->GetAdReward(
      GetAdRewardRequest{nonce_},
      [this, alive = alive_, self, triesLeft, granted, none](const AdRewardResult& r) {
        if (!*alive || !self) return;
        if (r.Granted) {
          // Forgotten before the callback, which may therefore begin a new ad.
          Forget();
          if (granted) granted(r);
          return;
        }
        // The last try arrives with triesLeft at 1 and schedules no further one.
        if (triesLeft <= 1) {
          Forget();
          if (none) none();
          return;
        }
        // The network's call may still be on its way to the backend.
        self->StartRoutine("CollectAdReward", AfterRealSeconds(kCollectPauseSeconds, [this, alive, self, triesLeft, granted, none] {
          // Flow and owner are checked again, as either may have gone during the pause.
          if (*alive && self) Ask(*self.Get(), triesLeft - 1, granted, none);
        }));
      },
      [this, alive = alive_, self, none](const BackendError& e) {
        // A backend error ends the collecting at once; only an answer without a grant is retried.
        if (!*alive || !self) return;
        self->world().log().Error("Ad reward: " + e.message);
        Forget();
        if (none) none();
      });
}

}  // namespace zv
