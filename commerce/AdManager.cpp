/*
 * Runs rewarded ads for two components: one pays an amber or doubles the run's emeralds, the other
 * only doubles. In Start they pick a store, register as ad listeners and initialize the shared ad
 * network if needed; a press then begins the component's own AdRewardFlow, which shows the ad. The
 * result returns through OnUnityAdsDidFinish, which drops results of other flows and, for a
 * finished ad, collects what the backend granted. AdManager is a claimed singleton, which
 * OnClickDoubleEM calls into.
 */
#include "commerce/AdManager.h"

#include "commerce/CommerceSettings.h"
#include "core/DeviceKeys.h"
#include "core/ScoreManager.h"
#include "platform/Application.h"
#include "platform/KeyValueStore.h"
#include "platform/Log.h"

namespace zv {

AdTargetStore ChooseAdStore(World& world) {
  switch (world.app().Platform()) {
    case PlatformKind::IPhone: return AdTargetStore::AppStore;
    case PlatformKind::Android: return AdTargetStore::GooglePlay;
    // Desktop has no store of its own here: with AdsOnDesktop set it uses the GooglePlay game id,
    // otherwise ads stay off.
    default: return CommerceSettings::Of(world).AdsOnDesktop ? AdTargetStore::GooglePlay : AdTargetStore::None;
  }
}

static std::string GameIdOf(World& world, AdTargetStore store) {
  const CommerceSettings& s = CommerceSettings::Of(world);
  return store == AdTargetStore::AppStore ? s.AppStoreGameId : store == AdTargetStore::GooglePlay ? s.GooglePlayGameId : "";
}

// Asks the network for the next ad of the placement unless one is ready.
static void LoadNextAd(World& world) {
  auto* ads = world.GetSystem<RewardedAds>();
  const std::string placement = CommerceSettings::Of(world).rewardedVideo;
  if (ads && ads->IsInitialized() && !ads->IsReady(placement)) ads->Load(placement);
}

static void InitializeAds(World& world, AdTargetStore store, bool test) {
  auto* ads = world.GetSystem<RewardedAds>();
  // Both components come through here in either order, so a network that is already initialized is
  // left as it is.
  if (ads && store != AdTargetStore::None && !ads->IsInitialized()) ads->Initialize(GameIdOf(world, store), test);
  // Does nothing while the network is still uninitialized; a later press on AdManager asks again.
  LoadNextAd(world);
}

int RunWholeEmeralds(World& world) {
  ScoreManager* score = ScoreManager::instance(world).Get();
  // emeraldRun counts eighths of an emerald: 20 gives 2, and the remaining 4 eighths are dropped.
  return score ? score->emeraldRun / 8 : 0;
}

std::string RunIdOf(World& world) {
  ScoreManager* score = ScoreManager::instance(world).Get();
  return score ? score->RunId() : std::string();
}

// ---------------------------------------------------------------- AdManager

void AdManager::Awake() { claimed_ = world().ClaimSingleton(this); }

void AdManager::Start() {
  // A duplicate that did not get the claim registers no listener and leaves the button alone.
  if (!claimed_) return;
  World& w = world();
  rewardedVideoAd = CommerceSettings::Of(w).rewardedVideo;
  targetStore = ChooseAdStore(w);
  // An id of 0 means there is no ad network, and OnDestroy then has nothing to remove.
  listener_ = ListenToAds(w, Ref<AdManager>(this));
  if (targetStore == AdTargetStore::None) {
    if (playAddButton) playAddButton->SetInteractable(false);
    return;
  }
  if (playAddButton) playAddButton->SetInteractable(true);
  InitializeAds(w, targetStore, isTestAd);
}

void AdManager::OnDestroy() {
  if (auto* ads = world().GetSystem<RewardedAds>(); ads && listener_) ads->RemoveListener(listener_);
}

void AdManager::PlayRewardedVideo() { Play(false); }
void AdManager::PlayDoubleEmeralds() { Play(true); }

void AdManager::Play(bool doubling) {
  isForDoublingEM = doubling;
  auto* ads = world().GetSystem<RewardedAds>();
  // With no ad loaded, the first press only requests one and a later press shows it. An active
  // flow skips this branch and is turned away below.
  if (ads && !ads->IsReady(rewardedVideoAd) && !flow_.Active()) {
    // None ready (the last one was shown, or the network had none): ask for one, for the next press.
    world().log().Info("No ad ready yet");
    LoadNextAd(world());
    return;
  }
  // One ad at a time: the flow stays active from asking for the nonce until it is forgotten, and
  // Begin must not run meanwhile.
  if (!ads || flow_.Active()) return;
  Ref<AdManager> self = this;
  // Only a doubling is tied to a run; amber is requested with an empty run id.
  flow_.Begin(world(), rewardedVideoAd, doubling ? "doubleEmeralds" : "amber", doubling ? RunIdOf(world()) : "",
              [self](const std::string& m) {
                if (self) self->world().log().Warning("Ad not shown: " + m);
              });
}

void AdManager::Info(const std::string& title, const std::string& message, const Sprite& icon) {
  if (infoTitle) infoTitle->text = title;
  if (infoMessage) infoMessage->text = message;
  if (imageHolder) imageHolder->sprite = icon;
  if (infoPanel) infoPanel->SetActive(true);
}

void AdManager::OnUnityAdsDidError(const std::string& message) { Info("Error!", message, errorIcon); }

void AdManager::OnUnityAdsDidFinish(const std::string& placement, ShowResult result, const std::string& nonce) {
  // Results reach the other ad components too, so the nonce decides whose ad this was.
  if (!flow_.Owns(nonce)) return;
  // A shown ad is used up: the next press needs the next one.
  LoadNextAd(world());
  if (result != ShowResult::Finished) {
    // Without this the flow would stay active and Play would ignore further presses.
    flow_.Forget();
    if (result == ShowResult::Skipped) Info("Skipped!", "No rewards granted!", errorIcon);
    else Info("Error!", "Ad failed!", errorIcon);
    return;
  }
  if (placement != rewardedVideoAd) {
    flow_.Forget();
    return;
  }
  // Captured by value, because the backend's answer may take several tries and another press can
  // rewrite isForDoublingEM by then.
  const bool doubling = isForDoublingEM;
  Ref<AdManager> self = this;
  flow_.Collect(
      *this,
      [self, doubling](const AdRewardResult& r) {
        if (!self) return;
        KeyValueStore& store = self->world().store();
        if (doubling) {
          // Balance is the new total, not the gain, so it replaces the stored number instead of
          // being added to it.
          store.SetInt(keys::emeraldTotal, r.Balance);
        } else {
          store.SetInt(keys::TotalAmber, r.Balance);
          self->Info("Reward!", "You earned 1 Amber!", self->amberIcon);
        }
        store.Save();
      },
      {});
}

// ---------------------------------------------------------------- OnClickDoubleEM

void OnClickDoubleEM::DoubleEMWithAdvertisment() {
  if (AdManager* ads = AdManager::instance(world()).Get()) ads->PlayDoubleEmeralds();
  if (ClickButton) ClickButton->SetActive(false);
}

// ---------------------------------------------------------------- DoubleEmeraldsWithAd

void DoubleEmeraldsWithAd::Start() {
  World& w = world();
  rewardedVideoAd = CommerceSettings::Of(w).rewardedVideo;
  targetStore = ChooseAdStore(w);
  listener_ = ListenToAds(w, Ref<DoubleEmeraldsWithAd>(this));
  InitializeAds(w, targetStore, isTestAd);
  if (button) button->SetInteractable(true);
}

void DoubleEmeraldsWithAd::OnDestroy() {
  if (auto* ads = world().GetSystem<RewardedAds>(); ads && listener_) ads->RemoveListener(listener_);
}


void DoubleEmeraldsWithAd::DoubleEmeralds() {
  World& w = world();
  auto* ads = w.GetSystem<RewardedAds>();
  // Needs a loaded ad and an idle flow; otherwise the press has no effect.
  if (!ads || !ads->IsReady(rewardedVideoAd) || flow_.Active()) return;
  w.log().Info("E IN RUN: " + std::to_string(RunWholeEmeralds(w)));
  Ref<DoubleEmeraldsWithAd> self = this;
  flow_.Begin(w, rewardedVideoAd, "doubleEmeralds", RunIdOf(w), [self](const std::string& m) {
    if (self) self->world().log().Info("Error:" + m);
  });
}

void DoubleEmeraldsWithAd::OnUnityAdsDidError(const std::string& message) { world().log().Info("Error:" + message); }

void DoubleEmeraldsWithAd::OnUnityAdsDidFinish(const std::string& placement, ShowResult result, const std::string& nonce) {
  // An AdManager ad ends up here as well and is dropped by its nonce.
  if (!flow_.Owns(nonce)) return;
  if (result != ShowResult::Finished) {
    // Frees the flow, so the button can start another ad after a skipped or failed one.
    flow_.Forget();
    world().log().Info(result == ShowResult::Skipped ? "Error: Skipped" : result == ShowResult::Failed ? "Error: Failed" : "Error: Default");
    return;
  }
  if (placement != rewardedVideoAd) {
    flow_.Forget();
    return;
  }
  // Disabled before the backend is asked, so no second doubling can be pressed while the answer is
  // pending.
  if (button) button->SetInteractable(false);
  Ref<DoubleEmeraldsWithAd> self = this;
  flow_.Collect(
      *this,
      [self](const AdRewardResult& r) {
        // Only the amount is logged; the stored emerald total is not written here.
        if (self) self->world().log().Info("Added: " + std::to_string(r.Amount));
      },
      {});
}

}  // namespace zv
